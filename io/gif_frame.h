#pragma once
// A GIF frame drawn onto the canvas a player composes the animation on, and
// the index a GIF reader walks a stream's frames by.

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class TVXBitmap;

// Draws Frame on the vx24RGB Canvas with its top left corner at (X, Y),
// clipped to the canvas: where the frame's alpha channel is transparent
// (below 128) the canvas keeps its pixels. A GIF frame's alpha is 0 or 255,
// so the opaque pixels are copied exactly (a weighted blend would move them
// only 255/256 of the way). The canvas's alpha channel is left alone.
void VXDrawGIFFrame(TVXBitmap* Frame, TVXBitmap* Canvas, int32_t X, int32_t Y);

// The canvas's alpha channel where Frame lands at (X, Y), clipped to it:
// the larger of its value and the frame's alpha, 255 for a frame without
// an alpha channel (which is not made for it).
void VXMergeGIFFrameAlpha(TVXBitmap* Frame, TVXBitmap* Canvas, int32_t X, int32_t Y);

// What "restore previous" returns to: the part of the vx24RGB canvas (and
// its alpha channel) that the frame will cover, or the whole canvas when the
// frame is going to enlarge it (the canvas then returns to its old size as
// well). Restore before any Save does nothing.
class TVXGIFSavedArea {
 public:
  void Save(TVXBitmap* Canvas, int32_t X, int32_t Y, int32_t W, int32_t H, bool Whole);
  void Restore(TVXBitmap* Canvas);

 private:
  bool fValid = false, fWhole = false;
  std::unique_ptr<TVXBitmap> fFull;
  int32_t fX = 0, fY = 0, fW = 0, fH = 0;
  std::vector<uint8_t> fRGB, fAlpha;
};

// Whether a logical screen of Area pixels is plausible for frames that can
// cover Covered of them (TVXGIFIndex::Covered): a screen is background
// where no frame reaches, so any screen up to a megapixel is, and a larger
// one at most sixteen times what the frames cover.
bool VXGIFScreenPlausible(int64_t Covered, int64_t Area);

// Where each frame of a GIF stream begins (the blocks that follow the image
// data of the frame before it), how many frames it holds and its comments,
// as one walk over its blocks finds them. A read given a complete index
// starts at frame From and ends after the wanted frame, so reading the
// frames one after the other costs one walk, not one per frame; what it
// reads is what the walk over the whole stream reads.
struct TVXGIFIndex {
  std::vector<int64_t> Starts;
  int32_t Count = 0;
  // Each comment with the frame whose blocks hold it (Count: after the
  // last frame).
  std::vector<std::pair<int32_t, std::string>> Comments;
  bool Complete = false;  // the walk reached the stream's end
  // The pixels the frames can cover: the sum of their rectangles, each at
  // most what its own image data can code. A logical screen far larger has
  // no frames to show.
  int64_t Covered = 0;
  // Each frame's width and height as its descriptor declares them (what
  // decoding it allocates), in the order of Starts.
  std::vector<std::pair<int32_t, int32_t>> Sizes;
  // The first frame a read through the index decodes (at most the wanted
  // one; frames before it are passed over): 0, or the frame after the one
  // decoded last when a caller goes on where it stopped.
  int32_t From = 0;
};
