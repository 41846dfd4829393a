// What a display shows of a top-level window: its frame, client surface,
// scroll bars and child windows composed into one picture; and the registry
// of displays a program can open by name.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <map>
#include <mutex>
#include <string>

#include "platform/win_syscolors.h"
#include "winui/display.h"
#include "winui/gdi.h"
#include "winui/gdi_font.h"
#include "winui/gdi_text.h"
#include "winui/win_icon.h"
#include "winui/win_metrics.h"
#include "winui/win_scroll.h"
#include "winui/win_state.h"

using namespace vxwin;

namespace {

// Swaps the red and blue bytes of a COLORREF (0x00BBGGRR) into the 0x00RRGGBB order of the
// picture's pixels. For example, 0x000000FF (red) becomes 0x00FF0000.
uint32_t Packed(uint32_t colorref) {
  return ((colorref & 0xFF) << 16) | (colorref & 0xFF00) | ((colorref >> 16) & 0xFF);
}

uint32_t Sys(int index) { return Packed(GetSysColor(index)); }

// The result may be empty or inverted. Every caller tests left >= right or top >= bottom, or lets
// a loop run zero times.
RECT Intersect(const RECT& a, const RECT& b) {
  return RECT{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
              std::min(a.bottom, b.bottom)};
}

// A view onto a caller-owned row-major buffer of W×H pixels, so Px must hold at least W*H entries.
// Every drawing call clips to both the given clip and the buffer's bounds.
struct Picture {
  int W = 0, H = 0;
  std::vector<uint32_t>& Px;
  void Fill(RECT r, const RECT& clip, uint32_t c) {
    r = Intersect(Intersect(r, clip), RECT{0, 0, W, H});
    // Only the width is tested here. A rectangle with no height simply runs the row loop zero
    // times.
    if (r.left >= r.right) return;
    for (int y = r.top; y < r.bottom; ++y)
      std::fill(Px.begin() + ptrdiff_t(y) * W + r.left, Px.begin() + ptrdiff_t(y) * W + r.right, c);
  }
  // A frame of one pixel: light on the top and left, dark on the bottom and
  // right.
  void Frame(const RECT& r, const RECT& clip, uint32_t topLeft, uint32_t bottomRight) {
    Fill(RECT{r.left, r.top, r.right, r.top + 1}, clip, topLeft);
    Fill(RECT{r.left, r.top, r.left + 1, r.bottom}, clip, topLeft);
    Fill(RECT{r.left, r.bottom - 1, r.right, r.bottom}, clip, bottomRight);
    Fill(RECT{r.right - 1, r.top, r.right, r.bottom}, clip, bottomRight);
  }
  // A small triangle pointing Dir (0 left, 1 up, 2 right, 3 down) centred in r.
  void Arrow(const RECT& r, const RECT& clip, int dir, uint32_t c) {
    const int cx = (r.left + r.right) / 2, cy = (r.top + r.bottom) / 2;
    // The triangle has n rows: a quarter of the box's shorter side, but at least one. A 16×16
    // arrow box gives n = 4.
    const int n = std::max(1, std::min(r.right - r.left, r.bottom - r.top) / 4);
    for (int i = 0; i < n; ++i) {
      // Row i of the triangle, from its tip.
      const int half = i;
      RECT line{};
      switch (dir) {
        // Row i lies i pixels from the tip and is 2i+1 pixels long. The tip sits n/2 before the
        // centre along the arrow's axis, so the triangle is centred in the box.
        case 0: line = RECT{cx - n / 2 + i, cy - half, cx - n / 2 + i + 1, cy + half + 1}; break;
        case 2: line = RECT{cx + n / 2 - i, cy - half, cx + n / 2 - i + 1, cy + half + 1}; break;
        case 1: line = RECT{cx - half, cy - n / 2 + i, cx + half + 1, cy - n / 2 + i + 1}; break;
        default: line = RECT{cx - half, cy + n / 2 - i, cx + half + 1, cy + n / 2 - i + 1}; break;
      }
      Fill(line, clip, c);
    }
  }
};

void DrawBar(Picture& p, const RECT& clip, const RECT& r, bool horizontal, const ScrollBar& b) {
  // Uses the same layout that the mouse handling in DefBarMessage uses, so what is drawn matches
  // where a press lands.
  const VXScrollBarParts parts = VXScrollBarLayout(r, horizontal, b);
  p.Fill(r, clip, Sys(COLOR_SCROLLBAR));
  for (int i = 0; i < 2; ++i) {
    const RECT& a = i == 0 ? parts.Arrow1 : parts.Arrow2;
    p.Fill(a, clip, Sys(COLOR_BTNFACE));
    p.Frame(a, clip, Sys(COLOR_BTNHIGHLIGHT), Sys(COLOR_BTNSHADOW));
    // Arrow1 is the left or top button and Arrow2 the right or bottom one. Their triangles
    // therefore point outward: 0 and 2 on a horizontal bar, 1 and 3 on a vertical one.
    p.Arrow(a, clip, horizontal ? (i == 0 ? 0 : 2) : (i == 0 ? 1 : 3), Sys(COLOR_BTNTEXT));
  }
  // The layout leaves the thumb empty when the bar cannot scroll or Disabled is 3. Only the track
  // and arrows then show.
  if (parts.Thumb.right > parts.Thumb.left && parts.Thumb.bottom > parts.Thumb.top) {
    p.Fill(parts.Thumb, clip, Sys(COLOR_BTNFACE));
    p.Frame(parts.Thumb, clip, Sys(COLOR_BTNHIGHLIGHT), Sys(COLOR_BTNSHADOW));
  }
}

// The caption text of a top-level window in its caption band, as the
// platform's frame draws it: the caption font (9 points of the platform's
// interface face), the caption text colour of an active or an inactive
// window, left-aligned after a small margin, centred in the band's height,
// cut with "..." when it does not fit.
void DrawCaptionText(Picture& p, const RECT& band, const RECT& clip, const std::string& text, bool active) {
  const RECT shown = Intersect(Intersect(band, clip), RECT{0, 0, p.W, p.H});
  const int bw = band.right - band.left, bh = band.bottom - band.top;
  if (text.empty() || shown.left >= shown.right || shown.top >= shown.bottom) return;
  // Text is drawn into an off-screen 32-bit bitmap the size of the whole band; the negative height
  // makes it top-down. The bitmap is pre-filled with the caption colour, and only its part inside
  // the clip is copied out afterwards.
  BITMAPINFO bi{};
  bi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  bi.bmiHeader.biWidth = bw;
  bi.bmiHeader.biHeight = -bh;
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 32;
  bi.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HDC dc = CreateCompatibleDC(nullptr);
  HBITMAP bmp = dc ? CreateDIBSection(dc, &bi, DIB_RGB_COLORS, &bits, nullptr, 0) : nullptr;
  // If the DC or bitmap cannot be made, the band keeps the colour Compose already filled, with no
  // text.
  if (!bmp || !bits) {
    if (bmp) DeleteObject(bmp);
    if (dc) DeleteDC(dc);
    return;
  }
  auto* px = static_cast<uint32_t*>(bits);
  std::fill(px, px + size_t(bw) * size_t(bh), Sys(active ? COLOR_ACTIVECAPTION : COLOR_INACTIVECAPTION));
  LOGFONTW lf{};
  // A negative height asks for a character height in pixels rather than a cell height.
  lf.lfHeight = -12;
  lf.lfWeight = FW_NORMAL;
  const char16_t face[] = u"Segoe UI";
  std::copy(std::begin(face), std::end(face), lf.lfFaceName);
  HFONT font = CreateFontIndirectW(&lf);
  HGDIOBJ oldBmp = SelectObject(dc, bmp);
  HGDIOBJ oldFont = SelectObject(dc, font);
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, GetSysColor(active ? COLOR_CAPTIONTEXT : COLOR_INACTIVECAPTIONTEXT));
  const int margin = 5;
  auto width = [dc](const std::string& t) {
    SIZE e{0, 0};
    GetTextExtentPoint32W(dc, t.c_str(), int(t.size()), &e);
    return e;
  };
  std::string line = text;
  // Shortening starts only when the whole text overflows the band less a margin on each side.
  if (width(line).cx > bw - 2 * margin) {
    // Whole characters off the end until the rest and "..." fit.
    while (!line.empty() && width(line + "...").cx > bw - 2 * margin) {
      line.pop_back();
      while (!line.empty() && (uint8_t(line.back()) & 0xC0) == 0x80) line.pop_back();
      if (!line.empty() && uint8_t(line.back()) >= 0xC0) line.pop_back();
    }
    // When no prefix fits, the line ends up empty and the caption shows only the ellipsis.
    line += "...";
  }
  TextOutW(dc, margin, (bh - width(line).cy) / 2, line.c_str(), int(line.size()));
  // Only the visible part is copied. The top byte of each DIB pixel is masked off so picture
  // pixels stay 0x00RRGGBB.
  for (int y = shown.top; y < shown.bottom; ++y)
    for (int x = shown.left; x < shown.right; ++x)
      p.Px[size_t(y) * size_t(p.W) + size_t(x)] =
          px[size_t(y - band.top) * size_t(bw) + size_t(x - band.left)] & 0xFFFFFFu;
  // The original bitmap and font are selected back into the DC before the created ones are
  // deleted, since GDI objects should not be deleted while selected.
  SelectObject(dc, oldFont);
  SelectObject(dc, oldBmp);
  DeleteObject(font);
  DeleteObject(bmp);
  DeleteDC(dc);
}

// The caption's icon scaled to Box (nearest pixels), over the caption.
void DrawCaptionIcon(Picture& p, const RECT& Box, const RECT& clip, HICON Icon) {
  IconImage im;
  const int bw = Box.right - Box.left, bh = Box.bottom - Box.top;
  // Nothing is drawn for a handle with no image, an empty icon or an empty box.
  if (!IconImageOf(Icon, im) || im.Width <= 0 || im.Height <= 0 || bw <= 0 || bh <= 0) return;
  const RECT shown = Intersect(Intersect(Box, clip), RECT{0, 0, p.W, p.H});
  for (int y = shown.top; y < shown.bottom; ++y)
    for (int x = shown.left; x < shown.right; ++x) {
      // Nearest-pixel scaling: column (x - Box.left) * im.Width / bw of the source. A 32-pixel
      // icon in a 16-pixel box takes every other column.
      const size_t i = size_t((y - Box.top) * im.Height / bh) * size_t(im.Width) + size_t((x - Box.left) * im.Width / bw);
      if (i >= im.Pixels.size()) continue;
      const uint32_t v = im.Pixels[i];
      // Icons with their own alpha use the top byte of each pixel. Other icons are opaque except
      // where the AND mask is set, which makes that pixel fully transparent.
      const uint32_t a = im.OwnAlpha ? v >> 24 : (i < im.AndMask.size() && im.AndMask[i] ? 0 : 255);
      uint32_t& d = p.Px[size_t(y) * size_t(p.W) + size_t(x)];
      // A per-channel blend, rounded to nearest. With a = 128, source 255 over destination 0 gives
      // (32640 + 127) / 255 = 128.
      auto mix = [a](uint32_t s, uint32_t t) { return (s * a + t * (255 - a) + 127) / 255; };
      d = (mix((v >> 16) & 255, (d >> 16) & 255) << 16) | (mix((v >> 8) & 255, (d >> 8) & 255) << 8) |
          mix(v & 255, d & 255);
    }
}

// The caption's close box in Box, as the platform's frame draws it: a
// raised button (sunk while pressed, its cross one pixel down and right)
// with a cross of two-pixel strokes, grey and embossed when disabled.
void DrawCloseBox(Picture& p, const RECT& Box, const RECT& clip, bool Pressed, bool Disabled) {
  p.Fill(Box, clip, Sys(COLOR_BTNFACE));
  // Two nested frames give the 3-D edge. Pressed swaps the light and dark colours, so the button
  // looks sunk.
  const RECT in{Box.left + 1, Box.top + 1, Box.right - 1, Box.bottom - 1};
  if (Pressed) {
    p.Frame(Box, clip, Sys(COLOR_3DDKSHADOW), Sys(COLOR_BTNHIGHLIGHT));
    p.Frame(in, clip, Sys(COLOR_BTNSHADOW), Sys(COLOR_3DLIGHT));
  } else {
    p.Frame(Box, clip, Sys(COLOR_BTNHIGHLIGHT), Sys(COLOR_3DDKSHADOW));
    p.Frame(in, clip, Sys(COLOR_3DLIGHT), Sys(COLOR_BTNSHADOW));
  }
  // The cross spans the box's shorter side less 8, and is at least 2 pixels. A 16×14 box gives g =
  // 6, centred in the box.
  const int g = std::max(2, std::min(Box.right - Box.left, Box.bottom - Box.top) - 8);
  const int gx = (Box.left + Box.right - g) / 2 + (Pressed ? 1 : 0), gy = (Box.top + Box.bottom - g) / 2 + (Pressed ? 1 : 0);
  auto cross = [&](int x0, int y0, uint32_t colour) {
    for (int i = 0; i < g; ++i) {
      // Each row i adds a two-pixel piece to each diagonal, one running from the top-left and one
      // from the top-right, so the strokes cross in the middle.
      p.Fill(RECT{x0 + i, y0 + i, x0 + i + 2, y0 + i + 1}, clip, colour);
      p.Fill(RECT{x0 + g - 2 - i, y0 + i, x0 + g - i, y0 + i + 1}, clip, colour);
    }
  };
  if (Disabled) {
    // A highlight cross one pixel down and right, under a grey cross, gives the embossed disabled
    // look.
    cross(gx + 1, gy + 1, Sys(COLOR_BTNHIGHLIGHT));
    cross(gx, gy, Sys(COLOR_GRAYTEXT));
  } else {
    cross(gx, gy, Sys(COLOR_BTNTEXT));
  }
}

// Draws window w with its top-left corner at (ox, oy) of the picture,
// inside clip (lock held).
void Compose(Picture& p, const Window& w, int ox, int oy, const RECT& clip) {
  const int W = w.Rect.right - w.Rect.left, H = w.Rect.bottom - w.Rect.top;
  const RECT whole{ox, oy, ox + W, oy + H};
  const RECT visible = Intersect(whole, clip);
  if (visible.left >= visible.right || visible.top >= visible.bottom) return;
  // Layers are drawn in order, each over the one before: background, frame, caption, client edge,
  // client surface, scroll bars, then children.
  p.Fill(whole, clip, Sys(COLOR_BTNFACE));
  RECT inner = whole;
  // inner shrinks by whatever frame is drawn, so the caption band and client edge start inside it.
  if (w.DisplayFrame) {
    // The display's window manager draws the frame and caption.
    const RECT f = w.FrameExtents;
    inner = RECT{inner.left + f.left, inner.top + f.top, inner.right - f.right, inner.bottom - f.bottom};
  } else if (w.Style & WS_THICKFRAME) {
    // The sizing frame, flat, with the platform's thin line at its outer edge.
    const bool active = S().Active == w.H;
    p.Fill(whole, clip, Sys(active ? COLOR_ACTIVEBORDER : COLOR_INACTIVEBORDER));
    p.Frame(inner, clip, Sys(COLOR_WINDOWFRAME), Sys(COLOR_WINDOWFRAME));
    inner = RECT{inner.left + FrameX(w), inner.top + FrameY(w), inner.right - FrameX(w), inner.bottom - FrameY(w)};
  } else if (w.Style & WS_BORDER) {
    p.Frame(inner, clip, Sys(COLOR_WINDOWFRAME), Sys(COLOR_WINDOWFRAME));
    inner = RECT{inner.left + GetSystemMetrics(SM_CXBORDER), inner.top + GetSystemMetrics(SM_CYBORDER),
                 inner.right - GetSystemMetrics(SM_CXBORDER), inner.bottom - GetSystemMetrics(SM_CYBORDER)};
  }
  const RECT c = ClientInWindow(w);
  if ((w.Style & WS_CAPTION) == WS_CAPTION && !w.DisplayFrame) {
    // The caption of the active window in the active caption colour, the
    // others' in the inactive one, so that a person sees which window the
    // keys go to.
    const bool active = S().Active == w.H;
    // The band runs from the inner frame's top to the client top. It stops 2 pixels short when
    // there is a client edge, so the band does not cover that edge.
    const RECT band{inner.left, inner.top, inner.right, oy + c.top - (w.ExStyle & WS_EX_CLIENTEDGE ? 2 : 0)};
    p.Fill(band, clip, Sys(active ? COLOR_ACTIVECAPTION : COLOR_INACTIVECAPTION));
    // The icon at the left end, the close box at the right; the text
    // between them.
    RECT text = band;
    const int button = GetSystemMetrics(SM_CXSIZE);
    if (HICON icon = CaptionIcon(w)) {
      // The icon is at most 16 pixels square, smaller in a shorter band. It is vertically centred
      // and set 2 pixels in from the band's left.
      const int side = std::min<int>(16, band.bottom - band.top);
      DrawCaptionIcon(p, RECT{band.left + 2, band.top + (band.bottom - band.top - side) / 2, band.left + 2 + side,
                              band.top + (band.bottom - band.top - side) / 2 + side},
                      clip, icon);
      // Capped at text.right, so a narrow band never gets an inverted text rectangle.
      text.left = std::min<LONG>(band.left + 2 + side, text.right);
    }
    // CloseBoxRect is relative to the window, so the box is shifted by the window's offset in the
    // picture. An empty rectangle means there is no close box.
    RECT box = CloseBoxRect(w);
    if (box.right > box.left) {
      // The text stops one caption-button width short of the band's end, but never left of its own
      // start.
      text.right = std::max<LONG>(text.left, band.right - button);
      OffsetRect(&box, ox, oy);
      DrawCloseBox(p, box, clip, CloseBoxPressed(w), CloseBoxDisabled(w));
    }
    DrawCaptionText(p, text, clip, w.Text, active);
  }
  if (w.ExStyle & WS_EX_CLIENTEDGE) {
    // The client edge is two nested frames. They start SM_CYEDGE above the client top and reach
    // the inner frame's sides and bottom.
    const int edgeTop = oy + c.top - GetSystemMetrics(SM_CYEDGE);
    RECT e{inner.left, edgeTop, inner.right, inner.bottom};
    p.Frame(e, clip, Sys(COLOR_BTNSHADOW), Sys(COLOR_BTNHIGHLIGHT));
    p.Frame(RECT{e.left + 1, e.top + 1, e.right - 1, e.bottom - 1}, clip, Sys(COLOR_3DDKSHADOW),
            Sys(COLOR_3DLIGHT));
  }
  const RECT client{ox + c.left, oy + c.top, ox + c.right, oy + c.bottom};
  const RECT shown = Intersect(client, clip);
  if (w.Surface && shown.left < shown.right && shown.top < shown.bottom) {
    const vxgdi::Bitmap& s = *w.Surface;
    // Loop bounds are clamped to both the picture and the surface, because an offset window or a
    // child may lie partly outside either.
    for (int y = std::max(shown.top, 0); y < std::min(shown.bottom, p.H); ++y) {
      const int sy = y - client.top;
      if (sy < 0 || sy >= s.Height) continue;
      const uint8_t* row = s.Row(sy);
      for (int x = std::max(shown.left, 0); x < std::min(shown.right, p.W); ++x) {
        const int sx = x - client.left;
        if (sx < 0 || sx >= s.Width) continue;
        const uint8_t* px = row + size_t(sx) * 4;
        // Surface bytes are read as blue, green, red and packed into 0x00RRGGBB. The fourth byte
        // is dropped.
        p.Px[size_t(y) * size_t(p.W) + size_t(x)] = uint32_t(px[0]) | (uint32_t(px[1]) << 8) | (uint32_t(px[2]) << 16);
      }
    }
  }
  const int cxv = GetSystemMetrics(SM_CXVSCROLL), cyh = GetSystemMetrics(SM_CYHSCROLL);
  // Bars sit just outside the client rectangle: the horizontal bar below it, the vertical bar to
  // its right. When both show, the corner square between them is filled.
  if (w.Style & WS_HSCROLL) DrawBar(p, clip, RECT{client.left, client.bottom, client.right, client.bottom + cyh}, true, w.HBar);
  if (w.Style & WS_VSCROLL) DrawBar(p, clip, RECT{client.right, client.top, client.right + cxv, client.bottom}, false, w.VBar);
  if ((w.Style & WS_HSCROLL) && (w.Style & WS_VSCROLL))
    p.Fill(RECT{client.right, client.bottom, client.right + cxv, client.bottom + cyh}, clip, Sys(COLOR_BTNFACE));
  // Children bottom first, so that the top of the z-order is drawn last.
  const RECT inside = Intersect(clip, client);
  for (auto it = w.Children.rbegin(); it != w.Children.rend(); ++it) {
    const Window* cw = Find(*it);
    // A handle that no longer finds a window, or a hidden child, is skipped.
    if (!cw || !(cw->Style & WS_VISIBLE)) continue;
    // Child rectangles are relative to the parent's client origin.
    Compose(p, *cw, client.left + cw->Rect.left, client.top + cw->Rect.top, inside);
  }
}

std::mutex gRegistryLock;
// A function-local static, so registrations made by other files' start-up code find the map
// already constructed. gRegistryLock guards it.
std::map<std::string, TVXDisplayFactory>& Registry() {
  static std::map<std::string, TVXDisplayFactory> r;
  return r;
}

}  // namespace

// Follows parent links up to the root. If a parent handle finds no window, the walk stops at the
// last window found. Returns null for an unknown handle.
HWND VXTopLevelWindow(HWND Wnd) {
  Lock l(S().M);
  Window* w = Find(Wnd);
  while (w && w->Parent) {
    Window* p = Find(w->Parent);
    if (!p) break;
    w = p;
  }
  return w ? w->H : nullptr;
}

bool VXReadWindowPicture(HWND Wnd, int& Width, int& Height, std::vector<uint32_t>& Pixels) {
  Lock l(S().M);
  // Takes the window-state lock and then the drawing lock, in that order. Compose and the drawing
  // calls it makes run with both held.
  std::lock_guard<std::recursive_mutex> g(vxgdi::Lock());
  const Window* w = Find(Wnd);
  if (!w) return false;
  Width = std::max(0, int(w->Rect.right - w->Rect.left));
  // Clamped at 0, so an inverted window rectangle gives an empty picture rather than a negative
  // size.
  Height = std::max(0, int(w->Rect.bottom - w->Rect.top));
  Pixels.assign(size_t(Width) * size_t(Height), Sys(COLOR_BTNFACE));
  Picture p{Width, Height, Pixels};
  Compose(p, *w, 0, 0, RECT{0, 0, Width, Height});
  return true;
}

bool VXReadWindowPicturePart(HWND Wnd, const RECT& Part, std::vector<uint32_t>& Pixels) {
  Lock l(S().M);
  std::lock_guard<std::recursive_mutex> g(vxgdi::Lock());
  const Window* w = Find(Wnd);
  if (!w) return false;
  const int W = std::max(0, int(Part.right - Part.left)), H = std::max(0, int(Part.bottom - Part.top));
  Pixels.assign(size_t(W) * size_t(H), Sys(COLOR_BTNFACE));
  Picture p{W, H, Pixels};
  // Shifting the window by minus the part's origin puts Part's top-left at picture (0,0). A part
  // of (10,20)-(110,70) gives a 100×50 picture with the window drawn at (-10,-20).
  Compose(p, *w, -Part.left, -Part.top, RECT{0, 0, W, H});
  return true;
}

void VXReadDesktopPicture(int& Width, int& Height, std::vector<uint32_t>& Pixels) {
  Lock l(S().M);
  std::lock_guard<std::recursive_mutex> g(vxgdi::Lock());
  // Window rectangles are in screen coordinates, and the virtual screen may start at negative
  // ones. Each window is therefore shifted by the virtual screen's origin.
  const int left = GetSystemMetrics(SM_XVIRTUALSCREEN), top = GetSystemMetrics(SM_YVIRTUALSCREEN);
  Width = std::max(0, GetSystemMetrics(SM_CXVIRTUALSCREEN));
  Height = std::max(0, GetSystemMetrics(SM_CYVIRTUALSCREEN));
  Pixels.assign(size_t(Width) * size_t(Height), Sys(COLOR_DESKTOP));
  Picture p{Width, Height, Pixels};
  const RECT all{0, 0, Width, Height};
  std::vector<const Window*> shown;
  for (const auto& [h, w] : S().Windows)
    if (!w->Parent && (w->Style & WS_VISIBLE)) shown.push_back(w.get());
  // From the back to the front.
  std::stable_sort(shown.begin(), shown.end(), [](const Window* a, const Window* b) { return a->Z < b->Z; });
  for (const Window* w : shown) Compose(p, *w, w->Rect.left - left, w->Rect.top - top, all);
}

namespace {

// Calls handed to windows' threads and not yet run, by number: a call whose
// message is never dispatched (its window went first) stays owned here.
std::mutex gCallsLock;
// Heap-allocated on first use and never destroyed. gCallsLock guards it.
std::map<uint64_t, std::function<void()>>& PendingCalls() {
  static auto* calls = new std::map<uint64_t, std::function<void()>>();
  return *calls;
}
// Ids start at 1 and only grow, so 0 is never a call's id. Guarded by gCallsLock.
uint64_t gNextCall = 1;

}  // namespace

// Removes the call as it returns it, so each call can run at most once. An unknown or
// already-taken id gives an empty function.
std::function<void()> vxwin::TakeDisplayCall(LPARAM Id) {
  std::lock_guard<std::mutex> g(gCallsLock);
  auto it = PendingCalls().find(uint64_t(Id));
  if (it == PendingCalls().end()) return {};
  std::function<void()> call = std::move(it->second);
  PendingCalls().erase(it);
  return call;
}

static void HandCall(HWND Wnd, std::function<void()> Call, bool WhenIdle) {
  uint64_t id;
  {
    std::lock_guard<std::mutex> g(gCallsLock);
    id = gNextCall++;
    // The call is stored before the message is posted, so the window's thread never receives an id
    // it cannot find.
    PendingCalls()[id] = std::move(Call);
  }
  const BOOL posted = WhenIdle ? vxwin::PostIdleMessage(Wnd, vxwin::WM_VXDISPLAYCALL, 0, LPARAM(id))
                               : PostMessageW(Wnd, vxwin::WM_VXDISPLAYCALL, 0, LPARAM(id));
  // When posting fails, the call is taken back out and destroyed without running, so it does not
  // stay in the map.
  if (!posted) (void)vxwin::TakeDisplayCall(LPARAM(id));
}

void VXCallOnWindowThread(HWND Wnd, std::function<void()> Call) { HandCall(Wnd, std::move(Call), false); }

void VXCallOnWindowThreadWhenIdle(HWND Wnd, std::function<void()> Call) { HandCall(Wnd, std::move(Call), true); }

// A null Name is ignored. An empty factory unregisters the name, and registering a name again
// replaces its factory.
void VXRegisterDisplay(const char* Name, TVXDisplayFactory Factory) {
  if (!Name) return;
  std::lock_guard<std::mutex> g(gRegistryLock);
  if (Factory)
    Registry()[Name] = Factory;
  else
    Registry().erase(Name);
}

bool VXOpenDisplayFromEnvironment() {
  // An environment variable names the display to open. When it is unset or empty, the program runs
  // headless without printing a message.
  const char* name = std::getenv("VEXLANE_DISPLAY");
  if (!name || !*name) return false;
  // The factory is copied out under the lock and called after the lock is released, so the lock is
  // not held while the display opens.
  TVXDisplayFactory factory = nullptr;
  {
    std::lock_guard<std::mutex> g(gRegistryLock);
    auto it = Registry().find(name);
    if (it != Registry().end()) factory = it->second;
  }
  if (!factory) {
    std::fprintf(stderr, "VEXLANE_DISPLAY=%s: no such display in this program; running headless\n", name);
    return false;
  }
  IVXDisplay* d = factory();
  if (!d) {
    std::fprintf(stderr, "VEXLANE_DISPLAY=%s: the display could not be opened; running headless\n", name);
    return false;
  }
  // Only a display the factory actually returned is installed; both failure paths leave the
  // program headless.
  VXSetDisplay(d);
  return true;
}
