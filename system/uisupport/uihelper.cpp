/*
 * Changes a window's style bits and, when swpFlags is not 0, follows up with a SetWindowPos that
 * carries those flags.
 */
#include "uihelper.h"

#include "loger.h"
#include "monitorhelper.h"

namespace vorello {

int ModifyWindowStyle(HWND hwnd, int index, DWORD remove, DWORD add, UINT swpFlags) {
    if (!hwnd) {
        ReportAssert("uihelper", __LINE__, L"hWnd != 0");
        return 0;
    }
    DWORD old = static_cast<DWORD>(GetWindowLongW(hwnd, index));
    // add is applied last and wins where both name a bit: old 6, remove 2, add 3 gives 7.
    DWORD value = (old & ~remove) | add;
    if (value == old) return 0;
    SetWindowLongW(hwnd, index, static_cast<LONG>(value));
    if (swpFlags)
        MusicSetWindowPos(hwnd, nullptr, 0, 0, 0, 0,
                          swpFlags | SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE,
                          L"static BOOL ModifyWindowStyle SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE");
    return 1;
}

}  // namespace vorello
