/*
 * Answers version questions from two sources: the product's own numbers, compiled in as macros,
 * and the version block of another file, read through a DLL bound at run time. InitVersionInfo has
 * to run before the getters that read g_state, which otherwise give zeros or empty text; the
 * getters built straight on the macros work at any time. File queries fill a VersionBlock first
 * and then look values up in it, and a failed read ends in 0, zeros or empty text. The remaining
 * functions report facts about the machine and the install flags, which are cached after the first
 * successful read.
 */
#include "vorelloversion.h"

#include <wchar.h>

#include <vector>

#include "handles.h"
#include "loger.h"
#include "platformsdktemplatewrapper.h"
#include "productversion.h"
#include "zvconvert.h"

// Two steps are needed because # does not expand its argument. With VC_VERSION_MAIN defined as 12,
// VC_STRINGIZE gives "12", while VC_STRINGIZE2 alone would give "VC_VERSION_MAIN".
#define VC_STRINGIZE2(x) #x
#define VC_STRINGIZE(x) VC_STRINGIZE2(x)

namespace {

const DWORD kFixedInfoSignature = 0xFEEF04BD;

// Set by InitVersionInfo at the start of the process, read afterwards; no lock.
struct VersionState {
    unsigned int main = 0, sub = 0, build = 0, privateNo = 0;
    CString showVersion;
    CString copyright;
};
VersionState g_state;

struct InstallFlags {
    // Set after both values are in place. It stays false while the registry key cannot be opened,
    // so the next call tries again.
    bool read = false;
    int netBarsFlag = 0;
    int channelId = 0;
};
InstallFlags g_installFlags;

// Runs f with the run-time-bound version DLL, released afterwards; false
// (with the assertion line) when the wrapper cannot be had.
template <typename F>
bool WithVersionDll(F f) {
    vorello::unique_sdkitf<vorello::IVersionDll> dll(
        static_cast<vorello::IVersionDll*>(vorello::CreatePltfrmSdkItf(vorello::PlatformSdk_Version)));
    if (!dll) {
        vorello::ReportAssert("vorelloversion", __LINE__, L"0 != pIVersionDll");
        return false;
    }
    // f runs to its end before the wrapper is released, so a lambda may pass results out by
    // reference but must not keep the pointer.
    f(dll.get());
    return true;
}

// A file's version block. Values are handed out only when they lie inside
// it: the block comes from the file and is not trusted.
class VersionBlock {
public:
    bool Read(const CString& path) {
        DWORD size = 0;
        if (!WithVersionDll([&](vorello::IVersionDll* dll) { size = dll->GetFileVersionInfoSizeW(path, nullptr); }))
            return false;
        if (!size) return false;
        m_data.assign(size, 0);
        BOOL ok = FALSE;
        if (!WithVersionDll([&](vorello::IVersionDll* dll) {
                ok = dll->GetFileVersionInfoW(path, 0, size, m_data.data());
            }))
            return false;
        // A failed read must not leave a zero-filled buffer that Query would then search.
        if (!ok) m_data.clear();
        return ok != FALSE;
    }

    // The value of a sub-block and its length in units of unitSize bytes.
    bool Query(const wchar_t* sub, UINT preset, size_t unitSize, const BYTE** value, UINT* length) const {
        void* found = nullptr;
        UINT got = preset;
        BOOL ok = FALSE;
        if (!WithVersionDll([&](vorello::IVersionDll* dll) {
                ok = dll->VerQueryValueW(m_data.data(), sub, &found, &got);
            }))
            return false;
        if (!ok || !found) return false;
        const BYTE* p = static_cast<const BYTE*>(found);
        const BYTE* begin = m_data.data();
        const BYTE* end = begin + m_data.size();
        // Dividing the bytes left, instead of multiplying got, cannot overflow. With 10 bytes left
        // and 2-byte units, a length of 5 passes and 6 is refused.
        if (p < begin || p > end || static_cast<size_t>(end - p) / unitSize < got) return false;
        *value = p;
        *length = got;
        return true;
    }

    // A text value, bounded by its length and the block.
    CString Text(const wchar_t* sub) const {
        const BYTE* value = nullptr;
        UINT length = 0;
        if (!Query(sub, 0, sizeof(wchar_t), &value, &length)) return CString();
        const wchar_t* text = reinterpret_cast<const wchar_t*>(value);
        // The length reported for a string counts its terminator, so the text is cut at the first
        // null; without one, it ends at the length.
        return CString(text, static_cast<int>(wcsnlen(text, length)));
    }

private:
    std::vector<BYTE> m_data;
};

// Returns 1 and fills the outputs, any of which may be null. On failure it returns 0 and leaves
// them untouched, so callers that ignore the result must preset them.
int ReadFixedVersion(const CString& path, unsigned int* major, unsigned int* minor, unsigned int* third,
                     unsigned int* fourth) {
    VersionBlock block;
    if (!block.Read(path)) return 0;
    const BYTE* value = nullptr;
    UINT length = 0;
    if (!block.Query(L"\\", sizeof(VS_FIXEDFILEINFO), 1, &value, &length) || length < sizeof(VS_FIXEDFILEINFO))
        return 0;
    VS_FIXEDFILEINFO info;
    memcpy(&info, value, sizeof(info));
    if (info.dwSignature != kFixedInfoSignature) return 0;
    // Each DWORD packs two 16-bit parts, high one first: 0x0005000A in the MS half gives major 5
    // and minor 10.
    if (major) *major = HIWORD(info.dwFileVersionMS);
    if (minor) *minor = LOWORD(info.dwFileVersionMS);
    if (third) *third = HIWORD(info.dwFileVersionLS);
    if (fourth) *fourth = LOWORD(info.dwFileVersionLS);
    return 1;
}

}  // namespace

namespace vorello {

// Main 12 and sub 5 pack to 1205. The number is unambiguous only while sub stays below 100: 12 and
// 105 would give 1305, the same as 13 and 5.
unsigned int GetAppVersion() { return VC_VERSION_MAIN * 100 + VC_VERSION_SUB; }
unsigned int GetAppVersion(unsigned int main, unsigned int sub) { return main * 100 + sub; }
unsigned int GetAppMainVersion() { return VC_VERSION_MAIN; }
unsigned int GetAppSubVersion() { return VC_VERSION_SUB; }
unsigned int GetAppVersionBuildNo() { return VC_VERSION_BUILD; }
unsigned int GetAppVersionPrivateNo() { return VC_VERSION_PRIVATE; }
// Splits sub into its tens and its last digit: 57 gives 5 here and 7 from GetAppVersionSubLowNo.
unsigned int GetAppVersionSubHighNo() { return g_state.sub / 10; }
unsigned int GetAppVersionSubLowNo() { return g_state.sub % 10; }

CString GetAppVersionStr() {
    CString text;
    text.Format(L"%d.%02d.%d.%04d", g_state.main, g_state.sub, g_state.build, g_state.privateNo);
    return text;
}

// The text set by InitVersionInfo wins and has two parts, such as "12.57"; the fallback splits sub
// and gives "12.5.7".
CString GetShowVersionStr() {
    if (!g_state.showVersion.IsEmpty()) return g_state.showVersion;
    CString text;
    text.Format(L"%d.%d.%d", g_state.main, g_state.sub / 10, g_state.sub % 10);
    return text;
}

CString GetCopyright() { return g_state.copyright; }

int InitVersionInfo(HINSTANCE) {
    g_state.main = VC_VERSION_MAIN;
    g_state.sub = VC_VERSION_SUB;
    g_state.build = VC_VERSION_BUILD;
    g_state.privateNo = VC_VERSION_PRIVATE;
    g_state.showVersion = ZV::a2t(VC_STRINGIZE(VC_VERSION_MAIN) "." VC_STRINGIZE(VC_VERSION_SUB));
    CString copyright = ZV::a2t(VC_COPYRIGHT_TEXT);
    if (!copyright.IsEmpty()) g_state.copyright = copyright;
    return 1;
}

CString GetFileVerString(const CString& path) {
    unsigned int a = 0, b = 0, c = 0, d = 0;
    ReadFixedVersion(path, &a, &b, &c, &d);
    CString text;
    text.Format(L"%d.%d.%d.%d", a, b, c, d);
    return text;
}

CString GetFileProductName(const CString& path) {
    VersionBlock block;
    if (!block.Read(path)) return CString();
    const BYTE* value = nullptr;
    UINT length = 0;
    // The translation table is binary, so its length counts bytes: 4 bytes make one pair of
    // language and code page. Only the first pair is used; 0x0409 and 0x04B0 lead to the sub-block
    // "040904b0".
    if (!block.Query(L"\\VarFileInfo\\Translation", 0, 1, &value, &length) || length < 4) return CString();
    WORD pair[2];
    memcpy(pair, value, sizeof(pair));
    CString key;
    key.Format(L"\\StringFileInfo\\%04x%04x\\ProductName", pair[0], pair[1]);
    return block.Text(key);
}

// Compares part by part as numbers, so "5.10" is above "5.9". A side that has run out stays at its
// terminator and counts as 0, which makes "5" equal to "5.0" but lower than "5.0.1". Null counts
// as empty text.
int CompareVersionString(const wchar_t* a, const wchar_t* b) {
    if (!a) a = L"";
    if (!b) b = L"";
    for (;;) {
        long x = _wtol(a), y = _wtol(b);
        if (x != y) return static_cast<int>(x - y);
        const wchar_t* dot = wcschr(a, L'.');
        a = dot ? dot + 1 : a + wcslen(a);
        dot = wcschr(b, L'.');
        b = dot ? dot + 1 : b + wcslen(b);
        if (!*a && !*b) return 0;
    }
}

CString GetScreenResolution() {
    CString text;
    text.Format(L"%d*%d", GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN));
    return text;
}

// Reads the MHz figure that Windows keeps for the first processor; 0 means it could not be read.
unsigned long GetCpuFrequency() {
    unique_hkey key;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"HARDWARE\\DESCRIPTION\\System\\CentralProcessor\\0", 0, KEY_READ,
                      key.put()) != ERROR_SUCCESS)
        return 0;
    DWORD mhz = 0, size = sizeof(mhz), type = 0;
    if (RegQueryValueExW(key.get(), L"~MHz", nullptr, &type, reinterpret_cast<BYTE*>(&mhz), &size) != ERROR_SUCCESS ||
        size != sizeof(mhz))
        return 0;
    return mhz;
}

CString GetLocale() {
    CString text;
    text.Format(L"%d,%d,%d,%d,%d,%d,%d,%d", static_cast<int>(GetACP()), static_cast<int>(GetOEMCP()),
                static_cast<int>(GetSystemDefaultLangID()), static_cast<int>(GetSystemDefaultUILanguage()),
                static_cast<int>(GetUserDefaultLangID()), static_cast<int>(GetUserDefaultUILanguage()),
                static_cast<int>(GetSystemDefaultLCID()), static_cast<int>(GetUserDefaultLCID()));
    return text;
}

// Returns 0 with both arguments untouched when the key cannot be opened. A value that is missing
// or not text keeps the number the caller passed in, so the arguments serve as defaults.
int ReadInstallFlag(int& netBarsFlag, int& channelId) {
    if (g_installFlags.read) {
        netBarsFlag = g_installFlags.netBarsFlag;
        channelId = g_installFlags.channelId;
        return 1;
    }
    unique_hkey key;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Halvern\\Vorello", 0, KEY_READ, key.put()) != ERROR_SUCCESS)
        return 0;
    const struct {
        const wchar_t* name;
        int* out;
    } values[] = {{L"NetBarsFlag", &netBarsFlag}, {L"ChannelID", &channelId}};
    for (const auto& v : values) {
        wchar_t text[2048] = {};  // 4096 bytes, the last unit kept as the terminator
        DWORD size = sizeof(text) - sizeof(wchar_t), type = 0;
        if (RegQueryValueExW(key.get(), v.name, nullptr, &type, reinterpret_cast<BYTE*>(text), &size) ==
                ERROR_SUCCESS &&
            (type == REG_SZ || type == REG_EXPAND_SZ))
            *v.out = _wtoi(text);
    }
    g_installFlags.netBarsFlag = netBarsFlag;
    g_installFlags.channelId = channelId;
    g_installFlags.read = true;
    return 1;
}

}  // namespace vorello

extern "C" int __stdcall GetWholeFileVersion(const CString& path, unsigned int* major, unsigned int* minor,
                                             unsigned int* third, unsigned int* fourth) {
    return ReadFixedVersion(path, major, minor, third, fourth);
}

// The value written to version is the packed main and sub number, without build or private number;
// version may be null.
int __cdecl Vorello_InitVersionInfo(HINSTANCE instance, unsigned int* version) {
    int result = vorello::InitVersionInfo(instance);
    if (version) *version = vorello::GetAppVersion();
    return result;
}
