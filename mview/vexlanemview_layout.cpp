// The thumbnail viewer's grid: columns and rows, cell coordinates, the grid
// extent and the scroll bars, the view position, the scroll-bar and wheel
// messages, zooming and the size change.
#include <algorithm>
#include <cmath>
#include <limits>

#include "mview/vexlanemview.h"
#include "winui/win_scroll.h"
#include "winui/win_types.h"
#include "winui/win_window.h"

namespace {

// A divisor of the layout: below 1 it counts as 1.
int64_t Divisor(int64_t d) { return d < 1 ? 1 : d; }

// Positions and extents are worked out in 64 bits, so that cell sizes,
// borders and counts near the integer limit (a damaged snapshot, a caller's
// slip) cannot overflow; what is stored stays within the grid limits.
int32_t Clamp32(int64_t v) {
  return int32_t(std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

}  // namespace

// Resolves the column count from fCurrentGridWidth: -1 fits as many cells as the client width
// holds, 0 puts every image in one row, and any other value is used as it stands. For example, a
// client width of 800, a border of 10 and a thumbnail width of 140 give (800 - 10) / 150 = 5
// columns. Divisor keeps a cell width below 1 from dividing by zero.
int32_t TVexlaneMView::CalcGridWidth() {
  int32_t g = fCurrentGridWidth;
  if (g == -1) {
    g = Clamp32((int64_t(ClientWidth()) - fHorizBorder) / Divisor(int64_t(ThumbWidth()) + fHorizBorder));
    // A client narrower than one cell still gets one column, so that the images are placed; with
    // no images the fitted count is returned as it is.
    if (g < 1 && ImageCount() > 0) g = 1;
    return g;
  }
  if (g == 0) return ImageCount();
  return g;
}

// Ceiling division of the image count by the column count: 11 images in 5 columns give (11 + 4) /
// 5 = 3 rows. No images, or a column count of 0 or less, gives 0 rows.
int32_t TVexlaneMView::CalcGridHeight() {
  const int32_t g = CalcGridWidth();
  if (ImageCount() == 0 || g <= 0) return 0;
  return (ImageCount() + g - 1) / g;
}

// The furthest the view can scroll right: a virtual width of 1500 in an 800-wide client gives 700,
// and a grid that fits gives 0.
int32_t TVexlaneMView::MaximumViewX() { return std::max(0, fVWidth - ClientWidth()); }

int32_t TVexlaneMView::MaximumViewY() { return std::max(0, fVHeight - ClientHeight()); }

// Gives each record its cell origin, row and column, and sets the virtual extent fVWidth and
// fVHeight that MaximumViewX and MaximumViewY read. Outside grid mode the column is reset after
// each record and the row never grows, so every record sits at origin 0,0 with no border offset.
void TVexlaneMView::CalcCoords() {
  const int64_t g = CalcGridWidth();
  const int64_t w = ThumbWidth(), h = ThumbHeight();
  const int64_t cellW = w + fHorizBorder, cellH = h + fVertBorder;
  const bool grid = fDisplayMode == mdGrid;
  // Centering applies only in grid mode and only when the option bit is set.
  const bool center = grid && (fThumbnailOptionsEx & VXThumbOpt(vxtxCenterThumbnailColumn)) != 0;
  int64_t cx = 0, cy = 0;
  if (center) {
    // One column centres the thumbnail itself, several columns centre the whole block of cells,
    // and a single row (width 0) centres vertically. A negative result is lifted by the border
    // minimum below.
    if (fCurrentGridWidth == 1)
      cx = (ClientWidth() - w) / 2;
    else if (fCurrentGridWidth != 0)
      cx = std::max<int64_t>(0, (ClientWidth() - g * cellW) / 2);
    if (fCurrentGridWidth == 0) cy = (ClientHeight() - h) / 2;
  }
  int64_t vw = 0, vh = 0;
  int64_t row = 0, col = 0;
  for (auto& r : fImageInfo) {
    int64_t x = cellW * col, y = row * cellH;
    if (grid) {
      // The offset is never less than the border, so centering can only push cells further from
      // the edge. With a client of 800, 5 cells of 150 and a border of 10, the offset is (800 -
      // 750) / 2 = 25.
      x += std::max<int64_t>(cx, fHorizBorder);
      y += std::max<int64_t>(cy, fVertBorder);
    }
    // The stored coordinates stay within ±VXM_MAX_GRID_EXTENT, while vw and vh below track the
    // unclamped values.
    r->X = int32_t(std::clamp<int64_t>(x, -VXM_MAX_GRID_EXTENT, VXM_MAX_GRID_EXTENT));
    r->Y = int32_t(std::clamp<int64_t>(y, -VXM_MAX_GRID_EXTENT, VXM_MAX_GRID_EXTENT));
    r->row = Clamp32(row);
    r->col = Clamp32(col);
    vw = std::max(vw, x);
    vh = std::max(vh, y);
    ++col;
    if (!grid) {
      col = 0;
    } else if (col >= g) {
      col = 0;
      ++row;
    }
  }
  // The extent is the largest cell origin plus one cell, so the trailing thumbnail and border are
  // included. With 5 columns, an offset of 10 and cells of 150, the last origin is 610 and the
  // width is 760; an empty list still gets one cell.
  fVWidth = int32_t(std::clamp<int64_t>(vw + cellW, 0, VXM_MAX_GRID_EXTENT));
  fVHeight = int32_t(std::clamp<int64_t>(vh + cellH, 0, VXM_MAX_GRID_EXTENT));
}

// Does nothing until the window handle exists, and goes to the flat or the standard API as
// fFlatScrollBars says.
void TVexlaneMView::ShowBar(int Bar, bool Show) {
  if (!HandleAllocated()) return;
  if (fFlatScrollBars)
    FlatSB_ShowScrollBar(Handle(), Bar, Show ? TRUE : FALSE);
  else
    ShowScrollBar(Handle(), Bar, Show ? TRUE : FALSE);
}

// Every bar uses the fixed range 0..65535; fRXScroll and fRYScroll hold the pixels for each bar
// unit, so that positions convert both ways here, in BarPosition and in ScrollMessage.
void TVexlaneMView::SetupScrollBars() {
  if (!HandleAllocated()) return;
  const HWND hw = Handle();
  // A layout draws without the window's bars.
  if (fAnimation) {
    ShowBar(SB_BOTH, false);
    return;
  }
  const bool flat = fFlatScrollBars;
  auto enable = [&](int bar, UINT arrows) {
    if (flat)
      FlatSB_EnableScrollBar(hw, bar, arrows);
    else
      EnableScrollBar(hw, UINT(bar), arrows);
  };
  // An axis with nothing to scroll (maximum below 1) is shown disabled when the bars must stay
  // visible, and hidden otherwise.
  auto axis = [&](bool horizontal) {
    const int bar = horizontal ? SB_HORZ : SB_VERT;
    const int32_t m = horizontal ? MaximumViewX() : MaximumViewY();
    if (m < 1) {
      if (fScrollBarsAlwaysVisible) {
        ShowBar(bar, true);
        enable(bar, ESB_DISABLE_BOTH);
      } else {
        ShowBar(bar, false);
      }
      return;
    }
    const int32_t client = horizontal ? ClientWidth() : ClientHeight();
    double& ratio = horizontal ? fRXScroll : fRYScroll;
    // client + m equals the virtual extent, so the whole extent maps onto 65536 units. For
    // example, a client of 800 and a maximum of 700 give 1499 / 65536 ≈ 0.0229 pixels per unit,
    // and a page of 800 / 0.0229 ≈ 34976 units.
    ratio = (double(client) + m - 1) / 65536;
    // A ratio of zero, below zero or NaN is replaced, because the page, the position and later
    // scroll messages divide by it or multiply by it.
    if (!(ratio > 0)) ratio = 1.0 / 65536;
    SCROLLINFO si{};
    si.cbSize = sizeof si;
    si.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
    si.nMin = 0;
    si.nMax = 65535;
    si.nPage = UINT(std::max(0, int32_t(client / ratio)));
    si.nPos = int32_t((horizontal ? fViewX : fViewY) / ratio);
    if (flat)
      FlatSB_SetScrollInfo(hw, bar, &si, TRUE);
    else
      SetScrollInfo(hw, bar, &si, TRUE);
    // Enabling comes before showing, which undoes an ESB_DISABLE_BOTH left by the branch for an
    // axis with nothing to scroll.
    enable(bar, ESB_ENABLE_BOTH);
    ShowBar(bar, true);
  };
  // Bars that the style leaves out are not touched here; SetScrollBars hides them.
  if (fScrollBars == ssHorizontal || fScrollBars == ssBoth) axis(true);
  if (fScrollBars == ssVertical || fScrollBars == ssBoth) axis(false);
}

// Showing or hiding a bar changes the client size, and with it the fitted column count and the
// scroll maximum, so the layout is redone until the client size holds still, at most 9 passes.
void TVexlaneMView::LayoutPasses() {
  CalcCoords();
  for (int pass = 0; pass < 9; ++pass) {
    const int32_t cw = ClientWidth(), ch = ClientHeight();
    // The view is pulled back into the new range, and DoViewChange fires only when it actually
    // moved.
    const int32_t vx = std::clamp(fViewX, 0, MaximumViewX()), vy = std::clamp(fViewY, 0, MaximumViewY());
    if (vx != fViewX || vy != fViewY) {
      fViewX = vx;
      fViewY = vy;
      DoViewChange(0);
    }
    // An exception from the bar setup is swallowed, so the pass still goes on to its client-size
    // check.
    try {
      SetupScrollBars();
    } catch (...) {
    }
    if (ClientWidth() == cw && ClientHeight() == ch) break;
    CalcCoords();
  }
}

// ---------------------------------------------------------------------------
// View position

void TVexlaneMView::BarPosition(bool Horizontal) {
  // Moves only the thumb; it relies on the range and the ratio from the last SetupScrollBars, with
  // the same fallback ratio.
  if (!HandleAllocated()) return;
  const bool shown = Horizontal ? fScrollBars == ssHorizontal || fScrollBars == ssBoth
                                : fScrollBars == ssVertical || fScrollBars == ssBoth;
  if (!shown) return;
  const double ratio = Horizontal ? fRXScroll : fRYScroll;
  const int32_t pos = int32_t((Horizontal ? fViewX : fViewY) / (ratio > 0 ? ratio : 1.0 / 65536));
  const int bar = Horizontal ? SB_HORZ : SB_VERT;
  if (fFlatScrollBars)
    FlatSB_SetScrollPos(Handle(), bar, pos, TRUE);
  else
    SetScrollPos(Handle(), bar, pos, TRUE);
}

void TVexlaneMView::SetScrollBars(TScrollStyle Value) {
  fScrollBars = Value;
  // Bars dropped from the style are hidden here, because SetupScrollBars only handles the bars
  // that the style names.
  if (HandleAllocated() && (Parent() != nullptr || ParentWindow() != nullptr)) {
    if (Value != ssVertical && Value != ssBoth) ShowBar(SB_VERT, false);
    if (Value != ssHorizontal && Value != ssBoth) ShowBar(SB_HORZ, false);
  }
  UpdateEx(false, false);
}

void TVexlaneMView::SetFlatScrollBars(bool Value) {
  if (Value == fFlatScrollBars) return;
  fFlatScrollBars = Value;
  if (!HandleAllocated()) return;
  if (Value) {
    // The standard bars get the same 0..65535 range that SetupScrollBars uses before flat bars are
    // set up over them.
    SetScrollRange(Handle(), SB_HORZ, 0, 65535, FALSE);
    SetScrollRange(Handle(), SB_VERT, 0, 65535, FALSE);
    InitializeFlatSB(Handle());
    // Hidden until the next layout update shows the bars it needs.
    FlatSB_ShowScrollBar(Handle(), SB_BOTH, FALSE);
  } else {
    UninitializeFlatSB(Handle());
  }
}

void TVexlaneMView::SetViewX(int32_t Value) {
  // The check compares the unclamped request, so asking again for an out-of-range value still
  // clamps and repaints. No view-change event fires here; the callers raise it.
  if (Value == fViewX) return;
  fViewX = std::clamp(Value, 0, MaximumViewX());
  Invalidate();
  BarPosition(true);
}

void TVexlaneMView::SetViewY(int32_t Value) {
  if (Value == fViewY) return;
  fViewY = std::clamp(Value, 0, MaximumViewY());
  Invalidate();
  BarPosition(false);
}

void TVexlaneMView::SetViewXY(int32_t x, int32_t y) {
  // Does nothing until the control has a parent or a parent window. Both axes are set before one
  // invalidate.
  if (Parent() == nullptr && ParentWindow() == nullptr) return;
  if (x == fViewX && y == fViewY) return;
  fViewX = std::clamp(x, 0, MaximumViewX());
  fViewY = std::clamp(y, 0, MaximumViewY());
  Invalidate();
  BarPosition(true);
  BarPosition(false);
}

void TVexlaneMView::CenterSelected() {
  const TVXImageInfo* r = Rec(fSelectedItem);
  if (r == nullptr) return;
  // The view origin that centres the thumbnail: X 610, client 800 and thumbnail 140 give 610 - 330
  // = 280. Near the edges SetViewXY clamps it, so the image is not centred there.
  SetViewXY(r->X - (ClientWidth() - ThumbWidth()) / 2, r->Y - (ClientHeight() - ThumbHeight()) / 2);
}

void TVexlaneMView::DisplayImageAt(int32_t idx, int32_t x, int32_t y) {
  const TVXImageInfo* r = Rec(idx);
  if (r == nullptr) return;
  // x and y are offsets from the image's cell origin, and that point is placed at the top-left of
  // the client.
  SetViewXY(r->X + x, r->Y + y);
}

bool TVexlaneMView::IsVisible(int32_t idx) {
  const TVXImageInfo* r = Rec(idx);
  if (r == nullptr) return false;
  const int32_t x1 = r->X - fViewX, y1 = r->Y - fViewY;
  const int32_t x2 = r->X + ThumbWidth() - fViewX - 1, y2 = r->Y + ThumbHeight() - fViewY - 1;
  // True when any pixel of the thumbnail falls inside the control's Width and Height.
  return x2 >= 0 && y2 >= 0 && x1 <= Width() - 1 && y1 <= Height() - 1;
}

// Returns 2 when all four corners of the thumbnail are in the client area, 1 when it is partly in,
// and 0 when it is out. A thumbnail larger than the client that spans it has no corner inside but
// still gives 1.
int32_t TVexlaneMView::GetImageVisibility(int32_t idx) {
  const TVXImageInfo* r = Rec(idx);
  if (r == nullptr) return 0;
  const int32_t cw = ClientWidth(), ch = ClientHeight();
  const int32_t xs[2] = {r->X - fViewX, r->X + ThumbWidth() - fViewX - 1};
  const int32_t ys[2] = {r->Y - fViewY, r->Y + ThumbHeight() - fViewY - 1};
  int inside = 0;
  for (int32_t x : xs)
    for (int32_t y : ys)
      if (x >= 0 && x <= cw - 1 && y >= 0 && y <= ch - 1) ++inside;
  if (inside == 4) return 2;
  if (inside > 0) return 1;
  // No corner inside: the cell may still cross the client area.
  const bool overlap = xs[1] >= 0 && xs[0] <= cw - 1 && ys[1] >= 0 && ys[0] <= ch - 1;
  return overlap ? 1 : 0;
}

// ---------------------------------------------------------------------------
// Settings of the grid

void TVexlaneMView::SetGridWidth(int32_t Value) {
  // Sets both the configured and the working width; CalcGridWidth reads -1 as fit to width and 0
  // as one row.
  fGridWidth = Value;
  fCurrentGridWidth = Value;
  Update();
}

void TVexlaneMView::SetDisplayMode(TVXMDisplayMode Value) {
  if (fShowThumbnailHint) SetHint("");
  // While playing the mode waits until playing stops.
  if (fPlaying) {
    fSaveDM = Value;
    return;
  }
  fDisplayMode = Value;
  Update();
}

void TVexlaneMView::SetStyle(TVXMStyle Value) {
  if (Value == fStyle) return;
  fStyle = Value;
  ClearCache();
  Update();
}

void TVexlaneMView::SetScrollBarsAlwaysVisible(bool Value) {
  fScrollBarsAlwaysVisible = Value;
  Update();
}

void TVexlaneMView::SetZoom(double Value) {
  // A zoom of 0, below 0 or not finite would divide the next change by it.
  if (!std::isfinite(Value) || Value <= 0) return;
  const double z0 = fZoom;
  // At zoom 100 the configured width stands, so -1 keeps refitting. At any other zoom it is
  // resolved once to a fixed count, and that count is worked out while fZoom still holds the old
  // value.
  fCurrentGridWidth = fGridWidth;
  if (Value != 100) fCurrentGridWidth = CalcGridWidth();
  // Scales the view by new zoom over old so that the same content stays at the top-left: going
  // from 100 to 200 moves fViewX from 300 to 600. The clamp uses the extent from before Update.
  SetViewXY(int32_t(std::nearbyint(Value / 100 * fViewX / (z0 / 100))),
            int32_t(std::nearbyint(fViewY / (z0 / 100) * Value / 100)));
  fZoom = Value;
  ClearCache();
  Update();
}

// ---------------------------------------------------------------------------
// Messages

void TVexlaneMView::WMSize(TMessage& Message) {
  TVXView::WMSize(Message);
  fCurrentGridWidth = fGridWidth;
  // Same rule as SetZoom: at a zoom other than 100 the column count is frozen to the count for the
  // new size.
  if (fZoom != 100) fCurrentGridWidth = CalcGridWidth();
  UpdateEx(false, false);
}

// A result of 0 reports that no background was erased.
void TVexlaneMView::WMEraseBkgnd(TMessage& Message) { Message.Result = 0; }

void TVexlaneMView::ScrollMessage(TMessage& Message, bool Horizontal) {
  const TVXScrollBarParams& p = Horizontal ? fHScrollBarParams : fVScrollBarParams;
  // The low word carries the scroll code, and the high word carries the 16-bit thumb position in
  // bar units.
  const int code = int(Message.WParam & 0xFFFF);
  const uint32_t pos = uint32_t((Message.WParam >> 16) & 0xFFFF);
  // A step of -1 means one cell for a line and one client width or height for a page.
  const int32_t line =
      p.fLineStep == -1 ? (Horizontal ? ThumbWidth() + fHorizBorder : ThumbHeight() + fVertBorder) : p.fLineStep;
  const int32_t page = p.fPageStep == -1 ? (Horizontal ? ClientWidth() : ClientHeight()) : p.fPageStep;
  double ratio = Horizontal ? fRXScroll : fRYScroll;
  if (!(ratio > 0)) ratio = 1.0 / 65536;
  const int32_t origin = Horizontal ? fViewX : fViewY;
  // Drag updates are ignored unless tracking is on; the final SB_THUMBPOSITION still moves the
  // view.
  if (code == SB_THUMBTRACK && !p.fTracking) return;
  const bool oldUser = fUserAction;
  // fUserAction stays set while the view changes, then goes back to its earlier value, so nested
  // calls keep the outer state.
  fUserAction = true;
  int32_t v = origin;
  switch (code) {
    case SB_LINEUP: v = origin - line; break;
    case SB_LINEDOWN: v = origin + line; break;
    case SB_PAGEUP: v = origin - page; break;
    case SB_PAGEDOWN: v = origin + page; break;
    case SB_THUMBPOSITION:
    // Converts bar units back to pixels: a position of 30603 at 0.0229 pixels per unit gives about
    // 700.
    case SB_THUMBTRACK: v = int32_t(double(pos) * ratio); break;
    case SB_TOP: v = 0; break;
    case SB_BOTTOM: v = Horizontal ? MaximumViewX() : MaximumViewY(); break;
    default: break;
  }
  if (Horizontal)
    SetViewX(v);
  else
    SetViewY(v);
  // Fires for every scroll message that gets this far, even when SetViewX or SetViewY clamped the
  // value to no change.
  DoViewChange(0);
  fUserAction = oldUser;
}

void TVexlaneMView::WMHScroll(TMessage& Message) {
  TVXView::WMHScroll(Message);
  ScrollMessage(Message, true);
}

void TVexlaneMView::WMVScroll(TMessage& Message) {
  TVXView::WMVScroll(Message);
  ScrollMessage(Message, false);
}

void TVexlaneMView::WMMouseWheel(TMessage& Message) {
  TVXView::WMMouseWheel(Message);
  const TVXMouseWheelParams& p = fMouseWheelParams;
  if (p.Action == vxmwNone) return;
  // The high word is the signed wheel delta. Rolling away (positive) gives d = -1, which scrolls
  // back or zooms out.
  const int32_t delta = int16_t(uint16_t((Message.WParam >> 16) & 0xFFFF));
  int32_t d = delta > 0 ? -1 : 1;
  if (p.InvertDirection) d = -d;
  const bool oldUser = fUserAction;
  fUserAction = true;
  if (p.Action == vxmwVScroll) {
    int32_t step = p.Value;
    if (p.Variation == vxmwPercentage) {
      // Percentage steps are eighths of a cell: a cell of 150 and a Value of 4 give 150 / 8 * 4 =
      // 75 pixels. A single-row grid (width 0) scrolls horizontally across the cell width instead.
      const double cell =
          fCurrentGridWidth != 0 ? double(ThumbHeight() + fVertBorder) : double(ThumbWidth() + fHorizBorder);
      step = int32_t(cell / 8 * p.Value);
    }
    if (fCurrentGridWidth != 0)
      SetViewY(fViewY + d * step);
    else
      SetViewX(fViewX + d * step);
    DoViewChange(0);
  } else if (p.Action == vxmwZoom) {
    // Absolute adds Value to the zoom. Otherwise the step is Value percent of the current zoom, at
    // least 1: zoom 100 and Value 10 step by 10.
    if (p.Variation == vxmwAbsolute)
      SetZoom(fZoom + d * p.Value);
    else
      SetZoom(fZoom + d * std::max(int32_t(std::nearbyint(fZoom * p.Value / 100)), 1));
  } else if (p.Action == vxmwNavigate) {
    Seek(d < 0 ? vxioSeekPrior : vxioSeekNext);
  }
  Message.Result = 1;
  fUserAction = oldUser;
}
