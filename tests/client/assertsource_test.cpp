// Assertion lines name their source as the library's sources are known,
// without an extension.
#include <gtest/gtest.h>

#include <windows.h>

#include <functional>
#include <string>

#include "commoninterface.h"
#include "loglines.h"
#include "misc.h"
#include "splithlp.h"
#include "standinmodule.h"
#include "vorellointerface_common.h"
#include "zvstrcvt.h"

namespace {

// Every case provokes one failed assertion in a different library source and then looks for that
// source's bare name in the log captured while it ran.
TEST(AssertionLines, NameTheirSourceWithoutExtension) {
    vctest::StandinModule standin;  // its factory refuses below
    ASSERT_TRUE(standin.Open());
    struct Case {
        const wchar_t* source;
        std::function<void()> fail;
    } cases[] = {
        {L"zvstrcvt", [] { CZVStrCvt::Gbk2W(nullptr); }},
        {L"splithlp", [] { CSplitHLP::String2Map(L"a=b", nullptr); }},
        {L"misc", [] { vorello::CreateInstance("NoSuchObject"); }},
        {L"vorellointerface_common",
         [] {
             SetEnvironmentVariableW(L"VORELLO_STANDIN_FACTORY_FAIL", L"1");
             ReleaseVorelloCore();
             VARIANT arg, result;
             VariantInit(&arg);
             VariantInit(&result);
             CommonMethod(L"GetMainThreadID", arg, &result);
             // A null value deletes the variable, so later tests get a working factory again.
             SetEnvironmentVariableW(L"VORELLO_STANDIN_FACTORY_FAIL", nullptr);
         }},
        {L"commoninterface", [] { GetDeamonHWnd(); }},  // no daemon window outside the product
    };
    for (const Case& c : cases) {
        LogLines lines;
        c.fail();
        // The comma directly after the name makes the match strict: "File:misc, line:" is found,
        // "File:misc.cpp, line:" is not.
        const std::wstring expected = std::wstring(L"Assert failed!! File:") + c.source + L", line:";
        EXPECT_TRUE(lines.Has(expected)) << (const char*)CStringA(c.source) << "\n" << lines.All();
        EXPECT_FALSE(lines.Has(L".cpp")) << lines.All();
    }
}

}  // namespace
