// Layers streams written byte by byte: the header and version-2 blocks
// naming images at chosen positions, and raw dumps of images (zlib or not).
#pragma once
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <vector>

#include "core/bitmap.h"
#include "core/byteorder.h"
#include "core/streams.h"

// The header and N version-2 blocks (43 bytes each) of a layers stream,
// written field by field; block i names the image at At[i] (an absolute
// position). Images and whatever else follow are appended by the caller.
struct TLayersBytes : TVXByteWriter {
  static constexpr int64_t kBlock = 43;
  TLayersBytes(int32_t Version, int32_t Compression, const std::vector<int64_t>& At) {
    Bytes("VEXLANELAYERS", 13);
    I32(Version);
    I32(Compression);
    I32(int32_t(At.size()));
    for (const int64_t pos : At) {
      U8(1);     // visible
      U8(0);     // box
      I32(150);  // transparency
      I32(4);    // pos
      I32(6);
      U8(1);  // cropped
      U8(0);  // locked
      U8(1);  // magnify
      F64(2.5);
      U8(1);  // ellipse
      U8(1);  // operation
      I32(8);  // resized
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
