// Safe window positions across one and two monitors, at the run's DPI, in
// logical units (CUtil) and in pixels (vorello::), and the skin manager's
// z-order gate.
#include <gtest/gtest.h>
#include <windows.h>

#include "display.h"
#include "loglines.h"
#include "monitorhelper.h"
#include "standin.h"
#include "uihelper.h"
#include "util.h"

using uitest::SameRect;
using uitest::Show;
using uitest::TestWindow;

namespace {

// SWP_NOZORDER also keeps the skin manager's gate out of the placement tests, because the gate is
// asked only when a call would change the z-order.
const UINT kQuiet = SWP_NOZORDER | SWP_NOACTIVATE;

// The rectangle comes in by value, so scaling it in place leaves the caller's copy logical.
// Expected values go through CUtil instead of a fixed factor, which lets the same figures hold at
// whatever DPI the run uses.
RECT Px(RECT logical) {
    CUtil::ScaleRECT(&logical);
    return logical;
}

RECT Logical(RECT px) {
    CUtil::UnscaleRECT(&px);
    return px;
}

// OffsetRect shifts both edges of an axis together, so a comparison with the result checks that
// the size was kept as well as the position.
RECT Moved(RECT r, int dx, int dy) {
    OffsetRect(&r, dx, dy);
    return r;
}

class Placement : public ::testing::Test {
protected:
    void SetUp() override {
        // Set before the body of a test runs, so the Px and Logical calls there all convert under
        // the same flag.
        CUtil::SetCommonDPIFlag(1);
        standin.Load();
    }
    UiStandin standin;
    // Taken to start at 0,0 and to be the work area as well: several tests expect a window flush
    // with primary.right or primary.bottom, or centred by halving them. A taskbar that reserved
    // space on this monitor would break those figures.
    RECT primary = uitest::Primary();
    // Somewhere a window starts, away from every rectangle the tests ask for.
    RECT start = {8, 8, 88, 68};
    // A default rectangle, logical.
    RECT fallback = {40, 40, 440, 340};
};

}  // namespace

// The result tells the two outcomes apart: nonzero when the window was moved, 0 when it was left
// where it was. Here part of the wanted rectangle lies on the monitor, and that is still not
// enough, since the caption strip decides.
TEST_F(Placement, CaptionAboveEveryWorkAreaGoesToTheDefault) {
    TestWindow w(start);
    LogLines log;
    int off = 0;
    RECT wanted = {100, -20, 500, 300};  // the body is visible, the caption strip is not
    EXPECT_NE(CUtil::MusicSetSafeWindowPos(0, w.get(), wanted, fallback, kQuiet, &off), 0);
    EXPECT_TRUE(SameRect(w.rect(), Px(fallback))) << Show(w.rect());
    EXPECT_EQ(off, 0);  // only a window on no monitor at all sets it
    // A monitor handle follows this text and differs between runs, so only the fixed part is
    // matched.
    EXPECT_TRUE(log.Has(L"]CUtil::MusicSetSafeWindowPos::MonitorFromRect+ hMonitor:")) << log.All();
}

// The second monitor, when present, lies around x 2000 and is 1024 pixels wide, so 4000 logical
// units is past both monitors at 96 DPI and further still at 144.
TEST_F(Placement, AWindowOnNoMonitorSetsTheOffScreenFlag) {
    TestWindow w(start);
    int off = 0;
    RECT wanted = {4000, 4000, 4400, 4300};
    EXPECT_NE(CUtil::MusicSetSafeWindowPos(0, w.get(), wanted, fallback, kQuiet, &off), 0);
    EXPECT_EQ(off, 1);
    EXPECT_TRUE(SameRect(w.rect(), Px(fallback))) << Show(w.rect());
    // The pointer may be null.
    EXPECT_NE(CUtil::MusicSetSafeWindowPos(0, w.get(), wanted, fallback, kQuiet, nullptr), 0);
}

// Without a flag the wanted rectangle is only judged, not applied. It is visible, so the call
// gives 0 and the window stays at start, although start is a different place. A caller who wants
// the move in any case has to pass SSWP_ALWAYS.
TEST_F(Placement, AVisibleWindowStaysUnlessFlagOneIsSet) {
    TestWindow w(start);
    RECT wanted = {100, 100, 500, 400};
    EXPECT_EQ(CUtil::MusicSetSafeWindowPos(0, w.get(), wanted, fallback, kQuiet, nullptr), 0);
    EXPECT_TRUE(SameRect(w.rect(), start)) << Show(w.rect());
    EXPECT_NE(CUtil::MusicSetSafeWindowPos(SSWP_ALWAYS, w.get(), wanted, fallback, kQuiet, nullptr), 0);
    EXPECT_TRUE(SameRect(w.rect(), Px(wanted))) << Show(w.rect());
}

TEST_F(Placement, AllWorkAreaPushesAHangingWindowInsideAndKeepsItsSize) {
    TestWindow w(start);
    LogLines log;
    // The monitor's edge is turned into logical units first, so the 400 unit wide window hangs
    // over by 50 units at any DPI: about 50 pixels at 96 and about 75 at 144.
    int right = CUtil::UnscaleX(primary.right);
    RECT wanted = {right - 350, 100, right + 50, 400};  // hangs over the right edge
    RECT px = Px(wanted);
    // Checked before the call because the expected shift is computed from this overhang; if
    // rounding removed it there would be nothing to push back.
    ASSERT_GT(px.right, primary.right);
    EXPECT_NE(CUtil::MusicSetSafeWindowPos(SSWP_ALLWORKAREA, w.get(), wanted, fallback, kQuiet, nullptr), 0);
    // The shift is primary.right - px.right, a negative number, applied to both the left and the
    // right edge. The right edge ends exactly on the monitor's edge and the top is unchanged.
    EXPECT_TRUE(SameRect(w.rect(), Moved(px, primary.right - px.right, 0))) << Show(w.rect());
    EXPECT_TRUE(log.Has(L"]CUtil::MusicSetSafeWindowPos::SSWP_ALLWORKAREA+right")) << log.All();

    // Fully inside: nothing to do, nothing moves.
    RECT inside = {100, 100, 400, 300};
    // The window now stands where the push put it, not at start, so that place is the one to
    // compare with. It also differs from inside, which shows that a rectangle already in the work
    // area is not applied.
    RECT before = w.rect();
    EXPECT_EQ(CUtil::MusicSetSafeWindowPos(SSWP_ALLWORKAREA, w.get(), inside, fallback, kQuiet, nullptr), 0);
    EXPECT_TRUE(SameRect(w.rect(), before)) << Show(w.rect());
}

TEST_F(Placement, AllWorkAreaLeavesAnOversizedWindowOnTheRightAndBottomEdges) {
    TestWindow w(start);
    // In pixels, since the vorello form is called. The window is 400 wider and 200 taller than the
    // monitor, so no position can bring all four edges inside.
    RECT pxWanted = {-100, 0, primary.right + 300, primary.bottom + 200};
    EXPECT_NE(vorello::SetSafeWindowPos(SSWP_ALLWORKAREA, w.get(), pxWanted, fallback, kQuiet, nullptr), 0);
    RECT r = w.rect();
    // With right and bottom flush, the left edge ends at -400 and the top at -200. The overflow
    // goes to the left and the top, and the size is not reduced to fit.
    EXPECT_EQ(r.right, primary.right) << Show(r);
    EXPECT_EQ(r.bottom, primary.bottom) << Show(r);
    EXPECT_EQ(r.right - r.left, pxWanted.right - pxWanted.left);
    EXPECT_EQ(r.bottom - r.top, pxWanted.bottom - pxWanted.top);
}

TEST_F(Placement, NearWindowTriesGoInOrderAndTakeTheFirstOnAMonitor) {
    TestWindow w(start);
    // The near window sits on the primary's bottom edge: below it is off screen.
    TestWindow nearWnd(RECT{100, primary.bottom - 100, 500, primary.bottom});
    // Off every monitor, which is what starts the tries around the near window. Only the size of
    // this rectangle survives a try; its position is replaced by one next to the near window.
    RECT wanted = {4000, 4000, 4200, 4100};
    RECT px = Px(wanted);
    // Measured in pixels because the near window's rectangle, to which the size is added, is in
    // pixels too.
    LONG width = px.right - px.left, height = px.bottom - px.top;
    LogLines log;
    EXPECT_NE(CUtil::MusicSetSafeWindowPos(SSWP_BOTTOM | SSWP_RIGHT | SSWP_TOP, w.get(), wanted, fallback,
                                           nearWnd.get(), kQuiet),
              0);
    // Right of the near window with the tops level. At 96 DPI the window is 100 pixels high and
    // ends exactly at the monitor's bottom; at 144 DPI it is 150 high and hangs 50 below, and is
    // still taken. A try has to land on a monitor, not fit inside it.
    RECT expected = {500, primary.bottom - 100, 500 + width, primary.bottom - 100 + height};
    EXPECT_TRUE(SameRect(w.rect(), expected)) << Show(w.rect()) << " want " << Show(expected);
    // Offsets in the joined log show the order of the tries: the bottom line must come before the
    // right one. Top was asked for as well, but its line must be missing because right was already
    // accepted.
    std::string all = log.All();
    size_t bottom = all.find("::SSWP_BOTTOM l:"), rightTry = all.find("::SSWP_RIGHT l:");
    EXPECT_NE(bottom, std::string::npos) << all;
    EXPECT_LT(bottom, rightTry) << all;
    EXPECT_EQ(all.find("::SSWP_TOP l:"), std::string::npos) << "tries stop at the first taken";
    EXPECT_NE(all.find("]CUtil::MusicSetSafeWindowPos[1] l:"), std::string::npos) << all;

    // No try fits, or no near window: the default.
    EXPECT_NE(CUtil::MusicSetSafeWindowPos(SSWP_BOTTOM, w.get(), wanted, fallback, nearWnd.get(), kQuiet), 0);
    EXPECT_TRUE(SameRect(w.rect(), Px(fallback))) << Show(w.rect());
    // The window is taken away from the default rectangle, so that finding it there again can only
    // be the work of the next call. SWP_NOSIZE makes the two zero sizes ignored.
    SetWindowPos(w.get(), nullptr, start.left, start.top, 0, 0, SWP_NOSIZE | kQuiet);
    EXPECT_NE(CUtil::MusicSetSafeWindowPos(SSWP_RIGHT, w.get(), wanted, fallback, nullptr, kQuiet), 0);
    EXPECT_TRUE(SameRect(w.rect(), Px(fallback))) << Show(w.rect());

    // A visible position without flag 1 is left alone.
    RECT visible = {100, 100, 300, 200};
    RECT before = w.rect();
    // A near window and a direction are both given, but the tries begin only once the wanted
    // rectangle has failed the visibility check.
    EXPECT_EQ(CUtil::MusicSetSafeWindowPos(SSWP_RIGHT, w.get(), visible, fallback, nearWnd.get(), kQuiet), 0);
    EXPECT_TRUE(SameRect(w.rect(), before));
}

// The default is compared without Px. At 144 DPI a form that scaled its input would put the window
// at 45,45,495,345 instead of 30,30,330,230.
TEST_F(Placement, PixelFormsTakeAndGivePixels) {
    TestWindow w(start);
    TestWindow nearWnd(RECT{100, primary.bottom - 100, 500, primary.bottom});
    RECT wanted = {6000, 6000, 6300, 6200};
    RECT def = {30, 30, 330, 230};
    LogLines log;
    int off = 0;
    EXPECT_NE(vorello::SetSafeWindowPos(0, w.get(), wanted, def, kQuiet, &off), 0);
    EXPECT_EQ(off, 1);
    EXPECT_TRUE(SameRect(w.rect(), def)) << Show(w.rect());
    EXPECT_TRUE(log.Has(L"str is:BOOL SetSafeWindowPos uFlags")) << log.All();
    EXPECT_FALSE(log.Has(L"CUtil::MusicSetSafeWindowPos")) << "the pixel forms write no placement lines";

    EXPECT_NE(vorello::SetSafeWindowPos(SSWP_RIGHT, w.get(), wanted, def, nearWnd.get(), kQuiet), 0);
    // The wanted 300x200 size set to the right of the near window, tops level: x runs from 500 to
    // 800, and y from 100 above the monitor's bottom to 100 below it. The lower half is off the
    // screen and the position is still accepted.
    EXPECT_TRUE(SameRect(w.rect(), RECT{500, primary.bottom - 100, 800, primary.bottom + 100})) << Show(w.rect());
    // One LogLines collects both calls. The "-2" belongs to the near-window form alone, so the
    // line from the first call cannot satisfy this check.
    EXPECT_TRUE(log.Has(L"str is:BOOL SetSafeWindowPos-2 uFlags")) << log.All();

    // A visible caption strip and flag 1 clear: 0, no move.
    RECT before = w.rect();
    EXPECT_EQ(vorello::SetSafeWindowPos(0, w.get(), RECT{50, 50, 250, 150}, def, kQuiet, nullptr), 0);
    EXPECT_TRUE(SameRect(w.rect(), before));
}

TEST_F(Placement, TheSecondMonitorCountsOnlyWhenItIsThere) {
    TestWindow w(start);
    // Chosen in pixels, where the monitors' layout is known, then turned into logical units for
    // the call, which scales them up again.
    RECT onSecond = Logical(RECT{2000, 100, 2400, 400});
    // The second monitor is 768 high, so y 900 is below it while x 2000 is right of the primary.
    // Each monitor has to be tested by itself for this to count as off screen.
    RECT inTheGap = Logical(RECT{2000, 900, 2400, 1000});  // right of the primary, below the second
    // The same call has two right answers, so it is made once and judged in the branch that fits
    // the session.
    int result = CUtil::MusicSetSafeWindowPos(0, w.get(), onSecond, fallback, kQuiet, nullptr);
    if (uitest::TwoMonitors()) {
        EXPECT_EQ(result, 0);
        EXPECT_TRUE(SameRect(w.rect(), start)) << Show(w.rect());
    } else {
        EXPECT_NE(result, 0);
        EXPECT_TRUE(SameRect(w.rect(), Px(fallback))) << Show(w.rect());
    }
    // With one monitor the window already stands at the default, and the last check would then
    // prove nothing. Moving it back first makes both sessions start the second call from the same
    // corner.
    SetWindowPos(w.get(), nullptr, start.left, start.top, 0, 0, SWP_NOSIZE | kQuiet);
    int off = 0;
    EXPECT_NE(CUtil::MusicSetSafeWindowPos(0, w.get(), inTheGap, fallback, kQuiet, &off), 0);
    EXPECT_EQ(off, 1);
    EXPECT_TRUE(SameRect(w.rect(), Px(fallback))) << Show(w.rect());
}

TEST_F(Placement, MonitorCornersOfAWindow) {
    RECT second = uitest::SecondMonitor();
    // With one monitor the name no longer fits: the window is placed on the primary instead, and
    // the expected corners are the primary's.
    TestWindow onSecond(uitest::TwoMonitors() ? RECT{2000, 100, 2400, 400} : RECT{100, 100, 500, 400});
    // Starting at -1 makes the expected 0 something the call has to write.
    int x = -1, y = -1;
    CUtil::MusicGetMonitorFromWindowLeftTopPoint(onSecond.get(), x, y);
    int px = -1, py = -1;
    vorello::GetMonitorFromWindowLeftTopPoint(onSecond.get(), px, py);
    int l, r, t, b;
    CUtil::MusicGetMonitorFromWindowLeftTopPoints(onSecond.get(), l, r, t, b);
    int pl, pr, pt, pb;
    vorello::GetMonitorFromWindowLeftTopPoints(onSecond.get(), pl, pr, pt, pb);
    if (!uitest::TwoMonitors()) {
        EXPECT_EQ(x, 0);
        EXPECT_EQ(y, 0);
        EXPECT_EQ(px, 0);
        EXPECT_EQ(py, 0);
        EXPECT_EQ(pr, primary.right);
        EXPECT_EQ(pb, primary.bottom);
        EXPECT_EQ(r, CUtil::UnscaleX(primary.right));
        return;
    }
    EXPECT_EQ(x, CUtil::UnscaleX(second.left));
    EXPECT_EQ(y, 0);
    EXPECT_EQ(px, second.left);
    EXPECT_EQ(py, second.top);
    RECT logical = Logical(second);
    EXPECT_EQ(l, logical.left);
    EXPECT_EQ(r, logical.right);
    EXPECT_EQ(t, logical.top);
    EXPECT_EQ(b, logical.bottom);
    EXPECT_EQ(pl, second.left);
    EXPECT_EQ(pr, second.right);
    EXPECT_EQ(pt, second.top);
    EXPECT_EQ(pb, second.bottom);

    // Where a 400x300 window centred on that monitor starts.
    TestWindow child(RECT{0, 0, 400, 300});
    vorello::GetMonitorFromWindowLeftTopPointWhenCenter(onSecond.get(), child.get(), px, py);
    // Half the monitor minus half the window: with 1024x768 that is 512 - 200 = 312 from the left
    // and 384 - 150 = 234 from the top.
    EXPECT_EQ(px, second.left + (second.right - second.left) / 2 - 200);
    EXPECT_EQ(py, second.top + (second.bottom - second.top) / 2 - 150);
    CUtil::MusicGetMonitorFromWindowLeftTopPointWhenCenter(onSecond.get(), child.get(), x, y);
    // The logical answer is the pixel answer converted, not a centring worked out afresh in
    // logical units. At 144 DPI an offset of 312 pixels corresponds to 208 units. UnscaleX serves
    // for y too, the factor being the same on both axes.
    EXPECT_EQ(x, CUtil::UnscaleX(px));
    EXPECT_EQ(y, CUtil::UnscaleX(py));
}

// The monitor lookup has to admit that there is none. Falling back to the nearest or the primary
// monitor would give real corners here and a nonzero result from the two info calls.
TEST_F(Placement, AWindowOnNoMonitorHasNoCorners) {
    TestWindow lost(RECT{7000, 7000, 7100, 7100});
    // Ones, so that the zeros have to be written by the call.
    int l = 1, r = 1, t = 1, b = 1;
    vorello::GetMonitorFromWindowLeftTopPoints(lost.get(), l, r, t, b);
    // The OR of the four is 0 only when each of them is 0, negative values included.
    EXPECT_EQ(l | r | t | b, 0);
    CUtil::MusicGetMonitorFromWindowLeftTopPoints(lost.get(), l, r, t, b);
    EXPECT_EQ(l | r | t | b, 0);
    MONITORINFO info = {sizeof(info)};
    EXPECT_EQ(vorello::GetMonitorInfoByHwnd(lost.get(), info), 0);
    EXPECT_EQ(CUtil::MusicGetMonitorInfoByHwnd(lost.get(), info), 0);
}

// The second argument's window picks the monitor and the first is the one centred on it. When that
// monitor is the primary, or there is none, the result is 0 and nothing moves.
TEST_F(Placement, CentringHappensOnlyOnASecondMonitor) {
    TestWindow w(RECT{10, 10, 410, 310});
    TestWindow playerOnPrimary(RECT{100, 100, 300, 300});
    EXPECT_EQ(CUtil::MusicCenterMonitorWindow(w.get(), playerOnPrimary.get()), 0);
    EXPECT_EQ(vorello::CenterMonitorWindow(w.get(), playerOnPrimary.get()), 0);
    EXPECT_TRUE(SameRect(w.rect(), RECT{10, 10, 410, 310}));
    TestWindow lostPlayer(RECT{7000, 7000, 7100, 7100});
    EXPECT_EQ(vorello::CenterMonitorWindow(w.get(), lostPlayer.get()), 0);
    if (!uitest::TwoMonitors()) return;

    RECT second = uitest::SecondMonitor();
    TestWindow playerOnSecond(RECT{2000, 100, 2200, 300});
    LogLines log;
    EXPECT_NE(CUtil::MusicCenterMonitorWindow(w.get(), playerOnSecond.get()), 0);
    // The monitor is 1024x768 and the window 400x300, so it starts 312 from the monitor's left and
    // 234 from the top. Right and bottom are filled in just below.
    RECT centred = {second.left + (1024 - 400) / 2, (768 - 300) / 2, 0, 0};
    centred.right = centred.left + 400;
    centred.bottom = centred.top + 300;
    EXPECT_TRUE(SameRect(w.rect(), centred)) << Show(w.rect());
    EXPECT_TRUE(log.Has(L"]CUtil::MusicCenterMonitorWindow::SetWindowPos l:")) << log.All();
    // Both forms should end at the same place, so the window is moved away first; otherwise the
    // second check would pass without a move.
    SetWindowPos(w.get(), nullptr, 10, 10, 0, 0, SWP_NOSIZE | kQuiet);
    EXPECT_NE(vorello::CenterMonitorWindow(w.get(), playerOnSecond.get()), 0);
    EXPECT_TRUE(SameRect(w.rect(), centred)) << Show(w.rect());
}

TEST_F(Placement, CloseToAWindowGoesBelowItOrAboveWhenBelowLeavesTheWorkArea) {
    TestWindow reference(RECT{100, 100, 500, 300});
    TestWindow w(RECT{700, 50, 900, 250});
    CUtil::MusicMoveWindowCloseToWindow(w.get(), reference.get(), 2);
    // Only the vertical position follows the reference window: the top goes to its bottom edge,
    // 300, while x stays at 700 and the size at 200x200. The figures are plain pixels for the
    // CUtil form too.
    EXPECT_TRUE(SameRect(w.rect(), RECT{700, 300, 900, 500})) << Show(w.rect());

    TestWindow low(RECT{100, primary.bottom - 150, 500, primary.bottom - 50});
    vorello::MoveWindowCloseToWindow(w.get(), low.get(), 2);
    // Below the low window the 200 high window would run from 50 above the monitor's bottom to 150
    // past it. It goes above instead, its bottom on the low window's top: 150 + 200 = 350 above
    // the monitor's bottom.
    EXPECT_TRUE(SameRect(w.rect(), RECT{700, primary.bottom - 350, 900, primary.bottom - 150})) << Show(w.rect());

    LogLines log;
    RECT before = w.rect();
    // With 0 in place of 2 the call leaves the window alone and only writes a log line.
    vorello::MoveWindowCloseToWindow(w.get(), reference.get(), 0);
    EXPECT_TRUE(SameRect(w.rect(), before));
    EXPECT_TRUE(log.Has(L"File:monitorhelper, line:")) << log.All();
}

TEST_F(Placement, TheSkinManagerMayRefuseAZOrderChange) {
    TestWindow w(start);
    // With this value at 1 a z-order change is refused. A null insert-after counts as one unless
    // SWP_NOZORDER is given, because HWND_TOP is null as well. A refusal drops the whole call, so
    // position and size stay unchanged too.
    standin.SetSkinValue(395, 1);
    EXPECT_EQ(CUtil::SetWindowPos(w.get(), nullptr, 20, 30, 100, 90, SWP_NOACTIVATE), 0);
    // Counted after the first call, so anything created once and kept is already included. The
    // second call must then leave the number as it found it.
    long live = standin.LiveObjects();
    EXPECT_EQ(CUtil::SetWindowPos(w.get(), nullptr, 20, 30, 100, 90, SWP_NOACTIVATE), 0);
    EXPECT_TRUE(SameRect(w.rect(), start));
    EXPECT_EQ(standin.SkinCalls(395), 2);
    EXPECT_EQ(standin.LiveObjects(), live) << "the skin manager is released";

    // No z-order change, or an explicit insert-after window: never asked.
    EXPECT_NE(CUtil::SetWindowPos(w.get(), nullptr, 20, 30, 100, 90, SWP_NOZORDER | SWP_NOACTIVATE), 0);
    EXPECT_TRUE(SameRect(w.rect(), RECT{20, 30, 120, 120})) << Show(w.rect());
    EXPECT_NE(CUtil::SetWindowPos(w.get(), HWND_BOTTOM, 25, 30, 100, 90, SWP_NOACTIVATE), 0);
    EXPECT_EQ(w.rect().left, 25);
    // Still 2: neither of the two calls above reached the skin manager, although its value would
    // have refused them.
    EXPECT_EQ(standin.SkinCalls(395), 2);

    // The logical-unit moves go through the gate too.
    EXPECT_EQ(CUtil::MusicSetWindowPosEx(w.get(), nullptr, 40, 40, 100, 100, SWP_NOACTIVATE, nullptr, false), 0);
    // SSWP_ALWAYS would normally force the move, but the flags lack SWP_NOZORDER, so the refusal
    // comes through as 0 and the window keeps its left edge at 25.
    EXPECT_EQ(CUtil::MusicSetSafeWindowPos(SSWP_ALWAYS, w.get(), fallback, fallback, SWP_NOACTIVATE, nullptr), 0);
    EXPECT_EQ(w.rect().left, 25);
    EXPECT_EQ(standin.SkinCalls(395), 4);

    // Allowing the change does not skip the question: the count still goes up to 5.
    standin.SetSkinValue(395, 0);
    EXPECT_NE(CUtil::SetWindowPos(w.get(), nullptr, 50, 60, 100, 90, SWP_NOACTIVATE), 0);
    EXPECT_EQ(w.rect().left, 50);
    EXPECT_EQ(standin.SkinCalls(395), 5);

    // Without a skin manager the change goes through.
    standin.SetSkinValue(395, 1);
    standin.SetResult(4, E_FAIL);
    EXPECT_NE(CUtil::SetWindowPos(w.get(), nullptr, 70, 60, 100, 90, SWP_NOACTIVATE), 0);
    EXPECT_EQ(w.rect().left, 70);
    // A null window gives 1, not the 0 of a refusal, so callers cannot read every nonzero result
    // as a window having moved.
    EXPECT_EQ(CUtil::SetWindowPos(nullptr, nullptr, 0, 0, 0, 0, 0), 1);
}

TEST_F(Placement, KeepOnMonitorCentresAPointThatIsInNoWorkArea) {
    TestWindow w(start);
    EXPECT_NE(CUtil::MusicSetWindowPosEx(w.get(), nullptr, 4000, 4000, 400, 300, kQuiet, nullptr, true), 0);
    // The size is given in logical units and centred after scaling: 400x300 at 96 DPI, 600x450 at
    // 144. The halves below rely on the primary starting at 0,0.
    int cx = CUtil::ScaleX(400), cy = CUtil::ScaleX(300);
    RECT r = w.rect();
    EXPECT_EQ(r.left, (primary.right - cx) / 2) << Show(r);
    EXPECT_EQ(r.top, (primary.bottom - cy) / 2) << Show(r);
    EXPECT_EQ(r.right - r.left, cx);
    // This point is in a work area, so the position is used as given, with the same last argument.
    EXPECT_NE(CUtil::MusicSetWindowPosEx(w.get(), nullptr, 100, 60, 400, 300, kQuiet, nullptr, true), 0);
    EXPECT_TRUE(SameRect(w.rect(), Px(RECT{100, 60, 500, 360}))) << Show(w.rect());
    EXPECT_EQ(CUtil::MusicSetWindowPosEx(nullptr, nullptr, 0, 0, 0, 0, 0, nullptr, true), 1);
}

TEST_F(Placement, LogicalWindowOperations) {
    TestWindow w(RECT{30, 60, 330, 210});
    RECT r;
    EXPECT_NE(CUtil::MusicGetWindowRect(w.get(), &r), 0);
    EXPECT_TRUE(SameRect(r, Logical(RECT{30, 60, 330, 210}))) << Show(r);
    // Takes a position and a size, while the check compares edges: 20 + 200 = 220 and 40 + 100 =
    // 140, all scaled to pixels.
    EXPECT_NE(CUtil::MusicMoveWindow(w.get(), 20, 40, 200, 100, FALSE), 0);
    EXPECT_TRUE(SameRect(w.rect(), Px(RECT{20, 40, 220, 140}))) << Show(w.rect());
    // A null window gives 0 here, unlike the position calls, which give 1.
    EXPECT_EQ(CUtil::MusicShowWindow(nullptr, SW_SHOW), 0);
    MONITORINFO info = {sizeof(info)};
    EXPECT_EQ(CUtil::MusicGetMonitorInfoByHwnd(w.get(), info), 1);
    EXPECT_TRUE(SameRect(info.rcMonitor, Logical(primary))) << Show(info.rcMonitor);
    EXPECT_NE(info.dwFlags & MONITORINFOF_PRIMARY, 0u);
    // Clears cbSize as well. GetMonitorInfo needs it filled in, so the wrapper has to do that
    // itself, as the check on cbSize shows.
    info = MONITORINFO{};
    EXPECT_EQ(vorello::GetMonitorInfoByHwnd(w.get(), info), 1);
    EXPECT_EQ(info.cbSize, sizeof(MONITORINFO));
    EXPECT_TRUE(SameRect(info.rcMonitor, primary));
    // Set in pixels and read back in logical units: 300,150 stays the same at 96 DPI and becomes
    // 200,100 at 144.
    SetCursorPos(300, 150);
    POINT p;
    EXPECT_NE(CUtil::MusicGetCursorPos(&p), 0);
    EXPECT_EQ(p.x, CUtil::UnscaleX(300));
    EXPECT_EQ(p.y, CUtil::UnscaleX(150));
}

TEST_F(Placement, MusicSetWindowPosLogsEvenForANullWindow) {
    LogLines log;
    EXPECT_EQ(vorello::MusicSetWindowPos(nullptr, nullptr, 1, 2, 3, 4, 5, L"tag here"), 1);
    EXPECT_TRUE(log.Has(L"vorello::MusicSetWindowPos, hwnd is:0, hwnd after is:0, x,y,cx,cy is:1,2,3,4, flag "
                        L"is:5,str is:tag here"))
        << log.All();
    // Without a tag the line ends right after the flags, which is why the newline is part of the
    // text looked for. The flag is 6 instead of 5 so that the line from the first call cannot
    // match.
    EXPECT_EQ(vorello::MusicSetWindowPos(nullptr, nullptr, 1, 2, 3, 4, 6), 1);
    EXPECT_TRUE(log.Has(L"x,y,cx,cy is:1,2,3,4, flag is:6\n")) << log.All();
}

TEST_F(Placement, ModifyWindowStyleChangesOnlyWhatDiffers) {
    TestWindow w(start);
    LogLines log;
    DWORD style = static_cast<DWORD>(GetWindowLongW(w.get(), GWL_STYLE));
    // The first call removes and adds WS_POPUP at once. That leaves the style as it was only if
    // the bit is already set, so this is checked beforehand.
    ASSERT_NE(style & WS_POPUP, 0u);
    // The third argument holds the bits to remove and the fourth the bits to add. The outcome
    // equals the current style, so the result is 0 and even SWP_FRAMECHANGED causes no refresh.
    EXPECT_EQ(vorello::ModifyWindowStyle(w.get(), GWL_STYLE, WS_POPUP, WS_POPUP, SWP_FRAMECHANGED), 0);
    EXPECT_FALSE(log.Has(L"ModifyWindowStyle")) << log.All();
    EXPECT_EQ(vorello::ModifyWindowStyle(w.get(), GWL_EXSTYLE, 0, WS_EX_TOPMOST, 0), 1);
    EXPECT_FALSE(log.Has(L"ModifyWindowStyle")) << "no refresh without SWP flags";
    EXPECT_EQ(vorello::ModifyWindowStyle(w.get(), GWL_STYLE, 0, WS_BORDER, SWP_FRAMECHANGED), 1);
    EXPECT_NE(GetWindowLongW(w.get(), GWL_STYLE) & WS_BORDER, 0);
    // 55 is the caller's SWP_FRAMECHANGED (32) added to SWP_NOSIZE (1), SWP_NOMOVE (2),
    // SWP_NOZORDER (4) and SWP_NOACTIVATE (16). The refresh redraws the frame without moving,
    // resizing, reordering or activating the window.
    EXPECT_TRUE(log.Has(L"flag is:55,str is:static BOOL ModifyWindowStyle SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | "
                        L"SWP_NOACTIVATE"))
        << log.All();
    EXPECT_EQ(vorello::ModifyWindowStyle(nullptr, GWL_STYLE, 0, WS_BORDER, 0), 0);
    EXPECT_TRUE(log.Has(L"File:uihelper, line:")) << log.All();
    EXPECT_TRUE(log.Has(L"operation:hWnd != 0")) << log.All();
}
