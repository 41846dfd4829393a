// The object clipboard: the selected objects as a "VEXLANE VECT" block
// (int32 count, then each object's record as the object stream writes it,
// followed by the PNG of its picture when the record names one), and paste of
// such a block or of an image as a new bitmap object.
#include <algorithm>
#include <cstring>

#include "core/bitmap.h"
#include "core/byteorder.h"
#include "core/streams.h"
#include "core/winchores.h"
#include "io/vexlaneio.h"
#include "platform/win_memory.h"
#include "proc/proc.h"
#include "vect/vexlanevect.h"
#include "vect/vxvrecords.h"
#include "winui/win_clipboard.h"

namespace {

// A picture follows an object's record only for a bitmap object, or for a memo whose MemoHasBitmap
// is set. PasteObjectBlock uses the same test to decide whether PNG bytes come after a record, so
// both sides must agree on it.
bool CarriesPicture(const TVXVObject& o) { return o.Kind == vxkBITMAP || (o.Kind == vxkMEMO && o.MemoHasBitmap); }

}  // namespace

// The block starts with the count of selected handles as 4 little-endian bytes. Each selected
// object's record follows, in fSelObj order, and then its PNG when it has one. An empty selection
// gives a 4-byte block with count 0.
std::vector<uint8_t> TVexlaneVect::ObjClipboardBlock() {
  std::vector<uint8_t> block(4);
  VXPutLE32(block.data(), uint32_t(int32_t(fSelObj.size())));
  for (int32_t h : fSelObj) {
    const TVXVObject& o = *fObjHeap[size_t(h)];
    TVXBitmap* picture = nullptr;
    // A picture is taken only when BitmapIdx indexes fBitmaps. An out-of-range index, or a null
    // bitmap there, makes the object go down the no-picture branch.
    if (CarriesPicture(o) && o.BitmapIdx >= 0 && o.BitmapIdx < int32_t(fBitmaps.size()))
      picture = fBitmaps[size_t(o.BitmapIdx)].fBitmap.get();
    if (picture) {
      VXWriteObjectRecord(block, h, o);
      TMemoryStream png;
      std::unique_ptr<TVexlaneIO> io = TVexlaneIO::CreateFromBitmap(picture);
      io->SaveToStreamPNG(&png);
      // An aborted PNG would leave partial bytes, and paste could not find the next record. The
      // copy throws instead of handing out such a block.
      if (io->Aborting()) throw EVXException("Object clipboard: a picture could not be written");
      const uint8_t* p = static_cast<const uint8_t*>(png.Memory());
      block.insert(block.end(), p, p + png.Size());
    } else {
      // No picture to follow: the record names none.
      TVXVObject copy = o;
      // Only the copy's index is cleared; the object in fObjHeap keeps its BitmapIdx.
      copy.BitmapIdx = -1;
      VXWriteObjectRecord(block, h, copy);
    }
  }
  return block;
}

bool TVexlaneVect::CopySelectedToClipboard() {
  // The block is built before the clipboard is opened. An exception from writing a PNG therefore
  // leaves the clipboard unopened and its contents untouched.
  const std::vector<uint8_t> block = ObjClipboardBlock();
  if (!VXOpenClipboard()) return false;
  bool placed = false;
  EmptyClipboard();
  if (HGLOBAL mem = GlobalAlloc(GMEM_MOVEABLE | GMEM_SHARE, block.size())) {
    if (void* p = GlobalLock(mem)) {
      std::memcpy(p, block.data(), block.size());
      GlobalUnlock(mem);
    }
    // When SetClipboardData succeeds, the clipboard owns mem. Only on failure is it freed here; a
    // failed GlobalAlloc places nothing and returns false.
    placed = SetClipboardData(VXVectClipboardFormat(), mem) != nullptr;
    if (!placed) GlobalFree(mem);
  }
  CloseClipboard();
  return placed;
}

void TVexlaneVect::ObjCopyToClipboard() { CopySelectedToClipboard(); }

void TVexlaneVect::ObjCutToClipboard() {
  // The undo step is recorded before the copy. Objects are removed only when the copy was placed
  // and something was selected.
  AutoUndoStep();
  if (!CopySelectedToClipboard()) return;
  if (fSelObj.empty()) return;
  // The loop ends only as RemoveOneObject takes each handle out of fSelObj.
  CancelInteracts();
  while (!fSelObj.empty()) RemoveOneObject(fSelObj.front());
  Update();
}

bool TVexlaneVect::ObjIsClipboardAvailable(bool bIncludeImages) {
  // True for the private format once it is registered and present. Images on the clipboard count
  // only when bIncludeImages is set.
  if (VXVectClipboardFormat() != 0 && IsClipboardFormatAvailable(VXVectClipboardFormat())) return true;
  return bIncludeImages && Proc()->IsClipboardAvailable();
}

// Returns how many objects were added. pos walks the block: ReadObjectRecord advances it past a
// record and lists the objects it made; a PNG read advances it past the picture. Reading stops at
// the first record that was not whole or whose picture could not be read, because the next
// record's start is then unknown. Objects already made from that record are still kept.
int32_t TVexlaneVect::PasteObjectBlock(const std::vector<uint8_t>& Block, int32_t OffsetX, int32_t OffsetY) {
  size_t pos = 0;
  if (Block.size() < 4) return 0;
  const int32_t n = int32_t(VXGetLE32(Block.data()));
  pos = 4;
  // Both offsets must differ from -1 to shift: (10, -1) moves nothing.
  const bool shift = OffsetX != -1 && OffsetY != -1;
  int32_t pasted = 0;
  for (int32_t i = 0; i < n; ++i) {
    std::vector<TVXPastedRecord> added;
    const bool whole = ReadObjectRecord(Block, pos, added);
    bool ok = whole;
    for (const TVXPastedRecord& a : added) {
      TVXVObject& o = *fObjHeap[size_t(a.Handle)];
      if (shift) {
        // The block's coordinates are outside data: moved, they stay within
        // 32 bits.
        auto dx = [&](int32_t& v) { v = VXClampCoord(int64_t(v) + OffsetX); };
        auto dy = [&](int32_t& v) { v = VXClampCoord(int64_t(v) + OffsetY); };
        dx(o.x1), dx(o.x2), dy(o.y1), dy(o.y2);
        if (o.Kind == vxkANGLE)
          for (TPoint& p : o.AnglePoints) dx(p.X), dy(p.Y);
      }
      // A PNG is expected only after a whole record that stored a picture index (not -1), for a
      // kind that carries one.
      if (ok && a.StoredBitmapIdx != -1 && CarriesPicture(o)) {
        TVXMemStream s(Block.data() + pos, int64_t(Block.size() - pos));
        TVXBitmap picture;
        std::unique_ptr<TVexlaneIO> io = TVexlaneIO::CreateFromBitmap(&picture);
        bool read = false;
        try {
          read = io->LoadFromStreamPNG(&s) && !io->Aborting() && !picture.IsEmpty();
        } catch (const std::exception&) {
          read = false;
        }
        if (read) {
          // pos advances by the bytes the PNG reader consumed, held to what remains. Example:
          // block 1000 bytes, pos 200, reader at 300 gives pos 500.
          pos += size_t(std::clamp<int64_t>(s.Position(), 0, int64_t(Block.size() - pos)));
          SetObjBitmap(a.Handle, &picture);
        } else {
          ok = false;  // the data after it cannot be found
        }
      }
      // Every added object is counted, but only selectable ones join the selection.
      if (o.Style & VXVStyleOf(vxvsSelectable)) AddSelObject(a.Handle);
      DoNewObject(a.Handle);
      ++pasted;
    }
    if (!ok) break;
  }
  return pasted;
}

// The private format wins over an image. Either way the current selection is deleted first, so a
// paste replaces it.
void TVexlaneVect::ObjPasteFromClipboard(int32_t OffsetX, int32_t OffsetY) {
  if (!VXOpenClipboard()) return;
  const uint32_t fmt = VXVectClipboardFormat();
  if (fmt != 0 && IsClipboardFormatAvailable(fmt)) {
    AutoUndoStep();
    HGLOBAL h = static_cast<HGLOBAL>(GetClipboardData(fmt));
    if (h != nullptr) {
      // The data is copied out and the clipboard closed before pasting, since pasting can throw.
      std::vector<uint8_t> block(GlobalSize(h));
      if (!block.empty()) {
        if (const void* p = GlobalLock(h)) {
          std::memcpy(block.data(), p, block.size());
          GlobalUnlock(h);
        }
      }
      CloseClipboard();
      CancelInteracts();
      while (!fSelObj.empty()) RemoveOneObject(fSelObj.front());
      PasteObjectBlock(block, OffsetX, OffsetY);
      Update();
      // Returning here skips the CloseClipboard at the end. A null handle instead falls through to
      // it.
      return;
    }
  } else if (Proc()->IsClipboardAvailable()) {
    AutoUndoStep();
    CancelInteracts();
    while (!fSelObj.empty()) RemoveOneObject(fSelObj.front());
    TVXBitmap image;
    {
      TVexlaneProc p;
      p.SetAttachedVXBitmap(&image);
      p.PasteFromClipboard();  // opens the clipboard again on this thread
      p.SetAttachedVXBitmap(nullptr);
    }
    if (!image.IsEmpty()) {
      // A new record is made from fNewObj and turned into a bitmap object.
      const int32_t h = AddRecord(fNewObj, false);
      TVXVObject& o = *fObjHeap[size_t(h)];
      o.Kind = vxkBITMAP;
      if (OffsetX != -1 && OffsetY != -1) {
        // Moved as a pasted block is: the corners stay within 32 bits.
        o.x1 = VXClampCoord(int64_t(o.x1) + OffsetX), o.x2 = VXClampCoord(int64_t(o.x2) + OffsetX);
        o.y1 = VXClampCoord(int64_t(o.y1) + OffsetY), o.y2 = VXClampCoord(int64_t(o.y2) + OffsetY);
      } else {
        // Without offsets the picture is centred, at most half the view bitmap's size. Example: W
        // 800, H 600, image 1000×200 gives w 400, hh 200, corners (200,200)-(600,400).
        const int32_t W = VXBitmap()->Width(), H = VXBitmap()->Height();
        const int32_t w = std::min(image.Width(), W / 2), hh = std::min(image.Height(), H / 2);
        o.x1 = (W - w) / 2, o.y1 = (H - hh) / 2;
        o.x2 = o.x1 + w, o.y2 = o.y1 + hh;
      }
      SetObjBitmap(h, &image);
      AddSelObject(h);
      DoNewObject(h);
    }
  }
  // Reached on the image path and when no data was found; each of them closes the clipboard here.
  Update();
  CloseClipboard();
}
