// The answers to storage's questions of the layers above it.
#include "storage/upcalls.h"

#include "diskspace.h"
#include "hddfetcher.h"
#include "osversion.h"
#include "platformsdktemplatewrapper.h"
#include "resourcemodule.h"
#include "util.h"

namespace vorello {
namespace upcall {

CString SpecialFolder(int csidl, int create) { return CUtil::GetSpecialFolderPath(csidl, create); }

bool VolumeFreeMB(const CString& path, unsigned long& freeMB) {
    unsigned long total = 0;
    return GetDiskSpaceInfo(path, total, freeMB) != 0;
}

bool IsUsbDrive(wchar_t letter) { return CHddFetcher::IsUsbDriver(letter) != 0; }

bool DownloadsUseHttp() { return CUtil::GetLocalUseHttp(); }

void OsVersion(unsigned long& major, unsigned long& minor) { GetOsVersion(major, minor); }

CString ScanFileTypes() {
    CString types;
    // A resource that is missing leaves the text empty.
    LoadStringW(1111, types);
    return types;
}

IWININETDll* WinInetWrapper() {
    return static_cast<IWININETDll*>(CreatePltfrmSdkItf(PlatformSdk_WinInet));
}

}  // namespace upcall
}  // namespace vorello
