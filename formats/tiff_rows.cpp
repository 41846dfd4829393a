// TIFF row conversion: decoded rows of every supported combination of
// photometric interpretation, samples per pixel and bits per sample become
// pixels of the page bitmap and values of its alpha mask.
#include <algorithm>
#include <cstring>
#include <vector>

#include "core/bitmap.h"
#include "core/mask.h"
#include "core/pixels.h"
#include "core/settings.h"
#include "formats/tiff.h"
#include "io/cmyk.h"
#include "io/params.h"

namespace {

// The colour converter every conversion rule calls: the one set in the global settings, or
// VXDefaultConvertColor when that is null.
TVXConvertColorFunction Converter() {
  TVXConvertColorFunction f = VXGetGlobalSettings()->ConvertColorFunction();
  return f ? f : &VXDefaultConvertColor;
}

// Reads one 16-bit sample in the given byte order. For example, the bytes 0x12 0x34 give 0x3412
// when little-endian and 0x1234 otherwise.
inline uint16_t Word(const uint8_t* p, bool le) { return le ? uint16_t(p[0] | (p[1] << 8)) : uint16_t((p[0] << 8) | p[1]); }

// The rule that converts a chunky row of the page, 0 for none.
int32_t RowRule(const TTIFFReaderContext& c) {
  // The first test that matches wins, so the order matters. For example, P 2, S 4, B 8 takes rule
  // 1 before rule 2's test for S >= 5 is reached.
  const int32_t P = c.PhotometricInterpretation, S = c.SamplesPerPixel, B = c.BitsPerSample;
  if (P == 2 && (S == 3 || S == 4) && B == 8) return 1;
  if (P == 2 && S >= 5 && c.ExtraSamplesCount >= 1 && B == 8) return 2;
  if (P == 2 && S == 3 && B == 16) return 3;
  if (P == 2 && S == 4 && B == 16) return 4;
  if (P == 2 && S == 1 && B == 16) return 5;
  if (P == 3 && S == 1 && B == 1) return 6;
  if (P == 3 && S == 2 && B == 8) return 7;
  if (P == 3 && S == 1 && B >= 2 && B <= 8) return 8;
  // Samples of 2, 4 and 7 bits reach this rule already spread to one byte each by
  // DecompressTIFFStrip, so it reads one byte per pixel like 8-bit rows.
  if (P <= 1 && S == 1 && (B == 8 || B == 4 || B == 2 || B == 7)) return 9;
  if (P <= 1 && S >= 2 && B == 8) return 10;
  if (P <= 1 && S == 1 && B == 16) return 11;
  // Only P 1 takes 12-bit rows, so a 12-bit row with P 0 gets rule 0 and is left unconverted.
  if (P == 1 && S == 1 && B == 12) return 12;
  if (P <= 1 && S == 1 && B == 1) return 13;
  if (P == 5 && S == 4 && B == 8) return 14;
  if (P == 5 && S >= 5 && B == 8) return 15;
  if (P == 5 && S == 4 && B == 16) return 16;
  if (P == 8 && S == 3 && B == 8) return 17;
  if (P == 6 && S == 3 && B == 8 && c.YCbCrSubSampling[0] == 2 && c.YCbCrSubSampling[1] == 1) return 18;
  return 0;
}

}  // namespace

// Subsampled 2x1 YCbCr outside JPEG stores two pixels as four bytes (Y0 Y1 Cb Cr), so width 5
// gives (5+1)/2*4 = 12. Otherwise bits are rounded up to bytes: width 10 with 3 samples of 16 bits
// gives 60, and width 10 at 1 bit gives 2.
int64_t TTIFFReaderContext::RowBytes(int32_t Width, bool Planar) const {
  if (!Planar && PhotometricInterpretation == 6 && SamplesPerPixel == 3 && YCbCrSubSampling[0] == 2 &&
      YCbCrSubSampling[1] == 1 && Compression != 7)
    return (int64_t(Width) + 1) / 2 * 4;
  const int64_t samples = Planar ? int64_t(Width) : int64_t(Width) * SamplesPerPixel;
  return (samples * BitsPerSample + 7) / 8;
}

bool TTIFFReaderContext::HasRowRule() const { return RowRule(*this) != 0; }

// Counts one more row and reports val * per1 percent; the readers set per1 before decoding starts.
void TTIFFReaderContext::AdvanceProgress(TProgressRec& Progress) {
  ++val;
  if (Progress.fOnProgress) VXReportProgress(Progress, int32_t(double(val) * per1), lastReported);
}

// Writes outside the image, outside the mask, or with no mask are dropped silently. fAlphaWrites
// lets the row loops tell whether a conversion wrote any alpha.
void TTIFFReaderContext::SetAlpha(int32_t x, int32_t y, uint8_t a) {
  if (!AlphaChannel || x < 0 || y < 0 || x >= ImageWidth || y >= ImageHeight || x >= AlphaChannel->Width() ||
      y >= AlphaChannel->Height())
    return;
  if (AlphaChannel->Full()) AlphaChannel->SetFull(false);
  AlphaChannel->GetScanLine(y)[x] = a;
  ++fAlphaWrites;
}

// Undoes horizontal differencing: each sample adds the same sample of the pixel before it, with
// wrap-around. It runs only for predictor 2 under LZW or Deflate, and a row of one pixel has
// nothing to undo.
void TTIFFReaderContext::UndoPredictor(uint8_t* Row, int32_t Width, bool SingleSample) const {
  if (Predictor != 2 || !(Compression == 5 || Compression == 8 || Compression == 32946) || Width < 2) return;
  // Planar rows hold one sample per pixel, so the previous pixel's sample is the byte before.
  const int32_t stride = SingleSample ? 1 : SamplesPerPixel;
  const int64_t n = int64_t(Width) * stride;
  if (BitsPerSample == 8) {
    // The running sums of the usual layouts stay in registers; through
    // memory each byte would wait for the store of the one before.
    if (stride == 3 || stride == 4) {
      uint8_t a = Row[0], b = Row[1], c = Row[2], e = stride == 4 ? Row[3] : 0;
      for (int64_t i = stride; i < n; i += stride) {
        Row[i] = a = uint8_t(a + Row[i]);
        Row[i + 1] = b = uint8_t(b + Row[i + 1]);
        Row[i + 2] = c = uint8_t(c + Row[i + 2]);
        if (stride == 4) Row[i + 3] = e = uint8_t(e + Row[i + 3]);
      }
    } else if (stride == 1) {
      uint8_t a = Row[0];
      for (int64_t i = 1; i < n; ++i) Row[i] = a = uint8_t(a + Row[i]);
    } else {
      // Any other sample count, e.g. stride 2, where Row[2] += Row[0] and Row[3] += Row[1].
      for (int64_t i = stride; i < n; ++i) Row[i] = uint8_t(Row[i] + Row[i - stride]);
    }
  } else if (BitsPerSample == 16) {
    // Sums in the file's byte order.
    for (int64_t i = stride; i < n; ++i) {
      uint8_t* p = Row + 2 * i;
      // p - 2 * stride is the same sample of the previous pixel. The sum wraps at 65536 and is
      // stored back in the file's byte order, so later reads with Word stay correct.
      const uint16_t v = uint16_t(Word(p, LittleEndian) + Word(p - 2 * stride, LittleEndian));
      VXTIFFPut16(p, v, LittleEndian);
    }
  }
}

// Src is a work row and may be rewritten in place by several rules. ImageRow and ImageCol place
// the alpha values; Dest may be the bitmap row itself or a scratch row.
void TTIFFReaderContext::ConvertRow(uint8_t* Src, uint8_t* Dest, int32_t Width, int32_t ImageRow, int32_t ImageCol,
                                    TVXBitmap* Bitmap) {
  const TVXPixelFormat pf = Bitmap->PixelFormat();
  const int32_t P = PhotometricInterpretation, S = SamplesPerPixel;
  const bool alpha = AlphaChannel && !IgnoreAlpha;
  const TVXConvertColorFunction convert = Converter();
  uint8_t* d = Dest;
  const size_t W = size_t(Width);
  // Spreads one grey value over the three bytes of a 24-bit pixel.
  auto grey24 = [&](size_t x, uint8_t v) { d[3 * x] = d[3 * x + 1] = d[3 * x + 2] = v; };
  // The bitmap keeps its bytes as blue, green, red, so the palette entry is written in that order.
  auto palette = [&](size_t x, uint8_t idx) {
    const TRGB c = ColorMap[idx];
    d[3 * x] = c.b;
    d[3 * x + 1] = c.g;
    d[3 * x + 2] = c.r;
  };
  switch (RowRule(*this)) {
    case 1:
      // With an alpha mask, the pixels are swapped to BGR by hand and the fourth byte goes to the
      // mask. Without one, RGBA is packed down to RGB in place and converted in one call.
      if (S == 4 && alpha) {
        for (size_t x = 0; x < W; ++x) {
          d[3 * x] = Src[4 * x + 2];
          d[3 * x + 1] = Src[4 * x + 1];
          d[3 * x + 2] = Src[4 * x];
          SetAlpha(ImageCol + int32_t(x), ImageRow, Src[4 * x + 3]);
        }
      } else {
        if (S == 4)
          for (size_t x = 0; x < W; ++x) std::memmove(Src + 3 * x, Src + 4 * x, 3);
        convert(Src, vxcmsRGB, d, vxcmsBGR, Width, RefParams);
      }
      break;
    case 2: {
      // Only samples past the three colours can be extras. For example, S 5 with four declared
      // extras gives 2.
      const int32_t extras = std::min(ExtraSamplesCount, S - 3);
      bool useAlpha = false;
      for (int32_t e = 0; e < extras; ++e)
        if (ExtraSamplesVal[e] == 1 || ExtraSamplesVal[e] == 2) useAlpha = alpha;
      for (size_t x = 0; x < W; ++x) {
        const uint8_t* s = Src + size_t(S) * x;
        d[3 * x] = s[2];
        d[3 * x + 1] = s[1];
        d[3 * x + 2] = s[0];
        if (!useAlpha) continue;
        for (int32_t e = 0; e < extras; ++e) {
          const uint8_t a = s[3 + e];
          if (ExtraSamplesVal[e] == 1) {
            // Associated alpha: the colour is divided back, clamped to 255.
            SetAlpha(ImageCol + int32_t(x), ImageRow, a);
            // The divisor is at least 1/255, so alpha 0 turns a colour of 1 into 255. With alpha
            // 128 (f about 0.502), a colour of 100 becomes 199.
            const double f = std::max(a / 255.0, 1.0 / 255.0);
            for (int k = 0; k < 3; ++k) d[3 * x + k] = uint8_t(std::min(255.0, double(int32_t(d[3 * x + k] / f))));
          } else if (ExtraSamplesVal[e] == 2) {
            SetAlpha(ImageCol + int32_t(x), ImageRow, a);
          }
        }
      }
      break;
    }
    case 3:
    case 4: {
      // Words per pixel: 3 or 4.
      const size_t words = size_t(S);
      // The fourth sample is alpha, as on 8-bit RGBA pages: its high byte.
      if (words == 4 && alpha)
        for (size_t x = 0; x < W; ++x)
          SetAlpha(ImageCol + int32_t(x), ImageRow, uint8_t(Word(Src + 2 * (4 * x + 3), LittleEndian) >> 8));
      // 48-bit bitmaps keep all 16 bits, written as native words in the file's sample order.
      if (pf == vx48RGB) {
        uint16_t* o = reinterpret_cast<uint16_t*>(d);
        for (size_t x = 0; x < W; ++x)
          for (int k = 0; k < 3; ++k) o[3 * x + k] = Word(Src + 2 * (words * x + k), LittleEndian);
      } else {
        // Drops the alpha word by packing each pixel to six bytes in place. The converter is told
        // the byte order.
        if (words == 4)
          for (size_t x = 0; x < W; ++x) std::memmove(Src + 6 * x, Src + 8 * x, 6);
        convert(Src, LittleEndian ? vxcmsRGB48 : vxcmsRGB48_SE, d, vxcmsBGR, Width, RefParams);
      }
      break;
    }
    case 5:
      for (size_t x = 0; x < W; ++x) {
        // The word is always read little-endian, whatever the file's order. It holds three 5-bit
        // fields scaled by 8, so 0x7FFF gives 248 in every channel, with the top field going to
        // red.
        const uint16_t v = Word(Src + 2 * x, true);
        d[3 * x + 2] = uint8_t(((v >> 10) & 31) * 8);
        d[3 * x + 1] = uint8_t(((v >> 5) & 31) * 8);
        d[3 * x] = uint8_t((v & 31) * 8);
      }
      break;
    case 6:
      for (size_t x = 0; x < W; ++x) {
        // Most significant bit first: x = 9 reads bit 6 of byte 1.
        const uint8_t idx = (Src[x >> 3] >> (7 - (x & 7))) & 1;
        if (pf == vx8p)
          d[x] = idx;
        else
          palette(x, idx);
      }
      break;
    case 7:
      for (size_t x = 0; x < W; ++x) {
        palette(x, Src[2 * x]);
        // The mask gets the second sample inverted, so 0 becomes 255.
        if (alpha) SetAlpha(ImageCol + int32_t(x), ImageRow, uint8_t(255 - Src[2 * x + 1]));
      }
      break;
    case 8:
      for (size_t x = 0; x < W; ++x) {
        if (pf == vx8p)
          d[x] = Src[x];
        else
          palette(x, Src[x]);
      }
      break;
    case 9:
      for (size_t x = 0; x < W; ++x) {
        // For P 0 the value is inverted (255 - v).
        const uint8_t v = P == 0 ? uint8_t(255 - Src[x]) : Src[x];
        if (pf == vx8g)
          d[x] = v;
        else
          grey24(x, v);
      }
      break;
    case 10:
      for (size_t x = 0; x < W; ++x) {
        // The second sample is alpha. P 0 writes grey directly. P 1 packs the first samples to one
        // byte per pixel in place (x <= S*x keeps this forward-safe) and converts them all at once
        // below.
        if (alpha) SetAlpha(ImageCol + int32_t(x), ImageRow, Src[size_t(S) * x + 1]);
        if (P == 0)
          grey24(x, uint8_t(255 - Src[size_t(S) * x]));
        else
          Src[x] = Src[size_t(S) * x];
      }
      if (P == 1) convert(Src, vxcmsGray8, d, vxcmsBGR, Width, RefParams);
      break;
    case 11: {
      // Takes bits 4 to 11 when the Software tag starts with that 15-character string, and the
      // high byte otherwise.
      const int32_t shift = Software.compare(0, 15, "Look@Molli v1.1") == 0 ? 4 : 8;
      for (size_t x = 0; x < W; ++x) {
        uint16_t v = Word(Src + 2 * x, LittleEndian);
        if (P == 0)
          v = uint16_t(65535 - v);
        else if (SampleFormat == 2)
          v = uint16_t(v + 0x8000);
        if (pf == vx16g)
          reinterpret_cast<uint16_t*>(d)[x] = v;
        else
          grey24(x, uint8_t(v >> shift));
      }
      break;
    }
    case 12:
      for (size_t x = 0; x < W; ++x) {
        const uint8_t* b = Src + (x / 2) * 3;
        // Two pixels fill three bytes: 0xAB 0xCD 0xEF give 0xABC and 0xDEF.
        const uint16_t p = (x & 1) ? uint16_t((b[1] & 15) * 256 + b[2]) : uint16_t(b[0] * 16 + (b[1] >> 4));
        if (pf == vx16g)
          reinterpret_cast<uint16_t*>(d)[x] = uint16_t(p << 4);
        else
          grey24(x, uint8_t(p >> 4));
      }
      break;
    case 13: {
      // Bilevel rows stay packed. Bytes are inverted only for P 0 when uncompressed or with codes
      // of 5 and up, and for P 1 with codes 3 and 4; every other case is copied as is.
      const size_t bytes = (W + 7) / 8;
      const bool invert = (P == 0 && (Compression == 1 || Compression >= 5)) ||
                          (P == 1 && (Compression == 3 || Compression == 4));
      for (size_t i = 0; i < bytes; ++i) d[i] = invert ? uint8_t(~Src[i]) : Src[i];
      break;
    }
    case 14:
    case 15: {
      // The fifth sample goes to the mask, then each pixel is packed down to its four CMYK bytes.
      if (S >= 5) {
        if (alpha && ExtraSamplesCount >= 1)
          for (size_t x = 0; x < W; ++x) SetAlpha(ImageCol + int32_t(x), ImageRow, Src[size_t(S) * x + 4]);
        for (size_t x = 0; x < W; ++x) std::memmove(Src + 4 * x, Src + size_t(S) * x, 4);
      }
      // Every CMYK byte is inverted (0 becomes 255) before it is copied or converted, CMYK bitmaps
      // included.
      for (size_t i = 0; i < 4 * W; ++i) Src[i] = uint8_t(255 - Src[i]);
      if (pf == vxCMYK)
        std::memcpy(d, Src, 4 * W);
      else
        convert(Src, vxcmsCMYK, d, vxcmsBGR, Width, RefParams);
      break;
    }
    case 16:
      // Keeps the inverted high byte of each word in place. Writing byte i reads bytes 2i and
      // 2i+1, which have not been overwritten yet.
      for (size_t i = 0; i < 4 * W; ++i) Src[i] = uint8_t(255 - (Word(Src + 2 * i, LittleEndian) >> 8));
      if (pf == vxCMYK)
        std::memcpy(d, Src, 4 * W);
      else
        convert(Src, vxcmsCMYK, d, vxcmsBGR, Width, RefParams);
      break;
    case 17:
      convert(Src, vxcmsCIELab, d, vxcmsBGR, Width, RefParams);
      break;
    case 18: {
      // Y0 Y1 Cb Cr groups spread to Y Cb Cr pixels, from the end so the
      // row can be widened in place.
      std::vector<uint8_t> ycc(3 * W);
      for (size_t x = 0; x < W; ++x) {
        const uint8_t* g = Src + (x / 2) * 4;
        // Pixel x takes Y number x & 1 of group x / 2, plus that group's Cb and Cr. For example,
        // pixel 4 of width 5 uses group 2's Y0.
        ycc[3 * x] = g[x & 1];
        ycc[3 * x + 1] = g[2];
        ycc[3 * x + 2] = g[3];
      }
      convert(ycc.data(), vxcmsYCBCR, d, vxcmsBGR, Width, RefParams);
      break;
    }
    default:
      break;
  }
}

namespace {

// A count of zero or less counts as all zero.
bool AllZero(const uint8_t* p, int64_t n) {
  for (int64_t i = 0; i < n; ++i)
    if (p[i]) return false;
  return true;
}

// Rows decoded after a block's data ran out are all the decoder's blank row:
// the first one is converted as any row, the others copy it (what it wrote
// into the bitmap and the alpha mask). A blank row of zeros in a bitmap
// made for the page is not written at all: its rows are zero already.
struct TBlankRows {
  int32_t Row = -1;        // the first blank row, -1 before it
  bool Bitmap = false;     // copy its pixels
  bool Alpha = false;      // copy its alpha
  int64_t From = 0, Bytes = 0;  // the bytes of a bitmap row it covers
  int32_t Col = 0, Cols = 0;    // the pixels of an alpha row it covers

  // Pixels are copied unless the bitmap is fresh and the first blank row left its bytes at zero.
  // Alpha is copied only if that row's conversion wrote some.
  void Start(int32_t y, TVXBitmap* B, TVXMask* Mask, bool WroteAlpha, bool Fresh, int64_t AtByte, int64_t N,
             int32_t X, int32_t W) {
    Row = y;
    From = AtByte;
    Bytes = N;
    Col = X;
    Cols = W;
    Bitmap = !(Fresh && AllZero(static_cast<const uint8_t*>(B->ScanLine(y)) + AtByte, N));
    Alpha = WroteAlpha && Mask != nullptr;
  }
  void Copy(int32_t y, TVXBitmap* B, TVXMask* Mask) const {
    if (Bitmap)
      std::memcpy(static_cast<uint8_t*>(B->ScanLine(y)) + From,
                  static_cast<const uint8_t*>(B->ScanLine(Row)) + From, size_t(Bytes));
    // The alpha copy is clipped to the mask's width, and rows below the mask are skipped.
    if (Alpha && y < Mask->Height() && Col < Mask->Width()) {
      const int32_t n = std::min(Cols, Mask->Width() - Col);
      std::memcpy(Mask->GetScanLine(y) + Col, Mask->GetScanLine(Row) + Col, size_t(n));
    }
  }
};

}  // namespace

// Counts blank rows over the whole page. Once they pass 15/16 of RowsTotal, it sets aborting: with
// 160 rows, 150 pass and the 151st stops the page.
bool TTIFFReaderContext::TakeBlankRows(int64_t Rows, TProgressRec& Progress) {
  RowsBlank += Rows;
  if (RowsBlank <= RowsTotal - RowsTotal / 16) return true;
  *Progress.Aborting = true;
  return false;
}

// When the row's samples match the previous row's for the same columns, that row's bitmap bytes
// (and its alpha, if it wrote any) are copied instead of converting again.
bool TTIFFReaderContext::RepeatLastRow(const uint8_t* Src, int64_t N, TVXBitmap* Bitmap, int32_t y, int32_t X,
                                       int32_t Cols) {
  TLastRow& l = fLastRow;
  if (l.Y < 0 || l.X != X || l.Cols != Cols || int64_t(l.Samples.size()) != N ||
      std::memcmp(l.Samples.data(), Src, size_t(N)) != 0)
    return false;
  // Zero caches whether the previous row's bytes are zero, found at its first repeat, since the
  // row was converted after it was noted.
  if (l.Zero < 0) l.Zero = AllZero(static_cast<const uint8_t*>(Bitmap->ScanLine(l.Y)) + l.From, l.Bytes) ? 1 : 0;
  if (!(l.Zero == 1 && FreshBitmap))
    std::memcpy(static_cast<uint8_t*>(Bitmap->ScanLine(y)) + l.From,
                static_cast<const uint8_t*>(Bitmap->ScanLine(l.Y)) + l.From, size_t(l.Bytes));
  if (l.Alpha && AlphaChannel && y < AlphaChannel->Height() && X < AlphaChannel->Width())
    std::memcpy(AlphaChannel->GetScanLine(y) + X, AlphaChannel->GetScanLine(l.Y) + X,
                size_t(std::min(Cols, AlphaChannel->Width() - X)));
  return true;
}

void TTIFFReaderContext::NoteLastRow(const uint8_t* Src, int64_t N, int32_t y, int32_t X, int32_t Cols,
                                     int64_t From, int64_t Bytes) {
  TLastRow& l = fLastRow;
  // Called before ConvertRow, so Zero is reset to unknown; the caller sets Alpha after the
  // conversion.
  l.Samples.assign(Src, Src + N);
  l.Y = y;
  l.X = X;
  l.Cols = Cols;
  l.From = From;
  l.Bytes = Bytes;
  l.Zero = -1;
}

void TTIFFReaderContext::DecodeRows(TVXBitmap* Bitmap, int32_t StartRow, int32_t XPixel, uint8_t* Buffer,
                                    int64_t Length, int32_t Width, int32_t Rows, TProgressRec& Progress) {
  bool& aborting = *Progress.Aborting;
  // JPEG blocks are decoded whole, charged against DataLeft. Progress per block is reported only
  // when the page has more than one block.
  if (Compression == 7) {
    const bool whole = Blocks == 1;
    const int64_t n = std::clamp<int64_t>(Length, 0, DataLeft);
    DataLeft -= n;
    VXDecodeTIFFJpegBlock(*this, Bitmap, StartRow, XPixel, Buffer, n, Progress, whole, Width, Rows);
    if (!whole) {
      ++val;
      VXReportProgress(Progress, int32_t(double(val) * per2), lastReported);
    }
    return;
  }
  const int64_t rowBytes = RowBytes(Width, false);
  const int32_t bpp = Bitmap->BitCount();
  const int64_t destBytes = (int64_t(Width) * bpp + 7) / 8;
  // Strips of the whole width write straight into the bitmap; tiles go
  // through a row of their own, cut at the image's edge.
  const bool direct = XPixel == 0 && Width == Bitmap->Width();
  std::vector<uint8_t> scratch(direct ? 0 : size_t(destBytes) + 8);
  // The row buffer holds twice the larger of the packed bytes and one byte per sample, plus
  // padding, since sub-byte samples are unpacked inside it.
  const int64_t unpacked = std::max<int64_t>(rowBytes, int64_t(Width) * SamplesPerPixel);
  std::vector<uint8_t> row(size_t(2 * unpacked + 64));
  TTIFFStripState st;
  st.Src = Buffer;
  st.SrcSize = std::clamp<int64_t>(Length, 0, DataLeft);
  st.LZW = LZWDecompFunc;
  struct TTakeData {
    TTIFFReaderContext& C;
    TTIFFStripState& St;
    // Charges the bytes the strip state used against DataLeft on every way out, the early return
    // below included.
    ~TTakeData() { C.DataLeft -= VXTIFFStripBytesUsed(St, C); }
  } take{*this, st};
  // Only the rows and columns that fall inside the image are worked out: a
  // tile may reach far past the image's edges (a damaged file can give a
  // nine-pixel-wide image tiles of thousands of columns, each one of
  // thousands down the page), and the rows below the image are never needed.
  const int32_t cols = direct ? Width : std::min(Width, Bitmap->Width() - XPixel);
  const int32_t lastRow = std::min(ImageHeight, Bitmap->Height());
  if (cols <= 0 || StartRow >= lastRow) return;
  // Packed bytes of the kept columns, e.g. 4 columns of 3 8-bit samples give 12. Full-width strips
  // unpack everything.
  const int64_t usedBytes = direct ? INT64_MAX : (int64_t(cols) * SamplesPerPixel * BitsPerSample + 7) / 8;
  // Byte offset of the tile in the bitmap row, e.g. XPixel 96 at 24 bits gives 288.
  const int64_t from = direct ? 0 : (int64_t(XPixel) * bpp) / 8;
  const int64_t bytes = direct ? (int64_t(Bitmap->Width()) * bpp + 7) / 8 : (int64_t(cols) * bpp + 7) / 8;
  // The samples a row's conversion reads: as stored (subsampled YCbCr in its
  // groups) or one byte each.
  const int64_t samples = std::max(RowBytes(cols, false), BitsPerSample < 8 ? int64_t(cols) * SamplesPerPixel : 0);
  TBlankRows blank;
  for (int32_t r = 0; r < Rows && !aborting && StartRow + r < lastRow; ++r) {
    const int32_t y = StartRow + r;
    if (blank.Row >= 0) {
      blank.Copy(y, Bitmap, AlphaChannel);
      AdvanceProgress(Progress);
      continue;
    }
    const bool usedUp = VXTIFFStripUsedUp(st, *this);
    // Once the data has run out, this block's remaining rows count as blank in one step, and
    // decoding stops if the page then passes the limit.
    if (usedUp && !TakeBlankRows(std::min(Rows, lastRow - StartRow) - r, Progress)) break;
    const int64_t alphaWrites = fAlphaWrites;
    if (!DecompressTIFFStrip(row.data(), st, rowBytes, Width, *this, usedBytes)) {
      aborting = true;
      break;
    }
    uint8_t* src = st.Out ? st.Out : row.data();
    // Only the kept columns are reconstructed; the sums run from the left, so the columns cut off
    // to the right are never needed.
    UndoPredictor(src, cols, false);
    if (RepeatLastRow(src, samples, Bitmap, y, XPixel, cols)) {
      // A repeated row met after the data ran out becomes the model for the rest of the block's
      // rows.
      if (usedUp) blank.Start(y, Bitmap, AlphaChannel, fLastRow.Alpha, FreshBitmap, from, bytes, XPixel, cols);
      AdvanceProgress(Progress);
      continue;
    }
    NoteLastRow(src, samples, y, XPixel, cols, from, bytes);
    uint8_t* dest = direct ? static_cast<uint8_t*>(Bitmap->ScanLine(y)) : scratch.data();
    ConvertRow(src, dest, cols, y, XPixel, Bitmap);
    if (!direct) std::memcpy(static_cast<uint8_t*>(Bitmap->ScanLine(y)) + from, scratch.data(), size_t(bytes));
    fLastRow.Alpha = fAlphaWrites != alphaWrites;
    if (usedUp) blank.Start(y, Bitmap, AlphaChannel, fLastRow.Alpha, FreshBitmap, from, bytes, XPixel, cols);
    AdvanceProgress(Progress);
  }
}

void TTIFFReaderContext::DecodePlanarRows(TProgressRec& Progress, int32_t Rows, int32_t Width,
                                          const int64_t* PlaneSizes, uint8_t* const* Planes, TVXBitmap* Bitmap,
                                          int32_t StartRow) {
  bool& aborting = *Progress.Aborting;
  const int32_t S = SamplesPerPixel;
  // 8 bits give 1 byte and 16 bits give 2.
  const int32_t bytesPerSample = BitsPerSample / 8;
  const int64_t planeBytes = RowBytes(Width, true);
  std::vector<TTIFFStripState> st(static_cast<size_t>(S));
  std::vector<std::vector<uint8_t>> planeRows(static_cast<size_t>(S), std::vector<uint8_t>(size_t(planeBytes) + 16));
  for (int32_t p = 0; p < S; ++p) {
    st[p].Src = Planes[p];
    // Each plane's strip may take at most an equal share of the remaining budget.
    st[p].SrcSize = std::clamp<int64_t>(PlaneSizes[p], 0, DataLeft / S);
    st[p].LZW = LZWDecompFunc;
  }
  struct TTakeData {
    TTIFFReaderContext& C;
    std::vector<TTIFFStripState>& St;
    ~TTakeData() {
      for (const TTIFFStripState& s : St) C.DataLeft -= VXTIFFStripBytesUsed(s, C);
    }
  } take{*this, st};
  std::vector<uint8_t> chunky(size_t(2 * RowBytes(Width, false) + 64));
  const int64_t rowBytes = (int64_t(Bitmap->Width()) * Bitmap->BitCount() + 7) / 8;
  TBlankRows blank;
  for (int32_t r = 0; r < Rows && !aborting; ++r) {
    const int32_t y = StartRow + r;
    if (y >= ImageHeight || y >= Bitmap->Height()) break;
    if (blank.Row >= 0) {
      blank.Copy(y, Bitmap, AlphaChannel);
      AdvanceProgress(Progress);
      continue;
    }
    bool usedUp = true;
    // Rows count as blank only when every plane has run out.
    for (int32_t p = 0; p < S; ++p) usedUp = usedUp && VXTIFFStripUsedUp(st[p], *this);
    if (usedUp && !TakeBlankRows(std::min<int64_t>(Rows, std::min(ImageHeight, Bitmap->Height()) - StartRow) - r,
                                 Progress))
      return;
    for (int32_t p = 0; p < S; ++p) {
      if (!DecompressTIFFStrip(planeRows[p].data(), st[p], planeBytes, Width, *this)) {
        aborting = true;
        return;
      }
      UndoPredictor(planeRows[p].data(), Width, true);
    }
    // Interleaves the planes into one chunky row, so ConvertRow and the repeat test work as for
    // chunky pages.
    for (int32_t x = 0; x < Width; ++x)
      for (int32_t p = 0; p < S; ++p)
        std::memcpy(&chunky[(size_t(x) * S + p) * bytesPerSample], &planeRows[p][size_t(x) * bytesPerSample],
                    size_t(bytesPerSample));
    const int64_t chunkyBytes = int64_t(Width) * S * bytesPerSample;
    if (RepeatLastRow(chunky.data(), chunkyBytes, Bitmap, y, 0, Width)) {
      if (usedUp) blank.Start(y, Bitmap, AlphaChannel, fLastRow.Alpha, FreshBitmap, 0, rowBytes, 0, Width);
      AdvanceProgress(Progress);
      continue;
    }
    NoteLastRow(chunky.data(), chunkyBytes, y, 0, Width, 0, rowBytes);
    const int64_t alphaWrites = fAlphaWrites;
    ConvertRow(chunky.data(), static_cast<uint8_t*>(Bitmap->ScanLine(y)), Width, y, 0, Bitmap);
    fLastRow.Alpha = fAlphaWrites != alphaWrites;
    if (usedUp) blank.Start(y, Bitmap, AlphaChannel, fLastRow.Alpha, FreshBitmap, 0, rowBytes, 0, Width);
    AdvanceProgress(Progress);
  }
}
