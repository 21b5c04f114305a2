// The library's PE tables as the loader mapped them: the undecorated C
// exports carry exactly their names, and every imported DLL is a system DLL
// (no mingw run time travels with the library).
#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <set>
#include <string>

namespace {

// Reads the export and import tables of a loaded module directly from its mapped image, where
// adding a table's relative address to the module base gives a usable pointer. NtHeaders checks
// both signatures, ExportNames and ImportedDlls turn the two directories into sets of strings, and
// the tests compare those sets with the expected names and with the system folder. Bad headers or
// an absent directory give an empty set, which the tests reject before they loop, so a failed read
// cannot pass as a result.
const IMAGE_NT_HEADERS* NtHeaders(HMODULE module) {
    const BYTE* base = reinterpret_cast<const BYTE*>(module);
    const IMAGE_DOS_HEADER* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    if (dos->e_magic != IMAGE_DOS_SIGNATURE) return nullptr;
    const IMAGE_NT_HEADERS* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    return nt->Signature == IMAGE_NT_SIGNATURE ? nt : nullptr;
}

std::set<std::string> ExportNames(HMODULE module) {
    std::set<std::string> names;
    const BYTE* base = reinterpret_cast<const BYTE*>(module);
    const IMAGE_NT_HEADERS* nt = NtHeaders(module);
    if (!nt) return names;
    const IMAGE_DATA_DIRECTORY& dir = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
    if (!dir.VirtualAddress) return names;
    const IMAGE_EXPORT_DIRECTORY* exp = reinterpret_cast<const IMAGE_EXPORT_DIRECTORY*>(base + dir.VirtualAddress);
    const DWORD* rvas = reinterpret_cast<const DWORD*>(base + exp->AddressOfNames);
    // AddressOfNames leads to an array of relative addresses, one for each named export; a
    // function exported by ordinal alone does not appear in the set.
    for (DWORD i = 0; i < exp->NumberOfNames; ++i) names.insert(reinterpret_cast<const char*>(base + rvas[i]));
    return names;
}

std::set<std::string> ImportedDlls(HMODULE module) {
    std::set<std::string> dlls;
    const BYTE* base = reinterpret_cast<const BYTE*>(module);
    const IMAGE_NT_HEADERS* nt = NtHeaders(module);
    if (!nt) return dlls;
    const IMAGE_DATA_DIRECTORY& dir = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    if (!dir.VirtualAddress) return dlls;
    // The descriptor array carries no count; an entry whose Name is 0 ends it.
    for (const IMAGE_IMPORT_DESCRIPTOR* d = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(base + dir.VirtualAddress);
         d->Name; ++d)
        dlls.insert(reinterpret_cast<const char*>(base + d->Name));
    return dlls;
}

HMODULE Library() { return GetModuleHandleW(L"VorelloCommon.dll"); }

TEST(LibraryExports, UndecoratedCNamesAreExportedAsWritten) {
    ASSERT_NE(Library(), nullptr);
    std::set<std::string> names = ExportNames(Library());
    ASSERT_FALSE(names.empty());
    const char* const expected[] = {"DoCommonLog",    "DoCommonLogW",          "SetLogCallback",
                                    "DoStopLog",      "setZVPThreadNeedWaitStart", "stopZVPThreadPool",
                                    "GetWholeFileVersion", "Vorello_InitVersionInfo"};
    for (const char* name : expected) {
        EXPECT_EQ(names.count(name), 1u) << name;
        // No stdcall or underscore decoration beside or instead of it.
        for (const std::string& n : names) {
            if (n == name) continue;
            // Strips one leading underscore and everything from the first '@'. An export
            // "_DoStopLog@4" becomes "DoStopLog@4", then "DoStopLog", which equals the expected
            // name and fails the test.
            std::string bare = n;
            if (!bare.empty() && bare[0] == '_') bare.erase(0, 1);
            size_t at = bare.find('@');
            if (at != std::string::npos) bare.erase(at);
            EXPECT_NE(bare, name) << "decorated export " << n;
        }
        EXPECT_NE(GetProcAddress(Library(), name), nullptr) << name;
    }
}

TEST(LibraryExports, ImportsOnlySystemDlls) {
    std::set<std::string> dlls = ImportedDlls(Library());
    ASSERT_FALSE(dlls.empty());
    char system[MAX_PATH] = {};
    ASSERT_GT(GetSystemDirectoryA(system, MAX_PATH), 0u);
    for (const std::string& dll : dlls) {
        std::string lower = dll;
        // Import tables may spell a DLL name in any case, so the searches run on a lower-case
        // copy. The cast to unsigned char matters because tolower is undefined for negative values
        // other than EOF.
        for (char& c : lower) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
        EXPECT_EQ(lower.find("libgcc"), std::string::npos) << dll;
        EXPECT_EQ(lower.find("libstdc++"), std::string::npos) << dll;
        EXPECT_EQ(lower.find("libwinpthread"), std::string::npos) << dll;
        // API sets are resolved by the loader, not found as files.
        if (lower.compare(0, 7, "api-ms-") == 0 || lower.compare(0, 7, "ext-ms-") == 0) continue;
        std::string path = std::string(system) + "\\" + dll;
        // Presence in the system folder is the test for a system DLL, so a library that merely
        // lies beside the tests fails here.
        EXPECT_NE(GetFileAttributesA(path.c_str()), INVALID_FILE_ATTRIBUTES) << dll << " is not in " << system;
    }
}

}  // namespace
