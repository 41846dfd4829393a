// The frames of a GIF composed once, in order, on its logical screen by the
// disposal rules, for the thumbnail viewer's loads of every frame: each frame
// draws only its own rectangle, and the picture of the screen that each frame
// shows is kept in step with the canvas by the rectangles that change, not
// made anew from the whole screen for every frame.
#pragma once
#include <cstdint>
#include <functional>
#include <vector>

#include "core/bitmap.h"
#include "core/limits.h"
#include "core/threshold.h"
#include "io/gif_frame.h"
#include "io/params.h"

class TStream;

// The picture a vx24RGB canvas (with an alpha channel) shows in a pixel
// format, as the canvas converted whole to that format would be: the canvas
// itself for vx24RGB; for vx1g by the threshold of the average colour (the
// conversion a new bitmap makes), kept up to date by the rectangles of the
// canvas that change, between Changing and Changed, the rest of the picture
// made anew only when the threshold moves across grey levels it holds; for
// any other format the canvas converted whole.
class TVXShownCanvas {
 public:
  // Before and after the pixels of the rectangle (clipped to the canvas)
  // change; every change of the canvas between two pictures is so bracketed,
  // or followed by Reset.
  void Changing(TVXBitmap* Canvas, int32_t X, int32_t Y, int32_t W, int32_t H);
  void Changed(TVXBitmap* Canvas, int32_t X, int32_t Y, int32_t W, int32_t H);
  // The canvas changed everywhere (made, grown, restored whole).
  void Reset() { fValid = false; }
  // The canvas in Format, valid until the canvas or this changes.
  TVXBitmap* Picture(TVXBitmap* Canvas, TVXPixelFormat Format);

 private:
  struct TRect {
    int32_t X, Y, W, H;
  };
  bool Clip(TVXBitmap* Canvas, int32_t& X, int32_t& Y, int32_t& W, int32_t& H) const;
  void Count(TVXBitmap* Canvas, const TRect& R, int64_t Sign);
  void Threshold(TVXBitmap* Canvas, const TRect& R);
  uint8_t AverageGrey() const;

  TVXBitmap fOut;
  bool fValid = false;
  TVXPixelFormat fFormat = vxnull;
  int32_t fWidth = 0, fHeight = 0;
  TVXGreyCoefs fCoefs;
  // Per row, the sums of red, green and blue; the grey levels' counts.
  std::vector<int64_t> fRowR, fRowG, fRowB;
  int64_t fGreys[256] = {};
  uint8_t fThreshold = 0;
  bool fAllBlack = false;  // one grey level below mid-grey everywhere: black
  std::vector<TRect> fDirty;
};

// The frames of the GIF at a stream's position composed in order.
class TVXGIFComposer {
 public:
  // Walks the blocks of the GIF at the stream's position (decoding nothing,
  // the position kept): false when it holds no frame.
  bool Begin(TStream* Stream);
  int32_t Count() const { return fIndex.Count; }
  // Frame Index composed (the frames before it first, from the first frame
  // when it comes before the next one): the parameters its read gives go to
  // P, and the result is the picture the frame shows (owned here, valid
  // until the next call): for a file of several frames the screen in the
  // frame's pixel format, for a file of one frame the frame. Null, with
  // *Progress.Aborting set, for a frame that cannot be read or a screen that
  // cannot be made. Adjust, when given, changes each frame and its
  // parameters after its read. What the frames and the canvas allocate is
  // taken from the composition's budget (EVXLoadLimitExceeded).
  TVXBitmap* Compose(TStream* Stream, int32_t Index, TIOParamsVals& P, TProgressRec& Progress,
                     const std::function<void(TVXBitmap* Frame, TIOParamsVals& P)>& Adjust = {});
  // The frame after the one composed last, or the frame count when the last
  // one was.
  int32_t Next() const { return fNext; }

 private:
  void Restart();
  bool Place(TVXBitmap* Frame, TIOParamsVals& P, int64_t StreamSize);

  TVXGIFIndex fIndex;
  int64_t fStart = 0;
  int32_t fNext = 0;
  int32_t fFrames = 0;  // as the reads count them
  TVXBitmap fFrame, fCanvas;
  TVXGIFSavedArea fSaved;
  bool fSavedWhole = false;  // what "restore previous" returns to is the whole canvas
  TVXGIFAction fDisposal = ioGIF_None;
  int32_t fX = 0, fY = 0, fW = 0, fH = 0;  // the rectangle of the frame placed last
  TVXShownCanvas fShown;
  // What the composition allocates: the frames decoded, and the canvas and
  // its picture (taken as the canvas grows, fCanvasBudget pixels so far).
  TVXLoadBudget fBudget;
  int64_t fCanvasBudget = 0;
};
