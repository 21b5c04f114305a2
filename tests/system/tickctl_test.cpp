// The interval gate.
#include <gtest/gtest.h>
#include <windows.h>

#include "tickctl.h"

TEST(Ticks, TickGateOpensOncePerInterval) {
    CTickCtl gate(0xFFFFFFFEu);
    // The first check opens only when the system has run longer than the interval.
    EXPECT_EQ(0, gate.Check());

    CTickCtl open(0);
    EXPECT_EQ(1, open.Check());
    CTickCtl copy(100000);
    copy = open;  // copies last check and interval
    DWORD start = GetTickCount();
    while (GetTickCount() == start) Sleep(1);
    EXPECT_EQ(1, copy.Check());

    CTickCtl hour(3600000);
    EXPECT_EQ(GetTickCount() > 3600000 ? 1 : 0, hour.Check());
    EXPECT_EQ(0, hour.Check());
}
