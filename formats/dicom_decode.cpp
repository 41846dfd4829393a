// DICOM image decoding: one frame by transfer syntax (native, RLE, JPEG,
// lossless JPEG, JPEG 2000), then the rescale and window step that
// DICOM_Range chooses and the inversion of MONOCHROME1 images. Also the
// reading entry points and the frame counters.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "codecs/jpeg.h"
#include "core/bitmap.h"
#include "core/bitrows.h"
#include "core/colorspace.h"
#include "core/limits.h"
#include "core/streams.h"
#include "core/textutils.h"
#include "formats/dicom.h"
#include "formats/jpeg2000.h"
#include "formats/ljpeg.h"
#include "io/dicomtags.h"
#include "io/params.h"

using namespace vxdicom;

class TDicomFrameDecoder {
 public:
  TDicomFrameDecoder(TDicomReadContext& Context, TVXBitmap* Bitmap, TIOParamsVals& Params)
      : c(Context), bmp(Bitmap), P(Params), s(*Context.Stream) {}
  void Run();

 private:
  TDicomReadContext& c;
  TVXBitmap* bmp;
  TIOParamsVals& P;
  TStream& s;
  // Kept between calls for VXReportProgress, starting at -1 before any percentage has been
  // reported.
  int32_t lastPercent = -1;
  // Set by the first Weigh that takes from the budget. RLE and Lossless weigh twice the picture
  // before Allocate, and Allocate's own Weigh(W·H) then returns at once instead of taking again.
  bool weighed = false;

  bool& Aborting() { return *c.Progress.Aborting; }
  void Fail() { Aborting() = true; }
  void RowDone(int64_t Row, int64_t Rows) {
    VXReportProgress(c.Progress, int32_t(double(Row) / double(Rows) * 100.0), lastPercent);
  }
  // Takes what decoding the frame allocates from the load's budget (once):
  // raises EVXLoadLimitExceeded, with Aborting set, when it is more.
  void Weigh(int64_t Pixels);
  bool Allocate(TVXPixelFormat Format);
  // Refuses a negative count and any read that would end past StreamSize, as measured from the
  // current stream position.
  bool Fits(int64_t Bytes) { return Bytes >= 0 && s.Position() + Bytes <= c.StreamSize; }
  // Two stored bytes become one sample in the data set's order; for example, bytes 0x34 0x12 give
  // 0x1234 little-endian and 0x3412 big-endian.
  uint16_t Sample16(const uint8_t* p) const { return c.LittleEndian ? uint16_t(p[0] | (p[1] << 8)) : uint16_t((p[0] << 8) | p[1]); }
  TRGB FromMaps(uint32_t Index) const;

  bool FindFrame(bool Encapsulated, int64_t& FragmentLength);
  void Native();
  void RLE(int64_t FragmentLength);
  void Jpeg();
  void Jpeg2000();
  void Lossless(int64_t FragmentLength);
  void Range8();
  void Range16();
  void Monochrome1_8();
  void Monochrome1_16();
  // The range step on samples read as signed or unsigned, T the top value.
  template <typename Sample>
  void Range(int32_t Top, int64_t PerRow);
};

// Weighing is skipped for a size VXImageSizeAllowed refuses even at 8 bits, because Allocate then
// fails on its own.
void TDicomFrameDecoder::Weigh(int64_t Pixels) {
  // A picture beyond the pixel limit is damage, which the allocation meets.
  if (weighed || Pixels <= 0 || !VXImageSizeAllowed(c.Width, c.Height, 8)) return;
  weighed = true;
  TVXLoadBudget budget;
  // On a failed TryTake the abort flag is set before Take, so the flag stands even if Take leaves
  // by raising.
  if (!budget.TryTake(Pixels)) {
    Fail();
    budget.Take(Pixels);
  }
}

// The picture is weighed before it is allocated (the JPEG and JPEG 2000
// readers weigh theirs).
bool TDicomFrameDecoder::Allocate(TVXPixelFormat Format) {
  // Weighing comes first so that a picture over the budget is refused before memory is taken for
  // it.
  if (c.Width > 0 && c.Height > 0) Weigh(int64_t(c.Width) * c.Height);
  // Bits per pixel for the size check; every other format, including vx24RGB, counts as 24.
  const int64_t bits = Format == vx8g ? 8 : Format == vx16g ? 16 : Format == vx48RGB ? 48 : 24;
  if (c.Width < 1 || c.Height < 1 || !VXImageSizeAllowed(c.Width, c.Height, bits) ||
      !bmp->Allocate(c.Width, c.Height, Format)) {
    Fail();
    return false;
  }
  return true;
}

// Palette maps hold 16-bit entries. Dividing by 257 brings 65535 to 255, and an index past a map's
// end gives 0 for that channel.
TRGB TDicomFrameDecoder::FromMaps(uint32_t Index) const {
  const auto at = [&](const std::vector<uint16_t>& Map) { return Index < Map.size() ? uint8_t(Map[Index] / 257) : uint8_t(0); };
  // TRGB is filled blue, green, red, matching the field order used for RGB pixels elsewhere in
  // this file.
  return TRGB{at(c.BMap), at(c.GMap), at(c.RMap)};
}

// Positions the stream at the frame ImageIndex; for encapsulated data gives
// the length of its item. False (with Aborting) when the frame is not there.
bool TDicomFrameDecoder::FindFrame(bool Encapsulated, int64_t& FragmentLength) {
  // P.ImageIndex() has already been clamped to 0 .. FrameCount-1 by GetImage, so index is never
  // negative here.
  const int32_t index = P.ImageIndex();
  FragmentLength = 0;
  uint8_t b[8];
  // Reads one 8-byte item header (group, element, 32-bit length) in the data set's byte order. It
  // returns true only for an item tag (FFFE,E000), and Length is filled either way.
  const auto readItem = [&](uint32_t& Length) -> bool {
    if (s.Read(b, 8) != 8) return false;
    const bool little = c.LittleEndian;
    const uint16_t g = little ? uint16_t(b[0] | (b[1] << 8)) : uint16_t((b[0] << 8) | b[1]);
    const uint16_t e = little ? uint16_t(b[2] | (b[3] << 8)) : uint16_t((b[2] << 8) | b[3]);
    Length = little ? uint32_t(b[4]) | (uint32_t(b[5]) << 8) | (uint32_t(b[6]) << 16) | (uint32_t(b[7]) << 24)
                    : (uint32_t(b[4]) << 24) | (uint32_t(b[5]) << 16) | (uint32_t(b[6]) << 8) | uint32_t(b[7]);
    return g == 0xFFFE && e == 0xE000;
  };
  // Native frames lie back to back, so frame N begins N whole frames after the pixel data start.
  // For example, 512×512 pixels, 1 sample, 2 bytes and index 3 seek 3·524288 bytes forward. Other
  // syntaxes stay at the first frame.
  if (!Encapsulated) {
    const std::string& ts = c.TransferSyntax;
    if (ts == kImplicitLittleEndian || ts == kExplicitLittleEndian || ts == kExplicitBigEndian)
      s.Seek(int64_t(index) * c.Width * c.Height * c.SamplesPerPixel * c.BytesPerChannel, soCurrent);
    return true;
  }
  // The first item of encapsulated pixel data is the offset table; its length may be 0 or
  // undefined, and either case falls back to walking the items.
  uint32_t tableLength = 0;
  if (!readItem(tableLength)) return false;
  const int64_t afterTable = s.Position() + int64_t(tableLength);
  bool located = false;
  // Offsets are counted from the end of the table, the first byte of the first fragment's item.
  if (tableLength > 0 && tableLength != 0xFFFFFFFF) {
    // The offsets, at most one per frame; a frame the table does not cover
    // is found by walking the items.
    const int64_t entries = std::min<int64_t>(tableLength / 4, c.FrameCount);
    if (index < entries) {
      s.Seek(int64_t(index) * 4, soCurrent);
      uint8_t o[4];
      if (s.Read(o, 4) != 4) return false;
      const uint32_t offset = c.LittleEndian ? uint32_t(o[0]) | (uint32_t(o[1]) << 8) | (uint32_t(o[2]) << 16) | (uint32_t(o[3]) << 24)
                                             : (uint32_t(o[0]) << 24) | (uint32_t(o[1]) << 16) | (uint32_t(o[2]) << 8) | uint32_t(o[3]);
      s.SetPosition(afterTable + int64_t(offset));
      located = true;
    }
  }
  if (!located) {
    // The walk skips one item per frame. It assumes one fragment per frame and stops with false at
    // an item of undefined length or one that runs past the stream.
    s.SetPosition(afterTable);
    for (int32_t i = 0; i < index; ++i) {
      uint32_t length = 0;
      if (!readItem(length) || length == 0xFFFFFFFF) return false;
      s.Seek(int64_t(length), soCurrent);
      if (s.Position() > c.StreamSize) return false;
    }
  }
  uint32_t length = 0;
  // The item reached is the frame's fragment. Its stated length is handed to RLE and Lossless,
  // while the JPEG readers read from the position onward.
  if (!readItem(length) || length == 0xFFFFFFFF) return false;
  FragmentLength = int64_t(length);
  return true;
}

void TDicomFrameDecoder::Run() {
  const std::string& ts = c.TransferSyntax;
  // ThumbPos, an embedded JPEG stream, is decoded only when the main data set gave no pixel data.
  const int64_t start = c.ImagePos >= 0 ? c.ImagePos : c.ThumbPos;
  s.SetPosition(start);
  // The first four bytes are peeked and the position restored. An item tag there (FFFE,E000),
  // bytes FE FF 00 E0 little-endian, marks encapsulated data.
  uint8_t head[4] = {};
  const bool got = s.Read(head, 4) == 4;
  s.SetPosition(start);
  const bool encapsulated =
      got && (c.LittleEndian ? (head[0] == 0xFE && head[1] == 0xFF && head[2] == 0x00 && head[3] == 0xE0)
                             : (head[0] == 0xFF && head[1] == 0xFE && head[2] == 0xE0 && head[3] == 0x00));
  int64_t fragment = 0;
  if (!FindFrame(encapsulated, fragment)) {
    Fail();
    return;
  }
  // A fragment whose stated length runs past the stream is refused before any decoder reads it.
  if (s.Position() + fragment > c.StreamSize) {
    Fail();
    return;
  }
  // A window given in an item of the softcopy VOI sequence wins, the first
  // item that gives both.
  if (TVXDicomTagChildren* items = P.DICOM_Tags().GetTagChildren(0x0028, 0x3110)) {
    for (auto& item : *items) {
      const int32_t ci = item->IndexOf(0x0028, 0x1050), wi = item->IndexOf(0x0028, 0x1051);
      if (ci < 0 || wi < 0) continue;
      c.WindowCenter = DecimalValue(item->GetTagString(ci), kNotGiven);
      c.WindowWidth = DecimalValue(item->GetTagString(wi), kNotGiven);
      break;
    }
  }

  if (ts == kJpegBaseline || ts == kJpegExtended) {
    Jpeg();
  } else if (ts == kJpeg2000 || ts == kJpeg2000LosslessOnly) {
    Jpeg2000();
  } else if (ts == kJpegLossless || ts == kJpegLosslessSV1) {
    Lossless(fragment);
  } else if (ts == kMpeg2Main || ts == kMpeg2High || ts == kMpeg4 || ts == kMpeg4BD) {
    // Video transfer syntaxes hold no frame this reader decodes.
    Fail();
  } else if (ts == kRLE) {
    // An RLE frame is found only through items, so native-looking data under the RLE syntax is
    // refused.
    if (!encapsulated) Fail();
    else RLE(fragment);
  } else if (encapsulated) {
    Fail();  // JPEG-LS and other encodings this reader does not decode
  } else {
    Native();
  }
}

void TDicomFrameDecoder::Native() {
  const int64_t W = c.Width, H = c.Height;
  const bool palette = c.PhotometricInterpretation == "PALETTE COLOR";
  // This branch covers 8-bit or smaller samples, including samples stored in 16-bit cells. There
  // only the first byte of each two-byte cell is kept.
  if (c.SamplesPerPixel == 1 && c.BitsStored <= 8 && c.BytesPerChannel <= 2) {
    const int64_t step = c.BitsAllocated == 16 ? 2 : 1;
    if (!Fits(W * H * step) || !Allocate(palette ? vx24RGB : vx8g)) return Fail();
    // Samples narrower than 8 bits are scaled to the 8-bit range by shifting; for example,
    // BitsStored 6 and sample 63 give 63 << 2 = 252.
    const int shift = std::clamp(8 - c.BitsStored, 0, 7);
    std::vector<uint8_t> row(size_t(W * step));
    for (int64_t y = 0; y < H && !Aborting(); ++y) {
      s.Read(row.data(), int64_t(row.size()));
      if (palette) {
        TRGB* d = static_cast<TRGB*>(bmp->ScanLine(int32_t(y)));
        // The palette index is the shifted sample, so maps are looked up at 0..255 only.
        for (int64_t x = 0; x < W; ++x) d[x] = FromMaps(uint8_t(row[size_t(x * step)] << shift));
      } else {
        uint8_t* d = static_cast<uint8_t*>(bmp->ScanLine(int32_t(y)));
        for (int64_t x = 0; x < W; ++x) d[x] = uint8_t(row[size_t(x * step)] << shift);
      }
      RowDone(y + 1, H);
    }
    // A palette image is already colour, so neither windowing nor MONOCHROME1 inversion applies to
    // it.
    if (!palette) {
      Range8();
      Monochrome1_8();
    }
    return;
  }
  // This is the 12-in-12 packing: pixels run across row ends, so the whole frame is read at once
  // rather than row by row.
  if (c.SamplesPerPixel == 1 && c.BitsStored == 12 && c.BitsAllocated == 12 && !palette) {
    // Packed: two samples in three bytes, the frame one run of samples.
    const int64_t samples = W * H;
    const int64_t bytes = (samples + 1) / 2 * 3;
    if (!Fits(samples * 3 / 2) || !Allocate(vx16g)) return Fail();
    std::vector<uint8_t> packed(size_t(bytes), 0);
    s.Read(packed.data(), bytes);
    for (int64_t y = 0; y < H; ++y) {
      uint16_t* d = static_cast<uint16_t*>(bmp->ScanLine(int32_t(y)));
      for (int64_t x = 0; x < W; ++x) {
        const int64_t i = y * W + x;
        const uint8_t* t = &packed[size_t(i / 2 * 3)];
        // The even sample takes byte 0 plus the low nibble of byte 1, and the odd sample takes the
        // high nibble of byte 1 plus byte 2. For example, bytes 23 61 45 (hex) give 0x123 and
        // 0x456.
        d[x] = (i & 1) ? uint16_t((t[1] >> 4) + t[2] * 16) : uint16_t((t[1] & 15) * 256 + t[0]);
      }
      RowDone(y + 1, H);
    }
    Range16();
    Monochrome1_16();
    return;
  }
  // Samples of 9 to 16 bits in 16-bit cells keep their stored value; the range step later maps
  // them for display.
  if (c.SamplesPerPixel == 1 && c.BitsStored <= 16 && c.BitsAllocated == 16) {
    if (!Fits(W * H * 2) || !Allocate(palette ? vx48RGB : vx16g)) return Fail();
    std::vector<uint8_t> row(size_t(W * 2));
    for (int64_t y = 0; y < H && !Aborting(); ++y) {
      s.Read(row.data(), int64_t(row.size()));
      if (palette) {
        TRGB48* d = static_cast<TRGB48*>(bmp->ScanLine(int32_t(y)));
        for (int64_t x = 0; x < W; ++x) {
          const uint16_t v = Sample16(&row[size_t(2 * x)]);
          // The full 16-bit sample indexes the maps, and entries are copied without scaling into
          // the 48-bit pixel.
          const auto at = [&](const std::vector<uint16_t>& Map) { return v < Map.size() ? Map[v] : uint16_t(0); };
          d[x] = TRGB48{at(c.RMap), at(c.GMap), at(c.BMap)};
        }
      } else {
        uint16_t* d = static_cast<uint16_t*>(bmp->ScanLine(int32_t(y)));
        for (int64_t x = 0; x < W; ++x) d[x] = Sample16(&row[size_t(2 * x)]);
      }
      RowDone(y + 1, H);
    }
    if (!palette) {
      Range16();
      Monochrome1_16();
    }
    return;
  }
  if (c.SamplesPerPixel == 3 && c.BitsStored <= 8 && c.BytesPerChannel == 1) {
    if (!Fits(W * H * 3) || !Allocate(vx24RGB)) return Fail();
    const int shift = std::clamp(8 - c.BitsStored, 0, 7);
    // Planar configuration 1 stores all red, then all green, then all blue. Each plane is written
    // into its own byte of every pixel, so plane 0 goes to byte 2.
    if (c.PlanarConfiguration == 1) {
      std::vector<uint8_t> row(static_cast<size_t>(W));
      for (int plane = 0; plane < 3 && !Aborting(); ++plane)
        for (int64_t y = 0; y < H; ++y) {
          s.Read(row.data(), W);
          uint8_t* d = static_cast<uint8_t*>(bmp->ScanLine(int32_t(y)));
          for (int64_t x = 0; x < W; ++x) d[x * 3 + (2 - plane)] = uint8_t(row[size_t(x)] << shift);
          // Progress runs over all three planes, 3·H rows in total.
          RowDone(plane * H + y + 1, 3 * H);
        }
    } else {
      std::vector<uint8_t> row(size_t(W * 3));
      for (int64_t y = 0; y < H && !Aborting(); ++y) {
        s.Read(row.data(), W * 3);
        uint8_t* d = static_cast<uint8_t*>(bmp->ScanLine(int32_t(y)));
        for (int64_t x = 0; x < W; ++x) {
          // The stream's R, G, B order is reversed into the bitmap's pixel byte order.
          d[x * 3 + 2] = uint8_t(row[size_t(x * 3)] << shift);
          d[x * 3 + 1] = uint8_t(row[size_t(x * 3 + 1)] << shift);
          d[x * 3] = uint8_t(row[size_t(x * 3 + 2)] << shift);
        }
        RowDone(y + 1, H);
      }
    }
    // Colour images get the range step but never MONOCHROME1 inversion.
    Range8();
    return;
  }
  Fail();  // a sample layout no rule covers
}

void TDicomFrameDecoder::RLE(int64_t FragmentLength) {
  const int64_t W = c.Width, H = c.Height, plane = W * H;
  // Segment offsets in the RLE header are counted from the header's first byte.
  const int64_t headerStart = s.Position();
  uint8_t header[64];
  // The 64-byte header holds the segment count and then 15 offsets; a fragment shorter than that
  // cannot hold it.
  if (FragmentLength < 64 || s.Read(header, 64) != 64) return Fail();
  const auto le32 = [&](int i) {
    return uint32_t(header[i]) | (uint32_t(header[i + 1]) << 8) | (uint32_t(header[i + 2]) << 16) |
           (uint32_t(header[i + 3]) << 24);
  };
  // The segment count is little-endian whatever the data set's order.
  const uint32_t segments = le32(0);
  // A PackBits byte pair stands for at most 128 samples: a frame far larger
  // than its fragment can hold is damage, refused before a plane is made.
  if (!VXDeclaredDataPlausible(FragmentLength, plane, 64)) return Fail();
  // The planes decoded beside the picture count as much as the picture.
  Weigh(2 * plane);
  // Decodes segment Index (PackBits) into Out, at most one plane, never
  // reading past the segment's end.
  const auto segment = [&](uint32_t Index, std::vector<uint8_t>& Out) -> bool {
    // Only 15 offset slots fit in the header, so segments 15 and up cannot be located.
    if (Index >= segments || Index >= 15) return false;
    const int64_t offset = le32(4 + 4 * int(Index));
    // A segment ends where the next one starts or, for the last, at the fragment's end. End is
    // kept between offset and FragmentLength, so the input buffer is never negative in size.
    const int64_t next = Index + 1 < segments && Index + 1 < 15 ? int64_t(le32(8 + 4 * int(Index))) : FragmentLength;
    const int64_t end = std::min(std::max(next, offset), FragmentLength);
    if (offset < 64 || offset >= FragmentLength) return false;
    std::vector<uint8_t> in(size_t(end - offset));
    s.SetPosition(headerStart + offset);
    const int64_t got = s.Read(in.data(), int64_t(in.size()));
    // The output is zero-filled first, so a short or truncated segment leaves the rest of the
    // plane black.
    Out.assign(size_t(plane), 0);
    int64_t o = 0, i = 0;
    while (o < plane && i < got) {
      const int8_t n = int8_t(in[size_t(i++)]);
      // PackBits: a count n of 0..127 copies the next n+1 bytes literally.
      if (n >= 0) {
        for (int k = 0; k <= n && i < got && o < plane; ++k) Out[size_t(o++)] = in[size_t(i++)];
      } else if (n != -128) {
        if (i >= got) break;
        const uint8_t v = in[size_t(i++)];
        for (int k = 0; k < 1 - n && o < plane; ++k) Out[size_t(o++)] = v;
      }
    }
    return true;
  };
  const bool palette = c.PhotometricInterpretation == "PALETTE COLOR";
  std::vector<uint8_t> a, b, d;
  if (c.SamplesPerPixel == 1 && c.BitsStored <= 8) {
    if (!segment(0, a) || !Allocate(palette ? vx24RGB : vx8g)) return Fail();
    for (int64_t y = 0; y < H; ++y) {
      if (palette) {
        TRGB* row = static_cast<TRGB*>(bmp->ScanLine(int32_t(y)));
        for (int64_t x = 0; x < W; ++x) row[x] = FromMaps(a[size_t(y * W + x)]);
      } else {
        std::memcpy(bmp->ScanLine(int32_t(y)), &a[size_t(y * W)], size_t(W));
      }
      RowDone(y + 1, H);
    }
    if (!palette) {
      Range8();
      Monochrome1_8();
    }
    return;
  }
  if (c.SamplesPerPixel == 1 && c.BitsStored <= 16) {
    // Sixteen-bit RLE keeps the high bytes of all samples in segment 0 and the low bytes in
    // segment 1, joined here as (a << 8) | b.
    if (!segment(0, a) || !segment(1, b) || !Allocate(vx16g)) return Fail();
    for (int64_t y = 0; y < H; ++y) {
      uint16_t* row = static_cast<uint16_t*>(bmp->ScanLine(int32_t(y)));
      for (int64_t x = 0; x < W; ++x) row[x] = uint16_t((a[size_t(y * W + x)] << 8) | b[size_t(y * W + x)]);
      RowDone(y + 1, H);
    }
    Range16();
    Monochrome1_16();
    return;
  }
  if (c.SamplesPerPixel == 3 && c.BitsStored <= 8) {
    if (!segment(0, a) || !segment(1, b) || !segment(2, d) || !Allocate(vx24RGB)) return Fail();
    // RLE colour segments are red, green, blue in turn, or Y, Cb, Cr for YBR_FULL, which are
    // converted per pixel.
    const bool ybr = c.PhotometricInterpretation == "YBR_FULL";
    for (int64_t y = 0; y < H; ++y) {
      TRGB* row = static_cast<TRGB*>(bmp->ScanLine(int32_t(y)));
      for (int64_t x = 0; x < W; ++x) {
        const size_t i = size_t(y * W + x);
        row[x] = ybr ? VXYCbCrToRGB(a[i], b[i], d[i]) : TRGB{d[i], b[i], a[i]};
      }
      RowDone(y + 1, H);
    }
    Range8();
    Monochrome1_8();
    return;
  }
  Fail();
}

void TDicomFrameDecoder::Jpeg() {
  // Wider samples are refused before the reader touches the bitmap.
  if (c.BitsStored > 8) return Fail();  // the JPEG library decodes 8-bit samples only
  // A fresh parameter set keeps the JPEG reader's findings out of the caller's DICOM parameters.
  TIOParamsVals params(nullptr);
  // Aborting is cleared first so that, after the call, it tells only whether the JPEG read failed.
  Aborting() = false;
  // Colour stored as RGB is taken as it stands, whatever the JPEG markers
  // say (without a JFIF or Adobe marker the codec would take it for YCbCr).
  const bool rgb = c.SamplesPerPixel == 3 && c.PhotometricInterpretation == "RGB";
  VXReadJpegStream(&s, nullptr, bmp, params, c.Progress, false, rgb, false, false, false, false, -1, true);
  if (Aborting()) return;
  // Pixels from a stream stored as RGB are reordered row by row with VXSwapRBRow.
  if (rgb && bmp->PixelFormat() == vx24RGB)
    for (int32_t y = 0; y < bmp->Height(); ++y) VXSwapRBRow(bmp->ScanLine(y), bmp->Width());
  Range8();
  if (c.SamplesPerPixel == 1) Monochrome1_8();
}

void TDicomFrameDecoder::Jpeg2000() {
  TIOParamsVals params(nullptr);
  // Native pixel format keeps 16-bit grey output instead of a reduction to 8 bits.
  params.IsNativePixelFormat = true;
  VXReadJpeg2000Stream(&s, bmp, params, c.Progress, false);
  if (Aborting()) return;
  // The codec widens samples of 9 to 15 bits to the full 16; the range steps
  // work on stored values, as the other syntaxes give them.
  const int32_t precision = params.BitsPerSample();
  if (bmp->PixelFormat() == vx16g && precision > 8 && precision < 16)
    for (int32_t y = 0; y < bmp->Height(); ++y) {
      uint16_t* row = static_cast<uint16_t*>(bmp->ScanLine(y));
      // For example, 12-bit precision shifts right by 4, so 0xFFF0 returns to 0xFFF.
      for (int32_t x = 0; x < bmp->Width(); ++x) row[x] = uint16_t(row[x] >> (16 - precision));
    }
  // Range8 applies only to 8-bit and 24-bit bitmaps, and the MONOCHROME1 step follows only for
  // single-sample images.
  if (c.BitsStored <= 8) Range8();
  if (c.SamplesPerPixel == 1) {
    if (c.BitsStored <= 8) {
      Monochrome1_8();
    } else if (c.BitsStored <= 16 && bmp->PixelFormat() == vx16g) {
      Range16();
      Monochrome1_16();
    }
  }
}

void TDicomFrameDecoder::Lossless(int64_t FragmentLength) {
  const int64_t W = c.Width, H = c.Height;
  TVXPixelFormat format;
  if (c.SamplesPerPixel == 1 && c.BitsStored <= 8) format = vx8g;
  else if (c.SamplesPerPixel == 1 && c.BitsStored <= 16) format = vx16g;
  else if (c.SamplesPerPixel == 3 && c.BitsStored <= 8) format = vx24RGB;
  else return Fail();
  // A fragment of length 0 means the data is taken as running to the stream's end.
  const int64_t length = FragmentLength > 0 ? FragmentLength : c.StreamSize - s.Position();
  // The decoder takes its input length as a 32-bit count, so longer data is refused.
  if (length <= 0 || length > INT32_MAX) return Fail();
  // Every sample takes at least one bit of Huffman code: a frame far larger
  // than its data can hold is damage, refused before anything is allocated.
  if (!VXDeclaredDataPlausible(length, W * H * c.SamplesPerPixel, 8)) return Fail();
  // The block of samples beside the picture counts as much as the picture.
  Weigh(2 * W * H);
  if (!Allocate(format)) return;
  // The decoder fills one block, first decoded row first; the rows then go
  // to the bitmap top-down (the components of a pixel in stream order: red,
  // green, blue).
  const int64_t samples = W * H * c.SamplesPerPixel;
  std::vector<uint8_t> out8;
  std::vector<uint16_t> out16;
  // Only the buffer matching the format is filled; the other stays empty and goes to the decoder
  // as null.
  if (format == vx16g) out16.assign(size_t(samples), 0);
  else out8.assign(size_t(samples), 0);
  if (!DecodeLosslessJpeg(&s, out16.empty() ? nullptr : out16.data(), out8.empty() ? nullptr : out8.data(), samples,
                          c.Progress, int32_t(length)))
    Fail();
  for (int64_t y = 0; y < H; ++y) {
    if (format == vx16g) {
      std::memcpy(bmp->ScanLine(int32_t(y)), &out16[size_t(y * W)], size_t(W) * 2);
    } else if (format == vx8g) {
      std::memcpy(bmp->ScanLine(int32_t(y)), &out8[size_t(y * W)], size_t(W));
    } else {
      TRGB* row = static_cast<TRGB*>(bmp->ScanLine(int32_t(y)));
      const uint8_t* p = &out8[size_t(y * W * 3)];
      // Decoded components come red, green, blue and are stored reversed in the bitmap's byte
      // order.
      for (int64_t x = 0; x < W; ++x) row[x] = TRGB{p[3 * x + 2], p[3 * x + 1], p[3 * x]};
    }
  }
  if (Aborting()) return;
  if (format == vx16g) {
    Range16();
    Monochrome1_16();
  } else {
    Range8();
    if (format == vx8g) Monochrome1_8();
  }
}

// ---------------------------------------------------------------------------
// Range and MONOCHROME1 steps

// A worked-out value as a sample of 0 .. Top. Slopes and intercepts near the
// ends of the double range can make a value infinite or not a number (taken
// as 0).
template <typename Sample>
static Sample ToSample(double Value, int32_t Top) {
  // A comparison with a NaN is false, so a NaN falls through both tests to 0, and +infinity clamps
  // to Top.
  if (Value >= Top) return Sample(Top);
  return Value > 0 ? Sample(Value) : Sample(0);
}

template <typename Sample>
void TDicomFrameDecoder::Range(int32_t Top, int64_t PerRow) {
  const int64_t H = bmp->Height();
  // kNotGiven in either window value means no window is applied.
  const double m = c.RescaleSlope, b = c.RescaleIntercept, wc = c.WindowCenter, ww = c.WindowWidth;
  const bool window = wc != kNotGiven && ww != kNotGiven;
  const bool isSigned = c.PixelRepresentation == 1;
  using Signed = std::conditional_t<sizeof(Sample) == 1, int8_t, int16_t>;
  // A signed representation reinterprets the stored bits. For 16-bit samples, 0xFFFB reads as -5.
  const auto read = [&](Sample v) -> double { return isSigned ? double(Signed(v)) : double(v); };
  // Adjust mode rescales each sample, windows it into 0..Top when a window is given, then
  // stretches the result so the smallest value becomes 0 and the largest becomes Top.
  if (P.DICOM_Range() == vxdrAdjust) {
    // For example, wc 40 and ww 400 give lo = trunc(40 - 0.5 - 199.5) = -160 and hi = trunc(39.5 +
    // 199.5) = 239; v = 39.5 maps to Top/2.
    const double lo = std::trunc(wc - 0.5 - (ww - 1) / 2), hi = std::trunc(wc - 0.5 + (ww - 1) / 2);
    const auto value = [&](Sample raw) {
      double v = read(raw) * m + b;
      if (window) {
        if (v <= lo) v = 0;
        else if (v >= hi) v = Top;
        else v = ((v - (wc - 0.5)) / (ww - 1) + 0.5) * Top;
      }
      return v;
    };
    // First pass: the extremes of the values; the offset that lifts the
    // lowest to 0 is added afterwards.
    double vmin = 0, vmax = 0;
    bool any = false;
    for (int64_t y = 0; y < H; ++y) {
      const Sample* row = static_cast<const Sample*>(bmp->ScanLine(int32_t(y)));
      for (int64_t x = 0; x < PerRow; ++x) {
        const double v = value(row[x]);
        if (!any || v < vmin) vmin = v;
        if (!any || v > vmax) vmax = v;
        any = true;
      }
    }
    // With no samples (zero width or height) there is nothing to stretch.
    if (!any) return;
    const double offset = vmin < 0 ? -vmin : 0;
    const double smallest = std::trunc(vmin + offset), largest = std::trunc(vmax + offset);
    // A flat image would divide by zero, so it is left as rescaled-free raw data.
    if (largest - smallest == 0) return;
    for (int64_t y = 0; y < H; ++y) {
      Sample* row = static_cast<Sample*>(bmp->ScanLine(int32_t(y)));
      for (int64_t x = 0; x < PerRow; ++x) {
        const double t = std::trunc(value(row[x]) + offset);
        // Without a window, values -1024..3071 give offset 1024 and span 0..4095. A raw 0 becomes
        // t = 1024, then r = trunc(1024/4095·255) = 63 for 8-bit.
        const double r = std::trunc((t - smallest) / (largest - smallest) * Top);
        row[x] = ToSample<Sample>(r, Top);
      }
    }
    return;
  }
  // Any mode other than adjust and set-black-white leaves samples untouched.
  if (P.DICOM_Range() != vxdrSetBlackWhite) return;
  // half is the midpoint of the stored range; for example, BitsStored 12 gives 2048. The clamp
  // keeps the shift inside 64 bits.
  const int64_t half = int64_t(1) << std::clamp(c.BitsStored - 1, 0, 30);
  for (int64_t y = 0; y < H; ++y) {
    Sample* row = static_cast<Sample*>(bmp->ScanLine(int32_t(y)));
    for (int64_t x = 0; x < PerRow; ++x) {
      double v = read(row[x]);
      // Signed samples are moved to an unsigned scale: -5 becomes 2043 and 100 becomes 2148 when
      // half is 2048.
      if (isSigned) v = v < half ? v + half : v - half;
      // Only the slope is applied to samples; the intercept goes into the window offset instead.
      row[x] = ToSample<Sample>(std::trunc(v * m), Top);
    }
  }
  // Callers get this through SetDICOM_WindowCenterOffset to place a window on the stored scale.
  // For example, unsigned data with intercept -1024 gives an offset of 1024.
  const double centreOffset = isSigned ? double(half) - b : -b;
  P.SetDICOM_WindowCenterOffset(centreOffset);
  if (window) {
    const double centre = wc + centreOffset;
    // With that offset, wc 40 and ww 400 give black 1064 - 200 = 864 and white 1064 + 200 = 1264.
    bmp->SetBlackValue(centre - std::nearbyint(ww * 0.5));
    bmp->SetWhiteValue(centre + std::trunc(ww * 0.5));
  } else if (sizeof(Sample) == 2) {
    bmp->AutoCalcBWValues();
  } else {
    // With an 8-bit sample, slope 1 and BitsPerSample 8, centre is 128 and span 256, so black is 0
    // and white 256.
    const double centre = double(half) * m;
    const double span = std::ldexp(1.0, std::clamp(P.BitsPerSample(), 0, 62));
    bmp->SetBlackValue(centre - std::nearbyint(m * span * 0.5));
    bmp->SetWhiteValue(centre + std::trunc(span * 0.5 * m));
  }
}

void TDicomFrameDecoder::Range8() {
  if (bmp->PixelFormat() != vx8g && bmp->PixelFormat() != vx24RGB) return;
  // For RGB, each row holds three samples per pixel, all ranged alike.
  Range<uint8_t>(255, int64_t(bmp->Width()) * (bmp->PixelFormat() == vx24RGB ? 3 : 1));
}

void TDicomFrameDecoder::Range16() {
  if (bmp->PixelFormat() != vx16g) return;
  Range<uint16_t>(65535, bmp->Width());
}

void TDicomFrameDecoder::Monochrome1_8() {
  if (c.PhotometricInterpretation != "MONOCHROME1" || bmp->PixelFormat() != vx8g) return;
  for (int32_t y = 0; y < bmp->Height(); ++y) {
    uint8_t* row = static_cast<uint8_t*>(bmp->ScanLine(y));
    // Bitwise NOT on a byte is 255 - v, so 0 becomes 255.
    for (int32_t x = 0; x < bmp->Width(); ++x) row[x] = uint8_t(~row[x]);
  }
}

void TDicomFrameDecoder::Monochrome1_16() {
  if (c.PhotometricInterpretation != "MONOCHROME1" || bmp->PixelFormat() != vx16g) return;
  const bool adjust = P.DICOM_Range() == vxdrAdjust;
  // For example, BitsStored 12 gives top 4095, and the non-adjust inversion maps 100 to 3995,
  // staying on the stored scale.
  const int32_t top = (1 << std::clamp(c.BitsStored, 1, 16)) - 1;
  for (int32_t y = 0; y < bmp->Height(); ++y) {
    uint16_t* row = static_cast<uint16_t*>(bmp->ScanLine(y));
    for (int32_t x = 0; x < bmp->Width(); ++x)
      row[x] = adjust ? uint16_t(~row[x]) : uint16_t(std::clamp(top - int32_t(row[x]), 0, 65535));
  }
}

// ---------------------------------------------------------------------------
// Entry points

void TDicomReadContext::GetImage(TVXBitmap* DstBitmap, TIOParamsVals& Params, bool Preview) {
  IOParams = &Params;
  Bitmap = DstBitmap;
  // Header values are given to Params in every case, including previews and counts where no bitmap
  // is decoded.
  Params.SetBitsPerSample(BitsStored);
  Params.SetSamplesPerPixel(SamplesPerPixel);
  Params.SetWidth(Width);
  Params.SetHeight(Height);
  Params.SetOriginalWidth(Width);
  Params.SetOriginalHeight(Height);
  Params.SetImageCount(FrameCount);
  Params.SetDICOM_RescaleIntercept(RescaleIntercept);
  Params.SetDICOM_RescaleSlope(RescaleSlope);
  // A preview, or a call without a bitmap, stops after the header values.
  if (Preview || !DstBitmap) return;
  // A data set without pixel data holds no image to load.
  if (ImagePos < 0 && ThumbPos < 0) {
    Aborting() = true;
    return;
  }
  // A FrameCount of 0 still clamps to index 0, through max(0, 1) - 1.
  Params.SetImageIndex(std::clamp(Params.ImageIndex(), 0, std::max(FrameCount, 1) - 1));
  // The offset is reset so that a frame not using set-black-white mode leaves 0 rather than a
  // value from an earlier load.
  Params.SetDICOM_WindowCenterOffset(0);
  TDicomFrameDecoder(*this, DstBitmap, Params).Run();
}

void VXReadDicomStream(TStream* Stream, TIOParamsVals& Params, TVXBitmap* DstBitmap, bool Preview,
                       TProgressRec& Progress) {
  TDicomReadContext context(Stream, Progress);
  // ReadTags needs the preamble check from ReadHeader, and GetImage needs the pixel position and
  // geometry that ReadTags records.
  context.ReadHeader();
  context.ReadTags(Params);
  context.GetImage(DstBitmap, Params, Preview);
}

// A file without pixel data holds no image.
int32_t VXGetDicomStreamImageCount(TStream* Stream) {
  // The caller's stream position is restored after the tags have been read.
  const int64_t position = Stream->Position();
  TIOParamsVals params(nullptr);
  bool aborting = false;
  TProgressRec progress;
  // A local abort flag lets an aborted header read report 0 frames.
  progress.Aborting = &aborting;
  bool image = false;
  {
    TDicomReadContext context(Stream, progress);
    context.ReadHeader();
    context.ReadTags(params);
    context.GetImage(nullptr, params, true);
    image = context.ImagePos >= 0 || context.ThumbPos >= 0;
  }
  Stream->SetPosition(position);
  return aborting || !image ? 0 : params.ImageCount();
}

int32_t VXGetDicomFileImageCount(const std::string& FileName) {
  try {
    // Any standard exception, such as a file that cannot be opened, gives a count of 0.
    TVXWideFileStream file(FileName, fmOpenRead | fmShareDenyWrite);
    return VXGetDicomStreamImageCount(&file);
  } catch (const std::exception&) {
    return 0;
  }
}
