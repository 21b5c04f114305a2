// Every run checks first that it got the display it was started for, so a
// broken display setup fails here instead of passing tests for the wrong
// geometry.
#include <gtest/gtest.h>

#include "display.h"

namespace {

class DisplayCheck : public ::testing::Environment {
public:
    void SetUp() override {
        uitest::Display d = uitest::Declared();
        if (!d.declared) return;
        ASSERT_EQ(GetSystemMetrics(SM_CMONITORS), d.monitors);
        HDC screen = GetDC(nullptr);
        int dpi = GetDeviceCaps(screen, LOGPIXELSX);
        ReleaseDC(nullptr, screen);
        ASSERT_EQ(dpi, d.dpi);
        if (d.monitors == 2) {
            RECT second = uitest::SecondMonitor();
            ASSERT_TRUE(uitest::SameRect(second, RECT{1920, 0, 2944, 768})) << uitest::Show(second);
            ASSERT_TRUE(uitest::SameRect(uitest::Primary(), RECT{0, 0, 1920, 1080}));
        } else {
            ASSERT_TRUE(uitest::SameRect(uitest::Primary(), RECT{0, 0, 1600, 1200}));
        }
    }
};

const ::testing::Environment* const g_check = ::testing::AddGlobalTestEnvironment(new DisplayCheck);

}  // namespace
