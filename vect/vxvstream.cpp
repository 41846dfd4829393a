// The object block ("VXV"): header, shared pictures, and one zlib stream of
// object records. The writer writes version "U"; the reader takes "1" to "U"
// with each version's defaults. Every count and length read is checked
// against the bytes that remain; the reader stops at the first record it
// cannot read whole and keeps the objects completed before it.
#include <zlib.h>

#include <algorithm>
#include <cstring>

#include "core/bitmap.h"
#include "core/byteorder.h"
#include "core/filewriter.h"
#include "core/streams.h"
#include "core/sysutils.h"
#include "core/textutils.h"
#include "io/params.h"
#include "io/vexlaneio.h"
#include "platform/utf.h"
#include "vect/extended.h"
#include "vect/vexlanevect.h"
#include "vect/vxvrecords.h"

namespace {

// The version byte the writer stamps and the highest the reader accepts; versions compare by
// character code, so '1' to '9', then ':', ';', '<', '=', '?', '@', then 'A' to 'U' run in that
// order.
constexpr char kNewest = 'U';
// Limit on nested group heads that Record follows; a deeper record ends the read as not whole,
// which bounds the recursion however the group counts chain.
constexpr int kMaxGroupDepth = 256;
// An object section inflating to more than this is refused (1 GiB).
constexpr size_t kMaxSection = size_t(1) << 30;

// ---------------------------------------------------------------------------
// Writing

class TRecordWriter : public TVXByteWriter {
 public:
  // Writes a 32-bit length and then the code-page bytes; the length counts the converted bytes,
  // not the UTF-8 input.
  void Ansi(const std::string& Utf8) {
    const std::string a = VXUTF8ToAnsi(Utf8);
    I32(int32_t(a.size()));
    Bytes(a.data(), a.size());
  }
  // UTF-16 units go out low byte first after a unit count; an absent text and an empty one both
  // write count 0, which the reader turns back into an absent text.
  void Text(const std::optional<std::u16string>& T) {
    if (!T) {
      I32(0);
      return;
    }
    I32(int32_t(T->size()));
    for (char16_t c : *T) {
      U8(uint8_t(c));
      U8(uint8_t(c >> 8));
    }
  }
  // After the presence byte: five 32-bit fields (20 bytes), eight single bytes, then LF_FACESIZE
  // UTF-16 units, which is 28 + 64 = 92 bytes, the size the reader's Font needs for wide data.
  void Font(const std::optional<LOGFONTW>& F) {
    U8(F ? 1 : 0);
    if (!F) return;
    I32(F->lfHeight), I32(F->lfWidth), I32(F->lfEscapement), I32(F->lfOrientation), I32(F->lfWeight);
    U8(F->lfItalic), U8(F->lfUnderline), U8(F->lfStrikeOut), U8(F->lfCharSet), U8(F->lfOutPrecision);
    U8(F->lfClipPrecision), U8(F->lfQuality), U8(F->lfPitchAndFamily);
    for (char16_t c : F->lfFaceName) {
      U8(uint8_t(c));
      U8(uint8_t(c >> 8));
    }
  }
};

// Lays out one record in the newest version's field order; TVXVStreamReader::Record reads the same
// fields in the same order when the version is 'U', so a field added or moved here has to be
// matched there behind a version check.
void WriteRecord(TRecordWriter& W, int32_t Handle, const TVXVObject& o) {
  W.I32(Handle);
  W.I32(o.x1), W.I32(o.y1), W.I32(o.x2), W.I32(o.y2);
  // The kind byte decides which of the kind-specific sections below follow.
  W.U8(o.Kind);
  W.U8(o.AspectRatio);
  W.U8(o.BlendOperation);
  W.I32(o.Layer);
  W.U8(o.softShadow.Enabled);
  W.F64(o.softShadow.Radius);
  W.I32(o.softShadow.OffsetX), W.I32(o.softShadow.OffsetY);
  W.I32(o.softShadow.Intensity);
  W.U8(o.softShadow.ShadowColor.b), W.U8(o.softShadow.ShadowColor.g), W.U8(o.softShadow.ShadowColor.r);
  W.Ansi(o.Name ? *o.Name : std::string());
  W.I32(o.ID);
  W.I32(o.PenColor);
  W.U8(uint8_t(o.PenStyle));
  W.I32(o.PenWidth);
  W.I32(o.BrushColor);
  W.U8(uint8_t(o.BrushStyle));
  W.U8(o.Style);
  W.I32(o.Transparency);
  W.U8(o.BoxHighlight);
  W.U8(o.FontQuality);
  // A zero or negative length writes only a 0, and the reader then leaves the user data empty.
  if (o.UserDataLength > 0) {
    W.I32(o.UserDataLength);
    W.Bytes(o.UserDataBlock.data(), size_t(o.UserDataLength));
  } else {
    W.I32(0);
  }
  // A kind-0 record is a group head; a lone one stands for no members.
  if (o.Kind == vxkNONE) W.I32(0);
  // The kind sections are not exclusive: a line label writes its label fields, then the line shape
  // fields, then the text fields, in that order.
  const TVXVObjectKind k = o.Kind;
  if (k == vxkLINELABEL) {
    W.I32(o.LabelBrushColor);
    W.U8(uint8_t(o.LabelBrushStyle));
    W.U8(o.LabelPosition);
    W.U8(o.LabelBorder);
  }
  if (k == vxkLINE || k == vxkLINELABEL) {
    W.U8(o.BeginShape), W.U8(o.EndShape);
    W.I32(o.ShapeWidth), W.I32(o.ShapeHeight);
  }
  if (k == vxkARC) W.F64(o.a1), W.F64(o.a2);
  // The index is a slot in the list as it stands after PackBitmaps; the reader adds its block's
  // base to map it into its own list.
  if (k == vxkBITMAP) {
    W.I32(o.BitmapIdx);
    W.U8(o.BitmapBorder);
    W.Text(o.Text);
  }
  if (k == vxkTEXT || k == vxkLINELABEL || k == vxkEXTENDED) {
    W.U8(o.TextAlign);
    W.U8(o.TextAutoSize);
    W.Text(o.Text);
    W.Font(o.LogFont);
    // Points and the character rotation follow only when the count is positive.
    W.I32(o.CurvedLen());
    if (o.CurvedLen() > 0) {
      for (const TVXDPoint& p : o.CurvedPos) W.F64(p.X), W.F64(p.Y);
      W.I32(o.CurvedCharRot);
    }
    W.U8(o.MaintainTextAlignmentOnRotate);
  }
  if (k == vxkMEMO) {
    W.Text(o.Text);
    W.Font(o.LogFont);
    // The reference array gets exactly one entry per text unit, padded with 0 where TextFormatRef
    // is shorter and cut where it is longer, because the reader takes the count from the text
    // length.
    const size_t n = o.Text ? o.Text->size() : 0;
    W.U8(o.TextFormatRef ? 1 : 0);
    if (o.TextFormatRef)
      for (size_t i = 0; i < n; ++i) W.I32(i < o.TextFormatRef->size() ? (*o.TextFormatRef)[i] : 0);
    W.I32(int32_t(o.TextFormat.size()));
    for (const TVXCharInfo& ci : o.TextFormat) {
      uint8_t b[VXCharInfoSize];
      VXCharInfoToBytes(ci, b);
      W.Bytes(b, sizeof b);
    }
    W.U8(o.FontLocked), W.U8(o.TextAutoSize);
    W.I32(o.LineSpace);
    W.I32(o.MemoBorderColor);
    W.U8(uint8_t(o.MemoBorderStyle));
    W.U8(o.TextAlign);
    W.I32(o.MemoFixedHeight);
    W.U8(o.MemoHasBitmap);
    if (o.MemoHasBitmap) {
      W.I32(o.BitmapIdx);
      W.U8(o.BitmapBorder);
    }
    W.F64(o.MemoMarginLeft), W.F64(o.MemoMarginTop), W.F64(o.MemoMarginRight), W.F64(o.MemoMarginBottom);
    W.U8(uint8_t(o.MemoCharsBrushStyle));
  }
  // Written for every kind, after the text and memo sections, which is where the reader expects
  // it.
  W.U8(o.TextEditable);
  if (k == vxkRULER) {
    W.U8(uint8_t(o.RulerUnit)), W.U8(o.RulerType);
    W.Font(o.LogFont);
  }
  if (k == vxkPOLYLINE) {
    W.I32(o.PolyPointsCount());
    // The count, then X/Y pairs, then the four base coordinates; the reader asks for count × 8 +
    // 16 bytes at once.
    for (const TPoint& p : o.PolyPoints) W.I32(p.X), W.I32(p.Y);
    W.I32(o.PolyBaseX1), W.I32(o.PolyBaseY1), W.I32(o.PolyBaseX2), W.I32(o.PolyBaseY2);
    W.U8(o.PolyClosed);
  }
  if (k == vxkANGLE) {
    // No count precedes the points: the reader reads as many pairs as its own AnglePoints holds.
    for (const TPoint& p : o.AnglePoints) W.I32(p.X), W.I32(p.Y);
    W.Font(o.LogFont);
  }
  // The class's SaveToStream data carries no length, so the reader finds its end only by letting
  // that class's LoadFromStream consume it; an empty class name writes presence 0 and no data.
  if (k == vxkEXTENDED) {
    const std::string name = VXExtendedObjectClassName(o.extendedObject.Ptr.get());
    W.U8(name.empty() ? 0 : 1);
    if (!name.empty()) {
      W.Ansi(name);
      TMemoryStream s;
      o.extendedObject.Ptr->SaveToStream(&s);
      W.Bytes(s.Memory(), size_t(s.Size()));
    }
  }
}

// Deflates Data onto Stream as one zlib stream (default level, window 15).
void WriteDeflated(TStream* Stream, const std::vector<uint8_t>& Data) {
  // compressBound gives the worst-case size so compress2 cannot run out of room; n comes back as
  // the bytes actually produced.
  uLongf n = compressBound(uLong(Data.size()));
  std::vector<uint8_t> out(n);
  if (compress2(out.data(), &n, Data.data(), uLong(Data.size()), Z_DEFAULT_COMPRESSION) != Z_OK)
    throw EVXException("Object stream compression failed");
  Stream->WriteBuffer(out.data(), int64_t(n));
}

// ---------------------------------------------------------------------------
// Reading

// Inflates the zlib stream at the stream's position piece by piece, so that
// the records are read as the section comes in and only a window of it is
// held. A section inflating to more than kMaxSection ends there, not whole.
class TSectionInflater {
 public:
  // fBase is the stream offset where the compressed data start; Finish adds the bytes fed to it to
  // find where the data ended.
  explicit TSectionInflater(TStream* Stream) : fStream(Stream), fIn(16384), fBase(Stream->Position()) {
    // When inflateInit fails the inflater is done from the start: More returns false and Finish
    // reports the section not whole; fInit keeps inflateEnd off a stream never set up.
    fDone = inflateInit(&fZ) != Z_OK;
    fInit = !fDone;
  }
  ~TSectionInflater() {
    if (fInit) inflateEnd(&fZ);
  }
  TSectionInflater(const TSectionInflater&) = delete;
  TSectionInflater& operator=(const TSectionInflater&) = delete;

  // Appends the next piece of the section to Out; false when none comes.
  bool More(std::vector<uint8_t>& Out) {
    constexpr size_t kPiece = 65536;
    // The cap is tested before each piece, so the output can pass kMaxSection by at most one 64
    // KiB piece before it stops.
    while (!fDone && fRc != Z_STREAM_END && fProduced <= kMaxSection) {
      // New input is read only once zlib has used all it was given; a read of zero or fewer bytes
      // ends the section as cut short.
      if (fZ.avail_in == 0) {
        const int64_t got = fStream->Read(fIn.data(), int64_t(fIn.size()));
        if (got <= 0) {
          fDone = true;
          break;
        }
        fZ.next_in = fIn.data();
        fZ.avail_in = uInt(got);
        fFed += got;
      }
      // Out grows by a full piece for zlib to write into and then shrinks to what came out, so the
      // caller's bytes before at stay as they were.
      const size_t at = Out.size();
      Out.resize(at + kPiece);
      fZ.next_out = Out.data() + at;
      fZ.avail_out = uInt(kPiece);
      fRc = inflate(&fZ, Z_NO_FLUSH);
      // Any result but Z_OK or Z_STREAM_END keeps none of this piece's output.
      const size_t n = fRc == Z_OK || fRc == Z_STREAM_END ? kPiece - fZ.avail_out : 0;
      Out.resize(at + n);
      if (fRc != Z_OK && fRc != Z_STREAM_END) {  // a damaged piece is dropped
        fDone = true;
        break;
      }
      fProduced += n;
      // A call that consumed input but produced nothing loops for more rather than returning
      // false, since false tells the caller the section is over.
      if (n > 0) return true;
    }
    return false;
  }
  // Inflates what is left, keeping none of it. True when the section ended
  // whole; EndPos is the stream offset after the data it took.
  bool Finish(int64_t& EndPos) {
    // Draining here keeps reading after the records failed, so the end of the compressed data is
    // found either way.
    std::vector<uint8_t> scrap;
    while (More(scrap)) scrap.clear();
    // Bytes fed minus those zlib left unused is how far the data reached; e.g. base 100, 16384 fed
    // and 300 unused gives 16184.
    EndPos = fBase + fFed - int64_t(fZ.avail_in);
    // True only when zlib met the stream's end marker; a cut, damaged or capped section gives
    // false.
    return fRc == Z_STREAM_END;
  }

 private:
  TStream* fStream;
  std::vector<uint8_t> fIn;
  z_stream fZ{};
  int fRc = Z_OK;
  bool fInit = false, fDone = false;
  int64_t fBase, fFed = 0;
  size_t fProduced = 0;
};

// A bounded reader over the inflated object section: a whole one in memory,
// or a window over a TSectionInflater that Need fills as far as it asks.
class TSectionReader {
 public:
  // Reads over Data without copying, so Data must outlive the reader; with no source, Fill returns
  // false at once.
  explicit TSectionReader(const std::vector<uint8_t>& Data) : fData(Data.data()), fEnd(Data.size()) {}
  // Starts with nothing held, so the first read calls Fill.
  explicit TSectionReader(TSectionInflater& Source) : fSource(&Source) {}
  // The bytes held after the position.
  size_t Remaining() const { return fEnd - fPos; }
  // The offset in the section.
  size_t Pos() const { return fBase + fPos; }
  // Clamped so the position never passes the held bytes.
  void Skip(size_t n) { fPos += std::min(n, Remaining()); }
  // Valid only until the next Fill, which can move the window.
  const uint8_t* At() const { return fData + fPos; }
  // Inflates more only when fewer than n bytes are held; the memory form simply answers false past
  // its end.
  bool Need(uint64_t n) { return n <= Remaining() || Fill(n); }
  // Takes in the rest of the section (for data whose length only its reader knows).
  void NeedAll() { Fill(UINT64_MAX); }
  bool U8(uint8_t& v) {
    if (!Need(1)) return false;
    v = fData[fPos++];
    return true;
  }
  // A byte enumeration: the library's own ones hold any byte as stored.
  template <class E>
  bool Enum(E& v) {
    uint8_t b;
    if (!U8(b)) return false;
    v = E(b);
    return true;
  }
  // Pen and brush styles and units have no byte form of their own: a byte
  // beyond their last value leaves the field at its default, and the record
  // loads on.
  bool Enum(TPenStyle& v) { return Ranged(v, psInsideFrame); }
  bool Enum(TBrushStyle& v) { return Ranged(v, bsDiagCross); }
  // The last accepted byte is VXUnitsCount - 1; e.g. with a count of 4, bytes 0 to 3 load and 4
  // leaves the default.
  bool Enum(TVXUnits& v) { return Ranged(v, TVXUnits(VXUnitsCount - 1)); }
  template <class E>
  bool Ranged(E& v, E Last) {
    uint8_t b;
    if (!U8(b)) return false;
    if (b <= uint8_t(Last)) v = E(b);
    return true;
  }
  // Any non-zero byte reads as true.
  bool Bool(bool& v) {
    uint8_t b;
    if (!U8(b)) return false;
    v = b != 0;
    return true;
  }
  // Little-endian, as the writer stores it.
  bool I32(int32_t& v) {
    if (!Need(4)) return false;
    v = int32_t(VXGetLE32(At()));
    fPos += 4;
    return true;
  }
  bool F64(double& v) {
    if (!Need(8)) return false;
    uint64_t u = 0;
    // Assembling the bytes little-endian and copying the bit pattern gives the same double on any
    // host byte order, without reading an integer through a double pointer.
    for (int i = 0; i < 8; ++i) u |= uint64_t(fData[fPos + size_t(i)]) << (8 * i);
    std::memcpy(&v, &u, 8);
    fPos += 8;
    return true;
  }
  // A length-prefixed 8-bit string (Windows-1252), as UTF-8.
  bool Ansi(std::string& s) {
    int32_t n;
    // A negative length, or one beyond what the section holds, fails before any string is built.
    if (!I32(n) || n < 0 || !Need(uint64_t(n))) return false;
    s = VXAnsiToUTF8(std::string(reinterpret_cast<const char*>(At()), size_t(n)));
    fPos += size_t(n);
    return true;
  }
  // Count 0 reads as an absent text; Wide (version 'U' on) reads count UTF-16 units, older blocks
  // count code-page bytes converted through UTF-8.
  bool Text(std::optional<std::u16string>& T, bool Wide) {
    int32_t n;
    if (!I32(n) || n < 0) return false;
    if (n == 0) {
      T.reset();
      return true;
    }
    // Computed in 64 bits so a count near INT32_MAX times 2 cannot wrap before Need checks it.
    const uint64_t bytes = uint64_t(n) * (Wide ? 2 : 1);
    if (!Need(bytes)) return false;
    std::u16string s;
    if (Wide) {
      s.resize(size_t(n));
      for (size_t i = 0; i < size_t(n); ++i) s[i] = char16_t(VXGetLE16(At() + 2 * i));
    } else {
      s = VXUTF8ToUTF16(VXAnsiToUTF8(std::string(reinterpret_cast<const char*>(At()), size_t(n))));
    }
    fPos += size_t(bytes);
    T = std::move(s);
    return true;
  }
  // Any flag other than 1 means no font; a font takes 28 fixed bytes plus a 32-entry face name of
  // 2 bytes each when wide (92) or 1 byte in older blocks (60).
  bool Font(std::optional<LOGFONTW>& F, bool Wide) {
    uint8_t flag;
    if (!U8(flag)) return false;
    if (flag != 1) {
      F.reset();
      return true;
    }
    if (!Need(Wide ? 92 : 60)) return false;
    const uint8_t* p = At();
    // Generic so the same offsets fill both LOGFONTA and LOGFONTW.
    auto fill = [&](auto& lf) {
      lf.lfHeight = int32_t(VXGetLE32(p)), lf.lfWidth = int32_t(VXGetLE32(p + 4));
      lf.lfEscapement = int32_t(VXGetLE32(p + 8)), lf.lfOrientation = int32_t(VXGetLE32(p + 12));
      lf.lfWeight = int32_t(VXGetLE32(p + 16));
      lf.lfItalic = p[20], lf.lfUnderline = p[21], lf.lfStrikeOut = p[22], lf.lfCharSet = p[23];
      lf.lfOutPrecision = p[24], lf.lfClipPrecision = p[25], lf.lfQuality = p[26], lf.lfPitchAndFamily = p[27];
    };
    LOGFONTW w{};
    if (Wide) {
      fill(w);
      for (int i = 0; i < LF_FACESIZE; ++i) w.lfFaceName[i] = char16_t(VXGetLE16(p + 28 + 2 * i));
      // The last unit is forced to 0 so the name ends even when the stored face fills all 32
      // entries.
      w.lfFaceName[LF_FACESIZE - 1] = 0;
    } else {
      LOGFONTA a{};
      fill(a);
      for (int i = 0; i < LF_FACESIZE; ++i) a.lfFaceName[i] = char(p[28 + i]);
      a.lfFaceName[LF_FACESIZE - 1] = 0;
      VXLogFontAToW(a, w);
    }
    fPos += Wide ? 92 : 60;
    F = w;
    return true;
  }

 private:
  // Drops what was read and inflates until n bytes are held after the
  // position or the section ends; pointers from At() are void after it.
  bool Fill(uint64_t n) {
    if (!fSource) return false;
    fWindow.erase(fWindow.begin(), fWindow.begin() + std::ptrdiff_t(fPos));
    fBase += fPos;
    fPos = 0;
    while (fWindow.size() < n && fSource->More(fWindow)) {
    }
    fData = fWindow.data();
    fEnd = fWindow.size();
    // False when the section ended short of n; the bytes still held stay readable.
    return n <= fEnd;
  }

  const uint8_t* fData = nullptr;
  // fBase is the section offset of the window's first byte; fData and fEnd describe the block or
  // fWindow.
  size_t fEnd = 0, fPos = 0, fBase = 0;
  TSectionInflater* fSource = nullptr;
  std::vector<uint8_t> fWindow;
};

// Reads an alpha plane (versions "7" to "<") into the bitmap's alpha channel.
bool ReadAlphaPlane(TStream* Stream, TVXBitmap* B) {
  uint8_t lb[4];
  if (Stream->Read(lb, 4) != 4) return false;
  const int32_t L = int32_t(VXGetLE32(lb));
  // The length is checked against the bytes left in the stream before the buffer is allocated.
  if (L < 0 || L > Stream->Size() - Stream->Position()) return false;
  std::vector<uint8_t> packed(static_cast<size_t>(L));
  if (Stream->Read(packed.data(), L) != L) return false;
  TVXBitmap* a = B->AlphaChannel();
  const int64_t rowLen = a->RowLen();
  const int64_t want = rowLen * B->Height();
  std::vector<uint8_t> rows(static_cast<size_t>(want));
  uLongf n = uLongf(want);
  if (uncompress(rows.data(), &n, packed.data(), uLong(L)) != Z_OK || int64_t(n) != want) return false;
  for (int32_t y = 0; y < B->Height(); ++y)
    std::memcpy(a->Scanline(B->Height() - 1 - y), rows.data() + size_t(y) * size_t(rowLen), size_t(rowLen));
  a->SyncFull();
  return true;
}

}  // namespace

// ---------------------------------------------------------------------------

void VXWriteObjectRecord(std::vector<uint8_t>& Out, int32_t Handle, const TVXVObject& o) {
  // Moving Out into the writer and back lets the record append to the bytes Out already holds
  // without copying them.
  TRecordWriter w;
  w.b = std::move(Out);
  WriteRecord(w, Handle, o);
  Out = std::move(w.b);
}

bool VXIsVxvStream(TStream* Stream) {
  // Peeks at four bytes and restores the position whether or not they match; a stream shorter than
  // four bytes reads as false.
  const int64_t pos = Stream->Position();
  uint8_t b[4] = {};
  const bool ok = Stream->Read(b, 4) == 4 && std::memcmp(b, "VXV", 3) == 0 && b[3] >= '1' && b[3] <= kNewest;
  Stream->SetPosition(pos);
  return ok;
}

void TVexlaneVect::SaveToStreamVXV(TStream* Stream, int32_t hobj) {
  // The picture list and the indexes the records carry are both taken after PackBitmaps.
  PackBitmaps();
  const int64_t start = Stream->Position();
  TRecordWriter h;
  h.Bytes("VXV", 3);
  h.U8(uint8_t(kNewest));
  // Placeholder for the block length, patched once the section is written.
  h.I32(0);
  h.F64(fScale);
  h.I32(int32_t(fBitmaps.size()));
  Stream->WriteBuffer(h.b.data(), int64_t(h.b.size()));
  for (size_t i = 0; i < fBitmaps.size(); ++i) {
    int32_t count = fBitmaps[i].fRefCount;
    // The template object's own reference is not counted, so a picture only the template uses goes
    // out with count 0 and no data, and the reader leaves that slot empty.
    if (int32_t(i) == fNewObj.BitmapIdx) --count;
    uint8_t b[4];
    VXPutLE32(b, uint32_t(count));
    Stream->WriteBuffer(b, 4);
    if (count > 0) {
      std::unique_ptr<TVexlaneIO> io = TVexlaneIO::CreateFromBitmap(fBitmaps[i].fBitmap.get());
      io->SaveToStreamPNG(Stream);
      if (io->Aborting()) throw EVXException("Object stream: a picture could not be written");
    }
  }
  TRecordWriter r;
  std::vector<int32_t> handles;
  // -3 or -4 writes every object in fObj, a non-negative hobj only the object ResolveHandle gives,
  // and any other value a record count of 0; the pictures are written in every case.
  if (hobj == -3 || hobj == -4) handles = fObj;
  else if (hobj >= 0) handles.push_back(ResolveHandle(hobj));
  r.I32(int32_t(handles.size()));
  for (int32_t handle : handles) WriteRecord(r, handle, *fObjHeap[size_t(handle)]);
  WriteDeflated(Stream, r.b);
  const int64_t end = Stream->Position();
  uint8_t lb[4];
  // The length runs from the block start to the end of the compressed section and goes right after
  // "VXV" and the version byte, which needs a seekable stream.
  VXPutLE32(lb, uint32_t(end - start));
  Stream->SetPosition(start + 4);
  Stream->WriteBuffer(lb, 4);
  Stream->SetPosition(end);
}

// Reads the records of one block into a layer.
class TVXVStreamReader {
 public:
  // KeepAdded: list the objects added in Added.
  TVXVStreamReader(TVexlaneVect& Vect, TSectionReader& R, char Version, int32_t Base, int32_t Slots,
                   bool KeepAdded = true)
      : fVect(Vect), fR(R), fV(Version), fBase(Base), fSlots(Slots), fKeepAdded(KeepAdded) {}

  // One record and, for a group, its members; false at the first one that
  // cannot be read whole.
  bool Record(int Depth) {
    // A record past the depth limit fails, ending the read there.
    if (Depth > kMaxGroupDepth) return false;
    // Shadow offsets start at 2, the value versions before '=' keep.
    TVXVObject o;  // the defaults of the template, for the fields a version lacks
    o.softShadow.OffsetX = o.softShadow.OffsetY = 2;
    // From version 'U' texts and fonts are UTF-16; earlier versions store 8-bit data.
    const bool wide = fV >= 'U';
    int32_t handle;
    // From version '<' each record starts with its handle.
    if (fV >= '<' && !fR.I32(handle)) return false;
    if (!(fR.I32(o.x1) && fR.I32(o.y1) && fR.I32(o.x2) && fR.I32(o.y2) && fR.Enum(o.Kind))) return false;
    if (fV >= 'M' && !fR.Bool(o.AspectRatio)) return false;
    if (fV >= 'R' && !fR.Enum(o.BlendOperation)) return false;
    if (fV >= 'S' && !fR.I32(o.Layer)) return false;
    if (fV >= '=') {
      if (!(fR.Bool(o.softShadow.Enabled) && fR.F64(o.softShadow.Radius) && fR.I32(o.softShadow.OffsetX) &&
            fR.I32(o.softShadow.OffsetY)))
        return false;
    }
    if (fV >= 'O') {
      if (!(fR.I32(o.softShadow.Intensity) && fR.U8(o.softShadow.ShadowColor.b) &&
            fR.U8(o.softShadow.ShadowColor.g) && fR.U8(o.softShadow.ShadowColor.r)))
        return false;
    }
    std::string name;
    if (!fR.Ansi(name)) return false;
    o.Name = name;
    if (!(fR.I32(o.ID) && fR.I32(o.PenColor) && fR.Enum(o.PenStyle) && fR.I32(o.PenWidth) &&
          fR.I32(o.BrushColor) && fR.Enum(o.BrushStyle) && fR.U8(o.Style)))
      return false;
    if (fV >= '=' && !fR.I32(o.Transparency)) return false;
    if (fV >= '@' && !fR.Bool(o.BoxHighlight)) return false;
    if (fV >= 'Q' && !fR.Enum(o.FontQuality)) return false;
    if (fV >= 'I') {
      int32_t L;
      // The length is checked against the held bytes before copying; UserData points into
      // UserDataBlock's buffer.
      if (!fR.I32(L) || L < 0 || !fR.Need(uint64_t(L))) return false;
      if (L > 0) {
        o.UserDataBlock.assign(fR.At(), fR.At() + L);
        o.UserDataLength = L;
        o.UserData = o.UserDataBlock.data();
        fR.Skip(size_t(L));
      }
    }
    int32_t groupCount = 0;
    const TVXVObjectKind k = o.Kind;
    // Only a kind-0 record carries a member count.
    if (k == vxkNONE && !fR.I32(groupCount)) return false;
    if (k == vxkLINELABEL) {
      if (!(fR.I32(o.LabelBrushColor) && fR.Enum(o.LabelBrushStyle) && fR.Enum(o.LabelPosition))) return false;
      if (fV >= 'P' && !fR.Enum(o.LabelBorder)) return false;
    }
    if (k == vxkLINE || k == vxkLINELABEL) {
      if (!(fR.Enum(o.BeginShape) && fR.Enum(o.EndShape) && fR.I32(o.ShapeWidth) && fR.I32(o.ShapeHeight)))
        return false;
    }
    if (k == vxkARC && !(fR.F64(o.a1) && fR.F64(o.a2))) return false;
    if (k == vxkBITMAP) {
      if (!fR.I32(o.BitmapIdx)) return false;
      if (fV >= 'B' && !fR.Bool(o.BitmapBorder)) return false;
      if (fV >= 'F' && !fR.Text(o.Text, wide)) return false;
    }
    if (k == vxkTEXT || k == vxkLINELABEL || k == vxkEXTENDED) {
      if (fV >= '4' && !fR.Enum(o.TextAlign)) return false;
      if (fV >= '9' && !fR.Bool(o.TextAutoSize)) return false;
      if (!fR.Text(o.Text, wide) || !fR.Font(o.LogFont, wide)) return false;
      if (fV >= '?') {
        int32_t n;
        if (!fR.I32(n)) return false;
        if (n > 0) {
          // Asks for all n points (16 bytes each) and the 4-byte rotation at once, so the reads
          // below cannot fall short; e.g. n = 3 needs 52 bytes.
          if (!fR.Need(uint64_t(n) * 16 + 4)) return false;
          o.CurvedPos.resize(size_t(n));
          for (TVXDPoint& p : o.CurvedPos) fR.F64(p.X), fR.F64(p.Y);
          fR.I32(o.CurvedCharRot);
        }
      }
      if (fV >= 'T' && !fR.Bool(o.MaintainTextAlignmentOnRotate)) return false;
    }
    if (k == vxkMEMO && !Memo(o, wide)) return false;
    // Read for every kind after the kind sections, matching the writer's order.
    if (fV >= 'J' && !fR.Bool(o.TextEditable)) return false;
    if (k == vxkRULER && fV >= '5') {
      if (!(fR.Enum(o.RulerUnit) && fR.Enum(o.RulerType))) return false;
      if (fV >= 'A' && !fR.Font(o.LogFont, wide)) return false;
    }
    // A ruler with no stored font, from versions before 'A' or a flag other than 1, gets the
    // template font at height 12.
    if (k == vxkRULER && !o.LogFont) o.LogFont = TemplateFont(12);
    if (k == vxkPOLYLINE && fV >= '8') {
      int32_t n;
      // n pairs of two 4-byte coordinates plus four base coordinates; e.g. n = 2 needs 32 bytes.
      if (!fR.I32(n) || n < 0 || !fR.Need(uint64_t(n) * 8 + 16)) return false;
      o.PolyPoints.resize(size_t(n));
      for (TPoint& p : o.PolyPoints) fR.I32(p.X), fR.I32(p.Y);
      fR.I32(o.PolyBaseX1), fR.I32(o.PolyBaseY1), fR.I32(o.PolyBaseX2), fR.I32(o.PolyBaseY2);
      if (fV >= ';' && !fR.Bool(o.PolyClosed)) return false;
    }
    if (k == vxkANGLE) {
      if (fV >= ':')
        for (TPoint& p : o.AnglePoints)
          if (!(fR.I32(p.X) && fR.I32(p.Y))) return false;
      if (fV >= 'K' && !fR.Font(o.LogFont, wide)) return false;
      if (!o.LogFont) o.LogFont = TemplateFont(10);
    }
    if (k == vxkEXTENDED && fV >= 'N') {
      uint8_t present;
      if (!fR.U8(present)) return false;
      if (present == 1) {
        std::string cls;
        if (!fR.Ansi(cls)) return false;
        std::unique_ptr<TVXExtendedObject> x = VXCreateExtendedObject(cls);
        // Its data carry no stored length, so an unknown class gives no way to step past them.
        if (!x) return false;  // its data cannot be skipped
        x->fParent = &fVect;
        x->Initialize();
        // Inflates the whole rest of the section, since only LoadFromStream knows how much it
        // takes; Skip then advances by where that stream stopped, clamped to what is held.
        fR.NeedAll();
        TVXMemStream s(fR.At(), int64_t(fR.Remaining()));
        if (!x->LoadFromStream(&s)) return false;
        fR.Skip(size_t(std::clamp<int64_t>(s.Position(), 0, int64_t(fR.Remaining()))));
        // Held until the record's object is built below, then moved into it.
        fExtended = std::move(x);
      }
    }
    // Members are read through Record at one level deeper and added as objects of their own; a
    // failing member fails the head.
    if (k == vxkNONE) {
      // A group: its members follow; the head makes no object.
      for (int32_t i = 0; i < groupCount; ++i)
        if (!Record(Depth + 1)) return false;
      return true;
    }
    // Kept as the record held it, before remapping, for Added.
    const int32_t storedBitmapIdx = o.BitmapIdx;
    // The picture's slot in this block; one naming no loaded picture is none.
    if (o.BitmapIdx != -1) {
      // E.g. with base 5 and 3 slots, stored 1 maps to slot 6, while stored 3 or -2 lies outside
      // and becomes -1, as does a slot whose picture is empty.
      const bool inBlock = o.BitmapIdx >= 0 && o.BitmapIdx < fSlots;
      const int32_t slot = inBlock ? o.BitmapIdx + fBase : -1;
      o.BitmapIdx = slot >= 0 && fVect.fBitmaps[size_t(slot)].fBitmap ? slot : -1;
    }
    // Only picture objects and memos with a picture keep an index.
    if (k != vxkBITMAP && !(k == vxkMEMO && o.MemoHasBitmap)) o.BitmapIdx = -1;
    // The loaded instance itself, with its data (a clone would have none).
    o.extendedObject.Ptr = std::move(fExtended);
    const int32_t h = fVect.AddRecord(std::move(o));
    if (fKeepAdded) Added.push_back(TVXPastedRecord{h, storedBitmapIdx});
    return true;
  }

  // The objects the records added, in order.
  std::vector<TVXPastedRecord> Added;

 private:
  bool Memo(TVXVObject& o, bool Wide) {
    if (!fR.Text(o.Text, Wide) || !fR.Font(o.LogFont, Wide)) return false;
    const size_t n = o.Text ? o.Text->size() : 0;
    // Before version 'C' there is no flag and the reference array is always present.
    uint8_t hasRefs = 1;
    if (fV >= 'C' && !fR.U8(hasRefs)) return false;
    if (hasRefs == 1) {
      if (!fR.Need(uint64_t(n) * 4)) return false;
      // One entry more than the text has, the extra left at 0.
      std::vector<int32_t> refs(n + 1, 0);
      for (size_t i = 0; i < n; ++i) fR.I32(refs[i]);
      o.TextFormatRef = std::move(refs);
    }
    int32_t m;
    // The format count is checked against the held bytes before reserving.
    if (!fR.I32(m) || m < 0 || !fR.Need(uint64_t(m) * VXCharInfoSize)) return false;
    o.TextFormat.reserve(size_t(m));
    for (int32_t i = 0; i < m; ++i) {
      o.TextFormat.push_back(VXCharInfoFromBytes(fR.At()));
      fR.Skip(VXCharInfoSize);
    }
    if (!(fR.Bool(o.FontLocked) && fR.Bool(o.TextAutoSize) && fR.I32(o.LineSpace) && fR.I32(o.MemoBorderColor) &&
          fR.Enum(o.MemoBorderStyle) && fR.Enum(o.TextAlign) && fR.I32(o.MemoFixedHeight)))
      return false;
    // The memo picture fields exist from version 'I'.
    if (fV >= 'I') {
      if (!fR.Bool(o.MemoHasBitmap)) return false;
      if (o.MemoHasBitmap && !(fR.I32(o.BitmapIdx) && fR.Bool(o.BitmapBorder))) return false;
    }
    if (fV >= 'H' && !(fR.F64(o.MemoMarginLeft) && fR.F64(o.MemoMarginTop) && fR.F64(o.MemoMarginRight) &&
                       fR.F64(o.MemoMarginBottom)))
      return false;
    if (fV >= 'L' && !fR.Enum(o.MemoCharsBrushStyle)) return false;
    return true;
  }

  // The template's font at Height with the face "Arial".
  std::optional<LOGFONTW> TemplateFont(int32_t Height) {
    // Starts from the template object's font, or a zeroed one when it has none; the face is
    // cleared and "Arial" copied in, so the rest of the name stays zero.
    LOGFONTW f = fVect.fNewObj.LogFont ? *fVect.fNewObj.LogFont : LOGFONTW{};
    f.lfHeight = Height;
    std::fill(std::begin(f.lfFaceName), std::end(f.lfFaceName), u'\0');
    const char16_t arial[] = u"Arial";
    std::copy(arial, arial + 5, f.lfFaceName);
    return f;
  }

  TVexlaneVect& fVect;
  TSectionReader& fR;
  char fV;
  int32_t fBase, fSlots;
  bool fKeepAdded;
  std::unique_ptr<TVXExtendedObject> fExtended;
};

bool TVexlaneVect::ReadObjectRecord(const std::vector<uint8_t>& Block, size_t& Pos,
                                    std::vector<TVXPastedRecord>& Added) {
  // Reads one newest-format record from Block at Pos with base 0 and no slots, so every picture
  // index becomes -1 and only StoredBitmapIdx keeps it.
  TSectionReader r(Block);
  r.Skip(Pos);
  TVXVStreamReader reader(*this, r, kNewest, 0, 0);
  bool whole = false;
  try {
    // Allocation errors and extended-object failures count as not whole; objects from records
    // completed before them stay added.
    whole = reader.Record(0);
  } catch (const std::exception&) {
    whole = false;
  }
  // Pos advances to where reading stopped, even when the record failed.
  Pos = r.Pos();
  Added = std::move(reader.Added);
  return whole;
}

bool TVexlaneVect::LoadFromStreamVXV(TStream* Stream, bool AppendObjects) {
  const int64_t start = Stream->Position();
  uint8_t head[4] = {};
  // On a bad header the stream is left four bytes on and nothing in the vector changes.
  if (Stream->Read(head, 4) != 4 || std::memcmp(head, "VXV", 3) != 0 || head[3] < '1' || head[3] > kNewest)
    return false;
  const char v = char(head[3]);
  const bool wasSharing = fShareBitmaps;
  fShareBitmaps = true;
  // The template's picture stays out of the list while the block's slots come in.
  std::unique_ptr<TVXBitmap> templatePicture;
  // The template picture is copied and its slot freed; the copy is put back at the end, after the
  // block's slots are in place.
  if (TVXBitmap* tb = GetObjBitmap(-1)) {
    templatePicture = std::make_unique<TVXBitmap>();
    templatePicture->Assign(tb);
    ReleaseBitmap(fNewObj);
  }
  bool complete = false;
  try {
    // Replacing clears every object with auto-undo off, restoring the flag even if the clearing
    // throws.
    if (!AppendObjects) {
      const bool autoUndo = fObjAutoUndo;
      fObjAutoUndo = false;
      try {
        RemoveAllObjects();
      } catch (...) {
        fObjAutoUndo = autoUndo;
        throw;
      }
      fObjAutoUndo = autoUndo;
      ReleaseBitmap(fNewObj);  // RemoveAllObjects gave the template its slot back
      fBitmaps.clear();
    }
    complete = [&]() -> bool {
      uint8_t b[8];
      if (Stream->Read(b, 4) != 4) return false;  // total length, not used
      const int32_t storedLength = int32_t(VXGetLE32(b));
      (void)storedLength;
      // Version '1' stores the scale as a 32-bit integer; later versions store a double.
      if (v == '1') {
        if (Stream->Read(b, 4) != 4) return false;
        fScale = double(int32_t(VXGetLE32(b)));
      } else {
        if (Stream->Read(b, 8) != 8) return false;
        uint64_t u = 0;
        for (int i = 0; i < 8; ++i) u |= uint64_t(b[i]) << (8 * i);
        std::memcpy(&fScale, &u, 8);
      }
      CalcMeasureCoefs();
      if (Stream->Read(b, 4) != 4) return false;
      const int32_t N = int32_t(VXGetLE32(b));
      // Each slot needs at least its 4-byte count, so a larger N fails before the list is resized.
      if (N < 0 || int64_t(N) * 4 > Stream->Size() - Stream->Position()) return false;
      // New slots go after the existing ones, and the records' indexes are offset by base.
      const int32_t base = int32_t(fBitmaps.size());
      fBitmaps.resize(size_t(base) + size_t(N));
      for (int32_t i = 0; i < N; ++i) {
        if (Stream->Read(b, 4) != 4) return false;
        // An empty slot stays empty; the stored count itself is not kept, since counts are rebuilt
        // as the records add objects.
        if (int32_t(VXGetLE32(b)) <= 0) continue;
        auto bmp = std::make_unique<TVXBitmap>();
        std::unique_ptr<TVexlaneIO> io = TVexlaneIO::CreateFromBitmap(bmp.get());
        // Versions '1' and '2' store BMP pictures, later versions PNG.
        const bool read = v <= '2' ? io->LoadFromStreamBMP(Stream) : io->LoadFromStreamPNG(Stream);
        if (!read || io->Aborting() || bmp->IsEmpty()) return false;
        // From '7' to '<' an alpha plane follows each picture.
        if (v >= '7' && v <= '<' && !ReadAlphaPlane(Stream, bmp.get())) return false;
        fBitmaps[size_t(base + i)].fBitmap = std::move(bmp);
      }
      // The records are read as the section inflates.
      TSectionInflater inflater(Stream);
      bool ok = false;
      try {
        TSectionReader r(inflater);
        int32_t count;
        ok = r.I32(count) && count >= 0;
        TVXVStreamReader reader(*this, r, v, base, N, false);
        // Stops at the first record that cannot be read whole; the objects added before it stay.
        for (int32_t i = 0; ok && i < count; ++i) ok = reader.Record(0);
      } catch (const std::exception&) {
        ok = false;  // damaged data: what was read whole stays
      }
      int64_t sectionEnd = 0;
      const bool whole = inflater.Finish(sectionEnd);
      // After the block: at its stored end when that is where the data end.
      const int64_t storedEnd = start + int64_t(uint32_t(storedLength));
      // E.g. start 0, stored length 500 and section end 480 resumes at 500; a stored length of 0
      // resumes at 480.
      Stream->SetPosition(storedLength > 0 && storedEnd >= sectionEnd && storedEnd <= Stream->Size() ? storedEnd
                                                                                                      : sectionEnd);
      // Slots no record names are dropped (counts are rebuilt from the records).
      for (int32_t i = 0; i < N; ++i) {
        TVXVBitmap& s = fBitmaps[size_t(base + i)];
        if (s.fRefCount == 0) s.fBitmap.reset();
      }
      return ok && whole;
    }();
  } catch (const std::exception&) {
    complete = false;  // damaged data: what was read whole stays
  }
  // Slots of a failed picture read may hold pictures no record names.
  for (TVXVBitmap& s : fBitmaps)
    if (s.fRefCount == 0) s.fBitmap.reset();
  fShareBitmaps = wasSharing;
  // Puts the template's picture back through AssignBitmap once the block's slots are settled.
  if (templatePicture) AssignBitmap(fNewObj, templatePicture.get());
  Update();
  return complete;
}

void TVexlaneVect::LoadFromStreamVXV(TStream* Stream, int32_t ObjectIndex) {
  // ObjectIndex 0 replaces the objects; any other value appends.
  LoadFromStreamVXV(Stream, ObjectIndex != 0);
}

void TVexlaneVect::SaveToFileVXV(const std::string& FileName, int32_t hobj) {
  if (FileName.empty()) return;
  bool aborting = false;
  VXWriteFileSafely(FileName, aborting, [&](TStream* Stream) {
    // The block is made in memory: the writer seeks back to its length field.
    TMemoryStream m;
    SaveToStreamVXV(&m, hobj);
    Stream->WriteBuffer(m.Memory(), m.Size());
  });
}

// Returns false for an empty name or when opening or loading throws EVXException or
// std::runtime_error; once a name is given, it and file type 25 are set in the IO parameters even
// when loading fails.
bool TVexlaneVect::LoadFromFileVXV(const std::string& FileName, bool AppendObjects) {
  if (FileName.empty()) return false;
  bool r = false;
  try {
    TVXWideFileStream f(FileName, fmOpenRead | fmShareDenyWrite);
    r = LoadFromStreamVXV(&f, AppendObjects);
  } catch (const EVXException&) {
    r = false;
  } catch (const std::runtime_error&) {
    r = false;
  }
  IO()->Params().SetFileName(FileName);
  IO()->Params().SetFileType(25);
  return r;
}
