// The DPI switch and the conversions between logical 96-DPI units and pixels.
#include "util.h"

#include "system/uisupport/placement.h"

namespace {

// Written by SetCommonDPIFlag only, read by every conversion; no lock, as
// the client sets the flag once at start.
int g_dpiFlag = 0;
int g_dpiX = 96;
int g_dpiY = 96;
float g_dpiScale = 1.0f;

}  // namespace

namespace vorello {
namespace uisupport {

int ScreenLogPixels(int index) {
    HDC screen = GetDC(nullptr);
    int dpi = screen ? GetDeviceCaps(screen, index) : 0;
    if (screen) ReleaseDC(nullptr, screen);
    // A headless or failed screen DC answers 0: dividing by it would turn
    // every conversion into 0, -1 or infinity.
    return dpi > 0 ? dpi : 96;
}

}  // namespace uisupport
}  // namespace vorello

void CUtil::SetCommonDPIFlag(int flag) {
    g_dpiFlag = flag;
    if (flag != 1) return;
    g_dpiX = vorello::uisupport::ScreenLogPixels(LOGPIXELSX);
    g_dpiY = vorello::uisupport::ScreenLogPixels(LOGPIXELSY);
    g_dpiScale = static_cast<float>(g_dpiX / 96.0);
}

int CUtil::GetCommonDPIFlag() { return g_dpiFlag; }

float CUtil::GetDPIScale() { return g_dpiScale; }

int CUtil::ScaleX(int v) { return g_dpiX == 96 ? v : MulDiv(v, g_dpiX, 96); }
int CUtil::UnscaleX(int v) { return g_dpiX == 96 ? v : MulDiv(v, 96, g_dpiX); }
// The vertical forms test the horizontal DPI, as the client has always done.
int CUtil::ScaleY(int v) { return g_dpiX == 96 ? v : MulDiv(v, g_dpiY, 96); }
int CUtil::UnscaleY(int v) { return g_dpiX == 96 ? v : MulDiv(v, 96, g_dpiY); }

void CUtil::ScaleRECT(RECT* rc) {
    if (!rc) return;
    LONG width = rc->right - rc->left, height = rc->bottom - rc->top;
    rc->left = ScaleX(rc->left);
    rc->top = ScaleX(rc->top);
    rc->right = rc->left + ScaleX(width);
    rc->bottom = rc->top + ScaleX(height);
}

void CUtil::UnscaleRECT(RECT* rc) {
    if (!rc) return;
    LONG width = rc->right - rc->left, height = rc->bottom - rc->top;
    rc->left = UnscaleX(rc->left);
    rc->top = UnscaleX(rc->top);
    rc->right = rc->left + UnscaleX(width);
    rc->bottom = rc->top + UnscaleX(height);
}

void CUtil::ScaleSIZE(SIZE* size) {
    if (!size) return;
    size->cx = ScaleX(size->cx);
    size->cy = ScaleX(size->cy);
}

void CUtil::ScalePOINT(POINT* pt) {
    if (!pt) return;
    pt->x = ScaleX(pt->x);
    pt->y = ScaleX(pt->y);
}

void CUtil::UnscaleSIZE(SIZE* size) {
    if (!size) return;
    size->cx = UnscaleX(size->cx);
    size->cy = UnscaleX(size->cy);
}

void CUtil::UnscalePOINT(POINT* pt) {
    if (!pt) return;
    pt->x = UnscaleX(pt->x);
    pt->y = UnscaleX(pt->y);
}

void CUtil::ScaleINT(int* v) {
    if (v) *v = ScaleX(*v);
}
void CUtil::UnscaleINT(int* v) {
    if (v) *v = UnscaleX(*v);
}
void CUtil::ScaleLONG(long* v) {
    if (v) *v = ScaleX(static_cast<int>(*v));
}
void CUtil::ScaleUINT(unsigned int* v) {
    if (v) *v = static_cast<unsigned int>(ScaleX(static_cast<int>(*v)));
}
void CUtil::UnscaleLONG(long* v) {
    if (v) *v = UnscaleX(static_cast<int>(*v));
}
void CUtil::UnscaleUINT(unsigned int* v) {
    if (v) *v = static_cast<unsigned int>(UnscaleX(static_cast<int>(*v)));
}

void CUtil::ScaleDOUBLE(double* v) {
    if (v && g_dpiX != 96) *v = g_dpiX * *v / 96.0;
}
void CUtil::UnscaleDOUBLE(double* v) {
    if (v && g_dpiX != 96) *v = *v * 96.0 / g_dpiX;
}

float CUtil::ScaleFloatX(float v) { return g_dpiX == 96 ? v : g_dpiX * v / 96.0f; }
float CUtil::UnScaleFloatX(float v) { return g_dpiX == 96 ? v : v * 96.0f / g_dpiX; }
float CUtil::ScaleFloatY(float v) { return g_dpiX == 96 ? v : g_dpiY * v / 96.0f; }
float CUtil::UnScaleFloatY(float v) { return g_dpiX == 96 ? v : v * 96.0f / g_dpiY; }

int CUtil::MusicGetScreenWidth() {
    return MulDiv(GetSystemMetrics(SM_CXSCREEN), 96, vorello::uisupport::ScreenLogPixels(LOGPIXELSX));
}

// Both measures use the horizontal DPI.
int CUtil::MusicGetScreenHeight() {
    return MulDiv(GetSystemMetrics(SM_CYSCREEN), 96, vorello::uisupport::ScreenLogPixels(LOGPIXELSX));
}
