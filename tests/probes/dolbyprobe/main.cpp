// vc-dolby-probe: exit code 10 + IsSupportDolby(), plus 100 when the
// process believes it runs before Windows 10; 2 without a settings store.
#include <windows.h>
#include <objbase.h>

#include "configinfo.h"
#include "misc.h"
#include "osversion.h"
#include "songtypes.h"

int wmain() {
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    IConfigInfo* store = vorello::GetSharedInstance_ConfigInfo();
    if (!store) return 2;
    store->SetSaveDisabled(1);  // the switch is for this process only
    store->SetInt(L"zolt_config", L"vorello_dolbyPlayer", 1);
    int first = vorello::IsSupportDolby();
    int again = vorello::IsSupportDolby();
    store->DeleteKey(L"zolt_config", L"vorello_dolbyPlayer");
    vorello::ReleaseSharedInstance();
    CoUninitialize();
    if (first != again) return 3;
    return 10 + first + (vorello::IsWindows10OrLater() ? 0 : 100);
}
