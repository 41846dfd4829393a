// The thumbnail viewer's cell: preset frame, fill, the image reduced to the
// cell (or its cached reduction, or a placeholder icon), shadow, rounded
// corners, internal border, the three texts, the 3-D frame of vxmsACD, the
// drawing events, the cell border and the selection mark.
#include <algorithm>
#include <cstdlib>
#include <mutex>

#include "codecs/ico_handles.h"
#include "core/bitmap.h"
#include "core/canvas.h"
#include "core/canvas_tools.h"
#include "core/geometry.h"
#include "core/settings.h"
#include "core/tbitmaputils.h"
#include "core/virtualimagelist.h"
#include "gui/graphics.h"
#include "io/annotations.h"
#include "io/params.h"
#include "io/vect_hooks.h"
#include "mview/vexlanemio.h"
#include "mview/iconcache.h"
#include "mview/pictures_data.h"
#include "mview/vexlanemview.h"
#include "proc/edits.h"
#include "proc/filters.h"
#include "resample/resample.h"
#include "view/background.h"

// Carries one cell's layout through DrawCell and its helpers; the helpers write dx, dy, iw and ih,
// so the internal border, bands, 3-D frame and OnImageDraw2 all use the place where the image
// really landed.
struct TVexlaneMView::TCellGeometry {
  int32_t x = 0, y = 0, w = 0, h = 0;  // the cell (after the frame and OnBeforeImageDrawEx)
  int32_t upper = 0, lower = 0;        // gaps above and below the image
  int32_t tb = 0;                      // text block width
  int32_t infoH = 0;                   // height of the info text
  int32_t bw = 0, bh = 0;              // image box
  int32_t dx = 0, dy = 0, iw = 0, ih = 0;  // where the image went
  TColor fill = 0;
  bool sel = false;
};

namespace {

// A 1-pixel frame with inclusive corners: left and top in TopLeft, right and
// bottom in BottomRight (the bottom-left corner stays TopLeft's).
void Frame3D(TCanvas* C, int32_t x1, int32_t y1, int32_t x2, int32_t y2, TColor TopLeft, TColor BottomRight) {
  // An inverted rectangle draws nothing.
  if (x2 < x1 || y2 < y1) return;
  TPen* pen = C->Pen();
  pen->SetStyle(psSolid);
  pen->SetMode(pmCopy);
  pen->SetWidth(1);
  pen->SetColor(TopLeft);
  C->MoveTo(x1, y2);
  C->LineTo(x1, y1);
  C->LineTo(x2, y1);
  pen->SetColor(BottomRight);
  C->LineTo(x2, y2);
  C->LineTo(x1, y2);
}

// Packs the channels as 0xRRGGBB; for example r 255, g 128, b 0 gives 0xFF8000.
uint32_t PackedRGB(TRGB C) { return (uint32_t(C.r) << 16) | (uint32_t(C.g) << 8) | C.b; }

// Doubles a bitmap's size, each pixel becoming 2 x 2.
void DoubleSize(TVXBitmap* B) {
  // An empty bitmap is left as it is.
  if (B->Width() < 1 || B->Height() < 1) return;
  VXResampleInPlace(B, rfNone, B->Width() * 2, B->Height() * 2);
}

}  // namespace

void TVexlaneMView::DrawCell(int32_t idx, bool sel, TVXBitmap* Dest) {
  // The lock is held for the whole cell, which reads the record and the image and cache lists;
  // being recursive, the same thread may take it again.
  std::lock_guard<std::recursive_mutex> lock(fThreadCS);
  TVXImageInfo* R = Rec(idx);
  // An index with no record draws nothing.
  if (R == nullptr) return;
  TCanvas* C = Dest->Canvas();
  TCellGeometry g;
  g.sel = sel;
  g.tb = TextBlockWidth();
  // With a side text block the two set gaps are averaged, e.g. 6 and 10 give 8 each; with texts
  // below the image fUpperGap and fBottomGap apply, and otherwise the set gaps do.
  if (g.tb > 0) {
    g.upper = g.lower = (fSetUpperGap + fSetBottomGap) / 2;
  } else if (fShowText) {
    g.upper = fUpperGap;
    g.lower = fBottomGap;
  } else {
    g.upper = fSetUpperGap;
    g.lower = fSetBottomGap;
  }
  g.w = ThumbWidth();
  g.h = ThumbHeight();
  // The cell's place in Dest is the record's position less the scroll offset.
  g.x = R->X - fViewX;
  g.y = R->Y - fViewY;
  if (OnBeforeImageDraw) OnBeforeImageDraw(this, idx, g.x, g.y, C);
  // Frames need both bitmaps; the frame is stretched over the cell less the text block, then the
  // cell shrinks to fThumbnailFrameRect, e.g. {5,5,95,75} gives w 90, h 70 and moves x and y by 5.
  const bool frames = fThumbnailFrame && fThumbnailFrameSelected;
  if (frames) {
    TVXBitmap* f = sel ? fThumbnailFrameSelected.get() : fThumbnailFrame.get();
    if (f->Width() > 0 && f->Height() > 0 && g.w - g.tb > 0 && g.h > 0)
      f->RenderToTVXBitmapEx(Dest, g.x, g.y, g.w - g.tb, g.h, 0, 0, f->Width(), f->Height(), fEnableAlphaChannel,
                             255, rfNone, vxlNormal, 1);
    const TRect& fr = fThumbnailFrameRect;
    g.w = fr.Right - fr.Left;
    g.h = fr.Bottom - fr.Top;
    g.x += fr.Left;
    g.y += fr.Top;
  }
  TRect thumb{0, 0, g.w, g.h};
  // The handler may shrink thumb, and the cell is taken from its result.
  if (OnBeforeImageDrawEx) OnBeforeImageDrawEx(this, idx, g.x, g.y, Dest, thumb);
  g.w = thumb.Right - thumb.Left;
  g.h = thumb.Bottom - thumb.Top;
  g.x += thumb.Left;
  g.y += thumb.Top;
  C = Dest->Canvas();
  // Room for the info text is reserved only when texts sit under the image.
  if (fShowText && g.tb <= 0 && !R->InfoText.empty()) {
    C->Font()->Assign(fInfoTextFont.get());
    g.infoH = C->TextHeight(R->InfoText);
  }
  // For example h 120, upper 4, lower 20 and infoH 14 give bh 82, and w 100, side gap 4 and tb 0
  // give bw 92.
  g.bh = g.h - g.lower - g.upper - g.infoH;
  g.bw = g.w - 2 * fSideGap - g.tb;

  // The cell fill.
  if (fDrawImageBackground)
    g.fill = R->Background;
  else if (sel)
    g.fill = Enabled() ? fThumbnailsBackgroundSelected : cl3DLight;
  else
    g.fill = fThumbnailsBackground;
  if (fFillThumbnail && g.w > 0 && g.h > 0)
    VXRenderBackground(false, C, Dest->VclBitmap(), fThumbnailsBackgroundStyle, g.fill, g.x, g.y, g.w, g.h, 0, 0, 0,
                       0, fChessboardSize, fChessboardBrushStyle, fGradientEndColor, nullptr, vxwoNormal);

  // The image.
  g.dx = g.x;
  // These defaults stay when no image is drawn, so the bands still have edges to work from.
  g.dy = g.y + g.upper;
  const TVXMThumbnailOptionsEx opt = fThumbnailOptionsEx;
  // The cached reduction comes first, then the stored image; with no image, a placeholder shows
  // when internal icons are on and icon-while-loading is off, and a shell icon shows when
  // icon-while-loading is on. Otherwise iw and ih stay 0.
  if (R->cacheImage != nullptr) {
    TVXBitmap* cb = fCacheList->GetBitmap(R->cacheImage);
    if (cb != nullptr) {
      g.iw = cb->Width();
      g.ih = cb->Height();
      // Centres the image in the cell less the text block; for example w 100, iw 60 and tb 0 give
      // dx = x + 20. The abs keeps an oversized image's offset positive.
      g.dx = g.x + std::abs(g.w - g.iw - g.tb) / 2;
      g.dy = g.y + g.upper + std::abs(g.bh - g.ih) / 2;
      if (g.iw > 0 && g.ih > 0)
        cb->RenderToTVXBitmapEx(Dest, g.dx, g.dy, g.iw, g.ih, 0, 0, g.iw, g.ih, fEnableAlphaChannel, 255, rfNone,
                                vxlNormal, 1);
      fCacheList->ReleaseBitmap(cb, false);
    }
  } else if (R->image != nullptr) {
    DrawStoredImage(idx, R, g, Dest);
  } else if ((opt & VXThumbOpt(vxtxShowIconWhileLoading)) == 0 && (opt & VXThumbOpt(vxtxEnableInternalIcons)) != 0) {
    DrawPlaceholderIcon(g, Dest);
  } else if ((opt & VXThumbOpt(vxtxShowIconWhileLoading)) != 0) {
    DrawShellIcon(R, g, Dest);
  }
  C = Dest->Canvas();

  // Internal border and the bands around the image.
  if (R->image != nullptr || R->cacheImage != nullptr) {
    // internalrect comes from DrawStoredImage, so for a cached image it is the rectangle saved
    // when the reduction was made; icons get no internal border.
    if (fThumbnailsInternalBorder && R->SourceType != vxstFileIcon && R->SourceType != vxstFolderIcon) {
      C->Pen()->SetStyle(psSolid);
      C->Pen()->SetMode(pmCopy);
      C->Pen()->SetWidth(1);
      C->Pen()->SetColor(fThumbnailsInternalBorderColor);
      C->Brush()->SetStyle(bsClear);
      const TRect& ir = R->internalrect;
      C->Rectangle(g.dx + ir.Left, g.dy + ir.Top, g.dx + ir.Right, g.dy + ir.Bottom);
    }
    // Four solid bands in the fill colour cover the left, right, top and bottom of the cell around
    // the image rectangle; an empty band is skipped.
    if (fFillThumbnail) {
      C->Brush()->SetStyle(bsSolid);
      C->Brush()->SetColor(g.fill);
      auto band = [&](int32_t l, int32_t t, int32_t r, int32_t b) {
        if (r > l && b > t) C->FillRect(TRect{l, t, r, b});
      };
      band(g.x, g.y, g.dx, g.y + g.h);
      band(g.dx + g.iw, g.y, g.x + g.w, g.y + g.h);
      band(g.dx, g.y, g.dx + g.iw, g.dy);
      band(g.dx, g.dy + g.ih, g.dx + g.iw, g.y + g.h);
    }
  }

  // Texts.
  if (fShowText) {
    DrawCellText(idx, g, R->TopText, fTopTextFont.get(), vxmtpTop, C);
    // The record is looked up again after each text, because text handlers run in between; once it
    // is gone, the remaining texts are skipped.
    R = Rec(idx);
    if (R != nullptr) DrawCellText(idx, g, R->InfoText, fInfoTextFont.get(), vxmtpInfo, C);
    R = Rec(idx);
    if (R != nullptr) DrawCellText(idx, g, R->BottomText, fBottomTextFont.get(), vxmtpBottom, C);
  }

  // Grey top and left with white bottom and right frame the image; the corners are inclusive,
  // hence the -1.
  if (fStyle == vxmsACD && g.iw > 0 && g.ih > 0)
    Frame3D(C, g.dx, g.dy, g.dx + g.iw - 1, g.dy + g.ih - 1, TColor(RGB(128, 128, 128)), clWhite);

  // The checkbox: the unchecked box shows on the selected and the hovered cell.
  DrawCheckbox(C, TRect{g.x, g.y, g.x + g.w, g.y + g.h}, idx, sel || idx == fHoverCheckLastIdx, false);
  C = Dest->Canvas();

  // OnImageDraw2 receives the image's real rectangle, including any shadow margin.
  if (OnImageDraw) OnImageDraw(this, idx, g.x, g.y, C);
  if (OnImageDraw2) OnImageDraw2(this, idx, g.x, g.y, TRect{g.dx, g.dy, g.dx + g.iw, g.dy + g.ih}, C);
  C = Dest->Canvas();

  // The cell border.
  const int32_t tw = g.w - g.tb;
  if (!fModernStyling && fThumbnailsBorderWidth > 0) {
    C->Pen()->SetStyle(psSolid);
    C->Pen()->SetMode(pmCopy);
    C->Pen()->SetWidth(1);
    C->Pen()->SetColor(Enabled() ? fThumbnailsBorderColor : clBtnShadow);
    C->Brush()->SetStyle(bsClear);
    // The border lies outside the cell, one one-pixel outline per unit of width, each one pixel
    // further out.
    for (int32_t i = 1; i <= fThumbnailsBorderWidth; ++i) {
      if (fThumbsRounded != 0) {
        const int32_t r = std::min(tw, g.h) / fThumbsRounded;
        C->RoundRect(g.x - i, g.y - i, g.x + g.w + i, g.y + g.h + i, r, r);
      } else {
        C->Rectangle(g.x - i, g.y - i, g.x + g.w + i, g.y + g.h + i);
      }
    }
  }

  // The selection mark (or the modern frame).
  if ((fModernStyling || sel) && !OnBeforeImageDrawEx && !frames) {
    const int32_t t = sel ? (Focused() ? fSelectionWidth : fSelectionWidthNoFocus) : fThumbnailsBorderWidth;
    const TColor color = sel ? (Enabled() ? fSelectionColor : clBtnShadow) : fThumbnailsBorderColor;
    TVXCanvas vc(C, true, true, Dest->VclBitmap());
    vc.Pen()->SetColor(color);
    vc.Pen()->SetStyle(psSolid);
    vc.Brush()->SetStyle(bsClear);
    // Antialiased: one stroke t wide, centred on the cell edge, with radius 4 corners, and nothing
    // when t is 0; otherwise t one-pixel rectangles stepping outward.
    if (fSelectionAntialiased) {
      vc.Pen()->SetWidth(float(t));
      if (t > 0) vc.RoundRect(g.x - t / 2, g.y - t / 2, g.x + g.w + t / 2, g.y + g.h + t / 2, 4, 4);
    } else {
      vc.Pen()->SetWidth(1);
      for (int32_t i = 1; i <= t; ++i) vc.Rectangle(g.x - i, g.y - i, g.x + g.w + i, g.y + g.h + i);
    }
  }
}

// A copy of Source with the image's annotations drawn on it: the library's own
// block, then the Wang marks. Nil when the image has none to draw, or when the
// vector-object library that draws them is not linked (the cell then shows the
// plain image). The stored image itself is never changed.
std::unique_ptr<TVXBitmap> TVexlaneMView::AnnotatedCopy(int32_t idx, TVXBitmap* Source) {
  // Without the IO object or both vector hooks nothing can be drawn.
  if (fVexlaneMIO == nullptr || VXIOVectHooks.CreateLayer == nullptr || VXIOVectHooks.DrawLayer == nullptr)
    return nullptr;
  TIOParamsVals* P = fVexlaneMIO->GetParams(idx);
  if (P == nullptr) return nullptr;
  // The library's own block is drawn first, so the Wang marks land on top of it.
  const bool own = !P->VexlaneAnnot().IsEmpty();
  const bool wang = P->HasImagingAnnot() && P->ImagingAnnot().ObjectsCount() > 0;
  if (!own && !wang) return nullptr;
  auto copy = std::make_unique<TVXBitmap>();
  copy->Assign(Source);
  if (own) P->VexlaneAnnot().DrawToBitmap(copy.get(), true);
  if (wang) P->ImagingAnnot().DrawToBitmap(copy.get(), true);
  return copy;
}

bool TVexlaneMView::DrawStoredImage(int32_t idx, TVXImageInfo* R, TCellGeometry& g, TVXBitmap* Dest) {
  // Returns false when nothing was drawn; the cell then keeps its fill, and iw and ih keep their
  // earlier values.
  const int32_t sw = fImageList->GetImageWidth(R->image), sh = fImageList->GetImageHeight(R->image);
  if (sw < 1 || sh < 1) return false;
  const TVXSourceType st = R->SourceType;
  const TVXMThumbnailOptionsEx opt = fThumbnailOptionsEx;
  int32_t sm = 0;
  // Room for the shadow is kept for icons and folders only when their options ask for it, and for
  // every other source always.
  if (fSoftShadow.Enabled) {
    const bool shadow = st == vxstFileIcon     ? (opt & VXThumbOpt(vxtxShowShadowForIcons)) != 0
                        : st == vxstFolderIcon ? (opt & VXThumbOpt(vxtxShowShadowForFolders)) != 0
                                               : true;
    if (shadow) sm = VXSoftShadowMargin(fSoftShadow.OffsetX, fSoftShadow.OffsetY, fSoftShadow.Radius);
  }
  // Clipping applies only to default and custom images.
  const int32_t clip =
      fThumbnailClipping > 0 && (st == vxstDefault || st == vxstCustomImage) ? fThumbnailClipping : 0;
  const int32_t boxW = g.bw - sm, boxH = g.bh - sm;
  // An image box emptied by gaps, texts and the shadow holds no image.
  if (boxW < 1 || boxH < 1) return false;
  int32_t fw = 0, fh = 0, cw = 0, ch = 0;
  // fw and fh are the size the source is resampled to, and cw and ch the size the result is then
  // cut or padded to.
  VXThumbnailSize(sw, sh, boxW, boxH, cw, ch, clip, fw, fh);
  const bool icon = st == vxstFileIcon || st == vxstFolderIcon;
  bool resample = false, doubleIt = false;
  // On Vista or later with a stretch mode, icons larger than 32 in both sides, or any icon under
  // vxicStretchAll, are resampled, and smaller ones under vxicStretchHD are doubled.
  if (icon) {
    if (VXIsVistaOrLater() && (fIconSize == vxicStretchHD || fIconSize == vxicStretchAll)) {
      if ((sw > 32 && sh > 32) || fIconSize == vxicStretchAll)
        resample = true;
      else
        doubleIt = true;
    }
  } else {
    resample = (opt & VXThumbOpt(vxtxStretchSmallImages)) != 0;
  }
  // An image that fits strictly inside the box and need not be resampled keeps its own size, e.g.
  // 40x30 in a 92x82 box.
  if (!resample && sw < boxW && sh < boxH) {
    fw = cw = sw;
    fh = ch = sh;
  }
  if (fw < 1 || fh < 1) return false;
  // The shadow margin is taken off after centring, so the image and its shadow together sit
  // centred.
  g.dx = g.x + (std::abs(g.w - cw) - sm - g.tb) / 2;
  g.dy = g.y + g.upper + (std::abs(g.bh - ch) - sm) / 2;

  TVXBitmap* src = fImageList->GetBitmap(R->image);
  if (src == nullptr) return false;
  TVXBitmap target;
  // A 1-bit image being reduced goes through 24-bit with a fast linear filter.
  const bool from1Bit = src->PixelFormat() == vx1g && (sw > fw || sh > fh);
  const TResampleFilter filter = from1Bit ? rfFastLinear : fThumbnailDisplayFilter;
  try {
    target.Allocate(fw, fh, from1Bit ? vx24RGB : src->PixelFormat());
    // An 8-bit image's palette is copied so its indices keep their colours.
    if (src->PixelFormat() == vx8p) src->CopyPaletteTo(&target);
    // Annotations go onto a working copy before the reduction.
    std::unique_ptr<TVXBitmap> annotated;
    if (fAnnotationsVisible && fStoreType != vxtThumb) annotated = AnnotatedCopy(idx, src);
    // The target takes the annotated copy's format, except on the 1-bit path.
    if (annotated && annotated->PixelFormat() != target.PixelFormat() && !from1Bit)
      target.Allocate(fw, fh, annotated->PixelFormat());
    VXResampleBitmap(annotated ? annotated.get() : src, &target, filter);
  } catch (...) {
    // The source goes back to the list before the exception moves on, keeping its gets and
    // releases in balance.
    fImageList->ReleaseBitmap(src, false);
    throw;
  }
  fImageList->ReleaseBitmap(src, false);
  // A result of the wrong size is centred into cw x ch; doubling applies only when the size
  // already matches.
  if (target.Width() != cw || target.Height() != ch)
    target.Resize(cw, ch, 0, 255, vxhCenter, vxvCenter);
  else if (doubleIt)
    DoubleSize(&target);
  g.iw = target.Width();
  g.ih = target.Height();
  if (fThumbsRounded > 0) {
    const int32_t r = std::min(g.w - g.tb, g.h) / fThumbsRounded;
    VXDoRoundImage(&target, r, r, nullptr, nullptr);
  }
  // The shadow grows the drawn size by sm; internalrect marks the image inside it, e.g. 60x40 with
  // sm 8 gives 68x48 and {4,4,65,45}.
  if (sm > 0) {
    const int32_t tw = target.Width(), th = target.Height();
    g.iw += sm;
    g.ih += sm;
    const int32_t L = (g.iw - tw) / 2, T = (g.ih - th) / 2;
    R->internalrect = TRect{L, T, L + tw + 1, T + th + 1};
    VXDoAddSoftShadow(&target, fSoftShadow.OffsetX, fSoftShadow.OffsetY, nullptr, nullptr,
                      PackedRGB(fSoftShadow.ShadowColor), true, fSoftShadow.Intensity, fSoftShadow.Radius);
  } else {
    R->internalrect = TRect{0, 0, g.iw, g.ih};
  }
  target.RenderToTVXBitmapEx(Dest, g.dx, g.dy, g.iw, g.ih, 0, 0, target.Width(), target.Height(),
                             fEnableAlphaChannel, 255, filter, vxlNormal, 1);
  // The finished reduction is cached, so later draws take the cacheImage branch. Under
  // vxtFastThumb the stored image is then deleted, except for the record of the selected bitmap.
  if (fEnableImageCaching) {
    R->cacheImage = fCacheList->AddVXBitmap(&target);
    if (R->cacheImage != nullptr) {
      fCacheList->SetImageOriginalWidth(R->cacheImage, fImageList->GetImageOriginalWidth(R->image));
      fCacheList->SetImageOriginalHeight(R->cacheImage, fImageList->GetImageOriginalHeight(R->image));
      if (fStoreType == vxtFastThumb && !(fSelectedBitmap != nullptr && R == Rec(fSelectedBitmapIdx))) {
        fImageList->Delete(R->image);
        R->image = nullptr;
      }
    }
  }
  return true;
}

void TVexlaneMView::DrawPlaceholderIcon(TCellGeometry& g, TVXBitmap* Dest) {
  // A single placeholder serves all cells and is rebuilt only when the box size changes.
  if (g.bw < 1 || g.bh < 1) return;
  if (!fPlaceholderIcon || fPlaceholderBoxW != g.bw || fPlaceholderBoxH != g.bh) {
    const TVXMViewPicture p = VXMViewPicture(vxmpDefaultFileIcon);
    TVXBitmap full(p.Data, p.Size, 8);
    int32_t w = g.bw, h = g.bh;
    VXFitInBox(full.Width(), full.Height(), g.bw, g.bh, w, h);
    auto icon = std::make_unique<TVXBitmap>(w, h, full.PixelFormat());
    VXResampleBitmap(&full, icon.get(), fThumbnailDisplayFilter);
    fPlaceholderIcon = std::move(icon);
    fPlaceholderBoxW = g.bw;
    fPlaceholderBoxH = g.bh;
  }
  TVXBitmap* icon = fPlaceholderIcon.get();
  g.iw = icon->Width();
  g.ih = icon->Height();
  g.dx = g.x + std::abs(g.w - g.iw - g.tb) / 2;
  g.dy = g.y + g.upper + std::abs(g.bh - g.ih) / 2;
  icon->RenderToTVXBitmapEx(Dest, g.dx, g.dy, g.iw, g.ih, 0, 0, g.iw, g.ih, true, 255, rfNone, vxlNormal, 1);
}

void TVexlaneMView::DrawShellIcon(TVXImageInfo* R, TCellGeometry& g, TVXBitmap* Dest) {
  const bool folder = R->SourceType == vxstFolderIcon;
  TVXBitmap* cached = nullptr;
  // Icons are cached by file name and folder flag, already reduced and shadowed.
  if (fIconList->RetrieveFromCache(citFullDraw, R->Filename, folder, cached, false) && cached != nullptr) {
    g.iw = cached->Width();
    g.ih = cached->Height();
    g.dx = g.x + std::abs(g.w - g.iw - g.tb) / 2;
    g.dy = g.y + g.upper + std::abs(g.bh - g.ih) / 2;
    cached->RenderToTVXBitmapEx(Dest, g.dx, g.dy, g.iw, g.ih, 0, 0, g.iw, g.ih, true, 255, rfNone, vxlNormal, 1);
    return;
  }
  TVXBitmap icon;
  VXShellIconToBitmap(R->Filename, &icon);
  if (icon.Width() < 1 || icon.Height() < 1) return;
  const bool hd = VXIsVistaOrLater() && (fIconSize == vxicStretchHD || fIconSize == vxicStretchAll);
  // Folders stretch under either stretch mode and files only under vxicStretchAll, in both cases
  // only on Vista or later; other non-standard sizes double the icon.
  const bool stretch = folder ? hd : VXIsVistaOrLater() && fIconSize == vxicStretchAll;
  if (!stretch && fIconSize != vxicStandardSize) DoubleSize(&icon);
  // Folders never get a shadow.
  const int32_t sm = fSoftShadow.Enabled && !folder
                         ? VXSoftShadowMargin(fSoftShadow.OffsetX, fSoftShadow.OffsetY, fSoftShadow.Radius)
                         : 0;
  const int32_t boxW = g.bw - sm, boxH = g.bh - sm;
  if (boxW < 1 || boxH < 1) return;
  int32_t iw = icon.Width(), ih = icon.Height();
  // The icon is fitted to the box when stretching, or when neither of its sides is smaller than
  // the box; otherwise it keeps its size.
  if (stretch || !(icon.Width() < boxW || icon.Height() < boxH)) VXFitInBox(icon.Width(), icon.Height(), boxW, boxH, iw, ih);
  TVXBitmap drawn;
  drawn.Allocate(iw, ih, icon.PixelFormat());
  VXResampleBitmap(&icon, &drawn, fThumbnailDisplayFilter);
  g.iw = iw;
  g.ih = ih;
  g.dx = g.x + (std::abs(g.w - iw) - sm - g.tb) / 2;
  g.dy = g.y + g.upper + (std::abs(g.bh - ih) - sm) / 2;
  if (sm > 0) {
    VXDoAddSoftShadow(&drawn, fSoftShadow.OffsetX, fSoftShadow.OffsetY, nullptr, nullptr,
                      PackedRGB(fSoftShadow.ShadowColor), true, fSoftShadow.Intensity, fSoftShadow.Radius);
    g.iw += sm;
    g.ih += sm;
  }
  // The cache holds the shadowed result, so the cached branch can draw it as it is.
  if (fEnableImageCaching) fIconList->SaveToCache(&drawn, citFullDraw, R->Filename, folder);
  drawn.RenderToTVXBitmapEx(Dest, g.dx, g.dy, g.iw, g.ih, 0, 0, drawn.Width(), drawn.Height(), true, 255, rfNone,
                            vxlNormal, 1);
}

void TVexlaneMView::DrawCellText(int32_t idx, const TCellGeometry& g, std::string T, TFont* F, TVXMTextPos P,
                                 TCanvas* C) {
  // Macros are expanded before either handler runs; an empty result from either one draws nothing.
  T = ExpandMacro(idx, T);
  if (OnGetText) OnGetText(this, idx, P, T);
  if (T.empty()) return;
  C->Font()->Assign(F);
  TBrushStyle style = fTextBackgroundStyle;
  TColor color = fTextBackgroundColor;
  TVXMTruncSide side = fTextTruncSide;
  if (OnGetTextEx) OnGetTextEx(this, idx, P, T, C->Font(), style, color, side);
  if (T.empty()) return;
  // When the view is disabled the grey text colour wins over the selection colour, and clNone
  // keeps the font's own colour.
  if (!Enabled())
    C->Font()->SetColor(clGrayText);
  else if (g.sel && fSelectedFontColor != clNone)
    C->Font()->SetColor(fSelectedFontColor);
  C->Brush()->SetStyle(style);
  if (style != bsClear) C->Brush()->SetColor(color);
  // In a side block the text may use the block's width less the margins; under the image it may
  // use the cell's width less the margins and 2 more pixels.
  const int32_t maxW = g.tb > 0 ? g.tb - 2 * fTextMargin : g.w - 2 * fTextMargin - 2;
  std::string shown;
  VXTruncateTextToWidth(T, int32_t(side), C, shown, maxW);
  const int32_t tw = C->TextWidth(shown);
  const int32_t th = C->TextHeight(shown);
  int32_t tx = 0, ty = 0;
  // Under the image the text is centred; the top text sits at the margin, the info text just above
  // the lower gap and the bottom text at the bottom edge.
  if (g.tb <= 0) {
    tx = g.x + 1 + (g.w - tw - 2) / 2;
    if (P == vxmtpTop)
      ty = g.y + fTextMargin;
    else if (P == vxmtpInfo)
      ty = g.y + g.h - g.lower - g.infoH;
    else
      ty = g.y + g.h - th - 1 - fTextMargin;
  } else {
    tx = g.x + g.w + fTextMargin - g.tb;
    // The side block has three rows, e.g. h 120, margin 4 and th 14 give e 37 and gap 7, so the
    // tops are at y + 11, y + 48 and y + 85.
    const int32_t e = (g.h - 2 * fTextMargin) / 3;
    const int32_t gap = std::max(0, (e - th) / 3);
    ty = g.y + fTextMargin + gap + (P == vxmtpInfo ? e : P == vxmtpBottom ? 2 * e : 0);
  }
  C->TextOut(tx, ty, shown);
  // The same grey and white frame is drawn around the text.
  if (fStyle == vxmsACD) Frame3D(C, tx - 2, ty, tx + tw + 1, ty + th, TColor(RGB(128, 128, 128)), clWhite);
}
