// GIF files that declare more than they hold, for the tests of the GIF
// reader's limits (the codec's and the thumbnail viewer's): a logical
// screen, frames at (0, 0) whose data codes every pixel or just one, and a
// comment; the load limit held for a scope and the error text it gives.
#pragma once
#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "codecs/gif.h"
#include "core/settings.h"
#include "core/streams.h"

namespace giftest {

// What a frame's image data codes: every pixel in one colour (a frame of
// width or height 0 as one pixel wide or high), or one pixel of colour 1
// with the rest of the frame left to decode as colour 0.
enum class TFrameData { EveryPixel, OnePixel };

// The header of a GIF89a of an SW x SH screen with a global table of black
// and white.
inline std::vector<uint8_t> GifScreen(int SW, int SH) {
  return {'G', 'I', 'F', '8', '9', 'a', uint8_t(SW), uint8_t(SW >> 8), uint8_t(SH), uint8_t(SH >> 8),
          0x80, 0, 0, 0, 0, 0, 255, 255, 255};
}

// A comment extension of Bytes bytes, in sub-blocks of 255.
inline void AppendGifComment(std::vector<uint8_t>& Gif, int Bytes) {
  Gif.insert(Gif.end(), {0x21, 0xFE});
  for (int left = Bytes; left > 0; left -= 255) {
    Gif.push_back(uint8_t(std::min(left, 255)));
    Gif.insert(Gif.end(), size_t(std::min(left, 255)), 'c');
  }
  Gif.push_back(0);
}

// A frame of W x H at (0, 0), its pixels of Colour where the data codes
// every pixel.
inline void AppendGifFrame(std::vector<uint8_t>& Gif, int W, int H, TFrameData Data = TFrameData::EveryPixel,
                           uint8_t Colour = 1) {
  Gif.insert(Gif.end(), {0x2C, 0, 0, 0, 0, uint8_t(W), uint8_t(W >> 8), uint8_t(H), uint8_t(H >> 8), 0});
  if (Data == TFrameData::OnePixel) {
    // Codes of 3 bits: clear (4), 1, end (5).
    Gif.insert(Gif.end(), {2, 2, 0x4C, 0x01, 0});
    return;
  }
  const int w = std::max(W, 1), h = std::max(H, 1);
  std::vector<uint8_t> pixels(size_t(w) * size_t(h), Colour);
  TMemoryStream m;
  VXGIFLZWEncode(&m, h, w, false, pixels.data(), 1);
  const uint8_t* p = static_cast<const uint8_t*>(m.Memory());
  Gif.insert(Gif.end(), p, p + m.Size());
}

// A whole GIF: an SW x SH screen, a comment of CommentBytes bytes where that
// is 0 or more, and frames of the sizes given at (0, 0), each of colour 1.
inline std::vector<uint8_t> FramesOnScreen(int SW, int SH, const std::vector<std::pair<int, int>>& Frames,
                                           TFrameData Data = TFrameData::EveryPixel, int CommentBytes = -1) {
  std::vector<uint8_t> g = GifScreen(SW, SH);
  if (CommentBytes >= 0) AppendGifComment(g, CommentBytes);
  for (const auto& [w, h] : Frames) AppendGifFrame(g, w, h, Data);
  g.push_back(0x3B);
  return g;
}

// The library's MaxLoadPixels set to a value for the life of the guard.
struct LoadLimit {
  int64_t saved = VXGetGlobalSettings()->MaxLoadPixels();
  explicit LoadLimit(int64_t v) { VXGetGlobalSettings()->SetMaxLoadPixels(v); }
  ~LoadLimit() { VXGetGlobalSettings()->SetMaxLoadPixels(saved); }
};

// The text of the error a load beyond the limit raises.
inline std::string LimitMessage(int64_t Needed, int64_t Limit) {
  return "The file needs " + std::to_string(Needed) + " pixels, more than MaxLoadPixels (" + std::to_string(Limit) +
         ")";
}

}  // namespace giftest
