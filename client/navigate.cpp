#include "navigate.h"

#include <windows.h>
#include <shellapi.h>
#include <shlobj.h>
#include <shlwapi.h>

#include <vector>

#include "filepath.h"
#include "handles.h"
#include "loger.h"
#include "osversion.h"
#include "urlhelper.h"
#include "util.h"

namespace {

// These lines have always named this source.
const char kSource[] = "misc";

bool Holds(bool ok, int line, const wchar_t* text) {
    if (!ok) vorello::ReportAssert(kSource, line, text);
    return ok;
}

CString WithFromTag(const wchar_t* url) {
    CString out;
    std::vector<CStringW> keys(1, L"fromtag"), values(1, L"1");
    vorello::AddURLWithParams(url, keys, values, L"?", out);
    return out;
}

// A URL handed to the shell or put on a command line: http or https only,
// judged by a parser that has seen nothing before, without control
// characters; inner quotes are percent-encoded so they cannot end the quoted
// argument. The result is empty when the URL is refused.
CString SafeWebUrl(const wchar_t* url, const wchar_t* caller) {
    CString text(url);
    for (int i = 0; i < text.GetLength(); ++i) {
        wchar_t c = text[i];
        if (c < 0x20 || c == 0x7F) {
            vorello::WriteLog(1, 4, L"%s(): refused, the URL holds a control character", caller);
            return CString();
        }
    }
    UrlHelper parser;
    CString scheme;
    if (parser.ParseUrl(text.GetString()) == 1) scheme = parser.m_strScheme;
    scheme.MakeLower();
    if (scheme != L"http" && scheme != L"https") {
        vorello::WriteLog(1, 4, L"%s(): refused, only http and https URLs are opened (scheme \"%s\")", caller,
                          scheme.GetString());
        return CString();
    }
    // The first and last characters stay: a quote there is refused by AddQuotes.
    if (text.GetLength() > 2) {
        CString inner = text.Mid(1, text.GetLength() - 2);
        inner.Replace(L"\"", L"%22");
        text = text.Left(1) + inner + text.Right(1);
    }
    return text;
}

// The default browser's command for "http", "" when there is none.
CString DefaultBrowserCommand() {
    CString command;
    if (vorello::IsWindows10OrGreater()) {
        wchar_t buffer[260] = {};
        DWORD size = 260;
        if (SUCCEEDED(AssocQueryStringW(0, ASSOCSTR_COMMAND, L"http", L"open", buffer, &size))) {
            buffer[259] = 0;
            command = buffer;
        }
    } else {
        vorello::unique_hkey key;
        LONG ret = RegOpenKeyExW(HKEY_CLASSES_ROOT, L"http\\shell\\open\\command\\", 0, KEY_READ, key.put());
        if (ret != ERROR_SUCCESS) {
            vorello::WriteLog(1, 2, L"Navigate(): RegOpenKeyEx, lRet: [%u]", static_cast<unsigned>(ret));
        } else {
            // One unit is kept for the terminator the registry may not write.
            wchar_t buffer[4096 / sizeof(wchar_t)] = {};
            DWORD bytes = sizeof(buffer) - sizeof(wchar_t);
            DWORD type = 0;
            ret = RegQueryValueExW(key.get(), nullptr, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &bytes);
            if (ret == ERROR_SUCCESS) {
                buffer[4096 / sizeof(wchar_t) - 1] = 0;
                command.Format(L"%s", buffer);
                vorello::WriteLog(1, 2, L"Navigate(): strDefBrowserPath: [%s]", command.GetString());
            } else {
                vorello::WriteLog(1, 2, L"Navigate(): RegQueryValueEx, lRet: [%u]", static_cast<unsigned>(ret));
            }
        }
    }
    vorello::WriteLog(1, 1, L"Navigate(): strDefBrowserPath = %s", command.GetString());
    return command;
}

}  // namespace

namespace vorello {

int AddQuotes(const wchar_t* text, CString& out) {
    if (!Holds(text != nullptr, __LINE__, L"0 != strOrigin")) return 0;
    size_t n = wcslen(text);
    if (!Holds(n == 0 || (text[0] != L'"' && text[n - 1] != L'"'), __LINE__,
               L"strOrigin[0] != L'\\\"' && strOrigin[wcslen(strOrigin)-1] != L'\\\"'"))
        return 0;
    out = L"\"";
    out += text;
    out += L"\"";
    return 1;
}

int NavigateByIE(const wchar_t* url) {
    if (!Holds(url != nullptr, __LINE__, L"strOriginURL != 0")) return 0;
    CString withTag = WithFromTag(url);
    WriteLog(1, 1, L"NavigateByIE strOriginURL[%s], strUrl[%s]", url, withTag.GetString());
    CString safe = SafeWebUrl(withTag.GetString(), L"NavigateByIE");
    if (safe.IsEmpty()) return 0;

    CString iePath = CUtil::GetSpecialFolderPath(CSIDL_PROGRAM_FILES, 0);
    if (iePath.IsEmpty()) {
        wchar_t system[260] = {};
        UINT n = GetSystemDirectoryW(system, 260);
        if (n >= 3 && n < 260) iePath = CString(system, 3) + L"Program Files";
    }
    if (!Holds(!iePath.IsEmpty(), __LINE__, L"!strIEPath.IsEmpty()")) return 0;
    iePath += L"\\Internet Explorer\\iexplore.exe";
    if (!vorello::PathFileExistsW(iePath)) {
        WriteLog(1, 2, L"iexplore.exe not be found. [%s]", iePath.GetString());
        Holds(false, __LINE__, L"0");
        return 0;
    }
    CString quotedIe, quotedUrl;
    if (!Holds(AddQuotes(iePath, quotedIe) != 0, __LINE__, L"AddQuotes(strIEPath, strQuotesIEPath)")) return 0;
    if (!Holds(AddQuotes(safe, quotedUrl) != 0, __LINE__, L"AddQuotes(strUrl, strQuotoesOpenURL)")) return 0;
    CString commandLine = quotedIe + L" " + quotedUrl;
    std::vector<wchar_t> writable(commandLine.GetString(), commandLine.GetString() + commandLine.GetLength() + 1);

    STARTUPINFOW si = {};
    si.cb = sizeof(si);
    PROCESS_INFORMATION pi = {};
    if (!CreateProcessW(nullptr, writable.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
        WriteLog(1, 4, L"Create IE process failed!errCode[0x%x]", static_cast<unsigned>(GetLastError()));
        return 0;
    }
    unique_handle process(pi.hProcess), thread(pi.hThread);
    WriteLog(1, 1, L"Create IE process successful");
    return 1;
}

int Navigate(const wchar_t* url) {
    if (!Holds(url != nullptr, __LINE__, L"strOriginURL != 0")) return 0;
    CString withTag = WithFromTag(url);
    WriteLog(1, 1, L"Navigate(): strOriginURL = %s, strUrl = %s", url, withTag.GetString());
    CString quoted;
    if (!Holds(AddQuotes(withTag, quoted) != 0, __LINE__, L"AddQuotes(strUrl, strOpenURL)")) return 0;
    CString safe = SafeWebUrl(withTag.GetString(), L"Navigate");
    if (safe.IsEmpty()) return 0;
    AddQuotes(safe, quoted);

    CString browser = DefaultBrowserCommand();
    if (browser.IsEmpty()) {
        if (NavigateByIE(withTag)) return 1;
        MessageBoxW(nullptr, L"对不起，您还未设置默认浏览器，请先设置默认浏览器", L"Vorello", MB_OK);
        return 0;
    }
    if (browser.Find(L"iexplore.exe") > 0) {
        WriteLog(1, 2, L"OpenUrl, is IE");
        return NavigateByIE(withTag);
    }

    CString file = quoted, parameters;
    unsigned long major = 0, minor = 0;
    GetOsVersion(major, minor);
    if (major < 6) {
        int drive = browser.Find(L":\\");
        int exe = browser.Find(L".exe");
        if (drive >= 1 && exe > drive) {
            CString program = browser.Mid(drive - 1, exe + 4 - (drive - 1));
            if (::PathFileExistsW(program)) {
                file = program;
                parameters = quoted;
            }
        }
    }
    WriteLog(1, 2, L"Navigate(): OpenUrl, not IE, strFile = %s, strParameters = %s", file.GetString(),
             parameters.GetString());

    SHELLEXECUTEINFOW info = {};
    info.cbSize = sizeof(info);
    info.lpVerb = L"open";
    info.lpFile = file.GetString();
    info.lpParameters = parameters.IsEmpty() ? nullptr : parameters.GetString();
    info.lpDirectory = L"";
    info.nShow = SW_SHOWNORMAL;
    if (ShellExecuteExW(&info)) return 1;
    WriteLog(1, 4, L"Navigate(): 使用默认浏览器打开url失败。error code is %d", static_cast<int>(GetLastError()));
    return NavigateByIE(withTag);
}

int NavigateByLoginStatus(const wchar_t* url) {
    if (!url) return Navigate(url);
    CString withTag = WithFromTag(url);
    return Navigate(withTag);
}

CString GetUrlByLoginStatus(const wchar_t* url) { return CString(url); }

}  // namespace vorello
