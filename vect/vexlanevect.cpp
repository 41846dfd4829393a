/*
 * Manages the vector objects of a view. Records live in a heap indexed by handle, a separate list
 * holds the live handles in z-order, and a third holds the selected ones. Handle -1 names the
 * template record that new objects are copied from, and -2 names the last heap slot. Bitmaps sit
 * in a reference-counted table that records point into by index, and equal pictures share one
 * entry when sharing is on. Removals first cancel any interaction and take an undo step, and most
 * changes end with Update.
 */
#include "vect/vexlanevect.h"

#include <algorithm>
#include <climits>

#include "core/bitmap.h"
#include "core/geometry.h"
#include "core/rowops.h"
#include "core/streams.h"
#include "gui/extctrls.h"
#include "gui/graphics.h"
#include "proc/proc.h"
#include "vect/textcontrol.h"
#include "vect/extended.h"
#include "winui/gdi.h"
#include "winui/win_icon.h"

TVXExtendedHolder::TVXExtendedHolder() = default;
TVXExtendedHolder::~TVXExtendedHolder() = default;
// A copy starts empty, and copy assignment drops the held object. Copying a record therefore never
// shares its extended object; SettleRecord clones it instead.
TVXExtendedHolder::TVXExtendedHolder(const TVXExtendedHolder&) {}
TVXExtendedHolder& TVXExtendedHolder::operator=(const TVXExtendedHolder& Other) {
  if (this != &Other) Ptr.reset();
  return *this;
}
TVXExtendedHolder::TVXExtendedHolder(TVXExtendedHolder&&) noexcept = default;
TVXExtendedHolder& TVXExtendedHolder::operator=(TVXExtendedHolder&&) noexcept = default;

namespace {

// In these kinds x1,y1 and x2,y2 keep the order they were given. SettleRecord puts the corners of
// every other kind in order.
bool KeepsCornerOrder(TVXVObjectKind k) {
  return k == vxkLINE || k == vxkRULER || k == vxkPOLYLINE || k == vxkLINELABEL;
}

}  // namespace

// Builds a black 24-bit W x H picture and copies the system icon onto it, premultiplying each
// channel by the pixel's alpha. If the icon can't be loaded or read, the picture stays black. Only
// the overlap of the two sizes is copied.
void TVexlaneVect::SystemIconPicture(TVXBitmap& B, int32_t Id, int32_t W, int32_t H) {
  B.Allocate(W, H, vx24RGB);
  B.Fill(0);
  // LR_SHARED returns the system's shared icon, which is not destroyed here.
  HICON icon = static_cast<HICON>(LoadImageW(nullptr, uintptr_t(Id), IMAGE_ICON, W, H, LR_SHARED));
  vxwin::IconImage img;
  if (!icon || !vxwin::IconImageOf(icon, img)) return;
  for (int32_t y = 0; y < std::min(H, img.Height); ++y)
    for (int32_t x = 0; x < std::min(W, img.Width); ++x) {
      const uint32_t p = img.Pixels[size_t(y) * size_t(img.Width) + size_t(x)];
      const uint32_t a = p >> 24;
      // Worked example: a channel of 200 with alpha 128 gives 200*128/255 = 100 after integer
      // division, as if blended over black.
      auto mix = [&](int shift) { return uint8_t(((p >> shift) & 0xFF) * a / 255); };
      B.SetPixels(x, y, TRGB{mix(0), mix(8), mix(16)});
    }
}

// ---------------------------------------------------------------------------
// Construction

TVexlaneVect::TVexlaneVect(TComponent* Owner) : TVexlaneView(Owner) {
  CreateTextEditors();
  fObjGripPen = std::make_unique<TPen>();
  fObjGripBrush = std::make_unique<TBrush>();
  fObjGripBrush->SetColor(TColor(0xBAFFFF));
  fInsertingPen = std::make_unique<TPen>();
  fInsertingPen->SetMode(pmNot);
  fMeasureHintFont = std::make_unique<TFont>();
  fMeasureHintFont->SetColor(clBlack);
  fMeasureHintFont->SetStyle(TFontStyles(1u << fsBold));
  fMeasureHintBrush = std::make_unique<TBrush>();
  fMeasureHintBrush->SetColor(TColor(0x60FFFF));
  fObjGripImage = std::make_unique<TPicture>();
  fHintSaveBitmap = std::make_unique<TBitmap>();
  fMouseStableTimer = std::make_unique<TTimer>();
  // The timer starts disabled; when it runs, it fires every 50 ms.
  fMouseStableTimer->SetEnabled(false);
  fMouseStableTimer->SetInterval(50);
  fMouseStableTimer->OnTimer = [this](void*) { MouseStableTimer(); };
  // The coefficients are computed before the template is set up, from the current unit, resolution
  // and scale.
  CalcMeasureCoefs();
  ResetTemplate();
  // The template's picture: the system's error icon at 64 x 64.
  TVXBitmap icon;
  SystemIconPicture(icon, int32_t(IDI_HAND), 64, 64);
  // The template holds a reference to this picture in the shared bitmap table, like any record.
  AssignBitmap(fNewObj, &icon);
  // The canvas's font, named "Arial", is the template's.
  TFont* f = Canvas() ? Canvas()->Font() : nullptr;
  if (f) {
    f->SetName("Arial");
    SetObjFont(-1, f);
  }
  // The template's ruler unit follows the measure unit, as SetMUnit keeps it.
  fNewObj.RulerUnit = fMUnit;
}

TVexlaneVect::~TVexlaneVect() {
  EndTextEdit(true);
  fTextEditing = -1;
  // The timer, whose callback captures this, is destroyed before the records are freed.
  fMouseStableTimer.reset();
  for (auto& o : fObjHeap)
    if (o) FreeObjectContents(*o);
  FreeObjectContents(fNewObj);
}

// ---------------------------------------------------------------------------
// Template

void TVexlaneVect::ResetTemplate() {
  TVXVObject& t = fNewObj;
  // The 64 x 64 rectangle matches the size of the template's icon picture.
  t.x1 = 0, t.y1 = 0, t.x2 = 63, t.y2 = 63;
  t.BeginShape = vxsNONE, t.EndShape = vxsNONE;
  t.ShapeWidth = 10, t.ShapeHeight = 20;
  t.LabelBrushColor = TColor(0xFFFFFF);
  t.LabelBrushStyle = bsSolid;
  t.LabelPosition = vxlEnd;
  t.LabelBorder = vxlRectangle;
  t.PenColor = TColor(0xFFFFFF);
  t.PenStyle = psSolid;
  t.PenWidth = 1;
  t.BrushColor = TColor(0xFFFFFF);
  t.BrushStyle = bsClear;
  t.BoxHighlight = false;
  // The arc spans 0 to 2π radians, a full turn.
  t.a1 = 0, t.a2 = 6.283185307179586;
  t.BitmapBorder = false;
  t.FontQuality = vxfqAntialiased;
  t.TextAlign = vxjLeft;
  t.TextAutoSize = false;
  t.FontLocked = true;
  t.CurvedCharRot = -10;
  t.MaintainTextAlignmentOnRotate = false;
  t.LineSpace = 0;
  t.MemoBorderColor = TColor(0xFFFFFF);
  t.MemoBorderStyle = psSolid;
  t.MemoFixedHeight = 0;
  t.MemoHasBitmap = false;
  t.MemoMarginLeft = t.MemoMarginTop = t.MemoMarginRight = t.MemoMarginBottom = 0;
  t.MemoCharsBrushStyle = bsSolid;
}

// ---------------------------------------------------------------------------
// Lookup

int32_t TVexlaneVect::ResolveHandle(int32_t hobj) const {
  // The template needs no heap and resolves to -1. Any other handle throws if the heap is absent,
  // out of range, or a hole. Example: with 5 slots, -2 becomes 4, and it still throws if slot 4 is
  // empty.
  if (hobj == -1) return -1;
  if (!fHeapAllocated) throw EVXException("Invalid Object Heap");
  const int32_t n = int32_t(fObjHeap.size());
  if (hobj == -2) hobj = n - 1;
  if (hobj < 0 || hobj >= n || !fObjHeap[size_t(hobj)]) throw EVXException("Invalid object index");
  return hobj;
}

TVXVObject* TVexlaneVect::GetObjRecord(int32_t hobj) {
  const int32_t h = ResolveHandle(hobj);
  // -1 yields the template record itself.
  return h == -1 ? &fNewObj : fObjHeap[size_t(h)].get();
}

// ---------------------------------------------------------------------------
// Shared bitmaps

void TVexlaneVect::ReleaseBitmap(TVXVObject& Obj) {
  const int32_t i = Obj.BitmapIdx;
  // The index is cleared first, so the object never keeps a stale entry; an out-of-range index
  // simply detaches it.
  Obj.BitmapIdx = -1;
  if (i < 0 || i >= int32_t(fBitmaps.size())) return;
  TVXVBitmap& s = fBitmaps[size_t(i)];
  // The last reference frees the bitmap but keeps its slot. Indices held by other objects stay
  // valid, and AssignBitmap can reuse the empty slot. Example: a count of 3 drops to 2 and the
  // bitmap stays.
  if (s.fRefCount <= 1) {
    s.fBitmap.reset();
    s.fRefCount = 0;
  } else {
    --s.fRefCount;
  }
}

void TVexlaneVect::AssignBitmap(TVXVObject& Obj, TVXBitmap* B) {
  // The old reference goes first, so an object given its own picture again may end up with a fresh
  // copy once its count reached zero.
  ReleaseBitmap(Obj);
  if (!B) return;
  // With sharing on, the newest equal bitmap is reused and its count raised; a null B leaves the
  // object without a picture.
  if (fShareBitmaps)
    for (int32_t i = int32_t(fBitmaps.size()) - 1; i >= 0; --i) {
      TVXVBitmap& s = fBitmaps[size_t(i)];
      if (s.fBitmap && VXBitmapsEqual(s.fBitmap.get(), B)) {
        ++s.fRefCount;
        Obj.BitmapIdx = i;
        return;
      }
    }
  auto copy = std::make_unique<TVXBitmap>();
  copy->Assign(B);
  // The copy takes the first empty slot, or a new one at the end. Example: slots [A, empty, C] put
  // it in slot 1.
  size_t slot = 0;
  while (slot < fBitmaps.size() && fBitmaps[slot].fBitmap) ++slot;
  if (slot == fBitmaps.size()) fBitmaps.emplace_back();
  fBitmaps[slot].fBitmap = std::move(copy);
  fBitmaps[slot].fRefCount = 1;
  Obj.BitmapIdx = int32_t(slot);
}

void TVexlaneVect::PackBitmaps() {
  // map takes each old slot to its new index, and -1 for empty slots. Example: [A, empty, C] gives
  // map [0, -1, 1], so an object at 2 moves to 1.
  std::vector<int32_t> map(fBitmaps.size(), -1);
  std::vector<TVXVBitmap> packed;
  for (size_t i = 0; i < fBitmaps.size(); ++i)
    if (fBitmaps[i].fBitmap) {
      map[i] = int32_t(packed.size());
      packed.push_back(std::move(fBitmaps[i]));
    }
  fBitmaps = std::move(packed);
  auto remap = [&](TVXVObject& o) {
    if (o.BitmapIdx >= 0 && o.BitmapIdx < int32_t(map.size())) o.BitmapIdx = map[size_t(o.BitmapIdx)];
    else o.BitmapIdx = -1;
  };
  remap(fNewObj);
  // Only live handles are remapped, since holes have no record.
  for (int32_t h : fObj) remap(*fObjHeap[size_t(h)]);
}

// ---------------------------------------------------------------------------
// Adding and removing

int32_t TVexlaneVect::AddRecord(TVXVObject& Source, bool TakeUserData) {
  auto rec = std::make_unique<TVXVObject>(Source);  // plain fields; the owned ones are settled below
  TVXVObject& o = *rec;
  // The copy drops the source's user data unless it is taken over below. Taking it moves the block
  // out of Source, so the data has a single owner.
  o.UserData = nullptr;
  o.UserDataLength = 0;
  o.UserDataBlock.clear();
  if (TakeUserData && Source.UserDataLength > 0) {
    o.UserDataBlock = std::move(Source.UserDataBlock);
    o.UserDataLength = Source.UserDataLength;
    o.UserData = o.UserDataBlock.data();
    Source.UserDataBlock.clear();
    Source.UserDataLength = 0;
    Source.UserData = nullptr;
  }
  // The copied holder is empty, so SettleRecord clones the source's extended object.
  return SettleRecord(std::move(rec), Source.extendedObject.Ptr.get());
}

int32_t TVexlaneVect::AddRecord(TVXVObject&& Source) {
  auto rec = std::make_unique<TVXVObject>(std::move(Source));
  TVXVObject& o = *rec;
  // The moved block keeps its buffer, and UserData is pointed at it again so that it refers to
  // this record's storage.
  if (o.UserDataLength > 0) {
    o.UserData = o.UserDataBlock.data();
  } else {
    o.UserData = nullptr;
    o.UserDataLength = 0;
    o.UserDataBlock.clear();
  }
  // A moved holder already carries the extended object, so nothing is cloned.
  return SettleRecord(std::move(rec), nullptr);
}

int32_t TVexlaneVect::SettleRecord(std::unique_ptr<TVXVObject> Rec, TVXExtendedObject* CloneFrom) {
  TVXVObject& o = *Rec;
  const TVXVObjectKind k = o.Kind;
  // The incoming index stands for the source's reference; the record must take its own, and kinds
  // without a picture end with -1.
  const int32_t sourceBitmap = o.BitmapIdx;
  o.BitmapIdx = -1;
  o.DrawnPoints.clear();
  o.DrawnPointsAllocated = 0;
  // Each kind drops the owned fields it does not use, and text kinds always get at least an empty
  // string.
  const bool texts = k == vxkTEXT || k == vxkLINELABEL || k == vxkEXTENDED;
  if (texts) {
    if (!o.Text) o.Text = std::u16string();
  } else if (k != vxkMEMO && k != vxkBITMAP) {  // a bitmap object keeps its text too
    o.Text.reset();
  }
  if (!(texts || k == vxkMEMO || k == vxkRULER || k == vxkANGLE)) o.LogFont.reset();
  if (!texts) o.CurvedPos.clear();
  if (k == vxkMEMO) {
    // A memo keeps one format entry per character plus one, new ones zeroed. Example: the text
    // "abc" gives 4 entries, and no text gives 1.
    if (o.TextFormatRef) o.TextFormatRef->resize(o.Text ? o.Text->size() + 1 : 1, 0);
  } else {
    o.TextFormatRef.reset();
    o.TextFormat.clear();
  }
  if (!o.Name) o.Name = std::string();
  if (!KeepsCornerOrder(k)) VXOrderCorners(o.x1, o.y1, o.x2, o.y2);
  if (k == vxkPOLYLINE) {
    o.PolyPointsAllocated = int32_t(o.PolyPoints.size());
  } else {
    o.PolyPoints.clear();
    o.PolyPointsAllocated = 0;
    o.PolyBaseX1 = o.PolyBaseY1 = o.PolyBaseX2 = o.PolyBaseY2 = 0;
  }
  // A bitmap, or a memo showing one, takes its own reference: one more count when sharing,
  // otherwise a copy in a new slot appended at the end.
  if ((k == vxkBITMAP || (k == vxkMEMO && o.MemoHasBitmap)) && sourceBitmap >= 0 &&
      sourceBitmap < int32_t(fBitmaps.size()) && fBitmaps[size_t(sourceBitmap)].fBitmap) {
    if (fShareBitmaps) {
      ++fBitmaps[size_t(sourceBitmap)].fRefCount;
      o.BitmapIdx = sourceBitmap;
    } else {
      TVXBitmap* src = fBitmaps[size_t(sourceBitmap)].fBitmap.get();
      auto copy = std::make_unique<TVXBitmap>();
      copy->Assign(src);
      fBitmaps.emplace_back();
      fBitmaps.back().fBitmap = std::move(copy);
      fBitmaps.back().fRefCount = 1;
      o.BitmapIdx = int32_t(fBitmaps.size()) - 1;
    }
  }
  // A new record always takes the slot past the end, so the handles of existing records never
  // change.
  const int32_t h = int32_t(fObjHeap.size());
  fObjHeap.push_back(std::move(Rec));
  fObj.push_back(h);
  fHeapAllocated = true;
  if (k == vxkEXTENDED) {
    // The record sits behind a unique_ptr, so the back-pointer set here stays valid as the heap
    // grows. Instance runs after the push, when h already names the slot.
    if (CloneFrom) o.extendedObject.Ptr = CloneFrom->Clone();
    if (o.extendedObject.Ptr) {
      o.extendedObject.Ptr->fObject = &o;
      o.extendedObject.Ptr->Instance(h);
    }
  }
  return h;
}

int32_t TVexlaneVect::AddNewObject(bool bDefaultProps) {
  const int32_t h = AddRecord(fNewObj, false);
  // The template is reset only after the copy is taken, so the new object keeps the caller's
  // settings.
  if (bDefaultProps) ResetTemplate();
  Update();
  return h;
}

int32_t TVexlaneVect::AddNewObject(TVXVObjectKind Kind, const TRect& Rect, TColor Color, bool bDefaultProps) {
  // The object is added from the template, then given the requested kind, rectangle and pen colour
  // through the normal setters.
  const int32_t h = AddNewObject(bDefaultProps);
  SetObjKind(h, Kind);
  SetObjRect(h, Rect, false);
  SetObjPenColor(h, Color);
  return h;
}

void TVexlaneVect::FreeObjectContents(TVXVObject& Obj) {
  // Gives back the bitmap reference and empties every owned part; an extended object is finalized
  // before it is destroyed.
  ReleaseBitmap(Obj);
  Obj.Name.reset();
  Obj.LogFont.reset();
  Obj.Text.reset();
  Obj.TextFormatRef.reset();
  Obj.TextFormat.clear();
  Obj.CurvedPos.clear();
  Obj.PolyPoints.clear();
  Obj.PolyPointsAllocated = 0;
  Obj.PolyBaseX1 = Obj.PolyBaseY1 = Obj.PolyBaseX2 = Obj.PolyBaseY2 = 0;
  Obj.DrawnPoints.clear();
  Obj.DrawnPointsAllocated = 0;
  Obj.softShadow = TVXVSoftShadow();
  if (Obj.extendedObject.Ptr) {
    Obj.extendedObject.Ptr->Finalize();
    Obj.extendedObject.Ptr.reset();
  }
  Obj.UserDataBlock.clear();
  if (Obj.UserDataLength > 0) Obj.UserData = nullptr;
  Obj.UserDataLength = 0;
}

void TVexlaneVect::RemoveOneObject(int32_t hobj) {
  const int32_t h = ResolveHandle(hobj);
  // The template resolves to -1 and cannot be removed.
  if (h < 0) throw EVXException("Invalid object index");
  // The handle leaves the selection and the z-order before its slot changes. Popping the last slot
  // frees its number for the next add. Example: with 5 slots, removing 4 lets the next object take
  // 4, while removing 2 leaves a hole and the next object takes 5.
  UnSelObject(h);
  FreeObjectContents(*fObjHeap[size_t(h)]);
  fObj.erase(std::remove(fObj.begin(), fObj.end(), h), fObj.end());
  if (h == int32_t(fObjHeap.size()) - 1) {
    fObjHeap.pop_back();
  } else {
    fObjHeap[size_t(h)] = nullptr;  // a hole, never reused
  }
  DoVectorialChanged();
}

void TVexlaneVect::RemoveObject(int32_t hobj) {
  CancelInteracts();
  AutoUndoStep();
  if (hobj == -9) {
    while (!fSelObj.empty()) RemoveOneObject(fSelObj.front());
  } else {
    RemoveOneObject(hobj);
  }
  Update();
}

void TVexlaneVect::RemoveAllObjects() {
  CancelInteracts();
  AutoUndoStep();
  for (auto& o : fObjHeap)
    if (o) FreeObjectContents(*o);
  fObjHeap.clear();
  fObjHeap.shrink_to_fit();
  fObj.clear();
  fSelObj.clear();
  // With no heap, every handle except -1 throws until an object is added.
  fHeapAllocated = false;
  // The template keeps its picture as the list's one entry.
  std::unique_ptr<TVXBitmap> keep;
  // The template's picture moves to slot 0 with a count of 1, since every other reference went
  // with the objects. Example: a template at slot 3 ends at slot 0.
  if (fNewObj.BitmapIdx >= 0 && fNewObj.BitmapIdx < int32_t(fBitmaps.size()))
    keep = std::move(fBitmaps[size_t(fNewObj.BitmapIdx)].fBitmap);
  fNewObj.BitmapIdx = -1;
  fBitmaps.clear();
  if (keep) {
    fBitmaps.emplace_back();
    fBitmaps.back().fBitmap = std::move(keep);
    fBitmaps.back().fRefCount = 1;
    fNewObj.BitmapIdx = 0;
  }
  DoVectorialChanged();
  Update();
}

// ---------------------------------------------------------------------------
// Z-order and lookups

int32_t TVexlaneVect::GetObjFromIndex(int32_t idx) const {
  // Maps a z-order position to a handle; an out-of-range position gives -1.
  return idx >= 0 && idx < int32_t(fObj.size()) ? fObj[size_t(idx)] : -1;
}

TRect TVexlaneVect::ObjectRectAt(int32_t Index) const {
  const int32_t h = GetObjFromIndex(Index);
  // A bad position gives an empty rectangle; otherwise the stored corners are returned as they
  // are.
  if (h < 0 || h >= int32_t(fObjHeap.size()) || !fObjHeap[size_t(h)]) return TRect{0, 0, 0, 0};
  const TVXVObject& o = *fObjHeap[size_t(h)];
  return TRect{o.x1, o.y1, o.x2, o.y2};
}

int32_t TVexlaneVect::GetIndexFromObj(int32_t hobj) const {
  auto it = std::find(fObj.begin(), fObj.end(), hobj);
  return it == fObj.end() ? -1 : int32_t(it - fObj.begin());
}

int32_t TVexlaneVect::GetObjFromName(const std::string& oName) const {
  // The whole list is scanned and the last match in z-order wins, so with duplicate names the one
  // furthest along the list is returned; no match gives -1.
  int32_t r = -1;
  for (int32_t h : fObj) {
    const TVXVObject& o = *fObjHeap[size_t(h)];
    if (o.Name && *o.Name == oName) r = h;
  }
  return r;
}

int32_t TVexlaneVect::GetObjFromID(int32_t oID) const {
  // As in GetObjFromName, the last match in z-order wins.
  int32_t r = -1;
  for (int32_t h : fObj)
    if (fObjHeap[size_t(h)]->ID == oID) r = h;
  return r;
}

void TVexlaneVect::MoveInZOrder(int32_t hobj, int32_t refobj, bool Front) {
  std::vector<int32_t> moving;
  // -9 moves each selected object in selection order; the template resolves to -1, is not in the
  // list and is skipped.
  if (hobj == -9) moving = fSelObj;
  else moving.push_back(ResolveHandle(hobj));
  for (int32_t h : moving) {
    const int32_t pos = GetIndexFromObj(h);
    if (pos < 0) continue;
    // The position the object takes in the list without it.
    fObj.erase(fObj.begin() + pos);
    // The reference is looked up after the erase, so its index fits the shortened list. Any
    // negative refobj other than -2 sends the object to the end or the start.
    const int32_t ref = refobj < 0 ? -1 : GetIndexFromObj(refobj);
    int32_t target;
    // -2 steps one place. Example: [5,7,9], moving 7 forward: pos 1, the list becomes [5,9], and
    // target min(2,2)=2 gives [5,9,7].
    if (refobj == -2) target = Front ? std::min<int32_t>(pos + 1, int32_t(fObj.size())) : std::max<int32_t>(pos - 1, 0);
    else if (ref < 0) target = Front ? int32_t(fObj.size()) : 0;
    else target = Front ? ref + 1 : ref;
    fObj.insert(fObj.begin() + target, h);
  }
  Update();
}

void TVexlaneVect::SetObjFrontOf(int32_t hobj, int32_t refobj) { MoveInZOrder(hobj, refobj, true); }

void TVexlaneVect::SetObjBackTo(int32_t hobj, int32_t refobj) { MoveInZOrder(hobj, refobj, false); }

void TVexlaneVect::CancelInteracts() {
  fMouseOver = -1;
  EraseBand();
  fBand = 0;
  fBandSelecting = false;
  fInserting = vxkNONE;
  fGripping = vxgrNone;
  // A polyline or angle in progress stays as it is.
  fInsertingPolylineObject = fInsertingAngleObject = -1;
  fCurPolylineGrip = fCurPolylineIntraGrip = -1;
  fVStable = 0;
  // A text edit in progress is ended with false, and only then is the view updated.
  if (fTextEditing != -1) {
    EndTextEdit(false);
    fTextEditing = -1;
    Update();
  }
}

TRect TVexlaneVect::ObjectsExtents() const {
  // Starting at -1 makes an empty list give a 0 x 0 rectangle; negative coordinates never lower
  // it. Adding 1 turns the last coordinate into a size, for example a largest x of 99 gives 100,
  // except at INT32_MAX, where the sum would overflow.
  int32_t mx = -1, my = -1;
  for (int32_t h : fObj) {
    const TVXVObject& o = *fObjHeap[size_t(h)];
    mx = std::max({mx, o.x1, o.x2});
    my = std::max({my, o.y1, o.y2});
  }
  return TRect{0, 0, mx == INT32_MAX ? mx : mx + 1, my == INT32_MAX ? my : my + 1};
}

// ---------------------------------------------------------------------------
// Selection

bool TVexlaneVect::IsSelObject(int32_t hobj) {
  // -2 is mapped to the last slot without checking it.
  if (hobj == -2) hobj = int32_t(fObjHeap.size()) - 1;
  return std::find(fSelObj.begin(), fSelObj.end(), hobj) != fSelObj.end();
}

void TVexlaneVect::AddSelObject(int32_t hobj) {
  const int32_t h = ResolveHandle(hobj);
  // The template, an already selected handle and an object without the selectable style are
  // ignored.
  if (h < 0 || IsSelObject(h)) return;
  if (!(fObjHeap[size_t(h)]->Style & VXVStyleOf(vxvsSelectable))) return;
  fSelObj.push_back(h);
  if (OnSelectObject) OnSelectObject(this);
  Update();
}

void TVexlaneVect::UnSelObject(int32_t hobj) {
  if (hobj == -2) hobj = int32_t(fObjHeap.size()) - 1;
  auto it = std::find(fSelObj.begin(), fSelObj.end(), hobj);
  // Unlike AddSelObject it does not call Update; RemoveObject, which reaches it through
  // RemoveOneObject, updates afterwards.
  if (it == fSelObj.end()) return;
  fSelObj.erase(it);
  if (OnSelectObject) OnSelectObject(this);
}

void TVexlaneVect::UnSelAllObjects() {
  fSelObj.clear();
  if (OnSelectObject) OnSelectObject(this);
  Update();
}

void TVexlaneVect::SelAllObjects() {
  UnSelAllObjects();
  // Only objects lying wholly within 0..1000000 on both axes are picked up.
  SelectObjectsInRect(-3, 0, 0, 1000000, 1000000);
  if (OnSelectObject) OnSelectObject(this);
  Update();
}

void TVexlaneVect::SelectObjectsInRect(int32_t hobj, int32_t left, int32_t top, int32_t right, int32_t bottom) {
  auto consider = [&](int32_t h) {
    const TVXVObject& o = *fObjHeap[size_t(h)];
    int32_t x1 = o.x1, y1 = o.y1, x2 = o.x2, y2 = o.y2;
    // The corners are tested on an ordered copy, so a line drawn from (50,80) to (10,20) is
    // checked as (10,20)-(50,80) and the record keeps its direction.
    if (KeepsCornerOrder(o.Kind) || o.Kind == vxkANGLE) VXOrderCorners(x1, y1, x2, y2);
    // The object must lie wholly inside the rectangle and be selectable; no event or Update is
    // raised here.
    if (x1 >= left && x2 <= right && y1 >= top && y2 <= bottom && (o.Style & VXVStyleOf(vxvsSelectable)) &&
        !IsSelObject(h))
      fSelObj.push_back(h);
  };
  // -3 considers every live object; any other handle considers only that one, and the template is
  // skipped.
  if (hobj == -3) {
    for (int32_t h : fObj) consider(h);
  } else {
    const int32_t h = ResolveHandle(hobj);
    if (h >= 0) consider(h);
  }
}

int32_t TVexlaneVect::GetSelObjects(int32_t idx) const {
  return idx >= 0 && idx < int32_t(fSelObj.size()) ? fSelObj[size_t(idx)] : -1;
}

// ---------------------------------------------------------------------------
// Events

void TVexlaneVect::DoVectorialChanged() {
  fVectorialChanged = true;
  // Clearing the changing flag lets the next change in progress raise the event again.
  fVectorialChanging = false;
  if (OnVectorialChanged) OnVectorialChanged(this);
}

void TVexlaneVect::DoVectorialChanging() {
  // The event fires only at the start of a run of changes, not on every step.
  if (!fVectorialChanging && OnVectorialChanged) OnVectorialChanged(this);
  fVectorialChanging = true;
}

void TVexlaneVect::DoObjectMoveResize(int32_t hobj, int32_t Grip, int32_t& OffsetX, int32_t& OffsetY) {
  if (OnObjectMoveResize) OnObjectMoveResize(this, hobj, Grip, OffsetX, OffsetY);
}
void TVexlaneVect::DoObjectClick(int32_t hobj) {
  if (OnObjectClick) OnObjectClick(this, hobj);
}
void TVexlaneVect::DoObjectDblClick(int32_t hobj) {
  if (OnObjectDblClick) OnObjectDblClick(this, hobj);
}
void TVexlaneVect::DoObjectOver(int32_t hobj) {
  if (OnObjectOver) OnObjectOver(this, hobj);
}
void TVexlaneVect::DoNewObject(int32_t hobj) {
  if (OnNewObject) OnNewObject(this, hobj);
  // fImageSet is set even when no handler is attached.
  fImageSet = true;
}
void TVexlaneVect::DoUserSelectObject(int32_t hobj) {
  if (OnUserSelectObject) OnUserSelectObject(this, hobj);
}
void TVexlaneVect::DoUserDeselectObject(int32_t hobj) {
  if (OnUserDeselectObject) OnUserDeselectObject(this, hobj);
}

// ---------------------------------------------------------------------------
// Measuring

// How many of a unit make an inch (1 for pixels and inches).
double VXUnitsPerInch(TVXUnits Unit) {
  switch (Unit) {
    // Example: 2.54 centimetres make an inch, so a kilometre count is 2.54/100000 = 0.0000254.
    case vxuKM: return 2.54 / 100000;
    case vxuMETERS: return 2.54 / 100;
    case vxuCENTIMETERS: return 2.54;
    case vxuMILLIMETERS: return 2.54 * 10;
    case vxuMICRONS: return 2.54 * 10000;
    case vxuNANOMETERS: return 2.54 * 10000000;
    case vxuFEET: return 1.0 / 12;
    case vxuYARDS: return 1.0 / 36;
    case vxuMILES: return 1.0 / 63360;
    default: return 1;
  }
}

void TVexlaneVect::CalcMeasureCoefs() {
  // Each coefficient is units per pixel times the scale. Example: at 96 dpi in centimetres,
  // 2.54/96 ≈ 0.0265, and a scale of 2 gives ≈ 0.0529; in pixels it is just the scale.
  if (fMUnit == vxuPIXELS) {
    fCoefX = fCoefY = 1;
  } else {
    // A resolution not yet known counts as one dot per inch.
    fCoefX = 1.0 / (DpiX() > 0 ? DpiX() : 1);
    fCoefY = 1.0 / (DpiY() > 0 ? DpiY() : 1);
    const double f = VXUnitsPerInch(fMUnit);
    fCoefX *= f;
    fCoefY *= f;
  }
  fCoefX *= fScale;
  fCoefY *= fScale;
}

void TVexlaneVect::SetMUnit(TVXUnits Value) {
  fMUnit = Value;
  fNewObj.RulerUnit = Value;
  CalcMeasureCoefs();
  RedrawMeasureHint();
}

void TVexlaneVect::SetScaleFactor(double Value) {
  fScale = Value;
  CalcMeasureCoefs();
  Update();
}

void TVexlaneVect::SetDPIX(int32_t dpiX) {
  // The base setter runs first because CalcMeasureCoefs reads DpiX().
  TVexlaneView::SetDPIX(dpiX);
  CalcMeasureCoefs();
  RedrawMeasureHint();
  Update();
}

void TVexlaneVect::SetDPIY(int32_t dpiY) {
  TVexlaneView::SetDPIY(dpiY);
  CalcMeasureCoefs();
  RedrawMeasureHint();
  Update();
}

// ---------------------------------------------------------------------------
// Settings

void TVexlaneVect::SetZoomObjectsWidth(bool Value) {
  fZoomObjectsWidth = Value;
  Update();
}
void TVexlaneVect::SetObjAntialias(bool Value) {
  // An unchanged value returns without Update.
  if (Value == fObjAntialias) return;
  fObjAntialias = Value;
  Update();
}
void TVexlaneVect::SetObjRulerQuoteHorizon(bool Value) {
  fObjRulerQuoteHorizon = Value;
  Update();
}
void TVexlaneVect::SetObjAngleShowSmall(bool Value) {
  fObjAngleShowSmall = Value;
  Update();
}
void TVexlaneVect::SetAllObjectsHidden(bool Value) {
  if (Value == fAllObjectsHidden) return;
  fAllObjectsHidden = Value;
  Update();
}

void TVexlaneVect::SetExtendedObjectToPut(const std::string& Value) {
  // The template's current extended object is finalized before it is replaced.
  if (fNewObj.extendedObject.Ptr) {
    fNewObj.extendedObject.Ptr->Finalize();
    fNewObj.extendedObject.Ptr.reset();
  }
  fExtendedObjectToPut = Value;
  // The registry may know no object by this name; the template then has none, but the name is
  // still stored. Records get clones of it through SettleRecord.
  fNewObj.extendedObject.Ptr = VXCreateExtendedObject(Value);
  if (fNewObj.extendedObject.Ptr) {
    // Parent and object are set before Initialize runs.
    fNewObj.extendedObject.Ptr->fParent = this;
    fNewObj.extendedObject.Ptr->fObject = &fNewObj;
    fNewObj.extendedObject.Ptr->Initialize();
  }
}

void TVexlaneVect::LayersRemove(int32_t idx) {
  // A text edit ends first: its object may go with the layer, and its slot
  // may be taken by the next object added.
  CancelInteracts();
  // Walking from the end keeps the positions still to visit valid as matches are erased; the size
  // check guards each step as well.
  for (int32_t i = int32_t(fObj.size()) - 1; i >= 0; --i) {
    if (i >= int32_t(fObj.size())) continue;
    const int32_t h = fObj[size_t(i)];
    if (fObjHeap[size_t(h)]->Layer == idx) RemoveOneObject(h);
  }
  // The base class removes the layer itself once its objects are gone.
  TVexlaneView::LayersRemove(idx);
  Update();
}

// ---------------------------------------------------------------------------
// Object undo

void TVexlaneVect::ObjSaveUndo() {
  // A limit of zero or less turns the object undo list off.
  if (fObjUndoLimit <= 0) return;
  auto s = std::make_unique<TMemoryStream>();
  // Every object (-3) is saved as a VXV stream; the oldest snapshots are dropped until there is
  // room. Example: a limit of 3 with 3 stored leaves 2 before the push.
  SaveToStreamVXV(s.get(), -3);
  while (int32_t(fObjUndoList.size()) >= fObjUndoLimit) fObjUndoList.erase(fObjUndoList.begin());
  fObjUndoList.push_back(std::move(s));
  if (fOnSaveUndo) fOnSaveUndo(this, vxuObject);
}

void TVexlaneVect::AutoUndoStep() {
  // fSavedUndo records whether this step took an undo.
  fSavedUndo = fObjAutoUndo;
  if (!fObjAutoUndo) return;
  // Separated mode keeps the control's own list; any other mode hands the step to the processor's
  // undo.
  if (fObjUndoMode == vxumSeparated) ObjSaveUndo();
  else Proc()->SaveUndo(vxuObject);
}

void TVexlaneVect::ObjUndoAt(int32_t Position) {
  const int32_t n = int32_t(fObjUndoList.size());
  if (n == 0 || Position < 0 || Position >= n) return;
  // Position counts back from the newest snapshot. Example: with 4 stored, Position 1 reads index
  // 2. The snapshot stays in the list.
  TMemoryStream* s = fObjUndoList[size_t(n - 1 - Position)].get();
  s->SetPosition(0);
  LoadFromStreamVXV(s, false);
}

void TVexlaneVect::ObjClearUndo() {
  // Only the newest snapshot is dropped.
  if (!fObjUndoList.empty()) fObjUndoList.pop_back();
}

void TVexlaneVect::ObjClearAllUndo() { fObjUndoList.clear(); }
