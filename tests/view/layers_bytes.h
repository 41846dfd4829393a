// Layers streams written byte by byte: the header and version-2 blocks
// naming images at chosen positions, and raw dumps of images (zlib or not).
#pragma once
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "core/bitmap.h"
#include "core/streams.h"

// The header and N version-2 blocks (43 bytes each) of a layers stream,
// written field by field; block i names the image at At[i] (an absolute
// position). Images and whatever else follow are appended by the caller.
struct TLayersBytes {
  std::vector<uint8_t> d;
  void I32(int32_t v) {
    for (int i = 0; i < 4; ++i) d.push_back(uint8_t(uint32_t(v) >> (8 * i)));
  }
  void F64(double v) {
    uint64_t u;
    std::memcpy(&u, &v, 8);
    for (int i = 0; i < 8; ++i) d.push_back(uint8_t(u >> (8 * i)));
  }
  void Append(const void* p, size_t n) {
    const auto* b = static_cast<const uint8_t*>(p);
    d.insert(d.end(), b, b + n);
  }
  static constexpr int64_t kBlock = 43;
  TLayersBytes(int32_t Version, int32_t Compression, const std::vector<int64_t>& At) {
    Append("VEXLANELAYERS", 13);
    I32(Version);
    I32(Compression);
    I32(int32_t(At.size()));
    for (const int64_t pos : At) {
      d.push_back(1);  // visible
      d.push_back(0);  // box
      I32(150);        // transparency
      I32(4);          // pos
      I32(6);
      d.push_back(1);  // cropped
      d.push_back(0);  // locked
      d.push_back(1);  // magnify
      F64(2.5);
      d.push_back(1);  // ellipse
      d.push_back(1);  // operation
      I32(8);          // resized
      I32(9);
      I32(int32_t(uint32_t(uint64_t(pos))));
      I32(int32_t(uint32_t(uint64_t(pos) >> 32)));
    }
  }
  // Where the images start after N blocks.
  static int64_t AfterBlocks(size_t N) { return 25 + kBlock * int64_t(N); }
};

// The raw dump of Image, zlib-compressed when Zlib.
inline std::vector<uint8_t> Dump(TVXBitmap& Image, bool Zlib) {
  TMemoryStream raw;
  Image.SaveRAWToBufferOrStream(nullptr, &raw, true);
  const auto* r = static_cast<const uint8_t*>(raw.Memory());
  if (!Zlib) return std::vector<uint8_t>(r, r + raw.Size());
  uLongf len = compressBound(uLong(raw.Size()));
  std::vector<uint8_t> z(len);
  EXPECT_EQ(compress2(z.data(), &len, r, uLong(raw.Size()), Z_DEFAULT_COMPRESSION), Z_OK);
  z.resize(len);
  return z;
}
