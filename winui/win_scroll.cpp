// Scroll bars of windows.
#include <algorithm>

#include "winui/win_input.h"
#include "winui/win_metrics.h"
#include "winui/win_scroll.h"
#include "winui/win_state.h"

using namespace vxwin;

// Splits the bar into a square arrow button at each end, the track between them and a thumb inside
// the track. When the bar cannot scroll, the thumb is left as an empty rectangle at the track's
// start.
VXScrollBarParts VXScrollBarLayout(const RECT& Bar, bool Horizontal, const ScrollBar& B) {
  VXScrollBarParts p{};
  const int len = Horizontal ? Bar.right - Bar.left : Bar.bottom - Bar.top;
  const int thick = Horizontal ? Bar.bottom - Bar.top : Bar.right - Bar.left;
  // Square arrows, shrinking when the bar is shorter than both.
  const int arrow = std::max(0, std::min(thick, len / 2));
  const int track = std::max(0, len - 2 * arrow);
  auto along = [&](int a, int b) {
    return Horizontal ? RECT{Bar.left + a, Bar.top, Bar.left + b, Bar.bottom}
                      : RECT{Bar.left, Bar.top + a, Bar.right, Bar.top + b};
  };
  p.Arrow1 = along(0, arrow);
  p.Arrow2 = along(len - arrow, len);
  p.Track = along(arrow, arrow + track);
  p.Thumb = along(arrow, arrow);
  // Computed in 64 bits, so Max - Min + 1 cannot overflow even for the full int range.
  const int64_t range = int64_t(B.Max) - B.Min + 1;
  const int64_t page = std::max<int64_t>(B.Page, 1);
  // There is no thumb when the page covers the whole range, when the track has no room, or when
  // Disabled is 3.
  if (range - page <= 0 || track <= 0 || B.Disabled == 3) return p;
  const int minThumb = GetSystemMetrics(Horizontal ? SM_CXHTHUMB : SM_CYVTHUMB) / 2;
  // The thumb's length is the track scaled by page over range; with no page set, the system thumb
  // size is used. Track 66, page 10, range 100 gives 6. That is raised to half the thumb metric,
  // but never past the track.
  int64_t thumb = B.Page ? int64_t(track) * B.Page / range : GetSystemMetrics(Horizontal ? SM_CXHTHUMB : SM_CYVTHUMB);
  thumb = std::clamp<int64_t>(thumb, std::min(minThumb, track), track);
  // Maps Pos - Min, clamped to 0..range-page, linearly onto 0..track-thumb. Track 66, thumb 8,
  // range 100, page 10, Pos 45 gives 58*45/90 = 29.
  const int64_t at = int64_t(track - thumb) * std::clamp<int64_t>(int64_t(B.Pos) - B.Min, 0, range - page) / (range - page);
  p.Thumb = along(arrow + int(at), arrow + int(at + thumb));
  return p;
}

// Only SB_HORZ and SB_VERT have a bar in the window. Any other value gives null, and the callers
// then fail.
static ScrollBar* Bar(Window& w, int nBar) {
  if (nBar == SB_HORZ) return &w.HBar;
  if (nBar == SB_VERT) return &w.VBar;
  return nullptr;
}

// Keeps Page within the range and Pos within Min..Max-Page+1, the last position where a whole page
// still fits. Min 0, Max 99, Page 10 allows Pos 0..90. Max below Min makes the range 0, which
// forces Page to 0. The Min check comes last, so Min wins.
static void Normalise(ScrollBar& b) {
  int64_t range = int64_t(b.Max) - b.Min + 1;
  if (range < 0) range = 0;
  if (int64_t(b.Page) > range) b.Page = UINT(range);
  int64_t maxPos = int64_t(b.Max) - std::max<int64_t>(int64_t(b.Page) - 1, 0);
  if (b.Pos > maxPos) b.Pos = int(maxPos);
  if (b.Pos < b.Min) b.Pos = b.Min;
}

// Shows or hides bars by their style bits; the frame change resizes the
// client area and so sends WM_SIZE before this returns.
static void SetBarsVisible(HWND h, int wBar, bool show) {
  // The style changes under the lock. SetWindowPos runs only after the lock is released, because
  // it sends messages that can call back into this code.
  bool changed = false;
  {
    Lock l(S().M);
    Window* w = Find(h);
    if (!w) return;
    // Any value other than SB_HORZ or SB_VERT changes both bits.
    DWORD bits = wBar == SB_HORZ ? WS_HSCROLL : wBar == SB_VERT ? WS_VSCROLL : WS_HSCROLL | WS_VSCROLL;
    DWORD ns = show ? (w->Style | bits) : (w->Style & ~bits);
    changed = ns != w->Style;
    w->Style = ns;
  }
  if (changed) SetWindowPos(h, nullptr, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
}

int SetScrollInfo(HWND hwnd, int nBar, const SCROLLINFO* si, BOOL) {
  // Accepts the full structure or one 4 bytes shorter, which lacks nTrackPos; this function never
  // reads nTrackPos.
  if (!si || (si->cbSize != sizeof(SCROLLINFO) && si->cbSize != sizeof(SCROLLINFO) - 4)) return 0;
  int pos;
  int visibility = -1;  // -1 keep, 0 hide, 1 show
  {
    Lock l(S().M);
    Window* w = Find(hwnd);
    if (!w) return 0;
    ScrollBar* b = Bar(*w, nBar);
    if (!b) return 0;
    if (si->fMask & SIF_RANGE) {
      b->Min = si->nMin;
      b->Max = si->nMax;
    }
    if (si->fMask & SIF_PAGE) b->Page = si->nPage;
    if (si->fMask & SIF_POS) b->Pos = si->nPos;
    // Normalised after every field is applied, so a range and a position sent in one call are
    // checked against each other.
    Normalise(*b);
    pos = b->Pos;
    if (si->fMask & (SIF_RANGE | SIF_PAGE)) {
      // Nothing to scroll when the range is a single value, or when a nonzero page exceeds Max -
      // Min. With Min 0 and Max 99, Page 99 still scrolls but Page 100 does not.
      bool nothing = b->Min >= b->Max || (b->Page != 0 && int64_t(b->Page) > int64_t(b->Max) - b->Min);
      // With SIF_DISABLENOSCROLL the bar stays shown and its arrows are disabled instead. Only
      // range or page changes touch visibility at all.
      if (si->fMask & SIF_DISABLENOSCROLL) {
        b->Disabled = nothing ? ESB_DISABLE_BOTH : ESB_ENABLE_BOTH;
        visibility = 1;
      } else {
        visibility = nothing ? 0 : 1;
      }
    }
  }
  // Visibility changes after the lock is released, since SetBarsVisible takes the lock again and
  // may send WM_SIZE.
  if (visibility >= 0) SetBarsVisible(hwnd, nBar, visibility == 1);
  return pos;
}

BOOL GetScrollInfo(HWND hwnd, int nBar, SCROLLINFO* si) {
  if (!si) return FALSE;
  Lock l(S().M);
  Window* w = Find(hwnd);
  if (!w) return FALSE;
  ScrollBar* b = Bar(*w, nBar);
  // A mask with none of the SIF_ALL bits fails without filling anything.
  if (!b || !(si->fMask & SIF_ALL)) return FALSE;
  if (si->fMask & SIF_RANGE) {
    si->nMin = b->Min;
    si->nMax = b->Max;
  }
  if (si->fMask & SIF_PAGE) si->nPage = b->Page;
  if (si->fMask & SIF_POS) si->nPos = b->Pos;
  if (si->fMask & SIF_TRACKPOS) si->nTrackPos = b->TrackPos;
  return TRUE;
}

BOOL SetScrollRange(HWND hWnd, int nBar, int nMinPos, int nMaxPos, BOOL bRedraw) {
  // A span wider than INT32_MAX fails before anything changes.
  if (int64_t(nMaxPos) - nMinPos > INT32_MAX) return FALSE;
  SCROLLINFO si;
  si.fMask = SIF_RANGE;
  si.nMin = nMinPos;
  si.nMax = nMaxPos;
  if (!IsWindow(hWnd)) return FALSE;
  SetScrollInfo(hWnd, nBar, &si, bRedraw);
  return TRUE;
}

BOOL GetScrollRange(HWND hWnd, int nBar, int* lpMinPos, int* lpMaxPos) {
  SCROLLINFO si;
  si.fMask = SIF_RANGE;
  if (!GetScrollInfo(hWnd, nBar, &si)) return FALSE;
  if (lpMinPos) *lpMinPos = si.nMin;
  if (lpMaxPos) *lpMaxPos = si.nMax;
  return TRUE;
}

int SetScrollPos(HWND hWnd, int nBar, int nPos, BOOL bRedraw) {
  // Returns the position before the change, as read by GetScrollPos; that is 0 for a missing
  // window or bar.
  int old = GetScrollPos(hWnd, nBar);
  SCROLLINFO si;
  si.fMask = SIF_POS;
  si.nPos = nPos;
  SetScrollInfo(hWnd, nBar, &si, bRedraw);
  return old;
}

int GetScrollPos(HWND hWnd, int nBar) {
  SCROLLINFO si;
  si.fMask = SIF_POS;
  return GetScrollInfo(hWnd, nBar, &si) ? si.nPos : 0;
}

BOOL ShowScrollBar(HWND hWnd, int wBar, BOOL bShow) {
  // SB_CTL lies numerically between SB_HORZ and SB_BOTH, so it is rejected by its own test.
  if (!IsWindow(hWnd) || wBar < SB_HORZ || wBar > SB_BOTH || wBar == SB_CTL) return FALSE;
  SetBarsVisible(hWnd, wBar, bShow != FALSE);
  return TRUE;
}

BOOL EnableScrollBar(HWND hWnd, UINT wSBflags, UINT wArrows) {
  Lock l(S().M);
  Window* w = Find(hWnd);
  if (!w || wSBflags > SB_BOTH || wSBflags == SB_CTL) return FALSE;
  bool changed = false;
  for (int bar : {SB_HORZ, SB_VERT}) {
    if (wSBflags != SB_BOTH && int(wSBflags) != bar) continue;
    ScrollBar* b = Bar(*w, bar);
    // Only the two low bits of wArrows are kept and compared.
    changed |= b->Disabled != (wArrows & 3);
    b->Disabled = wArrows & 3;
  }
  // As on the platform: false when nothing changed.
  return changed ? TRUE : FALSE;
}

BOOL InitializeFlatSB(HWND hwnd) {
  Lock l(S().M);
  Window* w = Find(hwnd);
  if (!w) return FALSE;
  // Flat bars are only a flag here. The FlatSB_ calls below act on the same bars as the regular
  // calls.
  w->FlatBars = true;
  return TRUE;
}

HRESULT UninitializeFlatSB(HWND hwnd) {
  Lock l(S().M);
  Window* w = Find(hwnd);
  if (!w) return HRESULT(0x80004005);  // E_FAIL
  w->FlatBars = false;
  return 0;
}

int FlatSB_SetScrollInfo(HWND hwnd, int nBar, const SCROLLINFO* lpsi, BOOL redraw) {
  return SetScrollInfo(hwnd, nBar, lpsi, redraw);
}
BOOL FlatSB_GetScrollInfo(HWND hwnd, int nBar, SCROLLINFO* lpsi) { return GetScrollInfo(hwnd, nBar, lpsi); }
int FlatSB_SetScrollRange(HWND hwnd, int nBar, int nMinPos, int nMaxPos, BOOL bRedraw) {
  return SetScrollRange(hwnd, nBar, nMinPos, nMaxPos, bRedraw);
}
int FlatSB_SetScrollPos(HWND hwnd, int nBar, int nPos, BOOL bRedraw) { return SetScrollPos(hwnd, nBar, nPos, bRedraw); }
int FlatSB_GetScrollPos(HWND hwnd, int nBar) { return GetScrollPos(hwnd, nBar); }
BOOL FlatSB_ShowScrollBar(HWND hwnd, int wBar, BOOL bShow) { return ShowScrollBar(hwnd, wBar, bShow); }
BOOL FlatSB_EnableScrollBar(HWND hwnd, int wSBflags, UINT wArrows) {
  return EnableScrollBar(hwnd, UINT(wSBflags), wArrows);
}

UINT VXScrollBarDisabledArrows(HWND hwnd, int nBar) {
  Lock l(S().M);
  Window* w = Find(hwnd);
  ScrollBar* b = w ? Bar(*w, nBar) : nullptr;
  return b ? b->Disabled : 0;
}

bool VXFlatScrollBars(HWND hwnd) {
  Lock l(S().M);
  Window* w = Find(hwnd);
  return w && w->FlatBars;
}

// ---------------------------------------------------------------------------
// Scroll bars under the mouse: hit testing and the default handling of a
// press on a bar.

namespace vxwin {

// The bar's rectangle in screen coordinates, just outside the client area. It is empty when its
// style bit is off, so hit testing never finds that bar.
RECT BarRect(const Window& w, int Kind) {
  const DWORD bit = Kind == SB_HORZ ? WS_HSCROLL : WS_VSCROLL;
  if (!(w.Style & bit)) return RECT{0, 0, 0, 0};
  const RECT c = ClientInWindow(w);
  const POINT o = ScreenOrigin(w);
  if (Kind == SB_HORZ)
    return RECT{o.x + c.left, o.y + c.bottom, o.x + c.right, o.y + c.bottom + GetSystemMetrics(SM_CYHSCROLL)};
  return RECT{o.x + c.right, o.y + c.top, o.x + c.right + GetSystemMetrics(SM_CXVSCROLL), o.y + c.bottom};
}

// Tests run in this order: client area, horizontal bar, vertical bar, and the frame last. The
// corner square between two bars lies in neither bar, so FrameHit decides it.
LRESULT HitTest(const Window& w, POINT pt) {
  const POINT o = ScreenOrigin(w);
  const RECT whole{o.x, o.y, o.x + w.Rect.right - w.Rect.left, o.y + w.Rect.bottom - w.Rect.top};
  if (!PtInRect(&whole, pt)) return HTNOWHERE;
  const RECT c = ClientInWindow(w);
  const RECT client{o.x + c.left, o.y + c.top, o.x + c.right, o.y + c.bottom};
  if (PtInRect(&client, pt)) return HTCLIENT;
  RECT h = BarRect(w, SB_HORZ), v = BarRect(w, SB_VERT);
  if (PtInRect(&h, pt)) return HTHSCROLL;
  if (PtInRect(&v, pt)) return HTVSCROLL;
  return FrameHit(w, pt);
}

}  // namespace vxwin

namespace {

// Timer id for the repeat of a held arrow or track part.
constexpr UINT_PTR kRepeatTimer = 0xFFF0;

void SendScroll(HWND h, int Kind, int Code, int Pos) {
  // The position travels in the high word of wParam, so only its low 16 bits reach the window.
  SendMessageW(h, Kind == SB_HORZ ? WM_HSCROLL : WM_VSCROLL, MAKEWPARAM(Code, WORD(Pos)), 0);
}

// The held arrow or track part repeats while the button stays down.
void CALLBACK Repeat(HWND h, UINT, UINT_PTR, DWORD) {
  int kind, part;
  {
    Lock l(S().M);
    // Stops repeating once the button is released (BarWnd cleared) or a press on another window
    // takes over. A thumb drag never repeats.
    if (S().BarWnd != h || S().BarPart == SB_THUMBTRACK) {
      KillTimer(h, kRepeatTimer);
      return;
    }
    kind = S().BarKind;
    part = S().BarPart;
  }
  // Re-arming the same id replaces the timer. The first repeat comes 400 ms after the press, and
  // each later one 50 ms after the last.
  SetTimer(h, kRepeatTimer, 50, Repeat);
  SendScroll(h, kind, part, 0);
}

// The thumb's position for the mouse at a screen point (lock held).
int ThumbPosition(const Window& w, int Kind, POINT pt, int Grip) {
  const ScrollBar& b = Kind == SB_HORZ ? w.HBar : w.VBar;
  const bool horz = Kind == SB_HORZ;
  const VXScrollBarParts p = VXScrollBarLayout(BarRect(w, Kind), horz, b);
  const int thumb = horz ? p.Thumb.right - p.Thumb.left : p.Thumb.bottom - p.Thumb.top;
  const int track = horz ? p.Track.right - p.Track.left : p.Track.bottom - p.Track.top;
  // Grip is where within the thumb the press landed, so the thumb keeps that offset under the
  // mouse.
  const int at = (horz ? pt.x - p.Track.left : pt.y - p.Track.top) - Grip;
  const int64_t range = int64_t(b.Max) - b.Min + 1, page = std::max<int64_t>(b.Page, 1);
  if (track - thumb <= 0 || range - page <= 0) return b.Pos;
  // The inverse of the layout's mapping. With track 66, thumb 8, range 100 and page 10, a mouse 29
  // pixels into the free 58 gives 29*90/58 = 45.
  const int64_t v = int64_t(std::clamp(at, 0, track - thumb)) * (range - page) / (track - thumb);
  return int(b.Min + v);
}

}  // namespace

namespace vxwin {

bool DefBarMessage(HWND h, UINT Msg, WPARAM wParam, LPARAM lParam, LRESULT& Result) {
  Result = 0;
  // The point is in screen coordinates, held as the signed low and high words of lParam.
  const POINT pt{short(LOWORD(uintptr_t(lParam))), short(HIWORD(uintptr_t(lParam)))};
  switch (Msg) {
    case WM_NCHITTEST: {
      Lock l(S().M);
      Window* w = Find(h);
      // WM_NCHITTEST is always answered here, with HTNOWHERE for an unknown window.
      Result = w ? HitTest(*w, pt) : HTNOWHERE;
      return true;
    }
    case WM_NCLBUTTONDOWN: {
      // A press on anything other than a bar is left to the caller's other handling.
      if (wParam != WPARAM(HTHSCROLL) && wParam != WPARAM(HTVSCROLL)) return false;
      const int kind = wParam == WPARAM(HTHSCROLL) ? SB_HORZ : SB_VERT;
      int part = -1, pos = 0;
      {
        Lock l(S().M);
        Window* w = Find(h);
        if (!w) return true;
        const ScrollBar& b = kind == SB_HORZ ? w->HBar : w->VBar;
        const bool horz = kind == SB_HORZ;
        const VXScrollBarParts p = VXScrollBarLayout(BarRect(*w, kind), horz, b);
        const bool hasThumb = p.Thumb.right > p.Thumb.left && p.Thumb.bottom > p.Thumb.top;
        const int at = horz ? pt.x : pt.y;
        if (PtInRect(&p.Arrow1, pt)) {
          part = SB_LINEUP;
        } else if (PtInRect(&p.Arrow2, pt)) {
          part = SB_LINEDOWN;
        } else if (hasThumb && PtInRect(&p.Thumb, pt)) {
          part = SB_THUMBTRACK;
          // ThumbGrip records the press offset inside the thumb, which ThumbPosition uses during
          // the drag.
          S().ThumbGrip = at - (horz ? p.Thumb.left : p.Thumb.top);
          pos = b.Pos;
        } else if (hasThumb && PtInRect(&p.Track, pt)) {
          // A track press before the thumb pages up, one after it pages down. With no thumb, the
          // track ignores presses.
          part = at < (horz ? p.Thumb.left : p.Thumb.top) ? SB_PAGEUP : SB_PAGEDOWN;
        }
        // A press on no part is consumed without starting anything.
        if (part < 0) return true;
        S().BarWnd = h;
        S().BarKind = kind;
        S().BarPart = part;
      }
      // Capture keeps the move and release messages coming to this window while the button is
      // held.
      SetCapture(h);
      if (part == SB_THUMBTRACK) {
        // A thumb press reports the current position at once. Arrow and track presses send one
        // step now and start the repeat timer.
        SendScroll(h, kind, SB_THUMBTRACK, pos);
      } else {
        SendScroll(h, kind, part, 0);
        SetTimer(h, kRepeatTimer, 400, Repeat);
      }
      return true;
    }
    case WM_NCMOUSEMOVE: {
      int kind, pos;
      {
        Lock l(S().M);
        Window* w = Find(h);
        // Moves matter only during a thumb drag on this window.
        if (!w || S().BarWnd != h || S().BarPart != SB_THUMBTRACK) return false;
        kind = S().BarKind;
        pos = ThumbPosition(*w, kind, pt, S().ThumbGrip);
        (kind == SB_HORZ ? w->HBar : w->VBar).TrackPos = pos;
      }
      SendScroll(h, kind, SB_THUMBTRACK, pos);
      return true;
    }
    case WM_NCLBUTTONUP: {
      int kind, part, pos = 0;
      {
        Lock l(S().M);
        Window* w = Find(h);
        // A release with no press begun on this window is left to other handling.
        if (!w || S().BarWnd != h) return false;
        kind = S().BarKind;
        part = S().BarPart;
        if (part == SB_THUMBTRACK) pos = ThumbPosition(*w, kind, pt, S().ThumbGrip);
        // Clearing BarWnd under the lock makes a pending Repeat stop instead of firing again.
        S().BarWnd = nullptr;
      }
      KillTimer(h, kRepeatTimer);
      if (GetCapture() == h) ReleaseCapture();
      // A drag ends by reporting its final position. Every press, drag or not, then ends with
      // SB_ENDSCROLL.
      if (part == SB_THUMBTRACK) SendScroll(h, kind, SB_THUMBPOSITION, pos);
      SendScroll(h, kind, SB_ENDSCROLL, 0);
      return true;
    }
  }
  return false;
}

}  // namespace vxwin
