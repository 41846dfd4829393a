// A GIF frame drawn onto the player's canvas.
#include "io/gif_frame.h"

#include <algorithm>
#include <cstring>

#include "core/bitmap.h"
#include "core/limits.h"

void VXDrawGIFFrame(TVXBitmap* Frame, TVXBitmap* Canvas, int32_t X, int32_t Y) {
  TVXBitmap rgb;
  TVXBitmap* src = Frame;
  if (Frame->PixelFormat() != vx24RGB) {
    rgb.Allocate(Frame->Width(), Frame->Height(), vx24RGB);
    rgb.CopyAndConvertFormat(Frame);
    src = &rgb;
  }
  TVXBitmap* alpha = Frame->AlphaChannelOpt();
  // The frame's rows and columns that land on the canvas.
  const int64_t x0 = std::max<int64_t>(0, -int64_t(X)), y0 = std::max<int64_t>(0, -int64_t(Y));
  const int64_t x1 = std::min<int64_t>(Frame->Width(), int64_t(Canvas->Width()) - X);
  const int64_t y1 = std::min<int64_t>(Frame->Height(), int64_t(Canvas->Height()) - Y);
  for (int64_t y = y0; y < y1; ++y) {
    const uint8_t* s = static_cast<const uint8_t*>(src->GetScanLine(int32_t(y)));
    const uint8_t* a = alpha ? static_cast<const uint8_t*>(alpha->GetScanLine(int32_t(y))) : nullptr;
    uint8_t* d = static_cast<uint8_t*>(Canvas->GetScanLine(int32_t(Y + y)));
    for (int64_t x = x0; x < x1; ++x)
      if (!a || a[x] >= 128) std::memcpy(d + 3 * size_t(X + x), s + 3 * size_t(x), 3);
  }
}

void TVXGIFSavedArea::Save(TVXBitmap* Canvas, int32_t X, int32_t Y, int32_t W, int32_t H, bool Whole) {
  fWhole = Whole;
  fValid = true;
  if (Whole) {
    if (!fFull) fFull = std::make_unique<TVXBitmap>();
    fFull->Assign(Canvas);
    return;
  }
  fX = std::max(0, X);
  fY = std::max(0, Y);
  fW = std::max(0, std::min(Canvas->Width(), X + W) - fX);
  fH = std::max(0, std::min(Canvas->Height(), Y + H) - fY);
  // A frame wholly off the canvas covers nothing to keep.
  if (fW == 0 || fH == 0) fW = fH = 0;
  fRGB.resize(size_t(fW) * 3 * size_t(fH));
  fAlpha.resize(size_t(fW) * size_t(fH));
  if (fW == 0) return;
  TVXBitmap* alpha = Canvas->AlphaChannel();
  for (int32_t y = 0; y < fH; ++y) {
    std::memcpy(&fRGB[size_t(y) * fW * 3], static_cast<const uint8_t*>(Canvas->GetScanLine(fY + y)) + 3 * size_t(fX),
                size_t(fW) * 3);
    std::memcpy(&fAlpha[size_t(y) * fW], static_cast<const uint8_t*>(alpha->GetScanLine(fY + y)) + fX, size_t(fW));
  }
}

void TVXGIFSavedArea::Restore(TVXBitmap* Canvas) {
  if (!fValid) return;
  if (fWhole) {
    Canvas->Assign(fFull.get());
    return;
  }
  if (fW == 0) return;
  TVXBitmap* alpha = Canvas->AlphaChannel();
  for (int32_t y = 0; y < fH; ++y) {
    std::memcpy(static_cast<uint8_t*>(Canvas->GetScanLine(fY + y)) + 3 * size_t(fX), &fRGB[size_t(y) * fW * 3],
                size_t(fW) * 3);
    std::memcpy(static_cast<uint8_t*>(alpha->GetScanLine(fY + y)) + fX, &fAlpha[size_t(y) * fW], size_t(fW));
  }
}

bool VXGIFScreenPlausible(int64_t Covered, int64_t Area) {
  constexpr int64_t kAnyScreen = int64_t(1) << 20;
  return Area <= kAnyScreen || VXDeclaredDataPlausible(Covered, Area, 1);
}
