// TVXVirtualImageList: many images in one file-backed store.

#include "core/virtualimagelist.h"

#include <algorithm>
#include <cstring>

#include "core/bitmap.h"
#include "core/bitrows.h"
#include "core/filebuffer.h"
#include "core/limits.h"
#include "core/streams.h"
#include "gui/graphics.h"

// One image: where its block lies and what it holds. Its address is the
// image's handle.
struct TVXVirtualImageList::TImageInfo {
  // Byte offset of the image's block in the store. It means something only while Placed is true; a
  // held picture that has not yet been stored keeps 0 here.
  int64_t Pos = 0;
  // Length of the block in bytes. It always equals Layout(Width, Height, BitCount, PixelFormat,
  // HasAlpha).Size, and LoadFromStream rejects a record where the two differ.
  int64_t Size = 0;
  uint8_t* Address = nullptr;  // the mapped copy of the block
  bool InUse = false;          // a bitmap lent by GetBitmap is outstanding
  // Set to the size given when the image was added. After that it changes only through
  // SetImageOriginalWidth and SetImageOriginalHeight. The block layout never depends on it; it is
  // only saved and answered.
  int32_t OriginalWidth = 0;
  int32_t OriginalHeight = 0;
  bool HasAlpha = false;
  TVXDataAccess Access = vxdNone;  // of the current or last mapping
  // Width, Height, BitCount, PixelFormat and HasAlpha together fix the block's layout. SyncHeld
  // and CopyFromVXBitmap change them only together with Pos and Size.
  int32_t Width = 0;
  int32_t Height = 0;
  int32_t BitCount = 0;
  TVXPixelFormat PixelFormat = vxnull;
  // The picture itself is held in memory (a lent record, Owned, holds it).
  bool Resident = false;
  // The image has a block in the store (a picture handed over gets one when
  // it first leaves memory).
  bool Placed = true;
};

namespace {

// First growth step and first store size, 256 KiB. PlaceBlock enlarges the step when a block is
// bigger than the current step.
constexpr int64_t kGrowthStep = 262144;
// Bytes per image record in the stream. Fields end at offset 48; the rest stays zero.
constexpr int64_t kRecordSize = 56;
// The palette part of a vx8p block: 256 entries of three bytes, in the blue, green, red order that
// AddBitmapRect fills.
constexpr int64_t kPaletteBytes = 768;
// Largest piece mapped or written at once when copying blocks to or from a stream, 1 MiB.
constexpr int64_t kCopyChunk = 1048576;
// The 16 bytes follow the int32 length 16 in the stream. They have no terminating NUL, so they are
// compared with memcmp over 16 bytes.
const char kMagic[16] = {'V', 'I', 'R', 'T', 'U', 'A', 'L', 'I', 'M', 'A', 'G', 'E', 'L', 'I', 'S', 'T'};

// The layout of one block.
struct TBlockLayout {
  int64_t RowLen = 0;       // stored row
  int64_t PixelBytes = 0;   // bytes of a row that hold pixels
  int64_t AlphaRowLen = 0;  // stored alpha row
  int64_t PaletteOffset = 0;
  int64_t AlphaOffset = 0;  // the Full byte; its rows follow
  int64_t Size = -1;        // -1 when the sizes make no block
};

// The layout of an image of a valid format (Bitcount its format's bit count);
// Size -1 for an empty image or one whose size overflows.
TBlockLayout Layout(int32_t Width, int32_t Height, int32_t Bitcount, TVXPixelFormat Format, bool HasAlpha) {
  // A block is the rows (bottom row first), then for vx8p the palette, then with alpha one Full
  // byte and the alpha rows. For example, vx8p with no alpha, row length R and Height 3 gives
  // PaletteOffset 3R, AlphaOffset 3R + 768 and Size 3R + 768.
  TBlockLayout l;
  // A non-positive size leaves Size at -1, and every caller treats that as a refusal.
  if (Width <= 0 || Height <= 0 || Bitcount <= 0) return l;
  l.RowLen = VXBitmapRowLen(Width, Bitcount, 32);
  // Bytes that carry pixel bits, rounded up to whole bytes. A 10-pixel 1-bit row gives (10 + 7) /
  // 8 = 2; the rest of RowLen is padding.
  l.PixelBytes = (int64_t(Width) * Bitcount + 7) / 8;
  l.AlphaRowLen = VXBitmapRowLen(Width, 8, 32);
  // The product is taken in 128 bits so that a large row length times Height cannot wrap before
  // the INT64_MAX check below.
  __int128 size = __int128(l.RowLen) * Height;
  // Without a palette, AlphaOffset ends up equal to PaletteOffset, because nothing is added
  // between the two.
  l.PaletteOffset = int64_t(size);
  if (Format == vx8p) size += kPaletteBytes;
  l.AlphaOffset = int64_t(size);
  // The + 1 is the Full byte in front of the alpha rows: 1 means the stored alpha rows carry
  // nothing, 0 means they hold the channel.
  if (HasAlpha) size += __int128(l.AlphaRowLen) * Height + 1;
  if (size > __int128(INT64_MAX)) return l;
  l.Size = int64_t(size);
  return l;
}

bool ValidFormat(int32_t Bitcount, TVXPixelFormat Format) {
  // The range test runs first, so VXPixelFormatBitCount is never indexed with an out-of-range
  // format taken from a stream.
  return Format > vxnull && Format < VXPixelFormatCount && Bitcount == VXPixelFormatBitCount[Format];
}

// The pixel limit and the storage that can be had, for the image and its
// alpha channel.
bool SizeAllowed(int32_t Width, int32_t Height, int32_t Bitcount, bool HasAlpha) {
  // The alpha channel counts as 8 more bits per pixel. A 24-bit image with alpha is therefore
  // checked as 32 bits.
  return VXImageSizeAllowed(Width, Height, Bitcount + (HasAlpha ? 8 : 0));
}

// Stream fields are written and read byte by byte as little-endian, so the format does not depend
// on the host's byte order.
void PutLE32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}
void PutLE64(uint8_t* p, uint64_t v) {
  for (int i = 0; i < 8; ++i) p[i] = uint8_t(v >> (8 * i));
}
uint32_t GetLE32(const uint8_t* p) {
  uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v |= uint32_t(p[i]) << (8 * i);
  return v;
}
uint64_t GetLE64(const uint8_t* p) {
  uint64_t v = 0;
  for (int i = 0; i < 8; ++i) v |= uint64_t(p[i]) << (8 * i);
  return v;
}

// Reads exactly Count bytes; false on a short read.
bool ReadExact(TStream* Stream, void* Buffer, int64_t Count) {
  // Stream->Read may return fewer bytes than asked for, so reading repeats until Count is done. A
  // return of 0 or less means the stream has ended.
  uint8_t* p = static_cast<uint8_t*>(Buffer);
  while (Count > 0) {
    const int64_t n = Stream->Read(p, Count);
    if (n <= 0) return false;
    p += n;
    Count -= n;
  }
  return true;
}

// Gathers the bytes of a block in pieces of at least 1 MiB (or one row)
// and hands each piece to Flush(data, length).
template <class F>
class TBlockWriter {
 public:
  // The buffer is at least 1 MiB. It is as large as one piece when a single row is bigger than
  // that.
  TBlockWriter(int64_t Piece, F Flush) : fFlush(std::move(Flush)) { fBuf.resize(size_t(std::max(Piece, kCopyChunk))); }
  // Room for n bytes, the buffer flushed first when they do not fit.
  uint8_t* Reserve(int64_t n) {
    // A caller must finish writing a reserved area before the next Reserve. The next call may hand
    // the buffer to Flush or reallocate it.
    if (fUsed + n > int64_t(fBuf.size())) Flush();
    // The buffer was just emptied when n did not fit, so it can only need to grow here. This
    // happens when one reservation exceeds the whole buffer.
    if (n > int64_t(fBuf.size())) fBuf.resize(size_t(n));
    uint8_t* p = fBuf.data() + fUsed;
    fUsed += n;
    return p;
  }
  void Flush() {
    // Nothing is passed on when the buffer is empty. A block with no pending bytes therefore
    // causes no zero-length write.
    if (fUsed > 0) fFlush(fBuf.data(), fUsed);
    fUsed = 0;
  }

 private:
  F fFlush;
  std::vector<uint8_t> fBuf;
  int64_t fUsed = 0;
};

// Writes the block of the layout of (Width, Height, Bitcount, Format,
// HasAlpha) with the content of bitmap (rows it lacks, and a missing alpha
// channel, as zeros and Full) to Flush, in pieces.
template <class F>
void EmitBlock(TVXBitmap* bitmap, int32_t Width, int32_t Height, int32_t Bitcount, TVXPixelFormat Format,
               bool HasAlpha, F Flush) {
  // The block always has exactly Layout's size, whatever the bitmap holds. SaveToStream and
  // StoreHeld rely on that, because positions are counted from the record.
  const TBlockLayout l = Layout(Width, Height, Bitcount, Format, HasAlpha);
  if (l.Size <= 0) return;
  // Content is copied only when the bitmap has exactly the record's size and format. Otherwise the
  // block is written all zeros, with the Full byte 1 when alpha is present.
  const bool same = bitmap && bitmap->Width() == Width && bitmap->Height() == Height &&
                    bitmap->PixelFormat() == Format;
  TBlockWriter<F> out(l.RowLen, std::move(Flush));
  // At most the bitmap's own row length is copied, so a bitmap with shorter rows is never read
  // past its row. The rest of each row is zero-filled.
  const int64_t bytes = same ? std::min(l.PixelBytes, bitmap->RowLen()) : 0;
  for (int32_t k = 0; k < Height; ++k) {
    uint8_t* dst = out.Reserve(l.RowLen);
    // Block row k comes from bitmap row Height - 1 - k, which puts the bottom row first. With
    // Height 3, block rows 0, 1, 2 take bitmap rows 2, 1, 0.
    const void* src = bytes > 0 ? bitmap->Scanline(Height - 1 - k) : nullptr;
    const int64_t n = src ? bytes : 0;
    if (n > 0) std::memcpy(dst, src, size_t(n));
    std::memset(dst + n, 0, size_t(l.RowLen - n));
  }
  if (Format == vx8p) {
    uint8_t* pal = out.Reserve(kPaletteBytes);
    std::memset(pal, 0, size_t(kPaletteBytes));
    const TRGB* src = same ? bitmap->PaletteBuffer() : nullptr;
    // Only the bitmap's palette entries, up to 256, are copied. The rest of the 768 bytes stays
    // zero.
    const int32_t n = src ? std::clamp(bitmap->PaletteLength(), 0, 256) : 0;
    if (n > 0) std::memcpy(pal, src, size_t(n) * sizeof(TRGB));
  }
  if (HasAlpha) {
    TVXBitmap* alpha = same ? bitmap->AlphaChannelOpt() : nullptr;
    // An alpha channel is used only when it is 8-bit grey with the image's height; any other
    // counts as absent. Its rows then go out zeroed and the Full byte is 1.
    if (alpha && (alpha->PixelFormat() != vx8g || alpha->Height() != Height)) alpha = nullptr;
    *out.Reserve(1) = alpha && !alpha->Full() ? 0 : 1;
    // Alpha rows hold one byte per pixel, so cols is both the column count and the byte count. It
    // is clipped to the narrower of image and channel.
    const int32_t cols = alpha ? std::min(Width, alpha->Width()) : 0;
    for (int32_t k = 0; k < Height; ++k) {
      uint8_t* dst = out.Reserve(l.AlphaRowLen);
      std::memset(dst, 0, size_t(l.AlphaRowLen));
      const void* src = cols > 0 ? alpha->Scanline(Height - 1 - k) : nullptr;
      if (src) std::memcpy(dst, src, size_t(cols));
    }
  }
  // Sends what is left after the last row or alpha row.
  out.Flush();
}

// Whether the list can hold bitmap as it is: its rows one block in memory,
// bottom row first and 32-bit aligned as a block's (so that the addresses
// of the rows and the alpha rows are a block's too), alpha alike.
bool HoldableAsIs(TVXBitmap* b) {
  // The conditions say the bitmap is one memory block with bottom-up, 32-bit aligned rows. That is
  // the layout a block has.
  auto plain = [](TVXBitmap* x) {
    return x->Location() == vxMemory && x->FragmentsCount() == 0 && !x->EncapsulatedFromMemory() &&
           x->Origin() == vxboBOTTOMLEFT && x->BitAlignment() == 32 && !x->IsVirtual();
  };
  if (!plain(b)) return false;
  // An empty alpha channel does not block holding the bitmap. A non-empty one must meet the same
  // conditions and be vx8g with the image's size.
  if (TVXBitmap* a = b->AlphaChannelOpt())
    if (!a->IsEmpty() && (!plain(a) || a->Width() != b->Width() || a->Height() != b->Height() ||
                          a->PixelFormat() != vx8g))
      return false;
  return true;
}

}  // namespace

// ---------------------------------------------------------------------------
// Life

TVXVirtualImageList::TVXVirtualImageList(const std::string& Descriptor, bool UseDisk)
    : fmemmap(std::make_unique<TVXFileBuffer>()), fUseDisk(UseDisk), fDescriptor(Descriptor) {
  // The list starts with a 256 KiB store and allows 10 images mapped or held before MakeRoom
  // starts releasing.
  fAllocationBlock = kGrowthStep;
  fMaxImagesInMemory = 10;
  // fSize follows the store's size as the list last set it; PlaceBlock compares it with the end of
  // the used part.
  fSize = fAllocationBlock;
  fmemmap->AllocateFile(fSize, fDescriptor, fUseDisk);
}

TVXVirtualImageList::~TVXVirtualImageList() {
  try {
    // ReleaseAll discards, so mapped copies and held pictures are not written anywhere when the
    // list is destroyed.
    ReleaseAll();
  } catch (...) {
    // A failing write-back of a list that goes away cannot be reported.
  }
}

// ---------------------------------------------------------------------------
// Mapping and releasing

void* TVXVirtualImageList::MapImage(TImageInfo* rec, TVXDataAccess access) {
  // A mapping with another access mode is released first, which writes a copy mapped for writing
  // back. A read request after a write mapping therefore sees the written data.
  if (rec->Address && rec->Access != access) ReleaseMapping(rec);
  if (!rec->Address) {
    // Rec itself is kept out of the eviction. The count is brought down to the limit before this
    // mapping is added to it.
    MakeRoom(rec);
    void* p = fmemmap->Map(rec->Pos, rec->Size, access);
    // A failed map leaves the record unmapped and uncounted. The caller gets nullptr.
    if (!p) return nullptr;
    rec->Address = static_cast<uint8_t*>(p);
    ++fImagesInMemory;
    // The back of fToDiscardList is the most recently used end, and MakeRoom evicts from the
    // front.
    fToDiscardList.push_back(rec);
  } else {
    // An existing mapping with the same access is reused and only moved to the recently used end.
    Touch(rec);
  }
  rec->Access = access;
  return rec->Address;
}

void TVXVirtualImageList::Touch(TImageInfo* rec) {
  // A record that is neither mapped nor held is not in the list and is left alone.
  auto it = std::find(fToDiscardList.begin(), fToDiscardList.end(), rec);
  if (it == fToDiscardList.end()) return;
  fToDiscardList.erase(it);
  fToDiscardList.push_back(rec);
}

void TVXVirtualImageList::MakeRoom(TImageInfo* Keep) {
  // The loop stops as soon as nothing can leave; for example, when every candidate is a held
  // picture still on loan, the count stays above the limit.
  while (fImagesInMemory > fMaxImagesInMemory) {
    // The least recently used image that can leave.
    bool released = false;
    // Each pass releases the first record, counting from the least recently used, that
    // ReleaseMapping accepts. A held picture whose StoreHeld fails is skipped and the next one is
    // tried.
    for (size_t i = 0; i < fToDiscardList.size() && !released; ++i) {
      TImageInfo* r = fToDiscardList[i];
      if (r != Keep) released = ReleaseMapping(r);
    }
    if (!released) return;
  }
}

bool TVXVirtualImageList::ReleaseMapping(TImageInfo* rec) {
  // For a held picture, leaving memory means being written into a block. It fails while loans are
  // outstanding.
  if (rec->Resident) return StoreHeld(rec);
  if (!rec->Address) return true;
  void* p = rec->Address;
  // The address is cleared and the record unlisted before UnMap. A record found again during the
  // write-back then already counts as unmapped.
  rec->Address = nullptr;
  auto it = std::find(fToDiscardList.begin(), fToDiscardList.end(), rec);
  if (it != fToDiscardList.end()) fToDiscardList.erase(it);
  --fImagesInMemory;
  fmemmap->UnMap(p);  // writes the copy back when it was mapped for writing
  return true;
}

void TVXVirtualImageList::DiscardMapping(TImageInfo* rec) {
  // A held picture is deleted without being stored. Its content is lost, which ReleaseAll and
  // ReleaseImage intend.
  if (rec->Resident) {
    DropHeld(rec);
    return;
  }
  if (!rec->Address) return;
  void* p = rec->Address;
  rec->Address = nullptr;
  auto it = std::find(fToDiscardList.begin(), fToDiscardList.end(), rec);
  if (it != fToDiscardList.end()) fToDiscardList.erase(it);
  --fImagesInMemory;
  // Unlike ReleaseMapping's UnMap, the copy is given up through Discard.
  fmemmap->Discard(p);
}

void TVXVirtualImageList::DropHeld(TImageInfo* rec) {
  // Ends the residency: the owned entry's bitmap is deleted, and the record no longer counts as in
  // memory or in use. Pos and Placed stay as they were.
  if (!rec->Resident) return;
  rec->Resident = false;
  rec->InUse = false;
  auto it = std::find(fToDiscardList.begin(), fToDiscardList.end(), rec);
  if (it != fToDiscardList.end()) fToDiscardList.erase(it);
  --fImagesInMemory;
  for (size_t i = 0; i < fBmpToRelease.size(); ++i)
    if (fBmpToRelease[i].Image == rec && fBmpToRelease[i].Owned) {
      delete fBmpToRelease[i].Bitmap;
      fBmpToRelease.erase(fBmpToRelease.begin() + std::ptrdiff_t(i));
      break;
    }
}

// The held picture goes to its block (placed now when it has none) and
// leaves memory.
bool TVXVirtualImageList::StoreHeld(TImageInfo* rec) {
  // Only a picture the list owns can be stored; a plain loan is not a held picture.
  TBmpToRelease* held = FindLent(rec);
  if (!held || !held->Owned) return false;
  // A picture on loan may still be changed by its borrower, so it stays in memory until every loan
  // has come back.
  if (held->Count > 0 || !fmemmap->IsAllocated()) return false;
  if (!rec->Placed) {
    // An unplaced record's Size was set from the picture by AddVXBitmap or SyncHeld, so the block
    // found fits the current format.
    if (!PlaceBlock(*rec, rec->Size)) return false;
    rec->Placed = true;
  }
  try {
    // EmitBlock delivers the block in pieces in order, so each piece is written right after the
    // previous one, starting at Pos.
    int64_t at = rec->Pos;
    EmitBlock(held->Bitmap, rec->Width, rec->Height, rec->BitCount, rec->PixelFormat, rec->HasAlpha,
              [&](const uint8_t* data, int64_t n) {
                fmemmap->Write(at, data, n);
                at += n;
              });
  } catch (...) {
    return false;
  }
  // The block now holds the picture. Vxdwrite is recorded as the access of the last mapping, as
  // AddBlankImage does for a new block.
  rec->Access = vxdWrite;
  DropHeld(rec);
  return true;
}

TVXBitmap* TVXVirtualImageList::Held(TImageInfo* rec) {
  // Only a record on loan or held can have an entry in fBmpToRelease. Other records answer nullptr
  // without a search.
  if (!rec->InUse && !rec->Resident) return nullptr;
  TBmpToRelease* lent = FindLent(rec);
  return lent ? lent->Bitmap : nullptr;
}

// The record follows the held picture (changed through a loan).
void TVXVirtualImageList::SyncHeld(TImageInfo* rec) {
  TBmpToRelease* held = FindLent(rec);
  // Applies only to an owned picture. The record of a plain loan is changed only by
  // CopyFromVXBitmap.
  if (!held || !held->Owned) return;
  TVXBitmap* b = held->Bitmap;
  // A bitmap kept at location vxTBitmap is updated first, as elsewhere in this list, before its
  // size and format are read.
  if (b->Location() == vxTBitmap) b->UpdateFromTBitmap();
  const int32_t w = b->Width(), h = b->Height(), bits = b->BitCount();
  const TVXPixelFormat pf = b->PixelFormat();
  const bool alpha = b->HasAlphaChannel();
  // An empty picture, or one in a format a block cannot describe, leaves the record as it was.
  if (b->IsEmpty() || !ValidFormat(bits, pf)) return;
  if (w == rec->Width && h == rec->Height && bits == rec->BitCount && pf == rec->PixelFormat && alpha == rec->HasAlpha)
    return;
  const TBlockLayout l = Layout(w, h, bits, pf, alpha);
  if (l.Size <= 0) return;
  // The old block can no longer fit the picture, so it goes to the free list. The record becomes
  // unplaced and StoreHeld finds a block of the new size. For example, a 100 x 100 image grown to
  // 200 x 100 gives up its block.
  if (rec->Placed) fFreeBlocks.push_back(TFreeBlock{rec->Pos, rec->Size});
  rec->Placed = false;
  rec->Pos = 0;
  rec->Size = l.Size;
  rec->Width = w;
  rec->Height = h;
  rec->BitCount = bits;
  rec->PixelFormat = pf;
  rec->HasAlpha = alpha;
}

void TVXVirtualImageList::ReleaseImage(TImageInfo* rec) {
  // The mapping or held picture goes first, unwritten. A remaining plain loan is then ended and
  // its bitmap deleted.
  DiscardMapping(rec);
  if (TBmpToRelease* lent = FindLent(rec)) FreeLent(lent);
}

void TVXVirtualImageList::ReleaseAll() {
  // Nothing is written back: the images go.
  while (!fToDiscardList.empty()) {
    // A discard that throws still removes the front entry, so the loop always shortens the list
    // and ends.
    try {
      DiscardMapping(fToDiscardList.front());
    } catch (...) {
      fToDiscardList.erase(fToDiscardList.begin());
    }
  }
  fImageInfo.clear();
  fToDiscardList.clear();
  fImagesInMemory = 0;
  fFreeBlocks.clear();
  // Bitmaps still on loan are deleted too, so no pointer returned by GetBitmap stays valid after
  // ReleaseAll.
  for (TBmpToRelease& lent : fBmpToRelease) delete lent.Bitmap;
  fBmpToRelease.clear();
  fInsPos = 0;
  fmemmap->DeAllocate();
}

TVXVirtualImageList::TBmpToRelease* TVXVirtualImageList::FindLent(TImageInfo* rec) {
  // Each record has at most one entry, because GetBitmap reuses an existing loan instead of adding
  // one.
  for (TBmpToRelease& lent : fBmpToRelease)
    if (lent.Image == rec) return &lent;
  return nullptr;
}

TVXVirtualImageList::TBmpToRelease* TVXVirtualImageList::FindLent(TVXBitmap* bmp) {
  for (TBmpToRelease& lent : fBmpToRelease)
    if (lent.Bitmap == bmp) return &lent;
  return nullptr;
}

void TVXVirtualImageList::FreeLent(TBmpToRelease* lent) {
  // Whether a loan is owned decides who keeps the bitmap: an owned entry stays with the record, a
  // plain one is deleted here.
  if (lent->Owned) {
    // The picture stays held; only its loans end.
    lent->Count = 0;
    lent->Image->InUse = false;
    return;
  }
  lent->Image->InUse = false;
  delete lent->Bitmap;
  // The entry is erased by its index in fBmpToRelease. Lent must not be used after this call.
  fBmpToRelease.erase(fBmpToRelease.begin() + (lent - fBmpToRelease.data()));
}

// ---------------------------------------------------------------------------
// The store

bool TVXVirtualImageList::ResizeStore(int64_t NewSize) {
  // VXStorageSizeAllowed decides whether the store may reach NewSize. A negative size is refused
  // before it is asked.
  if (NewSize < 0 || !VXStorageSizeAllowed(NewSize)) return false;
  if (fmemmap->IsAllocated()) {
    // Mapped copies go back; held pictures are not in the store.
    const std::vector<TImageInfo*> mapped = fToDiscardList;
    for (TImageInfo* r : mapped)
      if (!r->Resident) ReleaseMapping(r);
    try {
      fmemmap->ReAllocateFile(NewSize);
    } catch (...) {
      return false;
    }
    // A reallocation that ends at another size counts as a failure, and the caller keeps its old
    // fSize.
    if (fmemmap->Size() != NewSize) return false;
  } else {
    // Without a store there is nothing to keep, so the list is emptied and a new store of NewSize
    // is created.
    ReleaseAll();
    if (!fmemmap->AllocateFile(NewSize, fDescriptor, fUseDisk)) return false;
  }
  // Free blocks recorded so far are forgotten after any resize. Later blocks come from fInsPos
  // onward.
  fFreeBlocks.clear();
  return true;
}

// H is the block length wanted. On success rec.Pos and rec.Size describe the block, and nothing
// else in rec changes.
bool TVXVirtualImageList::PlaceBlock(TImageInfo& rec, int64_t h) {
  // Neighbours in list order that touch become one block.
  for (size_t i = 0; i + 1 < fFreeBlocks.size();) {
    // Only entries that are neighbours in the list are merged. For example, {0, 100}, {100, 50},
    // {400, 10} become {0, 150}, {400, 10}.
    if (fFreeBlocks[i].Pos + fFreeBlocks[i].Size == fFreeBlocks[i + 1].Pos) {
      fFreeBlocks[i].Size += fFreeBlocks[i + 1].Size;
      fFreeBlocks.erase(fFreeBlocks.begin() + std::ptrdiff_t(i + 1));
    } else {
      ++i;
    }
  }
  for (size_t i = 0; i < fFreeBlocks.size(); ++i) {
    TFreeBlock& fb = fFreeBlocks[i];
    // The first free block that is large enough is used. An exact fit removes the entry; a larger
    // one is cut from its front.
    if (fb.Size >= h) {
      rec.Pos = fb.Pos;
      if (fb.Size == h) {
        fFreeBlocks.erase(fFreeBlocks.begin() + std::ptrdiff_t(i));
      } else {
        fb.Pos += h;
        fb.Size -= h;
      }
      rec.Size = h;
      return true;
    }
  }
  // At the end of the used part, growing the store by one step when needed.
  const int64_t step = h > fAllocationBlock ? h + fLastVImageSize : fAllocationBlock;
  // Blocks whose step or end would pass INT64_MAX are refused before anything changes.
  if (step < h || fInsPos > INT64_MAX - h) return false;
  const int64_t end = fInsPos + h;
  // A store that is not allocated is rebuilt even when the block fits. ResizeStore then allocates
  // a new store of the grown size.
  if (end > fSize || !fmemmap->IsAllocated()) {
    // The store grows by at least one step and at least to the block's end. The sum saturates at
    // INT64_MAX.
    const int64_t newSize = std::max(end, fSize > INT64_MAX - step ? INT64_MAX : fSize + step);
    if (!ResizeStore(newSize)) return false;
    fSize = newSize;
  }
  // The step and this block's size are kept, so the next large block computes its step from them.
  fAllocationBlock = step;
  fLastVImageSize = h;
  rec.Pos = fInsPos;
  rec.Size = h;
  fInsPos = end;
  return true;
}

void TVXVirtualImageList::PrepareSpaceFor(int32_t Width, int32_t Height, int32_t Bitcount, int32_t ImageCount) {
  if (Width <= 0 || Height <= 0 || Bitcount <= 0 || ImageCount <= 0) return;
  // Only the rows of ImageCount images are counted: no palette, alpha or padding between blocks.
  // For example, 100-byte rows, Height 50 and ImageCount 10 add 50000 bytes.
  const __int128 more = __int128(VXBitmapRowLen(Width, Bitcount, 32)) * Height * ImageCount;
  std::lock_guard<std::recursive_mutex> lock(fLock);
  if (__int128(fSize) + more > __int128(INT64_MAX)) return;
  const int64_t newSize = fSize + int64_t(more);
  // The new room lies after fInsPos, so later appends use it without growing the store again. A
  // refused resize leaves fSize as it was.
  if (ResizeStore(newSize)) fSize = newSize;
}

// ---------------------------------------------------------------------------
// Rows between blocks and bitmaps

void TVXVirtualImageList::BitmapToBlock(TVXBaseBitmap* bitmap, bool withAlpha, uint8_t* block) {
  // The bitmap must have the size and format the block was laid out for, as AddBlankImage and
  // CopyFromVXBitmap ensure. WithAlpha may be true only for a TVXBitmap that has an alpha channel.
  const int32_t w = bitmap->Width(), h = bitmap->Height();
  const TBlockLayout l = Layout(w, h, bitmap->BitCount(), bitmap->PixelFormat(), withAlpha);
  for (int32_t k = 0; k < h; ++k) {
    uint8_t* dst = block + int64_t(k) * l.RowLen;
    const void* src = bitmap->Scanline(h - 1 - k);
    // A row the bitmap cannot give is stored as zeros, so the block never keeps stale bytes.
    if (src)
      std::memcpy(dst, src, size_t(l.PixelBytes));
    else
      std::memset(dst, 0, size_t(l.PixelBytes));
    std::memset(dst + l.PixelBytes, 0, size_t(l.RowLen - l.PixelBytes));
  }
  if (bitmap->PixelFormat() == vx8p) {
    uint8_t* pal = block + l.PaletteOffset;
    std::memset(pal, 0, size_t(kPaletteBytes));
    const TRGB* src = bitmap->PaletteBuffer();
    const int32_t n = std::clamp(bitmap->PaletteLength(), 0, 256);
    if (src && n > 0) std::memcpy(pal, src, size_t(n) * sizeof(TRGB));
  }
  if (withAlpha) {
    // The cast and the use of alpha rely on the precondition above. Callers pass withAlpha only
    // from HasAlphaChannel of a TVXBitmap.
    TVXBitmap* alpha = static_cast<TVXBitmap*>(bitmap)->AlphaChannelOpt();
    uint8_t* a = block + l.AlphaOffset;
    a[0] = alpha->Full() ? 1 : 0;
    // A channel that is not 8-bit grey gives zero rows. Its Full flag is still recorded.
    const bool usable = alpha->PixelFormat() == vx8g;
    const int32_t cols = usable ? std::min(w, alpha->Width()) : 0;
    for (int32_t k = 0; k < h; ++k) {
      uint8_t* dst = a + 1 + int64_t(k) * l.AlphaRowLen;
      std::memset(dst, 0, size_t(l.AlphaRowLen));
      // Rows are taken bottom first from the channel's own height. When the channel is shorter
      // than the image, the rows that do not exist (row < 0) stay zero.
      const int32_t row = alpha->Height() - 1 - k;
      if (cols > 0 && row >= 0) {
        const void* src = alpha->Scanline(row);
        if (src) std::memcpy(dst, src, size_t(cols));
      }
    }
  }
}

bool TVXVirtualImageList::BlockToBitmap(TImageInfo* rec, const uint8_t* block, TVXBitmap* bitmap) {
  const TBlockLayout l = Layout(rec->Width, rec->Height, rec->BitCount, rec->PixelFormat, rec->HasAlpha);
  // The target's old alpha channel is removed first. An image stored without alpha, or with the
  // Full byte 1, therefore comes back with none.
  bitmap->RemoveAlphaChannel(false, 0);
  // The target is reallocated to the record's size and format. Whatever it held is replaced; a
  // failed allocation answers false.
  if (!bitmap->Allocate(rec->Width, rec->Height, rec->PixelFormat)) return false;
  const int32_t h = rec->Height;
  // Each row copies at most the target's row length, so a shorter target row is never overrun.
  const int64_t bytes = std::min(l.PixelBytes, bitmap->RowLen());
  for (int32_t k = 0; k < h; ++k) {
    void* dst = bitmap->Scanline(h - 1 - k);
    if (dst) std::memcpy(dst, block + int64_t(k) * l.RowLen, size_t(bytes));
  }
  if (rec->PixelFormat == vx8p) {
    TRGB* pal = bitmap->PaletteBuffer();
    // The number of palette entries copied is the one the allocated bitmap reports, up to 256.
    const int32_t n = std::clamp(bitmap->PaletteLength(), 0, 256);
    if (pal && n > 0) std::memcpy(pal, block + l.PaletteOffset, size_t(n) * sizeof(TRGB));
  }
  // Only a Full byte of 0 means the stored alpha rows carry the channel. In that case a channel of
  // the image's size receives them and is marked not full.
  if (rec->HasAlpha && block[l.AlphaOffset] == 0) {
    TVXBitmap* alpha = bitmap->AlphaChannel();
    if (alpha && alpha->Width() == rec->Width && alpha->Height() == h) {
      const uint8_t* a = block + l.AlphaOffset + 1;
      for (int32_t k = 0; k < h; ++k) {
        void* dst = alpha->Scanline(h - 1 - k);
        if (dst) std::memcpy(dst, a + int64_t(k) * l.AlphaRowLen, size_t(rec->Width));
      }
      alpha->SetFull(false);
    }
  }
  return true;
}

// ---------------------------------------------------------------------------
// Adding and replacing

void* TVXVirtualImageList::AddBlankImage(int32_t Width, int32_t Height, int32_t Bitcount, TVXPixelFormat PixelFormat,
                                         bool HasAlpha) {
  // Validation runs before the lock is taken, because it touches no list state.
  if (!ValidFormat(Bitcount, PixelFormat)) return nullptr;
  const TBlockLayout l = Layout(Width, Height, Bitcount, PixelFormat, HasAlpha);
  if (l.Size <= 0 || !SizeAllowed(Width, Height, Bitcount, HasAlpha)) return nullptr;
  std::lock_guard<std::recursive_mutex> lock(fLock);
  auto rec = std::make_unique<TImageInfo>();
  // The record is not yet in fImageInfo. When placing fails, the unique_ptr deletes it and no
  // handle is issued.
  if (!PlaceBlock(*rec, l.Size)) return nullptr;
  rec->OriginalWidth = Width;
  rec->OriginalHeight = Height;
  rec->HasAlpha = HasAlpha;
  rec->Width = Width;
  rec->Height = Height;
  rec->BitCount = Bitcount;
  rec->PixelFormat = PixelFormat;
  rec->Access = vxdWrite;
  // The new block is mapped for writing, so callers such as AddVXBitmap can fill it through
  // rec->Address at once.
  if (!MapImage(rec.get(), vxdWrite)) {
    // The block was taken but the record is dropped, so the block goes back to the free list.
    fFreeBlocks.push_back(TFreeBlock{rec->Pos, rec->Size});
    return nullptr;
  }
  // Records live in unique_ptrs, so the address handed out as the handle stays valid while
  // fImageInfo grows.
  fImageInfo.push_back(std::move(rec));
  return fImageInfo.back().get();
}

void* TVXVirtualImageList::AddVXBitmap(TVXBaseBitmap* bitmap) {
  if (!bitmap) return nullptr;
  TVXBitmap* vx = dynamic_cast<TVXBitmap*>(bitmap);
  // Only a TVXBitmap can carry an alpha channel. Any other base bitmap is stored without one.
  const bool alpha = vx && vx->HasAlphaChannel();
  // The mutex is recursive, so AddBlankImage can take it again inside this call.
  std::lock_guard<std::recursive_mutex> lock(fLock);
  void* image = AddBlankImage(bitmap->Width(), bitmap->Height(), bitmap->BitCount(), bitmap->PixelFormat(), alpha);
  if (!image) return nullptr;
  // The list keeps no reference to bitmap; its content is copied into the freshly mapped block.
  BitmapToBlock(bitmap, alpha, Info(image)->Address);
  return image;
}

void* TVXVirtualImageList::AddVXBitmap(std::unique_ptr<TVXBitmap> bitmap) {
  // An empty bitmap is refused, and the unique_ptr deletes it.
  if (!bitmap || bitmap->IsEmpty()) return nullptr;
  if (bitmap->Location() == vxTBitmap) bitmap->UpdateFromTBitmap();
  // A bitmap that cannot be held as it is gets copied into a block like any other. It is deleted
  // when this call returns.
  if (!HoldableAsIs(bitmap.get())) return AddVXBitmap(static_cast<TVXBaseBitmap*>(bitmap.get()));
  const int32_t w = bitmap->Width(), h = bitmap->Height(), bits = bitmap->BitCount();
  const TVXPixelFormat pf = bitmap->PixelFormat();
  const bool alpha = bitmap->HasAlphaChannel();
  if (!ValidFormat(bits, pf)) return nullptr;
  const TBlockLayout l = Layout(w, h, bits, pf, alpha);
  if (l.Size <= 0 || !SizeAllowed(w, h, bits, alpha)) return nullptr;
  std::lock_guard<std::recursive_mutex> lock(fLock);
  auto rec = std::make_unique<TImageInfo>();
  // A held picture gets no block yet; StoreHeld places one when it first has to leave memory.
  rec->Placed = false;
  rec->Size = l.Size;
  rec->OriginalWidth = w;
  rec->OriginalHeight = h;
  rec->HasAlpha = alpha;
  rec->Width = w;
  rec->Height = h;
  rec->BitCount = bits;
  rec->PixelFormat = pf;
  rec->Access = vxdWrite;
  // Room is made before this picture is counted. No existing record is protected from eviction.
  MakeRoom(nullptr);
  // Capacity is reserved so that the push_back below cannot throw once the entry owns the bitmap.
  fImageInfo.reserve(fImageInfo.size() + 1);
  // An owned entry with no loans: the list now owns the bitmap, and GetBitmap lends this very
  // object.
  fBmpToRelease.push_back(TBmpToRelease{rec.get(), bitmap.release(), 0, true});
  rec->Resident = true;
  ++fImagesInMemory;
  fToDiscardList.push_back(rec.get());
  fImageInfo.push_back(std::move(rec));
  return fImageInfo.back().get();
}

void* TVXVirtualImageList::AddBitmap(TBitmap* bitmap) {
  if (!bitmap || bitmap->Empty()) return nullptr;
  TVXBitmap wrapped;
  try {
    // Wrapping fails with EVXException for pixel formats the image core cannot hold.
    wrapped.EncapsulateTBitmap(bitmap, false);
  } catch (const EVXException&) {
    return nullptr;  // a format the image core cannot hold
  }
  // The content is copied into a block, and the wrapper goes away when this call returns.
  return AddVXBitmap(&wrapped);
}

void* TVXVirtualImageList::AddBitmapRect(TBitmap* bitmap, int32_t xsrc, int32_t ysrc, int32_t dxsrc, int32_t dysrc) {
  if (!bitmap) return nullptr;
  const TPixelFormat fmt = bitmap->PixelFormat();
  // Only 1-, 8- and 24-bit platform bitmaps are taken, the three formats VXCopyTBitmapRect
  // handles.
  if (fmt != pf1bit && fmt != pf8bit && fmt != pf24bit) return nullptr;
  // The rectangle must lie fully inside the bitmap. The sums are taken in 64 bits so that a large
  // offset plus size cannot wrap.
  if (xsrc < 0 || ysrc < 0 || dxsrc <= 0 || dysrc <= 0 || int64_t(xsrc) + dxsrc > bitmap->Width() ||
      int64_t(ysrc) + dysrc > bitmap->Height())
    return nullptr;
  const int32_t bits = VXVclPixelFormatBits(fmt);
  const TVXPixelFormat pf = VXVclToPixelFormat(fmt);
  std::lock_guard<std::recursive_mutex> lock(fLock);
  void* image = AddBlankImage(dxsrc, dysrc, bits, pf, false);
  if (!image) return nullptr;
  TImageInfo* rec = Info(image);
  const TBlockLayout l = Layout(dxsrc, dysrc, bits, pf, false);
  // Direction 1 copies from the bitmap into the block, bottom row of the rectangle first, starting
  // at block row 0 and column 0.
  VXCopyTBitmapRect(rec->Address, l.RowLen, bits, 1, dysrc, dxsrc, ysrc, xsrc, 0, 0, bitmap);
  if (pf == vx8p) {
    // The colours of the indices come with them.
    uint8_t* pal = rec->Address + l.PaletteOffset;
    // Each platform palette entry becomes three bytes, blue, green, red, and at most 256 are
    // taken.
    const std::vector<RGBQUAD> entries = bitmap->Palette();
    for (size_t i = 0; i < entries.size() && i < 256; ++i) {
      pal[3 * i] = entries[i].rgbBlue;
      pal[3 * i + 1] = entries[i].rgbGreen;
      pal[3 * i + 2] = entries[i].rgbRed;
    }
  }
  return image;
}

void TVXVirtualImageList::CopyToVXBitmap(void* image, TVXBitmap* bitmap) {
  if (!image || !bitmap) return;
  std::lock_guard<std::recursive_mutex> lock(fLock);
  TImageInfo* rec = Info(image);
  // A held picture is copied from memory; its block, if any, may be stale.
  if (rec->Resident) {
    Touch(rec);
    TVXBitmap* held = Held(rec);
    // Nothing is copied when the caller passes the held picture itself.
    if (held && held != bitmap) bitmap->Assign(held);
    return;
  }
  const uint8_t* block = static_cast<const uint8_t*>(MapImage(rec, vxdRead));
  if (!block) return;
  // An outstanding loan may hold changes not yet written back, so its bitmap is the source rather
  // than the block.
  if (TBmpToRelease* lent = FindLent(rec)) {
    if (lent->Bitmap != bitmap) bitmap->Assign(lent->Bitmap);
    return;
  }
  BlockToBitmap(rec, block, bitmap);
}

bool TVXVirtualImageList::CopyFromVXBitmap(void* image, TVXBitmap* bitmap) {
  if (!image || !bitmap || bitmap->IsEmpty()) return false;
  const int32_t w = bitmap->Width(), h = bitmap->Height(), bits = bitmap->BitCount();
  const TVXPixelFormat pf = bitmap->PixelFormat();
  const bool alpha = bitmap->HasAlphaChannel();
  // The format is checked before the lock, so a bitmap a block cannot describe fails without
  // touching the record.
  if (!ValidFormat(bits, pf)) return false;
  const TBlockLayout l = Layout(w, h, bits, pf, alpha);
  if (l.Size <= 0) return false;
  std::lock_guard<std::recursive_mutex> lock(fLock);
  TImageInfo* rec = Info(image);
  // A held picture takes the content in memory. SyncHeld then moves the record to a new layout if
  // the size or format changed.
  if (rec->Resident) {
    // The held picture takes the new content in memory; the old one is
    // given up, not written anywhere.
    TVXBitmap* held = Held(rec);
    if (!held) return false;
    Touch(rec);
    if (held != bitmap) held->Assign(bitmap);
    SyncHeld(rec);
    return true;
  }
  // A copy of the record is taken to restore it when mapping the new block fails.
  const TImageInfo before = *rec;
  const bool same = w == rec->Width && h == rec->Height && bits == rec->BitCount && pf == rec->PixelFormat &&
                    alpha == rec->HasAlpha;
  if (!same) {
    // Only a new layout needs the size check; a same-layout write reuses the block that already
    // passed it.
    if (!SizeAllowed(w, h, bits, alpha)) return false;
    // The old block is left where it is, unwritten; the image moves to a
    // new one.
    DiscardMapping(rec);
    // PlaceBlock works on a copy, so a refusal leaves the record unchanged.
    TImageInfo placed = *rec;
    if (!PlaceBlock(placed, l.Size)) return false;
    rec->Pos = placed.Pos;
    rec->Size = placed.Size;
    rec->Width = w;
    rec->Height = h;
    rec->BitCount = bits;
    rec->PixelFormat = pf;
    rec->HasAlpha = alpha;
  }
  // The whole block is written: what it held is given up unread.
  if (rec->Address) DiscardMapping(rec);
  uint8_t* block = static_cast<uint8_t*>(MapImage(rec, vxdWrite));
  // On failure with a new block, that block goes back to the free list and the old record is
  // restored, with no mapping.
  if (!block) {
    if (!same) {
      fFreeBlocks.push_back(TFreeBlock{rec->Pos, rec->Size});
      *rec = before;
      // The snapshot may carry an address whose mapping was discarded above, so the address is
      // cleared.
      rec->Address = nullptr;
    }
    return false;
  }
  // The layout matches the bitmap by now, which meets BitmapToBlock's precondition.
  BitmapToBlock(bitmap, alpha, block);
  return true;
}

// ---------------------------------------------------------------------------
// Lending

TVXBitmap* TVXVirtualImageList::GetBitmap(void* image) {
  if (!image) return nullptr;
  std::lock_guard<std::recursive_mutex> lock(fLock);
  TImageInfo* rec = Info(image);
  // A held picture is lent as the object itself, so the borrower's changes are in it at once. Each
  // loan raises the count that StoreHeld waits on.
  if (rec->Resident) {
    TBmpToRelease* held = FindLent(rec);
    if (!held) return nullptr;
    Touch(rec);
    ++held->Count;
    rec->InUse = true;
    return held->Bitmap;
  }
  // The block stays mapped after this call, and counts towards the in-memory limit until it is
  // released or evicted.
  const uint8_t* block = static_cast<const uint8_t*>(MapImage(rec, vxdRead));
  if (!block) return nullptr;
  // A second GetBitmap for the same image hands out the same bitmap with the count raised. Each
  // GetBitmap needs its own ReleaseBitmap.
  if (TBmpToRelease* lent = FindLent(rec)) {
    ++lent->Count;
    return lent->Bitmap;
  }
  auto bmp = std::make_unique<TVXBitmap>();
  if (!BlockToBitmap(rec, block, bmp.get())) return nullptr;
  // The entry's Owned field stays false, so the decoded copy is deleted when its last loan ends.
  fBmpToRelease.push_back(TBmpToRelease{rec, bmp.get(), 1});
  rec->InUse = true;
  return bmp.release();
}

void TVXVirtualImageList::ReleaseBitmap(TVXBitmap* bitmap, bool changed) {
  if (!bitmap) return;
  std::lock_guard<std::recursive_mutex> lock(fLock);
  // Only a bitmap this list lent is looked at: a returned one may be gone.
  TBmpToRelease* lent = FindLent(bitmap);
  if (!lent) return;
  if (lent->Owned) {
    // The loan of a held picture: its changes are in it already.
    if (lent->Count > 0) --lent->Count;
    TImageInfo* rec = lent->Image;
    rec->InUse = lent->Count > 0;
    // A change of size or format is carried into the record; the pixels are already in the held
    // picture.
    if (changed) SyncHeld(rec);
    return;
  }
  // The bitmap's own data is updated first when it sits at location vxTBitmap, so a write-back
  // copies current content.
  if (bitmap->Location() == vxTBitmap) bitmap->UpdateFromTBitmap();
  --lent->Count;
  // Every changed release writes back, even while other loans remain. For example, two GetBitmap
  // calls give Count 2; the first ReleaseBitmap(true) writes and keeps the bitmap, and the second
  // deletes it.
  if (changed) CopyFromVXBitmap(lent->Image, bitmap);
  if (lent->Count <= 0) FreeLent(lent);
}

void TVXVirtualImageList::ReleaseBitmapByImage(void* image, bool changed) {
  if (!image) return;
  std::lock_guard<std::recursive_mutex> lock(fLock);
  // Releases one loan of the image's lent bitmap, just as if the caller had passed that bitmap.
  if (TBmpToRelease* lent = FindLent(Info(image))) ReleaseBitmap(lent->Bitmap, changed);
}

// ---------------------------------------------------------------------------
// Deleting

void TVXVirtualImageList::Delete(void* image) {
  if (!image) return;
  std::lock_guard<std::recursive_mutex> lock(fLock);
  TImageInfo* rec = Info(image);
  auto it = std::find_if(fImageInfo.begin(), fImageInfo.end(), [rec](const auto& p) { return p.get() == rec; });
  // A handle that is not in the list is ignored.
  if (it == fImageInfo.end()) return;
  // An unplaced held picture has no block to return.
  if (rec->Placed) fFreeBlocks.push_back(TFreeBlock{rec->Pos, rec->Size});
  // The image's data is dropped unwritten, and a remaining plain loan is deleted with it.
  ReleaseImage(rec);
  fImageInfo.erase(it);
  // Once the last image is gone, the store shrinks to one growth step and appends start again at
  // position 0. The step may have grown beyond 256 KiB by then.
  if (fImageInfo.empty()) {
    fSize = fAllocationBlock;
    fInsPos = 0;
    ResizeStore(fSize);
  }
}

// ---------------------------------------------------------------------------
// The records

int32_t TVXVirtualImageList::GetImageCount() {
  std::lock_guard<std::recursive_mutex> lock(fLock);
  return int32_t(fImageInfo.size());
}

void* TVXVirtualImageList::GetImageFromIndex(int32_t index) {
  std::lock_guard<std::recursive_mutex> lock(fLock);
  if (index < 0 || size_t(index) >= fImageInfo.size()) return nullptr;
  return fImageInfo[size_t(index)].get();
}

int32_t TVXVirtualImageList::FindImageIndex(void* image) {
  std::lock_guard<std::recursive_mutex> lock(fLock);
  for (size_t i = 0; i < fImageInfo.size(); ++i)
    if (fImageInfo[i].get() == image) return int32_t(i);
  return -1;
}

int32_t TVXVirtualImageList::GetImageWidth(void* image) {
  if (!image) return 0;
  std::lock_guard<std::recursive_mutex> lock(fLock);
  TImageInfo* rec = Info(image);
  // A loaned or held picture answers its current size. The record may lag behind until a changed
  // release or SyncHeld.
  if (TVXBitmap* held = Held(rec)) return held->Width();
  return rec->Width;
}

int32_t TVXVirtualImageList::GetImageHeight(void* image) {
  if (!image) return 0;
  std::lock_guard<std::recursive_mutex> lock(fLock);
  TImageInfo* rec = Info(image);
  if (TVXBitmap* held = Held(rec)) return held->Height();
  return rec->Height;
}

int32_t TVXVirtualImageList::GetImageBitCount(void* image) {
  if (!image) return 0;
  std::lock_guard<std::recursive_mutex> lock(fLock);
  TImageInfo* rec = Info(image);
  if (TVXBitmap* held = Held(rec)) return held->BitCount();
  return rec->BitCount;
}

TVXPixelFormat TVXVirtualImageList::GetImagePixelFormat(void* image) {
  if (!image) return vxnull;
  std::lock_guard<std::recursive_mutex> lock(fLock);
  TImageInfo* rec = Info(image);
  if (TVXBitmap* held = Held(rec)) return held->PixelFormat();
  return rec->PixelFormat;
}

// Like every other member, under the list's lock: threads sharing the list may
// save it or change a record meanwhile.
int32_t TVXVirtualImageList::GetImageOriginalWidth(void* image) {
  if (!image) return 0;
  std::lock_guard<std::recursive_mutex> lock(fLock);
  return Info(image)->OriginalWidth;
}
int32_t TVXVirtualImageList::GetImageOriginalHeight(void* image) {
  if (!image) return 0;
  std::lock_guard<std::recursive_mutex> lock(fLock);
  return Info(image)->OriginalHeight;
}
void TVXVirtualImageList::SetImageOriginalWidth(void* image, int32_t Value) {
  if (!image) return;
  std::lock_guard<std::recursive_mutex> lock(fLock);
  Info(image)->OriginalWidth = Value;
}
void TVXVirtualImageList::SetImageOriginalHeight(void* image, int32_t Value) {
  if (!image) return;
  std::lock_guard<std::recursive_mutex> lock(fLock);
  Info(image)->OriginalHeight = Value;
}
int64_t TVXVirtualImageList::GetImageFilePos(void* image) {
  if (!image) return 0;
  std::lock_guard<std::recursive_mutex> lock(fLock);
  // An unplaced held picture answers 0.
  return Info(image)->Pos;
}

void* TVXVirtualImageList::GetImageBits(void* image) {
  if (!image) return nullptr;
  std::lock_guard<std::recursive_mutex> lock(fLock);
  TImageInfo* rec = Info(image);
  // With a loan or held picture, the bits are those of the bitmap, starting at its bottom row to
  // match the block's order. Writing through the pointer changes that bitmap only.
  if (rec->InUse || rec->Resident) {
    Touch(rec);
    TVXBitmap* held = Held(rec);
    if (!held || held->IsEmpty()) return nullptr;
    // Scanline(Height - 1) is the bottom row, the first one a block stores.
    return held->Scanline(held->Height() - 1);
  }
  // Without a loan, the block is mapped read-write, so writes through the pointer reach the store
  // when the mapping is released. The pointer is invalid after any eviction or resize.
  return MapImage(rec, vxdReadWrite);
}

void* TVXVirtualImageList::GetImagePalette(void* image) {
  if (!image) return nullptr;
  std::lock_guard<std::recursive_mutex> lock(fLock);
  TImageInfo* rec = Info(image);
  if (rec->InUse || rec->Resident) {
    TVXBitmap* held = Held(rec);
    return held ? held->PaletteBuffer() : nullptr;
  }
  // Only vx8p blocks hold a palette.
  if (rec->PixelFormat != vx8p) return nullptr;  // the block holds no palette
  uint8_t* block = static_cast<uint8_t*>(MapImage(rec, vxdReadWrite));
  if (!block) return nullptr;
  return block + Layout(rec->Width, rec->Height, rec->BitCount, rec->PixelFormat, rec->HasAlpha).PaletteOffset;
}

void* TVXVirtualImageList::GetAlphaBits(void* image) {
  if (!image) return nullptr;
  std::lock_guard<std::recursive_mutex> lock(fLock);
  TImageInfo* rec = Info(image);
  if (!rec->HasAlpha) return nullptr;
  if (rec->InUse || rec->Resident) {
    TVXBitmap* held = Held(rec);
    if (!held) return nullptr;
    TVXBitmap* alpha = held->AlphaChannelOpt();
    if (!alpha || alpha->IsEmpty()) return nullptr;
    return alpha->Scanline(alpha->Height() - 1);
  }
  uint8_t* block = static_cast<uint8_t*>(MapImage(rec, vxdReadWrite));
  if (!block) return nullptr;
  // Layout is asked with HasAlpha true; only its AlphaOffset is used, and it matches the record
  // since HasAlpha was checked above.
  uint8_t* a = block + Layout(rec->Width, rec->Height, rec->BitCount, rec->PixelFormat, true).AlphaOffset;
  // A Full byte of 1 means the stored rows carry no channel, so no pointer is given.
  return a[0] == 0 ? a + 1 : nullptr;
}

int32_t TVXVirtualImageList::MaxImagesInMemory() {
  std::lock_guard<std::recursive_mutex> lock(fLock);
  return fMaxImagesInMemory;
}

void TVXVirtualImageList::SetMaxImagesInMemory(int32_t Value) {
  std::lock_guard<std::recursive_mutex> lock(fLock);
  // A negative limit becomes 0. Nothing is released now; the new limit applies at the next
  // MakeRoom.
  fMaxImagesInMemory = std::max(Value, 0);
}

int32_t TVXVirtualImageList::ImagesInMemory() {
  std::lock_guard<std::recursive_mutex> lock(fLock);
  return fImagesInMemory;
}

// ---------------------------------------------------------------------------
// The stream: int32 16, "VIRTUALIMAGELIST", version byte 1, int32 count, the
// 56-byte records, then the blocks in list order.

void TVXVirtualImageList::SaveToStream(TStream* Stream) {
  if (!Stream) return;
  std::lock_guard<std::recursive_mutex> lock(fLock);
  {
    // Mapped copies go back to the store; held pictures are written from
    // memory below.
    const std::vector<TImageInfo*> mapped = fToDiscardList;
    // Mapped copies are written back so that the store holds every non-held block's current data
    // before it is copied.
    for (TImageInfo* r : mapped)
      if (!r->Resident) ReleaseMapping(r);
  }
  const size_t n = fImageInfo.size();
  // Header: 4 + 16 + 1 + 4 = 25 bytes, then one 56-byte record per image. Two images give 25 + 112
  // = 137 bytes.
  std::vector<uint8_t> head(4 + 16 + 1 + 4 + n * size_t(kRecordSize), 0);
  PutLE32(head.data(), 16);
  std::memcpy(head.data() + 4, kMagic, 16);
  head[20] = 1;
  PutLE32(head.data() + 21, uint32_t(n));
  for (size_t i = 0; i < n; ++i) {
    const TImageInfo& r = *fImageInfo[i];
    uint8_t* p = head.data() + 25 + i * size_t(kRecordSize);
    PutLE64(p, uint64_t(r.Pos));
    PutLE64(p + 8, uint64_t(r.Size));
    // 16: no mapping is stored.
    p[20] = r.InUse ? 1 : 0;
    PutLE32(p + 24, uint32_t(r.OriginalWidth));
    PutLE32(p + 28, uint32_t(r.OriginalHeight));
    p[32] = r.HasAlpha ? 1 : 0;
    p[33] = uint8_t(r.Access);
    PutLE32(p + 36, uint32_t(r.Width));
    PutLE32(p + 40, uint32_t(r.Height));
    PutLE32(p + 44, uint32_t(r.BitCount));
    p[48] = uint8_t(r.PixelFormat);
  }
  Stream->WriteBuffer(head.data(), int64_t(head.size()));
  // Each block exactly its size, in chunks of at most 1 MiB.
  for (const auto& r : fImageInfo) {
    if (r->Resident) {
      // A held picture is written from memory through EmitBlock. Its length equals the record's
      // Size, so the blocks still follow each other exactly.
      EmitBlock(Held(r.get()), r->Width, r->Height, r->BitCount, r->PixelFormat, r->HasAlpha,
                [&](const uint8_t* data, int64_t len) { Stream->WriteBuffer(data, len); });
      continue;
    }
    // A stored block is copied through read mappings of at most 1 MiB. A 2.5 MiB block goes as 1,
    // 1 and 0.5 MiB.
    for (int64_t done = 0; done < r->Size;) {
      const int64_t len = std::min(kCopyChunk, r->Size - done);
      void* p = fmemmap->Map(r->Pos + done, len, vxdRead);
      if (!p) throw EVXException("Out of memory");
      try {
        Stream->WriteBuffer(p, len);
      } catch (...) {
        // The piece is unmapped before the stream's exception goes on, so no mapping is left
        // behind.
        fmemmap->UnMap(p);
        throw;
      }
      fmemmap->UnMap(p);
      done += len;
    }
  }
}

bool TVXVirtualImageList::LoadFromStream(TStream* Stream) {
  if (!Stream) return false;
  std::lock_guard<std::recursive_mutex> lock(fLock);
  uint8_t head[25];
  if (!ReadExact(Stream, head, 4) || GetLE32(head) != 16) return false;
  if (!ReadExact(Stream, head + 4, 16) || std::memcmp(head + 4, kMagic, 16) != 0) return false;
  if (!ReadExact(Stream, head + 20, 5)) return false;  // the version is not checked
  // The count is read as signed. A count of 0 or below leaves the list unchanged and counts as
  // success.
  const int32_t n = int32_t(GetLE32(head + 21));
  if (n <= 0) return true;
  int64_t left = Stream->Size() - Stream->Position();
  // The record table must fit in what the stream has left before it is read.
  if (left < int64_t(n) * kRecordSize) return false;
  std::vector<uint8_t> recs(size_t(n) * size_t(kRecordSize));
  if (!ReadExact(Stream, recs.data(), int64_t(recs.size()))) return false;
  left -= int64_t(recs.size());

  std::vector<std::unique_ptr<TImageInfo>> infos;
  infos.reserve(size_t(n));
  int64_t total = 0;
  for (int32_t i = 0; i < n; ++i) {
    const uint8_t* p = recs.data() + size_t(i) * size_t(kRecordSize);
    auto r = std::make_unique<TImageInfo>();
    const int64_t size = int64_t(GetLE64(p + 8));
    r->OriginalWidth = int32_t(GetLE32(p + 24));
    r->OriginalHeight = int32_t(GetLE32(p + 28));
    // The alpha byte must be 0 or 1; anything else is not a record.
    if (p[32] > 1) return false;
    r->HasAlpha = p[32] == 1;
    // Only the low two bits of the stored access are kept.
    r->Access = TVXDataAccess(p[33] & 3);
    r->Width = int32_t(GetLE32(p + 36));
    r->Height = int32_t(GetLE32(p + 40));
    r->BitCount = int32_t(GetLE32(p + 44));
    if (p[48] >= VXPixelFormatCount) return false;
    r->PixelFormat = TVXPixelFormat(p[48]);
    if (!ValidFormat(r->BitCount, r->PixelFormat)) return false;
    const TBlockLayout l = Layout(r->Width, r->Height, r->BitCount, r->PixelFormat, r->HasAlpha);
    // The stored size must equal the size the stored format gives, so a record cannot describe a
    // block of another length.
    if (l.Size <= 0 || size != l.Size) return false;
    // The blocks are checked together against what is left. For example, with 1000 bytes left, a
    // first size of 600 passes, and a second of 500 fails because only 400 remain.
    if (size > left - total) return false;  // more than the stream holds
    if (!SizeAllowed(r->Width, r->Height, r->BitCount, r->HasAlpha)) return false;
    // Loaded blocks follow each other from position 0; none is mapped or lent.
    r->Pos = total;
    r->Size = size;
    total += size;
    infos.push_back(std::move(r));
  }

  // The blocks go into a new store first, so that a short stream leaves the
  // list as it was.
  auto store = std::make_unique<TVXFileBuffer>();
  if (!store->AllocateFile(total + 1, fDescriptor, fUseDisk)) return false;
  for (int64_t done = 0; done < total;) {
    const int64_t len = std::min(kCopyChunk, total - done);
    void* p = store->Map(done, len, vxdWrite);
    if (!p) return false;
    // Each piece is unmapped before a short read is reported, so the new store is left whole for
    // its unique_ptr to free.
    const bool ok = ReadExact(Stream, p, len);
    store->UnMap(p);
    if (!ok) return false;
    done += len;
  }
  // Only here is the old content given up. Every earlier failure leaves the list, its store and
  // its loans as they were.
  ReleaseAll();
  fmemmap = std::move(store);
  fImageInfo = std::move(infos);
  fSize = total + 1;
  // New blocks are appended after the loaded ones. The growth step and the last block size stay as
  // before.
  fInsPos = total;
  return true;
}

// ---------------------------------------------------------------------------

void VXCopyTBitmapRect(void* data, int64_t rowLength, int32_t bitsPerPixel, int32_t direction, int32_t rows,
                       int32_t cols, int32_t ySrc, int32_t xSrc, int32_t dataRow, int32_t dataCol, TBitmap* bitmap) {
  // Direction 1 copies from the bitmap into data, and 0 copies back. Data must have room for
  // dataRow + rows rows of rowLength bytes; only the columns are checked below.
  if (!data || !bitmap || rows <= 0 || cols <= 0 || ySrc < 0 || xSrc < 0 || dataRow < 0 || dataCol < 0) return;
  if (direction != 0 && direction != 1) return;
  if (int64_t(ySrc) + rows > bitmap->Height() || int64_t(xSrc) + cols > bitmap->Width()) return;
  const TPixelFormat fmt = bitmap->PixelFormat();
  // Bits of one pixel on each side.
  int64_t bitmapBits = 0, dataBits = 0;
  // Only 1-bit bitmaps read into 24-bit data are converted. In every other case bitsPerPixel is
  // not used, and data takes the bitmap's own pixel size.
  const bool bitsToRGB = fmt == pf1bit && direction == 1 && bitsPerPixel == 24;
  switch (fmt) {
    case pf1bit:
      bitmapBits = 1;
      dataBits = bitsToRGB ? 24 : 1;
      break;
    case pf8bit:
      bitmapBits = dataBits = 8;
      break;
    case pf24bit:
      bitmapBits = dataBits = 24;
      break;
    default:
      return;
  }
  // The data row must hold columns dataCol .. dataCol + cols - 1. For example, dataCol 2, cols 10
  // and 8 bits need 96 bits, at most rowLength * 8.
  if ((int64_t(dataCol) + cols) * dataBits > rowLength * 8) return;
  const int64_t bitmapRowBytes = int64_t(bitmap->RowBytes());
  // The same check is made on the bitmap's row, so neither side is read or written past its row.
  if ((int64_t(xSrc) + cols) * bitmapBits > bitmapRowBytes * 8) return;
  uint8_t* base = static_cast<uint8_t*>(data);
  for (int32_t k = 0; k < rows; ++k) {
    uint8_t* buf = base + (int64_t(dataRow) + k) * rowLength;
    // Data row dataRow + k pairs with bitmap row ySrc + rows - 1 - k, which puts the rectangle's
    // bottom row first. With ySrc 10 and rows 3, data rows 0, 1, 2 pair with bitmap rows 12, 11,
    // 10.
    uint8_t* row = static_cast<uint8_t*>(bitmap->ScanLine(ySrc + rows - 1 - k));
    if (fmt == pf1bit) {
      if (bitsToRGB) {
        uint8_t* out = buf + int64_t(dataCol) * 3;
        for (int32_t i = 0; i < cols; ++i, out += 3) {
          // Each set bit becomes a white pixel (255, 255, 255) and each clear bit a black one.
          const uint8_t v = VXGetRowBit(row, xSrc + i) ? 255 : 0;
          out[0] = out[1] = out[2] = v;
        }
      } else if (direction == 1) {
        VXCopyBitRun(buf, row, dataCol, int32_t(bitmapRowBytes), cols, xSrc);
      } else {
        // The data row length is clipped to int32 for VXCopyBitRun's row-length argument.
        VXCopyBitRun(row, buf, xSrc, int32_t(std::min<int64_t>(rowLength, INT32_MAX)), cols, dataCol);
      }
    } else {
      // Only 8- and 24-bit bitmaps reach here, so bpp is 1 or 3 and whole pixels are copied with
      // memcpy.
      const int64_t bpp = bitmapBits / 8;
      uint8_t* b = buf + int64_t(dataCol) * bpp;
      uint8_t* r = row + int64_t(xSrc) * bpp;
      if (direction == 1)
        std::memcpy(b, r, size_t(cols * bpp));
      else
        std::memcpy(r, b, size_t(cols * bpp));
    }
  }
}
