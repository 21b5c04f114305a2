// ZV folder, file and URL functions.
#include "zvca_api.h"

#include <objbase.h>
#include <shellapi.h>
#include <shlobj.h>
#include <shlwapi.h>
#include <windows.h>

#include <cstdlib>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "filepath.h"
#include "loger.h"
#include "platformsdkitf.h"
#include "storage/comloader.h"
#include "storage/pathprep.h"
#include "storage/upcalls.h"
#include "text/upcalls.h"
#include "wholefile.h"

namespace ZV {
namespace {

// The first and last character of the range c belongs to: digits, upper- or
// lower-case ASCII letters. False for anything else.
bool KeyRange(wchar_t c, wchar_t& first, wchar_t& last) {
    if (c >= L'0' && c <= L'9') {
        first = L'0';
        last = L'9';
    } else if (c >= L'A' && c <= L'Z') {
        first = L'A';
        last = L'Z';
    } else if (c >= L'a' && c <= L'z') {
        first = L'a';
        last = L'z';
    } else {
        return false;
    }
    return true;
}

}  // namespace

// Returns 1 for major version 6 and up, so later systems count as well as Vista. The version is
// asked for once and kept; 0 means not yet known, so a failed query returns 0 and is tried again
// on the next call.
int IsWindowsVista() {
    static DWORD major = 0;
    if (major == 0) {
        OSVERSIONINFOEXW OSVerInfoEx = {};
        OSVerInfoEx.dwOSVersionInfoSize = sizeof(OSVerInfoEx);
        if (!vorello::upcall::ReportedOsVersion(reinterpret_cast<OSVERSIONINFOW*>(&OSVerInfoEx))) {
            vorello::ReportAssert(__FILE__, __LINE__, L"GetVersionExW((OSVERSIONINFO*)&OSVerInfoEx)");
            return 0;
        }
        major = OSVerInfoEx.dwMajorVersion;
    }
    return major > 5 ? 1 : 0;
}

CString GetFolder(HINSTANCE module) { return vorello::GetModuleFolder(module); }

CString GetAppDataFolder() { return vorello::GetAppDataFolder(); }

CString GetFileNameFormPath(CString path) { return vorello::GetFileNameFormPath(path); }

// Cuts at the last dot, so a.tar.gz gives a.tar. A name without a dot gives an empty string, not
// the name itself.
CString GetFileNameWithoutExtension(CString name) {
    int dot = name.ReverseFind(L'.');
    return dot < 0 ? CString() : name.Left(dot);
}

int CreateDirectoryW(CString folderPath) { return vorello::pathprep::MakeFolderLevels(folderPath, false, __FILE__); }

int OpenFolder(const CString& folder) {
    HINSTANCE rc = ShellExecuteW(nullptr, L"Open", L"Explorer.exe", folder, nullptr, SW_SHOWDEFAULT);
    // ShellExecuteW signals success with a value above 32; the returned handle is not a real
    // instance.
    return reinterpret_cast<INT_PTR>(rc) > 32 ? 1 : 0;
}

// Reads the DLL through once and throws the bytes away; a failed read is not reported.
// Lower-casing makes differently cased spellings of one path count as the same entry in done.
void ReadDllFileBeforeLoad(CString path) {
    path.MakeLower();
    if (path.Find(L"vorello.dll") >= 0 || path.Find(L"vorello_protocol.dll") >= 0) return;
    static std::mutex lock;
    static std::set<std::wstring> done;
    // Held over the read, so that two threads asking for one new DLL read it once.
    std::lock_guard<std::mutex> hold(lock);
    // The path is recorded before the read, so a file that could not be read is not tried again in
    // this process.
    if (!done.insert(std::wstring(path.GetString(), path.GetLength())).second) return;
    std::vector<unsigned char> bytes;
    ZV::ReadFileToRawBuf(path, bytes);
}

// On return *object holds the reference detached from the loader's result, and the caller must
// release it. Apart from a null object pointer, *object is cleared before any loading starts, so
// it never keeps a stale value.
HRESULT CreateObjectFromFile(CString dllPath, IUnknown* outer, const GUID& classId, const GUID& interfaceId,
                             void** object) {
    if (!ZVP_CHECK(object)) return E_POINTER;
    *object = nullptr;
    ReadDllFileBeforeLoad(dllPath);
    vorello::comloader::LoadedObject load =
        vorello::comloader::CreateFromDll(dllPath.GetString(), classId, outer, interfaceId);
    // Auto-free: COM frees the module when it is no longer used; never here.
    load.module.release();
    *object = load.object.Detach();
    return load.result;
}

// Turns each character into a digit and a character that many places lower, which
// ConvertToMultiDldFileName adds up again. C may become 1B, and B plus 1 gives C. The digits are
// random, so one name can have several keys: compare decoded names, not keys. A character other
// than an ASCII letter or digit makes the whole result empty.
CString ConvertToMultiDldKey(CString& name) {
    srand(GetTickCount());
    CString key;
    for (int i = 0; i < name.GetLength(); ++i) {
        wchar_t c = name[i];
        wchar_t first = 0, last = 0;
        if (!KeyRange(c, first, last)) {
            ZVP_CHECK(0);
            return CString();
        }
        int offset = c - first;
        // The cap keeps r to one digit and c - r inside its own range. A has offset 0 and can only
        // become 0A; Z has offset 25, so r runs from 0 to 9 and the letter from Z down to Q.
        int r = rand() % ((offset < 9 ? offset : 9) + 1);
        CString pair;
        pair.Format(L"%d%c", r, (wchar_t)(c - r));
        key += pair;
    }
    return key;
}

CString ConvertToMultiDldFileName(CString& key) {
    int length = key.GetLength();
    // Each character takes two places in the key, so an odd length cannot be decoded.
    if (!ZVP_CHECK(length%2==0)) return CString();
    CString name;
    for (int i = 0; i < length; i += 2) {
        wchar_t digit = key[i];
        wchar_t x = key[i + 1];
        wchar_t first = 0, last = 0;
        // A crafted key must not decode to a separator or anything outside x's range.
        bool keyPair = digit >= L'0' && digit <= L'9' && KeyRange(x, first, last) && x + (digit - L'0') <= last;
        // One bad pair discards the whole name. 5X fails, for example, because X plus 5 lies
        // beyond Z.
        if (!ZVP_CHECK(keyPair)) return CString();
        name += (wchar_t)(x + (digit - L'0'));
    }
    return name;
}

namespace {

// The explicit port of a canonical URL's authority must be a decimal number of
// at most 65535: WinINet under Wine keeps only the low 16 bits of a larger one.
bool PortTextInRange(const wchar_t* url) {
    const wchar_t* authority = wcsstr(url, L"://");
    // A URL with no authority, no port or an empty port passes, since there is no number to judge.
    if (!authority) return true;
    authority += 3;
    size_t end = wcscspn(authority, L"/?#\\");
    std::wstring text(authority, end);
    size_t at = text.rfind(L'@');
    // Drops the user part, whose colon would otherwise be taken for the port's: u:p@host:80
    // becomes host:80.
    if (at != std::wstring::npos) text.erase(0, at + 1);
    size_t from = 0;
    if (!text.empty() && text[0] == L'[') {
        // The colons inside a bracketed IPv6 address are not port separators, so in [::1]:8080 the
        // search starts at the closing bracket.
        from = text.find(L']');
        if (from == std::wstring::npos) return true;
    }
    size_t colon = text.find(L':', from);
    if (colon == std::wstring::npos) return true;
    const std::wstring port = text.substr(colon + 1);
    if (port.empty()) return true;
    unsigned long value = 0;
    for (wchar_t c : port) {
        if (c < L'0' || c > L'9') return false;
        value = value * 10 + (unsigned long)(c - L'0');
        // Tested after each digit, so value stays below 655360 however long the text is and cannot
        // wrap round to an accepted number.
        if (value > 65535) return false;
    }
    return true;
}

}  // namespace

// Splits a URL into scheme, host, path and port by canonicalizing it and then cracking the result.
// The four outputs are written only after each check has passed, so a return of 0 leaves them
// unchanged.
int ParseURLW(CString strURL, INTERNET_SCHEME& scheme, CString& host, CString& urlPath, unsigned short& port) {
    if (!ZVP_CHECK(!strURL.IsEmpty())) return 0;
    vorello::unique_sdkitf<vorello::IWININETDll> wrapper(vorello::upcall::WinInetWrapper());
    vorello::IWININETDll* pIWININETDll = wrapper.get();
    if (!ZVP_CHECK(0 != pIWININETDll)) return 0;

    const DWORD kCanonical = 2084;
    std::vector<wchar_t> canonical(kCanonical + 1);
    DWORD length = kCanonical;
    if (!pIWININETDll->InternetCanonicalizeUrlW(strURL, canonical.data(), &length, ICU_NO_ENCODE)) {
        // 122 is ERROR_INSUFFICIENT_BUFFER, the one failure worth a retry: length then holds the
        // size needed, and the buffer is enlarged to it.
        if (!ZVP_CHECK(::GetLastError() == 122L)) return 0;
        canonical.assign(length + 1, 0);
        BOOL bRet = pIWININETDll->InternetCanonicalizeUrlW(strURL, canonical.data(), &length, ICU_NO_ENCODE);
        if (!ZVP_CHECK(bRet)) return 0;
    }
    wchar_t hostName[256 + 1] = {};
    std::vector<wchar_t> path(kCanonical + 1);
    URL_COMPONENTSW parts = {};
    // WinINet uses dwStructSize to recognise the structure, and the crack fails without it.
    parts.dwStructSize = sizeof(parts);
    parts.lpszHostName = hostName;
    parts.dwHostNameLength = 256 + 1;
    parts.lpszUrlPath = path.data();
    parts.dwUrlPathLength = kCanonical + 1;
    // A host or path too long for its buffer makes the crack fail, and the URL is refused rather
    // than cut.
    if (!pIWININETDll->InternetCrackUrlW(canonical.data(), length, 0, &parts)) return 0;
    // Checks the text and not parts.nPort, where an oversized number may already have been reduced
    // to a valid-looking one.
    if (!PortTextInRange(canonical.data())) return 0;
    scheme = parts.nScheme;
    host = hostName;
    urlPath = path.data();
    port = parts.nPort;
    return 1;
}

}  // namespace ZV
