// Where the characters of a one-line edit box lie: for each character (code
// point) of its UTF-8 text, the UTF-16 units it counts for in the selection,
// its bytes in the text and its advance, measured once, when the character
// enters the text. The characters are kept in chunks of a few hundred, with
// running totals over the chunks: a change costs the characters it adds
// and takes away and one pass over the chunks, and a look-up (a unit's byte
// or pixel, the unit at a pixel) a binary search over the chunks and a walk
// inside one, however long the text.
//
// Units are the selection's positions; a unit inside a character of two
// units counts as that character's start. Advances are kept in 1/65536
// pixel; a character boundary lies at the pixel nearest the sum of the
// advances before it (halves to even), as the text's layout sets it, with
// pixel 0 at the start of the text.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

class TVXEditIndex {
 public:
  // The advance of a character as the box shows it, in 1/65536 pixel.
  using TMeasure = std::function<int64_t(uint32_t CodePoint)>;
  static constexpr int64_t kOne = 65536;

  // The characters of a whole (well-formed UTF-8) text.
  void Assign(std::string_view Text, const TMeasure& Measure);
  // Units Start to End (character boundaries, Start <= End) replaced by
  // the characters of With (well-formed UTF-8).
  void Replace(int Start, int End, std::string_view With, const TMeasure& Measure);

  int Units() const { return int(fUnitsBefore.back()); }
  int64_t Bytes() const { return fBytesBefore.back(); }
  int64_t Width() const { return Pixel(fAdvanceBefore.back()); }

  // A place between two characters (or at either end of the text), and
  // the character after it.
  struct TCursor {
    size_t Chunk = 0, Index = 0;  // the character after it: Chunks[Chunk][Index]
    int Unit = 0;
    int64_t Byte = 0;
    int64_t Advance = 0;  // the sum of the advances before it
    int64_t X() const { return Pixel(Advance); }
  };
  // The boundary at Unit (clamped to the text), or the start of the
  // character Unit falls inside.
  TCursor At(int Unit) const;
  // To the next (previous) boundary; false at the end (start) of the text.
  bool Forward(TCursor& C) const;
  bool Backward(TCursor& C) const;
  bool AtEnd(const TCursor& C) const { return C.Unit >= Units(); }
  // The pixels of the character after C (C not at the end) where it lies.
  int CharWidth(const TCursor& C) const {
    return int(Pixel(C.Advance + AdvanceOf(fChunks[C.Chunk].Chars[C.Index])) - C.X());
  }

  int64_t ByteOf(int Unit) const { return At(Unit).Byte; }
  int64_t XOf(int Unit) const { return At(Unit).X(); }
  // The boundary at or before Unit.
  int Snap(int Unit) const { return At(Unit).Unit; }
  // The boundary nearest pixel X: a character's left half gives its start,
  // its right half its end; 0 left of the text, Units() right of it.
  int UnitAt(int64_t X) const;
  // The start of the character that covers pixel X (the last character
  // right of the text, 0 left of it).
  int CharAt(int64_t X) const;
  // The first boundary at pixel X or right of it (Units() past the end).
  int UnitFrom(int64_t X) const;

  // The pixel nearest an advance (halves to even).
  static int64_t Pixel(int64_t Advance);

 private:
  // A character: bytes - 1 in bits 0-1, units - 1 in bit 2, the advance
  // from bit 3 (up to 8191 pixels).
  static uint32_t Pack(int Bytes, int Units, int64_t Advance);
  static int BytesOf(uint32_t C) { return int(C & 3) + 1; }
  static int UnitsOf(uint32_t C) { return int(C >> 2 & 1) + 1; }
  static int64_t AdvanceOf(uint32_t C) { return int64_t(C >> 3); }
  struct TChunk {
    std::vector<uint32_t> Chars;
    int Units = 0;
    int64_t Bytes = 0, Advance = 0;
  };
  static void Encode(std::string_view Text, const TMeasure& Measure, std::vector<uint32_t>& Out);
  // The chunks made of Chars (none for no characters), each of about
  // kChunk characters.
  static std::vector<TChunk> Cut(const std::vector<uint32_t>& Chars);
  // The running totals from chunk From on (those before it stand).
  void Totals(size_t From);
  // The last chunk that starts at V of Before or before it (0 for none).
  size_t ChunkOf(const std::vector<int64_t>& Before, int64_t V) const;
  // The last chunk that starts at pixel X or left of it.
  size_t ChunkAtPixel(int64_t X) const;
  // The start of chunk C as a cursor.
  TCursor ChunkStart(size_t C) const;

  std::vector<TChunk> fChunks;
  // Units, bytes and advances before each chunk, and in all of them last.
  std::vector<int64_t> fUnitsBefore{0}, fBytesBefore{0}, fAdvanceBefore{0};
};
