// Helpers of the PNG codec tests: PNG files written straight with libpng (fixtures
// the library's writer would not make), a chunk lister, and encoding through the
// library into memory.
#pragma once

#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "codecs/png.h"
#include "core/bitmap.h"
#include "core/mask.h"
#include "core/streams.h"
#include "io/params.h"

namespace pngtest {

struct Chunk {
  std::string Type;
  std::vector<uint8_t> Data;
};

inline uint32_t BE32(const uint8_t* p) { return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3]; }

// Lists the chunks in file order, starting at byte 8, just past the signature. Each chunk takes 12
// bytes of length, type and CRC plus its data; the CRC is not checked. An IHDR of length 13 at
// byte 8 has its data at bytes 16 to 28, and the next chunk starts at byte 33. The walk stops at
// the first chunk whose declared length runs past the end, so a cut-off file gives the chunks
// before the cut.
inline std::vector<Chunk> Chunks(const std::vector<uint8_t>& png) {
  std::vector<Chunk> out;
  size_t pos = 8;
  while (pos + 12 <= png.size()) {
    const uint32_t len = BE32(&png[pos]);
    if (pos + 12 + len > png.size()) break;
    out.push_back({std::string(reinterpret_cast<const char*>(&png[pos + 4]), 4),
                   std::vector<uint8_t>(png.begin() + long(pos) + 8, png.begin() + long(pos) + 8 + long(len))});
    pos += 12 + len;
  }
  return out;
}

// Returns the first chunk of that type, or null when there is none; the pointer points into cs.
inline const Chunk* Find(const std::vector<Chunk>& cs, const std::string& type) {
  for (const auto& c : cs)
    if (c.Type == type) return &c;
  return nullptr;
}

// Colour type and bit depth from IHDR.
inline int ColorType(const std::vector<uint8_t>& png) { return png.size() > 25 ? png[25] : -1; }
// IHDR data starts at byte 16, and width and height take eight bytes of it, so bit depth is byte
// 24 and colour type byte 25.
inline int BitDepth(const std::vector<uint8_t>& png) { return png.size() > 24 ? png[24] : -1; }

// Raw PNG encoding with libpng of rows given as file samples.
struct RawImage {
  int Width = 0, Height = 0, BitDepth = 8, ColorType = PNG_COLOR_TYPE_RGB;
  bool Interlaced = false;
  std::vector<png_color> Palette;
  std::vector<png_byte> Trans;
  bool HasTransColor = false;  // a grey or RGB value that is transparent
  png_color_16 TransColor{};
  // One entry of file samples per row; Encode reads Rows[y] for every y below Height, so it must
  // hold at least Height rows.
  std::vector<std::vector<uint8_t>> Rows;
  std::vector<std::pair<std::string, std::string>> Texts;
  std::vector<std::pair<std::string, std::string>> InternationalTexts;  // iTXt
  bool HasPhys = false;
  png_uint_32 PpmX = 0, PpmY = 0;
  bool HasBackground = false;
  png_color_16 Background{};
};

// libpng's write callback: the io pointer is the vector that Encode passes to png_set_write_fn.
inline void AppendBytes(png_structp png, png_bytep data, size_t len) {
  auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + len);
}
inline void NoFlush(png_structp) {}

inline std::vector<uint8_t> Encode(const RawImage& img) {
  std::vector<uint8_t> out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // libpng jumps back here on any error, so a fixture libpng refuses comes out as an empty vector.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return {};
  }
  // Benign errors become warnings and palette indices go unchecked, so fixtures that a strict
  // writer would refuse can still be written.
  png_set_benign_errors(png, 1);
  png_set_check_for_invalid_index(png, 0);
  png_set_write_fn(png, &out, AppendBytes, NoFlush);
  png_set_IHDR(png, info, png_uint_32(img.Width), png_uint_32(img.Height), img.BitDepth, img.ColorType,
               img.Interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  if (!img.Palette.empty()) png_set_PLTE(png, info, img.Palette.data(), int(img.Palette.size()));
  if (!img.Trans.empty()) png_set_tRNS(png, info, img.Trans.data(), int(img.Trans.size()), nullptr);
  if (img.HasTransColor) png_set_tRNS(png, info, nullptr, 0, &img.TransColor);
  if (img.HasBackground) png_set_bKGD(png, info, &img.Background);
  if (img.HasPhys) png_set_pHYs(png, info, img.PpmX, img.PpmY, PNG_RESOLUTION_METER);
  // tEXt entries come first, then iTXt; key and text point into img's strings.
  std::vector<png_text> texts(img.Texts.size() + img.InternationalTexts.size());
  for (size_t i = 0; i < texts.size(); ++i) {
    const bool intl = i >= img.Texts.size();
    const auto& t = intl ? img.InternationalTexts[i - img.Texts.size()] : img.Texts[i];
    std::memset(&texts[i], 0, sizeof(png_text));
    texts[i].compression = intl ? PNG_ITXT_COMPRESSION_NONE : PNG_TEXT_COMPRESSION_NONE;
    texts[i].key = const_cast<char*>(t.first.c_str());
    texts[i].text = const_cast<char*>(t.second.c_str());
    if (intl)
      texts[i].itxt_length = t.second.size();
    else
      texts[i].text_length = t.second.size();
  }
  if (!texts.empty()) png_set_text(png, info, texts.data(), int(texts.size()));
  png_write_info(png, info);
  // This returns seven passes for Adam7 and one otherwise. Each pass takes every full row and
  // libpng picks that pass's pixels from it.
  const int passes = png_set_interlace_handling(png);
  for (int p = 0; p < passes; ++p)
    for (int y = 0; y < img.Height; ++y) png_write_row(png, img.Rows[size_t(y)].data());
  // With no info, only the end of the file (IEND) is written.
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return out;
}

// Reads PNG bytes through the library's reader.
inline bool Decode(const std::vector<uint8_t>& data, TVXBitmap& bmp, TIOParamsVals& params) {
  TVXMemStream s(data.data(), int64_t(data.size()));
  bool aborting = false;
  TProgressRec pr;
  pr.Aborting = &aborting;
  bmp.RemoveAlphaChannel(false, 0);
  VXReadPNGStream(&s, &bmp, params, pr, false);
  // True unless the reader set the aborting flag through the progress record.
  return !aborting;
}

// Writes a bitmap through the library's writer (its alpha channel as the mask).
inline std::vector<uint8_t> EncodeBitmap(TVXBitmap& bmp, TIOParamsVals& params) {
  TMemoryStream s;
  bool aborting = false;
  TProgressRec pr;
  pr.Aborting = &aborting;
  TVXMask mask;
  TVXMask* m = nullptr;
  // The mask is filled from the alpha channel and lives only for this call; without alpha the
  // writer gets no mask.
  if (bmp.HasAlphaChannel()) {
    bmp.AlphaChannel()->CopyToTVXMask(&mask);
    m = &mask;
  }
  VXWritePNGStream(&s, &bmp, params, pr, m);
  const auto* p = static_cast<const uint8_t*>(s.Memory());
  // The stream's bytes are copied out before the stream is destroyed.
  return std::vector<uint8_t>(p, p + s.Size());
}

inline bool HavePngcheck() {
  struct stat st;
  // Only checks that the fixed path exists.
  return stat("/usr/bin/pngcheck", &st) == 0;
}

// pngcheck's verdict on the bytes (true when it accepts them).
inline bool PngcheckAccepts(const std::vector<uint8_t>& data, const std::string& name) {
  // Uses TMPDIR when it is set and not empty, else /tmp; the pid and name keep concurrent runs
  // apart.
  const std::string path = std::string(std::getenv("TMPDIR") && *std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") +
                           "/vx-pngcheck-" + std::to_string(::getpid()) + "-" + name + ".png";
  FILE* f = std::fopen(path.c_str(), "wb");
  // A file that cannot be created counts as not accepted.
  if (f == nullptr) return false;
  std::fwrite(data.data(), 1, data.size(), f);
  std::fclose(f);
  // Output is discarded; only an exit status of zero from the shell counts as acceptance.
  const int rc = std::system(("/usr/bin/pngcheck -q '" + path + "' >/dev/null 2>&1").c_str());
  std::remove(path.c_str());
  return rc == 0;
}

}  // namespace pngtest
