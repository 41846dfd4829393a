// The snapshot: the viewer's cell size and gaps, store kind, both image
// stores and every image record (texts and, optionally, I/O parameters) in
// one stream, plain or with its body zlib-compressed.
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/limits.h"
#include "core/streams.h"
#include "core/textutils.h"
#include "core/virtualimagelist.h"
#include "core/zstreams.h"
#include "io/params.h"
#include "mview/iconcache.h"
#include "mview/vexlanemio.h"
#include "mview/vexlanemview.h"
#include "platform/utf.h"

namespace {

// The magic is written as a length-prefixed string. Saving writes version 8, and the loader also
// accepts the layouts of versions 1 to 7.
constexpr char kSnapshotMagic[] = "MVIEWSNAPSHOT";
constexpr uint8_t kSnapshotVersion = 8;
constexpr int64_t kPiece = 65536;

void PutI32(TStream* S, int32_t V) {
  // The low byte comes first, whatever the host.
  uint8_t b[4] = {uint8_t(V), uint8_t(V >> 8), uint8_t(V >> 16), uint8_t(V >> 24)};
  S->WriteBuffer(b, 4);
}
void PutByte(TStream* S, uint8_t V) { S->WriteBuffer(&V, 1); }
void PutDouble(TStream* S, double V) {
  uint8_t b[8];
  // The eight bytes are written in host order.
  std::memcpy(b, &V, 8);  // little-endian host
  S->WriteBuffer(b, 8);
}
void PutAString(TStream* S, const std::string& V) {
  // The prefix counts bytes: "abc" becomes 03 00 00 00 followed by the three characters.
  PutI32(S, int32_t(V.size()));
  if (!V.empty()) S->WriteBuffer(V.data(), int64_t(V.size()));
}
void PutWString(TStream* S, const std::string& V) {
  const std::u16string w = VXUTF8ToUTF16(V);
  // The prefix counts UTF-16 code units, not bytes, and each unit is written low byte first.
  PutI32(S, int32_t(w.size()));
  std::vector<uint8_t> b(w.size() * 2);
  for (size_t i = 0; i < w.size(); ++i) {
    b[2 * i] = uint8_t(w[i]);
    b[2 * i + 1] = uint8_t(w[i] >> 8);
  }
  if (!b.empty()) S->WriteBuffer(b.data(), int64_t(b.size()));
}

// The reader works on a stream whose size is known (the plain stream, or
// the inflated body), so every length is checked against the bytes left.
struct TReader {
  TStream* S;
  int64_t Left() { return S->Size() - S->Position(); }
  int32_t I32() {
    uint8_t b[4];
    S->ReadBuffer(b, 4);
    return int32_t(uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24);
  }
  uint8_t Byte() {
    uint8_t b;
    S->ReadBuffer(&b, 1);
    return b;
  }
  double Double() {
    uint8_t b[8];
    S->ReadBuffer(b, 8);
    double d;
    std::memcpy(&d, b, 8);
    return d;
  }
  // Count bytes, refused before any allocation when the stream holds fewer.
  std::string Bytes(int64_t Count) {
    // A negative length, including one read from a corrupt I32, is rejected here too.
    if (Count < 0 || Count > Left()) throw EReadError("Snapshot: a length beyond the data");
    std::string s(size_t(Count), '\0');
    if (Count > 0) S->ReadBuffer(s.data(), Count);
    return s;
  }
  std::string AString() { return Bytes(I32()); }
  std::string WString() {
    const int32_t n = I32();
    if (n < 0) throw EReadError("Snapshot: a negative string length");
    // The byte count is computed in 64 bits, so a huge n cannot overflow before the check in
    // Bytes.
    const std::string b = Bytes(int64_t(n) * 2);
    std::u16string w(size_t(n), u'\0');
    for (size_t i = 0; i < size_t(n); ++i) w[i] = char16_t(uint8_t(b[2 * i]) | uint8_t(b[2 * i + 1]) << 8);
    return VXUTF16ToUTF8(w);
  }
  // The text record of versions 1 to 7: only the text is kept.
  std::string OldText() {
    // The fields are read in their stored order and discarded; only the wide string is returned.
    Byte();
    std::string t = WString();
    Byte();
    I32();
    I32();
    AString();
    Byte();
    Byte();
    I32();
    Byte();
    Byte();
    Byte();
    return t;
  }
};

// The rest of a compressed snapshot inflated into Out, in pieces, as long as
// the storage can take it; damaged or short data raises.
void Inflate(TStream* Source, TMemoryStream& Out) {
  TVXDecompressionStream z(Source);
  std::vector<uint8_t> piece(65536);
  while (true) {
    // Reading goes on until Read returns 0 or less. Each piece is checked against the storage
    // limit before it is written, and the result is rewound for the reader.
    const int64_t got = z.Read(piece.data(), kPiece);
    if (got <= 0) break;
    if (!VXStorageSizeAllowed(Out.Size() + got)) throw EReadError("Snapshot: the compressed body is too large");
    Out.WriteBuffer(piece.data(), got);
  }
  Out.SetPosition(0);
}

}  // namespace

void TVexlaneMView::SaveSnapshot(TStream* Stream, bool SaveCache, bool Compressed, bool SaveParams) {
  SaveSnapshotEx(Stream, SaveCache, Compressed, SaveParams, nullptr);
}

void TVexlaneMView::SaveSnapshot(const std::string& FileName, bool SaveCache, bool Compressed, bool SaveParams) {
  TVXWideFileStream f(FileName, fmCreate);
  SaveSnapshot(&f, SaveCache, Compressed, SaveParams);
}

void TVexlaneMView::SaveSnapshotEx(TStream* Stream, bool SaveCache, bool Compressed, bool SaveParams,
                                   const TVXProcessStreamEvent& GetExtraParams) {
  // The lock is held for the whole save, so records and stores cannot change while they are
  // written.
  std::lock_guard<std::recursive_mutex> lock(fThreadCS);
  // The magic, version and compression flag are always written plain; only the body goes through
  // the compression stream.
  PutAString(Stream, kSnapshotMagic);
  PutByte(Stream, kSnapshotVersion);
  PutByte(Stream, Compressed ? 1 : 0);
  std::unique_ptr<TVXCompressionStream> z;
  TStream* S = Stream;
  if (Compressed) {
    z = std::make_unique<TVXCompressionStream>(Stream);
    S = z.get();
  }
  PutI32(S, fThumbWidth);
  PutI32(S, fThumbHeight);
  PutI32(S, fUpperGap);
  PutI32(S, fBottomGap);
  PutI32(S, fSideGap);
  PutI32(S, fTextMargin);
  PutByte(S, uint8_t(fStoreType));
  // The extra block is written right after the store type, and LoadSnapshotEx passes the same
  // point to SetExtraParams.
  if (GetExtraParams) GetExtraParams(this, S, kSnapshotVersion);
  fImageList->SaveToStream(S);
  PutByte(S, SaveCache ? 1 : 0);
  if (SaveCache) fCacheList->SaveToStream(S);
  PutI32(S, ImageCount());
  TVexlaneMIO* mio = SaveParams ? GetMIO() : nullptr;
  for (int32_t i = 0; i < ImageCount(); ++i) {
    const TVXImageInfo& r = *fImageInfo[size_t(i)];
    // Each record stores its image's index in the store, or -1 when it has none. The cache index
    // is present only when the cache is saved.
    PutI32(S, r.image != nullptr ? fImageList->FindImageIndex(r.image) : -1);
    if (SaveCache) PutI32(S, r.cacheImage != nullptr ? fCacheList->FindImageIndex(r.cacheImage) : -1);
    PutI32(S, int32_t(r.Background));
    PutWString(S, r.Filename);
    PutI32(S, r.ID);
    PutDouble(S, r.DTime);
    PutI32(S, r.tag);
    PutWString(S, r.TopText);
    PutWString(S, r.InfoText);
    PutWString(S, r.BottomText);
    PutByte(S, r.Checked ? 1 : 0);
    PutByte(S, SaveParams ? 1 : 0);
    if (SaveParams) {
      TIOParamsVals* p = mio->GetParams(i);
      if (p != nullptr) {
        p->SaveToStream(*S);
      } else {
        // A record without parameters gets a default block, so the reader always finds one when
        // the flag is set.
        TIOParamsVals empty;
        empty.SaveToStream(*S);
      }
    }
  }
  // Finish writes out the compressed tail before the compression stream is destroyed.
  if (z) z->Finish();
}

bool TVexlaneMView::LoadSnapshot(TStream* Stream) { return LoadSnapshotEx(Stream, nullptr); }

bool TVexlaneMView::LoadSnapshot(const std::string& FileName) {
  TVXWideFileStream f(FileName, fmOpenRead | fmShareDenyWrite);
  return LoadSnapshot(&f);
}

bool TVexlaneMView::LoadSnapshotEx(TStream* Stream, const TVXProcessStreamEvent& SetExtraParams) {
  {
    uint8_t n[4];
    // A short header or a wrong magic returns false and leaves the viewer unchanged.
    if (Stream->Read(n, 4) != 4) return false;
    const int32_t len = int32_t(uint32_t(n[0]) | uint32_t(n[1]) << 8 | uint32_t(n[2]) << 16 | uint32_t(n[3]) << 24);
    if (len != int32_t(std::strlen(kSnapshotMagic))) return false;
    char m[sizeof kSnapshotMagic] = {};
    if (Stream->Read(m, len) != len || std::memcmp(m, kSnapshotMagic, size_t(len)) != 0) return false;
  }
  uint8_t version = 0;
  Stream->ReadBuffer(&version, 1);
  // The viewer is cleared before the body is read, so any later failure leaves it empty or partly
  // filled.
  Clear();
  uint8_t compressed = 0;
  Stream->ReadBuffer(&compressed, 1);
  TMemoryStream body;
  TStream* S = Stream;
  // Only the value 1 means compressed; any other value is read as plain.
  if (compressed == 1) {
    Inflate(Stream, body);
    S = &body;
  }
  TReader R{S};
  // Every extent is clamped. Fields missing from older versions keep their current values: the
  // gaps arrive from version 3, the store type from 4, and the side gap and text margin from 7.
  fThumbWidth = VXClampCellExtent(R.I32());
  fThumbHeight = VXClampCellExtent(R.I32());
  if (version >= 3) {
    fUpperGap = VXClampCellExtent(R.I32());
    fBottomGap = VXClampCellExtent(R.I32());
  }
  if (version >= 7) {
    fSideGap = VXClampCellExtent(R.I32());
    fTextMargin = VXClampCellExtent(R.I32());
  }
  if (version >= 4) {
    const uint8_t st = R.Byte();
    // A store type beyond vxtFastThumb is rejected.
    if (st > vxtFastThumb) throw EReadError("Snapshot: unknown store type");
    fStoreType = TVXStoreType(st);
  }
  if (SetExtraParams) SetExtraParams(this, S, version);
  {
    std::lock_guard<std::recursive_mutex> lock(fThreadCS);
    if (!fImageList->LoadFromStream(S)) return false;
  }
  const bool cache = R.Byte() == 1;
  if (cache) {
    std::lock_guard<std::recursive_mutex> lock(fThreadCS);
    if (!fCacheList->LoadFromStream(S)) return false;
  }
  const int32_t count = R.I32();
  if (count < 0) throw EReadError("Snapshot: a negative image count");
  // Each stored image belongs to one record, which frees it when deleted:
  // a second record naming it would keep a freed image.
  std::set<void*> taken;
  // An index of -1 gives no image, an index that the store lacks raises, and an image already
  // taken by another record raises.
  auto handle = [&taken](TVXVirtualImageList* L, int32_t idx) -> void* {
    if (idx == -1) return nullptr;
    void* h = L->GetImageFromIndex(idx);
    if (h == nullptr) throw EVXException("List index out of bounds (" + std::to_string(idx) + ")");
    if (!taken.insert(h).second) throw EReadError("Snapshot: a stored image named by two records");
    return h;
  };
  for (int32_t i = 0; i < count; ++i) {
    // Every record takes at least a dozen bytes: a count beyond the data
    // ends here, not after growing the list.
    if (R.Left() < 12) throw EReadError("Snapshot: fewer records than the count");
    auto rec = std::make_unique<TVXImageInfo>();
    rec->parent = this;
    rec->image = handle(fImageList.get(), R.I32());
    if (cache) rec->cacheImage = handle(fCacheList.get(), R.I32());
    rec->Background = TColor(R.I32());
    // Version 1 stores filenames as ANSI bytes, which are converted; later versions store UTF-16.
    rec->Filename = version == 1 ? VXAnsiToUTF8(R.AString()) : R.WString();
    rec->ID = R.I32();
    // Before version 5, the delay was stored as an integer.
    rec->DTime = version < 5 ? double(R.I32()) : R.Double();
    if (version >= 6) rec->tag = R.I32();
    if (version <= 7) {
      rec->TopText = R.OldText();
      rec->InfoText = R.OldText();
      rec->BottomText = R.OldText();
    } else {
      rec->TopText = R.WString();
      rec->InfoText = R.WString();
      rec->BottomText = R.WString();
    }
    if (version >= 7) rec->Checked = R.Byte() != 0;
    // Records before version 4 have no parameter flag.
    const bool params = version >= 4 && R.Byte() == 1;
    {
      std::lock_guard<std::recursive_mutex> lock(fThreadCS);
      fImageInfo.push_back(std::move(rec));
    }
    ReportOp(1, ImageCount() - 1, 0);
    if (params) {
      // The parameters are read into the new image's I/O settings when they exist; otherwise they
      // are read into a scratch block, which keeps the stream's position in step.
      TIOParamsVals* p = GetMIO()->GetParams(ImageCount() - 1);
      if (p != nullptr) {
        p->LoadFromStream(*S);
      } else {
        TIOParamsVals skip;
        skip.LoadFromStream(*S);
      }
    }
  }
  UpdateEx(!cache, false);
  return true;
}
