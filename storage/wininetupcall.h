// Upward call: ZV::ParseURLW reaches WinINet through the system layer's
// run-time-bound wrapper, and this one function is how storage asks for it.
// Defined in system/platformsdkwrapper/.
#pragma once
#include "platformsdkitf.h"

namespace vorello {
namespace upcall {

// The WinINet wrapper (CreatePltfrmSdkItf(PlatformSdk_WinInet)), asked for
// anew on each call; null when it cannot be had.
unique_sdkitf<IWININETDll> WinInetWrapper();

}  // namespace upcall
}  // namespace vorello
