// PNG reading over libpng.
//
// libpng reports errors through a callback that must not return. It leaves
// through png_longjmp back to the setjmp of DecodeHeader, DecodeRows,
// DecodeInterlaced, StreamRows or FinishRead; those functions and the libpng
// callbacks therefore keep no automatic objects with destructors alive
// across a libpng call: every buffer lives in TPNGReader, which the calling
// C++ code owns and destroys normally.
//
// What a read will allocate is weighed before anything is: the image data
// against the rows it must code (deflate's best ratio), the picture and its
// alpha channel against the pixel limit, the memory and the load limit.
// The picture is then filled as its rows decode, so that a stream ending
// early costs what it holds.
#include "codecs/png.h"

#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <csetjmp>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "core/bitmap.h"
#include "core/bitrows.h"
#include "core/limits.h"
#include "core/settings.h"
#include "core/streams.h"
#include "core/textutils.h"
#include "io/codec_table.h"
#include "io/params.h"

namespace {

struct TPNGReader {
  png_structp png = nullptr;
  png_infop info = nullptr;
  TStream* stream = nullptr;
  bool* aborting = nullptr;

  // Header values.
  png_uint_32 width = 0, height = 0;
  int bitDepth = 0, colorType = 0, interlace = 0;
  int passes = 1;
  int channels = 0;
  int pixelBits = 0;  // of a decoded pixel, as libpng hands the rows over
  bool native = false;
  bool rgb = false;  // rows stay R G B (libpng does not turn them)

  // Texts (tEXt, zTXt) before the image data, taken as they arrive against
  // the image's text budget; libpng keeps none of them.
  bool headerDone = false;
  TVXTextBudget textBudget;
  // Bytes that compressed texts may still inflate to, kept or dropped: a file
  // of many oversized compressed texts costs a bounded amount of work.
  int64_t inflateLeft = std::max<int64_t>(4 * VXGetGlobalSettings()->MaxTextSize(), 4194304);
  std::vector<std::string> textKeys, textValues;

  // Working buffers (freed with the reader): one row each, and the first
  // passes of an interlaced image (see DecodeInterlaced).
  std::vector<uint8_t> rgba;     // an RGBA row, or a row of an interlaced pass
  std::vector<uint8_t> colour;   // a BGR row and
  std::vector<uint8_t> alpha;    // its alpha, for a row sink
  std::vector<uint8_t> packed;   // a 1-bit palette row
  std::vector<TRGB> palette;     // the PLTE entries for the 1-bit palette expansion

  // Transparency of the images that keep their samples (8-bit palette and
  // 1-bit grey), written to the alpha channel as each row decodes: the
  // palette's alpha table, or the grey bit that is transparent (-1: none).
  png_bytep trans = nullptr;
  int numTrans = 0;
  int clearGrey = -1;

  // The rows of the first passes of an interlaced image, as decoded, until
  // they are placed (a quarter of the pixels at most): each pass in a block
  // of its size, whose pages are had as its rows fill them.
  struct THeldPass {
    uint8_t* Rows = nullptr;
    size_t Filled = 0;
    ~THeldPass() { Free(); }
    void Free() {
      void* p = Rows;
      VXFreeBlock(p);
      Rows = nullptr;
      Filled = 0;
    }
  };
  THeldPass held[5];
  int64_t heldUpTo = 0;  // the picture's rows before it have their held pixels

  ~TPNGReader() {
    if (png != nullptr) png_destroy_read_struct(&png, info != nullptr ? &info : nullptr, nullptr);
  }
};

void PNGErrorFn(png_structp png, png_const_charp) {
  auto* r = static_cast<TPNGReader*>(png_get_error_ptr(png));
  if (r != nullptr && r->aborting != nullptr) *r->aborting = true;
  png_longjmp(png, 1);
}

void PNGWarningFn(png_structp, png_const_charp) {}

void PNGReadFn(png_structp png, png_bytep data, size_t length) {
  auto* r = static_cast<TPNGReader*>(png_get_io_ptr(png));
  bool ok = false;
  try {
    ok = r->stream->Read(data, int64_t(length)) == int64_t(length);
  } catch (...) {
    ok = false;
  }
  if (!ok) png_error(png, "read");  // never returns
}

// Inflates a zTXt value; false when the stream is damaged or its text would
// be longer than Limit (the inflating stops there, nothing more is had).
// Work counts down by the bytes inflated.
bool InflateText(const uint8_t* Data, size_t Size, int64_t Limit, int64_t& Work, std::string& Out) {
  Out.clear();
  z_stream z{};
  if (inflateInit(&z) != Z_OK) return false;
  z.next_in = const_cast<Bytef*>(Data);
  z.avail_in = uInt(Size);
  uint8_t buf[16384];
  int ret = Z_OK;
  bool ok = true;
  while (ret != Z_STREAM_END) {
    z.next_out = buf;
    z.avail_out = sizeof buf;
    ret = inflate(&z, Z_NO_FLUSH);
    if (ret != Z_OK && ret != Z_STREAM_END) {
      ok = false;
      break;
    }
    const size_t got = sizeof buf - z.avail_out;
    Work -= int64_t(got);
    if (int64_t(Out.size() + got) > Limit) {
      ok = false;
      break;
    }
    Out.append(reinterpret_cast<const char*>(buf), got);
    if (ret == Z_OK && got == 0 && z.avail_in == 0) {
      ok = false;  // the stream ends before its end mark
      break;
    }
  }
  inflateEnd(&z);
  return ok;
}

// One tEXt or zTXt chunk: the keyword (1 to 79 bytes) and its text; a chunk
// that is damaged or does not fit the text budget is dropped whole. 8-bit
// text is Windows-1252.
void TakeTextChunk(TPNGReader& r, const uint8_t* Data, size_t Size, bool Compressed) {
  const uint8_t* nul = static_cast<const uint8_t*>(std::memchr(Data, 0, Size));
  if (nul == nullptr) return;
  const size_t keyLen = size_t(nul - Data);
  if (keyLen == 0 || keyLen > 79) return;
  std::string value;
  const uint8_t* rest = nul + 1;
  const size_t restLen = Size - keyLen - 1;
  if (Compressed) {
    if (restLen < 1 || rest[0] != 0) return;  // compression method 0 only
    if (r.inflateLeft <= 0) return;
    if (!InflateText(rest + 1, restLen - 1, r.textBudget.Left(), r.inflateLeft, value)) return;
  } else {
    value.assign(reinterpret_cast<const char*>(rest), restLen);
  }
  std::string key = VXAnsiToUTF8(std::string(reinterpret_cast<const char*>(Data), keyLen));
  value = VXAnsiToUTF8(value);
  if (!r.textBudget.Take(int64_t(key.size() + value.size()))) return;
  r.textKeys.push_back(std::move(key));
  r.textValues.push_back(std::move(value));
}

// libpng hands over the chunks declared unknown and every chunk it does not
// know. Texts are taken; other ancillary chunks are dropped; an unknown
// critical chunk is left to libpng, which refuses the file.
int PNGUserChunkFn(png_structp png, png_unknown_chunkp chunk) {
  auto* r = static_cast<TPNGReader*>(png_get_user_chunk_ptr(png));
  if ((chunk->name[0] & 0x20) == 0) return 0;
  const bool tEXt = std::memcmp(chunk->name, "tEXt", 4) == 0;
  const bool zTXt = std::memcmp(chunk->name, "zTXt", 4) == 0;
  if ((tEXt || zTXt) && r != nullptr && !r->headerDone && chunk->data != nullptr) {
    try {
      TakeTextChunk(*r, chunk->data, chunk->size, zTXt);
    } catch (...) {
      // No exception may cross libpng: a text that cannot be had is dropped.
    }
  }
  return 1;
}

void CollectTexts(TPNGReader& r, TIOParamsVals& P) {
  P.PNG_TextKeys() = std::move(r.textKeys);
  P.PNG_TextValues() = std::move(r.textValues);
  r.textKeys.clear();
  r.textValues.clear();
}

uint8_t SampleTo8(uint32_t v, int depth) {
  if (depth >= 16) return uint8_t(std::min<uint32_t>(v, 65535) >> 8);
  if (depth == 8) return uint8_t(std::min<uint32_t>(v, 255));
  const uint32_t maxv = (1u << depth) - 1;
  return uint8_t(std::min(v, maxv) * 255 / maxv);
}

// bKGD at the file's sample depth (palette images: the entry's 8-bit colour).
void ReadBackground(TPNGReader& r, TIOParamsVals& P) {
  png_color_16p bg = nullptr;
  if (png_get_bKGD(r.png, r.info, &bg) == 0 || bg == nullptr) return;
  TRGB c{};
  if (r.colorType == PNG_COLOR_TYPE_PALETTE) {
    png_colorp pal = nullptr;
    int n = 0;
    if (png_get_PLTE(r.png, r.info, &pal, &n) != 0 && pal != nullptr && bg->index < n) {
      c.r = pal[bg->index].red;
      c.g = pal[bg->index].green;
      c.b = pal[bg->index].blue;
    } else {
      c.r = uint8_t(std::min<int>(bg->red, 255));
      c.g = uint8_t(std::min<int>(bg->green, 255));
      c.b = uint8_t(std::min<int>(bg->blue, 255));
    }
  } else if ((r.colorType & PNG_COLOR_MASK_COLOR) == 0) {
    c.r = c.g = c.b = SampleTo8(bg->gray, r.bitDepth);
  } else {
    c.r = SampleTo8(bg->red, r.bitDepth);
    c.g = SampleTo8(bg->green, r.bitDepth);
    c.b = SampleTo8(bg->blue, r.bitDepth);
  }
  P.fPNG_Background = c;
}

int32_t DpiFromPPM(png_uint_32 ppm, int32_t Default) {
  const long double v = static_cast<long double>(ppm) / 100.0L * 2.54L;
  const long long d = std::llrint(v);
  if (d == 0 || d > INT32_MAX) return Default;
  return int32_t(d);
}

void FillParams(TPNGReader& r, TIOParamsVals& P) {
  P.SetImageCount(1);
  P.SetWidth(int32_t(r.width));
  P.SetOriginalWidth(int32_t(r.width));
  P.SetHeight(int32_t(r.height));
  P.SetOriginalHeight(int32_t(r.height));
  P.SetBitsPerSample(r.bitDepth);
  switch (r.colorType) {
    case PNG_COLOR_TYPE_GRAY: P.SetSamplesPerPixel(1); break;
    case PNG_COLOR_TYPE_RGB: P.SetSamplesPerPixel(3); break;
    case PNG_COLOR_TYPE_PALETTE: P.SetSamplesPerPixel(1); break;
    case PNG_COLOR_TYPE_GRAY_ALPHA: P.SetSamplesPerPixel(2); break;
    case PNG_COLOR_TYPE_RGB_ALPHA: P.SetSamplesPerPixel(4); break;
    default: break;
  }
  const TVXVexlaneGlobalSettings* st = VXGetGlobalSettings();
  P.SetDpiX(DpiFromPPM(png_get_x_pixels_per_meter(r.png, r.info), st->DefaultDPIX()));
  P.SetDpiY(DpiFromPPM(png_get_y_pixels_per_meter(r.png, r.info), st->DefaultDPIY()));

  P.FreeColorMap();
  if (r.colorType == PNG_COLOR_TYPE_PALETTE) {
    png_colorp pal = nullptr;
    int n = 0;
    if (png_get_PLTE(r.png, r.info, &pal, &n) != 0 && pal != nullptr && n > 0) {
      P.fColorMap.resize(size_t(n));
      for (int i = 0; i < n; ++i) P.fColorMap[size_t(i)] = TRGB{pal[i].blue, pal[i].green, pal[i].red};
      P.fColorMapCount = n;
    }
  }
  P.SetPNG_Interlaced(png_get_interlace_type(r.png, r.info) != PNG_INTERLACE_NONE);
}

// Header and transformations. False when libpng raised an error.
bool DecodeHeader(TPNGReader& r, bool NativeWanted, bool RgbWanted) {
  if (setjmp(png_jmpbuf(r.png))) return false;
  png_set_read_fn(r.png, &r, PNGReadFn);
  // libpng's own limits: the sides the pixel limit allows, a bounded chunk
  // cache and no chunk larger than a metadata block. Texts come through
  // PNGUserChunkFn, which keeps them within the text budget.
  const TVXVexlaneGlobalSettings* st = VXGetGlobalSettings();
  const png_uint_32 maxSide = png_uint_32(std::min<int64_t>(st->MaxImagePixels(), PNG_UINT_31_MAX));
  png_set_user_limits(r.png, maxSide, maxSide);
  png_set_chunk_cache_max(r.png, 256);
  png_set_chunk_malloc_max(r.png, png_alloc_size_t(std::max<int64_t>(st->MaxMetadataSize(), 65536)));
  // The chunks that libpng would read whole into a buffer of their declared
  // size (texts, suggested palettes, calibrations, EXIF) come as unknown
  // chunks, which libpng reads only when they fit one metadata block.
  static const png_byte kWholeChunks[] = "tEXt\0zTXt\0iTXt\0sPLT\0pCAL\0sCAL\0eXIf";
  png_set_keep_unknown_chunks(r.png, PNG_HANDLE_CHUNK_NEVER, kWholeChunks, 7);
  png_set_read_user_chunk_fn(r.png, &r, PNGUserChunkFn);
  png_read_info(r.png, r.info);
  r.headerDone = true;
  int compression = 0, filter = 0;
  png_get_IHDR(r.png, r.info, &r.width, &r.height, &r.bitDepth, &r.colorType, &r.interlace, &compression,
               &filter);
  const int d = r.bitDepth;
  const int ct = r.colorType;
  r.native = NativeWanted && (d == 8 || d == 16) && (ct == PNG_COLOR_TYPE_GRAY || ct == PNG_COLOR_TYPE_PALETTE);
  if (!r.native) {
    // A two-colour palette with a transparency table is expanded like the deeper
    // palettes, so that its transparent entries reach the alpha channel.
    const bool onePaletteAlpha =
        ct == PNG_COLOR_TYPE_PALETTE && d == 1 && png_get_valid(r.png, r.info, PNG_INFO_tRNS) != 0;
    const bool expanded = d > 1 || onePaletteAlpha;
    if ((ct == PNG_COLOR_TYPE_PALETTE && d >= 2 && d <= 8) || (ct == PNG_COLOR_TYPE_GRAY && d >= 2 && d <= 7) ||
        onePaletteAlpha)
      png_set_expand(r.png);
    if (d == 16) png_set_strip_16(r.png);
    if (d >= 2 && d <= 7) png_set_packing(r.png);
    if ((ct == PNG_COLOR_TYPE_GRAY || ct == PNG_COLOR_TYPE_GRAY_ALPHA) && d > 1) png_set_gray_to_rgb(r.png);
    // Rows that may go to a sink taking R G B come in that order; should the
    // sink not take them after all, DecodeRows turns them.
    r.rgb = expanded && RgbWanted && r.interlace == PNG_INTERLACE_NONE;
    if (expanded && !r.rgb) png_set_bgr(r.png);
    if (expanded) png_set_tRNS_to_alpha(r.png);
  } else if (d == 16) {
    png_set_swap(r.png);
  }
  // Interlaced images come pass by pass as the passes' own smaller rows
  // (libpng's interlace handling is left off), which DecodeRows places.
  r.passes = r.interlace != PNG_INTERLACE_NONE ? 7 : 1;
  png_read_update_info(r.png, r.info);
  r.channels = png_get_channels(r.png, r.info);
  r.pixelBits = r.channels * png_get_bit_depth(r.png, r.info);
  return true;
}

void ReportRow(TProgressRec& Progress, int32_t& lastPer) {
  ++Progress.val;
  if (Progress.fOnProgress) {
    const int32_t per = int32_t(Progress.val * Progress.per1);
    if (per != lastPer) {
      Progress.fOnProgress(Progress.Sender, per);
      lastPer = per;
    }
  }
}

// A four-byte row as the colour row (three bytes a pixel, the first and
// third swapped when Swap) and its alpha row.
void SplitRGBA(const uint8_t* src, uint8_t* dst, uint8_t* a, int32_t w, bool Swap) {
  const int first = Swap ? 2 : 0;
  for (int32_t x = 0; x < w; ++x) {
    dst[0] = src[first];
    dst[1] = src[1];
    dst[2] = src[2 - first];
    a[x] = src[3];
    dst += 3;
    src += 4;
  }
}

// The alpha of the pixels of a row of palette indices or 1-bit grey.
void TransparencyRow(const TPNGReader& r, const uint8_t* src, uint8_t* a, int32_t w) {
  if (r.clearGrey >= 0) {
    for (int32_t x = 0; x < w; ++x) a[x] = int((src[x >> 3] >> (7 - (x & 7))) & 1) == r.clearGrey ? 0 : 255;
  } else {
    for (int32_t x = 0; x < w; ++x) a[x] = src[x] < r.numTrans ? r.trans[src[x]] : 255;
  }
}

// One pass of an interlaced image: Rows rows of Cols pixels, its row Y at
// picture row Row0 + Y x RowStep, its pixel X at column Col0 + X x ColStep.
struct TPass {
  int32_t Rows = 0, Cols = 0, Row0 = 0, RowStep = 1, Col0 = 0, ColStep = 1;
};

TPass PassOf(const TPNGReader& r, int Pass) {
  TPass p;
  p.Rows = int32_t(PNG_PASS_ROWS(r.height, Pass));
  p.Cols = int32_t(PNG_PASS_COLS(r.width, Pass));
  p.Row0 = int32_t(PNG_PASS_START_ROW(Pass));
  p.RowStep = int32_t(PNG_PASS_ROW_OFFSET(Pass));
  p.Col0 = int32_t(PNG_PASS_START_COL(Pass));
  p.ColStep = int32_t(PNG_PASS_COL_OFFSET(Pass));
  return p;
}

size_t PassRowBytes(const TPNGReader& r, const TPass& p) { return (size_t(p.Cols) * size_t(r.pixelBits) + 7) / 8; }

// Places a decoded row of a pass in the picture (and its alpha channel):
// only that pass's pixels of the row are written.
void PlacePassRow(const TPNGReader& r, TVXBitmap* Bitmap, TVXBitmap* Alpha, bool onePalette, const uint8_t* src,
                  const TPass& p, int32_t Row) {
  const int32_t y = p.Row0 + Row * p.RowStep;
  auto* dst = static_cast<uint8_t*>(Bitmap->ScanLine(y));
  auto* a = Alpha != nullptr ? static_cast<uint8_t*>(Alpha->ScanLine(y)) : nullptr;
  if (dst == nullptr || (Alpha != nullptr && a == nullptr)) throw EVXException("row");
  int32_t x = p.Col0;
  if (r.channels == 4) {
    for (int32_t k = 0; k < p.Cols; ++k, x += p.ColStep, src += 4) {
      std::memcpy(dst + 3 * size_t(x), src, 3);
      a[x] = src[3];
    }
  } else if (r.pixelBits == 1) {
    const TRGB c0 = onePalette ? r.palette[0] : TRGB{}, c1 = onePalette ? r.palette[1] : TRGB{};
    for (int32_t k = 0; k < p.Cols; ++k, x += p.ColStep) {
      const int bit = (src[k >> 3] >> (7 - (k & 7))) & 1;
      if (onePalette) {
        reinterpret_cast<TRGB*>(dst)[x] = bit ? c1 : c0;
        continue;
      }
      const uint8_t mask = uint8_t(0x80 >> (x & 7));
      dst[x >> 3] = bit ? uint8_t(dst[x >> 3] | mask) : uint8_t(dst[x >> 3] & ~mask);
      if (a != nullptr) a[x] = bit == r.clearGrey ? 0 : 255;
    }
  } else {
    const size_t bytes = size_t(r.pixelBits / 8);
    for (int32_t k = 0; k < p.Cols; ++k, x += p.ColStep, src += bytes) {
      std::memcpy(dst + bytes * size_t(x), src, bytes);
      if (a != nullptr) a[x] = src[0] < r.numTrans ? r.trans[src[0]] : 255;
    }
  }
}

// Progress counts the picture's rows once per pass: Done rows of pass Pass.
void ReportPassRows(TProgressRec& Progress, int32_t& lastPer, int Pass, int64_t Height, int64_t Done) {
  const double target = double(Pass * Height + std::min(Done, Height));
  while (Progress.val < target) ReportRow(Progress, lastPer);
}

// The passes of an interlaced image kept as decoded before they are placed
// in the picture: the first five, a quarter of its pixels. Each of them
// spreads its pixels over the whole picture, so placing them as they come
// would have a stream that ends within them cost the whole picture's memory
// for the little it holds. The sixth pass has every even row and the
// seventh every odd one: their rows, in picture order, take the held
// passes' pixels of the rows they reach, so the picture fills from the top
// as the stream goes on.
constexpr int kHeldPasses = 5;

// The size of picture (with its alpha channel) up to which passes held when
// the stream ends are still placed whole.
constexpr int64_t kPlaceOnFailureBytes = int64_t(64) << 20;

// Places the held passes' pixels of the picture's rows before Row.
void PlaceHeldRows(TPNGReader& r, TVXBitmap* Bitmap, TVXBitmap* Alpha, bool onePalette, int64_t Row) {
  for (; r.heldUpTo < Row; ++r.heldUpTo) {
    const int64_t y = r.heldUpTo;
    for (int pass = 0; pass < kHeldPasses; ++pass) {
      const TPass p = PassOf(r, pass);
      const TPNGReader::THeldPass& held = r.held[pass];
      if (held.Rows == nullptr || y < p.Row0 || (y - p.Row0) % p.RowStep != 0) continue;
      const int64_t k = (y - p.Row0) / p.RowStep;
      const size_t rowBytes = PassRowBytes(r, p);
      if (k >= p.Rows || size_t(k + 1) * rowBytes > held.Filled) continue;
      PlacePassRow(r, Bitmap, Alpha, onePalette, held.Rows + size_t(k) * rowBytes, p, int32_t(k));
    }
  }
  if (r.heldUpTo >= int64_t(r.height))
    for (auto& held : r.held) held.Free();
}

// The rows of an interlaced image. False when libpng raised an error, with
// the picture as far as its rows were filled (see ReadPNG for the rest).
bool DecodeInterlaced(TPNGReader& r, TVXBitmap* Bitmap, TVXBitmap* Alpha, TProgressRec& Progress, bool onePalette) {
  if (setjmp(png_jmpbuf(r.png))) return false;
  const int64_t h = r.height;
  for (int pass = 0; pass < 7; ++pass) {
    int32_t lastPer = -1;
    const TPass p = PassOf(r, pass);
    // libpng passes over a pass without rows or columns.
    const bool empty = p.Rows == 0 || p.Cols == 0;
    const size_t rowBytes = PassRowBytes(r, p);
    TPNGReader::THeldPass& held = r.held[pass < kHeldPasses ? pass : 0];
    if (pass < kHeldPasses && !empty) {
      held.Rows = static_cast<uint8_t*>(VXAllocBlock(int64_t(p.Rows) * int64_t(rowBytes)));
      if (held.Rows == nullptr) png_error(r.png, "memory");
    }
    for (int32_t y = 0; !empty && y < p.Rows; ++y) {
      png_read_row(r.png, r.rgba.data(), nullptr);
      if (pass < kHeldPasses) {
        std::memcpy(held.Rows + held.Filled, r.rgba.data(), rowBytes);
        held.Filled += rowBytes;
      } else {
        PlaceHeldRows(r, Bitmap, Alpha, onePalette, int64_t(p.Row0) + int64_t(y) * p.RowStep + 1);
        PlacePassRow(r, Bitmap, Alpha, onePalette, r.rgba.data(), p, y);
      }
      ReportPassRows(Progress, lastPer, pass, h, int64_t(p.Row0) + int64_t(y + 1) * p.RowStep);
      if (*Progress.Aborting) return true;
    }
    ReportPassRows(Progress, lastPer, pass, h, h);
  }
  PlaceHeldRows(r, Bitmap, Alpha, onePalette, h);
  return true;
}

// The rows of an image that is not interlaced. False when libpng raised an
// error. Every row is written as it decodes, so a stream that ends early
// leaves the rest of the picture as it was allocated.
bool DecodeRows(TPNGReader& r, TVXBitmap* Bitmap, TVXBitmap* Alpha, TProgressRec& Progress, bool onePalette) {
  if (setjmp(png_jmpbuf(r.png))) return false;
  const int32_t h = int32_t(r.height);
  const int32_t w = int32_t(r.width);
  int32_t lastPer = -1;
  for (int32_t y = 0; y < h; ++y) {
    if (r.channels == 4) {
      png_read_row(r.png, r.rgba.data(), nullptr);
      auto* dst = static_cast<uint8_t*>(Bitmap->ScanLine(y));
      auto* a = static_cast<uint8_t*>(Alpha->ScanLine(y));
      if (dst == nullptr || a == nullptr) png_error(r.png, "row");
      SplitRGBA(r.rgba.data(), dst, a, w, r.rgb);
    } else if (onePalette) {
      png_read_row(r.png, r.packed.data(), nullptr);
      auto* dst = static_cast<TRGB*>(Bitmap->ScanLine(y));
      if (dst == nullptr) png_error(r.png, "row");
      const uint8_t* src = r.packed.data();
      const TRGB c0 = r.palette[0], c1 = r.palette[1];
      for (int32_t x = 0; x < w; ++x) dst[x] = (src[x >> 3] & (0x80 >> (x & 7))) ? c1 : c0;
    } else {
      auto* dst = static_cast<uint8_t*>(Bitmap->ScanLine(y));
      if (dst == nullptr) png_error(r.png, "row");
      png_read_row(r.png, dst, nullptr);
      if (r.rgb) VXSwapRBRow(dst, w);
      if (Alpha != nullptr) {
        auto* a = static_cast<uint8_t*>(Alpha->ScanLine(y));
        if (a == nullptr) png_error(r.png, "row");
        TransparencyRow(r, dst, a, w);
      }
    }
    ReportRow(Progress, lastPer);
    if (*Progress.Aborting) return true;
  }
  return true;
}

// The image rows to a sink. False when libpng raised an error.
bool StreamRows(TPNGReader& r, const TVXRowSink& Sink, TProgressRec& Progress) {
  if (setjmp(png_jmpbuf(r.png))) return false;
  const int32_t h = int32_t(r.height);
  const int32_t w = int32_t(r.width);
  int32_t lastPer = -1;
  for (int32_t y = 0; y < h; ++y) {
    if (r.channels == 4) {
      png_read_row(r.png, r.rgba.data(), nullptr);
      SplitRGBA(r.rgba.data(), r.colour.data(), r.alpha.data(), w, false);
      Sink.Row(y, r.colour.data(), r.alpha.data());
    } else {
      png_read_row(r.png, r.colour.data(), nullptr);
      Sink.Row(y, r.colour.data(), nullptr);
    }
    ReportRow(Progress, lastPer);
    if (*Progress.Aborting) return true;
  }
  return true;
}

bool FinishRead(TPNGReader& r) {
  if (setjmp(png_jmpbuf(r.png))) return false;
  png_read_end(r.png, nullptr);
  return true;
}

// Deflate's best ratio: a match of 258 bytes coded in as few as two bits
// gives at most 1032 decoded bytes per data byte.
constexpr int64_t kDeflateMaxExpansion = 1032;

uint32_t GetBE32(const uint8_t* p) {
  return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

// The bytes of image data the stream holds: the IDAT chunks in a row from
// the first one, whose header libpng has just read (the stream stands at
// its data), each counted as far as the stream holds it. The position is
// restored.
int64_t ImageDataBytes(TStream* Stream) {
  const int64_t pos = Stream->Position();
  const int64_t size = Stream->Size();
  int64_t total = 0;
  try {
    int64_t at = pos - 8;
    uint8_t h[8];
    for (bool first = true; at >= 0 && at <= size - 8; first = false) {
      Stream->SetPosition(at);
      if (Stream->Read(h, 8) != 8 || std::memcmp(h + 4, "IDAT", 4) != 0) {
        // The first header is where libpng left it; should it not be, the
        // rest of the stream stands for the data.
        if (first) total = size - pos;
        break;
      }
      const int64_t data = at + 8;
      const int64_t length = GetBE32(h);
      total += std::min(length, size - data);
      at = data + length + 4;  // past the CRC
    }
  } catch (...) {
    // What was counted stands.
  }
  Stream->SetPosition(pos);
  return total;
}

// The bytes the image data inflates to: each row (of each pass of an
// interlaced image) with its filter byte, at the file's bits per pixel.
int64_t InflatedBytes(const TPNGReader& r) {
  int samples = 1;
  switch (r.colorType) {
    case PNG_COLOR_TYPE_RGB: samples = 3; break;
    case PNG_COLOR_TYPE_GRAY_ALPHA: samples = 2; break;
    case PNG_COLOR_TYPE_RGB_ALPHA: samples = 4; break;
    default: break;
  }
  const uint64_t bits = uint64_t(samples) * uint64_t(r.bitDepth);
  unsigned __int128 total = 0;
  const bool interlaced = r.interlace != PNG_INTERLACE_NONE;
  for (int pass = 0; pass < (interlaced ? 7 : 1); ++pass) {
    const uint64_t rows = interlaced ? PNG_PASS_ROWS(uint64_t(r.height), pass) : r.height;
    const uint64_t cols = interlaced ? PNG_PASS_COLS(uint64_t(r.width), pass) : r.width;
    if (rows == 0 || cols == 0) continue;
    total += (unsigned __int128)rows * (1 + (cols * bits + 7) / 8);
  }
  return total > (unsigned __int128)INT64_MAX ? INT64_MAX : int64_t(total);
}

// A new alpha channel for Bitmap, allocated but not filled: the reader
// writes each pixel as its row decodes, and what it never reaches stays as
// the allocation gave it (0, transparent), untouched.
TVXBitmap* UnfilledAlphaChannel(TVXBitmap* Bitmap) {
  auto alpha = std::make_unique<TVXBitmap>();
  alpha->SetLocation(Bitmap->Location() == vxTBitmap ? vxMemory : Bitmap->Location());
  if (!alpha->Allocate(Bitmap->Width(), Bitmap->Height(), vx8g)) return nullptr;
  alpha->SetFull(false);
  const std::unique_ptr<TVXBitmap> previous = Bitmap->SetAlphaChannel(std::move(alpha));
  return Bitmap->AlphaChannel();
}

void ReadPNG(TStream* Stream, TVXBitmap* Bitmap, TIOParamsVals& P, TProgressRec& Progress, bool Preview,
             const TVXRowSink* Rows) {
  TPNGReader r;
  r.stream = Stream;
  r.aborting = Progress.Aborting;
  r.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &r, PNGErrorFn, PNGWarningFn);
  if (r.png != nullptr) r.info = png_create_info_struct(r.png);
  if (r.png == nullptr || r.info == nullptr) {
    *Progress.Aborting = true;
    return;
  }
  if (!DecodeHeader(r, P.IsNativePixelFormat, Rows != nullptr && Rows->Rgb)) {
    *Progress.Aborting = true;
    return;
  }
  CollectTexts(r, P);
  ReadBackground(r, P);
  FillParams(r, P);
  if (Preview) return;
  if (Bitmap == nullptr) {
    *Progress.Aborting = true;
    return;
  }

  const int32_t w = int32_t(r.width), h = int32_t(r.height);
  TVXPixelFormat pf = vx24RGB;
  if (r.bitDepth == 1 && r.colorType != PNG_COLOR_TYPE_PALETTE)
    pf = vx1g;
  else if (r.native && r.colorType == PNG_COLOR_TYPE_PALETTE)
    pf = vx8p;
  else if (r.native && r.bitDepth == 8)
    pf = vx8g;
  else if (r.native && r.bitDepth == 16)
    pf = vx16g;
  const bool onePalette =
      r.bitDepth == 1 && r.colorType == PNG_COLOR_TYPE_PALETTE && pf == vx24RGB && r.channels != 4;
  // The images that keep their samples take their alpha from the
  // transparency table.
  if (pf == vx8p || pf == vx1g) {
    png_bytep trans = nullptr;
    int numTrans = 0;
    png_color_16p transColor = nullptr;
    if (png_get_tRNS(r.png, r.info, &trans, &numTrans, &transColor) != 0) {
      if (pf == vx8p && trans != nullptr && numTrans > 0) {
        r.trans = trans;
        r.numTrans = numTrans;
      } else if (pf == vx1g && transColor != nullptr) {
        r.clearGrey = transColor->gray & 1;
      }
    }
  }
  const bool withAlpha = r.channels == 4 || r.numTrans > 0 || r.clearGrey >= 0;
  // What the image will hold, weighed before anything is allocated for it:
  // the image data must be able to code the rows (a file far shorter than
  // its header declares is damage), the picture and its alpha channel must
  // fit the pixel limit and the memory, and the load limit must allow them
  // and, for an interlaced image, the pixels of the passes held.
  if (!VXDeclaredDataPlausible(ImageDataBytes(Stream), InflatedBytes(r), kDeflateMaxExpansion) ||
      !VXImageSizeAllowed(w, h, VXPixelFormatBitCount[pf] + (withAlpha ? 8 : 0))) {
    *Progress.Aborting = true;
    return;
  }
  {
    TVXLoadBudget budget;
    int64_t need = int64_t(w) * h * (withAlpha ? 2 : 1);
    for (int pass = 0; r.passes > 1 && pass < kHeldPasses; ++pass)
      need += int64_t(PassOf(r, pass).Rows) * PassOf(r, pass).Cols;
    if (!budget.TryTake(need)) {
      *Progress.Aborting = true;
      budget.Take(need);
    }
  }
  // Images read in one pass as colour rows may go to the sink, row by row.
  if (Rows != nullptr && Rows->Start && Rows->Row && pf == vx24RGB && !onePalette && r.passes == 1 &&
      (r.channels == 3 || r.channels == 4) && r.rgb == Rows->Rgb) {
    if (Rows->Start(w, h, r.channels == 4)) {
      r.colour.assign(size_t(w) * 3, 0);
      if (r.channels == 4) {
        r.rgba.assign(size_t(w) * 4, 0);
        r.alpha.assign(size_t(w), 0);
      }
      Progress.per1 = 100.0 / double(h);
      Progress.val = 0;
      bool ok = StreamRows(r, *Rows, Progress);
      if (ok && !*Progress.Aborting) ok = FinishRead(r);
      if (!ok) *Progress.Aborting = true;
      return;
    }
  }
  if (!Bitmap->Allocate(w, h, pf)) {
    *Progress.Aborting = true;
    return;
  }
  if (pf == vx8p) {
    Bitmap->SetPaletteUsed(1 << P.BitsPerSample());
    for (int32_t i = 0; i < P.ColorMapCount() && i < Bitmap->PaletteLength(); ++i)
      Bitmap->SetPalette(i, P.fColorMap[size_t(i)]);
  }
  TVXBitmap* alpha = nullptr;
  if (withAlpha) {
    alpha = UnfilledAlphaChannel(Bitmap);
    if (alpha == nullptr) {
      *Progress.Aborting = true;
      return;
    }
  } else {
    Bitmap->RemoveAlphaChannel(false, 0);
  }

  Progress.per1 = 100.0 / (double(h) * r.passes);
  Progress.val = 0;
  if (r.channels == 4 || r.passes > 1) r.rgba.assign((size_t(w) * size_t(r.pixelBits) + 7) / 8, 0);
  if (onePalette) {
    r.packed.assign(size_t(w) / 8 + 1, 0);
    // An index that the palette does not have reads black.
    r.palette.assign(2, TRGB{0, 0, 0});
    for (int32_t i = 0; i < 2 && i < P.ColorMapCount(); ++i) r.palette[size_t(i)] = P.fColorMap[size_t(i)];
  }

  bool ok = r.passes > 1 ? DecodeInterlaced(r, Bitmap, alpha, Progress, onePalette)
                         : DecodeRows(r, Bitmap, alpha, Progress, onePalette);
  // An interlaced stream that ended early shows the rest of its held passes
  // in a picture of ordinary size; a larger one is left as it stands, for
  // their few pixels would cost all of its memory.
  if (r.passes > 1 && (int64_t(Bitmap->RowLen()) + (alpha != nullptr ? w : 0)) * h <= kPlaceOnFailureBytes)
    PlaceHeldRows(r, Bitmap, alpha, onePalette, h);
  if (ok && !*Progress.Aborting) ok = FinishRead(r);
  if (!ok) *Progress.Aborting = true;
}

}  // namespace

void VXReadPNGStream(TStream* Stream, TVXBitmap* Bitmap, TIOParamsVals& IOParams, TProgressRec& Progress,
                     bool Preview, const TVXRowSink* Rows) {
  bool localAbort = false;
  // The caller's record never keeps the address of the local flag, whatever
  // way the read ends.
  struct TLocalFlag {
    TProgressRec& Progress;
    bool* Local;
    ~TLocalFlag() {
      if (Progress.Aborting == Local) Progress.Aborting = nullptr;
    }
  } restore{Progress, &localAbort};
  if (Progress.Aborting == nullptr) Progress.Aborting = &localAbort;
  try {
    if (Stream == nullptr) throw EVXException("No stream");
    ReadPNG(Stream, Bitmap, IOParams, Progress, Preview, Rows);
  } catch (const EVXLoadLimitExceeded&) {
    *Progress.Aborting = true;
    throw;
  } catch (const std::exception& e) {
    if (std::string(e.what()) ==
        "vxvision.dll, vxvision32.dll, vxvision64.dll, vxlib.dll, vxlib32.dll or vxlib64.dll not found")
      throw;
    *Progress.Aborting = true;
  }
}

bool VXIsPNGStream(TStream* Stream) {
  if (Stream == nullptr) return false;
  const int64_t pos = Stream->Position();
  uint8_t sig[8] = {0};
  int64_t got = 0;
  try {
    got = Stream->Read(sig, 8);
  } catch (...) {
    got = 0;
  }
  Stream->SetPosition(pos);
  if (got < 4) return false;
  return png_sig_cmp(sig, 0, 4) == 0;
}
