// The foundation's calls upward (foundation/upcalls.h), answered by the
// layers that own each fact. They live here, at the top of the library, so
// that every one of them can reach its owner without a lower layer ever
// including a higher one's header.
#include "foundation/upcalls.h"

#include <atlcomcli.h>

#include <vector>

#include "cachepathmgr.h"
#include "client/comslot.h"
#include "commoninterface.h"
#include "osversion.h"
#include "system/osversionprobe.h"
#include "unicodeconv.h"
#include "util.h"
#include "vorellointerface_common.h"
#include "zvca_api.h"

namespace vorello {
namespace upcall {

namespace {

// Operations of the main module's interfaces, by their slot.
const int kReportPerfPoint = 42;  // IZVLPReport: a performance point ended
const int kSkinColdStart = 397;   // ISkinMgr: started cold
const int kSkinAutoStart = 403;   // ISkinMgr: started with the system

int SkinFlag(int slot) {
    CComPtr<ISkinMgr> skin;
    if (FAILED(GetISkinMgr(&skin)) || !skin) return 0;
    int value = 0;
    CallComSlot(skin.p, slot, &value);
    return value;
}

}  // namespace

CString CacheFolder() { return CCachePathMgr::Instance().GetCachePath(); }

int MakeFolder(const CString& path) { return ZV::CreateDirectoryW(path); }

CString WidenAnsi(const char* text) { return AnsiToUtf16(text, CP_ACP); }

CStringA NarrowToAnsi(const wchar_t* text) { return Utf16ToAnsi(text, CP_ACP); }

bool OsVersionAtLeast(unsigned long major, unsigned long minor) {
    unsigned long haveMajor = 0, haveMinor = 0;
    GetOsVersion(haveMajor, haveMinor);
    return haveMajor != 0 && osprobe::AtLeast(haveMajor, haveMinor, major, minor);
}

bool PackFileAsZip(const CString& zipPath, const CString& file) {
    CStringW archive(zipPath);
    std::vector<CStringW> files(1, file);
    return CUtil::CompressFiles(0, archive, files, 0) == 0;
}

void ReportPerfPointToMainModule(int id) {
    CComPtr<IZVLPReport> report;
    if (SUCCEEDED(GetIZVLPReport(&report)) && report) CallComSlot(report.p, kReportPerfPoint, id);
}

void MainModuleLaunchFlags(int& coldStart, int& autoStart) {
    coldStart = SkinFlag(kSkinColdStart);
    autoStart = SkinFlag(kSkinAutoStart);
}

DWORD ClientMainThreadId() {
    // The argument is the address of an empty parameter list, so a main
    // module that reads it as one finds nothing to read.
    struct EmptyParams {
        void* first = nullptr;
        void* last = nullptr;
    } params;
    CComVariant argument;
    argument.vt = VT_I4;
    argument.lVal = static_cast<LONG>(reinterpret_cast<INT_PTR>(&params));
    CComVariant result;
    if (FAILED(CommonMethod(L"GetMainThreadID", argument, &result)) || result.vt != VT_I4) return 0;
    return static_cast<DWORD>(result.lVal);
}

HWND ClientMainWindow() { return GetCommonHwnd(L"MainWnd"); }

}  // namespace upcall
}  // namespace vorello
