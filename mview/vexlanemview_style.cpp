// The thumbnail viewer's look: the drawing setters, the modern style preset
// and the preset cell frames.
#include <memory>

#include "core/bitmap.h"
#include "gui/graphics.h"
#include "io/vexlaneio.h"
#include "mview/iconcache.h"
#include "mview/presetimages.h"
#include "mview/vexlanemview.h"
#include "proc/proc.h"
#include "winui/win_types.h"

// ---------------------------------------------------------------------------
// Setters

void TVexlaneMView::DropCaches() {
  // Empties the cache of each image index from 0 to ImageCount() - 1, then the icon list when one
  // exists. It is called by the setters that change how thumbnails are produced: icon size,
  // clipping, and caching turned off.
  for (int32_t i = 0; i < ImageCount(); ++i) ClearImageCache(i);
  if (fIconList) fIconList->Clear();
}

// The setters from here to SetFillThumbnail assign and call Update even when the value is
// unchanged. The extent setters pass the value through VXClampCellExtent first.
void TVexlaneMView::SetTextMargin(int32_t Value) {
  fTextMargin = VXClampCellExtent(Value);
  Update();
}

void TVexlaneMView::SetTextBlockWidth(int32_t Value) {
  fTextBlockWidth = VXClampCellExtent(Value);
  Update();
}

void TVexlaneMView::SetShowText(bool Value) {
  fShowText = Value;
  Update();
}

void TVexlaneMView::SetRemoveCorrupted(bool Value) {
  fRemoveCorrupted = Value;
  Update();
}

void TVexlaneMView::SetDrawImageBackground(bool Value) {
  fDrawImageBackground = Value;
  Update();
}

void TVexlaneMView::SetEnableAlphaChannel(bool Value) {
  fEnableAlphaChannel = Value;
  Update();
}

void TVexlaneMView::SetBackgroundStyle(TVXBackgroundStyle Value) {
  fBackgroundStyle = Value;
  Update();
}

void TVexlaneMView::SetThumbnailsBackgroundStyle(TVXBackgroundStyle Value) {
  fThumbnailsBackgroundStyle = Value;
  Update();
}

void TVexlaneMView::SetGradientEndColor(TColor Value) {
  fGradientEndColor = Value;
  Update();
}

void TVexlaneMView::SetFillThumbnail(bool Value) {
  fFillThumbnail = Value;
  Update();
}

void TVexlaneMView::SetUpperGap(int32_t Value) {
  fUpperGap = VXClampCellExtent(Value);
  // fUpperGap keeps the clamped value, while fSetUpperGap keeps Value exactly as passed. The icon
  // list is emptied, but the per-image caches are left alone, unlike DropCaches.
  fSetUpperGap = Value;
  if (fIconList) fIconList->Clear();
  Update();
}

void TVexlaneMView::SetBottomGap(int32_t Value) {
  fBottomGap = VXClampCellExtent(Value);
  fSetBottomGap = Value;
  if (fIconList) fIconList->Clear();
  Update();
}

void TVexlaneMView::SetSideGap(int32_t Value) {
  fSideGap = VXClampCellExtent(Value);
  if (fIconList) fIconList->Clear();
  Update();
}

void TVexlaneMView::SetIconSize(TVXVexlaneMViewIconSize Value) {
  // Returning on an equal value skips DropCaches, so the caches are not rebuilt for a no-op
  // assignment.
  if (Value == fIconSize) return;
  fIconSize = Value;
  DropCaches();
  Update();
}

void TVexlaneMView::SetThumbnailClipping(int32_t Value) {
  if (Value == fThumbnailClipping) return;
  fThumbnailClipping = Value;
  DropCaches();
  Update();
}

void TVexlaneMView::SetEnableMultiSelect(bool Value) {
  if (Value == fEnableMultiSelect) return;
  fEnableMultiSelect = Value;
  Update();
}

void TVexlaneMView::SetThumbnailsBorderWidth(int32_t Value) {
  if (Value == fThumbnailsBorderWidth) return;
  fThumbnailsBorderWidth = Value;
  Update();
}

void TVexlaneMView::SetThumbnailsBorderColor(TColor Value) {
  if (Value == fThumbnailsBorderColor) return;
  fThumbnailsBorderColor = Value;
  Update();
}

void TVexlaneMView::SetThumbnailsInternalBorder(bool Value) {
  if (Value == fThumbnailsInternalBorder) return;
  fThumbnailsInternalBorder = Value;
  Update();
}

void TVexlaneMView::SetThumbnailsInternalBorderColor(TColor Value) {
  if (Value == fThumbnailsInternalBorderColor) return;
  fThumbnailsInternalBorderColor = Value;
  Update();
}

void TVexlaneMView::SetAnnotationsVisible(bool Value) {
  if (Value == fAnnotationsVisible) return;
  fAnnotationsVisible = Value;
  Update();
}

void TVexlaneMView::SetWallPaperStyle(TVXWallPaperStyle Value) {
  if (Value == fWallPaperStyle) return;
  fWallPaperStyle = Value;
  Update();
}

void TVexlaneMView::SetWallPaper(TPicture* Value) {
  // The wallpaper picture is created on the first call and reused afterwards. Value's contents are
  // assigned into it, so the view does not hold Value itself.
  if (!fWallPaper) fWallPaper = std::make_unique<TPicture>();
  fWallPaper->Assign(Value);
  Update();
}

void TVexlaneMView::SetEnableImageCaching(bool Value) {
  fEnableImageCaching = Value;
  // Turning caching on only sets the flag: nothing is dropped and Update is not called. Turning it
  // off downgrades a vxtFastThumb store type to vxtThumb, drops every cache and redraws.
  if (Value) return;
  if (fStoreType == vxtFastThumb) fStoreType = vxtThumb;
  DropCaches();
  Update();
}

void TVexlaneMView::SetEnableResamplingOnMinor(bool Value) {
  // Sets or clears only the vxtxStretchSmallImages bit, leaving the other bits of
  // fThumbnailOptionsEx as they were.
  if (Value)
    fThumbnailOptionsEx |= VXThumbOpt(vxtxStretchSmallImages);
  else
    fThumbnailOptionsEx &= TVXMThumbnailOptionsEx(~VXThumbOpt(vxtxStretchSmallImages));
  Update();
}

void TVexlaneMView::SetChessboardStyle(int32_t Size, TBrushStyle BrushStyle) {
  // Unlike the other setters here, this one stores both values without calling Update.
  fChessboardSize = Size;
  fChessboardBrushStyle = BrushStyle;
}

// ---------------------------------------------------------------------------
// Presets

void TVexlaneMView::SetModernStyling(bool bAutoGridWidth, int32_t iThumbWidth, int32_t iThumbHeight) {
  // Assigns the fields directly rather than through their setters, so no Update, cache drop or
  // icon-list clear happens here. Thumb width and height go through their setters only when
  // positive, so 0 or a negative value keeps the current size.
  fModernStyling = true;
  fStyle = vxmsFlat;
  fSoftShadow.Enabled = true;
  fSoftShadow.Radius = 2.0;
  fSoftShadow.OffsetX = 2;
  fSoftShadow.OffsetY = 2;
  fSoftShadow.Intensity = 70;
  fBackGround = clWindow;
  fThumbnailsBackground = clWindow;
  fThumbnailsBackgroundSelected = TColor(RGB(218, 234, 252));
  fSelectionColor = TColor(RGB(125, 162, 206));
  fTextMargin = 2;
  fHorizBorder = 8;
  fVertBorder = 8;
  fThumbnailsBorderWidth = 1;
  fThumbnailsBorderColor = clBtnFace;
  fTextBackgroundStyle = bsClear;
  fThumbnailsInternalBorder = false;
  // A filter the caller already chose is kept; only rfNone is replaced.
  if (fThumbnailDisplayFilter == rfNone) fThumbnailDisplayFilter = rfFastLinear;
  fSelectedImageAlwaysVisible = true;
  if (iThumbWidth > 0) SetThumbWidth(iThumbWidth);
  if (iThumbHeight > 0) SetThumbHeight(iThumbHeight);
  if (bAutoGridWidth) {
    // Setting both grid widths to -1 is the auto-grid setting that bAutoGridWidth asks for.
    fGridWidth = -1;
    fCurrentGridWidth = -1;
  }
}

namespace {

// Adds (red - 255, green - 255, blue - 255) of Color to every pixel, so
// that white takes the colour.
void TintFrame(TVXBitmap* Frame, TColor Color) {
  // For example, RGB(218, 234, 252) adds (-37, -21, -3) to each pixel. Auto-undo is turned off, so
  // the tint leaves no undo entry, and the bitmap is detached afterwards so proc does not keep
  // Frame.
  const COLORREF c = VXColorToRGB(Color);
  TVexlaneProc proc(nullptr);
  proc.SetAutoUndo(false);
  proc.SetAttachedVXBitmap(Frame);
  proc.IntensityRGBAll(int32_t(GetRValue(c)) - 255, int32_t(GetGValue(c)) - 255, int32_t(GetBValue(c)) - 255);
  proc.SetAttachedVXBitmap(nullptr);
}

}  // namespace

void TVexlaneMView::SetPresetThumbnailFrame(int32_t PresetIndex, TColor UnSelectedColor, TColor SelectedColor) {
  const TVXPresetImage* preset = VXPresetImage(PresetIndex);
  // An index with no preset returns before any setting is touched.
  if (preset == nullptr) return;
  // The view settings are changed before the frame is loaded, so they stay changed even if loading
  // the preset fails.
  SetEnableAlphaChannel(true);
  SetFillThumbnail(false);
  fSelectionWidth = 0;
  SetShowText(false);
  SetStyle(vxmsFlat);
  SetDrawImageBackground(false);
  fThumbnailFrame.reset();
  fThumbnailFrameSelected.reset();
  auto frame = std::make_unique<TVXBitmap>();
  {
    TVexlaneIO io(nullptr);
    io.SetAttachedVXBitmap(frame.get());
    io.LoadFromBuffer(preset->Data, preset->Size, preset->FileFormat);
    io.SetAttachedVXBitmap(nullptr);
  }
  fThumbnailFrameRect = preset->ThumbRect;
  // The selected frame is copied from the untinted frame before the frame is tinted. Reversing
  // these two steps would apply both tints to the selected copy.
  auto selected = std::make_unique<TVXBitmap>(frame.get());
  TintFrame(selected.get(), SelectedColor);
  TintFrame(frame.get(), UnSelectedColor);
  // The size is read before the moves because frame is empty afterwards. The thumbnail size
  // becomes the frame bitmap's size.
  const int32_t w = frame->Width(), h = frame->Height();
  fThumbnailFrame = std::move(frame);
  fThumbnailFrameSelected = std::move(selected);
  SetThumbnailSize(w, h);
}
