// GIF reading: the block walk over the whole stream (so that the frames are
// counted), the wanted frame decoded through the LZW hook.
#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "codecs/gif.h"
#include "core/bitmap.h"
#include "core/byteorder.h"
#include "core/limits.h"
#include "core/mask.h"
#include "core/settings.h"
#include "core/streams.h"
#include "core/textutils.h"
#include "io/params.h"

namespace {

// The most pixels one byte of LZW data can stand for: a 12-bit code names a
// string of at most 4096 pixels.
constexpr int64_t kGIFMaxExpansion = 4096 * 8 / 12;

// A colour table of 2^(Field + 1) entries, red, green, blue in the file.
bool ReadTable(TStream* Stream, int32_t Field, std::vector<TRGB>& Table) {
  const int32_t n = 1 << (Field + 1);
  uint8_t raw[3 * 256];
  if (Stream->Read(raw, 3 * n) != 3 * n) return false;
  Table.resize(size_t(n));
  for (int32_t i = 0; i < n; ++i) Table[size_t(i)] = TRGB{raw[3 * i + 2], raw[3 * i + 1], raw[3 * i]};
  return true;
}

// Seeks over data sub-blocks up to their terminator or the end of the stream.
void SkipSubBlocks(TStream* Stream, int64_t Size) {
  for (;;) {
    uint8_t n = 0;
    if (Stream->Read(&n, 1) != 1 || n == 0) return;
    const int64_t to = Stream->Position() + n;
    if (to >= Size) {
      Stream->SetPosition(Size);
      return;
    }
    Stream->SetPosition(to);
  }
}

// The bytes of a frame's image data (its code size and the data sub-blocks
// up to their terminator or the end of the stream); the position is left
// where it was.
int64_t ImageDataSize(TStream* Stream, int64_t Size) {
  const int64_t start = Stream->Position();
  uint8_t codeSize = 0;
  if (Stream->Read(&codeSize, 1) == 1) SkipSubBlocks(Stream, Size);
  const int64_t bytes = Stream->Position() - start;
  Stream->SetPosition(start);
  return bytes;
}

TVXGIFAction ActionOf(uint8_t Packed) {
  const int32_t d = (Packed >> 2) & 7;
  return d <= 3 ? TVXGIFAction(d) : ioGIF_None;
}

}  // namespace

void VXReadGIFStream(TStream* Stream, TVXBitmap* Bitmap, TIOParamsVals& IOParams, TProgressRec& Progress,
                     std::unique_ptr<TVXMask>& AlphaMask, bool Preview, bool IgnoreTransparency,
                     int32_t& FrameCount, const std::function<bool()>& OnFrame, TVXGIFIndex* Index) {
  bool localAbort = false;
  bool& aborting = Progress.Aborting ? *Progress.Aborting : localAbort;
  int32_t last = -1;
  TIOParamsVals& P = IOParams;
  VXReportProgress(Progress, 0, last);
  if (aborting) return;
  FrameCount = 0;
  AlphaMask.reset();
  try {
    const int64_t size = Stream->Size();
    uint8_t h[13];
    if (Stream->Read(h, 13) != 13 || std::memcmp(h, "GIF", 3) != 0) {
      aborting = true;
      return;
    }
    P.SetGIF_Version(std::string(reinterpret_cast<const char*>(h), 6));
    P.SetGIF_WinWidth(VXGetLE16(h + 6));
    P.SetGIF_WinHeight(VXGetLE16(h + 8));
    P.SetGIF_Ratio(h[12]);
    std::vector<TRGB> global;
    if ((h[10] & 0x80) && !ReadTable(Stream, h[10] & 7, global)) {
      aborting = true;
      return;
    }
    if (!global.empty()) P.SetGIF_Background(h[11] < global.size() ? global[h[11]] : TRGB{0, 0, 0});
    P.SetDpiX(VXGetGlobalSettings()->DefaultDPIX());
    P.SetDpiY(VXGetGlobalSettings()->DefaultDPIY());
    P.SetSamplesPerPixel(1);

    const int32_t wanted = P.GIF_ImageIndex();
    // With OnFrame every frame up to the wanted one (all of them for a
    // negative index) is decoded in turn; otherwise only the wanted one.
    const bool everyFrame = bool(OnFrame) && !Preview;
    // Through a complete index the walk starts at frame From and ends after
    // the wanted frame: the frames before From and the blocks after the
    // wanted one change nothing but the count and the comments, which the
    // index holds. Any other index is filled by this walk.
    const bool indexed = Index != nullptr && Index->Complete && wanted >= 0 && wanted < Index->Count &&
                         Index->Starts.size() >= size_t(Index->Count);
    const bool building = Index != nullptr && !indexed;
    if (building) {
      const int32_t from = Index->From;
      *Index = TVXGIFIndex{};
      Index->From = from;
    }
    if (indexed) {
      FrameCount = std::clamp(Index->From, 0, wanted);
      Stream->SetPosition(Index->Starts[size_t(FrameCount)]);
    }
    auto decoded = [&](int32_t Frame) { return Frame == wanted || (everyFrame && (wanted < 0 || Frame < wanted)); };
    uint8_t gce[4] = {0, 0, 0, 0};
    TVXTextBudget budget;
    // What the frames decoded by this read allocate, together.
    TVXLoadBudget pixels;
    // The palette indices of the frame being decoded, kept for the next: a
    // zero-filled block of the library's (large pages for a large frame).
    struct TBlock {
      void* p = nullptr;
      ~TBlock() { VXFreeBlock(p); }
      uint8_t* get() const { return static_cast<uint8_t*>(p); }
    } indices;
    size_t indicesSize = 0;
    std::unique_ptr<TVXMask> spareMask;
    bool stopped = false;  // OnFrame ended the walk
    for (;;) {
      if (building && Index->Starts.size() == size_t(FrameCount)) Index->Starts.push_back(Stream->Position());
      uint8_t b = 0;
      if (Stream->Read(&b, 1) != 1 || b == 0x3B) break;
      if (b == 0x21) {
        uint8_t label = 0;
        if (Stream->Read(&label, 1) != 1) break;
        if (label == 0xF9 && decoded(FrameCount)) {
          uint8_t n = 0;
          if (Stream->Read(&n, 1) != 1) break;
          uint8_t data[255] = {};
          Stream->Read(data, n);
          std::memcpy(gce, data, 4);
          if (n != 0) SkipSubBlocks(Stream, size);
        } else if (label == 0xFE) {
          for (;;) {
            uint8_t n = 0;
            if (Stream->Read(&n, 1) != 1 || n == 0) break;
            char text[256] = {};
            const int64_t got = Stream->Read(text, n);
            const std::string line(text, strnlen(text, size_t(std::max<int64_t>(got, 0))));
            if (!indexed && !line.empty() && budget.Take(int64_t(line.size()))) {
              P.GIF_Comments().push_back(VXAnsiToUTF8(line));
              if (building) Index->Comments.emplace_back(FrameCount, P.GIF_Comments().back());
            }
            if (got < n) break;
          }
        } else {
          SkipSubBlocks(Stream, size);
        }
        continue;
      }
      if (b != 0x2C) continue;  // stray bytes are passed over one at a time

      uint8_t d[9];
      if (Stream->Read(d, 9) != 9) break;
      std::vector<TRGB> local;
      if ((d[8] & 0x80) && !ReadTable(Stream, d[8] & 7, local)) break;
      if (building) {
        Index->Covered += std::min(int64_t(VXGetLE16(d + 4)) * VXGetLE16(d + 6),
                                   ImageDataSize(Stream, size) * kGIFMaxExpansion * 16);
        Index->Sizes.emplace_back(VXGetLE16(d + 4), VXGetLE16(d + 6));
      }
      if (!decoded(FrameCount)) {
        uint8_t codeSize = 0;
        if (Stream->Read(&codeSize, 1) != 1) break;
        SkipSubBlocks(Stream, size);
        ++FrameCount;
        continue;
      }
      ++FrameCount;
      const bool lastWanted = indexed && FrameCount - 1 == wanted;

      VXReportProgress(Progress, 30, last);
      if (aborting) break;
      const int32_t W = VXGetLE16(d + 4), H = VXGetLE16(d + 6);
      const bool interlaced = (d[8] & 0x40) != 0;
      // The frame before's mask is kept for this one's (every byte of it is
      // written), so that its pages are not had again.
      if (AlphaMask) spareMask = std::move(AlphaMask);
      // A frame without a table of its own or a global one gets a black table
      // as large as the header's size field says.
      const std::vector<TRGB> table =
          !local.empty() ? local : !global.empty() ? global : std::vector<TRGB>(size_t(2) << (h[10] & 7), TRGB{0, 0, 0});
      const int32_t bits = !local.empty() ? (d[8] & 7) + 1 : (h[10] & 7) + 1;
      const int32_t count = int32_t(table.size());
      const bool transparent = (gce[0] & 1) != 0;
      const int32_t transpIndex = gce[3];
      P.SetGIF_XPos(VXGetLE16(d));
      P.SetGIF_YPos(VXGetLE16(d + 2));
      P.SetWidth(W);
      P.SetHeight(H);
      P.SetOriginalWidth(W);
      P.SetOriginalHeight(H);
      P.SetGIF_DelayTime(VXGetLE16(gce + 1));
      P.SetGIF_FlagTranspColor(transparent);
      P.SetGIF_TranspColor(transpIndex < count ? table[size_t(transpIndex)] : TRGB{0, 0, 0});
      P.SetGIF_Interlaced(interlaced);
      P.SetGIF_Action(ActionOf(gce[0]));
      P.SetBitsPerSample(bits);

      if (Preview) {
        uint8_t codeSize = 0;
        if (Stream->Read(&codeSize, 1) == 1) SkipSubBlocks(Stream, size);
      } else {
        // A frame of no pixels, beyond the pixel limit, or far larger than
        // its own image data could code, is damage. (Measured against the
        // rest of the stream, every frame of an animation could declare as
        // much as all the bytes after it code, and decoding each frame in
        // turn would cost the square of the stream's size.)
        if (!VXImageSizeAllowed(W, H, 8) ||
            !VXDeclaredDataPlausible(ImageDataSize(Stream, size), int64_t(W) * H, kGIFMaxExpansion)) {
          aborting = true;
          break;
        }
        pixels.Take(int64_t(W) * H);
        TGIFLZWDecompFunc decode = P.GIF_LZWDecompFunc() ? P.GIF_LZWDecompFunc()
                                                         : VXGetGlobalSettings()->DefGIF_LZWDECOMPFUNC();
        if (!decode) {
          aborting = true;
          break;
        }
        // Pixels the data does not reach read as index 0: fresh storage from
        // the system is zero already, a buffer kept from the frame before is
        // cleared (its pages are there: fresh ones would cost more).
        const size_t area = size_t(W) * size_t(H);
        if (area <= indicesSize) {
          std::memset(indices.get(), 0, area);
        } else {
          VXFreeBlock(indices.p);
          indices.p = VXAllocBlock(int64_t(area));
          indicesSize = indices.p ? area : 0;
          if (!indices.p) {
            aborting = true;
            break;
          }
        }
        const int64_t before = Stream->Position();
        decode(Stream, H, W, interlaced, indices.get());
        if (Stream->Position() == before) {
          aborting = true;
          break;
        }
        VXReportProgress(Progress, 70, last);
      }
      P.FreeColorMap();
      P.fColorMap = table;
      P.fColorMapCount = count;
      if (Preview) {
        if (lastWanted) break;
        continue;
      }

      TVXPixelFormat pf;
      if (count == 2 && table[0].r == 0 && table[0].g == 0 && table[0].b == 0 && table[1].r == 255 &&
          table[1].g == 255 && table[1].b == 255)
        pf = vx1g;
      else
        pf = P.IsNativePixelFormat ? vx8p : vx24RGB;
      if (pf != vx1g && (W > 65000 || H > 65000) && size - Stream->Position() < 2000) {
        aborting = true;
        break;
      }
      if (!Bitmap || !VXImageSizeAllowed(W, H, VXPixelFormatBitCount[pf] + (transparent ? 8 : 0)) ||
          !Bitmap->Allocate(W, H, pf)) {
        aborting = true;
        break;
      }
      if (!IgnoreTransparency && transparent) {
        if (spareMask && spareMask->Width() == W && spareMask->Height() == H && spareMask->BitsPerPixel() == 8) {
          AlphaMask = std::move(spareMask);
        } else {
          AlphaMask = std::make_unique<TVXMask>();
          AlphaMask->AllocateBits(W, H, 8);
        }
      }
      if (pf == vx8p) {
        for (int32_t i = 0; i < 256; ++i) Bitmap->SetPalette(i, i < count ? table[size_t(i)] : TRGB{0, 0, 0});
        Bitmap->SetPaletteUsed(count);
      }
      // Each index's colour (blue, green, red and a spare byte, stored four
      // bytes at a time: the spare byte is overwritten by the next pixel);
      // indices past the table are black.
      uint32_t colours[256] = {};
      for (int32_t i = 0; i < count && i < 256; ++i) {
        const TRGB& c = table[size_t(i)];
        const uint8_t bgr[4] = {c.b, c.g, c.r, 0};
        std::memcpy(&colours[i], bgr, 4);
      }
      bool anyTransparent = false;
      for (int32_t y = 0; y < H; ++y) {
        const uint8_t* src = indices.get() + size_t(y) * size_t(W);
        uint8_t* row = static_cast<uint8_t*>(Bitmap->GetScanLine(y));
        if (pf == vx1g) {
          // Index 1 is white; eight pixels make a byte: the bytes that are
          // 1 found all at once, their top bits gathered (the first pixel's
          // into the byte's top bit).
          const int32_t whole = W / 8;
          static_assert(std::endian::native == std::endian::little, "the first pixel is the lowest byte");
          constexpr uint64_t kOnes = 0x0101010101010101ull, kLow7 = 0x7F7F7F7F7F7F7F7Full;
          for (int32_t i = 0; i < whole; ++i) {
            uint64_t v;
            std::memcpy(&v, src + 8 * size_t(i), 8);
            const uint64_t x = v ^ kOnes;
            const uint64_t zero = ~(((x & kLow7) + kLow7) | x | kLow7);
            row[i] = uint8_t(((zero >> 7) * 0x8040201008040201ull) >> 56);
          }
          if (whole * 8 < W) {
            uint8_t b = 0;
            for (int32_t x = whole * 8; x < W; ++x)
              if (src[x] == 1) b |= uint8_t(0x80 >> (x & 7));
            row[whole] = b;
          }
        } else if (pf == vx8p) {
          std::memcpy(row, src, size_t(W));
        } else {
          for (int32_t x = 0; x + 1 < W; ++x) std::memcpy(row + 3 * size_t(x), &colours[src[x]], 4);
          std::memcpy(row + 3 * size_t(W - 1), &colours[src[W - 1]], 3);
        }
        if (AlphaMask) {
          // Opaque but where the index is the transparent one.
          uint8_t* maskBits = AlphaMask->ScanLine(y);
          uint8_t seen = 0;
          for (int32_t x = 0; x < W; ++x) {
            const uint8_t clear = src[x] == transpIndex;
            maskBits[x] = uint8_t(clear - 1);
            seen |= clear;
          }
          std::memset(maskBits + W, 255, size_t(AlphaMask->Rowlen() - W));
          anyTransparent = anyTransparent || seen != 0;
        }
      }
      // A mask with no transparent pixel is none; one with any is not full.
      if (AlphaMask && !anyTransparent) spareMask = std::move(AlphaMask);
      if (everyFrame) {
        if (!OnFrame()) {
          stopped = true;
          break;
        }
        // A graphic control block belongs to the one frame that follows it.
        std::memset(gce, 0, sizeof gce);
      }
      if (lastWanted) break;
    }
    if (indexed) {
      // A walk over the whole stream would have counted every frame and
      // taken every comment, or, ended early, those before where it ended.
      const bool whole = !aborting && !stopped;
      if (whole) FrameCount = Index->Count;
      for (const auto& c : Index->Comments)
        if (whole || c.first < FrameCount) P.GIF_Comments().push_back(c.second);
    }
    if (building && !aborting && !stopped) {
      Index->Starts.resize(size_t(FrameCount));
      Index->Count = FrameCount;
      Index->Complete = true;
    }
    // A stream without any frame holds no image.
    if (!aborting && FrameCount == 0 && !Preview) aborting = true;
    if (!aborting) {
      P.SetGIF_ImageCount(FrameCount);
      VXReportProgress(Progress, 100, last);
    }
  } catch (const EVXLoadLimitExceeded&) {
    aborting = true;
    throw;
  } catch (...) {
    aborting = true;
  }
}
