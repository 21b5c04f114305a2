// Digit test of texts.
#include <gtest/gtest.h>

#include "digitstring.h"

// The empty string gives 1, so that result does not prove there is a digit. One other character,
// even another script's digit, gives 0.
TEST(DigitString, OnlyAsciiDigitsCount) {
    struct {
        const wchar_t* text;
        int expected;
    } cases[] = {{L"", 1}, {L"0", 1}, {L"0123456789", 1}, {L" 1", 0}, {L"1a", 0},
                 {L"-1", 0}, {L"1.5", 0}, {L"\xFF11", 0} /* full-width one */, {L"\x0661", 0} /* Arabic-Indic one */};
    for (const auto& c : cases) EXPECT_EQ(c.expected, vorello::IsDigitString(CString(c.text))) << CStringA(c.text).GetString();
}
