// File-name and path-text functions: pure text work, checked by tables.
#include <gtest/gtest.h>

#include "filepath.h"
#include "zvca_api.h"

namespace {

// Functions with exactly this signature go into a table directly; one that needs a further
// argument gets a wrapper below.
typedef CString (*TextFn)(CString);

struct TextCase {
    const wchar_t* input;
    const wchar_t* expected;
};

// All rows share one assertion, so the message carries the function name and the input to tell
// which row failed. The input is narrowed to the ANSI code page for the message only; the
// comparison itself is on wide text.
void ExpectTable(const char* name, TextFn fn, const std::initializer_list<TextCase>& cases) {
    for (const TextCase& c : cases)
        EXPECT_STREQ(c.expected, (const wchar_t*)fn(c.input)) << name << " of \"" << CStringA(c.input).GetString() << "\"";
}

CString FindExtensionByValue(CString s) { return vorello::FindExtension(s); }
CString DeepestByValue(CString s) { return vorello::GetDeepestSubdirectory(s); }
// The second argument decides whether the dot stays in the result: "a.MP3" gives "MP3" with 0 and
// ".MP3" with 1.
CString ExtKeep0(CString s) { return vorello::GetFileExtension(s, 0); }
CString ExtKeep1(CString s) { return vorello::GetFileExtension(s, 1); }

}  // namespace

TEST(FileNames, FileNameFromPathTakesTheTextAfterTheLastSeparatorOfEitherKind) {
    // Both implementations must agree on one table. A text without a separator gives "", not the
    // text itself, so a caller holding a bare "song.mp3" gets nothing back.
    for (TextFn fn : {&vorello::GetFileNameFormPath, &ZV::GetFileNameFormPath}) {
        ExpectTable("GetFileNameFormPath", fn,
                    {{L"C:\\music\\song.mp3", L"song.mp3"},
                     {L"C:/music/sub/song.mp3", L"song.mp3"},
                     {L"C:\\music/mixed\\x.flac", L"x.flac"},
                     {L"C:\\music\\", L""},
                     {L"song.mp3", L""},
                     {L"D:\\音乐\\周杰伦 - 晴天.mp3", L"周杰伦 - 晴天.mp3"},
                     {L"", L""}});
    }
}

TEST(FileNames, ExtensionsFollowTheLastDot) {
    // The dot is looked for in the whole text, folders included: in "C:\a.b\file" the last dot is
    // the one in the folder, which gives "b\file".
    ExpectTable("GetFileExt", &vorello::GetFileExt,
                {{L"a.b.mp3", L"mp3"}, {L"readme", L""}, {L"C:\\a.b\\file", L"b\\file"}, {L"x.", L""}});
    // Blanks and tabs after the extension are not part of the result.
    ExpectTable("FindExtension", &FindExtensionByValue,
                {{L"song.mp3   ", L"mp3"}, {L"song.mp3\t", L"mp3"}, {L"readme", L""}, {L"歌.无损.flac ", L"flac"}});
    // Blanks at both ends are dropped, and the letter case stays as given.
    ExpectTable("GetFileExtension keep 0", &ExtKeep0, {{L"a.MP3", L"MP3"}, {L"  C:\\x\\a.b.Ogg  ", L"Ogg"}});
    ExpectTable("GetFileExtension keep 1", &ExtKeep1, {{L"a.MP3", L".MP3"}, {L"readme", L""}});
}

TEST(FileNames, GetFileExtensionOfAnEmptyOrExtensionlessNameGivesEmpty) {
    // Three blanks trim down to nothing, so this input takes the same way out as the empty name
    // below.
    EXPECT_STREQ(L"", (const wchar_t*)vorello::GetFileExtension(CString(L"   "), 0));
    EXPECT_STREQ(L"", (const wchar_t*)vorello::GetFileExtension(CString(L""), 1));
    EXPECT_STREQ(L"", (const wchar_t*)vorello::GetFileExtension(CString(L"readme"), 0));
}

TEST(FileNames, NameWithoutExtensionCutsAtTheLastDotAnywhere) {
    // Without a dot the result is "", not the unchanged name. A dot in a folder counts too, so
    // "C:\a.b\file" is cut to "C:\a".
    ExpectTable("vorello::GetFileNameWithoutExtension", &vorello::GetFileNameWithoutExtension,
                {{L"readme", L""}, {L"C:\\a.b\\file", L"C:\\a"}, {L"a.b.c", L"a.b"}, {L"x.log  ", L"x"},
                 {L"日志.log", L"日志"}});
    // The ZV twin does not trim, so a dot followed by blanks still counts.
    ExpectTable("ZV::GetFileNameWithoutExtension", &ZV::GetFileNameWithoutExtension,
                {{L"readme", L""}, {L"a.b.c", L"a.b"}, {L"x.log  ", L"x"}, {L"x  ", L""}});
}

TEST(FileNames, WholeFileNameKeepsNameAndExtension) {
    // Unlike GetFileNameFormPath, a text without a separator comes back whole: "song" stays
    // "song".
    ExpectTable("GetWholeFileName", &vorello::GetWholeFileName,
                {{L"C:\\music\\song.mp3", L"song.mp3"},
                 {L"C:/music/song.mp3", L"song.mp3"},
                 {L"C:\\music\\", L""},
                 {L"song", L"song"},
                 {L"D:\\歌曲\\晴天.ape", L"晴天.ape"}});
    // A name longer than the splitter's buffers gives "" instead of overrunning them.
    CString longName(L'n', 400);
    EXPECT_STREQ(L"", (const wchar_t*)vorello::GetWholeFileName(L"C:\\" + longName + L".mp3"));
}

TEST(FileNames, DeepestSubdirectoryIsTheFolderHoldingTheLastElement) {
    // The result is the element before the last separator. "C:\a\b\" ends in an empty element,
    // which leaves "b"; a file in the root gives the drive, "C:"; a text without separators is
    // returned as it is.
    ExpectTable("GetDeepestSubdirectory", &DeepestByValue,
                {{L"C:\\a\\b\\f.mp3", L"b"}, {L"C:\\a\\b\\", L"b"}, {L"abc", L"abc"}, {L"C:\\f.mp3", L"C:"}});
}

TEST(FileNames, ParentFolderSkipsTrailingSeparators) {
    // All trailing separators go first, then the last element: "C:\a\b\\" becomes "C:\a\b" and
    // then "C:\a\". Where no parent is left, as with "C:\", "abc\" or separators alone, the input
    // comes back unchanged, so a loop that climbs to the root must stop when the text no longer
    // changes.
    ExpectTable("GetParentFolder", &vorello::GetParentFolder,
                {{L"C:\\a\\b\\", L"C:\\a\\"},
                 {L"C:\\a\\b", L"C:\\a\\"},
                 {L"C:\\a\\b\\\\", L"C:\\a\\"},
                 {L"C:\\", L"C:\\"},
                 {L"\\\\\\", L"\\\\\\"},
                 {L"abc", L"abc"},
                 {L"abc\\", L"abc\\"},
                 {L"C:\\音乐\\专辑\\", L"C:\\音乐\\"},
                 {L"", L""}});
}

TEST(FileNames, RevisePathNameReplacesForbiddenCharactersOutsideTheKeepSet) {
    // Each forbidden character becomes one underscore, so the length never changes: the six
    // characters after "z" in the third row give six underscores. The dot is forbidden as well
    // unless the keep set names it.
    struct {
        const wchar_t* name;
        const wchar_t* keep;
        const wchar_t* expected;
    } cases[] = {
        {L"a.b:c", L"", L"a_b_c"},
        {L"a.b:c", L".", L"a.b_c"},
        {L"x\\y/z*?\"<>|", L"", L"x_y_z______"},
        {L"tab\there\x01\x1f", L"", L"tab_here__"},
        {L"周杰伦:晴天", L"", L"周杰伦_晴天"},
        {L"keep/slash", L"/", L"keep/slash"},
    };
    for (const auto& c : cases) {
        // The function edits its argument, so each row works on a copy of its constant text.
        CString name(c.name);
        vorello::RevisePathName(name, CString(c.keep));
        EXPECT_STREQ(c.expected, (const wchar_t*)name);
    }
}

TEST(FileNames, DownloadPicPathRevisesBothNamesInPlace) {
    CString folder(L"C:\\pics\\"), first(L"a.b"), second(L"c:d");
    // Only the two names are revised; the colon and backslashes of the folder stay. "a.b" and
    // "c:d" become "a_b" and "c_d", then the number and ".jpg" follow. The caller's own strings
    // change too, so one who still needs the original names must copy them first.
    EXPECT_STREQ(L"C:\\pics\\a_b_c_d_7.jpg", (const wchar_t*)vorello::GetDownloadPicPath(folder, first, second, 7));
    EXPECT_STREQ(L"a_b", (const wchar_t*)first);
    EXPECT_STREQ(L"c_d", (const wchar_t*)second);
}

TEST(FileNames, LocalFileTextsBeginWithABackslashOrADriveLetter) {
    struct {
        const wchar_t* path;
        // A drive path needs one letter, a colon and a backslash, in that order from the first
        // character: "C:" lacks the backslash, "1:\x" the letter, and "ab:\x" has its colon too
        // late.
        int expected;
    } cases[] = {{L"\\\\server\\share\\a.mp3", 1}, {L"C:\\x", 1}, {L"z:\\", 1}, {L"http://host/a.mp3", 0},
                 {L"abc", 0},                      {L"C:", 0},    {L"1:\\x", 0}, {L"ab:\\x", 0},
                 {L"", 0}};
    for (const auto& c : cases) EXPECT_EQ(c.expected, vorello::IsLocalFile(c.path)) << CStringA(c.path).GetString();
}

TEST(FileNames, ArchiveNamesSplitAtTheBarAfterTheArchiveExtension) {
    CString archive, inner;
    // Both parts come back in lower case, so they can't be used to show the name as the user wrote
    // it.
    ASSERT_EQ(1, vorello::SplitArchiveFileName(L"D:\\A.ZIP|Dir\\Song.mp3", archive, inner));
    EXPECT_STREQ(L"d:\\a.zip", (const wchar_t*)archive);
    EXPECT_STREQ(L"dir\\song.mp3", (const wchar_t*)inner);
    // Only the last element inside the archive is returned; the folder "Dir" is dropped, while
    // SplitArchiveFileName keeps it.
    EXPECT_STREQ(L"song.mp3", (const wchar_t*)vorello::GetArchiveFileName(L"D:\\A.ZIP|Dir\\Song.mp3"));
    EXPECT_STREQ(L"d:\\b.7z", (const wchar_t*)vorello::GetArchiveName(L"D:\\B.7z|x.flac"));
    EXPECT_STREQ(L"x.flac", (const wchar_t*)vorello::GetArchiveFileName(L"D:\\B.7z|x.flac"));
    EXPECT_STREQ(L"e:\\c.rar", (const wchar_t*)vorello::GetArchiveName(L"E:\\c.rar|歌.mp3"));
    // A split needs the bar as well as the extension, and in the next line at least one character
    // before the extension.
    EXPECT_EQ(0, vorello::SplitArchiveFileName(L"D:\\a.zip", archive, inner));
    EXPECT_EQ(0, vorello::SplitArchiveFileName(L".zip|x", archive, inner));
    EXPECT_EQ(0, vorello::SplitArchiveFileName(nullptr, archive, inner));
    EXPECT_STREQ(L"", (const wchar_t*)vorello::GetArchiveName(L"D:\\a.mp3"));
    EXPECT_STREQ(L"", (const wchar_t*)vorello::GetArchiveFileName(L"D:\\a.mp3"));

    // This check needs no bar, only a name ending in an archive extension in either case.
    EXPECT_EQ(1, vorello::IsArchiveFileName(L"D:\\A.Zip"));
    EXPECT_EQ(1, vorello::IsArchiveFileName(L"b.7Z"));
    EXPECT_EQ(0, vorello::IsArchiveFileName(L".rar"));
    EXPECT_EQ(0, vorello::IsArchiveFileName(L"song.mp3"));
    EXPECT_EQ(0, vorello::IsArchiveFileName(nullptr));
}

TEST(FileNames, CueNamesHoldAQuestionMarkFollowedByARange) {
    EXPECT_EQ(1, vorello::IsCueFileName(L"a.cue?1-2"));
    // The range needs a dash after the question mark; a dash before it, as in "a-1.cue?2" below,
    // doesn't count.
    EXPECT_EQ(0, vorello::IsCueFileName(L"a.cue?12"));
    // The mark can't be the first character, since no file name would be left before it.
    EXPECT_EQ(0, vorello::IsCueFileName(L"?1-2"));
    EXPECT_EQ(1, vorello::IsCueFileName(L"a.cue?-2"));  // the range is looked for after the mark
    EXPECT_EQ(0, vorello::IsCueFileName(L"a-1.cue?2"));
    EXPECT_EQ(0, vorello::IsCueFileName(nullptr));
    // The cut at the mark doesn't ask for a range, so a text that IsCueFileName refuses can still
    // give a name here. The result is in lower case.
    EXPECT_STREQ(L"a.cue", (const wchar_t*)vorello::GetCueRawFileName(L"A.cue?anything"));
    EXPECT_STREQ(L"", (const wchar_t*)vorello::GetCueRawFileName(L"A.cue"));
}
