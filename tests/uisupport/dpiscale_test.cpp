// The DPI switch and the conversions between 96-DPI units and pixels, at the
// DPI of the run's display.
#include <gtest/gtest.h>
#include <windows.h>

#include <cmath>

#include "childprocess.h"
#include "display.h"
#include "importpatch.h"
#include "util.h"

namespace {

// Takes the place of GetDeviceCaps through the import table, so its signature and calling
// convention must match the real function's.
int WINAPI NoDeviceCaps(HDC, int) { return 0; }

// Holds whenever the scale is 1, so both the run without a flag and the 96 DPI run use it. A
// factor of 1 changes no bits, which is why the floating-point values are compared exactly.
void ExpectIdentity() {
    EXPECT_EQ(CUtil::ScaleX(100), 100);
    EXPECT_EQ(CUtil::UnscaleX(150), 150);
    EXPECT_EQ(CUtil::ScaleY(100), 100);
    EXPECT_EQ(CUtil::UnscaleY(150), 150);
    RECT r = {10, 10, 110, 60};
    CUtil::ScaleRECT(&r);
    EXPECT_TRUE(uitest::SameRect(r, RECT{10, 10, 110, 60})) << uitest::Show(r);
    CUtil::UnscaleRECT(&r);
    EXPECT_TRUE(uitest::SameRect(r, RECT{10, 10, 110, 60})) << uitest::Show(r);
    double d = 7.5;
    CUtil::ScaleDOUBLE(&d);
    EXPECT_EQ(d, 7.5);
    EXPECT_EQ(CUtil::ScaleFloatX(7.5f), 7.5f);
    EXPECT_EQ(CUtil::UnScaleFloatY(7.5f), 7.5f);
    int i = 33;
    CUtil::ScaleINT(&i);
    EXPECT_EQ(i, 33);
}

}  // namespace

// Runs in a child of its own, where nothing has set the flag yet.
TEST(DpiBeforeFlag, ConversionsGiveTheirInput) {
    // The test runs in two roles. The parent finds no variable, sets it and starts the same
    // program with only this suite; the child finds it, does the checks and returns. Without that
    // return the child would start children of its own.
    wchar_t child[8] = {};
    if (GetEnvironmentVariableW(L"VC_DPI_CHILD", child, 8)) {
        EXPECT_EQ(CUtil::GetCommonDPIFlag(), 0);
        EXPECT_EQ(CUtil::GetDPIScale(), 1.0f);
        ExpectIdentity();
        return;
    }
    SetEnvironmentVariableW(L"VC_DPI_CHILD", L"1");
    long rc = vctest::RunChild(L"uisupport_tests.exe", L"--gtest_filter=DpiBeforeFlag.*");
    // Removed before the result is checked, so that a repeated run in this process takes the
    // parent's role again.
    SetEnvironmentVariableW(L"VC_DPI_CHILD", nullptr);
    // A gtest program exits with 0 only when its tests passed, so failures in the child show up
    // here.
    EXPECT_EQ(rc, 0);
}

class Dpi : public ::testing::Test {
protected:
    // The flag and the scale belong to the whole process, and a test may leave another flag
    // behind, so each test sets flag 1 again and has the screen's DPI read anew.
    void SetUp() override { CUtil::SetCommonDPIFlag(1); }
    // Comes from the declared display and is 96 when none is declared.
    int dpi = uitest::Dpi();
};

TEST_F(Dpi, FlagOneReadsTheScreen) {
    EXPECT_EQ(CUtil::GetCommonDPIFlag(), 1);
    EXPECT_FLOAT_EQ(CUtil::GetDPIScale(), dpi / 96.0f);
    if (dpi == 96) {
        ExpectIdentity();
        return;
    }
    // The numbers below are worked out for a factor of 144 / 96 = 1.5 and hold for no other DPI.
    ASSERT_EQ(dpi, 144);
    EXPECT_EQ(CUtil::ScaleX(100), 150);
    EXPECT_EQ(CUtil::UnscaleX(150), 100);
    EXPECT_EQ(CUtil::ScaleY(100), 150);
    EXPECT_EQ(CUtil::UnscaleY(150), 100);
    // MulDiv rounds to the nearest: 3 * 1.5 = 4.5 -> 5, 5 / 1.5 = 3.33 -> 3.
    EXPECT_EQ(CUtil::ScaleX(3), 5);
    EXPECT_EQ(CUtil::UnscaleX(5), 3);
    EXPECT_EQ(CUtil::ScaleX(-100), -150);
    RECT r = {10, 10, 110, 60};
    CUtil::ScaleRECT(&r);
    // All four edges are scaled, not just the size: 10 becomes 15, 110 becomes 165 and 60 becomes
    // 90.
    EXPECT_TRUE(uitest::SameRect(r, RECT{15, 15, 165, 90})) << uitest::Show(r);
    CUtil::UnscaleRECT(&r);
    EXPECT_TRUE(uitest::SameRect(r, RECT{10, 10, 110, 60})) << uitest::Show(r);
    SIZE s = {100, 50};
    CUtil::ScaleSIZE(&s);
    EXPECT_EQ(s.cx, 150);
    EXPECT_EQ(s.cy, 75);
    CUtil::UnscaleSIZE(&s);
    EXPECT_EQ(s.cx, 100);
    EXPECT_EQ(s.cy, 50);
    POINT p = {20, 40};
    CUtil::ScalePOINT(&p);
    EXPECT_EQ(p.x, 30);
    EXPECT_EQ(p.y, 60);
    CUtil::UnscalePOINT(&p);
    EXPECT_EQ(p.x, 20);
    EXPECT_EQ(p.y, 40);
    int i = 10;
    long l = 10;
    unsigned int u = 10;
    CUtil::ScaleINT(&i);
    CUtil::ScaleLONG(&l);
    CUtil::ScaleUINT(&u);
    EXPECT_EQ(i, 15);
    EXPECT_EQ(l, 15);
    EXPECT_EQ(u, 15u);
    CUtil::UnscaleINT(&i);
    CUtil::UnscaleLONG(&l);
    CUtil::UnscaleUINT(&u);
    EXPECT_EQ(i, 10);
    EXPECT_EQ(l, 10);
    EXPECT_EQ(u, 10u);
    double d = 7.0;
    // The floating-point forms do not round: 7 gives 10.5, where the integer forms go to a whole
    // number.
    CUtil::ScaleDOUBLE(&d);
    EXPECT_DOUBLE_EQ(d, 10.5);
    CUtil::UnscaleDOUBLE(&d);
    EXPECT_DOUBLE_EQ(d, 7.0);
    EXPECT_FLOAT_EQ(CUtil::ScaleFloatX(7.0f), 10.5f);
    EXPECT_FLOAT_EQ(CUtil::UnScaleFloatX(10.5f), 7.0f);
    EXPECT_FLOAT_EQ(CUtil::ScaleFloatY(7.0f), 10.5f);
    EXPECT_FLOAT_EQ(CUtil::UnScaleFloatY(10.5f), 7.0f);
}

TEST_F(Dpi, OtherFlagValuesAreOnlyStored) {
    // Flags 2 and 0 must not reset the scale: at 144 DPI, 100 stays 150 after both, even though
    // the flag reads back as 0.
    int before = CUtil::ScaleX(100);
    CUtil::SetCommonDPIFlag(2);
    EXPECT_EQ(CUtil::GetCommonDPIFlag(), 2);
    EXPECT_EQ(CUtil::ScaleX(100), before);
    CUtil::SetCommonDPIFlag(0);
    EXPECT_EQ(CUtil::GetCommonDPIFlag(), 0);
    EXPECT_EQ(CUtil::ScaleX(100), before);
}

// A screen DC that gives no DPI (0, as Wine's null DC does) counts as 96:
// conversions stay finite and unchanged.
TEST_F(Dpi, AScreenWithoutDpiCountsAs96) {
    {
        ImportPatch patch("GetDeviceCaps", reinterpret_cast<void*>(&NoDeviceCaps), L"gdi32.dll");
        // Without the patch the real DPI would be read, and the checks below would say nothing
        // about a DPI of 0.
        ASSERT_TRUE(patch.patched());
        CUtil::SetCommonDPIFlag(1);
        EXPECT_EQ(CUtil::GetDPIScale(), 1.0f);
        EXPECT_EQ(CUtil::ScaleX(100), 100);
        EXPECT_EQ(CUtil::UnscaleX(100), 100);
        EXPECT_EQ(CUtil::UnscaleY(100), 100);
        // Dividing by a scale of 0 / 96 would give infinity here.
        EXPECT_TRUE(std::isfinite(CUtil::UnScaleFloatX(100.0f)));
        EXPECT_EQ(CUtil::UnScaleFloatX(100.0f), 100.0f);
        double d = 100.0;
        CUtil::UnscaleDOUBLE(&d);
        EXPECT_EQ(d, 100.0);
        EXPECT_EQ(CUtil::MusicGetScreenWidth(), GetSystemMetrics(SM_CXSCREEN));
        EXPECT_EQ(CUtil::MusicGetScreenHeight(), GetSystemMetrics(SM_CYSCREEN));
    }
    // The patch's scope has ended, so setting the flag again reads the real DPI and replaces the
    // scale of 1 stored above.
    CUtil::SetCommonDPIFlag(1);
    EXPECT_FLOAT_EQ(CUtil::GetDPIScale(), dpi / 96.0f);
}

TEST_F(Dpi, ScreenSizeIsInLogicalUnits) {
    // The pixel size is divided by the scale: 1920 pixels at 144 DPI are 1280 logical units.
    EXPECT_EQ(CUtil::MusicGetScreenWidth(), MulDiv(GetSystemMetrics(SM_CXSCREEN), 96, dpi));
    EXPECT_EQ(CUtil::MusicGetScreenHeight(), MulDiv(GetSystemMetrics(SM_CYSCREEN), 96, dpi));
}

// The default player size by logical screen size: 1200x800 from 1920x1080,
// 1100x740 from 1440x900, else kept; then pulled inside the screen.
TEST_F(Dpi, PlayerRectangleFollowsTheLogicalScreen) {
    uitest::Display d = uitest::Declared();
    if (!d.declared) GTEST_SKIP() << "needs a known display";
    // 1600x1200 and 1920x1080 at 96 DPI; 1066x800 and 1280x720 at 144.
    SIZE expected = {900, 600};
    if (d.dpi == 96) expected = d.monitors == 2 ? SIZE{1200, 800} : SIZE{1100, 740};
    // Starts at 900x600, the size expected to be kept on the 144 DPI displays.
    RECT rc = {100, 50, 1000, 650};
    CUtil::SetPlayerRc(rc);
    EXPECT_EQ(rc.right - rc.left, expected.cx) << uitest::Show(rc);
    EXPECT_EQ(rc.bottom - rc.top, expected.cy) << uitest::Show(rc);
    int w = CUtil::MusicGetScreenWidth(), h = CUtil::MusicGetScreenHeight();
    EXPECT_LE(rc.right, w);
    EXPECT_LE(rc.bottom, h);
    // Kept where it fits, pulled back only by the excess.
    EXPECT_EQ(rc.left, 100 + expected.cx > w ? w - expected.cx : 100);
    EXPECT_EQ(rc.top, 50 + expected.cy > h ? h - expected.cy : 50);
    // Begins 100 units inside the lower right corner, so whichever size is chosen sticks out and
    // both far edges must land exactly on the screen's.
    RECT outside = {w - 100, h - 100, w + 800, h + 500};
    CUtil::SetPlayerRc(outside);
    EXPECT_EQ(outside.right, w);
    EXPECT_EQ(outside.bottom, h);
}
