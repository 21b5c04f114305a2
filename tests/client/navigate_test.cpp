// Opening pages in a browser: a recorder program stands in for the default
// browser (registered for http in the test prefix) and for the fall-back
// browser (copied over the prefix's iexplore.exe).
#include <gtest/gtest.h>
#include <shlobj.h>
#include <windows.h>

#include <string>
#include <vector>

#include "childprocess.h"
#include "handles.h"
#include "loglines.h"
#include "navigate.h"
#include "scratchdir.h"
#include "util.h"

namespace {

std::wstring ExeFolder() {
    wchar_t path[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring p = path;
    return p.substr(0, p.rfind(L'\\') + 1);
}

std::wstring IePath() {
    return std::wstring(CUtil::GetSpecialFolderPath(CSIDL_PROGRAM_FILES, 0).GetString()) +
           L"\\Internet Explorer\\iexplore.exe";
}

// Reads a key's unnamed value. The buffer is zeroed and the length passed is one character short
// of it, so a string stored without its terminator still ends. A missing key, a missing value or
// one over 16382 bytes returns false and leaves value alone.
bool ReadDefault(HKEY root, const wchar_t* sub, std::wstring& value) {
    vorello::unique_hkey key;
    if (RegOpenKeyExW(root, sub, 0, KEY_READ, key.put()) != ERROR_SUCCESS) return false;
    wchar_t buf[8192] = {};
    DWORD bytes = sizeof(buf) - sizeof(wchar_t);
    if (RegQueryValueExW(key.get(), nullptr, nullptr, nullptr, reinterpret_cast<BYTE*>(buf), &bytes) != ERROR_SUCCESS)
        return false;
    value = buf;
    return true;
}

// The size is in bytes and counts the terminator. A failed ASSERT returns only from this helper,
// so the caller goes on.
void WriteDefault(HKEY root, const wchar_t* sub, const std::wstring& value) {
    vorello::unique_hkey key;
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(root, sub, 0, nullptr, 0, KEY_WRITE, nullptr, key.put(), nullptr));
    ASSERT_EQ(ERROR_SUCCESS, RegSetValueExW(key.get(), nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                                            static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t))));
}

const wchar_t kHttpCommand[] = L"http\\shell\\open\\command";
const wchar_t kHttpsCommand[] = L"https\\shell\\open\\command";

// Puts the recorder in place of both browsers while it lives.
class RecordingBrowsers {
public:
    // The old commands and the real iexplore.exe are saved before anything is overwritten, and a
    // flag notes whether each save worked, so that the destructor writes back only what was really
    // read. Processes started later inherit the environment variable, which is how the record path
    // reaches them.
    RecordingBrowsers() {
        m_record = m_dir.Path(L"record.txt");
        SetEnvironmentVariableW(L"VC_BROWSER_RECORD", m_record.c_str());
        m_hadCommand = ReadDefault(HKEY_CLASSES_ROOT, kHttpCommand, m_oldCommand);
        m_hadHttps = ReadDefault(HKEY_CLASSES_ROOT, kHttpsCommand, m_oldHttps);
        SetCommand(L"\"" + ExeFolder() + L"vc-browser-recorder.exe\" \"%1\"");
        WriteDefault(HKEY_CLASSES_ROOT, kHttpsCommand, L"\"" + ExeFolder() + L"vc-browser-recorder.exe\" \"%1\"");
        m_ieBackup = m_dir.Path(L"iexplore.original");
        m_ieSaved = CopyFileW(IePath().c_str(), m_ieBackup.c_str(), FALSE) != 0;
        CopyFileW((ExeFolder() + L"vc-browser-recorder.exe").c_str(), IePath().c_str(), FALSE);
    }
    // The backup lies in m_dir, and members are destroyed after this body, so the file still
    // exists when it is copied back. m_oldCommand is the command from before the constructor,
    // whatever SetCommand has written since.
    ~RecordingBrowsers() {
        if (m_hadCommand) WriteDefault(HKEY_CLASSES_ROOT, kHttpCommand, m_oldCommand);
        if (m_hadHttps) WriteDefault(HKEY_CLASSES_ROOT, kHttpsCommand, m_oldHttps);
        if (m_ieSaved) CopyFileW(m_ieBackup.c_str(), IePath().c_str(), FALSE);
        SetEnvironmentVariableW(L"VC_BROWSER_RECORD", nullptr);
    }
    void SetCommand(const std::wstring& command) { WriteDefault(HKEY_CLASSES_ROOT, kHttpCommand, command); }

    // The lines recorded so far, waiting up to 15 s for at least n of them
    // (the browser starts asynchronously).
    std::vector<std::wstring> Lines(size_t n) {
        // Polls up to 300 times, 50 ms apart, and returns whatever is there when time runs out, so
        // callers must check the size before they index. It stops at n lines and would not notice
        // a further one arriving later.
        std::vector<std::wstring> lines;
        for (int waited = 0; waited < 15000; waited += 50) {
            lines = Read();
            if (lines.size() >= n) break;
            Sleep(50);
        }
        return lines;
    }
    std::vector<std::wstring> Read() const {
        std::string bytes = ScratchDir::ReadAll(m_record);
        std::wstring text(reinterpret_cast<const wchar_t*>(bytes.data()), bytes.size() / sizeof(wchar_t));
        std::vector<std::wstring> lines;
        size_t at = 0, end;
        // Only lines that end in a newline are taken; a half-written last line waits for the next
        // poll.
        while ((end = text.find(L'\n', at)) != std::wstring::npos) {
            lines.push_back(text.substr(at, end - at));
            at = end + 1;
        }
        return lines;
    }
    // Fields are split at tabs. What stands before the first tab, the command line, is skipped:
    // cmd, tab, a, tab, b gives a and b, and a line without a tab gives nothing.
    static std::vector<std::wstring> Arguments(const std::wstring& line) {
        std::vector<std::wstring> parts;
        size_t at = line.find(L'\t');
        while (at != std::wstring::npos) {
            size_t next = line.find(L'\t', at + 1);
            parts.push_back(line.substr(at + 1, next == std::wstring::npos ? std::wstring::npos : next - at - 1));
            at = next;
        }
        return parts;
    }

private:
    ScratchDir m_dir;
    std::wstring m_record, m_oldCommand, m_oldHttps, m_ieBackup;
    bool m_hadCommand = false, m_hadHttps = false, m_ieSaved = false;
};

}  // namespace

TEST(Navigate, OpensAnHttpUrlInTheDefaultBrowserWithFromTag) {
    RecordingBrowsers browsers;
    ASSERT_EQ(1, vorello::Navigate(L"http://example.invalid/page?a=1"));
    std::vector<std::wstring> lines = browsers.Lines(1);
    ASSERT_EQ(1u, lines.size());
    std::vector<std::wstring> args = RecordingBrowsers::Arguments(lines[0]);
    ASSERT_EQ(1u, args.size()) << lines[0].c_str();
    EXPECT_EQ(L"http://example.invalid/page?fromtag=1&a=1", args[0]);
}

TEST(Navigate, HttpsAndTheLoginStatusFormAddTheirTags) {
    RecordingBrowsers browsers;
    ASSERT_EQ(1, vorello::NavigateByLoginStatus(L"https://example.invalid/x"));
    std::vector<std::wstring> lines = browsers.Lines(1);
    ASSERT_EQ(1u, lines.size());
    std::vector<std::wstring> args = RecordingBrowsers::Arguments(lines[0]);
    ASSERT_EQ(1u, args.size());
    // Two tags are added: the first starts the query with a question mark, the second is put in
    // right after that mark and pushes the first behind an ampersand.
    EXPECT_EQ(L"https://example.invalid/x?fromtag=1&fromtag=1", args[0]);
    EXPECT_STREQ(L"https://a/b", vorello::GetUrlByLoginStatus(L"https://a/b"));
}

TEST(Navigate, AnInnerQuoteCannotEndTheQuotedArgument) {
    RecordingBrowsers browsers;
    // Put unescaped between the quotes of "%1", this would split into three arguments, --evil
    // among them. One argument with %22 in it shows that the quotes were escaped.
    ASSERT_EQ(1, vorello::Navigate(L"http://example.invalid/a\" --evil \"b"));
    std::vector<std::wstring> lines = browsers.Lines(1);
    ASSERT_EQ(1u, lines.size());
    std::vector<std::wstring> args = RecordingBrowsers::Arguments(lines[0]);
    ASSERT_EQ(1u, args.size()) << lines[0].c_str();
    EXPECT_EQ(std::wstring::npos, args[0].find(L'"'));
    EXPECT_NE(std::wstring::npos, args[0].find(L"%22"));
    EXPECT_NE(L"--evil", args[0]);
}

TEST(Navigate, RefusesEverythingButWebUrls) {
    LogLines log;
    RecordingBrowsers browsers;
    // Other schemes, a plain path, control characters inside an http URL, an empty string and a
    // URL with quotes around it or in front. Both entry points must refuse each of them.
    const wchar_t* refused[] = {
        L"file:///C:/windows/win.ini", L"about:blank", L"mailto:a@example.invalid", L"javascript:alert(1)",
        L"ms-settings:display", L"C:\\windows\\notepad.exe", L"http://example.invalid/\x01x", L"http://a/\nb",
        L"", L"\"http://example.invalid/\"", L"\"http://example.invalid/",
    };
    for (const wchar_t* url : refused) {
        EXPECT_EQ(0, vorello::Navigate(url)) << url;
        EXPECT_EQ(0, vorello::NavigateByIE(url)) << url;
    }
    EXPECT_EQ(0, vorello::Navigate(nullptr));
    EXPECT_EQ(0, vorello::NavigateByIE(nullptr));
    // A browser would start asynchronously, so an empty record right after the calls would prove
    // nothing. Read is used below because Lines(1) would wait its full 15 s.
    Sleep(500);
    EXPECT_TRUE(browsers.Read().empty());
    EXPECT_TRUE(log.Has(L"operation:strOriginURL != 0")) << log.All();
    EXPECT_TRUE(log.Has(L"File:misc")) << log.All();
    EXPECT_TRUE(log.Has(L"only http and https URLs are opened")) << log.All();
}

TEST(Navigate, ABrowserCommandNamingInternetExplorerGoesToTheFallBack) {
    LogLines log;
    RecordingBrowsers browsers;
    // The registered command has a bare %1, yet the recorded line has the URL in quotes: the
    // fall-back builds its own command line.
    browsers.SetCommand(L"\"" + IePath() + L"\" %1");
    ASSERT_EQ(1, vorello::Navigate(L"http://example.invalid/ie"));
    std::vector<std::wstring> lines = browsers.Lines(1);
    ASSERT_EQ(1u, lines.size());
    // The fall-back adds the tag once more.
    EXPECT_EQ(0u, lines[0].find(L"\"" + IePath() + L"\" \"http://example.invalid/ie?fromtag=1&fromtag=1\""))
        << lines[0].c_str();
    EXPECT_TRUE(log.Has(L"OpenUrl, is IE")) << log.All();
    // A command that starts with the name does not count as Internet Explorer.
    browsers.SetCommand(L"iexplore.exe %1");
    EXPECT_TRUE(log.Has(L"Create IE process successful"));
}

TEST(Navigate, NavigateByIEStartsTheFallBackBrowser) {
    RecordingBrowsers browsers;
    ASSERT_EQ(1, vorello::NavigateByIE(L"http://example.invalid/direct"));
    std::vector<std::wstring> lines = browsers.Lines(1);
    ASSERT_EQ(1u, lines.size());
    std::vector<std::wstring> args = RecordingBrowsers::Arguments(lines[0]);
    ASSERT_EQ(1u, args.size());
    // One tag, not two: the request does not pass through Navigate, which adds its own before it
    // falls back.
    EXPECT_EQ(L"http://example.invalid/direct?fromtag=1", args[0]);
}

TEST(Navigate, AddQuotesRefusesQuotesAtEitherEnd) {
    LogLines log;
    CString out;
    EXPECT_EQ(1, vorello::AddQuotes(L"a b", out));
    EXPECT_STREQ(L"\"a b\"", out);
    EXPECT_EQ(1, vorello::AddQuotes(L"", out));
    EXPECT_STREQ(L"\"\"", out);
    // A quote at one end is enough to be refused; null is refused by a check of its own.
    EXPECT_EQ(0, vorello::AddQuotes(L"\"a", out));
    EXPECT_EQ(0, vorello::AddQuotes(L"a\"", out));
    EXPECT_EQ(0, vorello::AddQuotes(nullptr, out));
    EXPECT_TRUE(log.Has(L"operation:0 != strOrigin")) << log.All();
    EXPECT_TRUE(log.Has(L"operation:strOrigin[0] != L'\\\"' && strOrigin[wcslen(strOrigin)-1] != L'\\\"'")) << log.All();
}

// Before Windows 10 the browser's command is read from the registry; a value
// longer than the reader's buffer is not taken half-read.
TEST(Navigate, BeforeWindows10TheRegistryCommandIsReadWithItsTerminator) {
    RecordingBrowsers browsers;
    const wchar_t kVersionKey[] = L"Software\\Wine\\AppDefaults\\vc-navigate-probe.exe";
    // Creates the key, which the RegOpenKeyExW below needs. Wine reads this version setting per
    // program name, so only the probe runs as Windows 7, and the test process keeps its own
    // version.
    WriteDefault(HKEY_CURRENT_USER, kVersionKey, L"");
    {
        vorello::unique_hkey key;
        ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExW(HKEY_CURRENT_USER, kVersionKey, 0, KEY_WRITE, key.put()));
        // 10 bytes: four characters and the terminator at two bytes each.
        RegSetValueExW(key.get(), L"Version", 0, REG_SZ, reinterpret_cast<const BYTE*>(L"win7"), 10);
    }
    EXPECT_EQ(111, vctest::RunChild(L"vc-navigate-probe.exe", L"http://example.invalid/seven"));
    std::vector<std::wstring> lines = browsers.Lines(1);
    ASSERT_EQ(1u, lines.size());
    std::vector<std::wstring> args = RecordingBrowsers::Arguments(lines[0]);
    ASSERT_EQ(1u, args.size());
    EXPECT_EQ(L"http://example.invalid/seven?fromtag=1", args[0]);

    // 2100 characters: more than the 4096-byte buffer holds. Not read, so
    // there is no default browser and the fall-back opens the page.
    browsers.SetCommand(L"\"" + ExeFolder() + L"vc-browser-recorder.exe\" \"%1\" " + std::wstring(2100, L'x'));
    EXPECT_EQ(111, vctest::RunChild(L"vc-navigate-probe.exe", L"http://example.invalid/long"));
    // The record still holds the first run's line, so the new one is the second.
    lines = browsers.Lines(2);
    ASSERT_EQ(2u, lines.size());
    EXPECT_EQ(0u, lines[1].find(L"\"" + IePath() + L"\"")) << lines[1].c_str();
    RegDeleteKeyW(HKEY_CURRENT_USER, kVersionKey);
}
