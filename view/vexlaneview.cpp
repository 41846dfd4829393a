// The single-image viewer: composition, life cycle, the update cycle, paint
// and update locks, cursors, owned components and the window messages that
// are not about zooming and scrolling.
#include "view/vexlaneview.h"

#include <cmath>
#include <stdexcept>

#include "core/bitmap.h"
#include "core/gdiplus.h"
#include "core/settings.h"
#include "core/mask.h"
#include "core/vision.h"
#include "gui/extctrls.h"
#include "gui/cursors.h"
#include "gui/forms.h"
#include "io/vexlaneio.h"
#include "proc/proc.h"
#include "winui/drawdib.h"
#include "winui/win_paint.h"
#include "winui/win_window.h"

namespace {

// The viewer cursors: screen id and the program's cursor resource.
struct TViewCursor {
  TCursor Id;
  const char* Resource;
};
// Each entry pairs a screen cursor id with a resource name. RegisterCursors loads the entries in
// table order.
constexpr TViewCursor kViewCursors[] = {
    {1778, "ZOOMMENO"}, {1779, "ZOOMPIU"}, {1780, "CROCE"},   {1781, "GOMMA"},   {1782, "MANO"},
    {1783, "PENNA"},    {1784, "CROCE1"},  {1785, "CROCE3"},  {1786, "MOVE2"},   {1787, "MOVEY"},
    {1788, "MOVE1"},    {1789, "MOVEX"},   {1790, "MOVE"},    {1791, "CROCE3+"}, {1792, "CROCE3-"},
    {1793, "CROCE2"},   {1794, "CROCE2+"}, {1795, "CROCE2-"}, {1796, "CROCE2-"}, {1797, "1795"},
    {1798, "1796"},     {1799, "1797"},    {1800, "1798"},    {1801, "1799"},    {1802, "1800"},
    {1803, "1801"},     {1804, "1802"},    {1805, "1803"},    {1806, "1803"},    {1807, "1805"},
    {1808, "1806"},     {1809, "1807"},    {1810, "1808"},    {1811, "ROT1"},    {1812, "ROT2"},
    {1813, "ROT3"},     {1814, "ROT4"}};
// Pins the table at 37 entries, so an entry added or dropped by mistake fails to compile.
static_assert(std::size(kViewCursors) == 37);

}  // namespace

// ---------------------------------------------------------------------------
// Creation and destruction

TVexlaneView::TVexlaneView(TComponent* Owner) : TVXView(Owner) {
  // Setup steps such as SetBounds and SetDPI may call Update. The lock turns those calls into
  // no-ops until the final UnLockUpdate runs a single Update.
  LockUpdate();
  try {
    ClearCoordinateTables();
    fUpdateReason = vxurDefault;
    fLegacyBitmap = true;
    if (InState(csDesigning)) VXUnloadVisionLibrary();
    VXLoadGDIPlusLibrary();
    // The image lives in a 24-bit platform bitmap of the control's size,
    // which the image object keeps.
    auto* bmp = new TVXBitmap();
    bmp->SetLocation(vxTBitmap);
    // A control without size leaves the bitmap unallocated. fMaxLayerWidth and fMaxLayerHeight
    // then take whatever size it reports.
    if (Width() > 0 && Height() > 0) bmp->Allocate(Width(), Height(), vx24RGB);
    fVXBitmap = bmp;
    fBitmap = bmp->VclBitmap();
    fMaxLayerWidth = bmp->Width();
    fMaxLayerHeight = bmp->Height();
    auto layer0 = std::make_unique<TVXLayer>(this, bmp, true);
    // Layer 0 draws no box and is locked.
    layer0->SetVisibleBox(false);
    layer0->SetLocked(true);
    fLayers.push_back(std::move(layer0));
    fLayersCurrent = 0;
    // Automatic interaction cursors and cursor registration happen only for an owned viewer.
    fAutoCursors = Owner != nullptr;
    if (Owner != nullptr) RegisterCursors();
    SetBounds(Left(), Top(), 105, 105);
    TVXVexlaneGlobalSettings* s = VXGetGlobalSettings();
    SetDPI(s->DefaultDPIX(), s->DefaultDPIY());
    // The selection polygon uses the selection colours and is made animated and sizeable.
    fHPolySel = AnimPolygonNew(fSelColor1, fSelColor2, true, true);
    FitSelectionMaskToImage();
  } catch (...) {
    // On failure the lock count is forced to 0 rather than decremented, then the exception goes
    // on.
    fUpdateLocked = 0;
    throw;
  }
  // Drops the lock to 0 and runs the first full Update.
  UnLockUpdate();
}

TVexlaneView::~TVexlaneView() {
  Destroying();
  // Attached components let go while the viewer is whole: one may first
  // wait for its requests, which still reach the viewer.
  CallBitmapDestroyEvents();
  fSmoothScrolling = false;  // the smooth timers go without an event
  fSmoothScrollTimer.reset();
  fSmoothZoomTimer.reset();
  fPostFrames.clear();
  // Puts the current bitmap back into its layer before the components and layers go.
  SyncLayers();
  StopPlayTimer();
  fTransition.reset();
  // Unlinks this viewer's own navigator. If this viewer is itself another viewer's navigator, that
  // source is unlinked too, so it keeps no pointer to a freed viewer.
  SetNavigator(nullptr, 0);
  if (fNavigatorSource != nullptr && fNavigatorSource->fNavigator == this) fNavigatorSource->SetNavigator(nullptr, 0);
  // The components unregister themselves as they go.
  delete fVexlaneIO;
  fVexlaneIO = nullptr;
  delete fVexlaneProc;
  fVexlaneProc = nullptr;
  fTBitmap.reset();
  fAnimPolyTimer.reset();
  fHPolySel = nullptr;
  fAnimPoly.clear();
  // The DrawDib handle is closed only when one was opened.
  if (fHDrawDib != nullptr) DrawDibClose(fHDrawDib);
  fSelectionMask.reset();
  fSavedSelection.clear();
  fLayers.clear();
  // These pointed into the current layer's bitmap, which went with the layers.
  fBitmap = nullptr;
  fVXBitmap = nullptr;
  // Pairs with the load in the constructor.
  VXFreeGDIPlusLibrary();
}

void TVexlaneView::RegisterCursors() {
  // Nothing is registered without a Screen.
  if (Screen == nullptr) return;
  for (const TViewCursor& c : kViewCursors) Screen->SetCursors(c.Id, LoadCursorW(HInstance, c.Resource));
}

// ---------------------------------------------------------------------------
// Owned components

TVexlaneIO* TVexlaneView::IO() {
  // Created on first use. The stored events are copied in at that point, and the event setters
  // keep them in step afterwards.
  if (fVexlaneIO == nullptr) {
    fVexlaneIO = new TVexlaneIO(this);
    fVexlaneIO->SetAttachedVexlane(this);
    fVexlaneIO->OnProgress = fOnProgress;
    fVexlaneIO->OnFinishWork = fOnFinishWork;
    fVexlaneIO->OnAcquireBitmap = fOnAcquireBitmap;
  }
  return fVexlaneIO;
}

TVexlaneProc* TVexlaneView::Proc() {
  if (fVexlaneProc == nullptr) {
    // The processing component gets the undo event; the acquire event goes only to the I/O
    // component.
    fVexlaneProc = new TVexlaneProc(this);
    fVexlaneProc->SetAttachedVexlane(this);
    fVexlaneProc->OnProgress = fOnProgress;
    fVexlaneProc->OnFinishWork = fOnFinishWork;
    fVexlaneProc->OnSaveUndo = fOnSaveUndo;
  }
  return fVexlaneProc;
}

void TVexlaneView::Notification(TComponent* AComponent, TOperation Operation) {
  TVXView::Notification(AComponent, Operation);
  // Only removals matter; insertions need no bookkeeping.
  if (Operation != opRemove) return;
  if (AComponent == fNavigator) fNavigator = nullptr;
  if (AComponent == fNavigatorSource) {
    fNavigatorSource = nullptr;
    // The source is gone, so this viewer no longer serves as a navigator.
    fIsNavigator = false;
  }
  // A posting target that goes ends its postings.
  for (size_t i = fPostFrames.size(); i-- > 0;)
    if (fPostFrames[i]->FTarget == AComponent) fPostFrames.erase(fPostFrames.begin() + std::ptrdiff_t(i));
  // Owned components freed by someone else are forgotten.
  if (AComponent == fVexlaneIO) fVexlaneIO = nullptr;
  if (AComponent == fVexlaneProc) fVexlaneProc = nullptr;
}

void TVexlaneView::SetOnProgress(TVXProgressEvent Value) {
  // The value is kept for components made later and forwarded to those that already exist.
  fOnProgress = Value;
  if (fVexlaneIO) fVexlaneIO->OnProgress = Value;
  if (fVexlaneProc) fVexlaneProc->OnProgress = Value;
}

void TVexlaneView::SetOnFinishWork(TNotifyEvent Value) {
  fOnFinishWork = Value;
  if (fVexlaneIO) fVexlaneIO->OnFinishWork = Value;
  if (fVexlaneProc) fVexlaneProc->OnFinishWork = Value;
}

void TVexlaneView::SetOnAcquireBitmap(TVXAcquireBitmapEvent Value) {
  fOnAcquireBitmap = Value;
  if (fVexlaneIO) fVexlaneIO->OnAcquireBitmap = Value;
}

void TVexlaneView::SetOnSaveUndo(TVXSaveUndoEvent Value) {
  fOnSaveUndo = Value;
  if (fVexlaneProc) fVexlaneProc->OnSaveUndo = Value;
}

// ---------------------------------------------------------------------------
// Update and locking

void TVexlaneView::Update() {
  // Skipped while locked or in design mode.
  if (fUpdateLocked > 0 || InState(csDesigning)) return;
  // Any component state bit other than csFreeNotification (loading, reading, destroying and the
  // like) also skips the update.
  if ((ComponentState() & ~VXStateBit(csFreeNotification)) != 0) return;
  // The outer flag is restored afterwards, so a nested Update does not clear it early. WMSize
  // reads the flag to ignore resizes caused by the update's own scroll-bar changes.
  const bool outerInside = fInsideUpdate;
  fInsideUpdate = true;
  try {
    RunUpdate();
  } catch (...) {
    fUpdateReason = vxurDefault;
    fInsideUpdate = outerInside;
    throw;
  }
  // The reason goes back to vxurDefault after every update, including a nested one. After the
  // relayout Update below, the navigator check therefore sees vxurDefault.
  fUpdateReason = vxurDefault;
  fInsideUpdate = outerInside;
}

void TVexlaneView::RunUpdate() {
  // The mask paintings made since the last update.
  if (fUpdate_MaskCache >= 0 && fUpdate_MaskCache < LayersCount()) {
    fLayers[size_t(fUpdate_MaskCache)]->SetCachedLayerMask(nullptr);
  } else {
    for (const auto& l : fLayers) l->SetCachedLayerMask(nullptr);
  }
  fUpdate_MaskCache = -1;
  // Brings fMaxLayerWidth and fMaxLayerHeight up to date before the automatic zoom reads them.
  SyncLayers();

  // Automatic zoom.
  if ((fAutoFit || fAutoStretch || fAutoShrink) && fMaxLayerWidth != 0 && fMaxLayerHeight != 0) {
    // Announces change kind 2 with the zoom as it was before.
    DoViewChanging(2, fZoomX);
    int32_t mx, my;
    switch (fBackgroundStyle) {
      case vxbsCropped:
        mx = VXGetGlobalSettings()->EdgeX();
        my = VXGetGlobalSettings()->EdgeY();
        break;
      case vxbsCropShadow: mx = my = 5; break;
      case vxbsSoftShadow: mx = my = 9; break;
      default:
        // Half the non-client border. For example, Width 105 with a client width of 101 gives a
        // margin of 2.
        mx = (Width() - GetClientWidth()) / 2;
        my = (Height() - GetClientHeight()) / 2;
        break;
    }
    double z = 100;
    // An image of 1 x 1 keeps 100 %.
    if (fMaxLayerWidth >= 2 || fMaxLayerHeight >= 2)
      z = AutoZoomValue(fMaxLayerWidth, fMaxLayerHeight, GetClientWidth() - 2 * mx, GetClientHeight() - 2 * my,
                        fAutoStretch || fAutoFit, fAutoShrink || fAutoFit);
    // The zoom never goes below 1 %.
    if (z < 1) z = 1;
    // The no-update setter avoids re-entering Update. The visible rectangles and coordinate tables
    // are then rebuilt here explicitly.
    SetZoomNoUpdate(z);
    UpdateVisibleRects();
    UpdateCoordinateTables();
    DoViewChange(1);
    // Both counters restart at 0 after this zoom change.
    fStable = 0;
    fStable2 = 0;
  }

  // A new image size; an alpha channel of another size is made opaque anew.
  if (fVXBitmap && (fVXBitmap->Width() != fBitmapWidth || fVXBitmap->Height() != fBitmapHeight)) {
    fBitmapWidth = fVXBitmap->Width();
    fBitmapHeight = fVXBitmap->Height();
  }
  // The selection mask follows the image's size (content kept while a
  // selection exists).
  FitSelectionMaskToImage();
  if (fVXBitmap && fVXBitmap->HasAlphaChannel()) {
    TVXBitmap* a = fVXBitmap->AlphaChannelOpt();
    if (a->Width() != fVXBitmap->Width() || a->Height() != fVXBitmap->Height()) {
      a->Allocate(fVXBitmap->Width(), fVXBitmap->Height(), vx8g);
      a->Fill(255);
    }
  }

  // Without a window only the image-side work above is done: no origin clamp, scroll bars, layout
  // or paint.
  if (!HandleAllocated()) return;
  if (!InState(csDesigning) && CanPaint()) {
    const int32_t cw = GetClientWidth(), ch = GetClientHeight();
    int32_t mx, my;
    // The origin is only clamped downward, for example after a zoom-out leaves fViewX beyond the
    // new maximum. Each clamped axis is announced (0 for X, 1 for Y), followed by one
    // DoViewChange(0).
    GetMaxViewXY(mx, my);
    bool corrected = false;
    if (fViewX > mx) {
      DoViewChanging(0, mx);
      fViewX = mx;
      corrected = true;
    }
    if (fViewY > my) {
      DoViewChanging(1, my);
      fViewY = my;
      corrected = true;
    }
    if (corrected) DoViewChange(0);
    try {
      SetupScrollBars();
    } catch (const std::exception&) {
      // The platform's refusals while setting up the bars are not the
      // update's concern.
    }
    // The client size was captured before the bars were set up. For example, a vertical bar
    // appearing turns 400 into 383, and a single nested Update recomputes zoom and origin for it.
    // fUpdateInsideUpdate prevents a second level.
    if ((cw != GetClientWidth() || ch != GetClientHeight()) && !fUpdateInsideUpdate) {
      // A bar appeared or disappeared: settle the layout once more.
      fUpdateInsideUpdate = true;
      try {
        Update();
      } catch (...) {
        fUpdateInsideUpdate = false;
        throw;
      }
      fUpdateInsideUpdate = false;
    }
  }
  // The layout is computed even when the window cannot paint.
  CalcViewLayout();
  // Both flags mark the back buffer for a full render on the next paint.
  fFullUpdateRequest = true;
  fDBToDraw = true;
  // UpdateNoPaint suppresses this invalidation through fBlockPaint.
  if (CanPaint() && !fBlockPaint && fUpdateInvalidate) Invalidate();
  // A navigator whose painting is locked is left alone. For the default reason it also recomputes
  // itself; scroll and zoom reasons only refresh its rectangle.
  if (fNavigator != nullptr && fNavigator->fLockPaint == 0) {
    if (fUpdateReason == vxurDefault) fNavigator->Update();
    RefreshNavigator();
  }
}

void TVexlaneView::UpdateNoPaint() {
  // Cleared on both the normal and the exception path.
  fBlockPaint = true;
  try {
    Update();
  } catch (...) {
    fBlockPaint = false;
    throw;
  }
  fBlockPaint = false;
}

// Locks nest, and each UnLockUpdate or UnLockUpdateEx takes one away.
void TVexlaneView::LockUpdate() { ++fUpdateLocked; }

void TVexlaneView::UnLockUpdateEx() {
  // The count stops at 0, so an extra unlock does nothing here.
  if (fUpdateLocked > 0) --fUpdateLocked;
}

void TVexlaneView::UnLockUpdate() {
  UnLockUpdateEx();
  // Runs an Update whenever the count is 0, including when it was already 0.
  if (fUpdateLocked == 0) Update();
}

void TVexlaneView::LockPaint() { ++fLockPaint; }

int32_t TVexlaneView::UnLockPaint() {
  if (fLockPaint > 0) --fLockPaint;
  // Returns the count left after the unlock; 0 means the Update has just run.
  if (fLockPaint == 0) Update();
  return fLockPaint;
}

int32_t TVexlaneView::NPUnLockPaint() {
  // The same decrement without the Update.
  if (fLockPaint > 0) --fLockPaint;
  return fLockPaint;
}

// ---------------------------------------------------------------------------
// Image operations

TVXBitmap* TVexlaneView::GetAlphaChannel() { return fVXBitmap ? fVXBitmap->AlphaChannel() : nullptr; }

bool TVexlaneView::GetHasAlphaChannel() { return fVXBitmap && fVXBitmap->HasAlphaChannel(); }

void TVexlaneView::RemoveAlphaChannel(bool Merge) {
  // The background colour serves as the merge colour.
  if (fVXBitmap) fVXBitmap->RemoveAlphaChannel(Merge, int32_t(fBackGround));
  Update();
}

void TVexlaneView::SetEnableAlphaChannel(bool Value) {
  if (Value == fEnableAlphaChannel) return;
  fEnableAlphaChannel = Value;
  Update();
}

void TVexlaneView::ImageChange() {
  if (OnImageChange) OnImageChange(static_cast<TVXView*>(this));
  StartPlayTimer();
  // Setters set vxurComponentStuffChanged before calling this, so a background or size change does
  // not count as an image being set.
  if (fUpdateReason != vxurComponentStuffChanged) fImageSet = true;
}

void TVexlaneView::Clear() {
  if (fVXBitmap) {
    // Fills with the background colour value converted to double.
    fVXBitmap->Fill(double(int32_t(fBackGround)));
    // The alpha is dropped without merging.
    fVXBitmap->RemoveAlphaChannel(false, 0);
  }
  Update();
}

void TVexlaneView::Blank() {
  StopPlayTimer();
  StopTransition();
  // Shrinks to 1 x 1, keeping the pixel format unless it is vxnull, which becomes 24-bit RGB.
  if (fVXBitmap) fVXBitmap->Allocate(1, 1, fVXBitmap->PixelFormat() == vxnull ? vx24RGB : fVXBitmap->PixelFormat());
  Clear();
  // Clear leaves fImageSet alone, so it is reset here.
  fImageSet = false;
}

// Empty only when both sides are below 2. A 1 x 500 image is therefore not empty here, while
// GetIsEmpty2 treats it as empty.
bool TVexlaneView::GetIsEmpty() { return fVXBitmap == nullptr || (fVXBitmap->Width() < 2 && fVXBitmap->Height() < 2); }

bool TVexlaneView::GetIsEmpty2() {
  if (fImageSet) return false;
  if (fVXBitmap == nullptr || fVXBitmap->Width() <= 1 || fVXBitmap->Height() <= 1) return true;
  // An image that is not the control's size counts as content. One of the control's size, as
  // SetBounds and Clear leave it, is empty when its top-left pixel matches the background's red,
  // green and blue.
  if (fVXBitmap->Width() != Width() || fVXBitmap->Height() != Height()) return false;
  TRGB p = fVXBitmap->Pixels(0, 0);
  TRGB b = VXColorToTRGB(int32_t(fBackGround));
  return p.r == b.r && p.g == b.g && p.b == b.b;
}

void TVexlaneView::SetLegacyBitmap(bool Value) {
  if (Value == fLegacyBitmap) return;
  fLegacyBitmap = Value;
  if (fVXBitmap != nullptr) {
    if (Value) {
      fVXBitmap->SetLocation(vxTBitmap);
      fBitmap = fVXBitmap->VclBitmap();
    } else {
      fVXBitmap->SetLocation(vxFile);  // memory for an image below the file threshold
      fBitmap = nullptr;
    }
  }
  // The attached components are told even when there is no bitmap to move.
  CallBitmapChangeEvents();
  Update();
}

void TVexlaneView::SetExternalBitmap(TVXBitmap* Bmp) {
  // Nothing happens when the current layer index is out of range.
  if (fLayersCurrent < 0 || fLayersCurrent >= LayersCount()) return;
  TVXLayer* layer = fLayers[size_t(fLayersCurrent)].get();
  if (Bmp != nullptr) {
    // Given the bitmap the layer already holds, nothing is freed: the layer
    // only stops owning it.
    if (layer->Bitmap() != Bmp) layer->SetBitmap(Bmp);
    layer->SetFreeBitmapOnDestroy(false);
    fVXBitmap = Bmp;
    // A platform bitmap is exposed only for an image held in one.
    fBitmap = Bmp->Location() == vxTBitmap ? Bmp->VclBitmap() : nullptr;
  } else {
    auto* own = new TVXBitmap();
    layer->SetBitmap(own);  // the external bitmap is not the layer's: kept
    layer->SetFreeBitmapOnDestroy(true);
    fVXBitmap = own;
    fBitmap = nullptr;
  }
  CallBitmapChangeEvents();
  Update();
}

void TVexlaneView::ChangeResolution(int32_t NewDPI, TResampleFilter ResampleFilter) {
  if (fDPIX == 0 || fDPIY == 0 || NewDPI <= 0 || fVXBitmap == nullptr) return;
  const int32_t oldX = fDPIX, oldY = fDPIY;
  {
    // Scoped so the processor is gone before the resolution and events change. Auto undo is off
    // for the resample.
    std::unique_ptr<TVexlaneProc> proc = TVexlaneProc::CreateFromBitmap(fVXBitmap);
    proc->SetAutoUndo(false);
    proc->OnProgress = fOnProgress;
    proc->OnFinishWork = fOnFinishWork;
    // For example, 600 rows at 300 dpi changed to 150 dpi gives 300 rows. A height outside
    // 1..INT32_MAX skips the resample, but the resolution is still set.
    const double h = std::nearbyint(double(fVXBitmap->Height()) / oldY * NewDPI);
    if (h >= 1 && h <= double(INT32_MAX)) proc->Resample(-1, int32_t(h), ResampleFilter);
  }
  fDPIY = NewDPI;
  // The horizontal resolution keeps its ratio to the vertical. For example, old 200 x 100 with
  // NewDPI 300 gives fDPIX 600.
  fDPIX = int32_t(std::nearbyint(double(NewDPI) * oldX / oldY));
  CallBitmapChangeEvents();
  Update();
}

void TVexlaneView::Assign(TVXBitmap* Source) {
  // A null source clears the image instead of copying.
  if (Source == nullptr) {
    Clear();
    return;
  }
  if (fVXBitmap) fVXBitmap->Assign(Source);
  Update();
  ImageChange();
}

void TVexlaneView::Assign(TBitmap* Source) {
  if (Source == nullptr) {
    Clear();
    return;
  }
  if (fVXBitmap) {
    fVXBitmap->CopyFromTBitmap(Source);
    // Every pixel format other than 1-bit grey and 24-bit RGB is converted to 24-bit RGB.
    if (fVXBitmap->PixelFormat() != vx1g && fVXBitmap->PixelFormat() != vx24RGB) fVXBitmap->SetPixelFormat(vx24RGB);
  }
  Update();
  ImageChange();
}

void TVexlaneView::Assign(TVexlaneView* Source) {
  if (Source == nullptr) {
    Clear();
    return;
  }
  // Self-assignment does nothing, checked after the null case.
  if (Source == this) return;
  SetNavigator(nullptr, 0);
  fBackGround = Source->fBackGround;
  SetDPI(Source->DpiX(), Source->DpiY());
  // Our I/O component is created only when the source has one to copy parameters from.
  if (Source->fVexlaneIO != nullptr) IO()->AssignParams(Source->fVexlaneIO);
  // Both viewers put their current bitmaps back into their layers, so the layer copies carry the
  // latest images.
  StoreCurrentBitmap();
  Source->StoreCurrentBitmap();
  // Layer 0 is kept and takes the source's first layer; the others are new.
  while (fLayers.size() > 1) fLayers.pop_back();
  fLayersCurrent = 0;
  // Layer 0 gives its bitmap back to the viewer before being overwritten by the source's first
  // layer.
  TakeCurrentLayerBitmap();
  for (int32_t i = 0; i < Source->LayersCount(); ++i) {
    if (i > 0) fLayers.push_back(std::make_unique<TVXLayer>(this, nullptr, false));
    fLayers[size_t(i)]->Assign(*Source->fLayers[size_t(i)]);
  }
  const int32_t current = Source->fLayersCurrent;
  // The current index and image pointers are cleared, so SetLayersCurrent starts from no current
  // layer and takes the image from layer current.
  fLayersCurrent = -1;
  fVXBitmap = nullptr;
  fBitmap = nullptr;
  SetLayersCurrent(current);
  Update();
  ImageChange();
  // A copy of a navigator takes its place beside the viewer it served.
  if (Source->fIsNavigator && Source->fNavigatorSource != nullptr)
    Source->fNavigatorSource->SetNavigator(this, Source->fNavigatorOptions);
}

// ---------------------------------------------------------------------------
// The control

void TVexlaneView::SetBounds(int ALeft, int ATop, int AWidth, int AHeight) {
  TVXView::SetBounds(ALeft, ATop, AWidth, AHeight);
  const TComponentState building = VXStateBit(csReading) | VXStateBit(csLoading) | VXStateBit(csDesigning);
  // Only while reading, loading or designing is the image reallocated to the control's size and
  // cleared. At run time a resize leaves the image as it is.
  if ((ComponentState() & building) != 0 && fVXBitmap != nullptr) {
    fVXBitmap->Allocate(Width(), Height(), fVXBitmap->PixelFormat() == vxnull ? vx24RGB : fVXBitmap->PixelFormat());
    Clear();
  }
}

void TVexlaneView::SetBackground(TColor Value) {
  TVXView::SetBackground(Value);
  // In design mode the image is cleared to the new colour.
  if (InState(csDesigning)) Clear();
  fUpdateReason = vxurComponentStuffChanged;
  Update();
  // Update has reset the reason to default, so it is set again before ImageChange to keep
  // fImageSet untouched.
  fUpdateReason = vxurComponentStuffChanged;
  ImageChange();
  fUpdateReason = vxurDefault;
  if (InState(csDesigning)) Paint();
}

void TVexlaneView::SetBackgroundStyle(TVXBackgroundStyle Value) {
  fBackgroundStyle = Value;
  if (HandleAllocated()) Invalidate();
  fUpdateReason = vxurComponentStuffChanged;
  Update();
}

// Painting needs a parent form or a parent window.
bool TVexlaneView::CanPaint() { return GetParentForm(this) != nullptr || ParentWindow() != nullptr; }

int32_t TVexlaneView::GetClientWidth() {
  // Off-screen painting measures against the control itself.
  if (fOffscreenPaint) return Width();
  if (CanPaint() && HandleAllocated()) {
    RECT r;
    GetClientRect(Handle(), &r);
    return r.right - r.left;
  }
  // Without a window the client counts as 50 pixels, so an automatic zoom then fits into 50 minus
  // the margins.
  return 50;
}

int32_t TVexlaneView::GetClientHeight() {
  if (fOffscreenPaint) return Height();
  if (CanPaint() && HandleAllocated()) {
    RECT r;
    GetClientRect(Handle(), &r);
    return r.bottom - r.top;
  }
  return 50;
}

void TVexlaneView::SetDrawVersion(bool Value) {
  fDrawVersion = Value;
  // Repaints at once rather than through Update.
  Paint();
}

// ---------------------------------------------------------------------------
// Cursors

void TVexlaneView::SetCursor(TCursor Value) {
  // OnSetCursor takes the id by reference and may replace it before it is stored as both the
  // user's cursor and the shown cursor.
  if (OnSetCursor) OnSetCursor(static_cast<TVXView*>(this), Value);
  fLCursor = Value;
  fCursor = Value;
  TVXView::SetCursor(Value);
}

void TVexlaneView::SetInteractionCursor(TCursor Value, bool ForceScreen) {
  if (OnSetCursor) OnSetCursor(static_cast<TVXView*>(this), Value);
  // The event fires even when automatic cursors are off, but nothing changes then.
  if (!fAutoCursors) return;
  TVXView::SetCursor(Value);
  fCursor = Value;
  if (ForceScreen && Screen != nullptr) {
    // -1 marks no saved screen cursor. Only the first forcing saves it, so repeated forcings still
    // restore the original.
    if (fWasScreenCursor == -1) fWasScreenCursor = Screen->Cursor();
    Screen->SetCursor(Value);
  }
}

void TVexlaneView::RestoreCursor() {
  SetInteractionCursor(fLCursor, false);
  // The screen cursor is restored only if one was saved, and the mark goes back to -1.
  if (fWasScreenCursor != -1 && Screen != nullptr) {
    Screen->SetCursor(fWasScreenCursor);
    fWasScreenCursor = -1;
  }
}

// ---------------------------------------------------------------------------
// Messages

void TVexlaneView::WndProc(TMessage& Message) {
  switch (Message.Msg) {
    case VXM_VIEW_UPDATE:
      // A request thread's load: the image change is announced here, on
      // the viewer's own thread.
      Update();
      ImageChange();
      return;
    case VXM_VIEW_PROGRESS:
    case VXM_VIEW_FINISHWORK:
      // A component's go back to it (TVXView); these were posted for none.
      if (Message.LParam != 0) break;
      if (Message.Msg == VXM_VIEW_PROGRESS && fOnProgress)
        fOnProgress(static_cast<TVXView*>(this), int32_t(Message.WParam));
      else if (Message.Msg == VXM_VIEW_FINISHWORK && fOnFinishWork)
        fOnFinishWork(static_cast<TVXView*>(this));
      return;
    case VXM_VIEW_DSHOW_FRAME:
      DShowNewFrame(Message);
      return;
    case VXM_VIEW_DSHOW_EVENT:
      DShowEvent(Message);
      return;
    case VXM_VIEW_MEDIAFOUNDATION:
      MediaFoundationNotify(Message);
      return;
    case WM_MOUSEHWHEEL:
      // Horizontal wheel messages go straight to the default handler and bypass TVXView::WndProc.
      TVXView::DefaultHandler(Message);
      return;
    default:
      break;
  }
  // After the base handling, key messages are also reported to OnVirtualKey, with true for
  // key-down and false for key-up.
  TVXView::WndProc(Message);
  switch (Message.Msg) {
    case CN_KEYDOWN:
    case WM_SYSKEYDOWN:
      if (OnVirtualKey) OnVirtualKey(static_cast<TVXView*>(this), uint32_t(Message.WParam), uint32_t(Message.LParam), true);
      break;
    case CN_KEYUP:
    case WM_SYSKEYUP:
      if (OnVirtualKey)
        OnVirtualKey(static_cast<TVXView*>(this), uint32_t(Message.WParam), uint32_t(Message.LParam), false);
      break;
    default:
      break;
  }
}

void TVexlaneView::WMSize(TMessage& Message) {
  TVXView::WMSize(Message);
  // Resizes caused by an update's own bar changes are ignored, which avoids re-entering Update.
  if (fInsideUpdate) return;
  // A new size lays the bars out anew.
  ReleaseBarLayout();
  // A running transition stops, since its frames were made for the old size.
  StopTransition();
  fUpdateReason = vxurComponentStuffChanged;
  Update();
}

// Answers 0 without erasing, leaving the whole client to the paint from the back buffer.
void TVexlaneView::WMEraseBkgnd(TMessage& Message) { Message.Result = 0; }

void TVexlaneView::WMSetFocus(TMessage& Message) {
  TVXView::WMSetFocus(Message);
  // The window is repainted on every focus change.
  Invalidate();
}

void TVexlaneView::WMKillFocus(TMessage& Message) {
  TVXView::WMKillFocus(Message);
  Invalidate();
}

bool TVexlaneView::PaletteChanged(bool Foreground) {
  (void)Foreground;
  // A main form would realise the DrawDib palette on its canvas; forms here
  // draw through their children and have no canvas, so there is nothing to
  // realise with one. Without a main form the window is drawn again.
  if (Application == nullptr || Application->MainForm() == nullptr) Invalidate();
  // Answers true whether or not it invalidated.
  return true;
}
