// Demo step of repairs seen from outside: the core is reached under the
// interface id the main module registers, the login host is called in the
// slot the client's compiler gave it, and a settings file another program
// held at start keeps its newer content and gets this run's change.
#include <windows.h>
#include <objbase.h>

#include <cstdio>
#include <string>

#include "commoninterface.h"
#include "configinfo.h"
#include "handles.h"
#include "vorellointerface_common.h"

namespace {

std::wstring Read(IConfigInfo* store, const wchar_t* key) {
    wchar_t* text = nullptr;
    if (!store->GetString(L"Demo", key, &text)) return L"(none)";
    std::wstring v = text;
    store->FreeString(text);
    return v;
}

bool HeldSettingsFile() {
    wchar_t temp[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, temp);
    std::wstring folder = std::wstring(temp) + L"vorello-demo-held\\";
    CreateDirectoryW(folder.c_str(), nullptr);
    const std::wstring file = folder + L"held.dat";
    DeleteFileW(file.c_str());
    DeleteFileW((folder + L"_held.dat").c_str());
    IConfigInfo* store = vorello::CreateConfigInfoInFolder(folder.c_str(), L"held.dat");
    if (!store) return false;
    store->SetString(L"Demo", L"A", L"1");
    store->Release();
    store = vorello::CreateConfigInfoInFolder(folder.c_str(), L"held.dat");
    store->SetString(L"Demo", L"A", L"2");
    store->SetString(L"Demo", L"B", L"2");
    store->Release();  // A=1 now waits in the backup, A=2 B=2 in the file

    vorello::unique_handle held(CreateFileW(file.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
    store = vorello::CreateConfigInfoInFolder(folder.c_str(), L"held.dat");
    std::printf("repairs: file held by another program at start; the store reads A=%ls (not the backup's 1)\n",
                Read(store, L"A").c_str());
    held.reset();
    store->SetString(L"Demo", L"C", L"3");
    store->Release();

    store = vorello::CreateConfigInfoInFolder(folder.c_str(), L"held.dat");
    const std::wstring a = Read(store, L"A"), b = Read(store, L"B"), c = Read(store, L"C");
    store->SetSaveDisabled(1);
    store->Release();
    DeleteFileW(file.c_str());
    DeleteFileW((folder + L"_held.dat").c_str());
    RemoveDirectoryW(folder.c_str());
    const bool kept = a == L"2" && b == L"2" && c == L"3";
    std::printf("repairs: next start reads A=%ls B=%ls C=%ls: %s\n", a.c_str(), b.c_str(), c.c_str(),
                kept ? "nothing rolled back" : "ROLLED BACK");
    return kept;
}

}  // namespace

extern "C" __declspec(dllexport) int __cdecl vorello_demo_repairs(int, wchar_t**) {
    int failures = 0;
    wchar_t id[64] = {};
    StringFromGUID2(IID_IVorelloCore, id, 64);
    IVorelloCore* core = nullptr;
    HRESULT hr = GetVorelloCoreOnly(&core);
    std::printf("repairs: core asked for %ls: hr 0x%08lx\n", id, static_cast<unsigned long>(hr));
    if (FAILED(hr) && GetModuleHandleW(L"Vorello.dll")) ++failures;

    ILoginHost* login = nullptr;
    if (SUCCEEDED(GetILoginHost(&login)) && login)
        std::printf("repairs: login host's ShowLoginDialog (slot 2) answered %d\n", login->ShowLoginDialog(1, 0));
    else
        std::printf("repairs: no login host (no main module here)\n");

    if (!HeldSettingsFile()) ++failures;

    // The stand-in main module imports the library: hand the core back and
    // free the module the bridge loaded, so that the host can unload the
    // library at the end.
    ReleaseVorelloCore();
    while (HMODULE standin = GetModuleHandleW(L"Vorello.dll")) {
        if (!FreeLibrary(standin)) break;
    }
    return failures;
}
