// CMemDC against plain GDI calls on a compatible DC in the same run: making a
// 1920x1080 surface, filling it and copying it to another memory surface of
// the screen's format (the blit a window paint does), per operation.
#include <windows.h>

#include <cstdio>

#include "benchutil.h"
#include "memdc.h"

namespace {

using bench::Best;

// Takes seconds for all n operations and prints microseconds for one: 0.002 s for 20 is 100 us. A
// ratio below 1 means CMemDC was faster.
void Row(const char* what, int n, double ours, double peer) {
    std::printf("%-40s %9.1f us  %9.1f us  ratio %.2f\n", what, ours * 1e6 / n, peer * 1e6 / n, ours / peer);
}

}  // namespace

int main() {
    const int w = 1920, h = 1080;
    HDC screen = GetDC(nullptr);
    // Destination of the blits, as a window's back buffer would be.
    HDC target = CreateCompatibleDC(screen);
    // Made from the screen DC on purpose: a new memory DC holds a 1x1 monochrome bitmap, so a
    // bitmap compatible with target would be monochrome.
    HBITMAP targetBitmap = CreateCompatibleBitmap(screen, w, h);
    // The old bitmap is kept to be selected back at the end, because a bitmap still selected into
    // a DC must not be deleted.
    HGDIOBJ oldTarget = SelectObject(target, targetBitmap);
    RECT all = {0, 0, w, h};
    std::printf("%-40s %12s  %12s\n", "per operation (1920x1080)", "CMemDC", "plain GDI");

    {
        const int n = 20;
        double ours = Best(3, [&] {
            for (int i = 0; i < n; ++i) {
                // The constructor takes a pointer to a modifiable rectangle, so each round passes
                // a copy and the shared one stays as it is.
                RECT rc = all;
                // Goes out of scope at the end of each round, so its destructor is part of the
                // measured time, as the deletes are for the peer.
                CMemDC dc(nullptr, &rc, nullptr, 0);
            }
        });
        double peer = Best(3, [&] {
            for (int i = 0; i < n; ++i) {
                HDC dc = CreateCompatibleDC(screen);
                HBITMAP bitmap = CreateCompatibleBitmap(screen, w, h);
                HGDIOBJ old = SelectObject(dc, bitmap);
                SelectObject(dc, old);
                DeleteObject(bitmap);
                DeleteDC(dc);
            }
        });
        Row("make and release a surface", n, ours, peer);
    }

    RECT rc = all;
    CMemDC ours(nullptr, &rc, nullptr, 0);
    HDC plain = CreateCompatibleDC(screen);
    HBITMAP plainBitmap = CreateCompatibleBitmap(screen, w, h);
    HGDIOBJ oldPlain = SelectObject(plain, plainBitmap);
    const int n = 50;
    {
        double a = Best(3, [&] {
            // The colour changes with each fill; the largest component is 3 * 49 = 147, which fits
            // in a byte.
            for (int i = 0; i < n; ++i) ours.FillSolidRect(&all, RGB(i, 2 * i, 3 * i));
            // GDI may batch calls per thread. Flushing inside the timed part makes the queued
            // drawing count here and not in the next measurement.
            GdiFlush();
        });
        double b = Best(3, [&] {
            for (int i = 0; i < n; ++i) {
                SetBkColor(plain, RGB(i, 2 * i, 3 * i));
                // With ETO_OPAQUE and no text, this fills the rectangle with the background
                // colour, so SetBkColor has to come first.
                ExtTextOutW(plain, 0, 0, ETO_OPAQUE, &all, nullptr, 0, nullptr);
            }
            GdiFlush();
        });
        Row("fill the whole surface", n, a, b);
    }
    {
        double a = Best(3, [&] {
            for (int i = 0; i < n; ++i) ours.BitBlt(target, 0, 0, w, h, 0, 0, SRCCOPY);
            GdiFlush();
        });
        double b = Best(3, [&] {
            // Same target and size as above, so only the source and the way of calling differ.
            for (int i = 0; i < n; ++i) BitBlt(target, 0, 0, w, h, plain, 0, 0, SRCCOPY);
            GdiFlush();
        });
        Row("blit the whole surface", n, a, b);
    }
    {
        double a = Best(3, [&] {
            for (int i = 0; i < n; ++i) ours.Clear();
        });
        double b = Best(3, [&] {
            // BLACKNESS needs no brush, so whatever is selected into the DC does not matter.
            for (int i = 0; i < n; ++i) PatBlt(plain, 0, 0, w, h, BLACKNESS);
            GdiFlush();
        });
        Row("clear the whole surface", n, a, b);
    }

    // Each DC gets its old bitmap back before the bitmap and the DC are deleted. The screen DC
    // came from GetDC and is therefore released, not deleted.
    SelectObject(plain, oldPlain);
    DeleteObject(plainBitmap);
    DeleteDC(plain);
    SelectObject(target, oldTarget);
    DeleteObject(targetBitmap);
    DeleteDC(target);
    ReleaseDC(nullptr, screen);
    return 0;
}
