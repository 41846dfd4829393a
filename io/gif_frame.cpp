// A GIF frame drawn onto the player's canvas.
#include "io/gif_frame.h"

#include <algorithm>
#include <cstring>

#include "core/bitmap.h"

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
