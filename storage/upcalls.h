// What storage asks of the layers above it. Storage owns files and folders;
// the special folders, the machine's drives and version, the client's
// resources and its download switches are answered above. Each question is
// one function here, defined in system/storageupcalls.cpp, so that these are
// the only places where storage reaches up.
#pragma once
#include <atlstr.h>

namespace vorello {
struct IWININETDll;  // platformsdkitf.h
namespace upcall {

// The shell folder of a CSIDL, as CUtil::GetSpecialFolderPath gives it; ""
// when the system does not know it.
CString SpecialFolder(int csidl, int create);
// The room of the volume holding path, in MiB, that the caller may use;
// false when it cannot be read.
bool VolumeFreeMB(const CString& path, unsigned long& freeMB);
// True for a drive attached through USB.
bool IsUsbDrive(wchar_t letter);
// Whether downloads fall back to plain HTTP (the pushed configuration).
bool DownloadsUseHttp();
// The system's version numbers (0.0 when the system does not say).
void OsVersion(unsigned long& major, unsigned long& minor);
// The file types the folder scan looks for (".MP3.WMA..."), a string of the
// client's resource module; "" without it.
CString ScanFileTypes();
// The run-time-bound WinINet wrapper, asked for anew (the caller releases
// it); null when it cannot be had.
IWININETDll* WinInetWrapper();

}  // namespace upcall
}  // namespace vorello
