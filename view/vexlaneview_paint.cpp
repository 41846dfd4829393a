// The viewer's painting: the back buffer rendered from the background and
// the layers, and brought to the window.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "core/bitmap.h"
#include "core/canvas_tools.h"
#include "core/geometry.h"
#include "core/rotate.h"
#include "core/settings.h"
#include "view/vexlaneview.h"
#include "winui/drawdib.h"
#include "winui/gdi.h"
#include "winui/win_metrics.h"
#include "winui/win_paint.h"
#include "winui/win_window.h"

namespace {

int32_t Rnd(double v) { return std::isfinite(v) ? int32_t(std::nearbyint(v)) : 0; }

}  // namespace

// ---------------------------------------------------------------------------
// Properties

TBitmap* TVexlaneView::BackBuffer() { return fTBitmap ? fTBitmap->VclBitmap() : nullptr; }

// The setter stores the colour, marks the update reason as component stuff changed and calls
// Update, so the next render uses the new value. The grid, soft-crop and wallpaper setters below
// follow the same three steps.
void TVexlaneView::SetGradientEndColor(TColor Value) {
  fGradientEndColor = Value;
  fUpdateReason = vxurComponentStuffChanged;
  Update();
}

// Only stores the two values. There is no update reason and no Update call, so the chessboard
// changes at the next render that something else triggers.
void TVexlaneView::SetChessboardStyle(int32_t Size, TBrushStyle BrushStyle) {
  fChessboardSize = Size;
  fChessboardBrushStyle = BrushStyle;
}

// Null resets the wallpaper to a fresh empty picture rather than releasing it, so fWallPaper.get()
// is non-null after any call. Otherwise the view keeps its own picture object and assigns from
// Value.
void TVexlaneView::SetWallPaper(TPicture* Value) {
  if (Value == nullptr) {
    fWallPaper = std::make_unique<TPicture>();
  } else {
    if (!fWallPaper) fWallPaper = std::make_unique<TPicture>();
    fWallPaper->Assign(Value);
  }
  fUpdateReason = vxurComponentStuffChanged;
  Update();
}

void TVexlaneView::SetWallPaperStyle(TVXWallPaperStyle Value) {
  // An unchanged style returns before Update. The other setters here repaint even when the value
  // is the same.
  if (Value == fWallPaperStyle) return;
  fWallPaperStyle = Value;
  fUpdateReason = vxurComponentStuffChanged;
  Update();
}

void TVexlaneView::SetDisplayGrid(bool Value) {
  fDisplayGrid = Value;
  fUpdateReason = vxurComponentStuffChanged;
  Update();
}

void TVexlaneView::SetDisplayGridLyr(int32_t Value) {
  fDisplayGridLyr = Value;
  fUpdateReason = vxurComponentStuffChanged;
  Update();
}

void TVexlaneView::SetSoftCrop(TVXSoftCropMode Value) {
  fSoftCrop = Value;
  fUpdateReason = vxurComponentStuffChanged;
  Update();
}

void TVexlaneView::SetSoftCropValue(int32_t Value) {
  fSoftCropValue = Value;
  fUpdateReason = vxurComponentStuffChanged;
  Update();
}

// ---------------------------------------------------------------------------
// Paint and PaintRect

void TVexlaneView::Paint() {
  // Without a window handle there is no canvas to paint on.
  if (!HandleAllocated()) return;
  const int32_t cw = GetClientWidth(), ch = GetClientHeight();
  // An empty client area, or CanPaint being false, stops the paint unless offscreen painting is
  // on.
  if ((!CanPaint() || cw == 0 || ch == 0) && !fOffscreenPaint) return;
  // While this is set, PaintRect leaves the video clip excluded. Paint restores it itself after
  // the hints are drawn.
  fInsidePaint = true;
  try {
    // At design time only the background is drawn, straight onto the window canvas over the whole
    // control size. No layers are drawn.
    if (InState(csDesigning)) {
      VXRenderBackground(true, Canvas(), nullptr, fBackgroundStyle, fBackGround, 0, 0, Width(), Height(), 0, 0, 0, 0,
                         fChessboardSize, fChessboardBrushStyle, fGradientEndColor, fWallPaper.get(),
                         fWallPaperStyle);
    } else {
      // While fLockPaint is nonzero nothing is blitted. The full-update request is still cleared,
      // and the animated polygons and OnPaint still run.
      if (fLockPaint == 0) {
        TRect r{0, 0, cw, ch};
        // A partial update repaints only the clip box. GetClipBox returns 0 on error, and then the
        // whole client rectangle is kept. A box with zero or negative width or height is widened
        // to the client size from its left or top edge.
        if (!fFullUpdateRequest) {
          RECT clip;
          if (GetClipBox(Canvas()->Handle(), &clip) != 0) r = TRect{clip.left, clip.top, clip.right, clip.bottom};
          if (r.Right - r.Left <= 0) r.Right = r.Left + cw;
          if (r.Bottom - r.Top <= 0) r.Bottom = r.Top + ch;
        }
        PaintRect(r);
        // OnDrawCanvas always receives the whole client rectangle, even when only part of it was
        // repainted.
        if (OnDrawCanvas) OnDrawCanvas(static_cast<TVXView*>(this), Canvas(), TRect{0, 0, cw, ch});
      }
      fFullUpdateRequest = false;
      if (!fRectMoving) DrawAnimPolygons(this);
      if (OnPaint) OnPaint(static_cast<TVXView*>(this));
    }
  } catch (const std::exception&) {
    // A failing handler must not break the window's painting.
  }
  // The caption is drawn after the guarded block, so a failing handler does not suppress it. It is
  // placed so that its bottom-right corner meets the client's bottom-right corner.
  if (fDrawVersion) {
    TCanvas* c = Canvas();
    c->Font()->SetName("Arial");
    c->Font()->SetHeight(13);
    c->Font()->SetColor(clBlack);
    c->Brush()->SetStyle(bsSolid);
    c->Brush()->SetColor(clWhite);
    const std::string text = std::string("Vexlane Version ") + "6.0.0" + " - " + "9" + "/" + "3" + "/" + "2015";
    const TSize sz = c->TextExtent(text);
    c->TextOut(cw - sz.cx, ch - sz.cy, text);
  }
  // The hint and the video placement each have their own try, so a failure in one still lets the
  // later steps run.
  try {
    DrawInteractionHint();
  } catch (const std::exception&) {
  }
  fInsidePaint = false;
  RestoreVideoClip();
  try {
    PlaceVideo();
  } catch (const std::exception&) {
  }
  // The cursor is applied once, on the first paint that has auto cursors enabled.
  if (fAutoCursors && fFirstTimeSetCursor) {
    fFirstTimeSetCursor = false;
    TVXView::SetCursor(fCursor);
  }
  // Validating the whole client area removes any pending invalidation, so the same region does not
  // produce another WM_PAINT.
  if (HandleAllocated()) ValidateRect(Handle(), nullptr);
}

// The back buffer is kept at client size in 24-bit RGB. It is re-rendered only when fDBToDraw is
// set (by UpdateRect or by a reallocation); otherwise its existing pixels are just blitted.
void TVexlaneView::PaintRect(const TRect& Rect) {
  if (!CanPaint() && !fOffscreenPaint) return;
  const int32_t cw = GetClientWidth(), ch = GetClientHeight();
  if (!fTBitmap) {
    fTBitmap = std::make_unique<TVXBitmap>();
    fTBitmap->SetLocation(vxTBitmap);
  }
  // Any mismatch in width, height or pixel format reallocates the buffer and forces a re-render,
  // because the old content no longer fits. For example, resizing from 800x600 to 800x601
  // reallocates.
  if (fTBitmap->Width() != cw || fTBitmap->Height() != ch || fTBitmap->PixelFormat() != vx24RGB) {
    fTBitmap->Allocate(cw, ch, vx24RGB);
    fDBToDraw = true;
  }
  if (fDBToDraw) {
    // Rect becomes the update rectangle for the render, and both the background and the gadgets
    // are drawn.
    PaintToEx(fTBitmap.get(), nullptr, &Rect, true, true);
    if (OnDrawBackBuffer) OnDrawBackBuffer(static_cast<TVXView*>(this));
    fDBToDraw = false;
  }
  // The video keeps its rectangle; inside a paint, until the paint ends.
  if (HandleAllocated()) ExcludeVideoClip(Canvas()->Handle());
  Blit(Rect);
  if (!fInsidePaint) RestoreVideoClip();
  NoteWindowHandle();
}

// The back buffer is copied at the same coordinates it has on screen. x and y are raised to 0; w
// and h are capped at the client size, not at the space left after x and y.
void TVexlaneView::Blit(const TRect& Rect) {
  if (!HandleAllocated() || !fTBitmap || fTBitmap->IsEmpty()) return;
  const int32_t cw = GetClientWidth(), ch = GetClientHeight();
  const int32_t x = std::max(Rect.Left, 0), y = std::max(Rect.Top, 0);
  const int32_t w = std::min(Rect.Right - Rect.Left, cw), h = std::min(Rect.Bottom - Rect.Top, ch);
  if (w <= 0 || h <= 0) return;
  // The screen as it is now (the settings keep what it was at start-up).
  const int bits = GetDeviceCaps(nullptr, BITSPIXEL);
  const bool remote = GetSystemMetrics(SM_REMOTESESSION) != 0;
  HDC dst = Canvas()->Handle();
  TBitmap* back = fTBitmap->VclBitmap();
  HDC src = back->Canvas()->Handle();
  // Four paths: DrawDib when requested or on screens of 8 bits or fewer; a halftone stretch on 9
  // to 23 bit screens; the navigator blit when its outer-mark option is set; otherwise a plain
  // BitBlt. In a remote session only the last two can apply.
  if ((fUseDrawDibDraw || (bits > 0 && bits <= 8)) && !remote) {
    // The header describes the whole buffer: cw by ch at 24 bits, uncompressed (BI_RGB is 0).
    // biSize 40 is the size of BITMAPINFOHEADER, and a positive height means bottom-up rows.
    BITMAPINFOHEADER bi;
    bi.biSize = 40;
    bi.biWidth = cw;
    bi.biHeight = ch;
    bi.biPlanes = 1;
    bi.biBitCount = 24;
    bi.biCompression = 0;
    // The DrawDib handle is opened on first use and kept in fHDrawDib for later blits.
    if (fHDrawDib == nullptr) fHDrawDib = DrawDibOpen();
    // DrawDib takes bottom-up rows, the last row of the buffer first: the
    // buffer's own rows when they lie so (a bottom-up DIB section), else a
    // top-down header over them, else a copy.
    const size_t rowBytes = size_t(back->RowBytes());
    auto* first = static_cast<uint8_t*>(back->ScanLine(0));
    auto* last = static_cast<uint8_t*>(back->ScanLine(ch - 1));
    // The row order is found by comparing scanline addresses. The layout is bottom-up when row
    // ch-2 sits one row after row ch-1 in memory, and top-down when row 1 sits one row after row
    // 0. A single row counts as bottom-up.
    const bool bottomUp = ch == 1 || static_cast<uint8_t*>(back->ScanLine(ch - 2)) == last + rowBytes;
    const bool topDown = !bottomUp && static_cast<uint8_t*>(back->ScanLine(1)) == first + rowBytes;
    // The first row must also lie exactly ch-1 rows after the last, so the rows form one block
    // starting at the last row. In a bottom-up DIB the source y counts from the bottom: with ch
    // 600, y 100 and h 50, it is 450.
    if (bottomUp && (ch == 1 || first == last + rowBytes * size_t(ch - 1))) {
      DrawDibDraw(fHDrawDib, dst, x, y, w, h, &bi, last, x, ch - y - h, w, h, 0);
    } else if (topDown && last == first + rowBytes * size_t(ch - 1)) {
      // A negative height marks top-down rows, so the source y is y itself.
      bi.biHeight = -ch;
      DrawDibDraw(fHDrawDib, dst, x, y, w, h, &bi, first, x, y, w, h, 0);
    } else {
      // The fallback copies every row, in reverse order, into a contiguous bottom-up block of
      // rowBytes*ch bytes on each blit.
      std::vector<uint8_t> rows(rowBytes * size_t(ch));
      for (int32_t r = 0; r < ch; ++r) std::memcpy(&rows[size_t(ch - 1 - r) * rowBytes], back->ScanLine(r), rowBytes);
      DrawDibDraw(fHDrawDib, dst, x, y, w, h, &bi, rows.data(), x, ch - y - h, w, h, 0);
    }
  } else if (bits > 0 && bits <= 23 && !remote) {
    // Same-size StretchBlt in HALFTONE mode lets GDI approximate the 24-bit colours on lower-depth
    // screens.
    SetStretchBltMode(dst, HALFTONE);
    StretchBlt(dst, x, y, w, h, src, x, y, w, h, SRCCOPY);
  } else if (fIsNavigator && (fNavigatorOptions & (1u << vxnoMarkOuter)) != 0) {
    NavigatorBlit(x, y, w, h);
  } else {
    BitBlt(dst, x, y, w, h, src, x, y, SRCCOPY);
  }
}

// Copies an frx by fry region, starting at fOffX, fOffY in the back buffer, to the origin of
// ACanvas. Nothing outside that region is copied.
void TVexlaneView::DrawTo(TCanvas* ACanvas) {
  if (!fTBitmap || fTBitmap->IsEmpty() || ACanvas == nullptr) return;
  BitBlt(ACanvas->Handle(), 0, 0, frx, fry, fTBitmap->VclBitmap()->Canvas()->Handle(), fOffX, fOffY, SRCCOPY);
}

// The buffer is marked dirty even without a handle, so the next PaintRect re-renders it. FALSE
// asks Windows not to erase the window background before the repaint.
void TVexlaneView::UpdateRect(const TRect& Rect) {
  fDBToDraw = true;
  if (!HandleAllocated()) return;
  RECT r{Rect.Left, Rect.Top, Rect.Right, Rect.Bottom};
  InvalidateRect(Handle(), &r, FALSE);
}

// Only the pair -1, -1 selects the control's size. A single -1 is passed through unchanged.
void TVexlaneView::DrawBackgroundToCanvas(TCanvas* ACanvas, int32_t Width_, int32_t Height_) {
  if (Width_ == -1 && Height_ == -1) {
    Width_ = Width();
    Height_ = Height();
  }
  // The image rectangle passed is 0, 0, 0, 0, whereas PaintBackground passes the fOffX, fOffY to
  // fOffX+frx, fOffY+fry rectangle.
  VXRenderBackground(InState(csDesigning), ACanvas, nullptr, fBackgroundStyle, fBackGround, 0, 0, Width_, Height_, 0,
                     0, 0, 0, fChessboardSize, fChessboardBrushStyle, fGradientEndColor, fWallPaper.get(),
                     fWallPaperStyle);
}

// ---------------------------------------------------------------------------
// Rendering

void TVexlaneView::AfterDrawLayer(int32_t LayerIndex, TVXBitmap* Dest, const TRect* UpdRect) {
  (void)LayerIndex;
  (void)Dest;
  (void)UpdRect;
}

// With CoverTest, the background is skipped entirely when the first layer covers the whole buffer.
// That means it is at the origin and unrotated, opaque, uses normal operation at full transparency
// and opacity, and fOffX and fOffY are at most 0 while frx and fry reach the buffer size.
void TVexlaneView::PaintBackground(TVXBitmap* ABitmap, const TRect* UpdRect, const TVXLayer* First, bool CoverTest) {
  if (CoverTest && First != nullptr) {
    const TVXBitmap* b = First->Bitmap();
    const bool opaque = !fEnableAlphaChannel || !b->HasAlphaChannel() || b->AlphaChannelOpt()->Full();
    if (First->PosX() == 0 && First->PosY() == 0 && First->Rotate() == 0 && fOffX <= 0 && fOffY <= 0 &&
        frx >= ABitmap->Width() && fry >= ABitmap->Height() && opaque && First->Operation() == vxlNormal &&
        First->Transparency() >= 255 && First->Opacity() >= 1)
      return;
  }
  TBitmap* pb = ABitmap->VclBitmap();
  TCanvas* c = pb->Canvas();
  const TRect whole{0, 0, ABitmap->Width(), ABitmap->Height()};
  bool handled = false;
  // A handler that sets handled replaces the built-in background completely, including the
  // clipping below.
  if (OnDrawBackground) OnDrawBackground(static_cast<TVXView*>(this), c, whole, handled);
  if (handled) return;
  HRGN clip = nullptr;
  if (UpdRect != nullptr) {
    // The region is one pixel wider and taller than UpdRect, so its right and bottom edges are
    // painted too.
    clip = CreateRectRgn(UpdRect->Left, UpdRect->Top, UpdRect->Right + 1, UpdRect->Bottom + 1);
    SelectClipRgn(c->Handle(), clip);
  }
  // A plain colour is not put under the only layer where that layer's
  // opaque pixels, drawn one to one into the client rectangle, replace it.
  const TRect under = OpaqueLayerRect(First);
  // The exclusion applies only to a solid background and a non-empty rectangle.
  const bool exclude = fBackgroundStyle == vxbsSolid && under.Right > under.Left && under.Bottom > under.Top;
  if (exclude) {
    // ExcludeClipRect needs a selected region to subtract from, so without UpdRect a whole-buffer
    // region is selected first.
    if (clip == nullptr) {
      clip = CreateRectRgn(0, 0, whole.Right, whole.Bottom);
      SelectClipRgn(c->Handle(), clip);
    }
    ExcludeClipRect(c->Handle(), under.Left, under.Top, under.Right, under.Bottom);
  }
  VXRenderBackground(InState(csDesigning), c, pb, fBackgroundStyle, fBackGround, 0, 0, whole.Right, whole.Bottom,
                     fOffX, fOffY, fOffX + frx, fOffY + fry, fChessboardSize, fChessboardBrushStyle,
                     fGradientEndColor, fWallPaper.get(), fWallPaperStyle);
  // The clip is removed and the region deleted, leaving the canvas unclipped for later drawing and
  // freeing the GDI region.
  if (clip != nullptr) {
    SelectClipRgn(c->Handle(), nullptr);
    DeleteObject(clip);
  }
}

// Returns the back-buffer rectangle that a single layer fills opaquely, or an empty TRect when any
// condition fails. It requires exactly one layer, which must be L, no design mode, and a
// non-empty, non-virtual 24-bit bitmap.
TRect TVexlaneView::OpaqueLayerRect(const TVXLayer* L) const {
  if (L == nullptr || fLayers.size() != 1 || fLayers[0].get() != L || InState(csDesigning)) return TRect{};
  const TVXBitmap* b = L->Bitmap();
  if (b == nullptr || b->IsEmpty() || b->PixelFormat() != vx24RGB || b->IsVirtual()) return TRect{};
  // The drawing of DrawLayer's single-layer path with no weighting, no
  // operation and no resampling: each client pixel of the rectangle takes
  // a source pixel.
  const bool opaque = !fEnableAlphaChannel || !b->HasAlphaChannel() || b->AlphaChannelOpt()->Full();
  // This matches DrawLayer's filter choice for the cases that pass below. DrawLayer's extra
  // no-resize condition does not matter, because resized layers are rejected here anyway.
  const TResampleFilter filter = fStable > 0 || (fZoomX == 100 && fZoomY == 100) ? rfNone
                                 : L->UseResampleFilter()                         ? L->ResampleFilter()
                                                                                  : fZoomFilter;
  if (!opaque || filter != rfNone || L->ResizedWidth() != 0 ||
      L->ResizedHeight() != 0 || L->PosX() != 0 || L->PosY() != 0 || L->Rotate() != 0 ||
      L->Operation() != vxlNormal || L->Transparency() < 255 || L->Opacity() < 1 || L->AlphaEdgeFeathering() > 0 ||
      b->EnableChannelOffset() || b->Contrast() != 0 || b->BlackValue() != 0 || b->WhiteValue() != 0)
    return TRect{};
  // Only where the client tables point inside the source.
  const bool tables = fXScr2BmpSize > 0 && frx > 0 && fry > 0 && fXScr2BmpTable.size() >= size_t(frx) &&
                      fYScr2BmpTable.size() >= size_t(fry);
  if (!tables) return TRect{};
  // Every column and row entry is checked. For example, with frx 3 and a table of {0,1,2}, a
  // bitmap width of 3 passes, but a width of 2 fails at x 2 and nothing is excluded.
  for (int32_t x = 0; x < frx; ++x)
    if (fXScr2BmpTable[size_t(x)] < 0 || fXScr2BmpTable[size_t(x)] >= b->Width()) return TRect{};
  for (int32_t y = 0; y < fry; ++y)
    if (fYScr2BmpTable[size_t(y)] < 0 || fYScr2BmpTable[size_t(y)] >= b->Height()) return TRect{};
  return TRect{fOffX, fOffY, fOffX + frx, fOffY + fry};
}

// Replaces L's alpha with alpha derived from the mask and hands the previous alpha back in
// SavedAlpha, so PaintToEx can restore it after drawing. A cached mask is used through a copy, so
// the cache stays with L.
void TVexlaneView::ApplyLayerMask(TVXLayer* L, TVXLayer* M, std::unique_ptr<TVXBitmap>& SavedAlpha) {
  TVXBitmap* B = L->Bitmap();
  if (TVXBitmap* cached = L->CachedLayerMask()) {
    auto copy = std::make_unique<TVXBitmap>();
    copy->Assign(cached);
    SavedAlpha = B->SetAlphaChannel(std::move(copy));
    return;
  }
  TVXBitmap* mb = M->Bitmap();
  // The mask's own bitmap is converted in place to 8-bit grey, with its alpha removed first. This
  // change stays on M.
  if (mb->PixelFormat() != vx8g) {
    mb->RemoveAlphaChannel(false, 0);
    mb->SetPixelFormat(vx8g);
  }
  const int32_t bw = B->Width(), bh = B->Height();
  auto A = std::make_unique<TVXBitmap>(bw, bh, vx8g);
  const bool hadAlpha = B->HasAlphaChannel();
  const int32_t Lw = L->Width(), Lh = L->Height(), Mw = M->Width(), Mh = M->Height();
  const int32_t MBw = mb->Width(), MBh = mb->Height();
  // A mask of no pixels covers nothing.
  const bool empty = MBw == 0 || MBh == 0 || bw == 0 || bh == 0;
  // ex and ey are the mask's display size divided by its bitmap size. For an empty mask they are 1
  // and every lookup is -1, so each pixel gets 0, which is fully transparent.
  const double ex = empty ? 1 : double(Mw) / MBw, ey = empty ? 1 : double(Mh) / MBh;
  std::vector<int32_t> D(size_t(std::max(bw, 0)));
  // D maps each layer-bitmap column to a mask-bitmap column: scale to the layer's display width,
  // shift by the position difference, divide by ex. With bw 100, Lw 200, ex 2 and equal positions,
  // j 10 gives 200/100*10/2 = 10.
  for (int32_t j = 0; j < bw; ++j)
    D[size_t(j)] = empty ? -1 : Rnd(double(Lw) / bw * j / ex - M->PosX() / ex + L->PosX() / ex);
  const bool soft = fSoftCrop == vxsfAlphaBlend && !fLayers.empty();
  const int32_t w0 = soft ? fLayers[0]->Bitmap()->Width() : 0, h0 = soft ? fLayers[0]->Bitmap()->Height() : 0;
  for (int32_t r = 0; r < bh; ++r) {
    const int32_t mr = empty ? -1 : Rnd(double(Lh) / bh * r / ey - M->PosY() / ey + L->PosY() / ey);
    auto* out = static_cast<uint8_t*>(A->ScanLine(r));
    if (soft && !empty) {
      // The mask row is converted back into layer-0 coordinates. A row outside layer 0 is filled
      // with SoftCropValue, clamped to 0..255, without reading the mask.
      const int32_t y0 = Rnd(ey * mr) + L->PosY();
      if (y0 < 0 || y0 >= h0) {
        std::memset(out, uint8_t(std::clamp(fSoftCropValue, 0, 255)), size_t(bw));
        continue;
      }
    }
    // Rows and columns that fall outside the mask bitmap read as 0.
    const uint8_t* mrow = mr >= 0 && mr < MBh ? static_cast<const uint8_t*>(mb->ScanLine(mr)) : nullptr;
    const uint8_t* keep = hadAlpha ? static_cast<const uint8_t*>(B->AlphaChannelOpt()->ScanLine(r)) : nullptr;
    for (int32_t j = 0; j < bw; ++j) {
      const int32_t mc = D[size_t(j)];
      uint8_t m = mrow != nullptr && mc >= 0 && mc < MBw ? mrow[mc] : 0;
      if (soft && !empty) {
        const int32_t x0 = Rnd(ex * mc) + L->PosX();
        if (x0 < 0 || x0 >= w0) m = uint8_t(std::clamp(fSoftCropValue, 0, 255));
      }
      // Taking the minimum means the mask can only lower opacity. For example, an existing alpha
      // of 200 and a mask of 128 give 128; a layer without alpha counts as 255.
      out[j] = std::min<uint8_t>(keep ? keep[j] : 255, m);
    }
  }
  // A copy goes to L's cache and A itself becomes B's alpha. While the cache is present, later
  // calls take the early return at the top.
  auto cache = std::make_unique<TVXBitmap>();
  cache->Assign(A.get());
  SavedAlpha = B->SetAlphaChannel(std::move(A));
  L->SetCachedLayerMask(std::move(cache));
}

void TVexlaneView::DrawLayer(int32_t Index, TVXBitmap* ABitmap, uint8_t** Rows, const TRect* UpdRect, bool First) {
  TVXLayer* L = fLayers[size_t(Index)].get();
  TVXBitmap* B = L->Bitmap();
  TResampleFilter filter = fZoomFilter;
  // No resampling when fStable is above 0, or for an unresized layer at 100% zoom. Otherwise the
  // layer's own filter is used if it asks for one, else the view's zoom filter.
  if (fStable > 0 || (L->ResizedWidth() == 0 && L->ResizedHeight() == 0 && fZoomX == 100 && fZoomY == 100))
    filter = rfNone;
  else if (L->UseResampleFilter())
    filter = L->ResampleFilter();
  const bool alpha = fEnableAlphaChannel && B->HasAlphaChannel();
  const bool solid = fBackgroundStyle == vxbsSolid && First;
  // The simple path draws through the view's coordinate tables with fOffX, fOffY, frx, fry and the
  // fo1x..fo2y source values. It is taken when layers are synced, or for a single layer with no
  // resize, offset or rotation.
  const bool simple = fLayersSync || (fLayers.size() == 1 && L->ResizedWidth() == 0 && L->ResizedHeight() == 0 &&
                                      L->PosX() == 0 && L->PosY() == 0 && L->Rotate() == 0);
  // Feathering is applied to B's alpha on every draw of a feathered layer, changing the bitmap
  // itself.
  if (L->AlphaEdgeFeathering() > 0 && B->HasAlphaChannel()) B->FeatherAlphaEdges(L->AlphaEdgeFeathering());
  TVXDrawingInfo& di = L->DrawingInfo();
  if (simple) {
    // The viewer's client tables only when they cover the drawn area.
    const bool tables = fXScr2BmpSize > 0 && frx > 0 && fry > 0 && fXScr2BmpTable.size() >= size_t(frx) &&
                        fYScr2BmpTable.size() >= size_t(fry);
    int32_t* xl = tables ? fXScr2BmpTable.data() : nullptr;
    int32_t* yl = tables ? fYScr2BmpTable.data() : nullptr;
    B->RenderToTVXBitmap(ABitmap, Rows, xl, yl, UpdRect, fOffX, fOffY, frx, fry, fo1x, fo1y, fo2x, fo2y, alpha, solid,
                         L->Transparency(), filter, true, L->Operation(), L->Opacity());
    // The client box and DrawingInfo record where the layer landed. DrawGrid reads DrawingInfo,
    // and PaintToEx reads layer 0's for the grid and add soft-crop modes.
    L->SetClientAreaBox(TRect{fOffX, fOffY, fOffX + frx, fOffY + fry});
    di.XDst = fOffX;
    di.YDst = fOffY;
    di.WidthDst = frx;
    di.HeightDst = fry;
    di.XSrc = fo1x;
    di.YSrc = fo1y;
    di.WidthSrc = fo2x;
    di.HeightSrc = fo2y;
    return;
  }
  // A magnifier is refilled before each draw, and only for layers above 0 with a rate of at least
  // 1.
  if (Index > 0 && L->Magnify().Enabled && L->Magnify().Rate >= 1) FillMagnifier(L, ABitmap, filter);
  // Rotated: drawn from a rotated copy at the display size, placed at the
  // rotated corners' bounding box; the layer's size and position are put
  // back afterwards.
  const int32_t savedRW = L->ResizedWidth(), savedRH = L->ResizedHeight();
  const int32_t savedX = L->PosX(), savedY = L->PosY();
  std::unique_ptr<TVXBitmap> rotated;
  TVXBitmap* src = B;
  // Corners are rotated about the centre given as fractions of w and h, then truncated.
  // RotatedDest stores each corner in client coordinates: the layer position plus the corner,
  // scaled by zoom, plus the offset, minus the view origin.
  if (L->Rotate() != 0) {
    rotated = RotatedLayerImage(L);
    src = rotated.get();
    const int32_t w = L->Width(), h = L->Height();
    std::vector<TPoint> corners{{0, 0}, {w, 0}, {w, h}, {0, h}};
    VXRotatePoints(corners, int32_t(std::trunc(w * L->RotateCenterX())), int32_t(std::trunc(h * L->RotateCenterY())),
                   L->Rotate());
    int32_t minX = corners[0].X, minY = corners[0].Y;
    for (int k = 0; k < 4; ++k) {
      minX = std::min(minX, corners[size_t(k)].X);
      minY = std::min(minY, corners[size_t(k)].Y);
      di.RotatedDest[k] = TPoint{int32_t(std::trunc((corners[size_t(k)].X + savedX) * fZoomD100X)) + fOffX - fViewX,
                                 int32_t(std::trunc((corners[size_t(k)].Y + savedY) * fZoomD100Y)) + fOffY - fViewY};
    }
    // The minimum corner moves the layer so that the rotated copy's top-left lands on the corners'
    // bounding box. The width and height set here are the copy's size.
    L->SetPosX(savedX + minX);
    L->SetPosY(savedY + minY);
    L->SetWidth(src->Width());
    L->SetHeight(src->Height());
  }
  // Alpha is taken from src, because the rotated copy carries its own alpha channel.
  DrawPlaced(L, src, ABitmap, Rows, UpdRect, fEnableAlphaChannel && src->HasAlphaChannel(), solid, filter);
  if (rotated) {
    L->SetWidth(savedRW);
    L->SetHeight(savedRH);
    L->SetPosX(savedX);
    L->SetPosY(savedY);
  }
}

void TVexlaneView::FillMagnifier(TVXLayer* L, TVXBitmap* ABitmap, TResampleFilter Filter) {
  TVXBitmap* B = L->Bitmap();
  const TVXLayerMagnification& m = L->Magnify();
  // A resized layer's bitmap is reallocated to the resized size before filling, so its previous
  // pixels are not kept.
  if (L->ResizedWidth() > 0 || L->ResizedHeight() > 0)
    B->Allocate(L->ResizedWidth() > 0 ? L->ResizedWidth() : B->Width(),
                L->ResizedHeight() > 0 ? L->ResizedHeight() : B->Height(), vx24RGB);
  const int32_t bw = B->Width(), bh = B->Height();
  if (bw <= 0 || bh <= 0) return;
  // The client rectangle under the lens, centred on the layer's centre.
  const int32_t cx = XBmp2Scr(L->PosX()) + int32_t(std::trunc(bw * fZoomD100X / 2));
  const int32_t cy = YBmp2Scr(L->PosY()) + int32_t(std::trunc(bh * fZoomD100Y / 2));
  // The sampled client area is the layer size times zoom, divided by the rate. For example, bw
  // 200, fZoomD100X 1 and rate 2 give rw 100, so 100 client pixels are spread over 200, a 2x
  // enlargement.
  const int32_t rw = int32_t(std::trunc(bw / (m.Rate / fZoomD100X)));
  const int32_t rh = int32_t(std::trunc(bh / (m.Rate / fZoomD100Y)));
  const int32_t rx = cx - rw / 2, ry = cy - rh / 2;
  // With the canvas as source, pixels are taken by nearest sampling from the buffer as drawn so
  // far, clamped to its edges. The 64-bit products keep y*rh from overflowing.
  if (m.Source == vxmCanvas) {
    if (B->PixelFormat() != vx24RGB) B->Allocate(bw, bh, vx24RGB);
    for (int32_t y = 0; y < bh; ++y) {
      const int32_t sy = std::clamp(ry + int32_t(int64_t(y) * rh / bh), 0, ABitmap->Height() - 1);
      for (int32_t x = 0; x < bw; ++x) {
        const int32_t sx = std::clamp(rx + int32_t(int64_t(x) * rw / bw), 0, ABitmap->Width() - 1);
        B->SetPixels(x, y, ABitmap->Pixels(sx, sy));
      }
    }
  } else {
    if (B->PixelFormat() != vx24RGB) B->SetPixelFormat(vx24RGB);
    const int32_t x1 = XScr2Bmp(rx), y1 = YScr2Bmp(ry);
    const int32_t w = XScr2Bmp(rx + rw) - x1 + 1, h = YScr2Bmp(ry + rh) - y1 + 1;
    TVXBitmap* b0 = fLayers[0]->Bitmap();
    // Layer 0 is rendered scaled into B only when the mapped region lies inside layer 0's bitmap.
    // Otherwise B keeps its previous pixels.
    if (x1 >= 0 && y1 >= 0 && x1 + w < b0->Width() && y1 + h < b0->Height() && w < b0->Width() && h < b0->Height()) {
      B->Fill(0);
      b0->RenderToTVXBitmapEx(B, 0, 0, bw, bh, x1, y1, w, h, false, 255, Filter, vxlNormal, 1.0);
    }
  }
  TVXBitmap* a = B->AlphaChannel();
  if (m.Style == vxmRectangle) {
    a->Fill(255);
  } else {
    // A filled ellipse from (0, 0) to (width - 1, height - 1).
    a->Fill(0);
    // A pixel is inside when its normalised distance from the centre is at most 1. With bw 5, ex
    // is 2, so x 0 gives dx -1 and is included. A width of 1 gives ex 0, and the whole column
    // counts.
    const double ex = (bw - 1) / 2.0, ey = (bh - 1) / 2.0;
    for (int32_t y = 0; y < bh; ++y)
      for (int32_t x = 0; x < bw; ++x) {
        const double dx = ex > 0 ? (x - ex) / ex : 0, dy = ey > 0 ? (y - ey) / ey : 0;
        if (dx * dx + dy * dy <= 1.0) a->SetPixels(x, y, TRGB{255, 255, 255});
      }
  }
}

// The layer is scaled to its display size by nearest pixel, then colour and alpha are rotated
// separately and joined. For example, with a bitmap width of 400 and w 200, x 3 reads source
// column 6.
std::unique_ptr<TVXBitmap> TVexlaneView::RotatedLayerImage(TVXLayer* L) {
  TVXBitmap* B = L->Bitmap();
  const int32_t w = L->Width(), h = L->Height();
  // The image at its display size (nearest pixel), alpha channel included.
  TVXBitmap disp(w, h, B->PixelFormat() == vx24RGB ? vx24RGB : vx24RGB);
  TVXBitmap alpha(w, h, vx8g);
  // Starting from 255 makes a layer without alpha fully opaque before rotation.
  alpha.Fill(255);
  for (int32_t y = 0; y < h; ++y) {
    const int32_t sy = int32_t(int64_t(y) * B->Height() / std::max(h, 1));
    for (int32_t x = 0; x < w; ++x) {
      const int32_t sx = int32_t(int64_t(x) * B->Width() / std::max(w, 1));
      disp.SetPixels(x, y, B->Pixels(sx, sy));
      if (B->HasAlphaChannel()) alpha.SetPixels(x, y, TRGB{B->Alpha(sx, sy), B->Alpha(sx, sy), B->Alpha(sx, sy)});
    }
  }
  auto out = std::make_unique<TVXBitmap>();
  auto outAlpha = std::make_unique<TVXBitmap>();
  // Antialiasing needs four things: use-filter-on-preview on, antialias on, a bilinear or bicubic
  // filter, and no delay while fStable is above 0.
  const bool antialias = fLayersRotationUseFilterOnPreview && fLayersRotationAntialias &&
                         (fLayersRotationFilter == vxrBilinear || fLayersRotationFilter == vxrBicubic) &&
                         !(fLayersRotationDelayFilterOnPreview && fStable > 0);
  if (antialias) {
    VXRotateAntialias24To(&disp, out.get(), clBlack, nullptr, {}, fLayersRotationFilter, L->Rotate());
    VXRotateAntialias8To(&alpha, outAlpha.get(), 0, fLayersRotationFilter, L->Rotate());
  } else {
    VXRotateNearestTo(&disp, out.get(), 0, nullptr, {}, L->Rotate());
    VXRotateNearestTo(&alpha, outAlpha.get(), 0, nullptr, {}, L->Rotate());
  }
  // The rotated alpha is attached only when its size matches the rotated image.
  if (outAlpha->Width() == out->Width() && outAlpha->Height() == out->Height())
    (void)out->SetAlphaChannel(std::move(outAlpha));
  return out;
}

void TVexlaneView::DrawPlaced(TVXLayer* L, TVXBitmap* B, TVXBitmap* ABitmap, uint8_t** Rows, const TRect* UpdRect,
                              bool Alpha, bool Solid, TResampleFilter Filter) {
  TVXDrawingInfo& di = L->DrawingInfo();
  // Placed by its own position, one pixel toward the layer when the
  // conversion lands outside it.
  auto edge = [this](int32_t pos, bool horizontal) {
    int32_t v = horizontal ? XBmp2Scr(pos) : YBmp2Scr(pos);
    const int32_t back = horizontal ? XScr2Bmp(v) : YScr2Bmp(v);
    if (back < pos) ++v;
    else if (back > pos) --v;
    return v;
  };
  // w and h are the displayed size: the resized size when set, otherwise the bitmap size.
  const int32_t w = L->ResizedWidth() != 0 ? L->ResizedWidth() : B->Width();
  const int32_t h = L->ResizedHeight() != 0 ? L->ResizedHeight() : B->Height();
  int32_t x1 = edge(L->PosX(), true), x2 = edge(L->PosX() + w, true);
  int32_t y1 = edge(L->PosY(), false), y2 = edge(L->PosY() + h, false);
  int32_t sx = 0, sy = 0, sw = B->Width(), sh = B->Height();
  L->SetClientAreaBox(TRect{x1, y1, x2, y2});
  // Cropping cuts away parts that fall outside layer 0's bitmap. At the left, x1 moves to layer
  // 0's screen edge and sx skips source pixels: with a bitmap width of 100, w 200 and PosX -40, sx
  // is 20.
  if (L->Cropped() && !fLayers.empty()) {
    const int32_t boxW = x2 - x1, boxH = y2 - y1;
    const TVXBitmap* b0 = fLayers[0]->Bitmap();
    if (XScr2Bmp(x1) < 0) {
      x1 = XBmp2Scr(0);
      sx = w != 0 ? int32_t(-std::trunc(double(B->Width()) / w * L->PosX())) : 0;
    }
    if (YScr2Bmp(y1) < 0) {
      y1 = YBmp2Scr(0);
      sy = h != 0 ? int32_t(-std::trunc(double(B->Height()) / h * L->PosY())) : 0;
    }
    // At the right, x2 is cut at layer 0's edge and sw is scaled by the kept share of the box
    // width. Otherwise sw only loses sx.
    if (L->PosX() + w > b0->Width()) {
      x2 = XBmp2Scr(b0->Width());
      if (boxW != 0) sw = int32_t(std::trunc(double(B->Width()) / boxW * (x2 - x1)));
    } else {
      sw -= sx;
    }
    if (L->PosY() + h > b0->Height()) {
      y2 = YBmp2Scr(b0->Height());
      if (boxH != 0) sh = int32_t(std::trunc(double(B->Height()) / boxH * (y2 - y1)));
    } else {
      sh -= sy;
    }
  }
  // No coordinate tables are passed, so this draw is placed from the rectangles alone.
  int32_t* xl = nullptr;
  int32_t* yl = nullptr;
  B->RenderToTVXBitmap(ABitmap, Rows, xl, yl, UpdRect, x1, y1, x2 - x1, y2 - y1, sx, sy, sw, sh, Alpha, Solid,
                       L->Transparency(), Filter, true, L->Operation(), L->Opacity());
  di.XDst = x1;
  di.YDst = y1;
  di.WidthDst = x2 - x1;
  di.HeightDst = y2 - y1;
  di.XSrc = sx;
  di.YSrc = sy;
  di.WidthSrc = sw;
  di.HeightSrc = sh;
}

void TVexlaneView::PaintToEx(TVXBitmap* ABitmap, uint8_t** ABitmapScanline, const TRect* UpdRect, bool DrawBackground,
                             bool DrawGadgets) {
  // Layer sync, visible rects and coordinate tables are updated first, because DrawLayer and
  // OpaqueLayerRect read the tables. The return that follows skips the background as well.
  SyncLayers();
  UpdateVisibleRects();
  UpdateCoordinateTables();
  if (InState(csDesigning) || fVXBitmap == nullptr || fVXBitmap->Width() == 0 || fVXBitmap->Height() == 0) return;
  if (TVXBitmap* a = fVXBitmap->AlphaChannelOpt())
    if (a->Width() != fVXBitmap->Width() || a->Height() != fVXBitmap->Height()) return;
  // first stays true until a layer is drawn. The background is painted just before the first drawn
  // layer, with the cover test, or after the loop when no layer was drawn.
  bool first = true;
  for (int32_t i = 0; i < LayersCount(); ++i) {
    TVXLayer* L = fLayers[size_t(i)].get();
    TVXBitmap* B = L->Bitmap();
    if (!L->Visible() || frx == 0 || fry == 0 || B == nullptr) continue;
    // A layer is skipped only when both dimensions are under fMinBitmapSize; one large enough
    // dimension is enough to draw it.
    if (B->Width() < fMinBitmapSize && B->Height() < fMinBitmapSize) continue;
    if (L->IsMask()) continue;  // drawn through the layer below it
    TVXLayer* M = L->Rotate() == 0 ? LayerMask(i) : nullptr;
    std::unique_ptr<TVXLayer> softCropMask;
    // Layers above 0 that have no mask get a temporary, fully opaque mask of the same size and
    // position. ApplyLayerMask then writes SoftCropValue outside layer 0 and caches the result on
    // the layer.
    if (M == nullptr && i > 0 && fSoftCrop == vxsfAlphaBlend && !B->IsEmpty()) {
      // Soft crop: an opaque mask over the layer, whose parts outside layer 0
      // take SoftCropValue.
      softCropMask = std::make_unique<TVXLayer>(this, nullptr, false);
      softCropMask->Bitmap()->Allocate(B->Width(), B->Height(), vx8g);
      softCropMask->Bitmap()->Fill(255);
      softCropMask->SetPosX(L->PosX());
      softCropMask->SetPosY(L->PosY());
      softCropMask->SetWidth(L->ResizedWidth());
      softCropMask->SetHeight(L->ResizedHeight());
      M = softCropMask.get();
    }
    std::unique_ptr<TVXBitmap> savedAlpha;
    if (M != nullptr) ApplyLayerMask(L, M, savedAlpha);
    if (first && DrawBackground) PaintBackground(ABitmap, UpdRect, L, true);
    DrawLayer(i, ABitmap, ABitmapScanline, UpdRect, first);
    AfterDrawLayer(i, ABitmap, UpdRect);
    if (DrawGadgets && L->DrawOuter() && i == fLayersCurrent) DrawLayerOuter(ABitmap, i);
    if (OnDrawLayer) OnDrawLayer(static_cast<TVXView*>(this), ABitmap, i);
    // The layer's earlier alpha is restored after its gadgets and handler have run, so the mask
    // does not stay on B.
    if (M != nullptr) (void)B->SetAlphaChannel(std::move(savedAlpha));
    first = false;
  }
  // A post-pass over the whole buffer uses layer 0's last drawn rectangle. Grid greys outside
  // pixels where x+y is even; Add adds SoftCropValue, clamped, so a value of 40 turns 230 into
  // 255. Add treats row y2 and column x2 as outside, while Grid does not.
  if ((fSoftCrop == vxsfGrid || fSoftCrop == vxsfAdd) && !fLayers.empty()) {
    const TVXDrawingInfo& d = fLayers[0]->DrawingInfo();
    const int32_t x1 = d.XDst, y1 = d.YDst, x2 = d.XDst + d.WidthDst, y2 = d.YDst + d.HeightDst;
    for (int32_t y = 0; y < ABitmap->Height(); ++y) {
      auto* p = static_cast<uint8_t*>(ABitmap->ScanLine(y));
      for (int32_t x = 0; x < ABitmap->Width(); ++x) {
        // Each pixel is assumed to be 3 bytes, matching the 24-bit back buffer.
        uint8_t* q = p + size_t(x) * 3;
        if (fSoftCrop == vxsfGrid) {
          if ((y < y1 || y > y2 || x < x1 || x > x2) && ((x + y) & 1) == 0) q[0] = q[1] = q[2] = 128;
        } else if (y < y1 || y >= y2 || x < x1 || x >= x2) {
          for (int k = 0; k < 3; ++k) q[k] = uint8_t(std::clamp(q[k] + fSoftCropValue, 0, 255));
        }
      }
    }
  }
  if (first && DrawBackground) PaintBackground(ABitmap, UpdRect, nullptr, false);
  // The gadgets are drawn over the layers in this order, with the grid last.
  if (DrawGadgets) {
    DrawLayerBoxes(ABitmap);
    DrawSelectionOverlay(ABitmap);
    DrawGrid(ABitmap);
  }
}

void TVexlaneView::DrawGrid(TVXBitmap* ABitmap) {
  if (!fDisplayGrid || fLayers.empty()) return;
  // -1 selects the current layer; other values are capped at the last index. A negative result,
  // such as when there is no current layer, draws nothing.
  const int32_t li = fDisplayGridLyr == -1 ? fLayersCurrent : std::min(fDisplayGridLyr, LayersCount() - 1);
  if (li < 0) return;
  const TVXLayer* L = fLayers[size_t(li)].get();
  const int32_t minZoom = VXGetGlobalSettings()->MinZoomDisplayGrid();
  // The grid appears only when at least one zoom axis reaches the global minimum.
  if (!L->Visible() || (fZoomX < minZoom && fZoomY < minZoom)) return;
  if (fMaxLayerWidth <= 1 && fMaxLayerHeight <= 1) return;
  const TVXDrawingInfo& d = L->DrawingInfo();
  // A layer drawn from no source pixels has no grid.
  if (d.WidthSrc == 0 || d.HeightSrc == 0) return;
  TVXPen* grid = VXGetGlobalSettings()->GridPen();
  TCanvas* c = ABitmap->VclBitmap()->Canvas();
  TPen* pen = c->Pen();
  if (grid != nullptr) {
    pen->SetColor(grid->Color());
    pen->SetMode(grid->Mode());
    pen->SetStyle(grid->Style());
    pen->SetWidth(std::max(1, int(grid->Width())));
  }
  // There is one line per source-pixel boundary, WidthSrc+1 lines in all. For example, WidthSrc 4,
  // WidthDst 40 and XDst 10 give x positions 10, 20, 30, 40 and 50.
  for (int32_t i = 0; i <= d.WidthSrc; ++i) {
    const int32_t x = Rnd(double(i) * d.WidthDst / d.WidthSrc + d.XDst);
    c->MoveTo(x, d.YDst);
    c->LineTo(x, d.YDst + d.HeightDst);
  }
  for (int32_t i = 0; i <= d.HeightSrc; ++i) {
    const int32_t y = Rnd(double(i) * d.HeightDst / d.HeightSrc + d.YDst);
    c->MoveTo(d.XDst, y);
    c->LineTo(d.XDst + d.WidthDst, y);
  }
  // Only the mode is reset to copy after the grid. The colour, style and width stay as the grid
  // pen set them.
  pen->SetMode(pmCopy);
  DrawHighlightedPixel(ABitmap, L);
}
