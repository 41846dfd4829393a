// PCX and DCX reading and writing.
#include "codecs/pcx.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "codecs/read_picture.h"
#include "core/bitmap.h"
#include "core/byteorder.h"
#include "core/colorreduce.h"
#include "core/limits.h"
#include "core/quantizer.h"
#include "core/settings.h"
#include "core/streams.h"
#include "io/framewalk.h"
#include "io/params.h"
#include "io/probes.h"

namespace {

// Every PCX header is this many bytes; the reader reads exactly this much before the data, and the
// writer emits it first.
constexpr int64_t kHeaderSize = 128;
// Written little-endian as the first four bytes of every DCX file this code writes.
constexpr uint32_t kDCXMagic = 0x3ADE68B1u;
// The writer refuses to add a page when the existing count plus one would exceed this.
constexpr int32_t kDCXMaxPages = 1023;  // the table holds 1024 entries with its closing 0


// The image data as bytes, plain or run-length encoded; a run may carry over
// from one plane line into the next. Bytes past the data read as 0.
class TLineSource {
 public:
  // Holds a reference to Data, so the vector must outlive the source.
  TLineSource(const std::vector<uint8_t>& Data, bool Rle) : fData(Data), fRle(Rle) {}
  // True when every byte from here on reads as 0.
  bool Exhausted() const { return fRun == 0 && fPos >= fData.size(); }
  // Plain data is copied in one block, and the rest is zero-filled. Run-length data is expanded
  // byte by byte. Run state lives in the members, so a run left unfinished at the end of one plane
  // line continues into the next call.
  void Fill(uint8_t* Line, size_t Count) {
    size_t i = 0;
    if (!fRle) {
      // The inner min keeps the subtraction from wrapping when fPos is already past the end.
      const size_t n = std::min(Count, fData.size() - std::min(fPos, fData.size()));
      std::memcpy(Line, fData.data() + fPos, n);
      fPos += n;
      i = n;
    }
    // In plain mode this loop only runs once the data is used up, so it goes straight to the
    // memset.
    for (; i < Count; ++i) {
      if (fRun == 0 && fPos >= fData.size()) {
        std::memset(Line + i, 0, Count - i);  // past the data
        return;
      }
      Line[i] = Next();
    }
  }

 private:
  uint8_t Byte() { return fPos < fData.size() ? fData[fPos++] : 0; }
  // A byte of 0xC0 or more is a count in its low six bits, followed by the value byte. Anything
  // else is a literal. For example, 0xC3 0x7F sets fRun to 3, returns 0x7F and leaves fRun at 2
  // for the next two calls.
  uint8_t Next() {
    if (!fRle) return Byte();
    if (fRun > 0) {
      --fRun;
      return fValue;
    }
    // At the end of the data no new run is started. A count byte that is the last byte still gets
    // value 0 from Byte().
    if (fPos >= fData.size()) return 0;
    const uint8_t b = Byte();
    if (b < 0xC0) return b;
    fRun = b & 0x3F;
    fValue = Byte();
    // A 0xC0 count produces no byte, so decoding moves on to the next pair.
    if (fRun == 0) return Next();  // an empty run
    --fRun;
    return fValue;
  }
  const std::vector<uint8_t>& fData;
  bool fRle;
  size_t fPos = 0;
  int fRun = 0;
  uint8_t fValue = 0;
};

// The header palette entry i (red, green, blue in the file) as a TRGB.
TRGB HeaderColour(const uint8_t* h, int i) { return TRGB{h[16 + 3 * i + 2], h[16 + 3 * i + 1], h[16 + 3 * i]}; }

}  // namespace

// Reads one PCX image that starts at the stream's position and spans at most Size bytes. Failures
// set the abort flag instead of throwing, except the load-limit exception, which is passed on.
void VXReadPCXStream(TStream* Stream, TVXBitmap* Bitmap, TIOParamsVals& IOParams, TProgressRec& Progress,
                     bool Preview, int64_t Size) {
  bool localAbort = false;
  // Aliases the caller's abort flag when one is given, otherwise a local one, so every exit below
  // can set it the same way.
  bool& aborting = Progress.Aborting ? *Progress.Aborting : localAbort;
  TIOParamsVals& P = IOParams;
  try {
    const int64_t start = Stream->Position();
    const int64_t held = std::max<int64_t>(0, Stream->Size() - start);
    // A negative or oversized Size means up to the end of the stream.
    if (Size < 0 || Size > held) Size = held;
    uint8_t h[kHeaderSize];
    if (Size < kHeaderSize || Stream->Read(h, kHeaderSize) != kHeaderSize) {
      aborting = true;
      return;
    }
    const int bits = h[3], planes = h[65], encoding = h[2];
    const uint16_t xmin = VXGetLE16(h + 4), ymin = VXGetLE16(h + 6), xmax = VXGetLE16(h + 8), ymax = VXGetLE16(h + 10);
    // Requires the identifying byte 10, at most 8 bits per plane, encoding 0 or 1, and window
    // bounds in order.
    if (h[0] != 10 || bits > 8 || encoding > 1 || xmax < xmin || ymax < ymin) {
      aborting = true;
      return;
    }
    // The bounds are inclusive: xmin 0 and xmax 639 give a width of 640.
    const int32_t W = int32_t(xmax) - xmin + 1, H = int32_t(ymax) - ymin + 1;
    // The stored length of one plane line; it can be more or less than the width needs.
    const int32_t bytesPerLine = VXGetLE16(h + 66);
    P.SetImageCount(1);
    int32_t dpiX = VXGetLE16(h + 12), dpiY = VXGetLE16(h + 14);
    // If either resolution is zero, both come from the global defaults.
    if (dpiX == 0 || dpiY == 0) {
      dpiX = VXGetGlobalSettings()->DefaultDPIX();
      dpiY = VXGetGlobalSettings()->DefaultDPIY();
    }
    P.SetDpiX(dpiX);
    P.SetDpiY(dpiY);

    // The 256-colour palette at the end, only when the image holds one.
    std::vector<TRGB> palette(256, TRGB{0, 0, 0});
    // Takes the last 768 bytes of the image's range; the extra byte in 769 is the one before the
    // palette, which is not checked.
    if (planes == 1 && bits > 4 && Size >= kHeaderSize + 769) {
      uint8_t pal[768];
      // Each entry's three bytes go in reversed, the order the 24-bit rows below also use.
      Stream->SetPosition(start + Size - 768);
      if (Stream->Read(pal, 768) == 768)
        for (int i = 0; i < 256; ++i) palette[size_t(i)] = TRGB{pal[3 * i + 2], pal[3 * i + 1], pal[3 * i]};
      // Returns to the pixel data just after the header.
      Stream->SetPosition(start + kHeaderSize);
    }
    P.SetBitsPerSample(bits);
    P.SetSamplesPerPixel(planes);
    P.SetWidth(W);
    P.SetHeight(H);
    P.SetOriginalWidth(W);
    P.SetOriginalHeight(H);
    P.SetPCX_Version(h[1]);
    P.SetPCX_Compression(encoding == 1 ? ioPCX_RLE : ioPCX_UNCOMPRESSED);
    // The colour map the file gives.
    std::vector<TRGB> map;
    if (planes == 1 && bits == 8) {
      map = palette;
    } else if (planes >= 2 && planes <= 4 && bits == 1) {
      // Bit planes (CGA and EGA layouts): one index of `planes` bits into the
      // header palette.
      for (int i = 0; i < (1 << planes); ++i) map.push_back(HeaderColour(h, i));
      // Bit-plane images are reported as one sample of `planes` bits, e.g. 4 planes give a
      // 16-colour index.
      P.SetBitsPerSample(planes);
      P.SetSamplesPerPixel(1);
    } else if (bits < 8) {
      // The header holds 16 palette entries, so the map stops at 16 even for deeper single-plane
      // images.
      for (int i = 0; i < (1 << bits) && i < 16; ++i) map.push_back(HeaderColour(h, i));
    }
    P.FreeColorMap();
    P.fColorMap = map;
    P.fColorMapCount = int32_t(map.size());
    // A preview ends after the parameters and colour map; no pixels are allocated.
    if (Preview) return;

    // Only one-plane 1-bit images stay 1-bit; every other layout is expanded to 24-bit RGB through
    // the maps.
    const TVXPixelFormat pf = (bits == 1 && planes == 1) ? vx1g : vx24RGB;
    // Only these layouts are decoded; other planes leave the rows as allocated.
    const bool decodable = (planes == 1 && (bits == 1 || bits == 2 || bits == 4 || bits == 8)) ||
                           (planes == 3 && bits == 8) || (planes >= 2 && planes <= 4 && bits == 1);
    // The data the header declares: the plane lines, never shorter than the
    // width needs (for a layout that is not decoded, a bit a pixel); run-length
    // data decodes to at most 63 bytes for every 2 it holds.
    const int64_t lineNeeded = (int64_t(W) * bits + 7) / 8;
    // Example: W 640, 8 bits, 3 planes, bytesPerLine 640, H 480 gives 640*3*480 = 921600 declared
    // bytes.
    const int64_t coded =
        decodable ? std::max<int64_t>(bytesPerLine, lineNeeded) * planes * H : (int64_t(W) + 7) / 8 * H;
    // The declared amount is checked against the bytes after the header, with factor 32 for
    // run-length data and 1 for plain data.
    if (!Bitmap || !VXDeclaredDataPlausible(Size - kHeaderSize, coded, encoding == 1 ? 32 : 1) ||
        !VXImageSizeAllowed(W, H, VXPixelFormatBitCount[pf])) {
      aborting = true;
      return;
    }
    VXTakeLoadPixels(int64_t(W) * H, aborting);
    // The picture starts cleared, so an undecodable layout or rows left undecoded stay zero.
    if (!VXAllocateClearedPicture(Bitmap, W, H, pf)) {
      aborting = true;
      return;
    }
    if (!decodable) return;
    // The data: what the image's size says, but never more than the stream holds.
    std::vector<uint8_t> data(size_t(Size - kHeaderSize));
    // A short or failed read shrinks the buffer to what arrived; TLineSource reads past it as
    // zeros.
    data.resize(size_t(std::max<int64_t>(0, Stream->Read(data.data(), int64_t(data.size())))));
    TLineSource src(data, encoding == 1);
    const size_t lineBytes = size_t(std::max(bytesPerLine, 0));
    const size_t needed = (size_t(W) * size_t(bits) + 7) / 8;
    const int rowPlanes = std::max(planes, 1);
    // Each plane slot is the larger of the declared and needed line length. Plane reads and
    // decodeRow's index then stay inside the buffer even when bytesPerLine is too small.
    std::vector<uint8_t> lines(std::max(lineBytes, needed) * size_t(rowPlanes), 0);
    const size_t stride = std::max(lineBytes, needed);
    int32_t last = -1;
    // One row of pixels from the plane lines.
    auto decodeRow = [&](uint8_t* row) {
      if (planes == 1 && bits == 8) {
        for (int32_t x = 0; x < W; ++x) std::memcpy(row + 3 * x, &palette[lines[size_t(x)]], 3);
      } else if (planes == 1 && bits == 4) {
        for (int32_t x = 0; x < W; ++x) {
          const uint8_t b = lines[size_t(x) / 2];
          // The high nibble is the left pixel: x 0 takes bits 7-4, x 1 bits 3-0.
          const int i = (x & 1) ? (b & 0x0F) : (b >> 4);
          const TRGB c = i < int(map.size()) ? map[size_t(i)] : TRGB{0, 0, 0};
          std::memcpy(row + 3 * x, &c, 3);
        }
      } else if (planes == 1 && bits == 2) {
        for (int32_t x = 0; x < W; ++x) {
          // Four pixels per byte, leftmost in the top bits: x 5 reads byte 1 shifted right by 4.
          const int i = (lines[size_t(x) / 4] >> (6 - 2 * (x & 3))) & 3;
          std::memcpy(row + 3 * x, &map[size_t(i)], 3);
        }
      } else if (planes == 1 && bits == 1) {
        // Packed bits go straight into the 1-bit row, with no palette lookup.
        std::memcpy(row, lines.data(), (size_t(W) + 7) / 8);
      } else if (planes == 3 && bits == 8) {
        for (int32_t x = 0; x < W; ++x) {
          // Planes come red, green, blue and are stored into pixel bytes 2, 1, 0.
          row[3 * x + 2] = lines[size_t(x)];
          row[3 * x + 1] = lines[stride + size_t(x)];
          row[3 * x] = lines[2 * stride + size_t(x)];
        }
      } else if (bits == 1) {
        // Bit k of the index comes from plane k.
        for (int32_t x = 0; x < W; ++x) {
          int i = 0;
          for (int k = 0; k < planes; ++k)
            if (lines[size_t(k) * stride + size_t(x) / 8] & (0x80 >> (x & 7))) i |= 1 << k;
          std::memcpy(row + 3 * x, &map[size_t(i)], 3);
        }
      }
    };
    for (int32_t y = 0; y < H && !aborting; ++y) {
      // Clears padding past lineBytes, so a short declared line decodes its tail as index 0.
      std::fill(lines.begin(), lines.end(), 0);
      uint8_t* row = static_cast<uint8_t*>(Bitmap->GetScanLine(y));
      // Example: if the data runs out at row 10 of 480, row 10 is decoded once and copied into
      // rows 11 to 479, unless it is all zero bytes.
      if (src.Exhausted()) {
        // Past the data every line reads as zeros, so every row left is the
        // row of index 0: decoded once and copied, and not written at all
        // where it is zero bytes, as the picture already is.
        decodeRow(row);
        const size_t rowBytes = size_t(Bitmap->RowLen());
        if (std::any_of(row, row + rowBytes, [](uint8_t b) { return b != 0; }))
          for (int32_t k = y + 1; k < H; ++k) std::memcpy(Bitmap->GetScanLine(k), row, rowBytes);
        VXReportProgress(Progress, 100, last);
        break;
      }
      // Each plane consumes the full declared line, padding included, keeping the next plane
      // aligned.
      for (int p = 0; p < planes; ++p) src.Fill(lines.data() + size_t(p) * stride, lineBytes);
      decodeRow(row);
      VXReportProgress(Progress, int32_t((y + 1) * 100.0 / H), last);
    }
  } catch (const EVXLoadLimitExceeded&) {
    // Marks the load as aborted but still hands the limit exception to the caller.
    aborting = true;
    throw;
  } catch (const EVXException&) {
    // Other library errors end the load silently with only the abort flag set.
    aborting = true;
  }
}

// Run-length encodes Count bytes read at Start, Start+Stride, and so on. Runs are capped at 63.
// Returns the bytes written, at most 2*Count+1. Example: 05 05 05 C1 becomes C3 05 C1 C1.
int32_t EncodePCXLine(uint8_t* Dest, const uint8_t* Source, int32_t Count, int32_t Stride, int32_t Start) {
  int32_t out = 0;
  auto at = [&](int32_t i) { return Source[size_t(Start) + size_t(Stride) * size_t(i)]; };
  int32_t i = 0;
  while (i < Count) {
    const uint8_t b = at(i);
    int32_t run = 1;
    while (i + run < Count && run < 63 && at(i + run) == b) ++run;
    // A lone byte of 0xC0 or more must be written as a run of one, or the reader would take it for
    // a count.
    if (run >= 2 || b >= 0xC0) {
      Dest[out++] = uint8_t(0xC0 + run);
      Dest[out++] = b;
    } else {
      Dest[out++] = b;
    }
    i += run;
  }
  // An odd count gets one zero literal, so the line decodes to the even bytesPerLine the writer
  // declares.
  if (Count & 1) Dest[out++] = 0;
  return out;
}

// Writes the bitmap as one PCX image at the stream's position. The depth comes from IOParams, and
// any needed conversion uses a private copy, never the caller's bitmap.
void VXWritePCXStream(TStream* Stream, TVXBitmap* Bitmap, TIOParamsVals& IOParams, TProgressRec& Progress) {
  bool localAbort = false;
  bool& aborting = Progress.Aborting ? *Progress.Aborting : localAbort;
  if (!Stream || !Bitmap || Bitmap->IsEmpty()) {
    aborting = true;
    return;
  }
  TIOParamsVals& P = IOParams;
  const int32_t bitsPerSample = P.BitsPerSample();
  const int32_t spp = std::min(P.SamplesPerPixel(), 3);
  // The depth written: 1, 4, 8 or 24.
  int depth;
  // Example: 1 bit gives depth 1; one sample of 4 bits gives 4; one sample of any other depth
  // gives 8; two or more samples give 24.
  if (bitsPerSample == 1)
    depth = 1;
  else if (spp <= 1)
    depth = bitsPerSample == 4 ? 4 : 8;
  else
    depth = 24;

  std::unique_ptr<TVXBitmap> owned;
  TVXBitmap* src = Bitmap;
  TRGB two[2] = {TRGB{0, 0, 0}, TRGB{255, 255, 255}};
  if (depth == 1) {
    if (Bitmap->PixelFormat() != vx1g) {
      TRGB c1{}, c2{};
      // A 24-bit bitmap may be reduced to its two colours, which then become the header palette;
      // otherwise a plain conversion keeps black and white.
      owned = Bitmap->PixelFormat() == vx24RGB ? VXTwoColorsTo1Bit(Bitmap, c1, c2) : nullptr;
      if (owned) {
        two[0] = c1;
        two[1] = c2;
      } else {
        owned = std::make_unique<TVXBitmap>();
        owned->Assign(Bitmap);
        owned->SetPixelFormat(vx1g);
      }
      src = owned.get();
    }
  } else if (Bitmap->PixelFormat() != vx24RGB) {
    owned = std::make_unique<TVXBitmap>();
    owned->Assign(Bitmap);
    owned->SetPixelFormat(vx24RGB);
    src = owned.get();
  }
  const int32_t W = src->Width(), H = src->Height();
  // The header stores width-1 and height-1 in 16 bits, so 65536 is the largest size that fits.
  if (W > 65536 || H > 65536) {
    aborting = true;
    return;
  }

  // Zero-initialised, so xmin and ymin stay 0 and unused header fields are zero.
  uint8_t h[kHeaderSize] = {};
  h[0] = 10;
  h[1] = uint8_t(P.PCX_Version());
  const bool rle = P.PCX_Compression() == ioPCX_RLE;
  h[2] = rle ? 1 : 0;
  VXPutLE16(h + 8, uint32_t(W - 1));
  VXPutLE16(h + 10, uint32_t(H - 1));
  VXPutLE16(h + 12, uint32_t(P.DpiX()));
  VXPutLE16(h + 14, uint32_t(P.DpiY()));
  VXPutLE16(h + 68, 1);  // palette info: colour
  int32_t bytesPerLine = 0, planes = 1;
  std::vector<TRGB> palette;
  std::unique_ptr<TVXQuantizer> quantizer;
  switch (depth) {
    case 1:
      h[3] = 1;
      bytesPerLine = (W + 7) / 8;
      for (int i = 0; i < 2; ++i) {
        h[16 + 3 * i] = two[i].r;
        h[16 + 3 * i + 1] = two[i].g;
        h[16 + 3 * i + 2] = two[i].b;
      }
      break;
    case 4:
      h[3] = 4;
      bytesPerLine = (W + 1) / 2;
      palette.assign(16, TRGB{0, 0, 0});
      quantizer = std::make_unique<TVXQuantizer>(src, palette.data(), 15, 16);
      for (int i = 0; i < 16; ++i) {
        h[16 + 3 * i] = palette[size_t(i)].r;
        h[16 + 3 * i + 1] = palette[size_t(i)].g;
        h[16 + 3 * i + 2] = palette[size_t(i)].b;
      }
      break;
    case 8:
      h[3] = 8;
      bytesPerLine = W;
      palette.assign(256, TRGB{0, 0, 0});
      quantizer = std::make_unique<TVXQuantizer>(src, palette.data(), 255, 256);
      break;
    default:
      h[3] = 8;
      planes = 3;
      bytesPerLine = W;
      // 24-bit output clears the palette-info field set above.
      VXPutLE16(h + 68, 0);
      break;
  }
  const int32_t rawBytes = bytesPerLine;
  // Lines are padded to even length: W 5 at depth 4 needs 3 bytes and declares 4.
  bytesPerLine += bytesPerLine & 1;
  h[65] = uint8_t(planes);
  VXPutLE16(h + 66, uint32_t(bytesPerLine));

  TVXBufferedWriteStream out(Stream, 65536);
  auto put = [&](const void* d, int64_t n) {
    // A short write sets the abort flag, which stops the row loop and skips the palette.
    if (out.Write(d, n) != n) aborting = true;
  };
  put(h, kHeaderSize);
  // Room for three planes of the padded line; every plane starts at a multiple of bytesPerLine.
  std::vector<uint8_t> line(size_t(bytesPerLine) * 3 + 2, 0);
  // Holds the worst-case encoded line: two bytes per input byte plus the odd-count pad.
  std::vector<uint8_t> enc(size_t(bytesPerLine) * 2 + 2);
  int32_t last = -1;
  for (int32_t y = 0; y < H && !aborting; ++y) {
    const uint8_t* row = static_cast<const uint8_t*>(src->GetScanLine(y));
    std::fill(line.begin(), line.end(), 0);
    switch (depth) {
      case 1:
        std::memcpy(line.data(), row, size_t(rawBytes));
        // Clears bits past the width: W 13 gives 0xFF00 >> 5, truncated to 0xF8, keeping the 5
        // real pixels.
        if (W & 7) line[size_t(rawBytes) - 1] &= uint8_t(0xFF00 >> (W & 7));
        break;
      case 4:
        for (int32_t x = 0; x < W; ++x) {
          const int i = quantizer->GetRGBIndex(TRGB{row[3 * x], row[3 * x + 1], row[3 * x + 2]}) & 15;
          line[size_t(x) / 2] |= uint8_t((x & 1) ? i : i << 4);
        }
        break;
      case 8:
        for (int32_t x = 0; x < W; ++x)
          line[size_t(x)] = uint8_t(quantizer->GetRGBIndex(TRGB{row[3 * x], row[3 * x + 1], row[3 * x + 2]}));
        break;
      default:
        for (int32_t x = 0; x < W; ++x) {
          line[size_t(x)] = row[3 * x + 2];
          line[size_t(bytesPerLine) + size_t(x)] = row[3 * x + 1];
          line[2 * size_t(bytesPerLine) + size_t(x)] = row[3 * x];
        }
        break;
    }
    for (int p = 0; p < planes; ++p) {
      const uint8_t* plane = line.data() + size_t(p) * bytesPerLine;
      if (rle) {
        // Only the real bytes are encoded; EncodePCXLine's odd pad supplies the padding byte.
        const int32_t n = EncodePCXLine(enc.data(), plane, rawBytes, 1, 0);
        put(enc.data(), n);
      } else {
        put(plane, bytesPerLine);
      }
    }
    VXReportProgress(Progress, int32_t((y + 1) * 100.0 / H), last);
  }
  // The 256-colour palette follows the pixels as the byte 12 and then 768 bytes, the last 768
  // bytes the reader looks for.
  if (depth == 8 && !aborting) {
    uint8_t pal[769];
    pal[0] = 12;
    for (int i = 0; i < 256; ++i) {
      pal[1 + 3 * i] = palette[size_t(i)].r;
      pal[2 + 3 * i] = palette[size_t(i)].g;
      pal[3 + 3 * i] = palette[size_t(i)].b;
    }
    put(pal, sizeof pal);
  }
  try {
    // Remaining buffered bytes are written here; an error from that marks the write aborted.
    out.Flush();
  } catch (const EVXException&) {
    aborting = true;
  }
}

// ---- DCX ----

namespace {

// The page offsets of a DCX stream (position restored); false when the table
// cannot be read.
bool ReadDCXTable(TStream* Stream, std::vector<uint32_t>& Offsets) {
  // Reads the magic's four bytes plus up to 1024 table entries in one go, without checking the
  // magic. A zero entry ends the table. Running past the bytes read before a zero fails, though
  // the offsets read so far are kept.
  Offsets.clear();
  const int64_t pos = Stream->Position();
  // The magic and the table (at most 1024 offsets) in one read.
  std::vector<uint8_t> head(4 + 4 * 1024);
  const int64_t got = std::max<int64_t>(0, Stream->Read(head.data(), int64_t(head.size())));
  bool ok = got >= 4;
  for (int i = 0; ok && i < 1024; ++i) {
    if (4 + 4 * int64_t(i) + 4 > got) {
      ok = false;
      break;
    }
    const uint32_t off = VXGetLE32(head.data() + 4 + 4 * i);
    if (off == 0) break;
    Offsets.push_back(off);
  }
  // Puts the stream back where it was, on both success and failure.
  Stream->SetPosition(pos);
  return ok;
}

// The length of page i: up to the nearest greater offset of another page, or
// to the end of the stream.
int64_t PageLength(const std::vector<uint32_t>& Offsets, size_t i, int64_t StreamSize) {
  // Offsets need not be sorted. Example: offsets 4100, 9000 and 20000 in a 25000-byte stream give
  // lengths 4900, 11000 and 5000.
  int64_t end = StreamSize;
  for (uint32_t o : Offsets)
    if (o > Offsets[i] && int64_t(o) < end) end = o;
  return std::max<int64_t>(0, end - int64_t(Offsets[i]));
}

}  // namespace

// Counts the offsets collected even if the table read fails, and leaves the stream position
// unchanged.
int32_t VXGetDCXStreamImageCount(TStream* Stream) {
  std::vector<uint32_t> offsets;
  ReadDCXTable(Stream, offsets);
  return int32_t(offsets.size());
}

void VXReadDCXStream(TStream* Stream, TVXBitmap* Bitmap, TIOParamsVals& IOParams, TProgressRec& Progress,
                     bool Preview) {
  bool localAbort = false;
  bool& aborting = Progress.Aborting ? *Progress.Aborting : localAbort;
  const int64_t base = Stream->Position();
  // A page of a file walked once for all its pages: its own bytes only.
  const TVXFrameWalk* walk = IOParams.FrameWalk();
  // With a frame walk of the matching file type and a stream read from its start, the page's place
  // and length come from the walk instead of the table.
  if (walk && walk->FileType == 19 && base == 0 && walk->Count() > 0 &&
      IOParams.DCX_ImageIndex() >= 0 && IOParams.DCX_ImageIndex() < walk->Count()) {
    const int32_t index = IOParams.DCX_ImageIndex();
    const TVXFrameWalk::TPlace& page = walk->Places[size_t(index)];
    Stream->SetPosition(page.At);
    VXReadPCXStream(Stream, Bitmap, IOParams, Progress, Preview, page.Length);
    // VXReadPCXStream sets the image count to 1, so the page count and index are restored
    // afterwards.
    IOParams.SetImageCount(walk->Count());
    IOParams.SetDCX_ImageIndex(index);
    return;
  }
  std::vector<uint32_t> offsets;
  // An unrecognised stream, an unreadable table or a table with no pages aborts.
  if (!VXIsDCXStream(Stream) || !ReadDCXTable(Stream, offsets) || offsets.empty()) {
    aborting = true;
    return;
  }
  const int32_t count = int32_t(offsets.size());
  // An out-of-range page index is clamped to the first or last page and written back.
  const int32_t index = std::clamp(IOParams.DCX_ImageIndex(), 0, count - 1);
  IOParams.SetDCX_ImageIndex(index);
  // Table offsets are relative to where the DCX data starts, not to the stream's start.
  const int64_t size = Stream->Size() - base;
  const int64_t length = PageLength(offsets, size_t(index), size);
  Stream->SetPosition(base + offsets[size_t(index)]);
  VXReadPCXStream(Stream, Bitmap, IOParams, Progress, Preview, length);
  IOParams.SetImageCount(count);
  IOParams.SetDCX_ImageIndex(index);
}

// Inserts the bitmap as a new page at DCX_ImageIndex into the stream's existing DCX pages, or
// starts a new file when the stream is empty. The whole file is rebuilt in memory and then
// replaces the stream's content.
void VXWriteDCXStream(TStream* Stream, TVXBitmap* Bitmap, TIOParamsVals& IOParams, TProgressRec& Progress) {
  bool localAbort = false;
  bool& aborting = Progress.Aborting ? *Progress.Aborting : localAbort;
  std::vector<uint32_t> offsets;
  std::vector<uint8_t> old;
  const int64_t size = Stream->Size();
  if (size > 0) {
    Stream->SetPosition(0);
    // Any existing content must be DCX with a readable table.
    if (!VXIsDCXStream(Stream) || !ReadDCXTable(Stream, offsets)) {
      aborting = true;
      return;
    }
    old.resize(size_t(size));
    Stream->SetPosition(0);
    old.resize(size_t(std::max<int64_t>(0, Stream->Read(old.data(), size))));
  }
  const int32_t count = int32_t(offsets.size());
  const int32_t index = IOParams.DCX_ImageIndex();
  // An index equal to the count appends the page at the end.
  if (index < 0 || index > count || count + 1 > kDCXMaxPages) {
    aborting = true;
    return;
  }
  // The new file in memory: magic, a table of count + 2 entries, the pages.
  TMemoryStream file;
  // Example: 2 existing pages give 4 bytes of magic and 4 entries of 4 bytes, 20 bytes in all; the
  // last entry stays 0 as the terminator.
  std::vector<uint8_t> head(size_t(4 * (count + 3)), 0);
  VXPutLE32(head.data(), kDCXMagic);
  file.WriteBuffer(head.data(), int64_t(head.size()));
  std::vector<uint32_t> table;
  auto writeNew = [&]() {
    table.push_back(uint32_t(file.Position()));
    VXWritePCXStream(&file, Bitmap, IOParams, Progress);
  };
  for (int32_t i = 0; i < count && !aborting; ++i) {
    // The new page goes in before the old page at its index, so later pages move up one slot.
    if (i == index) writeNew();
    table.push_back(uint32_t(file.Position()));
    const int64_t len = PageLength(offsets, size_t(i), int64_t(old.size()));
    if (int64_t(offsets[size_t(i)]) + len <= int64_t(old.size()))
      file.WriteBuffer(old.data() + offsets[size_t(i)], len);
  }
  if (index == count && !aborting) writeNew();
  if (aborting) return;
  // Only now are the final offsets known; the header is rewritten over the zeroed placeholder.
  for (size_t i = 0; i < table.size(); ++i) VXPutLE32(head.data() + 4 + 4 * i, table[i]);
  file.SetPosition(0);
  file.WriteBuffer(head.data(), int64_t(head.size()));
  // Truncates first so that no old bytes remain past the end of the shorter or rebuilt file.
  Stream->SetSize(0);
  Stream->SetPosition(0);
  if (Stream->Write(file.Memory(), file.Size()) != file.Size()) aborting = true;
  IOParams.SetImageCount(count + 1);
}
