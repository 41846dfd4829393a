// A GIF frame drawn onto the player's canvas.
#include "io/gif_frame.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "core/bitmap.h"
#include "core/limits.h"

namespace {

// The frame's rows and columns that land on a canvas of CW x CH at (X, Y):
// rows Y0 .. Y1 - 1 and columns X0 .. X1 - 1 of the frame; empty when X0 >=
// X1 or Y0 >= Y1.
struct TSpan {
  int64_t X0, Y0, X1, Y1;
  TSpan(int32_t FW, int32_t FH, int32_t CW, int32_t CH, int32_t X, int32_t Y)
      : X0(std::max<int64_t>(0, -int64_t(X))),
        Y0(std::max<int64_t>(0, -int64_t(Y))),
        X1(std::min<int64_t>(FW, int64_t(CW) - X)),
        Y1(std::min<int64_t>(FH, int64_t(CH) - Y)) {}
  bool Empty() const { return X0 >= X1 || Y0 >= Y1; }
};

}  // namespace

void VXDrawGIFFrame(TVXBitmap* Frame, TVXBitmap* Canvas, int32_t X, int32_t Y) {
  const TVXPixelFormat pf = Frame->PixelFormat();
  // 1-bit and palette frames are drawn as their vx24RGB conversion would
  // show them (a bit 0 black and 1 white; a palette index past the palette
  // black), a row at a time; other formats through a converted copy.
  TVXBitmap rgb;
  TVXBitmap* src = Frame;
  if (pf != vx24RGB && pf != vx1g && pf != vx8p) {
    rgb.Allocate(Frame->Width(), Frame->Height(), vx24RGB);
    rgb.CopyAndConvertFormat(Frame);
    src = &rgb;
  }
  TRGB palette[256] = {};
  if (pf == vx8p && Frame->PaletteBuffer())
    std::memcpy(static_cast<void*>(palette), Frame->PaletteBuffer(),
                size_t(std::clamp(Frame->PaletteLength(), 0, 256)) * sizeof(TRGB));
  TVXBitmap* alpha = Frame->AlphaChannelOpt();
  const TSpan sp(Frame->Width(), Frame->Height(), Canvas->Width(), Canvas->Height(), X, Y);
  if (sp.Empty()) return;
  const size_t n = size_t(sp.X1 - sp.X0);
  std::vector<uint8_t> line(alpha && src->PixelFormat() != vx24RGB ? 3 * n : 0);
  for (int64_t y = sp.Y0; y < sp.Y1; ++y) {
    const uint8_t* s = static_cast<const uint8_t*>(src->GetScanLine(int32_t(y)));
    const uint8_t* a = alpha ? static_cast<const uint8_t*>(alpha->GetScanLine(int32_t(y))) : nullptr;
    uint8_t* d = static_cast<uint8_t*>(Canvas->GetScanLine(int32_t(Y + y))) + 3 * size_t(X + sp.X0);
    // The span in vx24RGB: the frame's row itself, or converted into the
    // canvas (no alpha) or into a line copied from where the frame is opaque.
    const uint8_t* rgbRow;
    if (src->PixelFormat() == vx24RGB) {
      rgbRow = s + 3 * size_t(sp.X0);
      if (!a) {
        std::memcpy(d, rgbRow, 3 * n);
        continue;
      }
    } else {
      uint8_t* to = a ? line.data() : d;
      if (pf == vx1g) {
        for (size_t i = 0; i < n; ++i) {
          const size_t x = size_t(sp.X0) + i;
          const uint8_t v = (s[x >> 3] & (0x80 >> (x & 7))) ? 255 : 0;
          to[3 * i] = to[3 * i + 1] = to[3 * i + 2] = v;
        }
      } else {
        for (size_t i = 0; i < n; ++i) std::memcpy(to + 3 * i, &palette[s[size_t(sp.X0) + i]], 3);
      }
      if (!a) continue;
      rgbRow = line.data();
    }
    a += sp.X0;
    for (size_t i = 0; i < n; ++i)
      if (a[i] >= 128) std::memcpy(d + 3 * i, rgbRow + 3 * i, 3);
  }
}

void VXMergeGIFFrameAlpha(TVXBitmap* Frame, TVXBitmap* Canvas, int32_t X, int32_t Y) {
  TVXBitmap* to = Canvas->AlphaChannel();
  if (!to || to->PixelFormat() != vx8g) return;
  const TSpan sp(Frame->Width(), Frame->Height(), to->Width(), to->Height(), X, Y);
  if (sp.Empty()) return;
  const size_t n = size_t(sp.X1 - sp.X0);
  TVXBitmap* alpha = Frame->AlphaChannelOpt();
  if (alpha && (alpha->PixelFormat() != vx8g || alpha->Width() != Frame->Width() || alpha->Height() != Frame->Height()))
    return;
  for (int64_t y = sp.Y0; y < sp.Y1; ++y) {
    uint8_t* d = static_cast<uint8_t*>(to->GetScanLine(int32_t(Y + y))) + size_t(X + sp.X0);
    if (!alpha) {
      std::memset(d, 255, n);
      continue;
    }
    const uint8_t* a = static_cast<const uint8_t*>(alpha->GetScanLine(int32_t(y))) + sp.X0;
    for (size_t i = 0; i < n; ++i) d[i] = std::max(d[i], a[i]);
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
