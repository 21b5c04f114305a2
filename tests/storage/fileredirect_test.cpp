// The client's small text files: redirection of application-data files into
// the main settings store, the four on-disk forms, compound-file streams,
// held and hostile files, and the file-size queries.
#include <gtest/gtest.h>

#include <windows.h>

#include <mutex>
#include <string>
#include <vector>

#include "compoundfilestream.h"
#include "configinfofixture.h"
#include "encryptfile.h"
#include "fileholder.h"
#include "fileredirect.h"
#include "filepath.h"
#include "loger.h"
#include "misc.h"
#include "scratchdir.h"
#include "zvconvert.h"

namespace {

// Guards g_lines, which the log callback appends to and SawLine searches.
std::mutex g_linesLock;
// Lines of all tests pile up here and are not cleared in between. A new check should look for text
// that no earlier test logs, or it can pass on an old line.
std::vector<std::wstring> g_lines;
// Copies the line into its own string, so nothing here depends on the logger's buffer after the
// call returns.
void __cdecl CollectLine(unsigned long, const wchar_t* line) {
    std::lock_guard<std::mutex> g(g_linesLock);
    g_lines.push_back(line);
}

// Matches any part of a line, so callers can leave out prefixes and source positions that vary.
bool SawLine(const wchar_t* text) {
    std::lock_guard<std::mutex> g(g_linesLock);
    for (const std::wstring& line : g_lines)
        if (line.find(text) != std::wstring::npos) return true;
    return false;
}

// One shared store serves all tests in the process, so a key left behind is seen by later ones.
IConfigInfo* MainStore() { return vorello::GetSharedInstance_ConfigInfo(); }

// The marker "<missing>" tells an absent key from one stored with empty text. The text belongs to
// the store and goes back through its FreeString, after it has been copied.
std::wstring Stored(const wchar_t* domain, const wchar_t* key) {
    wchar_t* text = nullptr;
    if (!MainStore()->GetString(domain, key, &text)) return L"<missing>";
    std::wstring v = text;
    MainStore()->FreeString(text);
    return v;
}

// A name of this run in the application-data folder (which is made).
std::wstring AppDataFile(const wchar_t* stem) {
    CStringW folder = vorello::GetAppDataFolder();
    vorello::CreateDirectoryW(folder);
    wchar_t name[96];
    // The process id keeps runs apart, so a key or file left by one run is not taken for this
    // one's.
    _snwprintf(name, 95, L"vc-redirect-%s-%lu.txt", stem, GetCurrentProcessId());
    // _snwprintf writes no terminator when the text fills the limit, so the last element is set by
    // hand.
    name[95] = 0;
    return std::wstring(folder.GetString()) + name;
}

// The bare file name is what the store uses as a key. Without a backslash rfind gives npos, and
// npos + 1 is 0, so the whole text is returned.
std::wstring NameOf(const std::wstring& path) { return path.substr(path.rfind(L'\\') + 1); }

TEST(FileRedirect, OnlyFilesDirectlyInTheApplicationDataFolderAreRedirected) {
    std::wstring folder = vorello::GetAppDataFolder().GetString();
    ASSERT_FALSE(folder.empty());
    std::wstring shouted = folder;
    // Turns the folder into an upper-case text with forward slashes; the check must still
    // recognise it, whatever the case or kind of separator.
    for (wchar_t& c : shouted) c = c == L'\\' ? L'/' : towupper(c);
    struct Case {
        std::wstring path;
        bool redirected;
    };
    // The fourth row is a sibling folder whose name merely begins with the right one, which a
    // prefix comparison without the closing separator would accept. Files in subfolders and bare
    // names are not redirected either.
    const Case cases[] = {
        {folder + L"a.txt", true},
        {shouted + L"A.TXT", true},
        {folder + L"sub\\a.txt", false},
        {folder.substr(0, folder.size() - 1) + L"x\\a.txt", false},
        {L"C:\\windows\\temp\\a.txt", false},
        {L"a.txt", false},
    };
    for (const Case& c : cases) EXPECT_EQ(vorello::IsInAppDataFolder(c.path.c_str()), c.redirected) << c.path;
}

TEST(FileRedirect, WritesOfApplicationDataFilesGoOnlyToTheStore) {
    const std::wstring path = AppDataFile(L"write");
    CStringW text = L"stored \u6674";
    EXPECT_EQ(vorello::WriteBufToFile(path.c_str(), text), 1);
    // A redirected write returns 1, whereas the same function on a disk file returns the number of
    // bytes written.
    EXPECT_EQ(vorello::WriteUnicodeBufToFile(path.c_str(), text), 1);
    EXPECT_EQ(vorello::WriteEncryptBufToFile(path.c_str(), text), 1);
    EXPECT_EQ(vorello::WriteBufToStream(path.c_str(), L"s\\t", text), 1);
    EXPECT_FALSE(ScratchDir::Exists(path));
    // The three file forms share one entry: the domain DOMAIN_GLOBAL with the file name as key. A
    // stream uses the file name as domain and the stream name as key, so the two can't collide.
    EXPECT_EQ(Stored(L"DOMAIN_GLOBAL", NameOf(path).c_str()), text.GetString());
    EXPECT_EQ(Stored(NameOf(path).c_str(), L"s\\t"), text.GetString());
    CStringW out;
    EXPECT_EQ(vorello::ReadFileToBuf(path.c_str(), out), 1);
    EXPECT_EQ(out, text);
    EXPECT_EQ(vorello::ReadStreamToBuf(path.c_str(), L"s\\t", out), 1);
    EXPECT_EQ(out, text);
    MainStore()->DeleteKey(L"DOMAIN_GLOBAL", NameOf(path).c_str());
}

// A file the store lacks is read once and copied in; a file that cannot be
// read now leaves the store without a copy, so the file stays the source.
TEST(FileRedirect, ReadsOfApplicationDataFilesCopyOnlyWholeReadsIntoTheStore) {
    const std::wstring path = AppDataFile(L"read");
    const std::wstring key = NameOf(path);
    ASSERT_TRUE(ScratchDir::WriteAll(path, "gbk \xc7\xe7"));
    CStringW out;
    {
        // The inner block ends the hold before the reads that must succeed.
        FileHolder holder(path);
        ASSERT_TRUE(holder.Held());
        EXPECT_EQ(vorello::ReadFileToBuf(path.c_str(), out), 0);
        EXPECT_EQ(vorello::ReadUnicodeFileToBuf(path.c_str(), out), 0);
        EXPECT_EQ(vorello::ReadEncryptFileToBuf(path.c_str(), out), 0);
    }
    // A copy made after a failed read would hide the real file from then on, because later reads
    // ask the store first.
    EXPECT_EQ(Stored(L"DOMAIN_GLOBAL", key.c_str()), L"<missing>");
    EXPECT_EQ(vorello::ReadFileToBuf(path.c_str(), out), 1);
    EXPECT_EQ(out, CStringW(L"gbk \u6674"));
    EXPECT_EQ(Stored(L"DOMAIN_GLOBAL", key.c_str()), L"gbk \u6674");
    // With the file gone, the next read can only be answered from the store.
    ASSERT_TRUE(DeleteFileW(path.c_str()));
    EXPECT_EQ(vorello::ReadFileToBuf(path.c_str(), out), 1);
    EXPECT_EQ(out, CStringW(L"gbk \u6674"));
    MainStore()->DeleteKey(L"DOMAIN_GLOBAL", key.c_str());

    // An enciphered file that does not decipher is not copied either.
    ASSERT_TRUE(ScratchDir::WriteAll(path, "not a cipher text"));
    EXPECT_EQ(vorello::ReadEncryptFileToBuf(path.c_str(), out), 0);
    EXPECT_EQ(Stored(L"DOMAIN_GLOBAL", key.c_str()), L"<missing>");
    // The enciphered form holds UTF-16 text under the cipher, so the plain bytes are made in that
    // form first.
    ASSERT_TRUE(ScratchDir::WriteAll(path, configtest::Encipher(configtest::Utf16Bytes(L"secret"))));
    EXPECT_EQ(vorello::ReadEncryptFileToBuf(path.c_str(), out), 1);
    EXPECT_EQ(out, CStringW(L"secret"));
    EXPECT_EQ(Stored(L"DOMAIN_GLOBAL", key.c_str()), L"secret");
    MainStore()->DeleteKey(L"DOMAIN_GLOBAL", key.c_str());
    DeleteFileW(path.c_str());
}

TEST(FileRedirect, DiskFormsRoundTrip) {
    ScratchDir dir;
    const std::wstring gbk = dir.Path(L"gbk.txt"), wide = dir.Path(L"wide.txt"), enc = dir.Path(L"enc.dat");
    CStringW text = L"\u6674\u5929 line\r\n";
    CStringW out;
    EXPECT_EQ(vorello::ReadFileToBuf(gbk.c_str(), out), 0);  // missing
    EXPECT_EQ(vorello::WriteBufToFile(gbk.c_str(), text), 1);
    // The first two characters take two GBK bytes each, and the line end is written as it is,
    // without translation.
    EXPECT_EQ(ScratchDir::ReadAll(gbk), "\xc7\xe7\xcc\xec line\r\n");
    EXPECT_EQ(vorello::ReadFileToBuf(gbk.c_str(), out), 1);
    EXPECT_EQ(out, text);

    // The result is a byte count: nine UTF-16 units, the line end included, give 18.
    EXPECT_EQ(vorello::WriteUnicodeBufToFile(wide.c_str(), text), text.GetLength() * 2);
    EXPECT_EQ(ScratchDir::ReadAll(wide), configtest::Utf16Bytes(text.GetString()));
    EXPECT_EQ(vorello::ReadUnicodeFileToBuf(wide.c_str(), out), 1);
    EXPECT_EQ(out, text);
    CStringW empty;
    // An empty text returns 0 and still empties the file, so 0 alone doesn't mean that the write
    // failed.
    EXPECT_EQ(vorello::WriteUnicodeBufToFile(wide.c_str(), empty), 0);
    EXPECT_EQ(ScratchDir::ReadAll(wide).size(), 0u);
    // An odd byte count: the whole units are the text.
    ASSERT_TRUE(ScratchDir::WriteAll(wide, std::string("a\0b\0c", 5)));
    // Five bytes hold two whole units, "a" and "b"; the single byte of the third is dropped.
    EXPECT_EQ(vorello::ReadUnicodeFileToBuf(wide.c_str(), out), 1);
    EXPECT_EQ(out, CStringW(L"ab"));

    EXPECT_EQ(vorello::WriteEncryptBufToFile(enc.c_str(), text), 1);
    // Putting the enciphered form on disk is a step of its own, which must come before the raw
    // bytes are compared.
    vorello::SynEcryptFileToDisk();
    EXPECT_EQ(configtest::Decipher(ScratchDir::ReadAll(enc)), configtest::Utf16Bytes(text.GetString()));
    EXPECT_EQ(vorello::ReadEncryptFileToBuf(enc.c_str(), out), 1);
    EXPECT_EQ(out, text);
}

TEST(FileRedirect, UnicodeWriteOverAHeldFileChangesNothing) {
    ScratchDir dir;
    const std::wstring wide = dir.Path(L"held.txt");
    ASSERT_TRUE(ScratchDir::WriteAll(wide, std::string("o\0l\0d\0", 6)));
    CStringW text = L"new";
    {
        FileHolder holder(wide);
        ASSERT_TRUE(holder.Held());
        // The result is 0 here too, as for an empty text, but the old content must survive: the
        // file may not be cut before it has been opened for writing.
        EXPECT_EQ(vorello::WriteUnicodeBufToFile(wide.c_str(), text), 0);
    }
    EXPECT_EQ(ScratchDir::ReadAll(wide), std::string("o\0l\0d\0", 6));
}

TEST(FileRedirect, StreamsOfCompoundFiles) {
    ScratchDir dir;
    const std::wstring file = dir.Path(L"sub\\streams.cfb");
    CStringW out;
    EXPECT_EQ(vorello::ReadStreamToBuf(file.c_str(), L"a\\b\\c", out), 0);  // missing
    // The long text goes in first so that the shorter one after it would show any old tail left in
    // the stream. Backslashes in the stream name separate nested storages.
    EXPECT_EQ(vorello::WriteBufToStream(file.c_str(), L"a\\b\\c", std::wstring(3000, L'x').c_str()), 1);
    EXPECT_EQ(vorello::WriteBufToStream(file.c_str(), L"a\\b\\c", L"\u6674 short"), 1);
    EXPECT_EQ(vorello::WriteBufToStream(file.c_str(), L"top", L"at the root"), 1);
    EXPECT_EQ(vorello::ReadStreamToBuf(file.c_str(), L"a\\b\\c", out), 1);
    EXPECT_EQ(out, CStringW(L"\u6674 short"));
    EXPECT_EQ(vorello::ReadStreamToBuf(file.c_str(), L"top", out), 1);
    EXPECT_EQ(out, CStringW(L"at the root"));
    // Missing storages or streams are not made by a read.
    EXPECT_EQ(vorello::ReadStreamToBuf(file.c_str(), L"a\\x\\c", out), 0);
    EXPECT_EQ(vorello::ReadStreamToBuf(file.c_str(), L"a\\b\\none", out), 0);
    {
        CompoundFileStream stream;
        ASSERT_EQ(stream.Open(file.c_str(), L"a\\b\\c", 0), 1);
        EXPECT_EQ(stream.GetSize(), 8u);  // GBK: two bytes for the first character
        // Opened with exclusive sharing: a second open fails.
        EXPECT_EQ(vorello::ReadStreamToBuf(file.c_str(), L"top", out), 0);
    }
    // A stream that was never opened reports size 0, and a null file path is refused with 0.
    CompoundFileStream none;
    EXPECT_EQ(none.GetSize(), 0u);
    EXPECT_EQ(none.Open(nullptr, L"x", 1), 0);
}

// Bytes that are not a compound file are refused and never replaced, and a
// file held by another program is refused too.
TEST(FileRedirect, BrokenAndHeldCompoundFilesAreRefusedAndLeftAlone) {
    ScratchDir dir;
    const std::wstring file = dir.Path(L"broken.cfb");
    // From nothing at all to a correct signature followed by filler, so checking the first eight
    // bytes is not enough to accept a file.
    const std::vector<std::string> broken = {"", "x", std::string(512, '\0'),
                                             std::string("\xd0\xcf\x11\xe0\xa1\xb1\x1a\xe1", 8) + std::string(600, '\x7f')};
    CStringW out;
    for (const std::string& bytes : broken) {
        ASSERT_TRUE(ScratchDir::WriteAll(file, bytes));
        EXPECT_EQ(vorello::ReadStreamToBuf(file.c_str(), L"top", out), 0) << bytes.size();
        EXPECT_EQ(vorello::WriteBufToStream(file.c_str(), L"top", L"text"), 0) << bytes.size();
        // The refused write must not have created a fresh compound file over these bytes.
        EXPECT_EQ(ScratchDir::ReadAll(file), bytes) << bytes.size();
    }
    const std::wstring good = dir.Path(L"good.cfb");
    ASSERT_EQ(vorello::WriteBufToStream(good.c_str(), L"top", L"kept"), 1);
    const std::string before = ScratchDir::ReadAll(good);
    for (const wchar_t* how : {L"exclusive", L"locked"}) {
        // The holder lives for one pass, so the first kind of hold has ended before the second is
        // taken and before the file is read back below.
        FileHolder holder(good, how);
        ASSERT_TRUE(holder.Held()) << how;
        EXPECT_EQ(vorello::ReadStreamToBuf(good.c_str(), L"top", out), 0) << how;
        EXPECT_EQ(vorello::WriteBufToStream(good.c_str(), L"top", L"other"), 0) << how;
    }
    EXPECT_EQ(ScratchDir::ReadAll(good), before);
}

// A stream whose directory entry claims nearly 4 GiB is refused before any
// buffer of that size is asked for.
TEST(FileRedirect, StreamSizeIsCappedByTheFileSize) {
    ScratchDir dir;
    const std::wstring file = dir.Path(L"hostile.cfb");
    ASSERT_EQ(vorello::WriteBufToStream(file.c_str(), L"victim", L"small"), 1);
    std::string bytes = ScratchDir::ReadAll(file);
    const std::string name = configtest::Utf16Bytes(L"victim");
    // A directory entry begins with its stream's name in UTF-16, so the place where the name is
    // found is the start of the entry.
    size_t entry = bytes.find(name);
    ASSERT_NE(entry, std::string::npos);
    // An entry is 0x80 bytes long; this keeps the patch below inside the buffer.
    ASSERT_LE(entry + 0x80, bytes.size());
    const unsigned char huge[4] = {0x00, 0xff, 0xff, 0xff};
    // The stream size sits at 0x78 in the entry, low byte first, so 00 ff ff ff reads as
    // 0xffffff00, or 4294967040, the number expected in the log line.
    memcpy(&bytes[entry + 0x78], huge, 4);
    ASSERT_TRUE(ScratchDir::WriteAll(file, bytes));
    SetLogCallback(CollectLine);
    {
        CompoundFileStream stream;
        ASSERT_EQ(stream.Open(file.c_str(), L"victim", 0), 1);
        EXPECT_EQ(stream.GetSize(), 0xffffff00u);
        std::string content;
        // The second argument caps the size. A stream can't hold more than the file around it, so
        // the file's length serves as the limit, and a refused read leaves the content empty.
        EXPECT_FALSE(stream.ReadAll(content, bytes.size()));
        EXPECT_TRUE(content.empty());
    }
    CStringW out;
    // Runs after the block has closed the stream, since an open one would make this fail for
    // sharing reasons and prove nothing about the cap.
    EXPECT_EQ(vorello::ReadStreamToBuf(file.c_str(), L"victim", out), 0);
    SetLogCallback(nullptr);
    EXPECT_TRUE(SawLine(L"CompoundFileStream, a stream states 4294967040 bytes"));
}

TEST(FileRedirect, FileSizeQueries) {
    ScratchDir dir;
    const std::wstring empty = dir.Path(L"empty.bin"), full = dir.Path(L"full.bin");
    ASSERT_TRUE(ScratchDir::WriteAll(empty, ""));
    ASSERT_TRUE(ScratchDir::WriteAll(full, std::string(1234, 'z')));
    DWORD size = 99;
    LARGE_INTEGER large = {};
    EXPECT_EQ(vorello::GetFileSizeByPath(CStringW(full.c_str()), size), 1);
    EXPECT_EQ(size, 1234u);
    EXPECT_EQ(vorello::GetFileSizeByPath(full.c_str()), 1234u);
    EXPECT_EQ(vorello::GetFileSizeExByPath(CStringW(full.c_str()), large), 1);
    EXPECT_EQ(large.QuadPart, 1234);
    SetLogCallback(CollectLine);
    // An empty file counts as a failure: the result is 0, and the size left by the earlier call,
    // 1234, is overwritten with 0.
    EXPECT_EQ(vorello::GetFileSizeByPath(CStringW(empty.c_str()), size), 0);
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(vorello::GetFileSizeExByPath(CStringW(empty.c_str()), large), 0);
    // This overload returns the size itself, so a missing file and an empty one both give 0; only
    // the log tells them apart.
    EXPECT_EQ(vorello::GetFileSizeByPath(dir.Path(L"missing.bin").c_str()), 0u);
    SetLogCallback(nullptr);
    EXPECT_TRUE(SawLine(L"operation:dwSize > 0"));
    EXPECT_TRUE(SawLine(L"operation:liSize.QuadPart > 0"));
    // The log holds the asserted expression after macro expansion, which is why
    // INVALID_HANDLE_VALUE appears spelled out. Rewording an assertion in the library breaks these
    // three checks.
    EXPECT_TRUE(SawLine(L"operation:hFile != ((HANDLE)(LONG_PTR)-1)"));
}

}  // namespace

namespace {

std::string Hex(const std::string& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    // The loop variable must be unsigned: a signed byte such as 0xc7 would be negative and index
    // before the digits. Here it gives "c7".
    for (unsigned char c : bytes) out += digits[c >> 4], out += digits[c & 15];
    return out;
}

// Compound files written and rewritten shorter, left with a manifest of the
// streams and bytes they must hold for the check from outside the library
// (tests/storage/olefile_check.py, run by ctest after this program).
TEST(FileRedirect, CompoundFilesForTheOutsideCheck) {
    wchar_t exe[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, exe, MAX_PATH);
    std::wstring folder(exe);
    // The + 1 keeps the backslash, so the result is a sibling of the program's own folder.
    folder = folder.substr(0, folder.rfind(L'\\') + 1) + L"..\\olefile-check\\";
    CreateDirectoryW(folder.c_str(), nullptr);
    // Files of an earlier run go first, so that the streams found afterwards were all written by
    // this one.
    for (const wchar_t* name : {L"two.cfb", L"deep.cfb", L"manifest.txt"}) DeleteFileW((folder + name).c_str());
    struct Write {
        const wchar_t* file;
        const wchar_t* stream;
        std::wstring text;
    };
    // The order matters, as later rows overwrite earlier ones. "first" shrinks from 5000 bytes to
    // 11 and so crosses the 4096-byte limit below which the format keeps streams in its mini
    // stream; "leaf" shrinks from 700 to 4 and stays below it. "side" is an empty stream.
    const std::vector<Write> writes = {
        {L"two.cfb", L"first", std::wstring(5000, L'a')},
        {L"two.cfb", L"second", L"\u6674\u5929 second"},
        {L"two.cfb", L"first", L"shorter now"},
        {L"deep.cfb", L"outer\\inner\\leaf", std::wstring(700, L'q')},
        {L"deep.cfb", L"outer\\inner\\leaf", L"leaf"},
        {L"deep.cfb", L"outer\\side", L""},
    };
    for (const Write& w : writes)
        ASSERT_EQ(vorello::WriteBufToStream((folder + w.file).c_str(), w.stream, w.text.c_str()), 1) << w.stream;
    // The last write of each stream is what the file must hold.
    std::string manifest;
    for (size_t i = 0; i < writes.size(); ++i) {
        // Skips a write when a later row has the same file and stream. Of the six rows the first
        // and fourth drop out, which leaves four manifest lines.
        bool later = false;
        for (size_t j = i + 1; j < writes.size(); ++j)
            later = later || (wcscmp(writes[i].file, writes[j].file) == 0 && wcscmp(writes[i].stream, writes[j].stream) == 0);
        if (later) continue;
        std::string stream = ZV::t2a(writes[i].stream, CP_UTF8);
        // Replacing single bytes is sound in UTF-8, where no byte of a longer character equals a
        // backslash.
        for (char& c : stream)
            if (c == '\\') c = '/';
        // One line per stream: file, stream path and content in hex, split by tabs. The content is
        // converted to code page 936 because that is how the streams store text; the empty stream
        // ends in an empty field.
        manifest += ZV::t2a(writes[i].file, CP_UTF8) + "\t" + stream + "\t" + Hex(ZV::t2a(writes[i].text.c_str(), 936)) + "\n";
    }
    ASSERT_TRUE(ScratchDir::WriteAll(folder + L"manifest.txt", manifest));
}

}  // namespace
