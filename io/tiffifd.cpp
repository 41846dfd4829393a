/*
 * Reads and writes TIFF image file directories. VXReadTIFFHeader reports the byte order, the first
 * directory offset and whether offsets are 8 bytes (BigTIFF) or 4. The reader's LittleEndian,
 * IsBigTIFF, DataPosSize, Stream and StreamBase fields drive every read. WalkChain follows the
 * next-directory links, and ReadIFDAt loads one directory into fEntries. The typed getters then
 * decode a value from the entry's own Field when it fits in DataPosSize bytes, or from StreamBase
 * + DataPos otherwise. TVXTIFFTagGetters forwards to a reader. The writer stores long values in
 * the stream first, collects TTIFFTAG items that point at them, and VXWriteTIFFTag emits each item
 * as a 12-byte entry.
 */
#include "io/tiffifd.h"

#include <algorithm>
#include <cstring>
#include <unordered_set>

#include "core/streams.h"
#include "core/streamutils.h"
#include "core/textutils.h"

namespace {

// Reads Count bytes at Pos; what the stream does not hold stays 0.
void ReadAt(TStream* s, int64_t Pos, uint8_t* Dst, int64_t Count) {
  // Zeroing first means the bytes a short read does not reach, or a negative Pos, come out as 0.
  std::memset(Dst, 0, size_t(Count));
  if (Pos < 0 || Count <= 0) return;
  s->Seek(Pos, soBeginning);
  int64_t got = s->Read(Dst, Count);
  (void)got;
}

bool TagInList(const TVXTIFFIFDWriter::TTagList* list, uint16_t tag) {
  // A null list means no filter, so every tag passes.
  return !list || std::find(list->begin(), list->end(), int32_t(tag)) != list->end();
}

}  // namespace

int32_t VXTIFFTypeSize(uint16_t DataType) {
  // One value's byte size per data type code; code 0 and codes 19 and up give 0, which the readers
  // treat as a type they cannot decode.
  static constexpr int32_t kSizes[19] = {0, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8, 4, 1, 1, 8, 8, 8};
  return DataType < 19 ? kSizes[DataType] : 0;
}

bool VXReadTIFFHeader(TStream* Stream, const TTIFFHeader* ProvidedHeader, bool& LittleEndian, int64_t& FirstIFD,
                      int32_t& DataPosSize, bool& IsBigTIFF) {
  uint16_t id;
  // A given header is not read from the stream; for a big-endian header PosIFD is swapped before
  // use.
  if (ProvidedHeader) {
    id = ProvidedHeader->Id;
    LittleEndian = id == kTIFFLittleEndianId;
    FirstIFD = LittleEndian ? ProvidedHeader->PosIFD : VXSwapDWordIf(ProvidedHeader->PosIFD, true);
    DataPosSize = 4;
    IsBigTIFF = false;
  } else {
    uint8_t mark[2] = {0, 0};
    Stream->Read(mark, 2);
    // The marker is combined low byte first, so it compares with the constants whatever the file's
    // order.
    id = uint16_t(mark[0] | (mark[1] << 8));
    LittleEndian = id == kTIFFLittleEndianId;
    bool be = !LittleEndian;
    uint16_t ver = VXStreamReadWord(Stream, be);
    // Version 43 is BigTIFF: an offset-size word that must be 8, a zero word and an 8-byte first
    // offset follow; any other version reads a 4-byte offset.
    if (ver == 43) {
      uint16_t offsize = VXStreamReadWord(Stream, be);
      uint16_t zero = VXStreamReadWord(Stream, be);
      if (offsize != 8 || zero != 0) return false;
      FirstIFD = int64_t(VXStreamReadInt64(Stream, be));
      DataPosSize = 8;
      IsBigTIFF = true;
    } else {
      FirstIFD = VXStreamReadDWord(Stream, be);
      DataPosSize = 4;
      IsBigTIFF = false;
    }
  }
  // The marker is checked only after the header bytes have been consumed.
  if (id != kTIFFLittleEndianId && id != kTIFFBigEndianId) return false;
  // A zero first offset is refused only when read from the stream, not from a given header.
  if (!ProvidedHeader && FirstIFD == 0) return false;
  return FirstIFD >= 0 && FirstIFD < Stream->Size();
}

// ---------------------------------------------------------------------------
// TVXTIFFIFDReader

void TVXTIFFIFDReader::Clear() { fEntries.clear(); }

// The stream pointer is shared, not copied, so both readers move the same stream position.
void TVXTIFFIFDReader::Assign(const TVXTIFFIFDReader& Source) {
  LittleEndian = Source.LittleEndian;
  Stream = Source.Stream;
  StreamBase = Source.StreamBase;
  IsBigTIFF = Source.IsBigTIFF;
  DataPosSize = Source.DataPosSize;
  fEntries = Source.fEntries;
}

int64_t TVXTIFFIFDReader::StreamSize() const { return Stream ? Stream->Size() : 0; }

// Collects the offsets of directories whose entries fit in the stream; Count counts those whose
// next link was read. StopAfter >= 0 stops once StopAfter + 1 offsets are held, and a negative
// value means no limit.
void TVXTIFFIFDReader::WalkChain(int64_t Offset, std::vector<int64_t>& Offsets, int32_t& Count, int32_t StopAfter) {
  Offsets.clear();
  Count = 0;
  if (!Stream) return;
  const bool le = LittleEndian;
  const int64_t size = Stream->Size();
  const int64_t entrySize = IsBigTIFF ? 20 : 12;
  std::unordered_set<int64_t> visited;
  int64_t offset = Offset;
  // Offsets are relative to StreamBase; visited lets a cycle end the walk.
  while (offset >= 0 && StreamBase + offset < size) {
    visited.insert(offset);
    int64_t pos = StreamBase + offset;
    Stream->Seek(pos, soBeginning);
    // !le is passed as the big-endian flag; the entry count takes 8 bytes in BigTIFF and 2
    // otherwise.
    uint64_t count = IsBigTIFF ? VXStreamReadInt64(Stream, !le) : VXStreamReadWord(Stream, !le);
    pos += IsBigTIFF ? 8 : 2;
    if (count == 0) break;
    // The entries must lie in the stream before anything is allocated.
    if (pos >= size || count > uint64_t((size - pos) / entrySize)) break;
    Offsets.push_back(offset);
    if (StopAfter >= 0 && int64_t(Offsets.size()) > StopAfter) break;
    pos += int64_t(count) * entrySize;
    // A directory whose entries reach the end of the stream is kept in Offsets but not counted,
    // since it has no next link.
    if (pos >= size) break;
    Stream->Seek(pos, soBeginning);
    int64_t next = IsBigTIFF ? int64_t(VXStreamReadInt64(Stream, !le)) : int64_t(VXStreamReadDWord(Stream, !le));
    // A link to itself, into the 8-byte header, or past the end counts as 0 and ends the chain.
    if (next == offset || next < 8 || next < 0 || StreamBase + next >= size) next = 0;
    ++Count;
    // A link back to any directory already walked ends the chain.
    if (next == 0 || visited.count(next)) break;
    offset = next;
  }
}

// Replaces fEntries with the directory at Offset; every false return leaves them empty.
bool TVXTIFFIFDReader::ReadIFDAt(int64_t Offset) {
  Clear();
  if (!Stream || Offset < 0) return false;
  const bool le = LittleEndian;
  const int64_t size = Stream->Size();
  const int64_t entrySize = IsBigTIFF ? 20 : 12;
  int64_t pos = StreamBase + Offset;
  if (pos >= size) return false;
  Stream->Seek(pos, soBeginning);
  const uint64_t count = IsBigTIFF ? VXStreamReadInt64(Stream, !le) : VXStreamReadWord(Stream, !le);
  pos += IsBigTIFF ? 8 : 2;
  if (count == 0 || pos >= size || count > uint64_t((size - pos) / entrySize)) return false;
  std::vector<uint8_t> raw(size_t(count * entrySize));
  Stream->Seek(pos, soBeginning);
  // The count bound above keeps count * entrySize within the stream; the read is unchecked, but
  // the vector starts zeroed.
  Stream->Read(raw.data(), int64_t(raw.size()));
  fEntries.resize(size_t(count));
  for (size_t k = 0; k < size_t(count); ++k) {
    const uint8_t* p = raw.data() + k * size_t(entrySize);
    TVXIFDEntry& e = fEntries[k];
    e.IdTag = VXTIFFGet16(p, le);
    e.DataType = VXTIFFGet16(p + 2, le);
    // A BigTIFF entry is tag, type, 8-byte count and 8-byte value; a classic entry is 2, 2, 4, 4.
    // Field keeps the raw value bytes in file order, DataPos the same bytes as a number, clamped
    // to INT64_MAX.
    if (IsBigTIFF) {
      uint64_t n = VXTIFFGet64(p + 4, le);
      e.DataNum = n > uint64_t(INT64_MAX) ? INT64_MAX : int64_t(n);
      std::memcpy(e.Field, p + 12, 8);
      uint64_t v = VXTIFFGet64(p + 12, le);
      e.DataPos = v > uint64_t(INT64_MAX) ? INT64_MAX : int64_t(v);
    } else {
      e.DataNum = VXTIFFGet32(p + 4, le);
      std::memcpy(e.Field, p + 8, 4);
      e.DataPos = VXTIFFGet32(p + 8, le);
    }
  }
  return true;
}

// ImageIndex counts from 0 along the chain; ImageCount is WalkChain's Count, not the number of
// offsets found.
bool TVXTIFFIFDReader::ReadIFD(int32_t ImageIndex, int64_t Offset, int32_t& ImageCount) {
  Clear();
  ImageCount = 0;
  if (!Stream) return false;
  std::vector<int64_t> offsets;
  WalkChain(Offset, offsets, ImageCount);
  if (ImageIndex < 0 || size_t(ImageIndex) >= offsets.size()) return false;
  return ReadIFDAt(offsets[size_t(ImageIndex)]);
}

// A linear search, so with duplicate tags the first one wins.
int32_t TVXTIFFIFDReader::FindTAG(uint16_t tagID) const {
  for (size_t i = 0; i < fEntries.size(); ++i)
    if (fEntries[i].IdTag == tagID) return int32_t(i);
  return -1;
}

// This and the next two getters give 0 for an index outside fEntries.
int64_t TVXTIFFIFDReader::GetDataNum(int32_t tagIndex) const {
  if (tagIndex < 0 || size_t(tagIndex) >= fEntries.size()) return 0;
  return fEntries[size_t(tagIndex)].DataNum;
}

uint16_t TVXTIFFIFDReader::GetDataType(int32_t tagIndex) const {
  if (tagIndex < 0 || size_t(tagIndex) >= fEntries.size()) return 0;
  return fEntries[size_t(tagIndex)].DataType;
}

int64_t TVXTIFFIFDReader::GetDataPos(int32_t tagIndex) const {
  if (tagIndex < 0 || size_t(tagIndex) >= fEntries.size()) return 0;
  return fEntries[size_t(tagIndex)].DataPos;
}

// Count times type size: 3 values of an 8-byte type give 24; an unknown type or a count of 0 or
// less gives 0, and overflow clamps to INT64_MAX.
int64_t TVXTIFFIFDReader::GetDataLengthInBytes(int32_t tagIndex) const {
  if (tagIndex < 0 || size_t(tagIndex) >= fEntries.size()) return 0;
  const TVXIFDEntry& e = fEntries[size_t(tagIndex)];
  int64_t ts = VXTIFFTypeSize(e.DataType);
  if (ts == 0 || e.DataNum <= 0) return 0;
  if (e.DataNum > INT64_MAX / ts) return INT64_MAX;
  return e.DataNum * ts;
}

// i must be a valid index. Returns the raw bytes of values First .. First + Count - 1, with Count
// cut to DataNum - First.
std::vector<uint8_t> TVXTIFFIFDReader::ValueBytes(int32_t i, int64_t First, int64_t Count) const {
  std::vector<uint8_t> out;
  const TVXIFDEntry& e = fEntries[size_t(i)];
  const int64_t ts = VXTIFFTypeSize(e.DataType);
  if (ts == 0 || First < 0 || Count <= 0 || First >= e.DataNum) return out;
  Count = std::min(Count, e.DataNum - First);
  const int64_t total = GetDataLengthInBytes(i);
  // Values that fit the entry, such as two 2-byte values in a classic 4-byte field, come from
  // Field; First + Count <= DataNum keeps the copy inside it.
  if (total <= DataPosSize) {
    out.assign(e.Field + First * ts, e.Field + (First + Count) * ts);
    return out;
  }
  // Out of line: only the values that lie wholly within the stream.
  int64_t size = StreamSize();
  int64_t start = StreamBase + e.DataPos;
  // Large offsets or indexes are refused before the additions below can overflow.
  if (e.DataPos > INT64_MAX / 2 || First > (INT64_MAX / 2) / ts) return out;
  start += First * ts;
  if (start < 0 || start >= size) return out;
  // Only whole values are kept: size 100, start 95 and 4-byte values leave 1.
  int64_t avail = (size - start) / ts;
  Count = std::min(Count, avail);
  if (Count <= 0) return out;
  out.resize(size_t(Count * ts));
  ReadAt(Stream, start, out.data(), int64_t(out.size()));
  return out;
}

// Signed types are sign-extended. Types 5 and 10 pack the first 4 bytes low and the next 4 high,
// which ReadRational splits again. Every type reaching default has size 1 or 0, so it gives the
// byte itself or 0.
int64_t TVXTIFFIFDReader::DecodeValue(const uint8_t* p, uint16_t DataType) const {
  const bool le = LittleEndian;
  switch (DataType) {
    case 6: return int8_t(p[0]);
    case 3: return VXTIFFGet16(p, le);
    case 8: return int16_t(VXTIFFGet16(p, le));
    case 4:
    case 11:
    case 13: return VXTIFFGet32(p, le);
    case 9: return int32_t(VXTIFFGet32(p, le));
    case 5:
    case 10: return int64_t(uint64_t(VXTIFFGet32(p, le)) | (uint64_t(VXTIFFGet32(p + 4, le)) << 32));
    case 12:
    case 16:
    case 17:
    case 18: return int64_t(VXTIFFGet64(p, le));
    default: {
      int32_t ts = VXTIFFTypeSize(DataType);
      uint64_t v = 0;
      for (int32_t k = 0; k < ts; ++k) v |= uint64_t(p[k]) << (8 * k);
      return int64_t(v);
    }
  }
}

// Decodes one value; an unknown tag index, a bad dataIndex, an unknown type or bytes past the
// stream's end give 0.
int64_t TVXTIFFIFDReader::GetItem(int32_t tagIndex, int64_t dataIndex) const {
  if (tagIndex < 0 || size_t(tagIndex) >= fEntries.size()) return 0;
  const TVXIFDEntry& e = fEntries[size_t(tagIndex)];
  if (dataIndex < 0 || dataIndex >= e.DataNum || VXTIFFTypeSize(e.DataType) == 0) return 0;
  std::vector<uint8_t> b = ValueBytes(tagIndex, dataIndex, 1);
  if (b.empty()) return 0;
  return DecodeValue(b.data(), e.DataType);
}

// def is returned only for a missing tag; a present tag with a bad idx gives 0.
int64_t TVXTIFFIFDReader::ReadInteger(uint16_t tagID, int64_t idx, int64_t def) const {
  int32_t i = FindTAG(tagID);
  return i < 0 ? def : GetItem(i, idx);
}

// A zero denominator counts as 1, so 72/0 reads 72.0; type 10 reads both halves as signed, so
// numerator 0xFFFFFFFF over 2 gives -0.5.
double TVXTIFFIFDReader::ReadRational(uint16_t tagID, int32_t idx, double defaultValue) const {
  int32_t i = FindTAG(tagID);
  if (i < 0) return defaultValue;
  uint64_t v = uint64_t(GetItem(i, idx));
  uint32_t num = uint32_t(v), den = uint32_t(v >> 32);
  if (GetDataType(i) == 10) {
    int32_t n = int32_t(num), d = int32_t(den);
    return double(n) / double(d == 0 ? 1 : d);
  }
  return double(num) / double(den == 0 ? 1 : den);
}

// Takes at most INT32_MAX values, fewer when the stream ends first; ar is left untouched when the
// tag is missing.
int32_t TVXTIFFIFDReader::ReadArrayIntegers(std::vector<int64_t>& ar, uint16_t tagID) const {
  int32_t i = FindTAG(tagID);
  if (i < 0) return 0;
  const TVXIFDEntry& e = fEntries[size_t(i)];
  const int64_t ts = VXTIFFTypeSize(e.DataType);
  if (ts == 0) {
    ar.clear();
    return 0;
  }
  std::vector<uint8_t> b = ValueBytes(i, 0, std::min<int64_t>(e.DataNum, INT32_MAX));
  int64_t n = int64_t(b.size()) / ts;
  ar.resize(size_t(n));
  for (int64_t k = 0; k < n; ++k) ar[size_t(k)] = DecodeValue(b.data() + k * ts, e.DataType);
  return int32_t(n);
}

TVXArrayOfByte TVXTIFFIFDReader::ReadRawDataAsArrayOfByte(uint16_t tagID) const {
  int32_t i = FindTAG(tagID);
  if (i < 0) return {};
  const TVXIFDEntry& e = fEntries[size_t(i)];
  // The bytes of the values as stored: inline ones from the entry, others
  // from the stream, never more than it holds.
  int64_t total = GetDataLengthInBytes(i);
  if (total <= 0) return {};
  // Inline values are copied from Field.
  if (total <= DataPosSize) return TVXArrayOfByte(e.Field, e.Field + total);
  int64_t start = StreamBase + e.DataPos, size = StreamSize();
  if (e.DataPos < 0 || start >= size) return {};
  // Out-of-line bytes are cut to what the stream holds.
  int64_t n = std::min(total, size - start);
  TVXArrayOfByte out(static_cast<size_t>(n));
  ReadAt(Stream, start, out.data(), n);
  return out;
}

// Allocates at least one byte, so a present tag yields a non-null buffer even with Size 0; the
// caller owns it, and Size is capped at INT32_MAX.
std::unique_ptr<uint8_t[]> TVXTIFFIFDReader::ReadRawData(uint16_t tagID, int32_t& Size) const {
  Size = 0;
  if (FindTAG(tagID) < 0) return nullptr;
  TVXArrayOfByte b = ReadRawDataAsArrayOfByte(tagID);
  if (b.size() > size_t(INT32_MAX)) b.resize(size_t(INT32_MAX));
  std::unique_ptr<uint8_t[]> p(new uint8_t[b.empty() ? 1 : b.size()]);
  if (!b.empty()) std::memcpy(p.get(), b.data(), b.size());
  Size = int32_t(b.size());
  return p;
}

// A count not below the stream size is refused, inline strings included. Each value becomes one
// char, and wider types keep their low byte; truncToEZ cuts at the first NUL.
std::string TVXTIFFIFDReader::ReadString(uint16_t tagID, bool truncToEZ) const {
  int32_t i = FindTAG(tagID);
  if (i < 0) return {};
  const TVXIFDEntry& e = fEntries[size_t(i)];
  if (e.DataNum <= 0 || e.DataNum >= StreamSize()) return {};
  const int64_t ts = VXTIFFTypeSize(e.DataType);
  if (ts == 0) return {};
  std::vector<uint8_t> b = ValueBytes(i, 0, e.DataNum);
  int64_t n = int64_t(b.size()) / ts;
  std::string s(size_t(n), '\0');
  for (int64_t k = 0; k < n; ++k) s[size_t(k)] = char(ts == 1 ? b[size_t(k)] : DecodeValue(b.data() + k * ts, e.DataType));
  if (truncToEZ) {
    size_t z = s.find('\0');
    if (z != std::string::npos) s.resize(z);
  }
  return s;
}

// Pairs of bytes are read low byte first whatever LittleEndian says, and the last two bytes are
// dropped: DataNum 10 gives 4 characters.
std::u16string TVXTIFFIFDReader::ReadWideString(uint16_t tagID) const {
  int32_t i = FindTAG(tagID);
  if (i < 0) return {};
  const TVXIFDEntry& e = fEntries[size_t(i)];
  if (e.DataNum <= 0 || e.DataNum >= StreamSize()) return {};
  TVXArrayOfByte b = ReadRawDataAsArrayOfByte(tagID);
  int64_t chars = (e.DataNum - 2) / 2;
  chars = std::min<int64_t>(chars, int64_t(b.size()) / 2);
  std::u16string s;
  for (int64_t k = 0; k < chars; ++k)
    s.push_back(char16_t(b[size_t(2 * k)] | (b[size_t(2 * k + 1)] << 8)));
  return s;
}

// ---------------------------------------------------------------------------
// TVXTIFFTagGetters

std::string TVXTIFFTagGetters::GetMiniString(uint16_t Tag) const { return fTagReader->ReadString(Tag, true); }
// Same as GetMiniString: the string is cut at its first NUL.
std::string TVXTIFFTagGetters::GetString(uint16_t Tag) const { return fTagReader->ReadString(Tag, true); }

std::vector<uint8_t> TVXTIFFTagGetters::GetRawData(uint16_t Tag) const {
  return fTagReader->ReadRawDataAsArrayOfByte(Tag);
}

int32_t TVXTIFFTagGetters::GetIntegerArray(uint16_t Tag, std::vector<int64_t>& ar) const {
  return fTagReader->ReadArrayIntegers(ar, Tag);
}

int32_t TVXTIFFTagGetters::GetIntegerIndexed(uint16_t Tag, int32_t index) const {
  return int32_t(fTagReader->ReadInteger(Tag, index, 0));
}

double TVXTIFFTagGetters::GetRationalIndexed(uint16_t Tag, int32_t index, double defVal) const {
  return fTagReader->ReadRational(Tag, index, defVal);
}

double TVXTIFFTagGetters::GetRational(uint16_t Tag, double defaultValue) const {
  return fTagReader->ReadRational(Tag, 0, defaultValue);
}

// Byte length clamped to INT32_MAX; a missing tag gives 0.
int32_t TVXTIFFTagGetters::TagLength(uint16_t Tag) const {
  int32_t i = fTagReader->FindTAG(Tag);
  return i < 0 ? 0 : int32_t(std::min<int64_t>(fTagReader->GetDataLengthInBytes(i), INT32_MAX));
}

bool TVXTIFFTagGetters::TagExists(uint16_t Tag) const { return fTagReader->FindTAG(Tag) >= 0; }

// ---------------------------------------------------------------------------
// TVXTIFFIFDWriter

void TVXTIFFIFDWriter::AddTag(uint16_t IdTag, uint16_t DataType, int32_t DataNum, uint32_t DataPos) {
  // Items stay in call order until ReorderTags runs.
  Items.push_back(TTIFFTAG{IdTag, DataType, DataNum, DataPos});
}

// Stable, so duplicate tag ids keep the order they were added in.
void TVXTIFFIFDWriter::ReorderTags() {
  std::stable_sort(Items.begin(), Items.end(),
                   [](const TTIFFTAG& a, const TTIFFTAG& b) { return a.IdTag < b.IdTag; });
}

// The data goes to the stream now, before its entry is written; the position VXStreamPadToWord
// returns, cut to 32 bits, becomes the entry's DataPos.
uint32_t TVXTIFFIFDWriter::WriteOutOfLine(TStream* Stream, const void* Data, int64_t Count, bool& Aborting) {
  int64_t pos = VXStreamPadToWord(Stream, Aborting);
  VXWriteChecked(Stream, Aborting, Data, Count);
  return uint32_t(pos);
}

void TVXTIFFIFDWriter::WriteSingleLong(uint16_t tag, uint32_t val) { AddTag(tag, 4, 1, val); }

void TVXTIFFIFDWriter::WriteSingleShort(uint16_t tag, uint16_t val, const TTagList* writeIfInList) {
  if (TagInList(writeIfInList, tag)) AddTag(tag, 3, 1, val);
}

void TVXTIFFIFDWriter::WriteSingleByte(uint16_t tag, uint8_t val) { AddTag(tag, 1, 1, val); }

void TVXTIFFIFDWriter::WriteSingleUndefined(uint16_t tag, uint32_t val, const TTagList* writeIfInList) {
  if (TagInList(writeIfInList, tag)) AddTag(tag, 7, 1, val);
}

namespace {

// Packs up to four bytes, first byte lowest, rest zero: "ab" gives 0x00006261.
uint32_t MiniField(const std::string& ss) {
  uint8_t f[4] = {0, 0, 0, 0};
  std::memcpy(f, ss.data(), std::min<size_t>(4, ss.size()));
  return uint32_t(f[0]) | (uint32_t(f[1]) << 8) | (uint32_t(f[2]) << 16) | (uint32_t(f[3]) << 24);
}

}  // namespace

void TVXTIFFIFDWriter::WriteMiniString(uint16_t tag, const std::string& ss) {
  AddTag(tag, 2, int32_t(ss.size()), MiniField(ss));
}

void TVXTIFFIFDWriter::WriteMiniByteString(uint16_t tag, const std::string& ss) {
  AddTag(tag, 1, int32_t(ss.size()), MiniField(ss));
}

// Over 4 characters goes out of line with its NUL counted ("abcde": count 6); up to 4 goes inline
// through WriteMiniString with no NUL counted ("abcd": count 4).
void TVXTIFFIFDWriter::WriteString(TStream* Stream, uint16_t tag, const std::string& ss, bool& Aborting) {
  if (ss.empty()) return;
  if (ss.size() > 4) {
    uint32_t pos = WriteOutOfLine(Stream, ss.c_str(), int64_t(ss.size()) + 1, Aborting);
    AddTag(tag, 2, int32_t(ss.size() + 1), pos);
  } else {
    WriteMiniString(tag, ss);
  }
}

// Unlike WriteString, 4 characters already go out of line, and shorter text counts its NUL: "abc"
// is count 4 with field 0x00636261.
void TVXTIFFIFDWriter::WriteText(TStream* Stream, uint16_t Tag, const std::string& Text, bool& Aborting) {
  if (Text.empty()) return;
  if (Text.size() >= 4) {
    AddTag(Tag, 2, int32_t(Text.size() + 1), WriteOutOfLine(Stream, Text.c_str(), int64_t(Text.size()) + 1, Aborting));
    return;
  }
  uint32_t field = 0;
  for (size_t k = 0; k < Text.size(); ++k) field |= uint32_t(uint8_t(Text[k])) << (8 * k);
  AddTag(Tag, 2, int32_t(Text.size() + 1), field);
}

// The count is in bytes, terminator included. A single character (count 4) fits inline as the
// character plus a zero terminator; longer strings are laid out by VXTIFFPut16 with true.
void TVXTIFFIFDWriter::WriteWideString(TStream* Stream, uint16_t tag, const std::u16string& ss, bool& Aborting) {
  if (ss.empty()) return;
  int32_t count = int32_t(2 * ss.size() + 2);
  if (ss.size() == 1) {
    AddTag(tag, 1, count, uint32_t(uint16_t(ss[0])));
    return;
  }
  std::vector<uint8_t> b(size_t(count), 0);
  for (size_t k = 0; k < ss.size(); ++k) VXTIFFPut16(b.data() + 2 * k, uint16_t(ss[k]), true);
  uint32_t pos = WriteOutOfLine(Stream, b.data(), count, Aborting);
  AddTag(tag, 1, count, pos);
}

// DataNum is the byte count whatever DataType says; up to 4 bytes are packed by MiniField.
void TVXTIFFIFDWriter::WriteArrayOfByte(TStream* Stream, uint16_t Tag, uint16_t DataType, const TVXArrayOfByte& Buffer,
                                        bool& Aborting) {
  if (Buffer.empty()) return;
  // Up to four bytes lie in the entry, where every reader looks for them.
  if (Buffer.size() <= 4) {
    AddTag(Tag, DataType, int32_t(Buffer.size()),
           MiniField(std::string(reinterpret_cast<const char*>(Buffer.data()), Buffer.size())));
    return;
  }
  uint32_t pos = WriteOutOfLine(Stream, Buffer.data(), int64_t(Buffer.size()), Aborting);
  AddTag(Tag, DataType, int32_t(Buffer.size()), pos);
}

void TVXTIFFIFDWriter::WriteSingleRational(TStream* Stream, uint16_t tag, double value, bool& Aborting,
                                           const TTagList* writeIfInList) {
  if (!TagInList(writeIfInList, tag)) return;
  WriteMultiRational(Stream, tag, Aborting, std::span<const double>(&value, 1));
}

void TVXTIFFIFDWriter::WriteMultiRational(TStream* Stream, uint16_t tag, bool& Aborting,
                                          std::span<const double> values) {
  // Each value becomes 8 bytes, numerator then denominator, from VXFloatToFraction with a
  // tolerance of 5e-9; rationals always go out of line, even a single one.
  std::vector<uint8_t> b(values.size() * 8);
  for (size_t k = 0; k < values.size(); ++k) {
    int32_t num = 0, den = 1;
    VXFloatToFraction(values[k], 5e-9, num, den);
    VXTIFFPut32(b.data() + 8 * k, uint32_t(num), true);
    VXTIFFPut32(b.data() + 8 * k + 4, uint32_t(den), true);
  }
  uint32_t pos = WriteOutOfLine(Stream, b.data(), int64_t(b.size()), Aborting);
  AddTag(tag, 5, int32_t(values.size()), pos);
}

void TVXTIFFIFDWriter::WriteMultiLongEx(TStream* Stream, uint16_t IdTag, bool& Aborting, int32_t DataNum,
                                        std::span<const int32_t> values) {
  // n is clamped to 0 .. values.size(); at 0, nothing goes to the stream and the tag gets count 0.
  int32_t n = std::max<int32_t>(0, std::min<int32_t>(DataNum, int32_t(values.size())));
  // A single value fits the entry, where every reader looks for it.
  if (n == 1) {
    AddTag(IdTag, 4, 1, uint32_t(values[0]));
    return;
  }
  std::vector<uint8_t> b(size_t(n) * 4);
  for (int32_t k = 0; k < n; ++k) VXTIFFPut32(b.data() + 4 * k, uint32_t(values[size_t(k)]), true);
  uint32_t pos = WriteOutOfLine(Stream, b.data(), int64_t(b.size()), Aborting);
  AddTag(IdTag, 4, n, pos);
}

void TVXTIFFIFDWriter::WriteMultiShort(TStream* Stream, uint16_t IdTag, bool& Aborting,
                                       std::span<const uint16_t> values) {
  // One or two shorts fit inline, the first in the low half; an empty span gives a tag with count
  // 0.
  if (values.size() == 1) {
    AddTag(IdTag, 3, 1, values[0]);
  } else if (values.size() == 2) {
    AddTag(IdTag, 3, 2, uint32_t(values[0]) | (uint32_t(values[1]) << 16));
  } else {
    std::vector<uint8_t> b(values.size() * 2);
    for (size_t k = 0; k < values.size(); ++k) VXTIFFPut16(b.data() + 2 * k, values[k], true);
    uint32_t pos = WriteOutOfLine(Stream, b.data(), int64_t(b.size()), Aborting);
    AddTag(IdTag, 3, int32_t(values.size()), pos);
  }
}

// Writes a classic 12-byte entry, each field in the chosen order: tag 0x0100 becomes 00 01
// little-endian or 01 00 big-endian.
void VXWriteTIFFTag(TStream* Stream, const TTIFFTAG& Tag, bool LittleEndian, bool& Aborting) {
  uint8_t b[12];
  auto put = [&](uint8_t* p, uint32_t v, int n) {
    for (int k = 0; k < n; ++k) p[LittleEndian ? k : n - 1 - k] = uint8_t(v >> (8 * k));
  };
  put(b, Tag.IdTag, 2);
  put(b + 2, Tag.DataType, 2);
  put(b + 4, uint32_t(Tag.DataNum), 4);
  put(b + 8, Tag.DataPos, 4);
  VXWriteChecked(Stream, Aborting, b, 12);
}
