/*
 * Checks that ZVP_CHECK returns its condition, even when false, and that VorelloCommon.dll is
 * loaded.
 */
#include <gtest/gtest.h>
#include <windows.h>

#include "loger.h"

TEST(Assertions, CheckGivesTheConditionAndKeepsTheLibraryLoaded) {
    EXPECT_TRUE(ZVP_CHECK(2 + 2 == 4));
    EXPECT_FALSE(ZVP_CHECK(2 + 2 == 5));
    EXPECT_NE(GetModuleHandleW(L"VorelloCommon.dll"), nullptr);
}
