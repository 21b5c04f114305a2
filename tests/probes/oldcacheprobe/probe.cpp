// vc-oldcache-probe OUTFILE: writes the old cache folder the manager finds
// (UTF-16, no terminator; an empty file for none). Exit code 0 once written.
#include <windows.h>

#include <string>

#include "cachepathmgr.h"
#include "handles.h"

int wmain(int argc, wchar_t** argv) {
    if (argc < 2) return 2;
    CCachePathMgr manager(nullptr, CString(), nullptr);
    const std::wstring folder = manager.GetOldTornelCachePath();
    vorello::unique_handle out(CreateFileW(argv[1], GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
    if (!out) return 3;
    DWORD put = 0;
    const DWORD bytes = static_cast<DWORD>(folder.size() * sizeof(wchar_t));
    if (bytes && (!WriteFile(out.get(), folder.data(), bytes, &put, nullptr) || put != bytes)) return 4;
    return 0;
}
