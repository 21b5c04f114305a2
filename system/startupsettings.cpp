// The start-up switches of CUtil, kept in "startup.ini" so that an installer
// or a user can set them by hand.
#include <windows.h>
#include <shlobj.h>

#include <mutex>

#include "filepath.h"
#include "util.h"
#include "windowsinimfc.h"

namespace {

int Get(const wchar_t* section, const wchar_t* key, int defaultValue) {
    return WindowsIniMFC::GetIniInt(section, key, defaultValue, CUtil::_GetDPICfgFilePath(), true);
}

// Without an application data folder there is no path, and the value is dropped without an error.
void Set(const wchar_t* section, const wchar_t* key, int value) {
    CStringW path = CUtil::_GetDPICfgFilePath();
    if (path.IsEmpty()) return;
    // The profile functions make a missing file but not its folder.
    vorello::CheckParentDirectory(path.Left(path.ReverseFind(L'\\')));
    WindowsIniMFC::SetIniInt(section, key, value, path, true);
}

}  // namespace

// Builds the path on the first call that finds the folder and keeps it. A failed lookup leaves the
// path empty, so the next call asks again. The copy returned is made while the lock is still held.
CStringW CUtil::_GetDPICfgFilePath() {
    static std::mutex lock;
    static CStringW path;
    std::lock_guard<std::mutex> hold(lock);
    if (path.IsEmpty()) {
        CStringW appData = CUtil::GetSpecialFolderPath(CSIDL_APPDATA, 0);
        if (!appData.IsEmpty()) path.Format(L"%ls%ls%ls", appData.GetString(), L"\\Halvern\\Vorello\\", L"startup.ini");
    }
    return path;
}

// The stored number passes through uninverted: the key says "disable", so the default 0 means not
// disabled. The gesture pair works the same way.
int CUtil::GetAutoDPIFlag() { return Get(L"dpi", L"disable", 0); }
void CUtil::SetAutoDPIFlag(int value) { Set(L"dpi", L"disable", value); }
// The default -1 lets a caller tell a missing key from a stored 0 or 1.
int CUtil::GetDirect2DEnabled() { return Get(L"direct2D", L"open", -1); }
void CUtil::SetDirect2DEnabled(int value) { Set(L"direct2D", L"open", value); }
int CUtil::GetDirect2DLevel() { return Get(L"direct2D", L"level", 4); }
void CUtil::SetDirect2DLevel(int value) { Set(L"direct2D", L"level", value); }
int CUtil::GetD2DForMVPlayEnable() { return Get(L"D2DForMVPlay", L"enable", 1); }
void CUtil::SetD2DForMVPlayEnable(int value) { Set(L"D2DForMVPlay", L"enable", value); }
int CUtil::GetForceUseSysAACDecoder() { return Get(L"ForceUseSysAACDecoder", L"enable", 0); }
void CUtil::SetForceUseSysAACDecoder(int value) { Set(L"ForceUseSysAACDecoder", L"enable", value); }
int CUtil::GetGestureSupportFlag() { return Get(L"gesture", L"disable", 0); }
void CUtil::SetGestureSupportFlag(int value) { Set(L"gesture", L"disable", value); }
