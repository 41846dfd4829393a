// TIFF strip and tile decoding: the compressed bytes of each strip or tile are
// fetched, decompressed one row at a time and handed to the row converter;
// JPEG strips and old-style JPEG pages go through the JPEG reader whole.
//
// A block buffer holds the bytes the block has in the stream (and a few
// zeros after them), not the rows it declares: the decoders stop at the end
// of the data, and the rows after it come out as the decoder's blank row
// (zeros, or white for the fax codings).
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <utility>
#include <vector>

#include "codecs/ccitt.h"
#include "codecs/jpeg.h"
#include "codecs/tifflzw.h"
#include "core/bitmap.h"
#include "core/bitrows.h"
#include "core/limits.h"
#include "core/mask.h"
#include "core/pixels.h"
#include "core/streams.h"
#include "formats/tiff.h"
#include "io/params.h"

// A Deflate strip inflated a row at a time from its bytes.
struct TTIFFInflater {
  z_stream Z{};
  bool Ready = false;  // inflateInit succeeded
  bool Ended = false;  // no more output will come: the stream ended, broke or ran dry
  const uint8_t* In = nullptr;
  int64_t InLeft = 0;
  ~TTIFFInflater() {
    if (Ready) inflateEnd(&Z);
  }
};

TTIFFStripState::TTIFFStripState() = default;

TTIFFStripState::~TTIFFStripState() {
  if (LZWId && LZW) LZW(nullptr, 0, LZWId, 1, 0);
}

void VXTIFFUnpackBits(const uint8_t* Src, int64_t SrcSize, int64_t& Consumed, uint8_t* Row, int64_t RowBytes) {
  int64_t out = 0;
  while (out < RowBytes && Consumed < SrcSize) {
    const int8_t n = int8_t(Src[Consumed++]);
    if (n >= 0) {
      // n + 1 literal bytes (as many as there are); what passes the row is dropped.
      const int64_t run = std::min<int64_t>(int64_t(n) + 1, SrcSize - Consumed);
      const int64_t k = std::min(run, RowBytes - out);
      std::memcpy(Row + out, Src + Consumed, size_t(k));
      out += k;
      Consumed += run;
    } else if (n != -128) {
      if (Consumed >= SrcSize) break;
      const uint8_t b = Src[Consumed++];
      const int64_t k = std::min<int64_t>(1 - int64_t(n), RowBytes - out);
      std::memset(Row + out, b, size_t(k));
      out += k;
    }
  }
  if (out < RowBytes) std::memset(Row + out, 0, size_t(RowBytes - out));
}

namespace {

// Starts inflating the strip: a zlib stream without a preset dictionary is
// inflated raw after its two-byte header (the trailing checksum only costs
// time here).
void StartInflate(TTIFFInflater& f, const uint8_t* Src, int64_t Size) {
  f.In = Src;
  f.InLeft = Src ? std::max<int64_t>(Size, 0) : 0;
  const bool plainHeader = f.InLeft >= 2 && (Src[0] & 0x0F) == 8 && (Src[0] >> 4) <= 7 &&
                           ((Src[0] << 8) | Src[1]) % 31 == 0 && !(Src[1] & 0x20);
  if (plainHeader) {
    f.In += 2;
    f.InLeft -= 2;
  }
  f.Ready = f.InLeft > 0 && inflateInit2(&f.Z, plainHeader ? -15 : 15) == Z_OK;
  f.Ended = !f.Ready;
}

// Up to N bytes of the strip's next output into Out; the count made. Damage
// keeps what came out before it.
int64_t Inflate(TTIFFInflater& f, uint8_t* Out, int64_t N) {
  int64_t done = 0;
  while (!f.Ended && done < N) {
    const uInt inChunk = uInt(std::min<int64_t>(f.InLeft, 1 << 30));
    const uInt outChunk = uInt(std::min<int64_t>(N - done, 1 << 30));
    f.Z.next_in = const_cast<Bytef*>(f.In);
    f.Z.avail_in = inChunk;
    f.Z.next_out = Out + done;
    f.Z.avail_out = outChunk;
    const int rc = inflate(&f.Z, Z_NO_FLUSH);
    const int64_t used = int64_t(inChunk - f.Z.avail_in), made = int64_t(outChunk - f.Z.avail_out);
    f.In += used;
    f.InLeft -= used;
    done += made;
    if (rc == Z_STREAM_END || (rc != Z_OK && rc != Z_BUF_ERROR) || (used == 0 && made == 0)) f.Ended = true;
  }
  return done;
}

}  // namespace

bool DecompressTIFFStrip(uint8_t* Row, TTIFFStripState& st, int64_t RowBytes, int32_t Width,
                         const TTIFFReaderContext& c, int64_t UnpackBytes) {
  const int32_t B = c.BitsPerSample;
  st.Out = Row;
  switch (c.Compression) {
    case 1: {
      const int64_t n = std::clamp<int64_t>(st.SrcSize - st.Consumed, 0, RowBytes);
      if (n > 0) std::memcpy(Row, st.Src + st.Consumed, size_t(n));
      if (n < RowBytes) std::memset(Row + n, 0, size_t(RowBytes - n));
      st.Consumed += RowBytes;
      break;
    }
    case 2:
      if (st.Consumed < st.SrcSize)
        st.Consumed += VXCCITTDecodeMHRow(Row, st.Src + st.Consumed, st.SrcSize - st.Consumed, Width, c.FillOrder);
      else
        std::memset(Row, 0, size_t(RowBytes));
      break;
    case 3:
    case 4:
      // The decoders write the whole row.
      if (st.RefRow.empty()) st.RefRow.assign(size_t((int64_t(Width) + 7) / 8), 0xFF);
      if (c.Compression == 3 && !(c.T4Options & 1))
        st.BitPos = VXCCITTDecode1DRow(Row, st.Src, st.SrcSize, Width, st.BitPos, c.FillOrder);
      else
        st.BitPos = VXCCITTDecode2DRow(Row, st.Src, st.SrcSize, Width, st.RefRow.data(), st.BitPos, c.FillOrder,
                                       c.Compression == 3 ? true : (c.T4Options & 4) != 0, &st.RefRuns);
      break;
    case 5: {
      if (!st.LZW) return false;
      uint8_t* p = st.LZW(const_cast<uint8_t*>(st.Src), int32_t(RowBytes), st.LZWId, c.FillOrder, st.SrcSize);
      if (!p) return false;
      std::memcpy(Row, p, size_t(RowBytes));
      break;
    }
    case 8:
    case 32946: {
      if (!st.Inflater) {
        st.Inflater = std::make_unique<TTIFFInflater>();
        StartInflate(*st.Inflater, st.Src, st.SrcSize);
      }
      const int64_t made = Inflate(*st.Inflater, Row, RowBytes);
      if (made < RowBytes) std::memset(Row + made, 0, size_t(RowBytes - made));
      break;
    }
    case 32773:
      VXTIFFUnpackBits(st.Src, st.SrcSize, st.Consumed, Row, RowBytes);
      break;
    default:
      std::memset(Row, 0, size_t(RowBytes));
      break;
  }
  const bool grey = c.PhotometricInterpretation <= 1;
  const int64_t unpack = std::clamp<int64_t>(UnpackBytes, 0, RowBytes);
  if (B == 4) {
    for (int64_t i = unpack - 1; i >= 0; --i) {
      const uint8_t b = Row[i];
      Row[2 * i] = uint8_t(b >> 4);
      Row[2 * i + 1] = uint8_t(b & 15);
    }
    if (grey)
      for (int64_t i = 0; i < 2 * unpack; ++i) Row[i] = uint8_t(Row[i] * 17);
  } else if (B >= 2 && B <= 7 && c.Compression != 2 && c.Compression != 3 && c.Compression != 4) {
    const int64_t samples = unpack * 8 / B;
    std::vector<uint8_t> packed(Row, Row + unpack);
    for (int64_t i = 0; i < samples; ++i) {
      uint32_t v = 0;
      for (int32_t k = 0; k < B; ++k) {
        const int64_t bit = i * B + k;
        v = (v << 1) | ((packed[size_t(bit >> 3)] >> (7 - (bit & 7))) & 1);
      }
      Row[i] = uint8_t(v);
    }
    if (grey && (B == 2 || B == 7))
      for (int64_t i = 0; i < samples; ++i) Row[i] = uint8_t(Row[i] * (B == 2 ? 85 : 2));
  }
  return true;
}

bool VXTIFFStripUsedUp(const TTIFFStripState& st, const TTIFFReaderContext& c) {
  switch (c.Compression) {
    case 1:
    case 2:
    case 32773:
      return st.Consumed >= st.SrcSize;
    case 3:
    case 4:
      // Past the data every row is white, whatever the row above.
      return st.BitPos >= st.SrcSize * 8;
    case 5:
      // Another LZW decoder keeps its state to itself.
      return st.LZW == &VXTIFFLZWDecode && VXTIFFLZWUsedUp(st.LZWId);
    case 8:
    case 32946:
      return st.Inflater && st.Inflater->Ended;
    default:
      return false;
  }
}

int64_t VXTIFFStripBytesUsed(const TTIFFStripState& st, const TTIFFReaderContext& c) {
  int64_t used = st.SrcSize;
  switch (c.Compression) {
    case 1:
    case 2:
    case 32773:
      used = st.Consumed;
      break;
    case 3:
    case 4:
      used = (st.BitPos + 7) / 8;
      break;
    case 5:
      if (st.LZW == &VXTIFFLZWDecode) used = VXTIFFLZWBytesUsed(st.LZWId);
      break;
    case 8:
    case 32946:
      used = st.Inflater ? st.SrcSize - st.Inflater->InLeft : 0;
      break;
    default:
      break;
  }
  return std::clamp<int64_t>(used, 0, st.SrcSize);
}

int64_t VXTIFFMaxExpansion(const TTIFFReaderContext& c, int64_t RowBytes, int64_t Width) {
  RowBytes = std::max<int64_t>(RowBytes, 1);
  switch (c.Compression) {
    case 1:
      return 1;
    case 2:
      return RowBytes;
    case 3:
      if (c.T4Options & 1) return 8 * RowBytes;
      // A one-dimensional row: at least a code of 4 bits; coded whole, W
      // pixels take at least W / 277 bits; cut short, a code and an end of
      // line take 16.
      return std::max<int64_t>(1, 8 * RowBytes / std::clamp<int64_t>(Width / 277, 4, 16));
    case 4:
      return 8 * RowBytes;
    case 5:
      return c.LZWDecompFunc == &VXTIFFLZWDecode ? 1363 : 4096;
    case 7:
      return 512;
    case 8:
    case 32946:
      return 1032;
    case 32773:
      return 64;
    default:
      return 0;
  }
}

namespace {

// Compressions whose data libtiff-style writers store bit-reversed under
// FillOrder 2 as a whole; the CCITT and LZW decoders take the fill order
// themselves.
bool ReverseWholeBlock(const TTIFFReaderContext& c) {
  return c.FillOrder == 2 &&
         (c.Compression == 1 || c.Compression == 8 || c.Compression == 32946 || c.Compression == 32773);
}

// A block's bytes. Blocks that name the bytes of the block read before them
// (pages often point every blank tile at one) share them. When the blocks'
// counts add up to more than the stream holds (they overlap, or run to its
// end) and the stream is not large, its bytes are read once (Whole) and
// every block is taken from there.
struct TBlockReader {
  std::vector<uint8_t> Buffer;
  int64_t Pos = -1, Count = -1, Got = 0;
  const std::vector<uint8_t>* Whole = nullptr;
};

constexpr int64_t kMostWholeStream = int64_t(64) << 20;

// Reverses the bits of every byte when the page's fill order asks for it.
void ApplyFillOrder(uint8_t* Data, int64_t N, const TTIFFReaderContext& c) {
  if (ReverseWholeBlock(c))
    for (int64_t i = 0; i < N; ++i) Data[i] = VXReverseBitsTable[Data[i]];
}

// Up to Count bytes at Pos (cut at the stream's end), followed by 16 zero
// bytes unless taken from the whole stream; Got receives the count.
const uint8_t* ReadBlock(TStream* Stream, int64_t Pos, int64_t Count, TBlockReader& Block,
                         const TTIFFReaderContext& c, int64_t& Got) {
  const int64_t size = Stream->Size();
  int64_t n = (Pos < 0 || Pos >= size) ? 0 : std::min(Count, size - Pos);
  if (n < 0) n = 0;
  if (Block.Whole) {
    Got = std::min<int64_t>(n, int64_t(Block.Whole->size()) - std::min<int64_t>(Pos, int64_t(Block.Whole->size())));
    return Block.Whole->data() + std::min<int64_t>(std::max<int64_t>(Pos, 0), int64_t(Block.Whole->size()));
  }
  if (Pos == Block.Pos && Count == Block.Count) {
    Got = Block.Got;
    return Block.Buffer.data();
  }
  const size_t total = size_t(n + 16);
  std::vector<uint8_t>& buffer = Block.Buffer;
  if (buffer.size() < total) buffer.resize(total);
  if (n > 0) {
    Stream->SetPosition(Pos);
    n = std::max<int64_t>(0, Stream->Read(buffer.data(), n));
  }
  std::memset(buffer.data() + n, 0, 16);
  ApplyFillOrder(buffer.data(), n, c);
  Block.Pos = Pos;
  Block.Count = Count;
  Block.Got = Got = n;
  return buffer.data();
}

// The stream's bytes when blocks of Counts at Offsets (from Base) name more
// than it holds; empty otherwise.
std::vector<uint8_t> WholeStreamIfOverlapping(TStream* Stream, int64_t Base, const std::vector<int64_t>& Offsets,
                                              const std::vector<int64_t>& Counts, const TTIFFReaderContext& c);

// The byte count of block i. A block the table does not reach (or no table
// at all) runs up to the end of the stream; one whose count is 0 holds no
// data, it is not the rest of the file (a count beyond 63 bits stands for as
// much as the stream has).
int64_t BlockCount(const std::vector<int64_t>& Counts, size_t i, int64_t Pos, int64_t StreamSize) {
  if (i >= Counts.size() || Counts[i] < 0) return StreamSize - Pos;
  return Counts[i];
}

std::vector<uint8_t> WholeStreamIfOverlapping(TStream* Stream, int64_t Base, const std::vector<int64_t>& Offsets,
                                              const std::vector<int64_t>& Counts, const TTIFFReaderContext& c) {
  std::vector<uint8_t> whole;
  const int64_t size = Stream->Size();
  if (c.Compression == 1 || size <= 0 || size > kMostWholeStream) return whole;
  int64_t total = 0;
  for (size_t i = 0; i < Offsets.size() && total <= size; ++i) {
    const int64_t pos = Base + Offsets[i];
    if (pos >= 0 && pos < size) total += std::min(BlockCount(Counts, i, pos, size), size - pos);
  }
  if (total <= size) return whole;
  whole.resize(size_t(size));
  Stream->SetPosition(0);
  whole.resize(size_t(std::max<int64_t>(0, Stream->Read(whole.data(), size))));
  ApplyFillOrder(whole.data(), int64_t(whole.size()), c);
  return whole;
}

// The most bytes a compressed block of Raw decoded bytes is read for. No
// coding takes more than a few times the raw size (fax codes of one pixel
// runs 6 bits a pixel, LZW 12 bits a byte, JPEG and Deflate little over the
// raw size): a count far beyond is damage, and reading it whole for every
// block that names it would cost the blocks times the file.
int64_t MostBlockBytes(int64_t Raw) { return Raw > (INT64_MAX - 4096) / 16 ? INT64_MAX : 16 * Raw + 4096; }

// Where a block's decoded pixels lie in the bitmap.
struct TRegion {
  int32_t X = 0, Y = 0, Cols = 0, Rows = 0;
  int64_t Blank = 0;  // its last rows that came out blank
};

// The blocks decoded so far, by their bytes (position and count): a block
// that names the same bytes as one decoded before shows the same pixels,
// which are copied rather than decoded again.
class TDecodedBlocks {
 public:
  const TRegion* Find(int64_t Pos, int64_t Count) const {
    const auto i = fBlocks.find({Pos, Count});
    return i == fBlocks.end() ? nullptr : &i->second;
  }
  void Add(int64_t Pos, int64_t Count, const TRegion& R) { fBlocks.emplace(std::make_pair(Pos, Count), R); }

 private:
  std::map<std::pair<int64_t, int64_t>, TRegion> fBlocks;
};

// Copies the pixels (and alpha) of region From to Cols x Rows pixels at X,
// Y, when From covers them and both start on whole bytes; false otherwise
// (the block is then decoded).
bool CopyRegion(TTIFFReaderContext& c, TVXBitmap* B, const TRegion& From, int32_t X, int32_t Y, int32_t Cols,
                int32_t Rows, TProgressRec& Progress) {
  const int64_t bpp = B->BitCount();
  const bool atRightEdge = int64_t(X) + Cols >= B->Width();
  if (Cols > From.Cols || Rows > From.Rows || (X * bpp) % 8 != 0 || (From.X * bpp) % 8 != 0 ||
      (!atRightEdge && (Cols * bpp) % 8 != 0))
    return false;
  // Blank rows copied are blank rows of this block too.
  const int64_t blank = std::max<int64_t>(0, Rows - (From.Rows - From.Blank));
  if (blank > 0 && !c.TakeBlankRows(blank, Progress)) return true;
  const size_t bytes = size_t((Cols * bpp + 7) / 8);
  for (int32_t r = 0; r < Rows && !*Progress.Aborting; ++r) {
    std::memcpy(static_cast<uint8_t*>(B->ScanLine(Y + r)) + X * bpp / 8,
                static_cast<const uint8_t*>(B->ScanLine(From.Y + r)) + From.X * bpp / 8, bytes);
    TVXMask* m = c.AlphaChannel;
    if (m && Y + r < m->Height() && X < m->Width())
      std::memcpy(m->GetScanLine(Y + r) + X, m->GetScanLine(From.Y + r) + From.X,
                  size_t(std::min(Cols, m->Width() - X)));
    c.AdvanceProgress(Progress);
  }
  return true;
}

// Whether a block of Count bytes at Pos has any of them in the stream: one
// that lies wholly outside it, or has no bytes, would load as a blank
// block reported as read.
bool HasData(int64_t Pos, int64_t Count, int64_t StreamSize) {
  return Pos >= 0 && Pos < StreamSize && Count >= 1;
}

}  // namespace

int64_t VXTIFFPageDataBytes(const TTIFFReaderContext& c, int64_t Base, int64_t StreamSize) {
  const bool tiled = c.TileWidth > 0 || c.TileLength > 0;
  const std::vector<int64_t>& offsets = tiled && !c.TileOffsets.empty() ? c.TileOffsets : c.StripOffsets;
  const std::vector<int64_t>& counts = tiled && !c.TileOffsets.empty() ? c.TileByteCounts : c.StripByteCounts;
  int64_t total = 0;
  for (size_t i = 0; i < offsets.size() && total < StreamSize; ++i) {
    const int64_t pos = Base + offsets[i];
    if (pos < 0 || pos >= StreamSize) continue;
    total += std::min(BlockCount(counts, i, pos, StreamSize), StreamSize - pos);
  }
  return std::min(total, StreamSize);
}

void VXReadTIFFStrips(TVXTIFFIFDReader& Reader, TTIFFReaderContext& c, TVXBitmap* Bitmap, TProgressRec& Progress) {
  bool& aborting = *Progress.Aborting;
  TStream* stream = Reader.Stream;
  const int64_t base = Reader.StreamBase;
  const int64_t size = stream->Size();
  const size_t strips = c.StripOffsets.size();
  const int32_t H = c.ImageHeight, W = c.ImageWidth;
  const int32_t rps = std::max(1, c.RowsPerStrip);
  c.per1 = 100.0 / H;
  c.per2 = strips ? 100.0 / double(strips) : 0;
  c.val = 0;
  c.Blocks = int64_t(strips);
  c.DataLeft = 2 * size + (int64_t(1) << 20);
  c.RowsTotal = H;
  c.RowsBlank = 0;
  const std::vector<uint8_t> whole = WholeStreamIfOverlapping(stream, base, c.StripOffsets, c.StripByteCounts, c);
  TBlockReader block;
  if (!whole.empty()) block.Whole = &whole;
  TDecodedBlocks decoded;
  if (c.PlanarConfiguration == 1) {
    const int64_t rowBytes = c.RowBytes(W, false);
    int32_t done = 0;
    for (size_t s = 0; s < strips && done < H && !aborting; ++s) {
      const int32_t rows = std::min(rps, H - done);
      const int64_t pos = base + c.StripOffsets[s];
      const int64_t need = int64_t(rows) * rowBytes;
      if (!VXStorageSizeAllowed(need)) {
        aborting = true;
        break;
      }
      int64_t count = BlockCount(c.StripByteCounts, s, pos, size);
      if (c.Compression == 1) count = std::max(count, need);
      if (!HasData(pos, count, size)) {
        aborting = true;
        break;
      }
      if (c.Compression == 1) {
        // Uncompressed rows are read a band at a time.
        const int32_t band = int32_t(std::clamp<int64_t>((int64_t(1) << 20) / std::max<int64_t>(rowBytes, 1), 1, rows));
        for (int32_t r = 0; r < rows && !aborting; r += band) {
          const int32_t n = std::min(band, rows - r);
          int64_t got = 0;
          const uint8_t* data = ReadBlock(stream, pos + int64_t(r) * rowBytes, int64_t(n) * rowBytes, block, c, got);
          c.DecodeRows(Bitmap, done + r, 0, const_cast<uint8_t*>(data), got, W, n, Progress);
        }
      } else {
        // A JPEG strip declares its rows up to RowsPerStrip (the last one too).
        const int32_t blockRows = c.Compression == 7 ? rps : rows;
        count = std::min(count, MostBlockBytes(int64_t(blockRows) * rowBytes));
        const TRegion* same = decoded.Find(pos, count);
        if (!same || !CopyRegion(c, Bitmap, *same, 0, done, W, rows, Progress)) {
          // No more than the decoders may still read.
          int64_t got = 0;
          const uint8_t* data = ReadBlock(stream, pos, std::min(count, c.DataLeft), block, c, got);
          const int64_t blankBefore = c.RowsBlank;
          c.DecodeRows(Bitmap, done, 0, const_cast<uint8_t*>(data), got, W, blockRows, Progress);
          decoded.Add(pos, count, TRegion{0, done, W, rows, c.RowsBlank - blankBefore});
        }
      }
      done += rows;
    }
  } else if (c.PlanarConfiguration == 2) {
    const int32_t S = c.SamplesPerPixel;
    const size_t perPlane = strips / size_t(S);
    const int64_t planeBytes = c.RowBytes(W, true);
    std::vector<TBlockReader> planes(static_cast<size_t>(S));
    if (!whole.empty())
      for (TBlockReader& p : planes) p.Whole = &whole;
    std::vector<uint8_t*> ptrs(static_cast<size_t>(S));
    std::vector<int64_t> sizes(static_cast<size_t>(S));
    int32_t done = 0;
    for (size_t s = 0; s < perPlane && done < H && !aborting; ++s) {
      const int32_t rows = std::min(rps, H - done);
      const int64_t need = int64_t(rows) * planeBytes;
      if (!VXStorageSizeAllowed(need * S)) {
        aborting = true;
        break;
      }
      for (int32_t p = 0; p < S; ++p) {
        const size_t i = size_t(p) * perPlane + s;
        const int64_t pos = base + c.StripOffsets[i];
        int64_t count = BlockCount(c.StripByteCounts, i, pos, size);
        if (c.Compression == 1) count = std::max(count, need);
        if (!HasData(pos, count, size)) {
          aborting = true;
          return;
        }
        if (c.Compression != 1) count = std::min({count, MostBlockBytes(need), c.DataLeft});
        ptrs[p] = const_cast<uint8_t*>(ReadBlock(stream, pos, count, planes[p], c, sizes[p]));
      }
      c.DecodePlanarRows(Progress, rows, W, sizes.data(), ptrs.data(), Bitmap, done);
      done += rows;
    }
  }
}

void VXReadTIFFTiles(TVXTIFFIFDReader& Reader, TTIFFReaderContext& c, TVXBitmap* Bitmap, TProgressRec& Progress) {
  bool& aborting = *Progress.Aborting;
  const TVXPixelFormat pf = Bitmap->PixelFormat();
  if (c.PlanarConfiguration != 1 || c.TileWidth <= 0 || c.TileLength <= 0 ||
      !(pf == vx24RGB || pf == vx1g || pf == vx8g || pf == vx8p || pf == vx16g)) {
    aborting = true;
    return;
  }
  TStream* stream = Reader.Stream;
  const int64_t base = Reader.StreamBase;
  const int64_t size = stream->Size();
  const int32_t TW = c.TileWidth, TL = c.TileLength;
  if (!VXImageSizeAllowed(TW, TL, Bitmap->BitCount())) {
    aborting = true;
    return;
  }
  // Rows of a tile below the image are never decoded.
  const int64_t need = std::min<int64_t>(TL, c.ImageHeight) * c.RowBytes(TW, false);
  if (!VXStorageSizeAllowed(need)) {
    aborting = true;
    return;
  }
  const int32_t getTile = c.RefParams->TIFF_GetTile();
  const size_t tiles = c.TileOffsets.size();
  const int64_t across = (int64_t(c.ImageWidth) + TW - 1) / TW;
  c.per1 = 100.0 / (double(c.ImageHeight) * double(std::max<int64_t>(across, 1)));
  c.per2 = tiles ? 100.0 / double(tiles) : 0;
  c.val = 0;
  c.Blocks = getTile >= 0 ? 1 : int64_t(tiles);
  c.DataLeft = 2 * size + (int64_t(1) << 20);
  c.RowsTotal = getTile >= 0 ? std::min<int64_t>(TL, c.ImageHeight) : across * c.ImageHeight;
  c.RowsBlank = 0;
  const std::vector<uint8_t> whole = WholeStreamIfOverlapping(stream, base, c.TileOffsets, c.TileByteCounts, c);
  TBlockReader block;
  if (!whole.empty()) block.Whole = &whole;
  TDecodedBlocks decoded;
  int32_t x = 0, y = 0;
  for (size_t t = getTile < 0 ? 0 : size_t(getTile); t < tiles && !aborting && y < c.ImageHeight; ++t) {
    const int64_t pos = base + c.TileOffsets[t];
    int64_t count = BlockCount(c.TileByteCounts, t, pos, size);
    if (!HasData(pos, count, size)) {
      aborting = true;
      break;
    }
    if (c.Compression != 1) count = std::min(count, MostBlockBytes(int64_t(TL) * c.RowBytes(TW, false)));
    // The pixels of the tile inside the image.
    TRegion here{x, y, std::min(TW, Bitmap->Width() - x),
                 std::min(TL, std::min(c.ImageHeight, Bitmap->Height()) - y)};
    const TRegion* same = decoded.Find(pos, count);
    if (here.Cols > 0 && here.Rows > 0 &&
        !(same && CopyRegion(c, Bitmap, *same, x, y, here.Cols, here.Rows, Progress))) {
      int64_t got = 0;
      const uint8_t* data = ReadBlock(stream, pos, std::min(count, c.DataLeft), block, c, got);
      const int64_t blankBefore = c.RowsBlank;
      c.DecodeRows(Bitmap, y, x, const_cast<uint8_t*>(data), got, TW, TL, Progress);
      here.Blank = c.RowsBlank - blankBefore;
      if (!same) decoded.Add(pos, count, here);
    }
    if (getTile >= 0) break;
    x += TW;
    if (x >= c.ImageWidth) {
      x = 0;
      y += TL;
    }
  }
}

namespace {

// The picture size the frame header of a JPEG stream declares; false when
// the stream has none before its first scan (or is not a JPEG stream).
bool JpegFrameSize(const uint8_t* J, int64_t N, int64_t& Width, int64_t& Height) {
  if (N < 4 || J[0] != 0xFF || J[1] != 0xD8) return false;
  int64_t p = 2;
  while (p + 4 <= N) {
    if (J[p] != 0xFF) return false;
    const uint8_t m = J[p + 1];
    if (m == 0xFF) {  // fill byte
      ++p;
      continue;
    }
    if (m == 0xD9 || m == 0xDA) return false;
    const int64_t length = (int64_t(J[p + 2]) << 8) | J[p + 3];
    const bool frame = m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC;
    if (frame) {
      if (p + 9 > N) return false;
      Height = (int64_t(J[p + 5]) << 8) | J[p + 6];
      Width = (int64_t(J[p + 7]) << 8) | J[p + 8];
      return true;
    }
    p += 2 + length;
  }
  return false;
}

}  // namespace

bool VXDecodeTIFFJpegBlock(TTIFFReaderContext& c, TVXBitmap* Bitmap, int32_t StartRow, int32_t XPixel,
                           const uint8_t* Buffer, int64_t Length, TProgressRec& Progress, bool WholePage,
                           int32_t BlockWidth, int32_t BlockRows) {
  bool& aborting = *Progress.Aborting;
  // The block shows BlockWidth x BlockRows pixels: a stream that declares
  // more would be decoded whole for pixels that are dropped, once for every
  // block that names it.
  int64_t frameW = 0, frameH = 0;
  if (JpegFrameSize(Buffer, Length, frameW, frameH) && (frameW > BlockWidth || frameH > BlockRows)) {
    aborting = true;
    return false;
  }
  TIOParamsVals& P = *c.RefParams;
  TVXMemStream data(Buffer, Length);
  TVXMemStream tables(c.JPEGTables.data(), int64_t(c.JPEGTables.size()));
  const bool rgb = !c.JPEGTables.empty() && c.PhotometricInterpretation == 2;
  TProgressRec silent;
  silent.Aborting = Progress.Aborting;
  TVXBitmap tmp;
  const int32_t w = P.Width(), h = P.Height(), ow = P.OriginalWidth(), oh = P.OriginalHeight();
  const int32_t count = P.ImageCount(), bits = P.BitsPerSample(), spp = P.SamplesPerPixel();
  const int32_t dx = P.fDpiX, dy = P.fDpiY;
  const double ex = P.fEXIF_XResolution, ey = P.fEXIF_YResolution;
  VXReadJpegStream(&data, c.JPEGTables.empty() ? nullptr : &tables, &tmp, P, WholePage ? Progress : silent, false,
                   rgb, false, true, false, true, -1, P.IsNativePixelFormat);
  P.SetWidth(w);
  P.SetHeight(h);
  P.SetOriginalWidth(ow);
  P.SetOriginalHeight(oh);
  P.SetImageCount(count);
  P.SetBitsPerSample(bits);
  P.SetSamplesPerPixel(spp);
  P.fDpiX = dx;
  P.fDpiY = dy;
  P.fEXIF_XResolution = ex;
  P.fEXIF_YResolution = ey;
  if (aborting || tmp.IsEmpty()) return false;
  if (rgb && tmp.PixelFormat() == vx24RGB)
    for (int32_t r = 0; r < tmp.Height(); ++r) VXSwapRBRow(tmp.ScanLine(r), tmp.Width());
  if (tmp.PixelFormat() != Bitmap->PixelFormat()) tmp.SetPixelFormat(Bitmap->PixelFormat());
  const int32_t bpp = Bitmap->BitCount();
  const int32_t cols = std::min(tmp.Width(), Bitmap->Width() - XPixel);
  if (cols <= 0 || bpp < 8) return true;
  for (int32_t r = 0; r < tmp.Height() && StartRow + r < Bitmap->Height(); ++r)
    std::memcpy(static_cast<uint8_t*>(Bitmap->ScanLine(StartRow + r)) + size_t(XPixel) * (bpp / 8), tmp.ScanLine(r),
                size_t(cols) * (bpp / 8));
  return true;
}

namespace {

// Up to Count bytes at Pos, cut at the stream's end.
std::vector<uint8_t> ReadBytes(TStream* Stream, int64_t Pos, int64_t Count) {
  const int64_t size = Stream->Size();
  std::vector<uint8_t> out;
  if (Pos < 0 || Pos >= size || Count <= 0) return out;
  out.resize(size_t(std::min(Count, size - Pos)));
  Stream->SetPosition(Pos);
  out.resize(size_t(std::max<int64_t>(0, Stream->Read(out.data(), int64_t(out.size())))));
  return out;
}

// True when the JPEG stream goes on past the header of its first scan: it
// carries entropy-coded data of its own, not only the tables.
bool HoldsScanData(const std::vector<uint8_t>& J) {
  size_t p = 2;
  if (J.size() < 4 || J[0] != 0xFF || J[1] != 0xD8) return false;
  while (p + 4 <= J.size()) {
    if (J[p] != 0xFF) return false;
    const uint8_t m = J[p + 1];
    if (m == 0xFF) {  // fill byte
      ++p;
      continue;
    }
    if (m == 0xD9) return false;
    const size_t end = p + 2 + ((size_t(J[p + 2]) << 8) | J[p + 3]);
    if (m == 0xDA) return end + 2 < J.size();
    p = end;
  }
  return false;
}

}  // namespace

void VXReadTIFFOldJpeg(TVXTIFFIFDReader& Reader, TTIFFReaderContext& c, TVXBitmap* Bitmap, TProgressRec& Progress) {
  bool& aborting = *Progress.Aborting;
  TStream* stream = Reader.Stream;
  const int64_t base = Reader.StreamBase;
  if (!c.StripByteCounts.empty() && !c.StripOffsets.empty()) {
    if (!VXImageSizeAllowed(c.ImageWidth, c.ImageHeight, 24) ||
        !Bitmap->Allocate(c.ImageWidth, c.ImageHeight, vx24RGB)) {
      aborting = true;
      return;
    }
    const size_t strips = c.StripOffsets.size();
    const int32_t rps = std::max(1, c.RowsPerStrip);
    // The shared header and the first marker segment of strip 0, which every
    // later strip needs in front of its own data.
    const std::vector<uint8_t> header =
        ReadBytes(stream, base + c.JPEGInterchangeFormat, c.JPEGInterchangeFormatLength);
    // A shared stream that carries its own scan data is a whole picture: it
    // is the page, decoded once (each strip behind it would decode it all
    // again and show its top rows).
    if (HoldsScanData(header)) {
      TVXMemStream ms(header.data(), int64_t(header.size()));
      TIOParamsVals scratch;
      TVXBitmap tmp;
      VXReadJpegStream(&ms, nullptr, &tmp, scratch, Progress, false, false, false, false, true, false, -1,
                       scratch.IsNativePixelFormat);
      if (tmp.IsEmpty()) return;
      if (tmp.PixelFormat() != vx24RGB) tmp.SetPixelFormat(vx24RGB);
      const int32_t cols = std::min(tmp.Width(), Bitmap->Width());
      for (int32_t y = 0; y < tmp.Height() && y < Bitmap->Height(); ++y)
        std::memcpy(Bitmap->ScanLine(y), tmp.ScanLine(y), size_t(cols) * 3);
      return;
    }
    std::vector<uint8_t> segment = ReadBytes(stream, base + c.StripOffsets[0], 4);
    if (segment.size() == 4) segment = ReadBytes(stream, base + c.StripOffsets[0], ((segment[2] << 8) | segment[3]) + 2);
    int32_t last = -1;
    for (size_t i = 0; i < strips && !aborting && int64_t(i) * rps < c.ImageHeight; ++i) {
      std::vector<uint8_t> data = header;
      if (i > 0) data.insert(data.end(), segment.begin(), segment.end());
      const int64_t count = i < c.StripByteCounts.size() ? c.StripByteCounts[i] : 0;
      const std::vector<uint8_t> strip = ReadBytes(stream, base + c.StripOffsets[i], count);
      data.insert(data.end(), strip.begin(), strip.end());
      TVXMemStream ms(data.data(), int64_t(data.size()));
      TIOParamsVals scratch;
      TVXBitmap tmp;
      TProgressRec silent;
      silent.Aborting = Progress.Aborting;
      const bool before = aborting;
      const int32_t rows = VXReadJpegStream(&ms, nullptr, &tmp, scratch, strips == 1 ? Progress : silent, false,
                                            false, false, false, true, false, rps, scratch.IsNativePixelFormat);
      if (aborting && !before && rows > rps / 2) aborting = false;
      if (tmp.IsEmpty()) continue;
      if (tmp.PixelFormat() != vx24RGB) tmp.SetPixelFormat(vx24RGB);
      const int32_t cols = std::min(tmp.Width(), Bitmap->Width());
      for (int32_t y = 0; y < tmp.Height() && y < rows; ++y) {
        const int64_t dy = int64_t(rps) * int64_t(i) + y;
        if (dy >= Bitmap->Height()) break;
        std::memcpy(Bitmap->ScanLine(int32_t(dy)), tmp.ScanLine(y), size_t(cols) * 3);
      }
      VXReportProgress(Progress, int32_t(double(i) / double(strips) * 100), last);
    }
    return;
  }
  int64_t start = c.JPEGInterchangeFormat;
  if (start == 0 && !c.StripOffsets.empty()) start = c.StripOffsets[0];
  const int64_t pos = base + start;
  if (pos < 0 || pos >= stream->Size()) {
    aborting = true;
    return;
  }
  stream->SetPosition(pos);
  const int64_t length = VXGetJpegStreamLength(stream);
  if (length <= 0 || pos + length > stream->Size()) {
    aborting = true;
    return;
  }
  const std::vector<uint8_t> data = ReadBytes(stream, pos, length);
  TVXMemStream ms(data.data(), int64_t(data.size()));
  TIOParamsVals scratch;
  VXReadJpegStream(&ms, nullptr, Bitmap, scratch, Progress, false, false, false, false, true, true, -1,
                   scratch.IsNativePixelFormat);
}
