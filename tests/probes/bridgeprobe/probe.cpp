// Exercises the bridge's failure paths. Exit code 0 when every answer was the
// failure value the bridge promises for a main module that cannot be used.
#include <windows.h>

#include <cstdio>

#include "commoninterface.h"
#include "vorellointerface_common.h"

namespace {
int g_failures = 0;
void Expect(bool ok, const char* what) {
    if (!ok) {
        std::printf("probe: %s\n", what);
        ++g_failures;
    }
}
}  // namespace

int wmain(int, wchar_t**) {
    Expect(GetVorelloCore() == E_FAIL, "GetVorelloCore did not fail");
    IVorelloCore* core = reinterpret_cast<IVorelloCore*>(0x1);
    Expect(GetVorelloCoreOnly(&core) == E_FAIL && core == reinterpret_cast<IVorelloCore*>(0x1),
           "GetVorelloCoreOnly touched its out pointer or succeeded");

    VARIANT arg;
    VariantInit(&arg);
    VARIANT result;
    VariantInit(&result);
    result.vt = VT_I4;
    result.lVal = 99;
    Expect(CommonMethod(L"GetMainThreadID", arg, &result) == E_FAIL, "CommonMethod did not fail");
    Expect(result.vt == VT_I4 && result.lVal == 99, "CommonMethod changed the result");
    Expect(VorelloCoreCheckSync(5) == -1, "VorelloCoreCheckSync did not give -1");
    Expect(GetMainHWnd() == nullptr, "GetMainHWnd gave a window");
    Expect(GetLyricCgiFail() == 0, "GetLyricCgiFail gave non-zero");

    IVorelloHost* host = reinterpret_cast<IVorelloHost*>(0x1);
    Expect(FAILED(GetIVorelloHost(&host)) && host == nullptr, "GetIVorelloHost left garbage or succeeded");
    Expect(GetPexiUin() == 0 && GetPexiNick().IsEmpty() && GetGUID().IsEmpty(), "account queries answered");
    CString cookie(L"kept");
    GetCachedCookie(L"a", L"b", cookie);
    Expect(cookie == L"kept", "GetCachedCookie changed the text without a core");
    // Every failed load above gave its module back: nothing of it stays loaded.
    Expect(GetModuleHandleW(L"Vorello.dll") == nullptr, "a failed load left Vorello.dll in the process");
    std::printf("probe: %d failure(s)\n", g_failures);
    return g_failures == 0 ? 0 : 1;
}
