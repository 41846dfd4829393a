// The character index of a one-line edit box.
#include "gui/edit_index.h"

#include <algorithm>
#include <cmath>

namespace {

// Characters per chunk: a chunk holds up to twice as many before it is cut.
constexpr size_t kChunk = 256;
// The widest advance kept (29 bits).
constexpr int64_t kMaxAdvance = (int64_t(1) << 29) - 1;

}  // namespace

// Rounds advance / 65536 with the current rounding mode, which by default sends halves to even.
// Example: 98304 (1.5 px) gives 2, and 163840 (2.5 px) also gives 2.
int64_t TVXEditIndex::Pixel(int64_t Advance) { return int64_t(std::nearbyint(double(Advance) / double(kOne))); }

uint32_t TVXEditIndex::Pack(int Bytes, int Units, int64_t Advance) {
  // Advances are clamped to 0..2^29-1. Example: a 3-byte, 1-unit character of 8 px (524288) packs
  // as 2 | 0 << 2 | 524288 << 3 = 4194306.
  return uint32_t(Bytes - 1) | uint32_t(Units - 1) << 2 | uint32_t(std::clamp<int64_t>(Advance, 0, kMaxAdvance)) << 3;
}

void TVXEditIndex::Encode(std::string_view Text, const TMeasure& Measure, std::vector<uint32_t>& Out) {
  // Each character takes at least one byte, so the text's size bounds the number added.
  Out.reserve(Out.size() + Text.size());
  for (size_t i = 0; i < Text.size();) {
    const auto b = static_cast<unsigned char>(Text[i]);
    // The text is well-formed; a stray byte still counts as one character.
    int n = b < 0x80 ? 1 : b >= 0xC0 && b < 0xE0 ? 2 : b >= 0xE0 && b < 0xF0 ? 3 : b >= 0xF0 && b < 0xF8 ? 4 : 1;
    // A sequence cut short by the end of the text is taken as one byte.
    if (i + size_t(n) > Text.size()) n = 1;
    // A lone non-ASCII byte is measured as U+FFFD. For longer sequences the lead keeps its low 6 -
    // n bits. Example: E2 82 AC gives 0x2, then 0x82, then 0x20AC.
    uint32_t cp = n == 1 ? (b < 0x80 ? b : 0xFFFD) : uint32_t(b & (0x7F >> n));
    for (int k = 1; k < n; ++k) cp = cp << 6 | (static_cast<unsigned char>(Text[i + size_t(k)]) & 0x3F);
    // Code points from 0x10000 up take two UTF-16 units.
    Out.push_back(Pack(n, cp >= 0x10000 ? 2 : 1, Measure(cp)));
    i += size_t(n);
  }
}

std::vector<TVXEditIndex::TChunk> TVXEditIndex::Cut(const std::vector<uint32_t>& Chars) {
  std::vector<TChunk> out;
  if (Chars.empty()) return out;
  // Up to 512 characters make one chunk; more are split into ceil(n / 256) pieces. Example: 513
  // characters give 3 chunks ending at 171, 342 and 513.
  const size_t pieces = Chars.size() <= 2 * kChunk ? 1 : (Chars.size() + kChunk - 1) / kChunk;
  out.resize(pieces);
  size_t at = 0;
  for (size_t p = 0; p < pieces; ++p) {
    // The proportional split keeps chunk sizes within one of each other; 1000 characters give four
    // chunks of 250.
    const size_t end = Chars.size() * (p + 1) / pieces;
    TChunk& c = out[p];
    c.Chars.assign(Chars.begin() + ptrdiff_t(at), Chars.begin() + ptrdiff_t(end));
    for (uint32_t ch : c.Chars) {
      c.Units += UnitsOf(ch);
      c.Bytes += BytesOf(ch);
      c.Advance += AdvanceOf(ch);
    }
    at = end;
  }
  return out;
}

void TVXEditIndex::Totals(size_t From) {
  const size_t n = fChunks.size();
  // resize keeps the entries up to From, which must already be right; entry 0 always stays 0.
  fUnitsBefore.resize(n + 1);
  fBytesBefore.resize(n + 1);
  fAdvanceBefore.resize(n + 1);
  for (size_t c = From; c < n; ++c) {
    fUnitsBefore[c + 1] = fUnitsBefore[c] + fChunks[c].Units;
    fBytesBefore[c + 1] = fBytesBefore[c] + fChunks[c].Bytes;
    fAdvanceBefore[c + 1] = fAdvanceBefore[c] + fChunks[c].Advance;
  }
}

void TVXEditIndex::Assign(std::string_view Text, const TMeasure& Measure) {
  std::vector<uint32_t> chars;
  Encode(Text, Measure, chars);
  fChunks = Cut(chars);
  Totals(0);
}

void TVXEditIndex::Replace(int Start, int End, std::string_view With, const TMeasure& Measure) {
  std::vector<uint32_t> added;
  Encode(With, Measure, added);
  if (fChunks.empty()) {
    fChunks = Cut(added);
    Totals(0);
    return;
  }
  // Both boundaries are found before the edit. The new run is the first chunk's characters before
  // a, the added characters, then the last chunk's characters from b on.
  const TCursor a = At(std::min(Start, End)), b = At(std::max(Start, End));
  size_t first = a.Chunk, last = b.Chunk;
  std::vector<uint32_t> run(fChunks[first].Chars.begin(), fChunks[first].Chars.begin() + ptrdiff_t(a.Index));
  run.insert(run.end(), added.begin(), added.end());
  run.insert(run.end(), fChunks[last].Chars.begin() + ptrdiff_t(b.Index), fChunks[last].Chars.end());
  // A short run joins a neighbour, so that deletions leave no crumbs.
  if (run.size() < kChunk / 2) {
    if (first > 0 && fChunks[first - 1].Chars.size() + run.size() <= 2 * kChunk) {
      const std::vector<uint32_t>& prev = fChunks[--first].Chars;
      run.insert(run.begin(), prev.begin(), prev.end());
    } else if (last + 1 < fChunks.size() && fChunks[last + 1].Chars.size() + run.size() <= 2 * kChunk) {
      const std::vector<uint32_t>& next = fChunks[++last].Chars;
      run.insert(run.end(), next.begin(), next.end());
    }
  }
  std::vector<TChunk> pieces = Cut(run);
  // When the chunk count is unchanged, the new chunks are moved into place; otherwise the old
  // range is erased and the new chunks inserted.
  if (pieces.size() == last - first + 1) {
    // As many chunks as before (a typed key): the rest stay where they are.
    std::move(pieces.begin(), pieces.end(), fChunks.begin() + ptrdiff_t(first));
  } else {
    fChunks.erase(fChunks.begin() + ptrdiff_t(first), fChunks.begin() + ptrdiff_t(last) + 1);
    fChunks.insert(fChunks.begin() + ptrdiff_t(first), std::make_move_iterator(pieces.begin()),
                   std::make_move_iterator(pieces.end()));
  }
  // Totals before first are untouched by the edit, so only the rest are recomputed.
  Totals(first);
}

size_t TVXEditIndex::ChunkOf(const std::vector<int64_t>& Before, int64_t V) const {
  // Only the chunk starts are searched, not the final total, so a value equal to the total maps to
  // the last chunk. Example: starts {0,256,512} and V = 256 give chunk 1.
  const auto end = Before.begin() + ptrdiff_t(fChunks.size());
  const auto it = std::upper_bound(Before.begin(), end, V);
  return it == Before.begin() ? 0 : size_t(it - Before.begin()) - 1;
}

size_t TVXEditIndex::ChunkAtPixel(int64_t X) const {
  // Pixels grow with the advances, so the chunks' starts are in order.
  const auto end = fAdvanceBefore.begin() + ptrdiff_t(fChunks.size());
  // The comparator rounds each start before comparing with X; rounding keeps the order, so the
  // binary search holds.
  const auto it = std::upper_bound(fAdvanceBefore.begin(), end, X,
                                   [](int64_t Px, int64_t Advance) { return Px < Pixel(Advance); });
  return it == fAdvanceBefore.begin() ? 0 : size_t(it - fAdvanceBefore.begin()) - 1;
}

TVXEditIndex::TCursor TVXEditIndex::ChunkStart(size_t C) const {
  TCursor c;
  c.Chunk = C;
  c.Unit = int(fUnitsBefore[C]);
  c.Byte = fBytesBefore[C];
  c.Advance = fAdvanceBefore[C];
  return c;
}

TVXEditIndex::TCursor TVXEditIndex::At(int Unit) const {
  if (fChunks.empty()) return TCursor();
  Unit = std::clamp(Unit, 0, Units());
  TCursor c = ChunkStart(ChunkOf(fUnitsBefore, Unit));
  const std::vector<uint32_t>& chars = fChunks[c.Chunk].Chars;
  // A character is passed only if it ends at or before Unit, so a unit inside a two-unit character
  // stops at its start. Example: a 2-unit character at unit 5 and Unit 6 give 5 + 2 > 6, so the
  // walk stops at 5.
  while (c.Index < chars.size() && c.Unit + UnitsOf(chars[c.Index]) <= Unit) {
    const uint32_t ch = chars[c.Index++];
    c.Unit += UnitsOf(ch);
    c.Byte += BytesOf(ch);
    c.Advance += AdvanceOf(ch);
  }
  // A boundary at a chunk's end is the next chunk's start.
  if (c.Index == chars.size() && c.Chunk + 1 < fChunks.size()) {
    ++c.Chunk;
    c.Index = 0;
  }
  return c;
}

bool TVXEditIndex::Forward(TCursor& C) const {
  if (C.Chunk >= fChunks.size() || C.Index >= fChunks[C.Chunk].Chars.size()) return false;
  const uint32_t ch = fChunks[C.Chunk].Chars[C.Index++];
  C.Unit += UnitsOf(ch);
  C.Byte += BytesOf(ch);
  C.Advance += AdvanceOf(ch);
  if (C.Index == fChunks[C.Chunk].Chars.size() && C.Chunk + 1 < fChunks.size()) {
    ++C.Chunk;
    C.Index = 0;
  }
  return true;
}

bool TVXEditIndex::Backward(TCursor& C) const {
  if (C.Unit <= 0 || fChunks.empty()) return false;
  // At a chunk's start the step goes to the end of the previous chunk; C.Unit > 0 ensures there is
  // one.
  if (C.Index == 0) C.Index = fChunks[--C.Chunk].Chars.size();
  const uint32_t ch = fChunks[C.Chunk].Chars[--C.Index];
  C.Unit -= UnitsOf(ch);
  C.Byte -= BytesOf(ch);
  C.Advance -= AdvanceOf(ch);
  return true;
}

int TVXEditIndex::UnitAt(int64_t X) const {
  if (X <= 0) return 0;
  if (X >= Width()) return Units();
  // The character whose pixels cover X lies in the last chunk starting at
  // X or left of it.
  for (TCursor c = ChunkStart(ChunkAtPixel(X)); !AtEnd(c);) {
    const int64_t left = c.X(), w = CharWidth(c);
    const int before = c.Unit;
    Forward(c);
    // The right half, from w/2 on, gives the end. Example: left 10 and w 7 give w/2 = 3, so X = 12
    // returns the start and X = 13 the end.
    if (X < left + w) return X - left >= w / 2 ? c.Unit : before;
  }
  return Units();
}

int TVXEditIndex::CharAt(int64_t X) const {
  if (X <= 0 || fChunks.empty()) return 0;
  // Right of the text, the last character's start is reached by stepping back from the end.
  if (X >= Width()) {
    TCursor c = At(Units());
    Backward(c);
    return c.Unit;
  }
  for (TCursor c = ChunkStart(ChunkAtPixel(X)); !AtEnd(c);) {
    const int64_t left = c.X(), w = CharWidth(c);
    const int unit = c.Unit;
    if (X < left + w) return unit;
    Forward(c);
  }
  return Units();
}

int TVXEditIndex::UnitFrom(int64_t X) const {
  if (X <= 0 || fChunks.empty()) return 0;
  // X equal to Width() still searches, and the walk returns Units() there.
  if (X > Width()) return Units();
  // The first chunk that ends at X or right of it.
  const auto it = std::lower_bound(fAdvanceBefore.begin() + 1, fAdvanceBefore.end(), X,
                                   [](int64_t Advance, int64_t Px) { return Pixel(Advance) < Px; });
  for (TCursor c = ChunkStart(size_t(it - (fAdvanceBefore.begin() + 1))); Forward(c);)
    if (c.X() >= X) return c.Unit;
  return Units();
}
