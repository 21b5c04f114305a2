// Demo step of the signature checks: copies of a small program signed just
// before the demo (cmake/run-host.sh) by the maker's test certificate and by
// another publisher, and one left unsigned.
#include <windows.h>

#include <cstdio>
#include <string>

#include "signature.h"

// Runs five copies of a program through both signature checks and compares each pair of results
// with a row of expected values. The copies are looked for in a sigfixtures folder beside the
// folder that holds the host, and if valid.exe is absent the step ends at once with 1. Otherwise
// the result is the number of rows that disagree, so 0 means success.
extern "C" __declspec(dllexport) int __cdecl vorello_demo_signature(int, wchar_t**) {
    int failures = 0;
    auto check = [&](bool ok, const char* what) {
        std::printf("signature: %-53s %s\n", what, ok ? "ok" : "WRONG");
        if (!ok) ++failures;
    };
    wchar_t exe[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, exe, MAX_PATH);
    std::wstring folder(exe);
    folder.erase(folder.rfind(L'\\'));
    // The erase above drops the file name and this cut drops the last folder, so
    // C:\app\bin\host.exe leads to C:\app\sigfixtures\.
    folder = folder.substr(0, folder.rfind(L'\\')) + L"\\sigfixtures\\";
    if (GetFileAttributesW((folder + L"valid.exe").c_str()) == INVALID_FILE_ATTRIBUTES) {
        std::printf("signature: no signed fixtures in %ls (made by ./demo with openssl and osslsigncode)\n",
                    folder.c_str());
        return 1;
    }
    struct Row {
        const wchar_t* file;
        const char* what;
        // Expected results, kept apart because a signature can be valid (1) without being the
        // maker's (0).
        int verified, maker;
    } rows[] = {
        {L"valid.exe", "signed by the maker", 1, 1},
        {L"unsigned.exe", "unsigned", 0, 0},
        {L"other.exe", "signed by another publisher", 1, 0},
        {L"bagged.exe", "another publisher, a maker certificate in the bag", 1, 0},
        {L"tampered.exe", "signed by the maker, one byte changed after", 0, 0},
    };
    for (const Row& r : rows) {
        const std::wstring path = folder + r.file;
        int verified = vorello::VerifyEmbeddedSignature(path.c_str());
        int maker = vorello::IsFileSignedByHalvern(path.c_str());
        std::printf("signature: %-14ls valid signature %d, signed by the maker %d\n", r.file, verified, maker);
        check(verified == r.verified && maker == r.maker, r.what);
    }
    return failures;
}
