// The frame tables of multi-frame files: one walk over what a file declares
// (TIFF directories, the icon directory and each entry's image header, the
// DCX page table and each page's header, the DICOM data set, the AVI index),
// decoding nothing; and the weighing of what a thumbnail viewer keeps of all
// the frames.
#include "mview/frame_sources.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <unordered_set>

#include "core/geometry.h"
#include "core/limits.h"
#include "core/streams.h"
#include "core/textutils.h"
#include "formats/dicom.h"
#include "io/fileformats.h"
#include "io/params.h"
#include "io/tiffifd.h"
#include "io/vexlaneio.h"
#include "mview/gif_composer.h"
#include "winui/avifile.h"

namespace {

constexpr int32_t kTIFF = 1, kICO = 6, kAVI = 15, kDCX = 19, kDICOM = 28;

uint32_t LE32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
uint32_t BE32(const uint8_t* p) {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}
uint16_t LE16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }

bool ReadAt(TStream* S, int64_t Pos, void* Buffer, int64_t Count) {
  if (Pos < 0) return false;
  S->SetPosition(Pos);
  return S->Read(Buffer, Count) == Count;
}

// The pages of the directory chain, as the TIFF reader walks and counts it:
// a directory counts once its link to the next one is read; a link back to
// one already walked ends the chain. A page's key is its byte order, its
// kind and its entries: pages of equal entries name the same strips, tiles,
// tables and values, and so decode alike.
bool TIFFPages(TStream* S, TVXFrameTable& T) {
  const int64_t size = S->Size();
  bool le = true, big = false;
  int64_t offset = 0;
  int32_t posSize = 4;
  if (!VXReadTIFFHeader(S, nullptr, le, offset, posSize, big)) return false;
  const int64_t entrySize = big ? 20 : 12;
  const auto number = [&](const uint8_t* p, int bytes) -> uint64_t {
    return bytes == 2 ? VXTIFFGet16(p, le) : bytes == 4 ? VXTIFFGet32(p, le) : VXTIFFGet64(p, le);
  };
  std::unordered_set<int64_t> visited;
  std::vector<uint8_t> raw;
  while (offset >= 0 && offset < size) {
    visited.insert(offset);
    uint8_t b[8];
    const int countBytes = big ? 8 : 2;
    if (!ReadAt(S, offset, b, countBytes)) break;
    const uint64_t count = number(b, countBytes);
    int64_t pos = offset + countBytes;
    if (count == 0 || pos >= size || count > uint64_t((size - pos) / entrySize)) break;
    raw.resize(size_t(count * uint64_t(entrySize)));
    if (!ReadAt(S, pos, raw.data(), int64_t(raw.size()))) break;
    pos += int64_t(raw.size());
    if (pos >= size) break;
    const int linkBytes = big ? 8 : 4;
    if (!ReadAt(S, pos, b, linkBytes)) std::memset(b, 0, sizeof b);
    const uint64_t link = number(b, linkBytes);
    int64_t next = link > uint64_t(INT64_MAX) ? 0 : int64_t(link);
    if (next == offset || next < 8 || next >= size) next = 0;
    TVXFrameTable::TFrame f;
    f.Key.assign(le ? "TI" : "TM");
    f.Key.push_back(big ? 'B' : 'C');
    f.Key.append(reinterpret_cast<const char*>(raw.data()), raw.size());
    for (size_t k = 0; k < size_t(count); ++k) {
      const uint8_t* e = raw.data() + k * size_t(entrySize);
      const uint16_t tag = VXTIFFGet16(e, le), type = VXTIFFGet16(e + 2, le);
      if (tag != 256 && tag != 257) continue;
      const uint8_t* value = e + (big ? 12 : 8);
      const uint64_t v = type == 3 ? number(value, 2) : type == 4 ? number(value, 4) : type == 16 ? number(value, 8) : 0;
      (tag == 256 ? f.Width : f.Height) = int32_t(std::min<uint64_t>(v, INT32_MAX));
    }
    T.Frames.push_back(std::move(f));
    if (next == 0 || visited.count(next)) break;
    offset = next;
  }
  return true;
}

// The entries of an icon directory. An entry's key is its directory entry,
// which with the bytes it points at is all its reader reads; its size is its
// image's (a PNG's header, or a bitmap's of twice the height), the
// directory's bytes standing in for what cannot be read.
bool IconEntries(TStream* S, TVXFrameTable& T) {
  const int64_t start = S->Position(), size = S->Size();
  uint8_t h[6];
  if (!ReadAt(S, start, h, 6)) return false;
  if (h[0] == 'B' && h[1] == 'M') {
    T.Frames.emplace_back();  // a bitmap read as an icon of one entry
    return true;
  }
  const int32_t count = LE16(h + 4);
  if (count == 0 || int64_t(count) * 16 > size - start - 6) return false;
  std::vector<uint8_t> dir(size_t(count) * 16);
  if (!ReadAt(S, start + 6, dir.data(), int64_t(dir.size()))) return false;
  for (int32_t i = 0; i < count; ++i) {
    const uint8_t* e = &dir[size_t(i) * 16];
    TVXFrameTable::TFrame f;
    f.Key.assign(reinterpret_cast<const char*>(e), 16);
    f.Width = e[0] ? e[0] : 256;
    f.Height = e[1] ? e[1] : 256;
    uint8_t p[24];
    if (ReadAt(S, start + int64_t(LE32(e + 12)), p, 24)) {
      static const uint8_t kPNG[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
      if (std::memcmp(p, kPNG, 8) == 0) {
        f.Width = int32_t(std::min<uint32_t>(BE32(p + 16), INT32_MAX));
        f.Height = int32_t(std::min<uint32_t>(BE32(p + 20), INT32_MAX));
      } else if (LE32(p) >= 40) {
        f.Width = std::max(0, int32_t(LE32(p + 4)));
        f.Height = std::max(0, int32_t(LE32(p + 8)) / 2);
      }
    }
    T.Frames.push_back(std::move(f));
  }
  return true;
}

// The pages of a DCX page table (up to its first 0); a page's key is where
// it starts, its size its PCX header's.
bool DCXPages(TStream* S, TVXFrameTable& T) {
  const int64_t start = S->Position();
  uint8_t b[4];
  if (!ReadAt(S, start, b, 4)) return false;
  std::vector<uint32_t> offsets;
  for (int i = 0; i < 1024; ++i) {
    if (S->Read(b, 4) != 4) return false;
    const uint32_t at = LE32(b);
    if (at == 0) break;
    offsets.push_back(at);
  }
  for (uint32_t at : offsets) {
    TVXFrameTable::TFrame f;
    f.Key = "D" + std::to_string(at);
    uint8_t p[12];
    if (ReadAt(S, start + at, p, 12)) {
      f.Width = std::max(0, int32_t(LE16(p + 8)) - int32_t(LE16(p + 4)) + 1);
      f.Height = std::max(0, int32_t(LE16(p + 10)) - int32_t(LE16(p + 6)) + 1);
    }
    T.Frames.push_back(std::move(f));
  }
  return true;
}

// The frames the data set's pixel data holds, each at its own place.
bool DICOMFrames(TStream* S, TVXFrameTable& T) {
  bool aborting = false;
  TProgressRec progress;
  progress.Aborting = &aborting;
  TIOParamsVals params(nullptr);
  TDicomReadContext context(S, progress);
  context.ReadHeader();
  context.ReadTags(params);
  if (aborting || (context.ImagePos < 0 && context.ThumbPos < 0)) return false;
  TVXFrameTable::TFrame f;
  f.Width = std::max(0, context.Width);
  f.Height = std::max(0, context.Height);
  T.Frames.assign(size_t(std::max(context.FrameCount, 1)), f);
  return true;
}

}  // namespace

const std::string& TVXFrameTable::Key(int32_t Index) const {
  static const std::string none;
  return Index >= 0 && size_t(Index) < Frames.size() ? Frames[size_t(Index)].Key : none;
}

bool VXReadFrameTable(TStream* Stream, int32_t FileType, TVXFrameTable& Table) {
  Table = TVXFrameTable{};
  const int64_t at = Stream->Position();
  bool ok = false;
  try {
    switch (FileType) {
      case kTIFF: ok = TIFFPages(Stream, Table); break;
      case kICO: ok = IconEntries(Stream, Table); break;
      case kDCX: ok = DCXPages(Stream, Table); break;
      case kDICOM: ok = DICOMFrames(Stream, Table); break;
      default: break;
    }
  } catch (const std::exception&) {
    ok = false;
  }
  Stream->SetPosition(at);
  if (!ok) Table = TVXFrameTable{};
  return ok;
}

bool VXReadAVIFrameTable(const std::string& FileName, TVXFrameTable& Table) {
  Table = TVXFrameTable{};
  PAVIFILE file = nullptr;
  PAVISTREAM stream = nullptr;
  AVIFileInit();
  if (AVIFileOpenW(&file, FileName.c_str(), OF_READ, nullptr) != AVIERR_OK) {
    AVIFileExit();
    return false;
  }
  bool ok = false;
  if (AVIFileGetStream(file, &stream, streamtypeVIDEO, 0) == AVIERR_OK) {
    std::vector<TVXAVIFrameSource> sources;
    LONG w = 0, h = 0;
    if (VXAVIStreamFrameSources(stream, &sources, &w, &h)) {
      Table.Frames.resize(sources.size());
      for (size_t k = 0; k < sources.size(); ++k) {
        TVXFrameTable::TFrame& f = Table.Frames[k];
        const TVXAVIFrameSource& s = sources[k];
        // Frames this layer decodes (whole pictures, each from its own
        // chunk) are keyed; frames of other codecs may depend on the ones
        // before them.
        if (s.ChunkPos >= 0 && w > 0 && h > 0)
          f.Key = "A" + std::to_string(s.ChunkPos) + ":" + std::to_string(s.ChunkSize) + ":" +
                  std::to_string(s.PaletteChanges);
        f.Width = w;
        f.Height = h;
      }
      ok = true;
    }
    AVIStreamRelease(stream);
  }
  AVIFileRelease(file);
  AVIFileExit();
  return ok;
}

bool VXReadFileFrameTable(const std::string& FileName, int32_t FileType, TVXFrameTable& Table) {
  if (FileType == kAVI) return VXReadAVIFrameTable(FileName, Table);
  Table = TVXFrameTable{};
  if (FileType != kTIFF && FileType != kICO && FileType != kDCX && FileType != kDICOM) return false;
  try {
    TVXWideFileStream file(FileName, fmOpenRead | fmShareDenyWrite);
    TVXBufferedReadStream buffered(&file, 65536, false);
    return VXReadFrameTable(&buffered, FileType, Table);
  } catch (const std::exception&) {
    return false;
  }
}

namespace {

// The pixels a viewer keeps of a picture of Width x Height: as a store of
// thumbnails reduces it (TVexlaneMView::ReduceForStore), else all of them.
int64_t StoredPixels(int32_t Width, int32_t Height, const TVXLoadSettings& S) {
  const int32_t sw = std::max(0, Width), sh = std::max(0, Height);
  if (S.StoreType == vxtThumb && (S.ResampleOnMinor || sw > S.BoxWidth || sh > S.BoxHeight)) {
    int32_t tw = S.BoxWidth, th = S.BoxHeight;
    if (sw > 0 && sh > 0) {
      int32_t cw = 0, ch = 0;
      VXThumbnailSize(sw, sh, S.BoxWidth, S.BoxHeight, cw, ch, S.Clipping, tw, th);
    }
    const bool reduce = (S.ResampleOnMinor ? (tw != sw || th != sh) : (sw > tw || sh > th)) && tw >= 1 && th >= 1;
    if (reduce) return int64_t(tw) * th;
  }
  return int64_t(sw) * sh;
}

}  // namespace

int64_t VXStoredFramePixels(const TVXFrameTable& Table, const TVXLoadSettings& Settings) {
  int64_t sum = 0;
  for (const TVXFrameTable::TFrame& f : Table.Frames) {
    const int64_t p = StoredPixels(f.Width, f.Height, Settings);
    sum = p > INT64_MAX - sum ? INT64_MAX : sum + p;
  }
  return sum;
}

void VXWeighStoredFrames(const TVXFrameTable& Table, const TVXLoadSettings& Settings) {
  TVXLoadBudget().Take(VXStoredFramePixels(Table, Settings));
}

void VXWeighStoredFrames(int64_t Count, int32_t Width, int32_t Height, const TVXLoadSettings& Settings) {
  const int64_t each = StoredPixels(Width, Height, Settings);
  const int64_t n = std::max<int64_t>(Count, 0);
  TVXLoadBudget().Take(each > 0 && n > INT64_MAX / each ? INT64_MAX : each * n);
}

int32_t VXFrameFileType(const std::string& FileName) {
  int32_t type = 0;
  if (TVXFileFormatInfo* fi = VXFindFileFormatInfoByExtension(VXLowerFileExt(FileName, true))) type = fi->FileType;
  return type != 0 ? type : VXFindFileFormat(FileName, false);
}

void VXWeighFileFrames(const std::string& FileName, int32_t FileType, const TVXLoadSettings& Settings) {
  TVXFrameTable table;
  if (VXReadFileFrameTable(FileName, FileType, table)) {
    VXWeighStoredFrames(table, Settings);
    return;
  }
  if (FileType != 0 && FileType != kAVI && FileType != 22 && FileType != 23) return;
  TVexlaneIO io(nullptr);
  int32_t count = 0;
  try {
    count = io.OpenMediaFile(FileName);
  } catch (const std::exception&) {
    count = 0;
  }
  io.CloseMediaFile();
  if (count > 0) VXWeighStoredFrames(count, io.Params().Width(), io.Params().Height(), Settings);
}

// ---------------------------------------------------------------------------
// TVXOnDemandFile

TVXOnDemandFile::TVXOnDemandFile() : IO(std::make_unique<TVexlaneIO>(nullptr)), Params(nullptr) {}

TVXOnDemandFile::~TVXOnDemandFile() = default;

void TVXOnDemandFile::Forget() {
  Key.clear();
  Picture.reset();
  Damaged = false;
  ++Generation;
}

const std::string& TVXOnDemandFile::FrameKey(const std::string& FileName, int32_t Type, int32_t Index) {
  struct stat st {};
  if (::stat(FileName.c_str(), &st) != 0) {
    Table = TVXFrameTable{};
    Size = -1;
    Forget();
    GIF.reset();
    return Table.Key(Index);
  }
  if (Type != FileType || uint64_t(st.st_dev) != Device || uint64_t(st.st_ino) != Node || int64_t(st.st_size) != Size ||
      int64_t(st.st_mtim.tv_sec) != Seconds || int64_t(st.st_mtim.tv_nsec) != Nanoseconds) {
    Forget();
    GIF.reset();
    FileType = Type;
    Device = uint64_t(st.st_dev);
    Node = uint64_t(st.st_ino);
    Size = int64_t(st.st_size);
    Seconds = int64_t(st.st_mtim.tv_sec);
    Nanoseconds = int64_t(st.st_mtim.tv_nsec);
    VXReadFileFrameTable(FileName, Type, Table);
  }
  return Table.Key(Index);
}
