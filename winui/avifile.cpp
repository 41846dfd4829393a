// RIFF AVI 1.0 files behind the AVIFile and AVIStream calls: the reader
// (headers, index or "movi" walk, frame decompressor) and the writer
// (headers, frames, palette changes, index, Motion-JPEG compressor).
#include "winui/avifile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <atomic>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <jpeglib.h>

#include "platform/signal_cleanup.h"
#include "winui/display.h"
#include "winui/gdi_internal.h"

namespace {

// ---------------------------------------------------------------------------
// Little-endian fields

uint16_t Get16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
// Reads four bytes as a little-endian value whatever the host's byte order; bytes 01 02 03 04 give
// 0x04030201.
uint32_t Get32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
// Appends the low byte first and keeps only the low 16 bits of x, so Put16(v, 0x12345) appends 45
// 23.
void Put16(std::vector<uint8_t>& v, uint32_t x) {
  v.push_back(uint8_t(x));
  v.push_back(uint8_t(x >> 8));
}
// Two halves, low half first, give the four-byte little-endian layout that every RIFF size and
// field uses.
void Put32(std::vector<uint8_t>& v, uint32_t x) {
  Put16(v, x & 0xFFFF);
  Put16(v, x >> 16);
}
// LowerFourCC and ChunkStream read a code's first character from its low byte, so Put32 writes the
// four characters in reading order.
void PutFourCC(std::vector<uint8_t>& v, DWORD f) { Put32(v, f); }

// Chunk and list ids, compared with values read by Get32 and written by PutFourCC.
constexpr DWORD kRIFF = VXMakeFourCC('R', 'I', 'F', 'F');
constexpr DWORD kAVI = VXMakeFourCC('A', 'V', 'I', ' ');
constexpr DWORD kLIST = VXMakeFourCC('L', 'I', 'S', 'T');
constexpr DWORD kHdrl = VXMakeFourCC('h', 'd', 'r', 'l');
constexpr DWORD kStrl = VXMakeFourCC('s', 't', 'r', 'l');
constexpr DWORD kStrh = VXMakeFourCC('s', 't', 'r', 'h');
constexpr DWORD kStrf = VXMakeFourCC('s', 't', 'r', 'f');
constexpr DWORD kAvih = VXMakeFourCC('a', 'v', 'i', 'h');
constexpr DWORD kMovi = VXMakeFourCC('m', 'o', 'v', 'i');
constexpr DWORD kIdx1 = VXMakeFourCC('i', 'd', 'x', '1');
constexpr DWORD kJunk = VXMakeFourCC('J', 'U', 'N', 'K');
constexpr DWORD kMJPG = VXMakeFourCC('M', 'J', 'P', 'G');
constexpr DWORD kDIB = VXMakeFourCC('D', 'I', 'B', ' ');

// ParseHeaderList rejects a header with more stream lists than this, before it builds another
// StreamData.
constexpr int kMaxStreams = 64;              // streams a file may declare
// Checked before the "hdrl" list is read into memory in one piece, so a huge declared list size
// fails instead of allocating.
constexpr size_t kMaxHeaderList = 16 << 20;  // bytes of "hdrl" read
// WriteChunk refuses any chunk that would bring the file, with its index, to this size.
constexpr int64_t kFileLimit = int64_t(1) << 31;  // a RIFF AVI 1.0 file stays below 2 GiB
// Written files: the headers take the first kHeaderArea bytes (padded with
// "JUNK"), the "movi" list begins there.
constexpr int64_t kHeaderArea = 4096;
// AVIFileCreateStreamW refuses a third stream. With at most two formats of at most kMaxFormat
// bytes, the headers stay inside kHeaderArea.
constexpr int kMaxWriteStreams = 2;
// A 40-byte header plus a full 256-entry palette. It is the largest format that
// SetFileStreamFormat and AVIStreamSetFormat accept.
constexpr uint32_t kMaxFormat = 40 + 256 * 4;

// Lowers only ASCII A to Z in each byte and leaves other bytes alone, so "MJPG" and "mjpg" compare
// equal.
DWORD LowerFourCC(DWORD f) {
  DWORD r = 0;
  for (int i = 0; i < 4; ++i) {
    uint8_t c = uint8_t(f >> (8 * i));
    if (c >= 'A' && c <= 'Z') c = uint8_t(c - 'A' + 'a');
    r |= DWORD(c) << (8 * i);
  }
  return r;
}

// Compares handlers and compressions without regard to case.
bool IsMJPG(DWORD f) { return LowerFourCC(f) == LowerFourCC(kMJPG); }
// Zero, BI_RGB and the "DIB ", "rgb " and "raw " codes in any case all mean uncompressed rows that
// ParseFormat can give a stride to.
bool IsFullFrames(DWORD f) {
  return f == 0 || f == BI_RGB || LowerFourCC(f) == LowerFourCC(kDIB) ||
         LowerFourCC(f) == VXMakeFourCC('r', 'g', 'b', ' ') || LowerFourCC(f) == VXMakeFourCC('r', 'a', 'w', ' ');
}

// A frame format read from a stream or given to one, checked.
struct FrameFormat {
  // A negative height in the header means top-down rows; it is kept here as TopDown with the size
  // made positive.
  int32_t Width = 0, Height = 0;  // Height: the absolute value
  bool TopDown = false;
  int Bits = 0;
  bool MJPEG = false;
  // Bytes per row, padded to a multiple of four as DIB rows are.
  int64_t Stride = 0;              // of the uncompressed rows
  std::array<RGBQUAD, 256> Palette{};
  // Stays 0 for 16, 24 and 32 bits and for Motion-JPEG.
  int PaletteSize = 0;             // 2, 16 or 256 entries for 1, 4 and 8 bits
};

// False when the header does not describe frames this layer can handle.
bool ParseFormat(const uint8_t* p, size_t n, FrameFormat& f) {
  // The fields read below lie within the first 40 bytes. A larger biSize is allowed, and the
  // palette then begins at biSize rather than at 40.
  if (n < 40) return false;
  const uint32_t biSize = Get32(p);
  if (biSize < 40 || biSize > n) return false;
  const int32_t w = int32_t(Get32(p + 4)), h = int32_t(Get32(p + 8));
  const int bits = Get16(p + 14);
  const DWORD compression = Get32(p + 16);
  const uint32_t clrUsed = Get32(p + 32);
  // INT32_MIN is refused because negating it to get the absolute height would overflow.
  if (w <= 0 || h == 0 || h == INT32_MIN) return false;
  f.Width = w;
  f.Height = h < 0 ? -h : h;
  f.TopDown = h < 0;
  const int64_t limit = vxgdi::PixelLimit();
  // The pixel count is checked against vxgdi::PixelLimit when that is positive, and otherwise
  // against 2^31.
  if (int64_t(f.Width) * f.Height > (limit > 0 ? limit : (int64_t(1) << 31))) return false;
  if (IsMJPG(compression)) {
    f.MJPEG = true;
    f.Bits = 24;
  } else if (IsFullFrames(compression)) {
    if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32) return false;
    f.Bits = bits;
  } else {
    return false;
  }
  // Rows round up to whole 32-bit words. Width 3 at 24 bits is 72 bits, so (72 + 31) / 32 = 3
  // words, or 12 bytes.
  f.Stride = ((int64_t(f.Width) * f.Bits + 31) / 32) * 4;
  // A whole uncompressed image may not exceed 2^34 bytes.
  if (f.Stride * f.Height > (int64_t(1) << 34)) return false;
  f.Palette.fill(RGBQUAD{0, 0, 0, 0});
  f.PaletteSize = 0;
  // A palette is read only for 1, 4 and 8 bits: clrUsed entries when nonzero and smaller,
  // otherwise the full 2^Bits, and never more than the bytes after biSize hold. Entries not read
  // stay black.
  if (!f.MJPEG && f.Bits <= 8) {
    f.PaletteSize = 1 << f.Bits;
    size_t used = clrUsed != 0 && clrUsed < uint32_t(f.PaletteSize) ? clrUsed : size_t(f.PaletteSize);
    used = std::min(used, (n - biSize) / 4);
    for (size_t i = 0; i < used; ++i) {
      const uint8_t* q = p + biSize + 4 * i;
      // File palette entries are B, G, R, reserved; the reserved byte is set to zero here.
      f.Palette[i] = RGBQUAD{q[0], q[1], q[2], 0};
    }
  }
  return true;
}

// One row of a frame as B, G, R bytes.
void RowToBGR(const uint8_t* s, const FrameFormat& f, uint8_t* d) {
  // Writes exactly 3 * Width bytes to d, whatever the source depth.
  for (int32_t x = 0; x < f.Width; ++x, d += 3) {
    switch (f.Bits) {
      case 1:
      case 4:
      case 8: {
        int index;
        // At 4 bits an even x takes the high nibble. At 1 bit the most significant bit is the
        // leftmost pixel. The index therefore always stays below PaletteSize.
        if (f.Bits == 8)
          index = s[x];
        else if (f.Bits == 4)
          index = (s[x >> 1] >> ((x & 1) ? 0 : 4)) & 15;
        else
          index = (s[x >> 3] >> (7 - (x & 7))) & 1;
        const RGBQUAD& q = f.Palette[size_t(index)];
        d[0] = q.rgbBlue;
        d[1] = q.rgbGreen;
        d[2] = q.rgbRed;
        break;
      }
      // 16-bit pixels are taken as 5-5-5 with blue in the low bits. Each 0 to 31 value is scaled
      // to 0 to 255 with rounding: 31 gives 255 and 16 gives (16 * 255 + 15) / 31 = 132.
      case 16: {
        const uint32_t v = Get16(s + 2 * x);
        d[0] = uint8_t(((v & 31) * 255 + 15) / 31);
        d[1] = uint8_t((((v >> 5) & 31) * 255 + 15) / 31);
        d[2] = uint8_t((((v >> 10) & 31) * 255 + 15) / 31);
        break;
      }
      // 24-bit rows are already B, G, R. For 32 bits, the default case copies the first three
      // bytes of each pixel and drops the fourth.
      case 24: std::memcpy(d, s + 3 * int64_t(x), 3); break;
      default: std::memcpy(d, s + 4 * int64_t(x), 3); break;
    }
  }
}

// ---------------------------------------------------------------------------
// Motion-JPEG through libjpeg

struct JpegError {
  // pub comes first, so the jpeg_error_mgr pointer libjpeg holds in cinfo->err can be cast back to
  // the whole JpegError.
  jpeg_error_mgr pub;
  jmp_buf Jump;
};

// Replaces libjpeg's default fatal-error handling with a jump back to the setjmp in
// DecodeJpegFrame or EncodeJpegFrame, which then frees the codec and reports failure.
void JpegErrorExit(j_common_ptr cinfo) { longjmp(reinterpret_cast<JpegError*>(cinfo->err)->Jump, 1); }
// Warnings and trace messages are dropped, so a damaged frame prints nothing.
void JpegSilent(j_common_ptr, int) {}
void JpegNoOutput(j_common_ptr) {}

// Decodes a frame of exactly Width x Height into bottom-up BGR rows. Frames
// without Huffman tables take the standard ones (libjpeg does so itself).
bool DecodeJpegFrame(const uint8_t* data, size_t size, int32_t Width, int32_t Height, uint8_t* bits, int64_t stride) {
  // The upper bound keeps the size within the unsigned long that jpeg_mem_src takes.
  if (size < 4 || size > (size_t(1) << 31)) return false;
  jpeg_decompress_struct cinfo;
  JpegError err;
  cinfo.err = jpeg_std_error(&err.pub);
  err.pub.error_exit = &JpegErrorExit;
  err.pub.emit_message = &JpegSilent;
  err.pub.output_message = &JpegNoOutput;
  // A libjpeg error returns here a second time, and the decompressor is freed before reporting
  // failure.
  if (setjmp(err.Jump)) {
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, data, static_cast<unsigned long>(size));
  // The frame must match the stream's size exactly, because the destination buffer was sized from
  // the stream format. Only one or three components are accepted.
  if (jpeg_read_header(&cinfo, TRUE) != JPEG_HEADER_OK || int32_t(cinfo.image_width) != Width ||
      int32_t(cinfo.image_height) != Height ||
      (cinfo.num_components != 1 && cinfo.num_components != 3)) {
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  // libjpeg-turbo's extended colour space gives three bytes per pixel in B, G, R order, which is
  // the 24-bit DIB layout.
  cinfo.out_color_space = JCS_EXT_BGR;
  jpeg_start_decompress(&cinfo);
  while (cinfo.output_scanline < cinfo.output_height) {
    // JPEG delivers the top row first. Scanline 0 goes to row Height - 1, so with Height 480,
    // scanline 0 lands in row 479.
    JSAMPROW row = bits + int64_t(Height - 1 - int32_t(cinfo.output_scanline)) * stride;
    jpeg_read_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  return true;
}

// Encodes Rows (Height rows of Width BGR pixels, top row first).
bool EncodeJpegFrame(const std::vector<uint8_t>& Rows, int32_t Width, int32_t Height, int Quality,
                     std::vector<uint8_t>& Out) {
  // mem and memSize are filled by jpeg_mem_dest, which allocates the output buffer itself.
  jpeg_compress_struct cinfo;
  JpegError err;
  unsigned char* mem = nullptr;
  unsigned long memSize = 0;
  cinfo.err = jpeg_std_error(&err.pub);
  err.pub.error_exit = &JpegErrorExit;
  err.pub.emit_message = &JpegSilent;
  err.pub.output_message = &JpegNoOutput;
  // On a libjpeg error, both the compressor and any output buffer already allocated are released.
  if (setjmp(err.Jump)) {
    jpeg_destroy_compress(&cinfo);
    std::free(mem);
    return false;
  }
  jpeg_create_compress(&cinfo);
  jpeg_mem_dest(&cinfo, &mem, &memSize);
  cinfo.image_width = JDIMENSION(Width);
  cinfo.image_height = JDIMENSION(Height);
  cinfo.input_components = 3;
  cinfo.in_color_space = JCS_EXT_BGR;
  jpeg_set_defaults(&cinfo);
  // The second argument forces baseline-compatible quantisation tables.
  jpeg_set_quality(&cinfo, Quality, TRUE);
  // Motion-JPEG in AVI files is YCbCr 4:2:2.
  cinfo.comp_info[0].h_samp_factor = 2;
  // Luma sampled 2x1 with chroma at 1x1 halves the chroma horizontally only, which gives 4:2:2.
  cinfo.comp_info[0].v_samp_factor = 1;
  for (int c = 1; c < 3; ++c) cinfo.comp_info[c].h_samp_factor = cinfo.comp_info[c].v_samp_factor = 1;
  jpeg_start_compress(&cinfo, TRUE);
  while (cinfo.next_scanline < cinfo.image_height) {
    // Rows holds the top row first, so scanline n is simply row n at Width * 3 bytes per row.
    JSAMPROW row = const_cast<uint8_t*>(Rows.data()) + size_t(cinfo.next_scanline) * size_t(Width) * 3;
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  // The output buffer is copied into Out and then freed with free, matching how jpeg_mem_dest
  // allocated it.
  Out.assign(mem, mem + memSize);
  std::free(mem);
  return true;
}

// ---------------------------------------------------------------------------
// Reading

struct ReadFile {
  // Shared by every StreamData of an opened file through VXAVIFile::Source; the descriptor closes
  // with the last holder.
  int Fd = -1;
  int64_t Size = 0;
  ~ReadFile() {
    if (Fd >= 0) close(Fd);
  }
  // The range check avoids overflow by testing Pos > Size - N rather than Pos + N > Size. pread
  // leaves the descriptor's offset alone, and the loop continues after short reads.
  bool Read(int64_t Pos, void* Dst, size_t N) const {
    if (Pos < 0 || int64_t(N) > Size || Pos > Size - int64_t(N)) return false;
    auto* d = static_cast<uint8_t*>(Dst);
    while (N > 0) {
      const ssize_t r = pread(Fd, d, N, off_t(Pos));
      // A zero return means the file ended early. The read then fails instead of looping forever.
      if (r <= 0) return false;
      d += r;
      Pos += r;
      N -= size_t(r);
    }
    return true;
  }
};

// A chunk of a stream in the "movi" list: a frame or a palette change.
struct Entry {
  // Pos points at the 8-byte chunk header, so the data begins at Pos + 8.
  int64_t Pos;    // of the chunk header
  uint32_t Size;  // of the data
  bool Palette;
};

// Held by shared_ptr so that a stream handed out by AVIFileGetStream and the file's own list share
// one parsed copy.
struct StreamData {
  int Number = 0;
  AVISTREAMINFOW Info{};
  std::vector<uint8_t> Format;
  std::vector<Entry> Entries;
  // Lets frame position k skip over palette changes: its chunk is Entries[Frames[k]], and the
  // entries in between are palette changes.
  std::vector<uint32_t> Frames;  // index into Entries of each frame
};

// Stream number and kind of a chunk id "NNxx"; false for other ids.
bool ChunkStream(DWORD id, int& Number, bool& Frame, bool& Palette) {
  // Ids are two decimal digits followed by a kind. "01dc" and "01db" are frames of stream 1,
  // "01pc" is a palette change of stream 1, and "JUNK" is none of these.
  const char a = char(id & 0xFF), b = char((id >> 8) & 0xFF), c = char((id >> 16) & 0xFF), d = char(id >> 24);
  if (a < '0' || a > '9' || b < '0' || b > '9') return false;
  Number = (a - '0') * 10 + (b - '0');
  Frame = (c == 'd' && (d == 'b' || d == 'c'));
  Palette = (c == 'p' && d == 'c');
  return Frame || Palette;
}

}  // namespace

// ---------------------------------------------------------------------------
// The objects behind the handles

struct WriteStream {
  // One per stream created with AVIFileCreateStreamW, stored in VXAVIFile::WStreams.
  AVISTREAMINFOW Info{};
  std::vector<uint8_t> Format;   // as written to "strf": the first one set
  std::vector<uint8_t> Current;  // the one in effect after the palette changes
  uint32_t Frames = 0;
  // The largest frame written so far. It becomes the suggested buffer size in "strh" and "avih".
  uint32_t MaxChunk = 0;
  uint32_t PaletteChanges = 0;
};

// One "idx1" entry per chunk written, Offset measured from the "movi" type code.
struct IndexRecord {
  DWORD Id, Flags;
  uint32_t Offset, Size;
};

struct VXAVIFile {
  // Starts at 1 for the caller of AVIFileOpenW. Every stream made on the file adds one, so the
  // file is finished and freed only after all its streams go.
  int Refs = 1;
  bool Writing = false;
  // Reading.
  std::shared_ptr<ReadFile> Source;
  std::vector<std::shared_ptr<StreamData>> Streams;
  // Writing.
  std::string Target, Temp;
  FILE* Out = nullptr;
  bool Failed = false;
  // Set by VXAVIFileDiscard. FinishWriting then deletes the temporary file instead of renaming it.
  bool Discarded = false;  // given up: the target stays as it was
  // The next chunk goes here. The first chunk is written at kHeaderArea, right after the "movi"
  // type code at kHeaderArea - 4.
  int64_t End = kHeaderArea;
  std::vector<WriteStream> WStreams;
  std::vector<IndexRecord> Index;
};

// Three kinds share this type: a read stream (Data set), a written file stream (WriteIndex set),
// and a compressed stream (Source set) layered on a written one.
struct VXAVIStream {
  int Refs = 1;
  VXAVIFile* File = nullptr;      // held (file streams)
  VXAVIStream* Source = nullptr;  // held (compressed streams)
  std::shared_ptr<StreamData> Data;  // read streams
  // Index into File->WStreams. A pointer to that entry is fetched anew through Written on each
  // call.
  int WriteIndex = -1;            // written file streams
  // Compressed streams.
  DWORD Handler = 0;
  // A libjpeg quality from 1 to 100, derived by AVIMakeCompressedStream.
  int Quality = 75;
  // The uncompressed format the caller gives a Motion-JPEG stream; its frames are converted from
  // this layout.
  std::vector<uint8_t> InFormat;
};

// Made by AVIStreamGetFrameOpen. It keeps a reference to its stream so the file data stays open
// while frames are read.
struct VXAVIGetFrame {
  VXAVIStream* Stream = nullptr;  // held
  FrameFormat Format;
  // A 40-byte header, the palette, then bottom-up pixels. The pointer AVIStreamGetFrame returns
  // points into this buffer.
  std::vector<uint8_t> Frame;     // the packed DIB handed out
  // Scratch buffer for the chunk last read, header included.
  std::vector<uint8_t> Chunk;
  // The palette reached after the entries before CachedEntry.
  std::array<RGBQUAD, 256> Palette{};
  // The entry index up to which palette changes have been applied to Palette.
  uint32_t CachedEntry = 0;
  // The chunk Frame was decoded from (Pos -1: none): index entries that name
  // the same chunk, under the same palette, get that picture again.
  int64_t FramePos = -1;
  // Together with FramePos, identifies the chunk whose picture Frame holds.
  uint32_t FrameSize = 0;
};

namespace {

// Allocated and never deleted, so the mutex is not destroyed during static destruction at exit. It
// is recursive because FreeStream releases its file and source while it is held.
std::recursive_mutex& Lock() {
  static auto* m = new std::recursive_mutex();
  return *m;
}
// Counts live files, streams and frame readers; LiveObjects reports it.
std::atomic<int> gLive{0};
// AVIFileInit and AVIFileExit only count up and down, and the count never drops below zero.
std::atomic<int> gInit{0};

// The answer AVISaveOptions uses when no display dialog is consulted.
struct DialogAnswer {
  bool OK = false;
  DWORD Handler = 0;
  // DWORD(-1) means the default quality, which AVIMakeCompressedStream turns into 75.
  DWORD Quality = DWORD(-1);
  DWORD KeyFrameEvery = 0;
};
DialogAnswer gDialog;
// Set from other libraries' start-up: made on first use.
TVXAVISaveOptionsDialog& DisplayDialog() {
  // A function-local static, so it is built on first use even when the setter runs during other
  // libraries' start-up.
  static TVXAVISaveOptionsDialog d;
  return d;
}

// ---- reading ----

HRESULT ParseStreamList(const uint8_t* p, size_t n, int Number, std::shared_ptr<StreamData>& out) {
  // Only the first "strh" and the first "strf" count. Later copies are skipped, and a list without
  // "strh" fails.
  auto s = std::make_shared<StreamData>();
  s->Number = Number;
  bool haveHeader = false;
  size_t pos = 0;
  while (pos + 8 <= n) {
    const DWORD id = Get32(p + pos);
    const uint32_t size = Get32(p + pos + 4);
    // Written as size > n - pos - 8 so the comparison cannot overflow. An overrunning sub-chunk
    // ends the walk.
    if (size > n - pos - 8) break;
    const uint8_t* d = p + pos + 8;
    // 48 bytes cover every field up to dwSampleSize at offset 44. rcFrame is read only when the
    // full 56 bytes are present.
    if (id == kStrh && size >= 48 && !haveHeader) {
      AVISTREAMINFOW& i = s->Info;
      i.fccType = Get32(d);
      i.fccHandler = Get32(d + 4);
      i.dwFlags = Get32(d + 8);
      i.wPriority = Get16(d + 12);
      i.wLanguage = Get16(d + 14);
      i.dwInitialFrames = Get32(d + 16);
      i.dwScale = Get32(d + 20);
      i.dwRate = Get32(d + 24);
      // dwStart and dwLength at offsets 28 and 32 are not read, because OpenForReading sets them
      // from the chunks it actually finds.
      i.dwSuggestedBufferSize = Get32(d + 36);
      i.dwQuality = Get32(d + 40);
      i.dwSampleSize = Get32(d + 44);
      // The rectangle is stored as four signed 16-bit values: left, top, right, bottom.
      if (size >= 56)
        i.rcFrame = RECT{int16_t(Get16(d + 48)), int16_t(Get16(d + 50)), int16_t(Get16(d + 52)),
                         int16_t(Get16(d + 54))};
      haveHeader = true;
    } else if (id == kStrf && s->Format.empty()) {
      s->Format.assign(d, d + size);
    }
    // Chunks are padded to even sizes, so a 5-byte chunk advances pos by 8 + 5 + 1 = 14.
    pos += 8 + size + (size & 1);
  }
  if (!haveHeader) return AVIERR_BADFORMAT;
  out = std::move(s);
  return AVIERR_OK;
}

HRESULT ParseHeaderList(const ReadFile& f, int64_t Start, int64_t End, std::vector<std::shared_ptr<StreamData>>& Streams) {
  // End - Start is capped at kMaxHeaderList before allocating, so a declared list size cannot
  // force a huge buffer.
  if (End - Start > int64_t(kMaxHeaderList)) return AVIERR_BADFORMAT;
  std::vector<uint8_t> h(size_t(End - Start));
  if (!f.Read(Start, h.data(), h.size())) return AVIERR_FILEREAD;
  size_t pos = 0;
  while (pos + 8 <= h.size()) {
    const DWORD id = Get32(&h[pos]);
    const uint32_t size = Get32(&h[pos + 4]);
    if (size > h.size() - pos - 8) break;
    // Each "strl" list becomes the next stream. Its number is its order of appearance, which
    // matches the two digits in its chunk ids.
    if (id == kLIST && size >= 4 && Get32(&h[pos + 8]) == kStrl) {
      if (int(Streams.size()) >= kMaxStreams) return AVIERR_BADFORMAT;
      std::shared_ptr<StreamData> s;
      // The stream list's contents begin after its 4-byte list type.
      const HRESULT r = ParseStreamList(&h[pos + 12], size - 4, int(Streams.size()), s);
      if (r != AVIERR_OK) return r;
      Streams.push_back(std::move(s));
    }
    pos += 8 + size + (size & 1);
  }
  // A header with no stream list fails.
  return Streams.empty() ? AVIERR_BADFORMAT : AVIERR_OK;
}

// Chunks whose id names no stream, or a stream the header does not declare, are ignored.
void AddEntry(std::vector<std::shared_ptr<StreamData>>& Streams, DWORD Id, int64_t Pos, uint32_t Size) {
  int number;
  bool frame, palette;
  // A frame also records its entry index in Frames, taken before the push so that it points at the
  // entry added here.
  if (!ChunkStream(Id, number, frame, palette) || number >= int(Streams.size())) return;
  StreamData& s = *Streams[size_t(number)];
  if (frame) s.Frames.push_back(uint32_t(s.Entries.size()));
  s.Entries.push_back(Entry{Pos, Size, palette});
}

// The entries from "idx1"; false when the index does not fit the file (then
// the "movi" list is walked instead).
bool ReadIndex(const ReadFile& f, int64_t IdxStart, int64_t IdxSize, int64_t MoviFourCC, int64_t MoviEnd,
               std::vector<std::shared_ptr<StreamData>>& Streams) {
  // Each "idx1" entry is 16 bytes: id, flags, offset, size. A trailing partial entry is dropped.
  const int64_t count = IdxSize / 16;
  if (count == 0) return false;
  int64_t base = -1;
  std::vector<uint8_t> block;
  // The index is read 4096 entries (64 KiB) at a time rather than all at once.
  constexpr int64_t kBlock = 4096;
  int64_t entries = 0;
  for (int64_t first = 0; first < count; first += kBlock) {
    const int64_t n = std::min(kBlock, count - first);
    block.resize(size_t(n) * 16);
    if (!f.Read(IdxStart + first * 16, block.data(), block.size())) return false;
    for (int64_t k = 0; k < n; ++k) {
      const uint8_t* e = &block[size_t(k) * 16];
      const DWORD id = Get32(e);
      const uint32_t offset = Get32(e + 8), size = Get32(e + 12);
      int number;
      bool frame, palette;
      // Entries for unknown ids or undeclared streams are skipped and take no part in the base
      // probe.
      if (!ChunkStream(id, number, frame, palette) || number >= int(Streams.size())) continue;
      if (base < 0) {
        // Offsets count from the "movi" four-character code or from the
        // start of the file: the first entry tells which.
        uint8_t probe[4];
        // The probe checks whether the chunk id appears at the offset counted from "movi". If not,
        // it tries the offset counted from the file start; if neither matches, the index is
        // abandoned.
        if (f.Read(MoviFourCC + offset, probe, 4) && Get32(probe) == id)
          base = MoviFourCC;
        else if (f.Read(offset, probe, 4) && Get32(probe) == id)
          base = 0;
        else
          return false;
      }
      const int64_t pos = base + offset;
      // Every chunk must lie inside the "movi" list, past its type code. A single bad entry
      // rejects the whole index.
      if (pos < MoviFourCC + 4 || pos + 8 + int64_t(size) > MoviEnd) return false;
      // Caps the entries at one per 16 file bytes, which bounds the memory a forged index can
      // claim.
      if (++entries > f.Size / 16) return false;
      AddEntry(Streams, id, pos, size);
    }
  }
  // False when no entry belonged to a known stream, so the caller falls back to walking "movi".
  return base >= 0;
}

void WalkMovi(const ReadFile& f, int64_t MoviFourCC, int64_t MoviEnd, std::vector<std::shared_ptr<StreamData>>& Streams) {
  // The walk starts after the "movi" type code.
  int64_t pos = MoviFourCC + 4;
  int64_t entries = 0;
  uint8_t h[12];
  while (pos + 8 <= MoviEnd && f.Read(pos, h, 8)) {
    const DWORD id = Get32(h);
    const uint32_t size = Get32(h + 4);
    // A LIST inside "movi" is entered, not skipped: only its 12-byte header is passed, and its
    // chunks are then read as if they were top-level.
    if (id == kLIST) {
      // "rec " groups: their chunks follow the list's header.
      pos += 12;
      continue;
    }
    // A chunk that overruns the list ends the walk; the chunks found before it are kept.
    if (pos + 8 + int64_t(size) > MoviEnd) break;
    if (++entries > f.Size / 16) break;
    AddEntry(Streams, id, pos, size);
    // Advances past the data plus one pad byte when the size is odd.
    pos += 8 + int64_t(size) + (size & 1);
  }
}

// The ReadFile is handed to file.Source only on success. On any earlier return the shared_ptr
// closes the descriptor.
HRESULT OpenForReading(const char* Name, VXAVIFile& file) {
  auto f = std::make_shared<ReadFile>();
  f->Fd = open(Name, O_RDONLY | O_CLOEXEC);
  if (f->Fd < 0) return AVIERR_FILEOPEN;
  struct stat st;
  // Only regular files are read, so a directory or a device fails here.
  if (fstat(f->Fd, &st) != 0 || !S_ISREG(st.st_mode)) return AVIERR_FILEOPEN;
  f->Size = int64_t(st.st_size);
  uint8_t h[12];
  if (!f->Read(0, h, 12) || Get32(h) != kRIFF || Get32(h + 8) != kAVI) return AVIERR_BADFORMAT;
  // A RIFF size larger than the file is cut to the file size, so a truncated file reads what is
  // there.
  const int64_t riffEnd = std::min<int64_t>(8 + int64_t(Get32(h + 4)), f->Size);
  std::vector<std::shared_ptr<StreamData>> streams;
  int64_t moviFourCC = -1, moviEnd = -1, idxStart = -1, idxSize = 0;
  bool header = false;
  int64_t pos = 12;
  // Records the first "hdrl", the first "movi" and the first "idx1" at the top level; later copies
  // are ignored.
  while (pos + 8 <= riffEnd && f->Read(pos, h, 8)) {
    const DWORD id = Get32(h);
    const uint32_t size = Get32(h + 4);
    const int64_t data = pos + 8;
    const int64_t end = std::min<int64_t>(data + int64_t(size), riffEnd);
    if (id == kLIST && end - data >= 4 && f->Read(data, h + 8, 4)) {
      const DWORD type = Get32(h + 8);
      if (type == kHdrl && !header) {
        const HRESULT r = ParseHeaderList(*f, data + 4, end, streams);
        if (r != AVIERR_OK) return r;
        header = true;
      } else if (type == kMovi && moviFourCC < 0) {
        // The position of the "movi" type code, which is the base that "idx1" offsets are usually
        // counted from.
        moviFourCC = data;
        moviEnd = end;
      }
    } else if (id == kIdx1 && idxStart < 0) {
      idxStart = data;
      idxSize = end - data;
    }
    // Advances by the declared size, not the clamped end. A chunk reaching past riffEnd therefore
    // ends the loop.
    pos = data + int64_t(size) + (size & 1);
  }
  if (!header || moviFourCC < 0) return AVIERR_BADFORMAT;
  // Entries are cleared first because ReadIndex may have added some before it rejected the index.
  if (idxStart < 0 || !ReadIndex(*f, idxStart, idxSize, moviFourCC, moviEnd, streams)) {
    for (auto& s : streams) {
      s->Entries.clear();
      s->Frames.clear();
    }
    WalkMovi(*f, moviFourCC, moviEnd, streams);
  }
  for (auto& s : streams) {
    AVISTREAMINFOW& i = s->Info;
    i.dwStart = 0;
    i.dwLength = DWORD(s->Frames.size());
    // Every entry that is not a frame is a palette change.
    i.dwFormatChangeCount = DWORD(s->Entries.size() - s->Frames.size());
    i.dwEditCount = 0;
    std::memset(i.szName, 0, sizeof i.szName);
    FrameFormat ff;
    // When "strh" gives an empty rectangle, the frame size comes from the format.
    if (i.rcFrame.right <= i.rcFrame.left && ParseFormat(s->Format.data(), s->Format.size(), ff))
      i.rcFrame = RECT{0, 0, ff.Width, ff.Height};
  }
  file.Source = std::move(f);
  file.Streams = std::move(streams);
  return AVIERR_OK;
}

// ---- writing ----

bool WriteAt(VXAVIFile& f, int64_t Pos, const std::vector<uint8_t>& Bytes) {
  // Failed is sticky: after one failed write nothing more is written, and FinishWriting deletes
  // the temporary file.
  if (f.Failed || !f.Out) return false;
  if (fseeko(f.Out, off_t(Pos), SEEK_SET) != 0 || fwrite(Bytes.data(), 1, Bytes.size(), f.Out) != Bytes.size()) {
    f.Failed = true;
    return false;
  }
  return true;
}

// Stream 1 gives "01" followed by the two kind characters, for example "01dc". Numbers stay below
// 10 because at most two streams are written.
DWORD ChunkId(int Number, char c, char d) { return VXMakeFourCC(char('0' + Number / 10), char('0' + Number % 10), c, d); }

HRESULT WriteChunk(VXAVIFile& f, DWORD Id, const uint8_t* Data, uint32_t Size, DWORD Flags) {
  if (f.Failed) return AVIERR_FILEWRITE;
  // Odd-sized data gets one zero pad byte after it.
  const int64_t pad = Size & 1;
  // The index entry and the "idx1" header count too.
  const int64_t after = f.End + 8 + int64_t(Size) + pad + 8 + 16 * (int64_t(f.Index.size()) + 1);
  // The check includes the index entry this chunk adds and the "idx1" header, so the finished file
  // stays under kFileLimit.
  if (after >= kFileLimit) return AVIERR_FILEWRITE;
  std::vector<uint8_t> bytes;
  // The reserve covers the 8-byte header plus one pad byte; the insert below may grow it.
  bytes.reserve(size_t(Size) + 9);
  Put32(bytes, Id);
  Put32(bytes, Size);
  bytes.insert(bytes.end(), Data, Data + Size);
  if (pad) bytes.push_back(0);
  // The index record is added only after the write succeeds. The first chunk, at End 4096, gets
  // offset 4 because the "movi" code sits at 4092.
  if (!WriteAt(f, f.End, bytes)) return AVIERR_FILEWRITE;
  // Offsets count from the "movi" four-character code.
  f.Index.push_back(IndexRecord{Id, Flags, uint32_t(f.End - (kHeaderArea - 4)), Size});
  // End advances by the padded size, keeping every chunk on an even position.
  f.End += int64_t(bytes.size());
  return AVIERR_OK;
}

// Builds exactly kHeaderArea bytes, ending with the "movi" LIST header, so it can overwrite the
// reserved start of the file once all counts are known.
std::vector<uint8_t> Headers(const VXAVIFile& f) {
  std::vector<uint8_t> strls;
  for (size_t n = 0; n < f.WStreams.size(); ++n) {
    const WriteStream& s = f.WStreams[n];
    const AVISTREAMINFOW& i = s.Info;
    std::vector<uint8_t> l;
    PutFourCC(l, kLIST);
    const uint32_t fmt = uint32_t(s.Format.size());
    // The "strl" size is its 4-byte type, "strh" (8 + 56 bytes), the "strf" header, and the format
    // padded to even length.
    Put32(l, 4 + 64 + 8 + fmt + (fmt & 1));
    PutFourCC(l, kStrl);
    PutFourCC(l, kStrh);
    Put32(l, 56);
    PutFourCC(l, i.fccType);
    PutFourCC(l, i.fccHandler);
    Put32(l, i.dwFlags);
    Put16(l, i.wPriority);
    Put16(l, i.wLanguage);
    Put32(l, i.dwInitialFrames);
    Put32(l, i.dwScale);
    Put32(l, i.dwRate);
    // dwStart is written as 0. The length written next is the number of frames actually written.
    Put32(l, 0);
    Put32(l, s.Frames);
    // The suggested buffer is at least the largest frame written.
    Put32(l, std::max(i.dwSuggestedBufferSize, s.MaxChunk));
    Put32(l, i.dwQuality);
    Put32(l, i.dwSampleSize);
    // The rectangle fields are truncated to 16 bits each, the layout read back by ParseStreamList.
    Put16(l, uint32_t(uint16_t(i.rcFrame.left)));
    Put16(l, uint32_t(uint16_t(i.rcFrame.top)));
    Put16(l, uint32_t(uint16_t(i.rcFrame.right)));
    Put16(l, uint32_t(uint16_t(i.rcFrame.bottom)));
    PutFourCC(l, kStrf);
    Put32(l, fmt);
    l.insert(l.end(), s.Format.begin(), s.Format.end());
    if (fmt & 1) l.push_back(0);
    strls.insert(strls.end(), l.begin(), l.end());
  }
  const WriteStream* first = f.WStreams.empty() ? nullptr : &f.WStreams[0];
  FrameFormat ff;
  const bool known = first && ParseFormat(first->Format.data(), first->Format.size(), ff);
  uint32_t perFrame = 0;
  if (first && first->Info.dwRate != 0)
    perFrame = uint32_t(std::min<double>(4e9, 1e6 * double(first->Info.dwScale) / double(first->Info.dwRate) + 0.5));
  uint32_t maxChunk = 0;
  for (const WriteStream& s : f.WStreams) maxChunk = std::max(maxChunk, s.MaxChunk);
  std::vector<uint8_t> h;
  PutFourCC(h, kRIFF);
  // The RIFF size counts everything after its own 8 bytes: the data up to End, the 8-byte "idx1"
  // header and the 16-byte entries.
  Put32(h, uint32_t(f.End + 8 + 16 * int64_t(f.Index.size()) - 8));
  PutFourCC(h, kAVI);
  PutFourCC(h, kLIST);
  // The "hdrl" size is its type code, "avih" (8 + 56 bytes) and the stream lists.
  Put32(h, uint32_t(4 + 64 + strls.size()));
  PutFourCC(h, kHdrl);
  PutFourCC(h, kAvih);
  Put32(h, 56);
  Put32(h, perFrame);
  Put32(h, 0);                       // max bytes per second
  Put32(h, 0);                       // padding granularity
  Put32(h, 0x10);                    // has an index
  Put32(h, first ? first->Frames : 0);
  Put32(h, 0);                       // initial frames
  Put32(h, uint32_t(f.WStreams.size()));
  Put32(h, maxChunk);
  // Width and height come from the first stream's format, or 0 when it has none or it does not
  // parse.
  Put32(h, known ? uint32_t(ff.Width) : 0);
  Put32(h, known ? uint32_t(ff.Height) : 0);
  // Four reserved words.
  for (int k = 0; k < 4; ++k) Put32(h, 0);
  h.insert(h.end(), strls.begin(), strls.end());
  // JUNK up to the "movi" list, whose data begins at kHeaderArea.
  const int64_t junk = kHeaderArea - 12 - int64_t(h.size()) - 8;
  PutFourCC(h, kJunk);
  Put32(h, uint32_t(junk));
  h.resize(h.size() + size_t(junk), 0);
  PutFourCC(h, kLIST);
  // The "movi" size runs from its type code to End.
  Put32(h, uint32_t(f.End - (kHeaderArea - 4)));
  PutFourCC(h, kMovi);
  return h;
}

// Writes the index and the headers and puts the file in place; on any
// failure the temporary file goes and the target stays as it was.
void FinishWriting(VXAVIFile& f) {
  // Nothing to do when the output was never opened or has already been finished.
  if (!f.Out) return;
  if (f.Discarded) {
    fclose(f.Out);
    f.Out = nullptr;
    std::remove(f.Temp.c_str());
    RemoveSignalCleanup(f.Temp);
    return;
  }
  // The index goes right after the last chunk, at End.
  std::vector<uint8_t> idx;
  PutFourCC(idx, kIdx1);
  Put32(idx, uint32_t(16 * f.Index.size()));
  for (const IndexRecord& r : f.Index) {
    Put32(idx, r.Id);
    Put32(idx, r.Flags);
    Put32(idx, r.Offset);
    Put32(idx, r.Size);
  }
  WriteAt(f, f.End, idx);
  // The headers are written last because they carry frame counts and sizes known only now. A
  // failure in either write sets Failed.
  WriteAt(f, 0, Headers(f));
  if (fflush(f.Out) != 0) f.Failed = true;
  if (fclose(f.Out) != 0) f.Failed = true;
  f.Out = nullptr;
  // The temporary file lives in the target's directory, so rename replaces the target in one step,
  // and only after everything was written.
  if (!f.Failed && std::rename(f.Temp.c_str(), f.Target.c_str()) != 0) f.Failed = true;
  if (f.Failed) std::remove(f.Temp.c_str());
  RemoveSignalCleanup(f.Temp);
}

HRESULT OpenForWriting(const char* Name, VXAVIFile& f) {
  std::string target = Name;
  struct stat st;
  // An existing target must be a writable file. A missing target is fine, since it is created by
  // the rename.
  if (::stat(Name, &st) == 0 && (S_ISDIR(st.st_mode) || access(Name, W_OK) != 0)) return AVIERR_FILEOPEN;
  // A hidden sibling of the target, renamed over it when the file is done.
  const size_t slash = target.rfind('/');
  const std::string dir = slash == std::string::npos ? "" : target.substr(0, slash + 1);
  const std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
  // A per-process serial combined with the process id gives each attempt a fresh name.
  static std::atomic<uint32_t> serial{0};
  int fd = -1;
  std::string temp;
  // Up to 100 names are tried. O_EXCL makes an existing name fail with EEXIST, which moves on to
  // the next one; any other error gives up.
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    char tag[32];
    std::snprintf(tag, sizeof tag, "%d-%u", int(getpid()), unsigned(serial++));
    temp = dir + "." + name + "-" + tag + ".tmp";
    // The file is created only while an allowed guard is held. It is registered with
    // AddSignalCleanup as soon as it exists, and every path that deletes it also unregisters it.
    TSignalCleanupStart guard;
    if (!guard.Allowed()) return AVIERR_FILEOPEN;
    fd = ::open(temp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) AddSignalCleanup(temp);
    else if (errno != EEXIST) return AVIERR_FILEOPEN;
  }
  if (fd < 0) return AVIERR_FILEOPEN;
  // On success fdopen takes over the descriptor. On failure the descriptor is closed and the empty
  // temporary file removed here.
  f.Out = fdopen(fd, "w+b");
  f.Temp = temp;
  if (!f.Out) {
    close(fd);
    std::remove(temp.c_str());
    RemoveSignalCleanup(temp);
    return AVIERR_FILEOPEN;
  }
  f.Target = std::move(target);
  f.Writing = true;
  return AVIERR_OK;
}

void FreeFile(VXAVIFile* f) {
  // A written file is finished when its last reference goes. Since every stream holds one, that
  // happens only after every stream is released.
  if (f->Writing) FinishWriting(*f);
  delete f;
  gLive--;
}

// Called with the lock held. The nested releases of the source and the file lock it again, which
// the recursive mutex allows.
void FreeStream(VXAVIStream* s) {
  VXAVIFile* file = s->File;
  VXAVIStream* source = s->Source;
  delete s;
  gLive--;
  if (source) AVIStreamRelease(source);
  if (file) AVIFileRelease(file);
}

// The file stream under a stream (itself, or the source of a compressed one).
VXAVIStream* FileStream(VXAVIStream* s) {
  while (s && s->Source) s = s->Source;
  // A compressed stream's source is followed down to the stream that belongs to the file.
  return s;
}

WriteStream* Written(VXAVIStream* s) {
  // Null for read streams, for compressed streams, and for streams of files opened for reading.
  if (!s || !s->File || !s->File->Writing || s->WriteIndex < 0) return nullptr;
  return &s->File->WStreams[size_t(s->WriteIndex)];
}

// The format of a written file stream, or a palette change past the start.
HRESULT SetFileStreamFormat(VXAVIStream* s, const uint8_t* p, uint32_t n) {
  // The first call sets the stream's format. Later calls may only change palette entries, and each
  // such change becomes an "NNpc" chunk.
  WriteStream* w = Written(s);
  if (!w) return AVIERR_READONLY;
  if (n < 40 || n > kMaxFormat) return AVIERR_BADSIZE;
  FrameFormat ff;
  if (!ParseFormat(p, n, ff)) return AVIERR_BADFORMAT;
  if (w->Format.empty()) {
    w->Format.assign(p, p + n);
    w->Current = w->Format;
    return AVIERR_OK;
  }
  FrameFormat old;
  ParseFormat(w->Current.data(), w->Current.size(), old);
  // A later format must have the same size, the same bytes 4 to 19 (width, height, planes, bits,
  // compression) and a palette. Otherwise it is accepted only when byte-identical to the current
  // one.
  if (n != w->Current.size() || std::memcmp(p + 4, w->Current.data() + 4, 16) != 0 || ff.PaletteSize == 0)
    return std::memcmp(p, w->Current.data(), n) == 0 ? AVIERR_OK : AVIERR_UNSUPPORTED;
  // first and last bound the changed entries. If entries 3 and 7 change, one chunk covers entries
  // 3 to 7, count 5.
  int first = -1, last = -1;
  for (int i = 0; i < ff.PaletteSize; ++i)
    if (std::memcmp(&ff.Palette[size_t(i)], &old.Palette[size_t(i)], 3) != 0) {
      if (first < 0) first = i;
      last = i;
    }
  if (first < 0) return AVIERR_OK;
  std::vector<uint8_t> pc;
  const int count = last - first + 1;
  pc.push_back(uint8_t(first));
  // A count of 256 is stored as 0, the form ApplyPaletteChange reads back as 256.
  pc.push_back(uint8_t(count == 256 ? 0 : count));
  Put16(pc, 0);
  for (int i = first; i <= last; ++i) {
    const RGBQUAD& q = ff.Palette[size_t(i)];
    // Palette-change entries are R, G, B, 0, the reverse of the B, G, R order of a DIB palette.
    pc.insert(pc.end(), {q.rgbRed, q.rgbGreen, q.rgbBlue, 0});
  }
  // The palette change gets an index entry but is not counted in Frames, so frame positions are
  // unchanged.
  const HRESULT r = WriteChunk(*s->File, ChunkId(s->WriteIndex, 'p', 'c'), pc.data(), uint32_t(pc.size()), 0x100);
  if (r != AVIERR_OK) return r;
  // Current changes only after a successful write, so a failed change leaves the old palette as
  // the base for comparison.
  w->Current.assign(p, p + n);
  w->PaletteChanges++;
  return AVIERR_OK;
}

HRESULT WriteFileStreamFrame(VXAVIStream* s, const uint8_t* Data, uint32_t Size, DWORD Flags) {
  WriteStream* w = Written(s);
  if (!w) return AVIERR_READONLY;
  // Frames are refused until AVIStreamSetFormat has given the stream a format.
  if (w->Format.empty()) return AVIERR_BADFORMAT;
  // The chunk id ends in "db" for uncompressed formats and "dc" for others. Only the key-frame bit
  // of the caller's flags is kept.
  const bool full = IsFullFrames(Get32(w->Format.data() + 16));
  const HRESULT r = WriteChunk(*s->File, ChunkId(s->WriteIndex, 'd', full ? 'b' : 'c'), Data, Size,
                               Flags & AVIIF_KEYFRAME);
  if (r != AVIERR_OK) return r;
  w->Frames++;
  w->MaxChunk = std::max(w->MaxChunk, Size);
  return AVIERR_OK;
}

// Applies the palette change of a chunk to Palette.
void ApplyPaletteChange(const std::vector<uint8_t>& c, size_t Size, int PaletteSize, std::array<RGBQUAD, 256>& Palette) {
  if (Size < 4) return;
  const int first = c[8];
  int count = c[9] == 0 ? 256 : c[9];
  count = int(std::min<size_t>(size_t(count), (Size - 4) / 4));
  for (int i = 0; i < count && first + i < PaletteSize; ++i) {
    const uint8_t* e = &c[8 + 4 + 4 * size_t(i)];
    Palette[size_t(first + i)] = RGBQUAD{e[2], e[1], e[0], 0};
  }
}

// Reads the chunk of an entry (header and data) into Chunk; false when its
// header does not match the entry.
bool ReadChunk(const ReadFile& f, const Entry& e, std::vector<uint8_t>& Chunk) {
  // An entry size too large to allocate fails the read rather than throwing.
  try {
    Chunk.resize(size_t(e.Size) + 8);
  } catch (const std::bad_alloc&) {
    return false;
  }
  if (!f.Read(e.Pos, Chunk.data(), Chunk.size())) return false;
  int number;
  bool frame, palette;
  // The header must name a chunk of the same kind (frame or palette), and its declared size may
  // not be smaller than the entry's.
  return ChunkStream(Get32(Chunk.data()), number, frame, palette) && palette == e.Palette && Get32(&Chunk[4]) >= e.Size;
}

}  // namespace

// ---------------------------------------------------------------------------
// The calls

void AVIFileInit() { gInit++; }

// Decrements without going below zero, retrying while another thread changes the count.
void AVIFileExit() {
  for (int n = gInit.load(); n > 0;)
    if (gInit.compare_exchange_weak(n, n - 1)) break;
}

// Opens for reading with exactly OF_READ, or for writing with OF_CREATE together with OF_WRITE;
// any other mode is unsupported. Handlers are not supported.
HRESULT AVIFileOpenW(PAVIFILE* ppfile, LPCWSTR szFile, UINT uMode, const void* lpHandler) {
  if (!ppfile) return AVIERR_BADPARAM;
  *ppfile = nullptr;
  if (!szFile || lpHandler) return AVIERR_BADPARAM;
  auto f = std::make_unique<VXAVIFile>();
  HRESULT r;
  if (uMode == OF_READ)
    r = OpenForReading(szFile, *f);
  else if ((uMode & OF_CREATE) && (uMode & OF_WRITE))
    r = OpenForWriting(szFile, *f);
  else
    r = AVIERR_UNSUPPORTED;
  // On failure the unique_ptr frees the file. A writing failure has already removed its temporary
  // file.
  if (r != AVIERR_OK) return r;
  gLive++;
  *ppfile = f.release();
  return AVIERR_OK;
}

ULONG AVIFileAddRef(PAVIFILE pfile) {
  if (!pfile) return 0;
  std::lock_guard<std::recursive_mutex> l(Lock());
  return ULONG(++pfile->Refs);
}

// When the count reaches zero the file is freed, and a written file is finished, while the lock is
// held.
ULONG AVIFileRelease(PAVIFILE pfile) {
  if (!pfile) return 0;
  std::lock_guard<std::recursive_mutex> l(Lock());
  const int left = --pfile->Refs;
  if (left == 0) FreeFile(pfile);
  return ULONG(left);
}

void VXAVIFileDiscard(PAVIFILE pfile) {
  if (!pfile) return;
  std::lock_guard<std::recursive_mutex> l(Lock());
  // Only marks the file. The temporary file is removed when the last reference is released.
  if (pfile->Writing) pfile->Discarded = true;
}

ULONG AVIStreamAddRef(PAVISTREAM pavi) {
  if (!pavi) return 0;
  std::lock_guard<std::recursive_mutex> l(Lock());
  return ULONG(++pavi->Refs);
}

ULONG AVIStreamRelease(PAVISTREAM pavi) {
  if (!pavi) return 0;
  std::lock_guard<std::recursive_mutex> l(Lock());
  const int left = --pavi->Refs;
  if (left == 0) FreeStream(pavi);
  return ULONG(left);
}

// lParam counts only streams of fccType, or all streams when fccType is 0. With fccType video and
// lParam 1, this returns the second video stream.
HRESULT AVIFileGetStream(PAVIFILE pfile, PAVISTREAM* ppavi, DWORD fccType, LONG lParam) {
  if (!ppavi) return AVIERR_BADPARAM;
  *ppavi = nullptr;
  if (!pfile || lParam < 0) return AVIERR_BADPARAM;
  std::lock_guard<std::recursive_mutex> l(Lock());
  if (pfile->Writing) return AVIERR_NODATA;
  LONG n = 0;
  for (const auto& s : pfile->Streams) {
    if (fccType != 0 && s->Info.fccType != fccType) continue;
    if (n++ != lParam) continue;
    auto* st = new VXAVIStream();
    gLive++;
    st->File = pfile;
    // The new stream holds a reference to its file.
    pfile->Refs++;
    st->Data = s;
    *ppavi = st;
    return AVIERR_OK;
  }
  return AVIERR_NODATA;
}

// A compressed stream reports its file stream's information with its own handler. At most lSize
// bytes are copied.
HRESULT AVIStreamInfoW(PAVISTREAM pavi, AVISTREAMINFOW* psi, LONG lSize) {
  if (!pavi || !psi || lSize < 0) return AVIERR_BADPARAM;
  std::lock_guard<std::recursive_mutex> l(Lock());
  AVISTREAMINFOW info{};
  VXAVIStream* fs = FileStream(pavi);
  if (fs->Data) {
    info = fs->Data->Info;
  } else if (WriteStream* w = Written(fs)) {
    info = w->Info;
    // For written streams the length and change count reflect what has been written so far.
    info.dwLength = w->Frames;
    info.dwFormatChangeCount = w->PaletteChanges;
  } else {
    return AVIERR_BADHANDLE;
  }
  if (pavi != fs) info.fccHandler = pavi->Handler;
  std::memcpy(psi, &info, std::min<size_t>(size_t(lSize), sizeof info));
  return AVIERR_OK;
}

LONG AVIStreamLength(PAVISTREAM pavi) {
  if (!pavi) return -1;
  std::lock_guard<std::recursive_mutex> l(Lock());
  VXAVIStream* fs = FileStream(pavi);
  // The frame count is capped to fit a LONG.
  if (fs->Data) return LONG(std::min<size_t>(fs->Data->Frames.size(), INT32_MAX));
  if (WriteStream* w = Written(fs)) return LONG(w->Frames);
  return -1;
}

PGETFRAME AVIStreamGetFrameOpen(PAVISTREAM pavi, const BITMAPINFOHEADER* lpbiWanted) {
  // Only the stream's own format is offered, so any requested format is refused.
  if (!pavi || lpbiWanted) return nullptr;
  std::lock_guard<std::recursive_mutex> l(Lock());
  // Only read streams of video type can give frames.
  if (!pavi->Data || pavi->Data->Info.fccType != streamtypeVIDEO) return nullptr;
  auto g = std::make_unique<VXAVIGetFrame>();
  if (!ParseFormat(pavi->Data->Format.data(), pavi->Data->Format.size(), g->Format)) return nullptr;
  // Frame reading starts from the format's palette.
  g->Palette = g->Format.Palette;
  g->Stream = pavi;
  pavi->Refs++;
  gLive++;
  return g.release();
}

// The pointer returned stays valid until the next call on pg or until AVIStreamGetFrameClose.
LPVOID AVIStreamGetFrame(PGETFRAME pg, LONG lPos) {
  if (!pg || lPos < 0) return nullptr;
  const StreamData& s = *pg->Stream->Data;
  const ReadFile& file = *pg->Stream->File->Source;
  const FrameFormat& f = pg->Format;
  if (size_t(lPos) >= s.Frames.size()) return nullptr;
  // A dropped frame repeats the one before it.
  size_t k = size_t(lPos);
  while (k > 0 && s.Entries[s.Frames[k]].Size == 0) --k;
  // Empty frame chunks stand for dropped frames. If frames 5 and 6 are empty, position 6 shows
  // frame 4.
  const uint32_t entry = s.Frames[k];
  // When no earlier non-empty frame exists, the result is null.
  if (s.Entries[entry].Size == 0) return nullptr;
  if (f.PaletteSize > 0) {
    // Going backwards restarts from the format's palette. Reading forwards applies each palette
    // change only once.
    if (entry < pg->CachedEntry) {
      pg->Palette = f.Palette;
      pg->CachedEntry = 0;
    }
    for (uint32_t i = pg->CachedEntry; i < entry; ++i) {
      const Entry& e = s.Entries[i];
      // A change chunk that cannot be read leaves the palette as it was.
      if (e.Palette && ReadChunk(file, e, pg->Chunk)) ApplyPaletteChange(pg->Chunk, e.Size, f.PaletteSize, pg->Palette);
    }
    pg->CachedEntry = entry;
  }
  const Entry& chunk = s.Entries[entry];
  const size_t table = size_t(f.PaletteSize) * 4;
  // The same chunk with the same palette already in Frame's header is handed out again without
  // decoding.
  if (chunk.Pos == pg->FramePos && chunk.Size == pg->FrameSize && pg->Frame.size() >= 40 + table &&
      std::memcmp(pg->Frame.data() + 40, pg->Palette.data(), table) == 0)
    return pg->Frame.data();
  // The cache is cleared before decoding, so a failure part-way leaves no stale match.
  pg->FramePos = -1;
  if (!ReadChunk(file, chunk, pg->Chunk)) return nullptr;
  const uint8_t* data = pg->Chunk.data() + 8;
  const size_t size = chunk.Size;
  const size_t image = size_t(f.Stride) * size_t(f.Height);
  // An uncompressed chunk must hold the whole image.
  if (!f.MJPEG && size < image) return nullptr;
  try {
    // The buffer is zero-filled, which also clears the header fields not set below.
    pg->Frame.assign(40 + table + image, 0);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
  uint8_t* h = pg->Frame.data();
  auto put32 = [](uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
  };
  // The height is written positive, so the frame handed out is always bottom-up. Motion-JPEG
  // frames come out as 24-bit BI_RGB.
  put32(h, 40);
  put32(h + 4, uint32_t(f.Width));
  put32(h + 8, uint32_t(f.Height));
  h[12] = 1;
  h[14] = uint8_t(f.Bits);
  put32(h + 16, BI_RGB);
  put32(h + 20, uint32_t(image));
  // clrUsed is set to the full palette size.
  put32(h + 32, uint32_t(f.PaletteSize));
  for (int i = 0; i < f.PaletteSize; ++i) std::memcpy(h + 40 + 4 * i, &pg->Palette[size_t(i)], 4);
  uint8_t* bits = h + 40 + table;
  if (f.MJPEG) {
    if (!DecodeJpegFrame(data, size, f.Width, f.Height, bits, f.Stride)) return nullptr;
  } else {
    for (int32_t y = 0; y < f.Height; ++y) {
      // Top-down source rows are copied in reverse order to keep the output bottom-up.
      const int32_t from = f.TopDown ? f.Height - 1 - y : y;
      std::memcpy(bits + int64_t(y) * f.Stride, data + int64_t(from) * f.Stride, size_t(f.Stride));
    }
  }
  pg->FramePos = chunk.Pos;
  pg->FrameSize = chunk.Size;
  return h;
}

// For each frame position, gives its chunk's position and size and the number of palette-change
// entries before that chunk. Width and height come from the format.
BOOL VXAVIStreamFrameSources(PAVISTREAM pavi, std::vector<TVXAVIFrameSource>* Frames, LONG* Width, LONG* Height) {
  if (Frames) Frames->clear();
  if (Width) *Width = 0;
  if (Height) *Height = 0;
  if (!pavi) return FALSE;
  std::lock_guard<std::recursive_mutex> l(Lock());
  VXAVIStream* fs = FileStream(pavi);
  if (!fs->Data) return FALSE;
  const StreamData& s = *fs->Data;
  FrameFormat f;
  if (ParseFormat(s.Format.data(), s.Format.size(), f)) {
    if (Width) *Width = f.Width;
    if (Height) *Height = f.Height;
  }
  // With no vector given, only the size is reported.
  if (!Frames) return TRUE;
  Frames->resize(s.Frames.size());
  TVXAVIFrameSource last;
  for (size_t k = 0; k < s.Frames.size(); ++k) {
    // A dropped frame repeats the one before it; the k frames before an
    // entry leave the palette changes among the entries before it.
    const uint32_t entry = s.Frames[k];
    const Entry& e = s.Entries[entry];
    // entry - k counts the palette changes before the entry. With frames at entries 0, 2 and 3 and
    // a palette change at entry 1, frame 2 gets 3 - 2 = 1.
    if (e.Size != 0) last = TVXAVIFrameSource{e.Pos, e.Size, DWORD(entry - k)};
    (*Frames)[k] = last;
  }
  return TRUE;
}

HRESULT AVIStreamGetFrameClose(PGETFRAME pg) {
  if (!pg) return AVIERR_BADHANDLE;
  VXAVIStream* s = pg->Stream;
  delete pg;
  gLive--;
  // Drops the reference the frame reader held, which may in turn free the stream and its file.
  AVIStreamRelease(s);
  return AVIERR_OK;
}

HRESULT AVIFileCreateStreamW(PAVIFILE pfile, PAVISTREAM* ppavi, const AVISTREAMINFOW* psi) {
  if (!ppavi) return AVIERR_BADPARAM;
  *ppavi = nullptr;
  if (!pfile || !psi) return AVIERR_BADPARAM;
  std::lock_guard<std::recursive_mutex> l(Lock());
  // Streams can be created only on files opened for writing.
  if (!pfile->Writing) return AVIERR_READONLY;
  if (int(pfile->WStreams.size()) >= kMaxWriteStreams) return AVIERR_UNSUPPORTED;
  WriteStream w;
  // The caller's stream information is stored as given; lengths and counts are filled in when the
  // headers are written.
  w.Info = *psi;
  pfile->WStreams.push_back(w);
  auto* s = new VXAVIStream();
  gLive++;
  s->File = pfile;
  // The new stream holds a reference to its file.
  pfile->Refs++;
  s->WriteIndex = int(pfile->WStreams.size()) - 1;
  *ppavi = s;
  return AVIERR_OK;
}

// Only Motion-JPEG, uncompressed "DIB " or 0 are accepted, and only on top of a written file
// stream.
HRESULT AVIMakeCompressedStream(PAVISTREAM* ppsCompressed, PAVISTREAM ppsSource, const AVICOMPRESSOPTIONS* lpOptions,
                                const void* pclsidHandler) {
  if (!ppsCompressed) return AVIERR_BADPARAM;
  *ppsCompressed = nullptr;
  if (!ppsSource || !lpOptions || pclsidHandler) return AVIERR_BADPARAM;
  std::lock_guard<std::recursive_mutex> l(Lock());
  if (!Written(FileStream(ppsSource))) return AVIERR_READONLY;
  const DWORD handler = lpOptions->fccHandler;
  if (!IsMJPG(handler) && handler != 0 && LowerFourCC(handler) != LowerFourCC(kDIB)) return AVIERR_NOCOMPRESSOR;
  auto* s = new VXAVIStream();
  gLive++;
  s->Source = ppsSource;
  // The compressed stream holds its source until it is freed.
  ppsSource->Refs++;
  s->Handler = handler;
  const DWORD q = lpOptions->dwQuality;
  // Quality from 0 to 10000 is rounded to 1 to 100. For example, 7500 gives 75, 0 gives 1, and
  // DWORD(-1) gives the default of 75.
  s->Quality = q == DWORD(-1) ? 75 : int(std::clamp<DWORD>((q + 50) / 100, 1, 100));
  *ppsCompressed = s;
  return AVIERR_OK;
}

HRESULT AVIStreamSetFormat(PAVISTREAM pavi, LONG lPos, const void* lpFormat, LONG cbFormat) {
  if (!pavi || !lpFormat || cbFormat <= 0 || lPos < 0) return AVIERR_BADPARAM;
  std::lock_guard<std::recursive_mutex> l(Lock());
  const auto* p = static_cast<const uint8_t*>(lpFormat);
  const uint32_t n = uint32_t(cbFormat);
  // File streams take the format directly, and non-JPEG compressed streams pass it through
  // unchanged.
  if (!pavi->Source) return SetFileStreamFormat(pavi, p, n);
  if (!IsMJPG(pavi->Handler)) return AVIStreamSetFormat(pavi->Source, lPos, lpFormat, cbFormat);
  // Motion-JPEG: the frames given are uncompressed; the file holds JPEG.
  FrameFormat ff;
  if (n < 40 || n > kMaxFormat) return AVIERR_BADSIZE;
  // The frames given must be uncompressed.
  if (!ParseFormat(p, n, ff) || ff.MJPEG) return AVIERR_BADFORMAT;
  // Later calls may change only the palette (same size, same bytes 4 to 19). No palette chunk is
  // written, because each JPEG frame already holds its colours.
  if (!pavi->InFormat.empty()) {
    if (pavi->InFormat.size() != n || std::memcmp(p + 4, pavi->InFormat.data() + 4, 16) != 0)
      return AVIERR_UNSUPPORTED;
    pavi->InFormat.assign(p, p + n);
    return AVIERR_OK;
  }
  // The first call writes a 40-byte Motion-JPEG format for the file: 24 bits, size from the input,
  // and an image size of w * h * 3 capped at 32 bits.
  std::vector<uint8_t> out;
  Put32(out, 40);
  Put32(out, uint32_t(ff.Width));
  Put32(out, uint32_t(ff.Height));
  Put16(out, 1);
  Put16(out, 24);
  PutFourCC(out, kMJPG);
  Put32(out, uint32_t(std::min<int64_t>(int64_t(ff.Width) * ff.Height * 3, UINT32_MAX)));
  for (int k = 0; k < 4; ++k) Put32(out, 0);
  // InFormat is kept only if the file stream accepted the derived format.
  const HRESULT r = SetFileStreamFormat(pavi->Source, out.data(), uint32_t(out.size()));
  if (r != AVIERR_OK) return r;
  pavi->InFormat.assign(p, p + n);
  return AVIERR_OK;
}

HRESULT AVIStreamWrite(PAVISTREAM pavi, LONG lStart, LONG lSamples, const void* lpBuffer, LONG cbBuffer,
                       DWORD dwFlags, LONG* plSampWritten, LONG* plBytesWritten) {
  if (plSampWritten) *plSampWritten = 0;
  if (plBytesWritten) *plBytesWritten = 0;
  // Exactly one frame per call.
  if (!pavi || !lpBuffer || cbBuffer < 0 || lSamples != 1) return AVIERR_BADPARAM;
  std::lock_guard<std::recursive_mutex> l(Lock());
  WriteStream* w = Written(FileStream(pavi));
  if (!w) return AVIERR_READONLY;
  // A non-negative start must be the next frame, so frames cannot be skipped or rewritten.
  if (lStart >= 0 && uint32_t(lStart) != w->Frames) return AVIERR_BADPARAM;
  const auto* p = static_cast<const uint8_t*>(lpBuffer);
  std::vector<uint8_t> jpeg;
  if (pavi->Source && IsMJPG(pavi->Handler)) {
    FrameFormat ff;
    if (pavi->InFormat.empty() || !ParseFormat(pavi->InFormat.data(), pavi->InFormat.size(), ff))
      return AVIERR_BADFORMAT;
    // The buffer must hold the whole uncompressed image.
    if (int64_t(cbBuffer) < ff.Stride * ff.Height) return AVIERR_BADSIZE;
    std::vector<uint8_t> rows;
    try {
      rows.resize(size_t(ff.Width) * size_t(ff.Height) * 3);
    } catch (const std::bad_alloc&) {
      return AVIERR_MEMORY;
    }
    for (int32_t y = 0; y < ff.Height; ++y) {
      // The encoder wants the top row first, so bottom-up input is reversed. With Height 2, output
      // row 0 comes from input row 1.
      const int32_t from = ff.TopDown ? y : ff.Height - 1 - y;
      RowToBGR(p + int64_t(from) * ff.Stride, ff, &rows[size_t(y) * size_t(ff.Width) * 3]);
    }
    if (!EncodeJpegFrame(rows, ff.Width, ff.Height, pavi->Quality, jpeg)) return AVIERR_COMPRESSOR;
    p = jpeg.data();
    cbBuffer = LONG(std::min<size_t>(jpeg.size(), INT32_MAX));
    // Every JPEG frame stands alone, so each is marked as a key frame.
    dwFlags |= AVIIF_KEYFRAME;
  }
  // The frame goes to the file stream under the compressed one, as JPEG when converted above or as
  // given otherwise.
  const HRESULT r = WriteFileStreamFrame(FileStream(pavi), p, uint32_t(cbBuffer), dwFlags);
  if (r != AVIERR_OK) return r;
  if (plSampWritten) *plSampWritten = 1;
  if (plBytesWritten) *plBytesWritten = cbBuffer;
  return AVIERR_OK;
}

BOOL AVISaveOptions(HWND, UINT, int nStreams, PAVISTREAM*, AVICOMPRESSOPTIONS** plpOptions) {
  if (nStreams <= 0 || !plpOptions) return FALSE;
  DialogAnswer a;
  TVXAVISaveOptionsDialog dialog;
  {
    std::lock_guard<std::recursive_mutex> l(Lock());
    // The answer and the dialog are copied under the lock, and the dialog runs after the lock is
    // released, so a slow choice blocks no other call.
    a = gDialog;
    if (VXCurrentDisplay()) dialog = DisplayDialog();
  }
  if (dialog) {
    // A person chooses on the display; every stream takes the choice.
    AVICOMPRESSOPTIONS chosen{};
    // The first non-null options serve as the dialog's starting point.
    for (int i = 0; i < nStreams; ++i)
      if (plpOptions[i]) {
        chosen = *plpOptions[i];
        break;
      }
    chosen.fccType = streamtypeVIDEO;
    // A dialog that returns false cancels, and nothing is changed.
    if (!dialog(chosen)) return FALSE;
    a = DialogAnswer{true, chosen.fccHandler, chosen.dwQuality, chosen.dwKeyFrameEvery};
  }
  if (!a.OK) return FALSE;
  // Every non-null options block receives the same handler, quality and key-frame interval.
  for (int i = 0; i < nStreams; ++i) {
    AVICOMPRESSOPTIONS* o = plpOptions[i];
    if (!o) continue;
    o->fccType = streamtypeVIDEO;
    o->fccHandler = a.Handler;
    o->dwKeyFrameEvery = a.KeyFrameEvery;
    o->dwQuality = a.Quality;
  }
  return TRUE;
}

std::vector<TVXAVICompressor> VXAVICompressors() {
  // The two handlers that AVIMakeCompressedStream accepts besides 0. The flag is true only for
  // Motion-JPEG.
  return {{kDIB, "Full Frames (Uncompressed)", false}, {kMJPG, "Motion JPEG", true}};
}

TVXAVISaveOptionsDialog VXSetAVISaveOptionsDisplayDialog(TVXAVISaveOptionsDialog Dialog) {
  std::lock_guard<std::recursive_mutex> l(Lock());
  // Installs the new dialog and returns the previous one.
  return std::exchange(DisplayDialog(), std::move(Dialog));
}

HRESULT AVISaveOptionsFree(int nStreams, AVICOMPRESSOPTIONS** plpOptions) {
  if (!plpOptions) return AVIERR_OK;
  // Only the pointer and size fields are cleared; nothing is freed.
  for (int i = 0; i < nStreams; ++i)
    if (AVICOMPRESSOPTIONS* o = plpOptions[i]) {
      // The dialog hands out no format or parameter blocks of its own.
      o->lpFormat = nullptr;
      o->cbFormat = 0;
      o->lpParms = nullptr;
      o->cbParms = 0;
    }
  return AVIERR_OK;
}

namespace vxavi {

void SetSaveOptionsAnswer(bool OK, DWORD Handler, DWORD Quality) {
  std::lock_guard<std::recursive_mutex> l(Lock());
  // Sets the answer AVISaveOptions gives when no display dialog is used. The key-frame interval is
  // always 0.
  gDialog = DialogAnswer{OK, Handler, Quality, 0};
}

// The count of files, streams and frame readers not yet freed.
int LiveObjects() { return gLive.load(); }

}  // namespace vxavi
