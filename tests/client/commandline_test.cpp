// The client's command-line switches.
#include <gtest/gtest.h>

#include <vector>

#include "commandlineinfo.h"

namespace {

// One parameter as the parser gets it: a non-zero isFlag makes the text a switch, zero a file name
// or printer field.
struct Param {
    const wchar_t* text;
    int isFlag;
};

// Feeds the parameters in order and marks the final one as last, which matters because the parser
// settles the shell command there. An empty list makes no call and leaves the starting state.
CZVCommandLineInfo Parse(const std::vector<Param>& params) {
    CZVCommandLineInfo info;
    for (size_t i = 0; i < params.size(); ++i) info.ParseParam(params[i].text, params[i].isFlag, i + 1 == params.size());
    return info;
}

}  // namespace

TEST(CommandLine, StartsWithTheSplashAndNothingAsked) {
    CZVCommandLineInfo info;
    EXPECT_EQ(1, info.m_bShowSplash);
    EXPECT_EQ(0, info.m_bRunEmbedded);
    EXPECT_EQ(0, info.m_bRunAutomated);
    EXPECT_EQ(CZVCommandLineInfo::FileNothing, info.m_nShellCommand);
    EXPECT_TRUE(info.m_strFileName.IsEmpty());
}

// Switches match by whole text and by case: "pt" gives 3, while "PT" and "ptx" leave 0. The
// registration switches are accepted in three spellings.
TEST(CommandLine, SwitchesGiveTheirShellCommands) {
    struct Row {
        const wchar_t* flag;
        int command;
    } rows[] = {
        {L"pt", 3},          {L"p", 2},           {L"Register", 5},    {L"REGSERVER", 5}, {L"regserver", 5},
        {L"Unregister", 6},  {L"UNREGSERVER", 6}, {L"dde", 4},         {L"P", 0},         {L"PT", 0},
        {L"DDE", 0},         {L"ptx", 0},         {L"", 0},            {L"Registerx", 0},
    };
    for (const Row& row : rows) {
        CZVCommandLineInfo info = Parse({{row.flag, 1}});
        EXPECT_EQ(row.command, info.m_nShellCommand) << static_cast<const wchar_t*>(row.flag);
    }
}

TEST(CommandLine, NarrowParametersParseAsTheWideOnes) {
    CZVCommandLineInfo info;
    info.ParseParam("pt", 1, 0);
    info.ParseParam("a.txt", 0, 0);
    // Only this call carries the last mark. The text goes to the printer name because "pt" was
    // seen and the file name is already taken.
    info.ParseParam("printer", 0, 1);
    EXPECT_EQ(3, info.m_nShellCommand);
    EXPECT_STREQ(L"a.txt", info.m_strFileName);
    EXPECT_STREQ(L"printer", info.m_strPrinterName);
}

TEST(CommandLine, FileNamesAndPrinterFields) {
    // Without "pt" a second name has no field to go to: the first stays the file name and the
    // printer stays empty.
    CZVCommandLineInfo plain = Parse({{L"a.txt", 0}, {L"b.txt", 0}});
    EXPECT_STREQ(L"a.txt", plain.m_strFileName);
    EXPECT_TRUE(plain.m_strPrinterName.IsEmpty());
    EXPECT_EQ(1, plain.m_nShellCommand);

    // After "pt" the names fill file, printer, driver and port in that order. The fifth, "e",
    // finds no field left and is ignored.
    CZVCommandLineInfo printTo = Parse({{L"pt", 1}, {L"a.txt", 0}, {L"b.txt", 0}, {L"c", 0}, {L"d", 0}, {L"e", 0}});
    EXPECT_EQ(3, printTo.m_nShellCommand);
    EXPECT_STREQ(L"a.txt", printTo.m_strFileName);
    EXPECT_STREQ(L"b.txt", printTo.m_strPrinterName);
    EXPECT_STREQ(L"c", printTo.m_strDriverName);
    EXPECT_STREQ(L"d", printTo.m_strPortName);

    // A command already chosen by a switch survives the last parameter; only when none was chosen
    // does a file name turn it into 1.
    EXPECT_EQ(2, Parse({{L"p", 1}, {L"a.txt", 0}}).m_nShellCommand);
    EXPECT_EQ(1, Parse({{L"a.txt", 0}}).m_nShellCommand);
    // Only the last parameter decides: a file without the last mark stays 0.
    CZVCommandLineInfo notLast;
    notLast.ParseParam(L"a.txt", 0, 0);
    EXPECT_EQ(0, notLast.m_nShellCommand);
}

TEST(CommandLine, EmbeddedOrAutomatedRunsWithoutTheSplash) {
    CZVCommandLineInfo embedded = Parse({{L"Embedding", 1}});
    EXPECT_EQ(1, embedded.m_bRunEmbedded);
    EXPECT_EQ(0, embedded.m_bShowSplash);

    // The splash goes off with the switch, yet the file after it is still opened as usual.
    CZVCommandLineInfo automated = Parse({{L"automation", 1}, {L"x.txt", 0}});
    EXPECT_EQ(1, automated.m_bRunAutomated);
    EXPECT_EQ(0, automated.m_bShowSplash);
    EXPECT_EQ(1, automated.m_nShellCommand);

    EXPECT_EQ(1, Parse({{L"x.txt", 0}}).m_bShowSplash);
}
