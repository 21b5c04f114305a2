// The product icon at the applied DPI, the screen-size class, the full-screen
// test on each monitor, closing dialogs, the UI framework's commands and the
// masked image, checked as a person would see it (the PNG decoded).
#include <gtest/gtest.h>
#include <windows.h>
#include <objidl.h>
#include <gdiplus.h>

#include <atomic>
#include <thread>
#include <vector>

#include "display.h"
#include "gdiplusimages.h"
#include "handles.h"
#include "importpatch.h"
#include "loglines.h"
#include "osversion.h"
#include "scratchdir.h"
#include "standin.h"
#include "util.h"
#include "vorellointerface_common.h"
#include "windowicon.h"

using uitest::TestWindow;

namespace {

const wchar_t* kMetrics = L"Control Panel\\Desktop\\WindowMetrics";

void SetAppliedDpi(DWORD dpi) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, kMetrics, 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    RegSetValueExW(key, L"AppliedDPI", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&dpi), sizeof(dpi));
    RegCloseKey(key);
}

void RemoveAppliedDpi() { RegDeleteKeyValueW(HKEY_CURRENT_USER, kMetrics, L"AppliedDPI"); }

// GetIconInfo hands over new bitmaps that the caller must delete. A monochrome icon has no colour
// bitmap; its mask is double height but of the right width, so the width can be read from either.
// The -1 for a failure matches no expected size.
int IconSize(HICON icon) {
    ICONINFO info = {};
    if (!GetIconInfo(icon, &info)) return -1;
    BITMAP bm = {};
    GetObjectW(info.hbmColor ? info.hbmColor : info.hbmMask, sizeof(bm), &bm);
    if (info.hbmColor) DeleteObject(info.hbmColor);
    if (info.hbmMask) DeleteObject(info.hbmMask);
    return bm.bmWidth;
}

int g_fakeScreenWidth = 0;
// Replaces the screen width alone, and only while a fake one is set; other metrics, and a width of
// 0, go to the real function.
int WINAPI FakeSystemMetrics(int index) {
    return index == SM_CXSCREEN && g_fakeScreenWidth ? g_fakeScreenWidth : GetSystemMetrics(index);
}

}  // namespace

TEST(WindowIcon, IconSizesFollowTheAppliedDpi) {
    // The values sit on both sides of the limits. 97 already takes the sizes of 120, and 121 those
    // of 144, so a DPI between two steps rounds up. 240 is past the last step and gets the
    // smallest pair again. A dpi of 0 stands for a missing registry value.
    const struct {
        DWORD dpi;
        int small, big;
    } cases[] = {{96, 16, 32},  {97, 20, 48},  {120, 20, 48},  {121, 24, 48},
                 {144, 24, 48}, {192, 32, 64}, {240, 16, 32}, {0, 16, 32}};
    for (const auto& c : cases) {
        if (c.dpi)
            SetAppliedDpi(c.dpi);
        else
            RemoveAppliedDpi();  // Wine never writes the value
        LogLines log;
        HICON small = nullptr, big = nullptr;
        vorello::LoadVorelloIcon(&small, &big, 0);
        ASSERT_NE(small, nullptr) << c.dpi;
        ASSERT_NE(big, nullptr) << c.dpi;
        EXPECT_EQ(IconSize(small), c.small) << c.dpi;
        EXPECT_EQ(IconSize(big), c.big) << c.dpi;
        // The error line must appear exactly when the value is missing. The line checked next then
        // reports 96, the DPI used in its place.
        EXPECT_EQ(log.Has(L"ZVGetDPIIconSize GetDPI Err"), c.dpi == 0) << c.dpi;
        wchar_t line[64];
        _snwprintf(line, 63, L"ZVGetDPIIconSize GetDPI wDPI is:%d\n", c.dpi ? static_cast<int>(c.dpi) : 96);
        // _snwprintf writes no terminator when the text fills the count, so the last element is
        // set by hand.
        line[63] = 0;
        EXPECT_TRUE(log.Has(line)) << log.All();
        // The caller owns both icons, so each round destroys its pair.
        DestroyIcon(small);
        DestroyIcon(big);
    }
    // Either pointer may be null.
    SetAppliedDpi(uitest::Dpi());
    HICON big = nullptr;
    vorello::LoadVorelloIcon(nullptr, &big, 0);
    EXPECT_EQ(IconSize(big), uitest::Dpi() == 144 ? 48 : 32);
    DestroyIcon(big);
}

TEST(WindowIcon, ScreenSizeClassIsTakenAt1300LogicalUnits) {
    CUtil::SetCommonDPIFlag(1);
    int dpi = uitest::Dpi();
    // First with the real screen, before the import is replaced.
    EXPECT_EQ(vorello::ZVGetSystemMetrics(), CUtil::MusicGetScreenWidth() > 1300 ? 2 : 1);
    ImportPatch patch("GetSystemMetrics", reinterpret_cast<void*>(&FakeSystemMetrics), L"user32.dll");
    ASSERT_TRUE(patch.patched());
    const struct {
        int logical, expected;
    } cases[] = {{1300, 1}, {1301, 2}, {1024, 1}, {1920, 2}};
    for (const auto& c : cases) {
        // Rounded up so that the conversion back does not lose a unit. For 1301 at 144 DPI, (1301
        // * 144 + 95) / 96 gives 1952 pixels, and 1952 * 96 / 144 is 1301.3, read as 1301.
        // Rounding down would give 1951 and read back as 1300, on the wrong side of the limit.
        g_fakeScreenWidth = (c.logical * dpi + 95) / 96;  // pixels that read back as c.logical
        // Confirms the round trip first, so that a failure in the class check cannot come from the
        // fake width.
        ASSERT_EQ(CUtil::MusicGetScreenWidth(), c.logical);
        EXPECT_EQ(vorello::ZVGetSystemMetrics(), c.expected) << c.logical;
    }
    // Back to 0, which makes the fake pass on the real width.
    g_fakeScreenWidth = 0;
}

class FullScreen : public ::testing::Test {
protected:
    void SetUp() override {
        // The class has to be registered before a window of that name can be created in the tests.
        TestWindow::RegisterTestClass(L"Shell_TrayWnd");
        standin.Load();
    }
    UiStandin standin;
};

// Wine hides its own taskbar; a window of the taskbar's class at the probe
// point plays it.
TEST_F(FullScreen, TheTaskbarAtTheProbePointMeansNoFullScreenProgram) {
    RECT primary = uitest::Primary();
    TestWindow w(RECT{100, 100, 300, 300});
    EXPECT_EQ(vorello::IsFullScreenProgramRunning(w.get()), 1) << "nothing of the taskbar's at the probe point";
    {
        TestWindow tray(primary, true, WS_EX_TOPMOST, L"Shell_TrayWnd");
        // Handles the waiting window messages before the screen is probed.
        uitest::Pump();
        EXPECT_EQ(vorello::IsFullScreenProgramRunning(w.get()), 0);
        // A child of the taskbar at the probe point counts as the taskbar.
        HWND child = CreateWindowExW(0, L"VcUiTestWindow", L"", WS_CHILD | WS_VISIBLE, 0, 0, primary.right,
                                     primary.bottom, tray.get(), nullptr, GetModuleHandleW(nullptr), nullptr);
        ASSERT_NE(child, nullptr);
        uitest::Pump();
        // The child covers the tray's client area, so a lookup by point finds the child, and the
        // taskbar has to be recognised through its parent.
        EXPECT_EQ(vorello::IsFullScreenProgramRunning(w.get()), 0);
        // A null window means the client's main window.
        standin.SetMainHWnd(w.get());
        EXPECT_EQ(vorello::IsFullScreenProgramRunning(nullptr), 0);
    }
    // A window on no monitor has no size: 1.
    TestWindow lost(RECT{7000, 7000, 7100, 7100});
    EXPECT_EQ(vorello::IsFullScreenProgramRunning(lost.get()), 1);
}

// On the second monitor the probe point is on that monitor, not the first.
TEST_F(FullScreen, TheSecondMonitorIsProbedOnItself) {
    if (!uitest::TwoMonitors()) GTEST_SKIP() << "one monitor";
    RECT second = uitest::SecondMonitor();
    TestWindow w(RECT{second.left + 100, 100, second.left + 300, 300});
    TestWindow tray(second, true, WS_EX_TOPMOST, L"Shell_TrayWnd");
    // Covers the whole primary with a window that is not the taskbar's. The two answers below then
    // differ by monitor: 0 on the second, where the tray is, and 1 on the first, although the tray
    // exists elsewhere.
    TestWindow fullScreenOnFirst(uitest::Primary(), true, WS_EX_TOPMOST);
    uitest::Pump();
    EXPECT_EQ(vorello::IsFullScreenProgramRunning(w.get()), 0);
    TestWindow onFirst(RECT{100, 100, 300, 300});
    EXPECT_EQ(vorello::IsFullScreenProgramRunning(onFirst.get()), 1);
}

namespace {

// A modal dialog on a thread of its own, owned by a window of that thread.
struct ModalDialog {
    vorello::unique_event shown;
    // Atomic because the dialog's thread writes these while the test's thread reads them.
    std::atomic<HWND> owner{nullptr}, dialog{nullptr};
    // -1 means that the dialog has not ended; EndedWithin waits for it to change.
    std::atomic<INT_PTR> result{-1};
    std::thread thread;

    // Ends the dialog only with IDABORT. A result of IDCANCEL in a test therefore shows that the
    // code under test ended it.
    static INT_PTR CALLBACK Proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
        if (message == WM_INITDIALOG) {
            ModalDialog* self = reinterpret_cast<ModalDialog*>(lparam);
            // Stored before the event is set, so that whoever wakes from the wait finds the handle
            // in place.
            self->dialog = hwnd;
            self->shown.SetEvent();
            return TRUE;
        }
        // The fixture's own way out, so that a failed check never leaves the thread in its loop.
        if (message == WM_COMMAND && LOWORD(wparam) == IDABORT) {
            EndDialog(hwnd, IDABORT);
            return TRUE;
        }
        return FALSE;
    }

    explicit ModalDialog(bool ownerIsDialog = false) {
        // Created before the thread starts, because the dialog procedure signals it from there.
        shown.create();
        thread = std::thread([this, ownerIsDialog] {
            HWND own = ownerIsDialog ? CreateWindowExW(0, L"#32770", L"owner", WS_POPUP, 0, 0, 50, 50, nullptr,
                                                       nullptr, nullptr, nullptr)
                                     : CreateWindowExW(0, L"VcUiTestWindow", L"owner", WS_POPUP, 0, 0, 50, 50,
                                                       nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
            owner = own;
            // A template of one empty dialog, aligned as the system wants it.
            alignas(4) WORD templ[16] = {};
            // The header takes 18 bytes of the 32. The zeros after it are read as three empty
            // entries, for no menu, the default dialog class and no title, and the item count
            // stays 0.
            DLGTEMPLATE* t = reinterpret_cast<DLGTEMPLATE*>(templ);
            t->style = WS_POPUP | WS_CAPTION | DS_MODALFRAME;
            t->cx = 80;
            t->cy = 40;
            // Runs the dialog's own message loop and returns only when the dialog has ended, so
            // the result is stored at that moment. The owner has to exist until then and is
            // destroyed afterwards.
            result = DialogBoxIndirectParamW(GetModuleHandleW(nullptr), t, own, &Proc, reinterpret_cast<LPARAM>(this));
            DestroyWindow(own);
        });
    }
    // Joining a thread whose dialog is still open would hang, so the destructor waits for the
    // dialog to appear and posts IDABORT. If the dialog has already ended, the post has no window
    // to reach and the join returns.
    ~ModalDialog() {
        if (!dialog) shown.wait(10000);
        if (HWND d = dialog) PostMessageW(d, WM_COMMAND, IDABORT, 0);
        if (thread.joinable()) thread.join();
    }
    bool Wait() { return shown.wait(10000); }
    // Polls every 10 ms. False means only that the dialog was still open when the time ran out,
    // which is how the tests check that a dialog stays.
    bool EndedWithin(DWORD ms) {
        for (DWORD t0 = GetTickCount(); GetTickCount() - t0 < ms; Sleep(10))
            if (result != -1) return true;
        return false;
    }
};

}  // namespace

TEST(CloseDialogs, EndsOnlyTheDialogsOfTheOwner) {
    // The owners are created with this class on the dialogs' threads, so it has to be registered
    // before the two objects start them.
    TestWindow::RegisterTestClass();
    ModalDialog a, b;
    ASSERT_TRUE(a.Wait());
    ASSERT_TRUE(b.Wait());
    // Both dialogs are open in the same process and differ only in their owner, so the owner must
    // be what selects the one to end.
    vorello::CloseDialogs(a.owner);
    EXPECT_TRUE(a.EndedWithin(10000));
    EXPECT_EQ(a.result, IDCANCEL);
    EXPECT_FALSE(b.EndedWithin(200)) << "another owner's dialog stays";
    // The given window itself is never ended, even when it is a dialog.
    vorello::CloseDialogs(b.dialog);
    EXPECT_FALSE(b.EndedWithin(200));
    vorello::CloseDialogs(b.owner);
    EXPECT_TRUE(b.EndedWithin(10000));
    EXPECT_EQ(b.result, IDCANCEL);
}

TEST(UiFramework, CreateAndCloseCommandsReachTheHost) {
    UiStandin s;
    s.Load();
    void* object = nullptr;
    int first = 1, second = 2;
    // The pointers and the number 77 are passed only to be found again in the record. The type
    // comes second in the record and the rest follow in the order of the arguments.
    EXPECT_EQ(vorello::CreateYVObjectByXtml(L"<xtml/>", &typeid(int), &object, &first, &second, 77), S_OK);
    YVRecordSeen seen = {};
    wchar_t text[64] = {};
    s.YVLast(&seen, text, 64);
    EXPECT_EQ(s.YVCalls(), 1);
    EXPECT_EQ(seen.zero, 0);
    EXPECT_EQ(seen.command, 10077);
    ASSERT_TRUE(seen.hasRecord);
    EXPECT_STREQ(text, L"<xtml/>");
    EXPECT_EQ(seen.fields[1], reinterpret_cast<UINT_PTR>(&typeid(int)));
    EXPECT_EQ(seen.fields[2], reinterpret_cast<UINT_PTR>(&object));
    EXPECT_EQ(seen.fields[3], reinterpret_cast<UINT_PTR>(&first));
    EXPECT_EQ(seen.fields[4], reinterpret_cast<UINT_PTR>(&second));
    EXPECT_EQ(seen.fields[5], 77u);

    // The host's result is reduced to two values: a success such as S_FALSE comes back as S_OK,
    // and a failure such as E_NOTIMPL as E_FAIL.
    s.SetYVResult(S_FALSE);
    EXPECT_EQ(vorello::CreateYVObjectByXtml(L"x", nullptr, &object, nullptr, nullptr, 0), S_OK);
    s.SetYVResult(E_NOTIMPL);
    EXPECT_EQ(vorello::CreateYVObjectByXtml(L"x", nullptr, &object, nullptr, nullptr, 0), E_FAIL);
    vorello::CloseYVObjects();
    s.YVLast(&seen, text, 64);
    EXPECT_EQ(seen.command, 10078);
    EXPECT_FALSE(seen.hasRecord);
    // Taken after an earlier close, so the second one has to leave the number of live objects
    // unchanged.
    long live = s.LiveObjects();
    vorello::CloseYVObjects();
    EXPECT_EQ(s.LiveObjects(), live) << "the host is released";
    // Without the host: E_FAIL, and nothing is called.
    s.SetResult(32, E_FAIL);
    EXPECT_EQ(vorello::CreateYVObjectByXtml(L"x", nullptr, &object, nullptr, nullptr, 0), E_FAIL);
    // Three creates and two closes reached the host. The last create, made without a host, must
    // not add a sixth.
    EXPECT_EQ(s.YVCalls(), 5);
}

namespace {

using Gdip = vctest::GdiplusScope;

// Writes a PNG whose pixel (x, y) is colour(x, y) as ARGB.
template <typename F>
bool WritePng(const std::wstring& path, int w, int h, F colour) {
    // The 32-bit ARGB format carries the alpha into the PNG, and the mask's alpha is what the test
    // compares.
    Gdiplus::Bitmap bitmap(w, h, PixelFormat32bppARGB);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) bitmap.SetPixel(x, y, Gdiplus::Color(colour(x, y)));
    CLSID png;
    return vctest::EncoderOf(L"image/png", png) && bitmap.Save(path.c_str(), &png, nullptr) == Gdiplus::Ok;
}

// Adds up the differences of the three colour bytes and leaves out the alpha in the top byte, so
// the range is 0 to 765. Between 0xFFFF0000 and 0x80F00A05 it is 15 + 10 + 5 = 30.
int Distance(Gdiplus::ARGB a, Gdiplus::ARGB b) {
    int d = 0;
    for (int shift = 0; shift < 24; shift += 8) d += abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF));
    return d;
}

}  // namespace

TEST(MaskedImage, TheSourceScaledToTheMaskWithTheMasksAlpha) {
    // Declared first so that it is destroyed last: GDI+ has to outlive the bitmaps made below.
    Gdip gdiplus;
    ScratchDir dir;
    const Gdiplus::ARGB quadrant[4] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF};
    // A 4x4 source of four 2x2 colour blocks, a 16x16 mask of varied alpha.
    ASSERT_TRUE(WritePng(dir.Path(L"source.png"), 4, 4, [&](int x, int y) { return quadrant[(y / 2) * 2 + x / 2]; }));
    // Gives values from 64 to 255, so no pixel is fully transparent and loses its colour. The
    // formula treats x and y differently: (1,0) gives 80 and (0,1) gives 65, so swapped axes would
    // show up.
    auto alpha = [](int x, int y) { return static_cast<BYTE>(64 + (x * 16 + y) % 192); };
    ASSERT_TRUE(WritePng(dir.Path(L"mask.png"), 16, 16,
                         [&](int x, int y) { return static_cast<Gdiplus::ARGB>(alpha(x, y)) << 24 | 0x123456; }));
    ASSERT_EQ(vorello::ConvertImageWithMask(dir.Path(L"source.png").c_str(), dir.Path(L"mask.png").c_str(),
                                            dir.Path(L"out.png").c_str()),
              1);
    // GDI+ keeps the file open as long as the bitmap exists. The bitmap is declared after the
    // directory, so it is released before the directory goes.
    Gdiplus::Bitmap out(dir.Path(L"out.png").c_str());
    ASSERT_EQ(out.GetLastStatus(), Gdiplus::Ok);
    ASSERT_EQ(out.GetWidth(), 16u);
    ASSERT_EQ(out.GetHeight(), 16u);
    int wrongAlpha = 0;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            Gdiplus::Color c;
            out.GetPixel(x, y, &c);
            if (c.GetA() != alpha(x, y)) ++wrongAlpha;
        }
    EXPECT_EQ(wrongAlpha, 0);
    // The middle of each quadrant shows the source's colour, scaled up.
    const POINT middles[4] = {{3, 3}, {12, 3}, {3, 12}, {12, 12}};
    for (int q = 0; q < 4; ++q) {
        Gdiplus::Color c;
        out.GetPixel(middles[q].x, middles[q].y, &c);
        // The tolerance leaves room for scaling and for alpha rounding. Any two of the four
        // colours are at least 510 apart, and the mask's own colour is far from all of them, so a
        // wrong quadrant or the mask showing through would still fail.
        EXPECT_LT(Distance(c.GetValue(), quadrant[q]), 60) << q << ": " << std::hex << c.GetValue();
    }
}

TEST(MaskedImage, FailuresGiveZero) {
    Gdip gdiplus;
    ScratchDir dir;
    ASSERT_TRUE(WritePng(dir.Path(L"a.png"), 2, 2, [](int, int) { return 0xFF808080u; }));
    std::wstring a = dir.Path(L"a.png"), missing = dir.Path(L"missing.png");
    // A missing mask first, then a missing source; the other input is a valid PNG each time.
    EXPECT_EQ(vorello::ConvertImageWithMask(a.c_str(), missing.c_str(), dir.Path(L"o1.png").c_str()), 0);
    EXPECT_EQ(vorello::ConvertImageWithMask(missing.c_str(), a.c_str(), dir.Path(L"o2.png").c_str()), 0);
    // The encoder exists but the PNG cannot be written: not saved, 0.
    std::wstring nowhere = dir.Path(L"no-such-folder\\out.png");
    EXPECT_EQ(vorello::ConvertImageWithMask(a.c_str(), a.c_str(), nowhere.c_str()), 0);
    EXPECT_EQ(GetFileAttributesW(nowhere.c_str()), INVALID_FILE_ATTRIBUTES);
    // The same input now succeeds, which shows that the zeros above came from the bad paths and
    // not from the picture.
    EXPECT_EQ(vorello::ConvertImageWithMask(a.c_str(), a.c_str(), dir.Path(L"ok.png").c_str()), 1);
}

TEST(WindowIcon, VistaOrWin7ByTheVersionNumbers) {
    unsigned long major = 0, minor = 0;
    vorello::GetOsVersion(major, minor);
    // The session reports Windows 10 (10.0): major at least 6, minor at most 1.
    EXPECT_EQ(major, 10u);
    // 10.0 meets both conditions, so the answer is 1 for Windows 10 despite the function's name.
    // By the same rule 6.0 and 6.1 give 1, and 6.2 gives 0.
    EXPECT_EQ(vorello::IsVistaOrWin7(), 1);
}
