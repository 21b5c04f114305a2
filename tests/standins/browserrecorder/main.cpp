#include <windows.h>

#include <cstdio>
#include <string>

int wmain(int argc, wchar_t** argv) {
    wchar_t path[MAX_PATH] = {};
    if (!GetEnvironmentVariableW(L"VC_BROWSER_RECORD", path, MAX_PATH - 1)) return 3;
    FILE* f = _wfopen(path, L"ab");
    if (!f) return 4;
    // One line per start: the whole command line, then each argument as the
    // run time split it, separated by tabs.
    std::wstring line = GetCommandLineW();
    for (int i = 1; i < argc; ++i) line += std::wstring(L"\t") + argv[i];
    line += L"\n";
    fwrite(line.data(), sizeof(wchar_t), line.size(), f);
    fclose(f);
    return 0;
}
