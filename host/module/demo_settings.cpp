// Demo step of the settings store: reads what an earlier run of the host left
// in the main store, stores a few settings, releases the shared stores as the
// client does at shut-down (the final save), shows the file on disk and reads
// the values back through a store made afresh from that file.
#include <windows.h>

#include <cstdio>
#include <string>

#include "configinfo.h"
#include "handles.h"
#include "misc.h"

namespace {

const wchar_t kDomain[] = L"DemoSettings";

std::wstring Read(IConfigInfo* store, const wchar_t* key) {
    wchar_t* text = nullptr;
    if (!store->GetString(kDomain, key, &text)) return L"(none)";
    std::wstring v = text;
    store->FreeString(text);
    return v;
}

// Line breaks shown as \r\n, so each line of the demo stays one line.
std::wstring Shown(const std::wstring& text) {
    std::wstring out;
    for (wchar_t c : text) {
        if (c == L'\r') out += L"\\r";
        else if (c == L'\n') out += L"\\n";
        else out += c;
    }
    return out;
}

}  // namespace

extern "C" __declspec(dllexport) int __cdecl vorello_demo_settings(int, wchar_t**) {
    IConfigInfo* store = vorello::GetSharedInstance_ConfigInfo();
    if (!store) {
        std::printf("settings: no main store\n");
        return 1;
    }
    int runs = 0;
    bool earlier = store->GetInt(kDomain, L"runs", &runs) != 0;
    if (earlier)
        std::printf("settings: an earlier run left runs=%d, greeting=\"%ls\", lines=\"%ls\"\n", runs,
                    Read(store, L"greeting").c_str(), Shown(Read(store, L"lines")).c_str());
    else
        std::printf("settings: first run, nothing stored yet (run the host again to see it read back)\n");

    ++runs;
    SYSTEMTIME now;
    GetLocalTime(&now);
    wchar_t stamp[64];
    _snwprintf(stamp, 63, L"%04u-%02u-%02u %02u:%02u:%02u", now.wYear, now.wMonth, now.wDay, now.wHour,
               now.wMinute, now.wSecond);
    stamp[63] = 0;
    store->SetInt(kDomain, L"runs", runs);
    store->SetString(kDomain, L"greeting", L"<hello> & \"welcome\" \x4E2D\x6587");
    store->SetString(kDomain, L"lines", L"first\r\nsecond");
    store->SetString(kDomain, L"last run", stamp);
    store->SetBool(kDomain, L"0", TRUE);
    std::printf("settings: stored runs=%d, greeting, lines, \"last run\"=%ls and the key \"0\"\n", runs, stamp);

    // What the client does at shut-down: every shared store writes its file.
    vorello::ReleaseSharedInstance();

    IConfigInfo* fresh = static_cast<IConfigInfo*>(vorello::CreateInstance("ConfigInfo"));
    if (!fresh) return 1;
    CConfigInfo* concrete = static_cast<CConfigInfo*>(fresh);
    const CStringW& path = concrete->GetPath();
    WIN32_FILE_ATTRIBUTE_DATA info = {};
    if (!GetFileAttributesExW(path, GetFileExInfoStandard, &info)) {
        std::printf("settings: the file %ls is missing\n", (const wchar_t*)path);
        fresh->Release();
        return 1;
    }
    unsigned char head[16] = {};
    DWORD got = 0;
    vorello::unique_handle file(CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
    if (file) ReadFile(file.get(), head, sizeof(head), &got, nullptr);
    std::printf("settings: file %ls, %lu bytes, enciphered; first bytes:", (const wchar_t*)path,
                info.nFileSizeLow);
    for (DWORD i = 0; i < got; ++i) std::printf(" %02x", head[i]);
    std::printf("\nsettings: backup copy %ls %s\n", (const wchar_t*)concrete->GetBackupPath(),
                GetFileAttributesW(concrete->GetBackupPath()) != INVALID_FILE_ATTRIBUTES ? "present" : "not made yet");

    int readRuns = 0;
    fresh->GetInt(kDomain, L"runs", &readRuns);
    BOOL zero = FALSE;
    fresh->GetBool(kDomain, L"0", &zero);
    bool same = readRuns == runs && Read(fresh, L"greeting") == L"<hello> & \"welcome\" \x4E2D\x6587" &&
                Read(fresh, L"lines") == L"first\r\nsecond" && Read(fresh, L"last run") == stamp && zero;
    std::printf("settings: read back from the file: runs=%d, greeting=\"%ls\", lines=\"%ls\", key \"0\"=%d: %s\n",
                readRuns, Read(fresh, L"greeting").c_str(), Shown(Read(fresh, L"lines")).c_str(), zero,
                same ? "all as stored" : "DIFFERENT");
    fresh->SetSaveDisabled(1);
    fresh->Release();
    return same ? 0 : 1;
}
