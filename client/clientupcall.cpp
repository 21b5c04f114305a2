// The bridge's answers to the lower layers' questions about the client.
#include "foundation/clientupcall.h"

#include <atlcomcli.h>

#include "commoninterface.h"
#include "vorellointerface_common.h"

namespace vorello {
namespace upcall {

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
