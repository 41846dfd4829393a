// Compound files written whole on Commit.
#include "acquire/ole_storage.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "core/filewriter.h"
#include "core/streams.h"
#include "platform/utf.h"

namespace {

// Sizes of a version 3 compound file: 512-byte sectors and 64-byte mini sectors. Streams under
// 4096 bytes go into the mini stream.
constexpr uint32_t kSector = 512, kMiniSector = 64, kMiniCutoff = 4096;
// Marks used in the FAT and the mini FAT are a free sector, the end of a chain and a sector that
// holds the FAT itself. kNoStream marks an absent sibling or child in the directory.
constexpr uint32_t kFree = 0xFFFFFFFF, kEnd = 0xFFFFFFFE, kFatSect = 0xFFFFFFFD, kNoStream = 0xFFFFFFFF;
// The header holds the numbers of the first 109 FAT sectors. No further list of FAT sectors is
// ever written, so this limits how large the file can be.
constexpr uint32_t kHeaderFatSlots = 109;

// Writes the value little-endian at byte offset at. Nothing is resized, so b must already be long
// enough.
void Put16(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  b[at] = uint8_t(v);
  b[at + 1] = uint8_t(v >> 8);
}
void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + size_t(i)] = uint8_t(v >> (8 * i));
}

// Rounds up to whole units: 100 bytes in 64-byte mini sectors need 2, and 0 bytes need 0.
uint32_t SectorsFor(uint64_t Bytes, uint32_t Size) { return uint32_t((Bytes + Size - 1) / Size); }

// The order of siblings in a storage: shorter names first, then by the
// upper-case characters.
bool NameBefore(const std::u16string& a, const std::u16string& b) {
  // Length decides first, so "Zz" sorts before "abc". Names of equal length compare character by
  // character after folding only ASCII a to z to upper case, so "abc" and "ABC" are equal and
  // neither comes before the other.
  if (a.size() != b.size()) return a.size() < b.size();
  for (size_t i = 0; i < a.size(); ++i) {
    const char16_t x = a[i] >= u'a' && a[i] <= u'z' ? char16_t(a[i] - 32) : a[i];
    const char16_t y = b[i] >= u'a' && b[i] <= u'z' ? char16_t(b[i] - 32) : b[i];
    if (x != y) return x < y;
  }
  return false;
}

// A stream of the storage: bytes in memory until the storage is committed.
class TStorageStream : public TVXStreamBase<IStream> {
 public:
  HRESULT Read(void* pv, ULONG cb, ULONG* pcbRead) override {
    if (!pv && cb) return STG_E_INVALIDPOINTER;
    // Reads only what lies between the position and the end, and a position past the end reads
    // nothing. A short read still advances the position and returns S_FALSE: asking for 10 bytes
    // with 4 left gives 4.
    const size_t n = fPos < Bytes.size() ? std::min<size_t>(cb, Bytes.size() - fPos) : 0;
    if (n) std::memcpy(pv, Bytes.data() + fPos, n);
    fPos += n;
    if (pcbRead) *pcbRead = ULONG(n);
    return n == cb ? S_OK : S_FALSE;
  }
  HRESULT Write(const void* pv, ULONG cb, ULONG* pcbWritten) override {
    if (!pv && cb) return STG_E_INVALIDPOINTER;
    // Writing past the end grows the buffer first. A gap left by seeking beyond the end is filled
    // with zero bytes by resize.
    if (fPos + cb > Bytes.size()) Bytes.resize(fPos + cb);
    if (cb) std::memcpy(Bytes.data() + fPos, pv, cb);
    fPos += cb;
    if (pcbWritten) *pcbWritten = cb;
    return S_OK;
  }
  HRESULT Seek(int64_t move, DWORD origin, uint64_t* newPos) override {
    // The move starts from 0, from the current position or from the size. Seeking beyond the end
    // is allowed; only a negative result is refused, and it leaves the position unchanged.
    const int64_t base = origin == STREAM_SEEK_SET ? 0 : origin == STREAM_SEEK_CUR ? int64_t(fPos) : int64_t(Bytes.size());
    if (origin > STREAM_SEEK_END) return STG_E_INVALIDFUNCTION;
    if (base + move < 0) return STG_E_INVALIDFUNCTION;
    fPos = size_t(base + move);
    if (newPos) *newPos = fPos;
    return S_OK;
  }
  // The position is not clamped; after shrinking below it, reads return nothing until a seek.
  HRESULT SetSize(uint64_t size) override {
    Bytes.resize(size_t(size));
    return S_OK;
  }
  HRESULT Stat(STATSTG* s, DWORD) override {
    if (!s) return STG_E_INVALIDPOINTER;
    *s = STATSTG{};
    s->type = STGTY_STREAM;
    s->cbSize = Bytes.size();
    return S_OK;
  }
  // Public so that the storage can copy the content when it commits.
  std::vector<uint8_t> Bytes;

 private:
  size_t fPos = 0;
};

class TStorage : public TVXComObject<IStorage> {
 public:
  explicit TStorage(std::string FileName) : fFileName(std::move(FileName)) {}
  ~TStorage() override {
    for (auto& s : fStreams) s.second->Release();
  }
  HRESULT CreateStream(LPCWSTR name, DWORD, DWORD, DWORD, IStream** ppstm) override {
    if (!name || !ppstm) return STG_E_INVALIDPOINTER;
    *ppstm = nullptr;
    // The limit counts UTF-16 units of the UTF-8 name: 31 of them fit in a directory entry beside
    // the terminator.
    if (VXUTF8ToUTF16(name).size() > 31) return STG_E_INVALIDPARAMETER;
    // Duplicate names are refused, since each name becomes one directory entry.
    for (auto& s : fStreams)
      if (s.first == name) return STG_E_FILEALREADYEXISTS;
    auto* stream = new TStorageStream;
    fStreams.push_back({name, stream});
    // The caller gets a reference of its own, besides the one kept in fStreams.
    stream->AddRef();
    *ppstm = stream;
    return S_OK;
  }
  HRESULT OpenStream(LPCWSTR, void*, DWORD, DWORD, IStream** ppstm) override { return Refuse(ppstm); }
  HRESULT CreateStorage(LPCWSTR, DWORD, DWORD, DWORD, IStorage** ppstg) override { return Refuse(ppstg); }
  HRESULT OpenStorage(LPCWSTR, IStorage*, DWORD, SNB, DWORD, IStorage** ppstg) override { return Refuse(ppstg); }
  HRESULT CopyTo(DWORD, const GUID*, SNB, IStorage*) override { return STG_E_INVALIDFUNCTION; }
  HRESULT MoveElementTo(LPCWSTR, IStorage*, LPCWSTR, DWORD) override { return STG_E_INVALIDFUNCTION; }
  // Writes the file whole: under a temporary name, renamed over the target.
  HRESULT Commit(DWORD) override {
    // Snapshots each stream's bytes in creation order. The streams stay open, so a later Commit
    // writes the file again with their newer content.
    std::vector<std::pair<std::string, std::vector<uint8_t>>> streams;
    for (auto& s : fStreams) streams.push_back({s.first, s.second->Bytes});
    const std::vector<uint8_t> bytes = VXCompoundFileBytes(streams);
    try {
      bool aborting = false;
      const bool written = VXWriteFileSafely(fFileName, aborting, [&](TStream* out) {
        out->WriteBuffer(bytes.data(), int64_t(bytes.size()));
      });
      return written ? S_OK : STG_E_WRITEFAULT;
    } catch (const std::exception&) {
      return STG_E_WRITEFAULT;
    }
  }
  // Drops every stream created so far; a Commit after this writes a file with no streams.
  HRESULT Revert() override {
    for (auto& s : fStreams) s.second->Release();
    fStreams.clear();
    return S_OK;
  }
  HRESULT EnumElements(DWORD, void*, DWORD, IEnumSTATSTG** ppenum) override { return Refuse(ppenum); }
  HRESULT DestroyElement(LPCWSTR) override { return STG_E_INVALIDFUNCTION; }
  HRESULT RenameElement(LPCWSTR, LPCWSTR) override { return STG_E_INVALIDFUNCTION; }
  HRESULT SetElementTimes(LPCWSTR, const TVXFileTime*, const TVXFileTime*, const TVXFileTime*) override {
    return STG_E_INVALIDFUNCTION;
  }
  HRESULT SetClass(REFCLSID) override { return STG_E_INVALIDFUNCTION; }
  HRESULT SetStateBits(DWORD, DWORD) override { return STG_E_INVALIDFUNCTION; }
  HRESULT Stat(STATSTG* s, DWORD) override {
    if (!s) return STG_E_INVALIDPOINTER;
    *s = STATSTG{};
    s->type = 1;  // STGTY_STORAGE
    return S_OK;
  }

 private:
  template <class T>
  static HRESULT Refuse(T** out) {
    // Clears the out pointer when one is given, so the caller sees null on this refusal.
    if (out) *out = nullptr;
    return STG_E_INVALIDFUNCTION;
  }
  std::string fFileName;
  std::vector<std::pair<std::string, TStorageStream*>> fStreams;  // one reference each
};

}  // namespace

std::vector<uint8_t> VXCompoundFileBytes(const std::vector<std::pair<std::string, std::vector<uint8_t>>>& Streams) {
  // Small streams live in the mini stream (64-byte sectors, chained by the
  // mini FAT), the others in sectors of their own.
  struct TEntry {
    std::u16string Name;
    const std::vector<uint8_t>* Bytes;
    uint32_t Start = kEnd;
    bool Mini = false;
  };
  std::vector<TEntry> entries;
  // Names are cut to 31 UTF-16 units, and each entry points at the caller's bytes rather than
  // copying them.
  for (const auto& [name, bytes] : Streams) entries.push_back({VXUTF8ToUTF16(name).substr(0, 31), &bytes});
  std::vector<uint8_t> mini;
  std::vector<uint32_t> miniFat;
  for (TEntry& e : entries) {
    // Streams of 4096 bytes or more get regular sectors. Empty streams get no space at all and
    // keep Start at kEnd.
    if (e.Bytes->size() >= kMiniCutoff || e.Bytes->empty()) continue;
    e.Mini = true;
    // Start indexes the stream's first mini sector, and its mini sectors are consecutive. A
    // 100-byte stream placed first gets mini FAT [1, kEnd]; a 200-byte stream after it gets Start
    // 2 and [3, 4, 5, kEnd].
    e.Start = uint32_t(miniFat.size());
    const uint32_t n = SectorsFor(e.Bytes->size(), kMiniSector);
    for (uint32_t i = 0; i < n; ++i) miniFat.push_back(i + 1 < n ? e.Start + i + 1 : kEnd);
    mini.insert(mini.end(), e.Bytes->begin(), e.Bytes->end());
    // Pads the mini stream to whole mini sectors, so the next stream starts at byte Start * 64.
    mini.resize(size_t(miniFat.size()) * kMiniSector, 0);
  }
  // Directory entries are 128 bytes, four per sector, and the root takes one: three streams fit in
  // one sector, four need two.
  const uint32_t dirSectors = SectorsFor((entries.size() + 1) * 128, kSector);
  const uint32_t miniFatSectors = SectorsFor(miniFat.size() * 4, kSector);
  const uint32_t miniSectors = SectorsFor(mini.size(), kSector);
  uint32_t bigSectors = 0;
  for (const TEntry& e : entries)
    if (!e.Mini) bigSectors += SectorsFor(e.Bytes->size(), kSector);
  const uint32_t content = dirSectors + miniFatSectors + miniSectors + bigSectors;
  uint32_t fatSectors = 1;
  while (uint64_t(fatSectors) * (kSector / 4) < uint64_t(fatSectors) + content) ++fatSectors;
  // The 109 header slots can describe 109 * 128 = 13952 sectors; a larger file gives no bytes at
  // all.
  if (fatSectors > kHeaderFatSlots) return {};  // beyond what a graph ever holds

  const uint32_t total = fatSectors + content;
  std::vector<uint32_t> fat(size_t(fatSectors) * (kSector / 4), kFree);
  uint32_t next = 0;
  // Allocates count consecutive sectors starting at next and chains each to the following one, the
  // last to kEnd. Zero sectors give kEnd.
  auto chain = [&](uint32_t count) {
    const uint32_t first = count ? next : kEnd;
    for (uint32_t i = 0; i < count; ++i, ++next) fat[next] = i + 1 < count ? next + 1 : kEnd;
    return first;
  };
  // The FAT sectors come first, numbered from 0, so the header lists them as 0, 1, 2 and so on.
  // After them come the directory, the mini FAT, the mini stream and the large streams in input
  // order.
  for (uint32_t i = 0; i < fatSectors; ++i, ++next) fat[next] = kFatSect;
  const uint32_t dirStart = chain(dirSectors);
  const uint32_t miniFatStart = chain(miniFatSectors);
  const uint32_t miniStart = chain(miniSectors);
  for (TEntry& e : entries)
    if (!e.Mini && !e.Bytes->empty()) e.Start = chain(SectorsFor(e.Bytes->size(), kSector));

  // One extra 512-byte block holds the header, which lies before sector 0.
  std::vector<uint8_t> out(size_t(total + 1) * kSector, 0);
  // The header.
  const uint8_t signature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
  std::memcpy(out.data(), signature, 8);
  // Header fields by offset: minor version, major version 3, byte order mark, sector shift 9 for
  // 512 bytes and mini sector shift 6 for 64 bytes.
  Put16(out, 24, 0x003E);
  Put16(out, 26, 0x0003);
  Put16(out, 28, 0xFFFE);
  Put16(out, 30, 9);
  Put16(out, 32, 6);
  // The FAT sector count, the first directory sector and the mini cutoff. Then the first mini FAT
  // sector, or kEnd when there is none, the mini FAT sector count, and kEnd for no extra
  // FAT-sector list.
  Put32(out, 44, fatSectors);
  Put32(out, 48, dirStart);
  Put32(out, 56, kMiniCutoff);
  Put32(out, 60, miniFatSectors ? miniFatStart : kEnd);
  Put32(out, 64, miniFatSectors);
  Put32(out, 68, kEnd);
  // Lists FAT sectors 0 up to fatSectors - 1 and marks the remaining slots free.
  for (uint32_t i = 0; i < kHeaderFatSlots; ++i) Put32(out, 76 + size_t(i) * 4, i < fatSectors ? i : kFree);
  // File offset of sector n past the header, so sector 0 starts at byte 512.
  auto sector = [&](uint32_t n) { return size_t(n + 1) * kSector; };
  // The FAT sectors are contiguous from sector 0, so the whole table is written in one run.
  for (size_t i = 0; i < fat.size(); ++i) Put32(out, sector(0) + i * 4, fat[i]);
  // The directory: the root, then the streams, chained as right siblings
  // in name order under the root.
  std::vector<size_t> order(entries.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  // Directory IDs follow input order, with stream i at ID i + 1, while the sibling links follow
  // name order.
  std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return NameBefore(entries[a].Name, entries[b].Name); });
  auto dirEntry = [&](uint32_t id, const std::u16string& name, uint8_t type, uint32_t right, uint32_t child,
                      uint32_t start, uint64_t size) {
    const size_t at = sector(dirStart) + size_t(id) * 128;
    for (size_t i = 0; i < name.size(); ++i) Put16(out, at + i * 2, name[i]);
    // Name length in bytes including the terminator: "Root Entry" gives 22.
    Put16(out, at + 64, uint32_t(name.size() + 1) * 2);
    out[at + 66] = type;
    out[at + 67] = 1;  // black
    // The left sibling is always none; siblings form a single chain to the right.
    Put32(out, at + 68, kNoStream);
    Put32(out, at + 72, right);
    Put32(out, at + 76, child);
    Put32(out, at + 116, start);
    // Only the low 32 bits of the size are written; the high half stays zero.
    Put32(out, at + 120, uint32_t(size));
  };
  // The root's child is the first stream in name order. Its start and size describe the mini
  // stream, padded to whole mini sectors.
  dirEntry(0, u"Root Entry", 5, kNoStream, order.empty() ? kNoStream : uint32_t(order[0] + 1),
           miniSectors ? miniStart : kEnd, mini.size());
  for (size_t k = 0; k < order.size(); ++k) {
    const TEntry& e = entries[order[k]];
    // Each stream links right to the next one in name order, and the last links to none. Streams
    // "b" and "a" (IDs 1 and 2) give root, then 2, then 1.
    const uint32_t right = k + 1 < order.size() ? uint32_t(order[k + 1] + 1) : kNoStream;
    dirEntry(uint32_t(order[k] + 1), e.Name, 2, right, kNoStream, e.Start, e.Bytes->size());
  }
  // Unused entries in the last directory sector get no siblings and no child; all their other
  // bytes stay zero.
  for (uint32_t id = uint32_t(entries.size() + 1); id < dirSectors * (kSector / 128); ++id) {
    const size_t at = sector(dirStart) + size_t(id) * 128;
    Put32(out, at + 68, kNoStream);
    Put32(out, at + 72, kNoStream);
    Put32(out, at + 76, kNoStream);
  }
  // The mini FAT, the mini stream and the large streams.
  std::vector<uint8_t> miniFatBytes(size_t(miniFatSectors) * kSector, 0xFF);
  for (size_t i = 0; i < miniFat.size(); ++i) Put32(miniFatBytes, i * 4, miniFat[i]);
  if (miniFatSectors) std::memcpy(out.data() + sector(miniFatStart), miniFatBytes.data(), miniFatBytes.size());
  if (!mini.empty()) std::memcpy(out.data() + sector(miniStart), mini.data(), mini.size());
  for (const TEntry& e : entries)
    if (!e.Mini && !e.Bytes->empty()) std::memcpy(out.data() + sector(e.Start), e.Bytes->data(), e.Bytes->size());
  return out;
}

HRESULT StgCreateDocfile(LPCWSTR pwcsName, DWORD grfMode, DWORD, IStorage** ppstgOpen) {
  // The out pointer is cleared before the other checks, so it is null on every failure.
  if (!ppstgOpen) return STG_E_INVALIDPOINTER;
  *ppstgOpen = nullptr;
  if (!pwcsName || !*pwcsName) return STG_E_INVALIDPOINTER;
  // Only creation with write or read-write access is accepted.
  if (!(grfMode & STGM_CREATE) || !(grfMode & (STGM_WRITE | STGM_READWRITE))) return STG_E_INVALIDFUNCTION;
  const std::string name = pwcsName;
  const size_t slash = name.rfind('/');
  // The folder holding the target: "graph.grf" gives ".", "/graph.grf" gives "/" and "/a/b.grf"
  // gives "/a".
  const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : name.substr(0, slash);
  struct stat st;
  if (stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return STG_E_PATHNOTFOUND;
  if (access(folder.c_str(), W_OK) != 0) return STG_E_ACCESSDENIED;
  // An existing target is accepted only when it is a writable file; it stays untouched until
  // Commit replaces it.
  if (stat(name.c_str(), &st) == 0 && (S_ISDIR(st.st_mode) || access(name.c_str(), W_OK) != 0))
    return STG_E_ACCESSDENIED;
  *ppstgOpen = new TStorage(name);
  return S_OK;
}
