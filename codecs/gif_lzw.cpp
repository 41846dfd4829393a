// The LZW coder of GIF image data: codes packed least significant bit first,
// the width growing when the next free code passes the current maximum (no
// early change), 12-bit codes at most.
#include <algorithm>
#include <cstring>
#include <vector>

#include "codecs/gif.h"
#include "core/streams.h"

namespace {

constexpr int32_t kMaxCodes = 4096;
constexpr int32_t kMaxWidth = 12;

// The pixel cursor shared by both directions: rows in order, or the four
// interlace passes (0, 8, 16, ...; 4, 12, ...; 2, 6, ...; 1, 3, ...).
class TPixelCursor {
 public:
  TPixelCursor(int32_t Height, int32_t Width, bool Interlaced)
      : fHeight(Height), fWidth(Width), fInterlaced(Interlaced), fDone(Height <= 0 || Width <= 0) {}
  bool Done() const { return fDone; }
  size_t Offset() const { return size_t(fRow) * size_t(fWidth) + size_t(fCol); }
  void Advance() {
    if (fDone) return;
    if (++fCol < fWidth) return;
    fCol = 0;
    if (!fInterlaced) {
      if (++fRow >= fHeight) fDone = true;
      return;
    }
    static constexpr int32_t kStart[4] = {0, 4, 2, 1}, kStep[4] = {8, 8, 4, 2};
    fRow += kStep[fPass];
    while (fRow >= fHeight) {
      if (++fPass >= 4) {
        fDone = true;
        return;
      }
      fRow = kStart[fPass];
    }
  }

 private:
  int32_t fHeight, fWidth;
  bool fInterlaced;
  bool fDone;
  int32_t fRow = 0, fCol = 0, fPass = 0;
};

}  // namespace

void VXGIFLZWDecode(TStream* Stream, int32_t Height, int32_t Width, bool Interlaced, uint8_t* FData) {
  const int64_t p0 = Stream->Position();
  auto fail = [&] { Stream->SetPosition(p0); };
  uint8_t s = 0;
  if (Stream->Read(&s, 1) != 1 || s < 2 || s > 9) {
    fail();
    return;
  }
  // The whole data chain of the frame.
  std::vector<uint8_t> data;
  for (;;) {
    uint8_t n = 0;
    if (Stream->Read(&n, 1) != 1 || n == 0) break;
    const size_t at = data.size();
    data.resize(at + n);
    const int64_t got = std::max<int64_t>(0, Stream->Read(data.data() + at, n));
    data.resize(at + size_t(got));
    if (got < n) break;
  }
  if (data.empty()) return;

  const uint64_t totalBits = uint64_t(data.size()) * 8;
  uint64_t bitPos = 0;
  // Codes are read least significant bit first; bits past the data read 0.
  data.resize(data.size() + 3, 0);
  auto readCode = [&](int32_t width) {
    const size_t at = size_t(bitPos >> 3);
    const uint32_t word = uint32_t(data[at]) | uint32_t(data[at + 1]) << 8 | uint32_t(data[at + 2]) << 16;
    const uint32_t code = (word >> (bitPos & 7)) & ((1u << width) - 1);
    bitPos += uint64_t(width);
    return int32_t(code);
  };
  auto dataLeft = [&] { return bitPos < totalBits; };

  // The pixels are written in the order of the data (the rows of an
  // interlaced frame are put in their places at the end); pixels past the
  // frame are dropped. Each code of the table keeps where its string was
  // written: the string of the code before it, and the pixel that followed.
  // A string is copied from there, forward so that the code that names the
  // entry being made (its string overlaps its source by all but one pixel)
  // copies what it writes.
  const size_t total = Height > 0 && Width > 0 ? size_t(Height) * size_t(Width) : 0;
  size_t pos = 0;
  const int32_t clear = 1 << s, eoi = clear + 1;
  std::vector<size_t> where(kMaxCodes, 0);
  std::vector<uint16_t> length(kMaxCodes, 1);
  std::vector<uint8_t> firstByte(kMaxCodes, 0);
  for (int32_t i = 0; i < clear; ++i) firstByte[size_t(i)] = uint8_t(i);
  int32_t width = 0, next = 0, limit = 0, prev = 0;
  size_t prevStart = 0;  // where the string of prev was written
  bool full = false;

  // Writes the string of Code; returns its first pixel.
  auto output = [&](int32_t code) {
    const size_t start = pos;
    if (code <= eoi) {
      if (pos < total) FData[pos] = uint8_t(code);
      ++pos;
      return uint8_t(code);
    }
    const size_t n = length[size_t(code)];
    if (pos < total) {
      const size_t k = std::min(n, total - pos);
      const uint8_t* from = FData + where[size_t(code)];
      uint8_t* to = FData + pos;
      if (where[size_t(code)] + k <= pos)
        std::memcpy(to, from, k);
      else
        for (size_t i = 0; i < k; ++i) to[i] = from[i];
    }
    pos = start + n;
    return firstByte[size_t(code)];
  };
  // The entry of the string of Pre and the pixel after it where it was
  // written (the first of the code that follows).
  auto addEntry = [&](int32_t pre) {
    if (full) return;
    where[size_t(next)] = prevStart;
    length[size_t(next)] = uint16_t(length[size_t(pre)] + 1);
    firstByte[size_t(next)] = firstByte[size_t(pre)];
    ++next;
    if (next >= limit) {
      if (width < kMaxWidth) {
        ++width;
        limit <<= 1;
      } else {
        // The table stays as it is until the next Clear (a deferred clear).
        full = true;
      }
    }
  };
  // The rows of an interlaced frame, written in the order of its passes,
  // moved to their places.
  struct TRowOrder {
    uint8_t* Data;
    int32_t Height, Width;
    bool Interlaced;
    ~TRowOrder() {
      if (!Interlaced || Height <= 1 || Width <= 0) return;
      static constexpr int32_t kStart[4] = {0, 4, 2, 1}, kStep[4] = {8, 8, 4, 2};
      std::vector<int32_t> rowOf;  // the picture row of each row written
      rowOf.reserve(size_t(Height));
      for (int pass = 0; pass < 4; ++pass)
        for (int32_t r = kStart[pass]; r < Height; r += kStep[pass]) rowOf.push_back(r);
      const size_t w = size_t(Width);
      std::vector<uint8_t> held(w), moving(w);
      std::vector<bool> placed(size_t(Height), false);
      for (int32_t k = 0; k < Height; ++k) {
        if (placed[size_t(k)] || rowOf[size_t(k)] == k) continue;
        // The cycle through k: each row goes where it belongs, taking the
        // place of the row that goes on.
        std::memcpy(moving.data(), Data + size_t(k) * w, w);
        int32_t at = k;
        do {
          const int32_t to = rowOf[size_t(at)];
          std::memcpy(held.data(), Data + size_t(to) * w, w);
          std::memcpy(Data + size_t(to) * w, moving.data(), w);
          moving.swap(held);
          placed[size_t(at)] = true;
          at = to;
        } while (at != k);
      }
    }
  } order{FData, Height, Width, Interlaced};

  bool afterClear = true;  // data that does not start with Clear is read as if it did
  width = s + 1;
  next = eoi + 1;
  limit = 1 << width;
  while (dataLeft()) {
    int32_t code = readCode(width);
    if (code == clear) {
      width = s + 1;
      next = eoi + 1;
      limit = 1 << width;
      full = false;
      afterClear = true;
      continue;
    }
    if (afterClear) {
      afterClear = false;
      if (code == eoi) {
        if (dataLeft()) fail();
        return;
      }
      if (code >= next) code = 0;
      prevStart = pos;
      output(code);
      prev = code;
      continue;
    }
    if (code == eoi) return;
    if (code < next) {
      const size_t start = pos;
      output(code);
      addEntry(prev);
      prev = code;
      prevStart = start;
    } else if (code == next && !full) {
      addEntry(prev);
      const size_t start = pos;
      output(code);
      prev = code;
      prevStart = start;
    } else {
      fail();
      return;
    }
  }
}

void VXGIFLZWEncode(TStream* Stream, int32_t Height, int32_t Width, bool Interlaced, uint8_t* FData,
                    int32_t BitsPerPixel) {
  constexpr int32_t kHashSize = 5003, kHashShift = 4;
  const int32_t bits = std::clamp(BitsPerPixel, 2, 8);
  const uint8_t codeSize = uint8_t(bits);
  Stream->WriteBuffer(&codeSize, 1);

  const int32_t initWidth = bits + 1;
  int32_t width = initWidth;
  int32_t maxCode = (1 << width) - 1;
  const int32_t clear = 1 << bits, eoi = clear + 1;
  int32_t freeCode = clear + 2;
  bool clearFlag = false;
  uint32_t accum = 0;
  int32_t accumBits = 0;
  uint8_t block[256];
  int32_t blockLen = 0;
  std::vector<int32_t> htab(kHashSize, -1);
  std::vector<uint16_t> codetab(kHashSize, 0);

  auto flushBlock = [&] {
    if (blockLen == 0) return;
    const uint8_t n = uint8_t(blockLen);
    Stream->WriteBuffer(&n, 1);
    Stream->WriteBuffer(block, blockLen);
    blockLen = 0;
  };
  auto charOut = [&](uint8_t c) {
    block[blockLen++] = c;
    if (blockLen >= 254) flushBlock();
  };
  auto outCode = [&](int32_t code) {
    accum |= uint32_t(code) << accumBits;
    accumBits += width;
    while (accumBits >= 8) {
      charOut(uint8_t(accum & 0xFF));
      accum >>= 8;
      accumBits -= 8;
    }
    if (freeCode > maxCode || clearFlag) {
      if (clearFlag) {
        width = initWidth;
        maxCode = (1 << width) - 1;
        clearFlag = false;
      } else {
        ++width;
        maxCode = width == kMaxWidth ? kMaxCodes : (1 << width) - 1;
      }
    }
  };

  TPixelCursor cursor(Height, Width, Interlaced);
  // Without pixels the data is Clear and End of Information.
  int32_t ent = 0;
  const bool any = !cursor.Done();
  if (any) {
    ent = FData[cursor.Offset()] & ((1 << bits) - 1);
    cursor.Advance();
  }
  outCode(clear);
  if (any) {
    for (; !cursor.Done(); cursor.Advance()) {
      const int32_t c = FData[cursor.Offset()] & ((1 << bits) - 1);
      const int32_t fcode = (c << kMaxWidth) + ent;
      int32_t i = (c << kHashShift) ^ ent;
      if (htab[size_t(i)] == fcode) {
        ent = codetab[size_t(i)];
        continue;
      }
      bool found = false;
      if (htab[size_t(i)] >= 0) {
        const int32_t disp = i == 0 ? 1 : kHashSize - i;
        do {
          i -= disp;
          if (i < 0) i += kHashSize;
          if (htab[size_t(i)] == fcode) {
            ent = codetab[size_t(i)];
            found = true;
            break;
          }
        } while (htab[size_t(i)] > 0);
      }
      if (found) continue;
      outCode(ent);
      ent = c;
      if (freeCode < kMaxCodes) {
        codetab[size_t(i)] = uint16_t(freeCode++);
        htab[size_t(i)] = fcode;
      } else {
        std::fill(htab.begin(), htab.end(), -1);
        freeCode = clear + 2;
        clearFlag = true;
        outCode(clear);
      }
    }
    outCode(ent);
  }
  outCode(eoi);
  while (accumBits > 0) {
    charOut(uint8_t(accum & 0xFF));
    accum >>= 8;
    accumBits -= 8;
  }
  flushBlock();
  const uint8_t terminator = 0;
  Stream->WriteBuffer(&terminator, 1);
}
