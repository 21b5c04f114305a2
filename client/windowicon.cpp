/*
 * Helpers for the client's windows: icons sized to the desktop DPI, a probe for a covered taskbar,
 * closing of the dialogs under an owner, commands to the UI framework host, and an image merge
 * that takes its transparency from a second image. The functions keep no state between calls. Icon
 * loading first turns the DPI into a pair of sizes, and both host commands fetch the host again
 * for each call. The image merge needs GDI+ to be running already, since nothing here starts it.
 */
#include "windowicon.h"

#include <objidl.h>
#include <shellapi.h>
#include <shlwapi.h>
#include <gdiplus.h>

#include <atlcomcli.h>

#include <vector>

#include "client/comslot.h"
#include "commoninterface.h"
#include "loger.h"
#include "monitorhelper.h"
#include "osversion.h"
#include "resourcemodule.h"
#include "util.h"
#include "vorellointerface_common.h"

namespace {

const UINT kProductIcon = 1164;
const int kYVCommand = 3;  // the UI framework host's command operation
const int kCreateFromXtml = 10077;
const int kCloseObjects = 10078;

// Arguments of the create command, as the UI framework reads them.
struct XtmlRecord {
    const wchar_t* xtml;
    const std::type_info* type;
    void** object;
    void* first;
    void* second;
    int value;
};
// Five 4-byte pointers and an int make 24 bytes; a 64-bit build stops here, because its pointers
// would change the layout.
static_assert(sizeof(XtmlRecord) == 24, "six 32-bit fields");

// Small and big icon sizes for the applied DPI; 0 above 192 (with the 96-DPI sizes).
int ZVGetDPIIconSize(unsigned short* smallSize, unsigned short* bigSize) {
    DWORD dpi = 0, size = sizeof(dpi), type = 0;
    if (SHGetValueW(HKEY_CURRENT_USER, L"Control Panel\\Desktop\\WindowMetrics", L"AppliedDPI", &type, &dpi, &size) !=
            ERROR_SUCCESS ||
        size != sizeof(dpi)) {
        dpi = 96;
        vorello::WriteLog(1, 4, L"ZVGetDPIIconSize GetDPI Err");
    }
    vorello::WriteLog(1, 2, L"ZVGetDPIIconSize GetDPI wDPI is:%d", static_cast<int>(dpi));
    unsigned short small = 16, big = 32;
    int result = 1;
    // A DPI between two steps takes the sizes of the higher one: 110 gives 20 and 48, 168 gives 32
    // and 64.
    if (dpi <= 96) {
    } else if (dpi <= 120) {
        small = 20;
        big = 48;
    } else if (dpi <= 144) {
        small = 24;
        big = 48;
    } else if (dpi <= 192) {
        small = 32;
        big = 64;
    } else {
        result = 0;
    }
    if (smallSize) *smallSize = small;
    if (bigSize) *bigSize = big;
    return result;
}

bool HasClass(HWND hwnd, const wchar_t* name, int maxChars) {
    wchar_t cls[257] = {};
    // The count passed includes the terminating null, so maxChars may be at most 256 for this
    // buffer.
    int got = GetClassNameW(hwnd, cls, maxChars + 1);
    return got > 0 && wcscmp(cls, name) == 0;
}

bool PngEncoder(CLSID& clsid) {
    UINT count = 0, bytes = 0;
    if (Gdiplus::GetImageEncodersSize(&count, &bytes) != Gdiplus::Ok || !bytes) return false;
    // Sized in bytes, not in codecs: the strings that the entries point to, such as MimeType, lie
    // in the same buffer behind the array.
    std::vector<BYTE> buffer(bytes);
    Gdiplus::ImageCodecInfo* codecs = reinterpret_cast<Gdiplus::ImageCodecInfo*>(buffer.data());
    if (Gdiplus::GetImageEncoders(count, bytes, codecs) != Gdiplus::Ok) return false;
    for (UINT i = 0; i < count; ++i)
        if (codecs[i].MimeType && wcscmp(codecs[i].MimeType, L"image/png") == 0) {
            clsid = codecs[i].Clsid;
            return true;
        }
    return false;
}

}  // namespace

namespace vorello {

// Either pointer may be null to skip that size, and a failed load leaves the caller's handle as it
// was. The DPI result is ignored, so above 192 the icons are loaded at 16 and 32.
void LoadVorelloIcon(HICON* smallIcon, HICON* bigIcon, unsigned int) {
    unsigned short small = 16, big = 32;
    ZVGetDPIIconSize(&small, &big);
    HANDLE loaded = nullptr;
    if (bigIcon) {
        if (LoadImageW(kProductIcon, IMAGE_ICON, big, big, loaded))
            *bigIcon = static_cast<HICON>(loaded);
        else
            WriteLog(1, 4, L"LoadVorelloIcon bigImage Err, wBigSize is:%u", static_cast<unsigned>(big));
    }
    if (smallIcon) {
        if (LoadImageW(kProductIcon, IMAGE_ICON, small, small, loaded))
            *smallIcon = static_cast<HICON>(loaded);
        else
            WriteLog(1, 4, L"LoadVorelloIcon SmallImage Err, wSmallSize is:%u", static_cast<unsigned>(small));
    }
}

// The limit itself still counts as narrow: 1300 gives 1, 1301 gives 2.
int ZVGetSystemMetrics() { return CUtil::MusicGetScreenWidth() > 1300 ? 2 : 1; }

int IsFullScreenProgramRunning(HWND hwnd) {
    // Without a window the main one is used; asking for it may load the core, and it can still be
    // null.
    if (!hwnd) hwnd = GetMainHWnd();
    MONITORINFO info = {};
    GetMonitorInfoByHwnd(hwnd, info);
    const RECT& m = info.rcMonitor;
    int width = m.right - m.left, height = m.bottom - m.top;
    if (width == 0 || height == 0) return 1;
    APPBARDATA bar = {};
    bar.cbSize = sizeof(bar);
    SHAppBarMessage(ABM_GETTASKBARPOS, &bar);
    // Measured from the monitor's own corner, so a second monitor is probed
    // where its own taskbar would be.
    POINT probe = {m.left + 2, m.top + 2};
    // The probe lies two pixels inside the edge that holds the taskbar. On a 1920x1080 monitor at
    // the origin, a bottom taskbar is probed at (2, 1078); left and top ones keep (2, 2).
    if (bar.uEdge == ABE_RIGHT) probe.x = m.left + width - 2;
    if (bar.uEdge == ABE_BOTTOM) probe.y = m.top + height - 2;
    HWND at = WindowFromPoint(probe);
    if (!at) return 1;
    // The point may hit a child of the taskbar, so its parents are checked too.
    for (HWND w = at; w; w = GetParent(w))
        if (HasClass(w, L"Shell_TrayWnd", 256)) return 0;
    return 1;
}

void CloseDialogs(HWND owner) {
    for (HWND w = GetWindow(GetDesktopWindow(), GW_CHILD); w; w = GetWindow(w, GW_HWNDNEXT)) {
        wchar_t cls[32] = {};
        if (GetClassNameW(w, cls, 32) <= 0 || wcsncmp(cls, L"#32770", 6) != 0) continue;
        // For an owned top-level window GetParent gives the owner, so this climb also finds
        // dialogs opened from other dialogs of the owner.
        for (HWND parent = GetParent(w); parent; parent = GetParent(parent))
            if (parent == owner) {
                EndDialog(w, IDCANCEL);
                break;
            }
    }
}

HRESULT CreateYVObjectByXtml(const wchar_t* xtml, const std::type_info* type, void** object, void* first,
                             void* second, int value) {
    CComPtr<IYVHost> host;
    if (FAILED(GetIYVHost(&host)) || !host) return E_FAIL;
    // Lives on this stack frame, so its address is good only until this function returns.
    XtmlRecord record = {xtml, type, object, first, second, value};
    HRESULT hr = CallComSlot(host.p, kYVCommand, 0, kCreateFromXtml, &record);
    return FAILED(hr) ? E_FAIL : S_OK;
}

void CloseYVObjects() {
    CComPtr<IYVHost> host;
    if (FAILED(GetIYVHost(&host)) || !host) return;
    CallComSlot(host.p, kYVCommand, 0, kCloseObjects, static_cast<void*>(nullptr));
}

int ConvertImageWithMask(const wchar_t* source, const wchar_t* mask, const wchar_t* destination) {
    if (!source || !mask || !destination) return 0;
    Gdiplus::Bitmap maskImage(mask);
    if (maskImage.GetLastStatus() != Gdiplus::Ok) return 0;
    UINT width = maskImage.GetWidth(), height = maskImage.GetHeight();
    Gdiplus::Bitmap sourceImage(source);
    if (sourceImage.GetLastStatus() != Gdiplus::Ok || !width || !height) return 0;

    // The result takes the mask's size, and the source is stretched to it, so that both have a
    // pixel at each position.
    Gdiplus::Bitmap out(static_cast<INT>(width), static_cast<INT>(height), PixelFormat32bppARGB);
    if (out.GetLastStatus() != Gdiplus::Ok) return 0;
    {
        // The block ends the Graphics before the bitmap's bits are locked.
        Gdiplus::Graphics g(&out);
        g.SetInterpolationMode(Gdiplus::InterpolationModeHighQualityBicubic);
        g.DrawImage(&sourceImage, 0, 0, static_cast<INT>(width), static_cast<INT>(height));
    }
    Gdiplus::Rect all(0, 0, static_cast<INT>(width), static_cast<INT>(height));
    Gdiplus::BitmapData target = {}, shape = {};
    if (out.LockBits(&all, Gdiplus::ImageLockModeRead | Gdiplus::ImageLockModeWrite, PixelFormat32bppARGB, &target) !=
        Gdiplus::Ok)
        return 0;
    if (maskImage.LockBits(&all, Gdiplus::ImageLockModeRead, PixelFormat32bppARGB, &shape) != Gdiplus::Ok) {
        out.UnlockBits(&target);
        return 0;
    }
    for (UINT y = 0; y < height; ++y) {
        // Rows are found through Stride, which may include padding or be negative; the signed cast
        // keeps the offset's sign.
        BYTE* to = static_cast<BYTE*>(target.Scan0) + static_cast<INT_PTR>(y) * target.Stride;
        const BYTE* from = static_cast<const BYTE*>(shape.Scan0) + static_cast<INT_PTR>(y) * shape.Stride;
        // Pixels are stored as blue, green, red, alpha, so x = 2 changes byte 11. The mask's alpha
        // replaces the source's, and its colours play no part.
        for (UINT x = 0; x < width; ++x) to[x * 4 + 3] = from[x * 4 + 3];
    }
    maskImage.UnlockBits(&shape);
    // Must come before Save, as a bitmap cannot be saved while its bits are locked.
    out.UnlockBits(&target);

    CLSID png;
    if (!PngEncoder(png)) return 0;
    // Only a PNG that was written counts.
    return out.Save(destination, &png, nullptr) == Gdiplus::Ok ? 1 : 0;
}

int IsVistaOrWin7() {
    unsigned long major = 0, minor = 0;
    GetOsVersion(major, minor);
    return major >= 6 && minor <= 1 ? 1 : 0;
}

}  // namespace vorello
