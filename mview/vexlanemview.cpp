// The thumbnail viewer: creation and destruction, the image stores, storing
// a bitmap, the layout update entry, the locks and the owned components.
#include "mview/vexlanemview.h"

#include <algorithm>
#include <cmath>

#include "core/bitmap.h"
#include "core/gdiplus.h"
#include "core/virtualimagelist.h"
#include "gui/graphics.h"
#include "io/params.h"
#include "io/vexlaneio.h"
#include "gui/extctrls.h"
#include "mview/animation.h"
#include "mview/iconcache.h"
#include "mview/thumbloader.h"
#include "mview/vexlanemio.h"
#include "proc/proc.h"
#include "resample/resample.h"
#include "view/transitions.h"
#include "core/geometry.h"
#include "winui/win_types.h"

// ---------------------------------------------------------------------------
// Creation and destruction

TVexlaneMView::TVexlaneMView(TComponent* Owner) : TVXView(Owner) {
  // At design time the disk setting itself is switched off, not only ignored, so later store
  // rebuilds and SetImageCacheUseDisk see it as off.
  if (InState(csDesigning)) fImageCacheUseDisk = false;
  // Paired with VXFreeGDIPlusLibrary at the end of the destructor.
  VXLoadGDIPlusLibrary();
  SetBounds(Left(), Top(), 180, 90);
  fSelectionColor = TColor(RGB(160, 160, 255));
  // Bit masks: only selecting answers the mouse, and only moving the selection answers the keys.
  fMouseInteract = TVXMMouseInteract(1u << mmiSelect);
  fKeyInteract = TVXMKeyInteract(1u << mkiMoveSelected);
  fThumbnailsBackground = clBtnFace;
  fThumbnailsBackgroundSelected = clBtnFace;
  fThumbnailsBorderColor = clBtnFace;
  fThumbnailsInternalBorderColor = TColor(RGB(0, 0, 0));
  fSoftShadow.Enabled = false;
  fSoftShadow.Radius = 3.0;
  fSoftShadow.OffsetX = 3;
  fSoftShadow.OffsetY = 3;
  fSoftShadow.Intensity = 100;
  fSoftShadow.ShadowColor = TRGB{0, 0, 0};
  // Bit vxtxStretchSmallImages is what EnableResamplingOnMinor reads, so by default ReduceForStore
  // also resizes images smaller than the cell in the vxtThumb store.
  fThumbnailOptionsEx = VXThumbOpt(vxtxShowIconForUnknownFormat) | VXThumbOpt(vxtxShowIconWhileLoading) |
                        VXThumbOpt(vxtxEnableInternalIcons) | VXThumbOpt(vxtxStretchSmallImages);
  // The stores come first; CreateStores reads fImageCacheUseDisk and fImageCacheSize, which
  // already hold their member defaults here.
  CreateStores();
  fIconList = std::make_unique<TVXCachedIconList>(this, fIconCacheCapacity);
  // A raw owned pointer; the destructor deletes it.
  fVexlaneIO = new TVexlaneIO(nullptr);
  fTopTextFont = std::make_unique<TFont>();
  fBottomTextFont = std::make_unique<TFont>();
  fInfoTextFont = std::make_unique<TFont>();
  fTransition = std::make_unique<TVXTransitionEffects>(this);
  fGestures = std::make_unique<TVXMViewerGestures>();
}

TVexlaneMView::~TVexlaneMView() {
  // Set before anything is torn down: UpdateEx returns at once and DoImageDeselect stays silent
  // while the selection and images go below.
  fDestroying = true;
  Destroying();
  // No repaint of the layout while the viewer goes.
  if (fAnimationTimer) fAnimationTimer->SetEnabled(false);
  fPlaying = false;
  // Timer id 1 is killed only while the window exists; without a handle there is nothing to kill.
  if (fPlayTimer != 0 && HandleAllocated()) KillTimer(Handle(), UINT_PTR(1));
  fPlayTimer = 0;
  if (fTransition) fTransition->Stop();
  // Attached components let go while the viewer is whole.
  CallBitmapDestroyEvents();
  // The loaders end before anything of the viewer's goes: one finishing
  // meanwhile would store its image into what is being taken apart.
  ShutDownLoaders();
  // The held selected bitmap goes back before the images and stores it points into are deleted.
  ClearSelection();
  fMultiOnDemands.clear();
  delete fVexlaneMIO;
  fVexlaneMIO = nullptr;
  delete fVexlaneProc;
  fVexlaneProc = nullptr;
  DeleteAllImages();
  fMultiSelectedImages.clear();
  // The stores go only after DeleteAllImages, because each record's handles point into them.
  fImageList.reset();
  fCacheList.reset();
  fIconList.reset();
  fImageInfo.clear();
  delete fVexlaneIO;
  fVexlaneIO = nullptr;
  fDefaultFileIcon.reset();
  fMissingFileIcon.reset();
  fTopTextFont.reset();
  fBottomTextFont.reset();
  fInfoTextFont.reset();
  fAnimationTimer.reset();
  fAnimation.reset();
  VXFreeGDIPlusLibrary();
}

void TVexlaneMView::CreateStores() {
  // Design time always keeps the stores in memory, whatever the flag says.
  const bool disk = fImageCacheUseDisk && !InState(csDesigning);
  fImageList = std::make_unique<TVXVirtualImageList>("ILIST", disk);
  // Only "ILIST" gets the in-memory limit; "ICACHE" keeps its own default.
  fImageList->SetMaxImagesInMemory(fImageCacheSize);
  fCacheList = std::make_unique<TVXVirtualImageList>("ICACHE", disk);
}

// ---------------------------------------------------------------------------
// Base control

void TVexlaneMView::SetBackground(TColor Value) {
  TVXView::SetBackground(Value);
  // Update re-lays out with the cell bitmaps dropped, so cells drawn over the old colour are
  // redrawn.
  Update();
}

void TVexlaneMView::Update() {
  // The animated layout learns the image count before the update, so its cards match the list
  // being laid out.
  AnimationCount();
  UpdateEx(true, false);
}

void TVexlaneMView::CallBitmapChangeEvents() {
  TVXView::CallBitmapChangeEvents();
  // Listeners called by the base see the last operation; anything reading it afterwards gets 0.
  fLastImOp = 0;
}

// Locks nest; each LockPaint needs its own unlock.
void TVexlaneMView::LockPaint() { ++fLockPaint; }

// Extra unlocks at 0 are ignored. Releasing the last lock runs one full update: cell bitmaps
// dropped, and the selection scrolled into view when fSelectedImageAlwaysVisible is set.
int32_t TVexlaneMView::UnLockPaint() {
  if (fLockPaint > 0) {
    --fLockPaint;
    if (fLockPaint == 0) {
      AnimationCount();
      UpdateEx(true, fSelectedImageAlwaysVisible);
    }
  }
  return fLockPaint;
}

// Lowers the paint lock without the update that UnLockPaint runs at 0, so the caller decides when
// to repaint.
int32_t TVexlaneMView::NPUnLockPaint() {
  if (fLockPaint > 0) --fLockPaint;
  return fLockPaint;
}

int32_t TVexlaneMView::UnLockUpdate() {
  if (fLockUpdate > 0) {
    --fLockUpdate;
    // UpdateEx still returns early while a paint lock is held, so the layout only updates when
    // both counts are 0.
    if (fLockUpdate == 0) {
      AnimationCount();
      UpdateEx(true, fSelectedImageAlwaysVisible);
    }
  }
  return fLockUpdate;
}

void TVexlaneMView::UpdateEx(bool bUpdateCache, bool bRespositionSelection) {
  // Any lock, a pass already running, destruction, or a missing window makes the call a no-op;
  // nothing is queued for later.
  if (fLockPaint > 0 || fLockUpdate > 0 || fUpdating || fDestroying || !HandleAllocated()) return;
  const TComponentState allowed = VXStateBit(csDesigning) | VXStateBit(csFreeNotification);
  // Any component state other than designing and free notification, for example loading, skips the
  // update.
  if ((ComponentState() & ~allowed) != 0) return;
  if (Parent() == nullptr && ParentWindow() == nullptr) return;
  // At design time no layout pass runs; only the scroll and invalidate below happen.
  if (!InState(csDesigning)) {
    // Re-entry guard: a bitmap-change listener that calls Update during this pass returns at once.
    fUpdating = true;
    try {
      if (bUpdateCache) ClearCache();
      LayoutPasses();
      AnimationFollow();
      CallBitmapChangeEvents();
    } catch (...) {
      fUpdating = false;
      throw;
    }
    fUpdating = false;
    // Counts only passes that reached their end.
    ++fUpdateCount;
  }
  if (bRespositionSelection) ScrollSelectionIntoView();
  Invalidate();
}

// ---------------------------------------------------------------------------
// Owned components and events

TVexlaneMIO* TVexlaneMView::GetMIO() {
  // Made on first use. The callbacks are copied in now; the SetOn* setters keep them in step
  // afterwards. Until release, the unique_ptr frees the component if a setup step throws.
  if (fVexlaneMIO == nullptr) {
    auto mio = std::make_unique<TVexlaneMIO>(nullptr);
    mio->SetAttachedMView(this);
    mio->OnProgress = fOnProgress;
    mio->OnFinishWork = fOnFinishWork;
    mio->OnAcquireBitmap = fOnAcquireBitmap;
    fVexlaneMIO = mio.release();
  }
  return fVexlaneMIO;
}

TVexlaneProc* TVexlaneMView::GetProc() {
  // The processor works on the selected image, so with no selection image 0 is selected first.
  if (fSelectedItem == -1) SetSelectedImage(0);
  if (fVexlaneProc == nullptr) {
    fVexlaneProc = new TVexlaneProc(nullptr);
    fVexlaneProc->SetAttachedVexlane(this);
    fVexlaneProc->OnProgress = fOnProgress;
    fVexlaneProc->OnFinishWork = fOnFinishWork;
    // An undo of an image restores the saved bitmap. The selected image is restored into the held
    // bitmap. Any other image is restored into its lent store bitmap, then released with
    // saveChanges, which writes it back and drops its cell bitmap.
    fVexlaneProc->OnUndoRedoEvent = [this](void*, bool, TVXUndoSource Source, void* UndoObj, int32_t iIndex,
                                           bool& bHandled) {
      if (Source != vxuImage || iIndex < 0 || UndoObj == nullptr) return;
      bHandled = true;
      auto* restored = static_cast<TVXBitmap*>(UndoObj);
      if (iIndex == fSelectedItem) {
        if (TVXBitmap* b = GetVXBitmap()) b->Assign(restored);
      } else if (TVXBitmap* b = GetTVXBitmap(iIndex)) {
        b->Assign(restored);
        ReleaseBitmap(iIndex, true);
      }
      Update();
    };
  }
  // Set on every call, since the selection may have moved since the processor was made.
  fVexlaneProc->SetMViewIndex(fSelectedItem);
  if (fSelectedBitmap == nullptr) fVexlaneProc->SetAttachedVexlane(this);
  return fVexlaneProc;
}

// The setter stores the value and forwards it to components that already exist; ones made later
// copy it in GetMIO or GetProc.
void TVexlaneMView::SetOnProgress(TVXProgressEvent Value) {
  fOnProgress = Value;
  if (fVexlaneMIO) fVexlaneMIO->OnProgress = Value;
  if (fVexlaneProc) fVexlaneProc->OnProgress = Value;
}

void TVexlaneMView::SetOnFinishWork(TNotifyEvent Value) {
  fOnFinishWork = Value;
  if (fVexlaneMIO) fVexlaneMIO->OnFinishWork = Value;
  if (fVexlaneProc) fVexlaneProc->OnFinishWork = Value;
}

void TVexlaneMView::SetOnAcquireBitmap(TVXAcquireBitmapEvent Value) {
  fOnAcquireBitmap = Value;
  if (fVexlaneMIO) fVexlaneMIO->OnAcquireBitmap = Value;
  // OnAcquireBitmap reaches the multi-frame I/O and the viewer's own I/O; the processor does not
  // receive it.
  if (fVexlaneIO) fVexlaneIO->OnAcquireBitmap = Value;
}

void TVexlaneMView::DoViewChange(int32_t Change) {
  // Only what the user did moves the view for the listeners.
  if (OnViewChange && fUserAction) OnViewChange(this, Change);
}

void TVexlaneMView::DoImageSelect(int32_t idx) {
  // Like DoViewChange, this fires only during a user action.
  if (OnImageSelect && fUserAction) OnImageSelect(this, idx);
}

void TVexlaneMView::DoImageDeselect(int32_t idx) {
  // It also stays silent during destruction, when the selection is cleared.
  if (OnImageDeselect && fUserAction && !fDestroying) OnImageDeselect(this, idx);
}

// ---------------------------------------------------------------------------
// Settings

int32_t VXClampCellExtent(double v) {
  // v == v is false only for NaN.
  if (!(v == v)) return 0;
  // Example: 1e9 becomes 16777216 (1 << 24), and -1e9 becomes -16777216.
  return int32_t(std::clamp(v, -double(VXM_MAX_CELL_EXTENT), double(VXM_MAX_CELL_EXTENT)));
}

int32_t TVexlaneMView::TextBlockWidth() const {
  // Only vxmsFlatAndWide has a text block beside the image.
  if (fStyle != vxmsFlatAndWide) return 0;
  // The image width at the current zoom. Example: a width of 100 at zoom 150 gives 150.
  const int32_t s = VXClampCellExtent(double(fThumbWidth) * fZoom / 100.0);
  // Example: client width 800, s 150, border 4 gives 800 - 150 - 8 = 642.
  const int32_t avail = const_cast<TVexlaneMView*>(this)->ClientWidth() - s - 2 * fHorizBorder;
  // An explicit width of 0 or more wins. Otherwise one column takes the whole space left, and more
  // columns take 3 x s (450 in the example).
  const int32_t block = fTextBlockWidth >= 0 ? fTextBlockWidth : (fGridWidth == 1 ? avail : 3 * s);
  // Never wider than the space left: min(642, 450) = 450.
  return std::min(avail, block);
}

int32_t TVexlaneMView::ThumbWidth() const {
  // Text block plus image width. In the example, 450 + 150 = 600.
  return VXClampCellExtent(double(TextBlockWidth()) + double(fThumbWidth) * fZoom / 100.0);
}

int32_t TVexlaneMView::ThumbHeight() const { return VXClampCellExtent(double(fThumbHeight) * fZoom / 100.0); }

void TVexlaneMView::SetThumbWidth(int32_t Value) { SetThumbnailSize(Value, fThumbHeight); }

void TVexlaneMView::SetThumbHeight(int32_t Value) { SetThumbnailSize(fThumbWidth, Value); }

// The cell bitmaps are dropped here directly, because Update's own clearing is skipped while a
// lock is held.
void TVexlaneMView::SetThumbnailSize(int32_t width, int32_t height) {
  fThumbWidth = VXClampCellExtent(width);
  fThumbHeight = VXClampCellExtent(height);
  ClearCache();
  Update();
}

void TVexlaneMView::SetHorizBorder(int32_t Value) {
  fHorizBorder = VXClampCellExtent(Value);
  Update();
}

void TVexlaneMView::SetVertBorder(int32_t Value) {
  fVertBorder = VXClampCellExtent(Value);
  Update();
}

void TVexlaneMView::SetStoreType(TVXStoreType Value) {
  fStoreType = Value;
  // Fast thumbnails force image caching and, when no display filter is chosen, fast linear display
  // filtering. Nothing is undone when another type is chosen later.
  if (Value == vxtFastThumb) {
    fEnableImageCaching = true;
    if (fThumbnailDisplayFilter == rfNone) fThumbnailDisplayFilter = rfFastLinear;
  }
}

void TVexlaneMView::SetImageCacheSize(int32_t Value) {
  fImageCacheSize = Value;
  // The new limit reaches the live store at once.
  fImageList->SetMaxImagesInMemory(Value);
}

void TVexlaneMView::SetImageCacheUseDisk(bool Value) {
  // The stores have to be rebuilt for the new setting, so Clear discards every image.
  if (Value == fImageCacheUseDisk) return;
  fImageCacheUseDisk = Value;
  Clear();
}

// ---------------------------------------------------------------------------
// Stores

void TVexlaneMView::ClearImageCache(int32_t idx) {
  // Loaders store into records from their own threads, so handles are read and cleared only under
  // this lock.
  std::lock_guard<std::recursive_mutex> lock(fThreadCS);
  TVXImageInfo* r = Rec(idx);
  if (r == nullptr || r->cacheImage == nullptr) return;
  fCacheList->Delete(r->cacheImage);
  r->cacheImage = nullptr;
}

void TVexlaneMView::ClearCache() {
  for (int32_t i = 0; i < ImageCount(); ++i) ClearImageCache(i);
  if (fIconList) fIconList->Clear();
}

void TVexlaneMView::PrepareSpaceFor(int32_t Width, int32_t Height, int32_t Bitcount, int32_t ImageCount) {
  fImageList->PrepareSpaceFor(Width, Height, Bitcount, ImageCount);
}

// Order matters. The selection goes first, which gives back the held bitmap. The loaders stop next
// so none stores into a record being deleted. The stores are rebuilt only after no record points
// into them.
void TVexlaneMView::Clear() {
  ClearSelection();
  StopBackgroundLoads();
  DeleteAllImages();
  {
    std::lock_guard<std::recursive_mutex> lock(fThreadCS);
    fMultiOnDemands.clear();
    CreateStores();
    fIconList->Clear();
  }
  Update();
}

int32_t TVexlaneMView::GetImageWidth(int32_t idx) {
  std::lock_guard<std::recursive_mutex> lock(fThreadCS);
  TVXImageInfo* r = Rec(idx);
  // Gives 0 out of range or while the image is not loaded.
  return r != nullptr && r->image != nullptr ? fImageList->GetImageWidth(r->image) : 0;
}

int32_t TVexlaneMView::GetImageHeight(int32_t idx) {
  std::lock_guard<std::recursive_mutex> lock(fThreadCS);
  TVXImageInfo* r = Rec(idx);
  return r != nullptr && r->image != nullptr ? fImageList->GetImageHeight(r->image) : 0;
}

int32_t TVexlaneMView::GetImageOriginalWidth(int32_t idx) {
  std::lock_guard<std::recursive_mutex> lock(fThreadCS);
  TVXImageInfo* r = Rec(idx);
  if (r == nullptr) return 0;
  if (r->image != nullptr) return fImageList->GetImageOriginalWidth(r->image);
  // When the image is unloaded but its cell bitmap remains, the cache store still knows the
  // original size.
  if (r->cacheImage != nullptr) return fCacheList->GetImageOriginalWidth(r->cacheImage);
  return 0;
}

int32_t TVexlaneMView::GetImageOriginalHeight(int32_t idx) {
  std::lock_guard<std::recursive_mutex> lock(fThreadCS);
  TVXImageInfo* r = Rec(idx);
  if (r == nullptr) return 0;
  if (r->image != nullptr) return fImageList->GetImageOriginalHeight(r->image);
  if (r->cacheImage != nullptr) return fCacheList->GetImageOriginalHeight(r->cacheImage);
  return 0;
}

void TVexlaneMView::SetImageOriginalWidth(int32_t idx, int32_t Value) {
  std::lock_guard<std::recursive_mutex> lock(fThreadCS);
  TVXImageInfo* r = Rec(idx);
  // Does nothing while the image is not loaded; the value lives in the store entry.
  if (r != nullptr && r->image != nullptr) fImageList->SetImageOriginalWidth(r->image, Value);
}

void TVexlaneMView::SetImageOriginalHeight(int32_t idx, int32_t Value) {
  std::lock_guard<std::recursive_mutex> lock(fThreadCS);
  TVXImageInfo* r = Rec(idx);
  if (r != nullptr && r->image != nullptr) fImageList->SetImageOriginalHeight(r->image, Value);
}

int32_t TVexlaneMView::GetImageBitCount(int32_t idx) {
  std::lock_guard<std::recursive_mutex> lock(fThreadCS);
  TVXImageInfo* r = Rec(idx);
  if (r == nullptr) return 0;
  if (r->image != nullptr) return fImageList->GetImageBitCount(r->image);
  if (r->cacheImage != nullptr) return fCacheList->GetImageBitCount(r->cacheImage);
  return 0;
}

// Layout fields, read without the loader lock.
int32_t TVexlaneMView::GetImageX(int32_t idx) const {
  const TVXImageInfo* r = Rec(idx);
  return r ? r->X : 0;
}
int32_t TVexlaneMView::GetImageY(int32_t idx) const {
  const TVXImageInfo* r = Rec(idx);
  return r ? r->Y : 0;
}
int32_t TVexlaneMView::GetImageRow(int32_t idx) const {
  const TVXImageInfo* r = Rec(idx);
  return r ? r->row : 0;
}
int32_t TVexlaneMView::GetImageCol(int32_t idx) const {
  const TVXImageInfo* r = Rec(idx);
  return r ? r->col : 0;
}

void TVexlaneMView::CopyToVXBitmap(int32_t idx, TVXBitmap* bmp) {
  std::lock_guard<std::recursive_mutex> lock(fThreadCS);
  TVXImageInfo* r = Rec(idx);
  if (r == nullptr || bmp == nullptr) return;
  // LoadImageNow takes the same recursive lock again, which is allowed because this thread already
  // holds it.
  if (r->image == nullptr) LoadImageNow(idx);
  if (r->image != nullptr) fImageList->CopyToVXBitmap(r->image, bmp);
}

TVXBitmap* TVexlaneMView::GetTVXBitmap(int32_t idx) {
  std::lock_guard<std::recursive_mutex> lock(fThreadCS);
  TVXImageInfo* r = Rec(idx);
  if (r == nullptr) return nullptr;
  if (r->image == nullptr) LoadImageNow(idx);
  // The bitmap stays lent until ReleaseBitmap; nullptr when loading failed.
  return r->image != nullptr ? fImageList->GetBitmap(r->image) : nullptr;
}

TBitmap* TVexlaneMView::GetBitmap(int32_t idx) {
  TVXBitmap* b = GetTVXBitmap(idx);
  return b != nullptr ? b->VclBitmap() : nullptr;
}

void TVexlaneMView::ReleaseBitmap(int32_t idx, bool saveChanges) {
  std::lock_guard<std::recursive_mutex> lock(fThreadCS);
  TVXImageInfo* r = Rec(idx);
  if (r == nullptr || r->image == nullptr) return;
  fImageList->ReleaseBitmapByImage(r->image, saveChanges);
  // The cell bitmap is dropped so the next paint redraws from the possibly changed image.
  ClearImageCache(idx);
}

// The selected image's bitmap, held between selection changes.
TVXBitmap* TVexlaneMView::GetVXBitmap() {
  if (fSelectedItem < 0) return nullptr;
  // Fetched once per selection and kept until ReleaseSelectedBitmap or ForgetSelectedBitmap gives
  // it back.
  if (fSelectedBitmap == nullptr) {
    fSelectedBitmap = GetTVXBitmap(fSelectedItem);
    fSelectedBitmapIdx = fSelectedItem;
  }
  return fSelectedBitmap;
}

TBitmap* TVexlaneMView::GetBitmap() {
  TVXBitmap* b = GetVXBitmap();
  return b != nullptr ? b->VclBitmap() : nullptr;
}

void TVexlaneMView::ReleaseSelectedBitmap() {
  if (fSelectedBitmap == nullptr) return;
  {
    std::lock_guard<std::recursive_mutex> lock(fThreadCS);
    // Written back: changes made through GetVXBitmap are kept.
    fImageList->ReleaseBitmap(fSelectedBitmap, true);
  }
  fSelectedBitmap = nullptr;
  fSelectedBitmapIdx = -1;
}

void TVexlaneMView::ForgetSelectedBitmap() {
  // The loan goes back unchanged: its image was replaced.
  if (fSelectedBitmap == nullptr) return;
  {
    std::lock_guard<std::recursive_mutex> lock(fThreadCS);
    fImageList->ReleaseBitmap(fSelectedBitmap, false);
  }
  fSelectedBitmap = nullptr;
  fSelectedBitmapIdx = -1;
}

// ---------------------------------------------------------------------------
// Storing a bitmap

namespace {

// A copy of Src whose fully transparent pixels are grey, for the reduction.
std::unique_ptr<TVXBitmap> GreyUnderTransparent(TVXBitmap* Src) {
  auto work = std::make_unique<TVXBitmap>(Src);
  const TRGB grey{128, 128, 128};
  for (int32_t y = 0; y < work->Height(); ++y)
    for (int32_t x = 0; x < work->Width(); ++x)
      if (work->Alpha(x, y) == 0) work->SetPixels(x, y, grey);
  return work;
}

}  // namespace

TVXLoadSettings TVexlaneMView::LoadSettings() const {
  TVXLoadSettings s;
  s.BoxWidth = StoreBoxWidth();
  s.BoxHeight = StoreBoxHeight();
  s.StoreType = fStoreType;
  s.ResampleOnMinor = EnableResamplingOnMinor();
  s.Clipping = fThumbnailClipping;
  s.Filter = fThumbnailResampleFilter;
  s.LoadExifThumbnails = fEnableLoadEXIFThumbnails;
  s.AdjustOrientation = fEnableAdjustOrientation;
  return s;
}

std::unique_ptr<TVXBitmap> TVexlaneMView::ReduceForStore(TVXBitmap* srcImage, const TVXLoadSettings& S) {
  const int32_t w = S.BoxWidth, h = S.BoxHeight;
  const int32_t sw = srcImage->Width(), sh = srcImage->Height();
  bool reduce = false;
  int32_t tw = w, th = h;
  // Only the vxtThumb store reduces. It does so when small images are to be stretched, or when the
  // source exceeds the box.
  if (S.StoreType == vxtThumb && (S.ResampleOnMinor || sw > w || sh > h)) {
    // A 0-sized source keeps tw and th at the box size.
    if (sw > 0 && sh > 0) {
      int32_t cw = 0, ch = 0;
      VXThumbnailSize(sw, sh, w, h, cw, ch, S.Clipping, tw, th);
    }
    // Example: with ResampleOnMinor, a 50x50 source given a 100x100 target is resized; without it,
    // only a source larger than the target is.
    reduce = S.ResampleOnMinor ? (tw != sw || th != sh) : (sw > tw || sh > th);
    // A target under one pixel on either side cancels the reduction.
    if (tw < 1 || th < 1) reduce = false;
  }
  // nullptr tells StoreVXBitmap to keep the image as given.
  if (!reduce) return nullptr;
  {
    // The caller's bitmap stays as given: the grey goes into a working copy.
    std::unique_ptr<TVXBitmap> work;
    TVXBitmap* src = srcImage;
    if (srcImage->HasAlphaChannel()) {
      work = GreyUnderTransparent(srcImage);
      src = work.get();
    }
    auto out = std::make_unique<TVXBitmap>();
    TVXBitmap& target = *out;
    // 1-bit images are averaged into 24-bit, 24-bit images are resampled with the filter, and
    // anything else is stretched nearest-neighbour in its own format.
    if (src->PixelFormat() == vx1g) {
      target.Allocate(tw, th, vx24RGB);
      VXStretch1BitAveraged(src, 0, 0, sw - 1, sh - 1, &target);
    } else if (src->PixelFormat() == vx24RGB && S.Filter != rfNone) {
      target.Allocate(tw, th, vx24RGB);
      VXResampleBitmap(src, &target, S.Filter);
    } else {
      target.Allocate(tw, th, src->PixelFormat());
      VXStretchNearest(src, &target);
    }
    if (src->HasAlphaChannel()) {
      if (!target.HasAlphaChannel()) {
        // The alpha channel is resampled too, with fast linear standing in when the filter is
        // rfNone.
        const TResampleFilter af = S.Filter == rfNone ? rfFastLinear : S.Filter;
        VXResampleBitmap(src->AlphaChannel(), target.AlphaChannel(), af);
      }
      // The channel's full flag is copied from the source.
      target.AlphaChannel()->SetFull(src->AlphaChannel()->Full());
    }
    return out;
  }
}

void TVexlaneMView::SetVXBitmapEx(int32_t idx, TVXBitmap* srcImage) {
  // A null source leaves the image unchanged.
  if (srcImage == nullptr) return;
  StoreVXBitmap(idx, srcImage, LoadSettings());
}

void TVexlaneMView::StoreVXBitmap(int32_t idx, TVXBitmap* srcImage, const TVXLoadSettings& Settings,
                                  std::unique_ptr<TVXBitmap> Owned) {
  std::lock_guard<std::recursive_mutex> lock(fThreadCS);
  TVXImageInfo* r = Rec(idx);
  if (r == nullptr) return;
  // The held selected bitmap is given back unsaved first, since it belongs to the entry about to
  // be deleted.
  if (r->image != nullptr) {
    if (idx == fSelectedItem) ForgetSelectedBitmap();
    fImageList->Delete(r->image);
    r->image = nullptr;
    ClearImageCache(idx);
  }
  // The sizes are taken before any reduction, so the stored original size is the source's.
  const int32_t sw = srcImage->Width(), sh = srcImage->Height();
  std::unique_ptr<TVXBitmap> reduced = ReduceForStore(srcImage, Settings);
  if (reduced) {
    // Only the reduction is stored, so the picture handed over is freed here.
    Owned.reset();  // only the reduction is kept
    r->image = fImageList->AddVXBitmap(std::move(reduced));
  } else if (Owned && Owned.get() == srcImage) {
    r->image = fImageList->AddVXBitmap(std::move(Owned));
  } else {
    // A copy the store holds as it is (written to its file only if it must
    // leave memory).
    r->image = fImageList->AddVXBitmap(std::make_unique<TVXBitmap>(srcImage));
  }
  if (r->image != nullptr) {
    fImageList->SetImageOriginalWidth(r->image, sw);
    fImageList->SetImageOriginalHeight(r->image, sh);
  }
  // Listeners of the selected image learn it changed; the next GetVXBitmap fetches the new bitmap.
  if (idx == fSelectedItem) {
    ForgetSelectedBitmap();
    CallBitmapChangeEvents();
  }
}

void TVexlaneMView::SetVXBitmap(int32_t idx, TVXBitmap* srcImage) {
  if (srcImage == nullptr) return;
  SetVXBitmapEx(idx, srcImage);
  // The cell bitmap is dropped again after storing, and the layout updates without clearing every
  // other cell.
  ClearImageCache(idx);
  UpdateEx(false, false);
}

void TVexlaneMView::SetImageEx(int32_t idx, TBitmap* srcImage) {
  if (srcImage == nullptr) return;
  // A temporary copy; StoreVXBitmap copies or reduces it, since no Owned is passed.
  TVXBitmap tmp;
  tmp.CopyFromTBitmap(srcImage);
  SetVXBitmapEx(idx, &tmp);
}

void TVexlaneMView::SetImage(int32_t idx, TBitmap* srcImage) {
  if (srcImage == nullptr) return;
  SetImageEx(idx, srcImage);
  ClearImageCache(idx);
  UpdateEx(false, false);
}

void TVexlaneMView::SetImage(int32_t idx, int32_t width, int32_t height, TVXPixelFormat PixelFormat) {
  TVXBitmap b;
  // If allocation fails, the image keeps its old picture.
  if (!b.Allocate(width, height, PixelFormat)) return;
  b.Fill(0);
  SetVXBitmap(idx, &b);
}

void TVexlaneMView::SetImageRect(int32_t idx, TBitmap* srcImage, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  if (srcImage == nullptr) return;
  {
    std::lock_guard<std::recursive_mutex> lock(fThreadCS);
    TVXImageInfo* r = Rec(idx);
    if (r == nullptr) return;
    // Only the right and bottom edges are clipped. Example: on a 640-wide source, x2 = 1000
    // becomes 639.
    x2 = std::min(x2, srcImage->Width() - 1);
    y2 = std::min(y2, srcImage->Height() - 1);
    // The old image is deleted even when the rectangle turns out empty, which leaves the entry
    // unloaded.
    if (r->image != nullptr) {
      if (idx == fSelectedItem) ForgetSelectedBitmap();
      fImageList->Delete(r->image);
      r->image = nullptr;
    }
    // Inclusive bounds: x1 = 10 and x2 = 19 give a width of 10.
    if (x2 >= x1 && y2 >= y1) r->image = fImageList->AddBitmapRect(srcImage, x1, y1, x2 - x1 + 1, y2 - y1 + 1);
    if (r->image != nullptr) {
      // The original size recorded is the whole source's, not the rectangle's.
      fImageList->SetImageOriginalWidth(r->image, srcImage->Width());
      fImageList->SetImageOriginalHeight(r->image, srcImage->Height());
    }
  }
  if (idx == fSelectedItem) {
    ForgetSelectedBitmap();
    CallBitmapChangeEvents();
  }
  ClearImageCache(idx);
  UpdateEx(false, false);
}

void TVexlaneMView::SetImageRect(int32_t idx, TVXBitmap* srcImage, int32_t x1, int32_t y1, int32_t x2,
                                 int32_t y2) {
  // A reversed rectangle is ignored; unlike the TBitmap overload, nothing is clipped here.
  if (srcImage == nullptr || x2 < x1 || y2 < y1) return;
  // Inclusive: x1 = 0 and x2 = 31 give w = 32.
  const int32_t w = x2 - x1 + 1, h = y2 - y1 + 1;
  TVXBitmap cell;
  if (!cell.Allocate(w, h, srcImage->PixelFormat())) return;
  // Zero-filled first, so any part the copy does not reach stays 0.
  cell.Fill(0);
  // The palette is copied so indexed formats keep their colours.
  srcImage->CopyPaletteTo(&cell);
  srcImage->CopyRectTo(&cell, x1, y1, 0, 0, w, h);
  if (srcImage->HasAlphaChannel()) {
    TVXBitmap* a = cell.AlphaChannel();
    a->Fill(0);
    srcImage->AlphaChannel()->CopyRectTo(a, x1, y1, 0, 0, w, h);
    // SyncFull recomputes the full flag after the partial copy.
    a->SyncFull();
  }
  SetVXBitmap(idx, &cell);
}
