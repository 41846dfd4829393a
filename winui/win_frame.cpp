// The window's own frame under the mouse: which part of the border and
// caption lies at a point (WM_NCHITTEST), and what the default window
// procedure does with a press there: the caption moves the window and a
// sizing frame sizes it while the button stays down (SC_MOVE, SC_SIZE,
// within WM_GETMINMAXINFO's limits), the close box closes it once released
// over it (SC_CLOSE), as Alt+F4 does. Where a display's window manager
// draws the frame, the frame is the manager's and none of this is reached.
#include <algorithm>

#include "winui/display.h"
#include "winui/win_input.h"
#include "winui/win_metrics.h"
#include "winui/win_state.h"

using namespace vxwin;

namespace {

bool HasCaption(const Window& w) { return (w.Style & WS_CAPTION) == WS_CAPTION && !w.DisplayFrame; }

bool Sizing(LRESULT Part) { return Part >= HTLEFT && Part <= HTBOTTOMRIGHT; }

POINT PointOf(LPARAM l) { return POINT{short(LOWORD(uintptr_t(l))), short(HIWORD(uintptr_t(l)))}; }

constexpr WPARAM kF4 = WPARAM(VK_F1 + 3);

// The logical left button is down on the device now (lock held).
bool LeftHeld() {
  return S().Async[GetSystemMetrics(SM_SWAPBUTTON) ? VK_RBUTTON : VK_LBUTTON] & 0x80;
}

// The frame of the window whose picture changed (the close box pressed or
// let go) is shown again.
void Redraw(HWND h) {
  if (HWND top = VXTopLevelWindow(h)) NotifySurface(top);
}

// Lets go of the frame the mouse held (lock held): the window it was.
HWND Release() {
  HWND h = S().FrameWnd;
  S().FrameWnd = nullptr;
  S().FramePart = 0;
  S().CloseDown = false;
  return h;
}

// Ends the hold of h's frame: the capture goes, and a drag tells the window
// that the move or size is over (lock not held).
void EndHold(HWND h) {
  LRESULT part;
  {
    Lock l(S().M);
    if (S().FrameWnd != h) return;
    part = S().FramePart;
    Release();
  }
  if (GetCapture() == h) ReleaseCapture();
  if (part == HTCLOSE)
    Redraw(h);
  else
    SendMessageW(h, WM_EXITSIZEMOVE, 0, 0);
}

// The platform's default size limits of a window.
MINMAXINFO DefaultLimits(HWND h) {
  MINMAXINFO m{};
  {
    Lock l(S().M);
    const Window* w = Find(h);
    const int fx = w ? FrameX(*w) : 0, fy = w ? FrameY(*w) : 0;
    m.ptMaxSize = POINT{GetSystemMetrics(SM_CXSCREEN) + 2 * fx, GetSystemMetrics(SM_CYSCREEN) + 2 * fy};
    m.ptMaxPosition = POINT{-fx, -fy};
  }
  m.ptMinTrackSize = POINT{GetSystemMetrics(SM_CXMINTRACK), GetSystemMetrics(SM_CYMINTRACK)};
  m.ptMaxTrackSize = POINT{GetSystemMetrics(SM_CXMAXTRACK), GetSystemMetrics(SM_CYMAXTRACK)};
  return m;
}

// The size limits of a window being sized by the mouse: the platform's
// defaults, as the window changes them.
MINMAXINFO Limits(HWND h) {
  MINMAXINFO m = DefaultLimits(h);
  SendMessageW(h, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&m));
  return m;
}

// Moves or sizes the window whose frame the mouse holds by the way the
// mouse went since the press (lock not held).
void Track(HWND h, POINT pt) {
  LRESULT part;
  RECT r;
  {
    Lock l(S().M);
    if (S().FrameWnd != h || !Find(h)) return;
    part = S().FramePart;
    r = S().FrameRect;
    const int dx = pt.x - S().FrameFrom.x, dy = pt.y - S().FrameFrom.y;
    if (part == HTCAPTION) {
      OffsetRect(&r, dx, dy);
    } else {
      if (part == HTLEFT || part == HTTOPLEFT || part == HTBOTTOMLEFT) r.left += dx;
      if (part == HTRIGHT || part == HTTOPRIGHT || part == HTBOTTOMRIGHT) r.right += dx;
      if (part == HTTOP || part == HTTOPLEFT || part == HTTOPRIGHT) r.top += dy;
      if (part == HTBOTTOM || part == HTBOTTOMLEFT || part == HTBOTTOMRIGHT) r.bottom += dy;
    }
  }
  if (part == HTCAPTION) {
    SetWindowPos(h, nullptr, r.left, r.top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    return;
  }
  // Within the limits; the side held gives way, the opposite one stays.
  const MINMAXINFO m = Limits(h);
  const int w = std::max<int>(std::max<LONG>(m.ptMinTrackSize.x, 0), std::min<LONG>(r.right - r.left, m.ptMaxTrackSize.x));
  const int ht = std::max<int>(std::max<LONG>(m.ptMinTrackSize.y, 0), std::min<LONG>(r.bottom - r.top, m.ptMaxTrackSize.y));
  if (part == HTLEFT || part == HTTOPLEFT || part == HTBOTTOMLEFT)
    r.left = r.right - w;
  else
    r.right = r.left + w;
  if (part == HTTOP || part == HTTOPLEFT || part == HTTOPRIGHT)
    r.top = r.bottom - ht;
  else
    r.bottom = r.top + ht;
  {
    Lock l(S().M);
    if (S().FrameWnd != h) return;  // the limits' handler ended the drag
  }
  SetWindowPos(h, nullptr, r.left, r.top, w, ht, SWP_NOZORDER | SWP_NOACTIVATE);
}

}  // namespace

namespace vxwin {

RECT CaptionBand(const Window& w) {
  if (!HasCaption(w)) return RECT{0, 0, 0, 0};
  const int W = w.Rect.right - w.Rect.left, fx = FrameX(w), fy = FrameY(w);
  return RECT{fx, fy, std::max(fx, W - fx), fy + GetSystemMetrics(SM_CYCAPTION)};
}

RECT CloseBoxRect(const Window& w) {
  if (!(w.Style & WS_SYSMENU)) return RECT{0, 0, 0, 0};
  const RECT band = CaptionBand(w);
  // A button of the caption, two pixels in from its right end and its top.
  const int bw = GetSystemMetrics(SM_CXSIZE) - 2, bh = GetSystemMetrics(SM_CYSIZE) - 4;
  const RECT box{band.right - 2 - bw, band.top + 2, band.right - 2, band.top + 2 + bh};
  if (box.left < band.left || box.bottom > band.bottom || bw <= 0 || bh <= 0) return RECT{0, 0, 0, 0};
  return box;
}

HICON CaptionIcon(const Window& w) {
  if (!(w.Style & WS_SYSMENU) || !HasCaption(w) || !w.Class) return nullptr;
  return w.Class->Info.hIconSm ? w.Class->Info.hIconSm : w.Class->Info.hIcon;
}

bool CloseBoxPressed(const Window& w) {
  return S().FrameWnd == w.H && S().FramePart == HTCLOSE && S().CloseDown;
}

bool CloseBoxDisabled(const Window& w) { return w.Class && (w.Class->Info.style & CS_NOCLOSE); }

LRESULT FrameHit(const Window& w, POINT pt) {
  const POINT o = ScreenOrigin(w);
  const POINT p{pt.x - o.x, pt.y - o.y};  // window coordinates
  const int W = w.Rect.right - w.Rect.left, H = w.Rect.bottom - w.Rect.top;
  if (w.DisplayFrame) return HTBORDER;
  // A sizing frame: its sides, and its corners, which reach a caption
  // button's size along the sides.
  if ((w.Style & WS_THICKFRAME) && !(w.Style & WS_MAXIMIZE)) {
    const int fx = FrameX(w), fy = FrameY(w);
    const int cx = GetSystemMetrics(SM_CXSIZE), cy = GetSystemMetrics(SM_CYSIZE);
    if (p.y < fy) return p.x < fx + cx ? HTTOPLEFT : p.x >= W - fx - cx ? HTTOPRIGHT : HTTOP;
    if (p.y >= H - fy) return p.x < fx + cx ? HTBOTTOMLEFT : p.x >= W - fx - cx ? HTBOTTOMRIGHT : HTBOTTOM;
    if (p.x < fx) return p.y < fy + cy ? HTTOPLEFT : p.y >= H - fy - cy ? HTBOTTOMLEFT : HTLEFT;
    if (p.x >= W - fx) return p.y < fy + cy ? HTTOPRIGHT : p.y >= H - fy - cy ? HTBOTTOMRIGHT : HTRIGHT;
  }
  const RECT band = CaptionBand(w);
  if (PtInRect(&band, p)) {
    const int cx = GetSystemMetrics(SM_CXSIZE);
    if (CaptionIcon(w) && p.x < band.left + cx) return HTSYSMENU;
    if ((w.Style & WS_SYSMENU) && p.x >= band.right - cx) return HTCLOSE;
    return HTCAPTION;
  }
  return HTBORDER;
}

LRESULT FrameHeldPart(HWND h) { return S().FrameWnd && S().FrameWnd == h ? S().FramePart : 0; }

bool DefFrameMessage(HWND h, UINT Msg, WPARAM wParam, LPARAM lParam, LRESULT& Result) {
  Result = 0;
  switch (Msg) {
    case WM_NCLBUTTONDOWN: {
      const LRESULT part = LRESULT(wParam);
      if (part == HTCAPTION) {
        SendMessageW(h, WM_SYSCOMMAND, SC_MOVE + HTCAPTION, lParam);
        return true;
      }
      if (Sizing(part)) {
        SendMessageW(h, WM_SYSCOMMAND, SC_SIZE + WPARAM(part - HTLEFT + 1), lParam);
        return true;
      }
      if (part == HTCLOSE) {
        {
          Lock l(S().M);
          Window* w = Find(h);
          if (!w || !(w->Style & WS_SYSMENU) || CloseBoxDisabled(*w) || S().FrameWnd) return true;
          S().FrameWnd = h;
          S().FramePart = HTCLOSE;
          S().CloseDown = true;
        }
        SetCapture(h);
        Redraw(h);
        return true;
      }
      return part == HTSYSMENU;  // no window menu behind the icon
    }
    case WM_SYSCOMMAND: {
      const WPARAM cmd = wParam & 0xFFF0, how = wParam & 0x000F;
      if (cmd != SC_MOVE && cmd != SC_SIZE) return false;
      // Only the mouse moves or sizes a window here: the press that asked
      // for it, on the caption or on a side or corner of a sizing frame,
      // while the button is still down.
      const LRESULT part = cmd == SC_MOVE ? HTCAPTION : HTLEFT + LRESULT(how) - 1;
      if (cmd == SC_MOVE ? how != HTCAPTION : (how < 1 || how > 8)) return true;
      {
        Lock l(S().M);
        Window* w = Find(h);
        if (!w || w->DisplayFrame || (w->Style & WS_MAXIMIZE) || S().FrameWnd ||
            (cmd == SC_SIZE && !(w->Style & WS_THICKFRAME)))
          return true;
        // The button held as the queue has it (the press being handled), or
        // on the device: its release ends the drag.
        if (!(GetKeyState(VK_LBUTTON) & 0x8000) && !LeftHeld()) return true;
        S().FrameWnd = h;
        S().FramePart = part;
        S().FrameFrom = PointOf(lParam);
        S().FrameRect = w->Rect;
        S().CloseDown = false;
      }
      SendMessageW(h, WM_ENTERSIZEMOVE, 0, 0);
      {
        Lock l(S().M);
        if (S().FrameWnd != h) return true;  // its handler ended it
      }
      SetCapture(h);
      return true;
    }
    case WM_NCMOUSEMOVE: {
      bool close = false, was = false, now = false;
      {
        Lock l(S().M);
        if (S().FrameWnd != h) return false;
        Window* w = Find(h);
        if (!w) return true;
        close = S().FramePart == HTCLOSE;
        if (close) {
          was = S().CloseDown;
          now = HitTest(*w, PointOf(lParam)) == HTCLOSE;
          S().CloseDown = now;
        }
      }
      if (!close)
        Track(h, PointOf(lParam));
      else if (was != now)
        Redraw(h);
      return true;
    }
    case WM_NCLBUTTONUP: {
      bool close = false, over = false;
      {
        Lock l(S().M);
        if (S().FrameWnd != h) return false;
        Window* w = Find(h);
        close = S().FramePart == HTCLOSE;
        over = close && w && HitTest(*w, PointOf(lParam)) == HTCLOSE;
      }
      if (!close) Track(h, PointOf(lParam));
      EndHold(h);
      // Released over the close box: the window's own close handling.
      if (over && IsWindow(h)) SendMessageW(h, WM_SYSCOMMAND, SC_CLOSE, lParam);
      return true;
    }
    case WM_CAPTURECHANGED: {
      // Another window took the mouse: the drag or the press ends here.
      {
        Lock l(S().M);
        if (S().FrameWnd != h || S().Capture == h) return false;
      }
      EndHold(h);
      return false;
    }
    case WM_SYSKEYDOWN: {
      // Alt+F4 asks the top-level window to close, unless its class says
      // it cannot be closed.
      if (wParam != kF4 || !(uintptr_t(lParam) & (1u << 29))) return false;
      HWND top = VXTopLevelWindow(h);
      {
        Lock l(S().M);
        Window* t = Find(top);
        if (!t || CloseBoxDisabled(*t)) return true;
      }
      PostMessageW(top, WM_SYSCOMMAND, SC_CLOSE, 0);
      return true;
    }
  }
  return false;
}

}  // namespace vxwin

TVXWindowLimits VXReadWindowLimits(HWND Wnd) {
  TVXWindowLimits out;
  if (!IsWindow(Wnd)) return out;
  const MINMAXINFO def = DefaultLimits(Wnd), m = Limits(Wnd);
  if (m.ptMinTrackSize.x != def.ptMinTrackSize.x) out.MinWidth = std::max<int>(0, m.ptMinTrackSize.x);
  if (m.ptMinTrackSize.y != def.ptMinTrackSize.y) out.MinHeight = std::max<int>(0, m.ptMinTrackSize.y);
  if (m.ptMaxTrackSize.x != def.ptMaxTrackSize.x) out.MaxWidth = std::max<int>(0, m.ptMaxTrackSize.x);
  if (m.ptMaxTrackSize.y != def.ptMaxTrackSize.y) out.MaxHeight = std::max<int>(0, m.ptMaxTrackSize.y);
  return out;
}

HWND VXFrameMouseWindow() {
  Lock l(S().M);
  return S().FrameWnd;
}
