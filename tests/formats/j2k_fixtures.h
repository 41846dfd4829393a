// JPEG 2000 code streams of a given SIZ marker for the readers' tests: the
// main header (SIZ, COD, QCD), one empty tile-part of tile 0 and EOC, as
// the encoder of a flat grey picture writes them, and the JP2 file around
// such a stream.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace j2ktest {

inline void Put16(std::vector<uint8_t>& v, uint32_t x) { v.insert(v.end(), {uint8_t(x >> 8), uint8_t(x)}); }
inline void Put32(std::vector<uint8_t>& v, uint32_t x) {
  Put16(v, x >> 16);
  Put16(v, x & 0xFFFF);
}

// An image of W x H pixels in tiles of TileW x TileH (both grids at 0) with
// Components 8-bit components.
inline std::vector<uint8_t> CodeStream(uint32_t W, uint32_t H, uint32_t TileW, uint32_t TileH, uint16_t Components) {
  std::vector<uint8_t> s = {0xFF, 0x4F, 0xFF, 0x51};
  Put16(s, 38 + 3u * Components);
  Put16(s, 0);
  for (uint32_t v : {W, H, 0u, 0u, TileW, TileH, 0u, 0u}) Put32(s, v);
  Put16(s, Components);
  for (uint16_t c = 0; c < Components; ++c) s.insert(s.end(), {7, 1, 1});
  // COD: no precincts, LRCP, one layer, no transform, 5 levels, 64 x 64
  // code-blocks, the reversible filter.
  s.insert(s.end(), {0xFF, 0x52, 0x00, 0x0C, 0, 0, 0, 1, 0, 5, 4, 4, 0, 1});
  // QCD: no quantisation, guard bits 2, the sixteen sub-bands' exponents.
  s.insert(s.end(), {0xFF, 0x5C, 0x00, 0x13, 0x40});
  s.insert(s.end(), 16, 0x40);
  // SOT of tile 0 (one tile-part of 15 bytes), SOD, an empty packet, EOC.
  s.insert(s.end(), {0xFF, 0x90, 0x00, 0x0A, 0, 0, 0, 0, 0, 15, 0, 1, 0xFF, 0x93, 0x00, 0xFF, 0xD9});
  return s;
}

// The code stream made Bytes long by a comment (COM) after its SIZ marker.
inline std::vector<uint8_t> Padded(std::vector<uint8_t> Stream, size_t Bytes) {
  const size_t at = 4 + (size_t(Stream[4]) << 8 | Stream[5]);
  const size_t text = Bytes > Stream.size() + 6 ? Bytes - Stream.size() - 6 : 0;
  std::vector<uint8_t> com = {0xFF, 0x64};
  Put16(com, uint32_t(text + 4));
  Put16(com, 1);  // Latin text
  com.insert(com.end(), text, 'c');
  Stream.insert(Stream.begin() + std::ptrdiff_t(at), com.begin(), com.end());
  return Stream;
}

// The JP2 file of signature, file type, header (image header, colour by
// enumeration: grey) and the code stream.
inline std::vector<uint8_t> InJP2(const std::vector<uint8_t>& Stream, uint32_t W, uint32_t H, uint16_t Components) {
  std::vector<uint8_t> f;
  auto box = [](std::vector<uint8_t>& To, const char* Type, const std::vector<uint8_t>& Body) {
    Put32(To, uint32_t(Body.size() + 8));
    To.insert(To.end(), Type, Type + 4);
    To.insert(To.end(), Body.begin(), Body.end());
  };
  box(f, "jP  ", {0x0D, 0x0A, 0x87, 0x0A});
  box(f, "ftyp", {'j', 'p', '2', ' ', 0, 0, 0, 0, 'j', 'p', '2', ' '});
  std::vector<uint8_t> ihdr, colr, header;
  Put32(ihdr, H);
  Put32(ihdr, W);
  Put16(ihdr, Components);
  ihdr.insert(ihdr.end(), {7, 7, 0, 0});
  colr = {1, 0, 0};
  Put32(colr, 17);
  box(header, "ihdr", ihdr);
  box(header, "colr", colr);
  box(f, "jp2h", header);
  box(f, "jp2c", Stream);
  return f;
}

}  // namespace j2ktest
