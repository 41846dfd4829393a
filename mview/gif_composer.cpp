// The GIF composer of the thumbnail viewer's every-frame loads, and the
// picture of its canvas in a frame's pixel format kept in step with the
// rectangles that change.
#include "mview/gif_composer.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "codecs/gif.h"
#include "core/mask.h"
#include "core/pixels.h"
#include "core/streams.h"

// ---------------------------------------------------------------------------
// TVXShownCanvas

bool TVXShownCanvas::Clip(TVXBitmap* Canvas, int32_t& X, int32_t& Y, int32_t& W, int32_t& H) const {
  const int64_t x0 = std::max<int64_t>(0, X), y0 = std::max<int64_t>(0, Y);
  const int64_t x1 = std::min<int64_t>(Canvas->Width(), int64_t(X) + W);
  const int64_t y1 = std::min<int64_t>(Canvas->Height(), int64_t(Y) + H);
  if (x1 <= x0 || y1 <= y0) return false;
  X = int32_t(x0);
  Y = int32_t(y0);
  W = int32_t(x1 - x0);
  H = int32_t(y1 - y0);
  return true;
}

// Adds (Sign 1) or takes away (-1) the rectangle's pixels from the sums of
// the rows and the counts of the grey levels.
void TVXShownCanvas::Count(TVXBitmap* Canvas, const TRect& R, int64_t Sign) {
  for (int32_t y = R.Y; y < R.Y + R.H; ++y) {
    const uint8_t* p = static_cast<const uint8_t*>(Canvas->GetScanLine(y)) + 3 * size_t(R.X);
    int64_t r = 0, g = 0, b = 0;
    for (int32_t x = 0; x < R.W; ++x, p += 3) {
      r += p[2];
      g += p[1];
      b += p[0];
      fGreys[uint8_t(fCoefs.Grey(p[2], p[1], p[0]))] += Sign;
    }
    fRowR[size_t(y)] += Sign * r;
    fRowG[size_t(y)] += Sign * g;
    fRowB[size_t(y)] += Sign * b;
  }
}

// The grey level of the average colour, as the conversion finds it: each
// row's sums divided by the width, their sum by the height.
uint8_t TVXShownCanvas::AverageGrey() const {
  int64_t r = 0, g = 0, b = 0;
  for (size_t y = 0; y < fRowR.size(); ++y) {
    r += fRowR[y] / fWidth;
    g += fRowG[y] / fWidth;
    b += fRowB[y] / fWidth;
  }
  return uint8_t(fCoefs.Grey(int32_t(r / fHeight), int32_t(g / fHeight), int32_t(b / fHeight)));
}

// The rectangle of the picture from the canvas: a pixel is white when its
// grey level is at least the threshold (black everywhere for a canvas of one
// grey below mid-grey), and the alpha as the canvas's.
void TVXShownCanvas::Threshold(TVXBitmap* Canvas, const TRect& R) {
  TVXBitmap* alpha = Canvas->AlphaChannelOpt();
  TVXBitmap* outAlpha = alpha ? fOut.AlphaChannel() : nullptr;
  for (int32_t y = R.Y; y < R.Y + R.H; ++y) {
    const uint8_t* p = static_cast<const uint8_t*>(Canvas->GetScanLine(y)) + 3 * size_t(R.X);
    uint8_t* d = static_cast<uint8_t*>(fOut.GetScanLine(y));
    for (int32_t x = R.X; x < R.X + R.W; ++x, p += 3) {
      const uint8_t m = uint8_t(0x80 >> (x & 7));
      if (fAllBlack || uint8_t(fCoefs.Grey(p[2], p[1], p[0])) < fThreshold)
        d[x >> 3] &= uint8_t(~m);
      else
        d[x >> 3] |= m;
    }
    if (outAlpha)
      std::memcpy(static_cast<uint8_t*>(outAlpha->GetScanLine(y)) + R.X,
                  static_cast<const uint8_t*>(alpha->GetScanLine(y)) + R.X, size_t(R.W));
  }
}

void TVXShownCanvas::Changing(TVXBitmap* Canvas, int32_t X, int32_t Y, int32_t W, int32_t H) {
  if (!fValid || !Clip(Canvas, X, Y, W, H)) return;
  const TRect r{X, Y, W, H};
  Count(Canvas, r, -1);
  fDirty.push_back(r);
}

void TVXShownCanvas::Changed(TVXBitmap* Canvas, int32_t X, int32_t Y, int32_t W, int32_t H) {
  if (!fValid || !Clip(Canvas, X, Y, W, H)) return;
  Count(Canvas, TRect{X, Y, W, H}, 1);
}

TVXBitmap* TVXShownCanvas::Picture(TVXBitmap* Canvas, TVXPixelFormat Format) {
  if (Format == vx24RGB || Canvas->PixelFormat() != vx24RGB) {
    fValid = false;
    return Canvas;
  }
  if (Format != vx1g || fOut.DefaultDitherMethod() != vxThreshold) {
    // Formats whose conversion is not one pixel at a time: the whole canvas.
    fValid = false;
    fOut.Assign(Canvas);
    fOut.SetPixelFormat(Format);
    return &fOut;
  }
  const TVXGreyCoefs k;
  const int32_t w = Canvas->Width(), h = Canvas->Height();
  const bool all = !fValid || k.r != fCoefs.r || k.g != fCoefs.g || k.b != fCoefs.b || w != fWidth || h != fHeight;
  if (all) {
    fCoefs = k;
    fWidth = w;
    fHeight = h;
    fRowR.assign(size_t(h), 0);
    fRowG.assign(size_t(h), 0);
    fRowB.assign(size_t(h), 0);
    std::memset(fGreys, 0, sizeof fGreys);
    Count(Canvas, TRect{0, 0, w, h}, 1);
    if (fOut.Width() != w || fOut.Height() != h || fOut.PixelFormat() != vx1g) {
      fOut.FreeImage(true);
      if (!fOut.Allocate(w, h, vx1g)) throw EVXException("Not enough memory to convert the pixel format");
    }
  }
  const uint8_t threshold = AverageGrey();
  const bool allBlack = fGreys[threshold] == int64_t(w) * h && threshold < 128;
  // The pixels outside the rectangles that changed keep their side unless
  // the threshold moved across grey levels the canvas holds.
  bool whole = all || allBlack != fAllBlack;
  for (int32_t g = std::min(threshold, fThreshold); !whole && g < std::max(threshold, fThreshold); ++g)
    whole = fGreys[g] != 0;
  fThreshold = threshold;
  fAllBlack = allBlack;
  if (!Canvas->HasAlphaChannel()) fOut.RemoveAlphaChannel(false, 0);
  if (whole) {
    Threshold(Canvas, TRect{0, 0, w, h});
  } else {
    for (const TRect& r : fDirty) Threshold(Canvas, r);
  }
  if (Canvas->HasAlphaChannel()) fOut.AlphaChannel()->SetFull(Canvas->AlphaChannel()->Full());
  fDirty.clear();
  fValid = true;
  return &fOut;
}

// ---------------------------------------------------------------------------
// TVXGIFComposer

namespace {

// The most pixels one byte of LZW data can stand for (a 12-bit code names at
// most 4096).
constexpr int64_t kGIFMaxExpansion = 4096 * 8 / 12;

}  // namespace

bool TVXGIFComposer::Begin(TStream* Stream) {
  fStart = Stream->Position();
  TIOParamsVals scratch(nullptr);
  bool ignored = false;
  TProgressRec quiet;
  quiet.Aborting = &ignored;
  std::unique_ptr<TVXMask> none;
  int32_t count = 0;
  fIndex = TVXGIFIndex{};
  try {
    VXReadGIFStream(Stream, nullptr, scratch, quiet, none, true, false, count, {}, &fIndex);
  } catch (const EVXException&) {
    // The frames' reads meet the damage again and report it.
  }
  Stream->SetPosition(fStart);
  Restart();
  return fIndex.Complete && fIndex.Count > 0 && fIndex.Starts.size() >= size_t(fIndex.Count) &&
         fIndex.Sizes.size() >= size_t(fIndex.Count);
}

void TVXGIFComposer::Restart() {
  fNext = 0;
  fFrames = 0;
  fCanvas.FreeImage(true);
  fSaved = TVXGIFSavedArea();
  fSavedWhole = false;
  fDisposal = ioGIF_None;
  fX = fY = fW = fH = 0;
  fShown.Reset();
  fBudget = TVXLoadBudget();
  fCanvasBudget = 0;
}

// Draws the frame on the canvas after the previous frame's disposal, as a
// player does: the canvas made (or grown) to the screen and the frame, what
// "restore previous" returns to kept, and only the frame's rectangle and
// the one its predecessor leaves drawn.
bool TVXGIFComposer::Place(TVXBitmap* Frame, TIOParamsVals& P, int64_t StreamSize) {
  const int32_t fw = Frame->Width(), fh = Frame->Height();
  const int32_t W = std::max(P.GIF_WinWidth(), fw), H = std::max(P.GIF_WinHeight(), fh);
  const double background = VXTRGBToColor(P.GIF_Background());
  if (fDisposal == ioGIF_RestorePrev) {
    fShown.Changing(&fCanvas, fX, fY, fW, fH);
    fSaved.Restore(&fCanvas);
    if (fSavedWhole) fShown.Reset();
    fShown.Changed(&fCanvas, fX, fY, fW, fH);
  } else if (fDisposal == ioGIF_DrawBackground && !fCanvas.IsEmpty()) {
    fShown.Changing(&fCanvas, fX, fY, fW, fH);
    fCanvas.FillRect(fX, fY, fX + fW - 1, fY + fH - 1, background);
    fCanvas.AlphaChannel()->FillRect(fX, fY, fX + fW - 1, fY + fH - 1, 0);
    fShown.Changed(&fCanvas, fX, fY, fW, fH);
  }
  const int32_t X = P.GIF_XPos(), Y = P.GIF_YPos();
  const TVXGIFAction action = P.GIF_Action();
  if (action == ioGIF_RestorePrev) {
    fSavedWhole = fCanvas.IsEmpty() || fCanvas.Width() < W || fCanvas.Height() < H;
    fSaved.Save(&fCanvas, X, Y, fw, fh, fSavedWhole);
  }
  // The screen must fit the library's limits and be plausible for the data
  // the file holds and for what its frames can cover.
  const int32_t cw = std::max(W, fCanvas.Width()), ch = std::max(H, fCanvas.Height());
  const int64_t area = int64_t(cw) * ch;
  if (!VXImageSizeAllowed(cw, ch, 32) || !VXDeclaredDataPlausible(StreamSize, area, kGIFMaxExpansion) ||
      !VXGIFScreenPlausible(fIndex.Covered, area))
    return false;
  // The canvas and the picture of it are taken from the budget as they grow.
  if (area > fCanvasBudget) {
    const int64_t need = 2 * (area - fCanvasBudget);
    if (!fBudget.TryTake(need)) {
      const TVXLoadBudget spent = fBudget;
      Restart();
      TVXLoadBudget(spent).Take(need);
    }
    fCanvasBudget = area;
  }
  if (fCanvas.IsEmpty()) {
    if (!fCanvas.Allocate(W, H, vx24RGB)) throw EVXException("Out of memory");
    fCanvas.Fill(background);
    fCanvas.AlphaChannel()->Fill(0);
    fShown.Reset();
  }
  if (fCanvas.Width() < W || fCanvas.Height() < H) {
    fCanvas.Resize(cw, ch, background, 255, vxhLeft, vxvTop);
    fShown.Reset();
  }
  fShown.Changing(&fCanvas, X, Y, fw, fh);
  VXDrawGIFFrame(Frame, &fCanvas, X, Y);
  // Transparent pixels of the frame leave what lies below visible.
  Frame->MergeAlphaRectTo(&fCanvas, 0, 0, X, Y, fw, fh);
  fCanvas.AlphaChannel()->SetFull(false);
  fShown.Changed(&fCanvas, X, Y, fw, fh);
  fX = X;
  fY = Y;
  fW = fw;
  fH = fh;
  fDisposal = action;
  return true;
}

TVXBitmap* TVXGIFComposer::Compose(TStream* Stream, int32_t Index, TIOParamsVals& P, TProgressRec& Progress,
                                   const std::function<void(TVXBitmap* Frame, TIOParamsVals& P)>& Adjust) {
  bool& aborting = *Progress.Aborting;
  if (Index < 0 || Index >= fIndex.Count) {
    aborting = true;
    return nullptr;
  }
  if (Index < fNext) Restart();
  const int64_t streamSize = Stream->Size();
  TIOParamsVals scratch(nullptr);
  scratch.IsNativePixelFormat = P.IsNativePixelFormat;
  scratch.SetGIF_LZWDecompFunc(P.GIF_LZWDecompFunc());
  TVXPixelFormat format = vxnull;
  while (fNext <= Index) {
    const int32_t k = fNext;
    TIOParamsVals& Q = k == Index ? P : scratch;
    // What decoding the frame allocates, before it is decoded.
    const int64_t need = int64_t(fIndex.Sizes[size_t(k)].first) * fIndex.Sizes[size_t(k)].second;
    if (!fBudget.TryTake(need)) {
      aborting = true;
      const TVXLoadBudget spent = fBudget;
      Restart();
      TVXLoadBudget(spent).Take(need);
    }
    std::unique_ptr<TVXMask> mask;
    fFrame.RemoveAlphaChannel(false, 0);
    Stream->SetPosition(fStart);
    Q.SetImageIndex(k);
    fIndex.From = k;
    VXReadGIFStream(Stream, &fFrame, Q, Progress, mask, false, false, fFrames, {}, &fIndex);
    ++fNext;
    if (aborting || fFrame.Width() == 0 || fFrame.Height() == 0) {
      aborting = true;
      Restart();
      return nullptr;
    }
    if (mask) fFrame.AlphaChannel()->CopyFromTVXMask(mask.get());
    if (Adjust) Adjust(&fFrame, Q);
    format = fFrame.PixelFormat();
    if (fFrames > 1 && !Place(&fFrame, Q, streamSize)) {
      aborting = true;
      Restart();
      return nullptr;
    }
  }
  if (fFrames <= 1) return &fFrame;
  return fShown.Picture(&fCanvas, format);
}
