// Window, icon and image helpers for the client's user interface: the
// product icon at the display's scaling, a coarse screen-size class, whether
// a full-screen program hides the taskbar, closing a window's dialogs, the
// UI framework's XTML objects, and cutting an image to a mask's shape.
#pragma once
#include "vcexport.h"

#include <windows.h>

#include <typeinfo>

namespace vorello {

// Icon 1164 of the resource module, at the sizes the applied display DPI
// asks for; a handle whose load fails is left as it was (either may be null).
VC_API void LoadVorelloIcon(HICON* smallIcon, HICON* bigIcon, unsigned int unused);
// 2 for a logical screen wider than 1300, else 1.
VC_API int ZVGetSystemMetrics();
// 1 when a full-screen program covers the taskbar's place on the window's
// monitor (null: the client's main window); 0 while the taskbar shows there.
VC_API int IsFullScreenProgramRunning(HWND hwnd);
// Ends (IDCANCEL) every dialog whose owner chain reaches owner.
VC_API void CloseDialogs(HWND owner);
// Asks the client's UI framework to make an object from an XTML text;
// E_FAIL when it cannot be asked or refuses, else S_OK.
VC_API HRESULT CreateYVObjectByXtml(const wchar_t* xtml, const std::type_info* type, void** object, void* first,
                                    void* second, int value);
VC_API void CloseYVObjects();
// The source image scaled to the mask's size with the mask's alpha, saved as
// PNG; 1 when the PNG was saved. GDI+ must be started.
VC_API int ConvertImageWithMask(const wchar_t* source, const wchar_t* mask, const wchar_t* destination);
// 1 when the major version is at least 6 and the minor at most 1.
VC_API int IsVistaOrWin7();

}  // namespace vorello
