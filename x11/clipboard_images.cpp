/*
 * Converts between packed DIBs and PNG or BMP files. A DIB is unpacked into top-down 8-bit RGB for
 * libpng's simplified writer. A PNG is decoded straight into a 24-bit bottom-up DIB behind a
 * 40-byte header written here. The BMP conversions only add or strip the 14-byte file header, and
 * TableBytes tells where the rows begin. All header fields are read and written little-endian,
 * whatever the host's byte order.
 */
#include "x11/clipboard_images.h"

#include <png.h>

#include <cstring>

namespace {

uint32_t U32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
uint16_t U16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
void Put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}
void Put16(uint8_t* p, uint16_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}

constexpr uint32_t kBI_RGB = 0, kBI_BITFIELDS = 3, kBI_ALPHABITFIELDS = 6;

// The bytes between a DIB's header and its rows: the colour table of a DIB
// of 8 bits or fewer, the masks that follow a 40-byte header. -1 when it
// declares more colours than a table may hold.
int64_t TableBytes(uint32_t HeaderSize, uint16_t BitCount, uint32_t Compression, uint32_t ClrUsed) {
  if (BitCount <= 8) {
    const uint32_t most = 1u << BitCount;
    if (ClrUsed > most) return -1;
    return int64_t(ClrUsed ? ClrUsed : most) * 4;
  }
  if (HeaderSize == 40 && Compression == kBI_BITFIELDS) return 12;
  if (HeaderSize == 40 && Compression == kBI_ALPHABITFIELDS) return 16;
  return 0;
}

}  // namespace

bool VXDIBToPNG(const uint8_t* DIB, size_t Size, std::vector<uint8_t>& PNG) {
  if (!DIB || Size < 40) return false;
  const uint32_t hs = U32(DIB);
  if (hs < 40 || hs > Size) return false;
  // Both values are read as signed 32-bit; a positive height means the rows are stored bottom-up.
  const int64_t w = int32_t(U32(DIB + 4)), hRaw = int32_t(U32(DIB + 8));
  const uint16_t bpp = U16(DIB + 14);
  const uint32_t comp = U32(DIB + 16), clrUsed = U32(DIB + 32);
  const int64_t h = hRaw < 0 ? -hRaw : hRaw;
  // The pixel limit is checked before rgb is allocated. Only BI_RGB passes, so a DIB with masks is
  // refused here.
  if (w <= 0 || h <= 0 || w * h > VXClipboardImagePixelLimit || comp != kBI_RGB) return false;
  if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 24 && bpp != 32) return false;
  const int64_t table = TableBytes(hs, bpp, comp, clrUsed);
  if (table < 0 || int64_t(hs) + table > int64_t(Size)) return false;
  const uint8_t* colours = DIB + hs;
  // An index at or beyond the table's length gives a black pixel.
  const int64_t colourCount = bpp <= 8 ? table / 4 : 0;
  // Each row is padded to 4 bytes: w = 3 at 24 bits gives (72 + 31) / 32 * 4 = 12.
  const int64_t row = (w * bpp + 31) / 32 * 4;
  const uint8_t* pixels = DIB + hs + table;
  if (row * h > int64_t(Size) - int64_t(hs) - table) return false;

  std::vector<uint8_t> rgb(size_t(w * h * 3));
  for (int64_t y = 0; y < h; ++y) {
    // For a bottom-up DIB, output row y comes from stored row h - 1 - y.
    const uint8_t* src = pixels + (hRaw > 0 ? h - 1 - y : y) * row;
    uint8_t* dst = rgb.data() + y * w * 3;
    for (int64_t x = 0; x < w; ++x, dst += 3) {
      if (bpp >= 24) {
        const uint8_t* p = src + x * (bpp / 8);
        dst[0] = p[2];
        dst[1] = p[1];
        dst[2] = p[0];
        continue;
      }
      const int64_t bit = x * bpp;
      // Pixels are packed from the high bit down: at 4 bits, x = 3 is bit 12, i.e. byte 1 with
      // shift 8 - 4 - 4 = 0, the low nibble.
      const unsigned index = (src[bit / 8] >> (8 - bpp - bit % 8)) & ((1u << bpp) - 1);
      if (index < colourCount) {
        const uint8_t* c = colours + index * 4;
        dst[0] = c[2];
        dst[1] = c[1];
        dst[2] = c[0];
      } else {
        dst[0] = dst[1] = dst[2] = 0;
      }
    }
  }
  png_image img;
  std::memset(&img, 0, sizeof img);
  img.version = PNG_IMAGE_VERSION;
  img.width = png_uint_32(w);
  img.height = png_uint_32(h);
  img.format = PNG_FORMAT_RGB;
  png_alloc_size_t bytes = 0;
  // The first call, with no buffer, only measures the PNG; the second writes it. A stride of 0
  // lets libpng take the packed row length.
  if (!png_image_write_to_memory(&img, nullptr, &bytes, 0, rgb.data(), 0, nullptr)) return false;
  PNG.assign(size_t(bytes), 0);
  const bool ok = png_image_write_to_memory(&img, PNG.data(), &bytes, 0, rgb.data(), 0, nullptr) != 0;
  png_image_free(&img);
  if (!ok) return false;
  PNG.resize(size_t(bytes));
  return true;
}

bool VXDIBToBMP(const uint8_t* DIB, size_t Size, std::vector<uint8_t>& BMP) {
  // The upper bound keeps 14 + Size within the file header's 32-bit size field.
  if (!DIB || Size < 40 || Size > UINT32_MAX - 14) return false;
  const uint32_t hs = U32(DIB);
  if (hs < 40 || hs > Size) return false;
  const int64_t table = TableBytes(hs, U16(DIB + 14), U32(DIB + 16), U32(DIB + 32));
  if (table < 0 || int64_t(hs) + table > int64_t(Size)) return false;
  BMP.assign(14 + Size, 0);
  BMP[0] = 'B';
  BMP[1] = 'M';
  Put32(&BMP[2], uint32_t(14 + Size));
  Put32(&BMP[10], uint32_t(14 + hs + table));
  std::memcpy(&BMP[14], DIB, Size);
  return true;
}

bool VXPNGToDIB(const uint8_t* PNG, size_t Size, std::vector<uint8_t>& DIB) {
  if (!PNG || Size == 0) return false;
  png_image img;
  std::memset(&img, 0, sizeof img);
  img.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&img, PNG, Size)) return false;
  const int64_t w = img.width, h = img.height;
  // w = 5 gives (15 + 3) / 4 * 4 = 16 bytes per row.
  const int64_t row = (w * 3 + 3) / 4 * 4;
  // The INT32_MAX bound keeps the row stride and biSizeImage within 32 bits.
  if (w <= 0 || h <= 0 || w * h > VXClipboardImagePixelLimit || row * h > INT32_MAX - 40) {
    png_image_free(&img);
    return false;
  }
  img.format = PNG_FORMAT_BGR;
  DIB.assign(size_t(40 + row * h), 0);
  png_color white{255, 255, 255};
  // A negative stride stores the rows bottom-up, as the DIB holds them.
  if (!png_image_finish_read(&img, &white, DIB.data() + 40, -png_int_32(row), nullptr)) {
    png_image_free(&img);
    DIB.clear();
    return false;
  }
  uint8_t* p = DIB.data();
  // Fields not written here stay zero from the assign above.
  Put32(p, 40);
  Put32(p + 4, uint32_t(w));
  Put32(p + 8, uint32_t(h));
  Put16(p + 12, 1);
  Put16(p + 14, 24);
  Put32(p + 16, kBI_RGB);
  Put32(p + 20, uint32_t(row * h));
  return true;
}

bool VXBMPToDIB(const uint8_t* BMP, size_t Size, std::vector<uint8_t>& DIB) {
  if (!BMP || Size < 14 + 40 || BMP[0] != 'B' || BMP[1] != 'M') return false;
  const uint32_t off = U32(BMP + 10), hs = U32(BMP + 14);
  if (hs < 40 || hs > Size - 14) return false;
  const uint8_t* header = BMP + 14;
  const int64_t table = TableBytes(hs, U16(header + 14), U32(header + 16), U32(header + 32));
  // The rows' offset must lie past the header and table and inside the file. Bytes between the
  // table and the rows are dropped.
  if (table < 0 || 14 + int64_t(hs) + table > int64_t(off) || off >= Size) return false;
  DIB.assign(header, header + hs + table);
  DIB.insert(DIB.end(), BMP + off, BMP + Size);
  return true;
}
