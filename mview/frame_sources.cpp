// The frame tables of multi-frame files: one walk over what a file declares
// (TIFF directories, the icon directory and each entry's image header, the
// DCX page table and each page's header, the DICOM data set, the AVI index),
// decoding nothing; and the weighing of what a thumbnail viewer keeps of all
// the frames.
#include "mview/frame_sources.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <tuple>
#include <unordered_set>

#include "core/geometry.h"
#include "core/limits.h"
#include "core/settings.h"
#include "core/streams.h"
#include "core/textutils.h"
#include "formats/dicom.h"
#include "io/fileformats.h"
#include "io/framewalk.h"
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

// The contents of byte ranges of one stream, each as the number of the first
// range read that holds the same bytes, so that data named from several
// places are known as the same bytes; a range is read once.
class TRangeDigests {
 public:
  explicit TRangeDigests(TStream* S) : fS(S), fSize(S->Size()) {}
  // 8 bytes naming the content of Length bytes at Pos (the part within the
  // stream, with the length asked for).
  std::string Of(int64_t Pos, int64_t Length) {
    if (Pos < 0 || Pos > fSize) Pos = fSize;
    Length = std::max<int64_t>(0, Length);
    const auto at = std::make_pair(Pos, Length);
    auto done = fDone.find(at);
    if (done != fDone.end()) return done->second;
    const int64_t n = std::min(Length, fSize - Pos);
    std::vector<uint8_t> bytes;
    const uint64_t h = Hash(Pos, n, &bytes);
    uint64_t id = 0;
    bool found = false;
    // Equal digests are compared byte for byte.
    auto& alike = fByHash[std::make_tuple(h, n, Length)];
    for (const auto& [pos, number] : alike) {
      std::vector<uint8_t> other;
      Hash(pos, n, &other);
      if (other == bytes) {
        id = number;
        found = true;
        break;
      }
    }
    if (!found) {
      id = fNext++;
      alike.emplace_back(Pos, id);
    }
    std::string d(8, '\0');
    for (int i = 0; i < 8; ++i) d[size_t(i)] = char(id >> (8 * i));
    fDone.emplace(at, d);
    return d;
  }

 private:
  // FNV-1a over N bytes at Pos; the bytes into Bytes.
  uint64_t Hash(int64_t Pos, int64_t N, std::vector<uint8_t>* Bytes) {
    uint64_t h = 1469598103934665603ull;
    Bytes->assign(size_t(std::max<int64_t>(N, 0)), 0);
    if (N > 0 && !ReadAt(fS, Pos, Bytes->data(), N)) Bytes->clear();
    for (uint8_t b : *Bytes) h = (h ^ b) * 1099511628211ull;
    return h;
  }

  TStream* fS;
  int64_t fSize;
  uint64_t fNext = 1;
  std::map<std::pair<int64_t, int64_t>, std::string> fDone;
  std::map<std::tuple<uint64_t, int64_t, int64_t>, std::vector<std::pair<int64_t, uint64_t>>> fByHash;
};

// The pages of the directory chain, walked and counted as the TIFF reader
// walks and counts them. A page's key is its byte order, its kind and its
// entries, each value that lies elsewhere in the file given by its bytes and
// the strips and tiles by the bytes they name: pages of equal keys decode
// alike, whether they name the same places or equal bytes.
bool TIFFPages(TStream* S, TVXFrameTable& T) {
  const int64_t size = S->Size();
  bool le = true, big = false;
  int64_t first = 0;
  int32_t posSize = 4;
  if (!VXReadTIFFHeader(S, nullptr, le, first, posSize, big)) return false;
  TVXTIFFIFDReader r;
  r.Stream = S;
  r.StreamBase = 0;
  r.LittleEndian = le;
  r.IsBigTIFF = big;
  r.DataPosSize = posSize;
  std::vector<int64_t> offsets;
  int32_t count = 0;
  r.WalkChain(first, offsets, count);
  auto walk = std::make_shared<TVXFrameWalk>();
  walk->FileType = kTIFF;
  TRangeDigests digests(S);
  std::map<std::string, std::string> pieces;
  const int valueBytes = big ? 8 : 4;
  for (int32_t i = 0; i < count; ++i) {
    TVXFrameTable::TFrame f;
    f.Key.assign(le ? "TI" : "TM");
    f.Key.push_back(big ? 'B' : 'C');
    if (r.ReadIFDAt(offsets[size_t(i)])) {
      // Strips or tiles: the bytes each names (worked out once for pages
      // whose offset and count entries are alike).
      auto named = [&](uint16_t offsetsTag, uint16_t countsTag) {
        const int32_t oi = r.FindTAG(offsetsTag), ci = r.FindTAG(countsTag);
        if (oi < 0) return std::string();
        std::string memo;
        for (int32_t t : {oi, ci}) {
          if (t < 0) continue;
          const TVXIFDEntry& e = r.Entries()[size_t(t)];
          memo.append(reinterpret_cast<const char*>(&e.DataType), 2);
          memo.append(reinterpret_cast<const char*>(&e.DataNum), 8);
          memo.append(reinterpret_cast<const char*>(e.Field), size_t(valueBytes));
        }
        auto done = pieces.find(memo);
        if (done != pieces.end()) return done->second;
        std::string d;
        const int64_t n = r.GetDataNum(oi);
        // More pieces than the file has bytes name nothing a reader decodes.
        if (n > 0 && n <= size) {
          std::vector<int64_t> at, len;
          r.ReadArrayIntegers(at, offsetsTag);
          if (ci >= 0) r.ReadArrayIntegers(len, countsTag);
          for (size_t k = 0; k < at.size(); ++k) d += digests.Of(at[k], k < len.size() ? len[k] : 0);
        }
        pieces.emplace(std::move(memo), d);
        return d;
      };
      for (const TVXIFDEntry& e : r.Entries()) {
        f.Key.append(reinterpret_cast<const char*>(&e.IdTag), 2);
        f.Key.append(reinterpret_cast<const char*>(&e.DataType), 2);
        f.Key.append(reinterpret_cast<const char*>(&e.DataNum), 8);
        if (e.IdTag == 273 || e.IdTag == 324) {
          f.Key += named(e.IdTag, e.IdTag == 273 ? 279 : 325);
          continue;
        }
        const int64_t bytes = VXTIFFTypeSize(e.DataType) > 0 && e.DataNum > 0 &&
                                      e.DataNum <= INT64_MAX / VXTIFFTypeSize(e.DataType)
                                  ? e.DataNum * VXTIFFTypeSize(e.DataType)
                                  : 0;
        if (bytes > valueBytes)
          f.Key += digests.Of(e.DataPos, bytes);
        else
          f.Key.append(reinterpret_cast<const char*>(e.Field), size_t(valueBytes));
      }
      f.Width = int32_t(std::clamp<int64_t>(r.ReadInteger(256, 0, 0), 0, INT32_MAX));
      f.Height = int32_t(std::clamp<int64_t>(r.ReadInteger(257, 0, 0), 0, INT32_MAX));
    }
    T.Frames.push_back(std::move(f));
    walk->Places.push_back(TVXFrameWalk::TPlace{offsets[size_t(i)], 0});
  }
  T.Walk = std::move(walk);
  return true;
}

// The bytes of the PNG at Pos up to the end of its end chunk (or of the
// stream): its signature and its chunks.
int64_t PNGExtent(TStream* S, int64_t Pos) {
  const int64_t size = S->Size();
  int64_t at = Pos + 8;
  uint8_t h[8];
  while (at + 12 <= size && ReadAt(S, at, h, 8)) {
    const int64_t len = int64_t(BE32(h));
    at += 12 + len;
    if (std::memcmp(h + 4, "IEND", 4) == 0 || at > size) break;
  }
  return std::min(at, size) - Pos;
}

// The entries of an icon directory. An entry's key is its directory entry
// (with the bytes it points at, all its reader reads), a PNG's place given
// by its bytes. Its size is its image's (a PNG's
// header, or a bitmap's of twice the height), the directory's bytes standing
// in for what cannot be read.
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
  TRangeDigests digests(S);
  for (int32_t i = 0; i < count; ++i) {
    const uint8_t* e = &dir[size_t(i) * 16];
    TVXFrameTable::TFrame f;
    f.Key.assign(reinterpret_cast<const char*>(e), 16);
    f.Width = e[0] ? e[0] : 256;
    f.Height = e[1] ? e[1] : 256;
    uint8_t p[24];
    const int64_t at = start + int64_t(LE32(e + 12));
    if (ReadAt(S, at, p, 24)) {
      static const uint8_t kPNG[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
      if (std::memcmp(p, kPNG, 8) == 0) {
        // A PNG is read up to its end chunk, wherever the entry says it
        // ends: entries whose PNGs are the same bytes are the same picture.
        f.Key.resize(12);
        f.Key += "P" + digests.Of(at, PNGExtent(S, at));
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

// The pages of a DCX page table (up to its first 0), read at once. A page's
// place is where it starts and, as its reader takes it, its length up to the
// nearest page after it (or the end); its key is its bytes, its size its PCX
// header's.
bool DCXPages(TStream* S, TVXFrameTable& T) {
  const int64_t start = S->Position();
  const int64_t size = S->Size() - start;
  std::vector<uint8_t> head(4 + 4 * 1024);
  if (!ReadAt(S, start, head.data(), 4)) return false;
  const int64_t got = std::min<int64_t>(int64_t(head.size()), size);
  if (!ReadAt(S, start, head.data(), got)) return false;
  std::vector<uint32_t> offsets;
  for (int i = 0; i < 1024; ++i) {
    if (4 + 4 * int64_t(i) + 4 > got) return false;
    const uint32_t at = LE32(head.data() + 4 + 4 * i);
    if (at == 0) break;
    offsets.push_back(at);
  }
  // Each page's end: the nearest start after it, or the end of the stream.
  std::vector<uint32_t> sorted = offsets;
  std::sort(sorted.begin(), sorted.end());
  auto walk = std::make_shared<TVXFrameWalk>();
  walk->FileType = kDCX;
  TRangeDigests digests(S);
  for (uint32_t at : offsets) {
    auto next = std::upper_bound(sorted.begin(), sorted.end(), at);
    const int64_t end = next == sorted.end() ? size : int64_t(*next);
    const int64_t length = std::max<int64_t>(0, end - int64_t(at));
    TVXFrameTable::TFrame f;
    f.Key = "D" + digests.Of(start + at, length);
    uint8_t p[12];
    if (ReadAt(S, start + at, p, 12)) {
      f.Width = std::max(0, int32_t(LE16(p + 8)) - int32_t(LE16(p + 4)) + 1);
      f.Height = std::max(0, int32_t(LE16(p + 10)) - int32_t(LE16(p + 6)) + 1);
    }
    T.Frames.push_back(std::move(f));
    walk->Places.push_back(TVXFrameWalk::TPlace{start + int64_t(at), length});
  }
  T.Walk = std::move(walk);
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
    TVXFrameWalk identity;
    const bool known = identity.Identify(FileName);
    const bool ok = VXReadFrameTable(&buffered, FileType, Table);
    if (Table.Walk) {
      if (known) {
        Table.Walk->Device = identity.Device;
        Table.Walk->Node = identity.Node;
        Table.Walk->Size = identity.Size;
        Table.Walk->Seconds = identity.Seconds;
        Table.Walk->Nanoseconds = identity.Nanoseconds;
      } else {
        Table.Walk.reset();
      }
    }
    return ok;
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

TVXOnDemandFile::TVXOnDemandFile() : IO(std::make_unique<TVexlaneIO>(nullptr)) {}

TVXOnDemandFile::~TVXOnDemandFile() = default;

void TVXOnDemandFile::Forget() {
  Kept.clear();
  ++Generation;
}

int32_t TVXOnDemandFile::DetectedType(const std::string& FileName) {
  if (Detected < 0) Detected = VXFindFileFormat(FileName, false);
  return Detected;
}

TVXOnDemandFile::TKept* TVXOnDemandFile::Find(const std::string& Key, const TVXLoadSettings& Settings,
                                              bool AutoAdjustDPI) {
  if (Key.empty()) return nullptr;
  for (auto it = Kept.begin(); it != Kept.end(); ++it) {
    if (it->Key != Key || !(it->Settings == Settings) || it->AutoAdjustDPI != AutoAdjustDPI) continue;
    if (it != Kept.begin()) Kept.splice(Kept.begin(), Kept, it);
    return &Kept.front();
  }
  return nullptr;
}

int64_t TVXOnDemandFile::KeptPixelBudget() { return std::max<int64_t>(1, VXGetGlobalSettings()->MaxLoadPixels() / 8); }

namespace {

int64_t PicturePixels(const TVXBitmap* B) {
  if (!B) return 0;
  const int64_t n = int64_t(B->Width()) * B->Height();
  return B->HasAlphaChannel() ? 2 * n : n;
}

}  // namespace

void TVXOnDemandFile::Keep(TKept&& Load) {
  for (auto it = Kept.begin(); it != Kept.end(); ++it)
    if (it->Key == Load.Key) {
      Kept.erase(it);
      break;
    }
  Kept.push_front(std::move(Load));
  const int64_t budget = KeptPixelBudget();
  int64_t total = 0;
  for (auto it = Kept.begin(); it != Kept.end();) {
    total += PicturePixels(it->Picture.get());
    if (it != Kept.begin() && total > budget)
      it = Kept.erase(it);
    else
      ++it;
  }
}

const std::string& TVXOnDemandFile::FrameKey(const std::string& FileName, int32_t Type, int32_t Index) {
  struct stat st {};
  if (::stat(FileName.c_str(), &st) != 0) {
    Table = TVXFrameTable{};
    Size = -1;
    Detected = -1;
    Forget();
    GIF.reset();
    return Table.Key(Index);
  }
  if (Type != FileType || uint64_t(st.st_dev) != Device || uint64_t(st.st_ino) != Node || int64_t(st.st_size) != Size ||
      int64_t(st.st_mtim.tv_sec) != Seconds || int64_t(st.st_mtim.tv_nsec) != Nanoseconds) {
    Forget();
    GIF.reset();
    Detected = -1;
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
