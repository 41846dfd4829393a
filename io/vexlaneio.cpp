/*
 * Implements TVexlaneIO, the component that loads and saves images into a target: its own bitmap,
 * an attached bitmap or image control, or a viewer's bitmap. Each public load or save first offers
 * itself to AsyncStart, which queues the same method on a TVXIOThread when async mode is on and
 * the caller is not a request thread; otherwise the work runs inline. Request threads are listed
 * in fAsyncThreads under fAsyncThreadsCS, and abort, suspend and progress handling depend on which
 * thread calls. A request loading into a viewer may build the image in a staged copy, which
 * HandOverStaged copies into the viewer's bitmap through VXSynchronize. Progress, finish and DPI
 * notices from requests are posted to the viewer instead of being called directly.
 */
#include "io/vexlaneio.h"

#include <algorithm>
#include <atomic>
#include <chrono>

#include "core/bitmap.h"
#include "core/mask.h"
#include "core/settings.h"
#include "core/streams.h"
#include "gui/extctrls.h"
#include "gui/graphics.h"
#include "io/codec_table.h"
#include "core/filewriter.h"
#include "io/params.h"
#include "io/printlog.h"
#include "resample/resample.h"
#include "winui/synchronize.h"

// Installs the services the parameters ask of their owning component.
void VXInstallIOParamsOwnerHooks();

// The owner hooks are installed and the own bitmap made before the parameters are created, so the
// component always starts with a target. Codec progress goes to fOnIntProgress, which routes it
// through DoProgress, where suspension and posted aborts are taken.
TVexlaneIO::TVexlaneIO(TComponent* Owner) : TVXTargetComponent(Owner) {
  VXInstallIOParamsOwnerHooks();
  NewOwnBitmap();
  fParams = std::make_unique<TIOParamsVals>(this);
  fPreviewFont = std::make_unique<TFont>();
  fOnIntProgress = [this](void* Sender, int32_t per) { DoProgress(Sender, per); };
}

// The component has no owner, so the caller owns it; Bitmap is attached as the target, not copied,
// and stays the caller's.
std::unique_ptr<TVexlaneIO> TVexlaneIO::CreateFromBitmap(TVXBitmap* Bitmap) {
  auto io = std::make_unique<TVexlaneIO>(nullptr);
  io->SetAttachedVXBitmap(Bitmap);
  return io;
}

std::unique_ptr<TVexlaneIO> TVexlaneIO::CreateFromBitmap(TBitmap* Bitmap) {
  auto io = std::make_unique<TVexlaneIO>(nullptr);
  io->SetAttachedBitmap(Bitmap);
  return io;
}

// Acquisition is closed and request threads are waited for and joined before the documents, media
// files and targets they might still use are finished and released.
TVexlaneIO::~TVexlaneIO() {
  // A modeless acquisition holds receivers into this component: it ends
  // before anything goes.
  TwainAcquireClose();
  WaitThreads(false);
  ReapThreads();
  // A document left open is finished, so that its file is complete.
  try {
    ClosePSFile();
  } catch (...) {
  }
  try {
    ClosePDFFile();
  } catch (...) {
  }
  // An AVI file being written is finished.
  CloseMediaFile();
  CloseAVIFile();
  fThreadObjects.clear();
  UnregisterFromViewer();
  fVexlaneView = nullptr;
  if (fTImage) RemoveFreeNotification(fTImage);
  fTImage = nullptr;
  fBitmap = nullptr;
  fParams.reset();
  FreeOwnBitmap();
  // The acquisition objects and the players.
  fAcquisition.reset();
}

// ---------------------------------------------------------------------------
// Targets and the viewer

void TVexlaneIO::WaitBeforeTargetChange() {
  // A request thread changing its own component's target cannot wait for
  // itself.
  if (!IsInsideAsyncThreads()) WaitThreads(false);
}

// The viewer link is always dropped first. A null Value then returns early when a viewer or image
// control is the target, leaving fVexlaneView and fTImage as they were. A non-null Value replaces
// both of them as the target.
void TVexlaneIO::SetAttachedVXBitmap(TVXBitmap* Value) {
  WaitBeforeTargetChange();
  UnregisterFromViewer();
  if (Value == nullptr && (fVexlaneView != nullptr || fTImage != nullptr)) return;
  SetVXBitmap(Value);
  if (Value != nullptr) {
    fVexlaneView = nullptr;
    if (fTImage) RemoveFreeNotification(fTImage);
    fTImage = nullptr;
  }
}

// fBitmap is cleared on every call, even when Value is already the target; the own bitmap is freed
// only when the target actually changes.
void TVexlaneIO::SetVXBitmap(TVXBitmap* Value) {
  fBitmap = nullptr;
  if (Value == fVXBitmap) return;
  FreeOwnBitmap();
  fVXBitmap = Value;
}

void TVexlaneIO::SetAttachedBitmap(TBitmap* Value) {
  WaitBeforeTargetChange();
  AttachPlatformBitmap(Value);
}

void TVexlaneIO::SetAttachedTImage(TImage* Value) {
  WaitBeforeTargetChange();
  AttachImageControl(Value);
}

// A target bitmap located in a platform bitmap returns that platform bitmap in preference to
// fBitmap.
TBitmap* TVexlaneIO::Bitmap() {
  if (fVXBitmap && fVXBitmap->Location() == vxTBitmap) return fVXBitmap->VclBitmap();
  return fBitmap;
}

void TVexlaneIO::SetBitmap(TBitmap* Value) {
  fBitmap = Value;
  if (Value) WrapBitmap();
}

std::string TVexlaneIO::PrintLogFile() const { return VXGetPrintLogFile(); }

void TVexlaneIO::SetPrintLogFile(const std::string& Value) { VXSetPrintLogFile(Value); }

void TVexlaneIO::SetAttachedVexlane(TVXViewHost* Value) {
  WaitBeforeTargetChange();
  AttachViewer(Value);
  // The handler is installed only when attaching produced a change handle; messages posted with
  // that handle then reach PostedMessage.
  if (fVexlaneView != nullptr && fVexlaneViewBitmapChangeHandle != nullptr)
    fVexlaneView->SetPostedMessageHandler(fVexlaneViewBitmapChangeHandle,
                                          [this](uint32_t Msg, uintptr_t WParam) { PostedMessage(Msg, WParam); });
}

void TVexlaneIO::ViewerBitmapChanged(bool Destroying) {
  if (Destroying) {
    // The viewer's bitmap goes with it: the requests still writing into it
    // end first, then the component keeps a target of its own rather than a
    // pointer to freed memory. A load finishing meanwhile hands nothing to
    // the viewer that goes.
    fViewerGoing = true;
    WaitBeforeTargetChange();
    fViewerGoing = false;
    fVexlaneView = nullptr;
    fVexlaneViewBitmapChangeHandle = nullptr;
    if (!fVXBitmapCreated) NewOwnBitmap();
    return;
  }
  if (fVexlaneView == nullptr) return;
  bool staging = false;
  {
    // While the requests work on a copy, the copy stands for the viewer's
    // new bitmap. A request that itself had the viewer replace its bitmap
    // (a document's layers) goes on in the viewer's new bitmap, and hands
    // over nothing.
    TVXBitmap* bitmap = fVexlaneView->VXBitmap();
    // This is computed before fAsyncThreadsCS is taken because IsInsideAsyncThreads locks the same
    // std::mutex, which is not recursive.
    const bool fromRequest = IsInsideAsyncThreads();
    std::lock_guard<std::mutex> lock(fAsyncThreadsCS);
    // There are three outcomes. A staged copy with a caller outside any request makes the viewer's
    // new bitmap the copy's destination. A staged copy with a request as caller clears
    // fStagedTarget, so HandOverStaged later returns false. With no copy, control falls through to
    // retargeting.
    if (fStaged && !fromRequest) {
      staging = true;
      fStagedTarget = bitmap;
    } else if (fStaged) {
      fStagedTarget = nullptr;
    }
  }
  // Without staging, the target follows the viewer's new bitmap, and the old own bitmap is freed
  // only when the two differ. A null fVXBitmap stays null.
  if (!staging && fVXBitmap != nullptr) {
    TVXBitmap* bitmap = fVexlaneView->VXBitmap();
    if (bitmap != fVXBitmap) {
      FreeOwnBitmap();
      fVXBitmap = bitmap;
    }
  }
  // On every change except destruction, the parameters take over the viewer's resolution.
  fParams->SetDpiX(fVexlaneView->DpiX());
  fParams->SetDpiY(fVexlaneView->DpiY());
}

void VXIOOwnerViewerDpi(TVexlaneIO* io, bool horizontal, int32_t dpi) {
  TVXViewHost* view = io != nullptr ? io->ImageView() : nullptr;
  if (view == nullptr) return;
  // From a request thread the single-axis dpi is not used: both parameter DPIs go through
  // ApplyDPIToView, which stages or posts them.
  if (io->IsInsideAsyncThreads()) {
    // A request thread's load: the viewer gets the parameters' resolution
    // on its own thread.
    io->ApplyDPIToView(io->fParams->DpiX(), io->fParams->DpiY());
    return;
  }
  view->LockUpdate();
  if (horizontal)
    view->SetDpiX(dpi);
  else
    view->SetDpiY(dpi);
  view->UnLockUpdateEx();
}

// Without a viewer the component keeps its own background; with one, the viewer's background is
// read.
TColor TVexlaneIO::Background() const { return fVexlaneView ? fVexlaneView->Background() : fBackground; }

// With a viewer, the value is written only when fChangeBackground is set and the host is not of
// kind vxvhMView; otherwise it is dropped and not kept in fBackground either.
void TVexlaneIO::SetBackground(TColor Value) {
  if (fVexlaneView == nullptr)
    fBackground = Value;
  else if (fChangeBackground && fVexlaneView->HostKind() != vxvhMView)
    fVexlaneView->SetBackground(Value);
}

// The plain fAborting flag belongs to the thread running the operation: any thread while no
// request runs, otherwise only a request thread. Other threads go through fAbortPosted. Callers
// hold fAsyncThreadsCS.
bool TVexlaneIO::OwnsAbortFlagLocked() const { return fAsyncThreads.empty() || IsInsideAsyncThreadsLocked(); }

bool TVexlaneIO::Aborting() const {
  std::lock_guard<std::mutex> lock(fAsyncThreadsCS);
  // A posted abort counts for every caller, even before TakePostedAbort has moved it into
  // fAborting.
  return (OwnsAbortFlagLocked() && fAborting) || fAbortPosted.load();
}

void TVexlaneIO::SetAborting(bool Value) {
  std::lock_guard<std::mutex> lock(fAsyncThreadsCS);
  SetAbortingLocked(Value);
}

// Clearing the flag from its owning thread also drops any posted abort. Setting it from another
// thread only posts it, and a request takes it at its next DoProgress. The acquisition always
// receives the value.
void TVexlaneIO::SetAbortingLocked(bool Value) {
  if (OwnsAbortFlagLocked()) {
    // The flag's own thread, or no request runs: the flag itself.
    fAborting = Value;
    if (!Value) fAbortPosted.store(false);
  } else {
    fAbortPosted.store(Value);
  }
  if (fAcquisition) fAcquisition->SetAborting(Value);
}

void TVexlaneIO::TakePostedAbort() {
  // The relaxed load skips the atomic exchange in the common case where nothing is posted, and the
  // exchange ensures that each posted abort is taken once.
  if (fAbortPosted.load(std::memory_order_relaxed) && fAbortPosted.exchange(false)) fAborting = true;
}

void TVexlaneIO::SetDefaultDitherMethod(TVXDitherMethod Value) {
  if (fVXBitmap != nullptr) fVXBitmap->SetDefaultDitherMethod(Value);
  fDefaultDitherMethod = Value;
}

// While fParams is null, as after the destructor resets it, the getter reads false and the setter
// does nothing.
bool TVexlaneIO::NativePixelFormat() const { return fParams ? fParams->IsNativePixelFormat : false; }

void TVexlaneIO::SetNativePixelFormat(bool Value) {
  if (fParams) fParams->IsNativePixelFormat = Value;
}

// ---------------------------------------------------------------------------
// Request threads

bool TVexlaneIO::IsInsideAsyncThreadsLocked() const {
  // A request is recognized by comparing its recorded thread id with the caller's; callers hold
  // fAsyncThreadsCS.
  const std::thread::id self = std::this_thread::get_id();
  for (const TVXIOThread* t : fAsyncThreads)
    if (t->fThreadID == self) return true;
  return false;
}

bool TVexlaneIO::IsInsideAsyncThreads() const {
  std::lock_guard<std::mutex> lock(fAsyncThreadsCS);
  return IsInsideAsyncThreadsLocked();
}

int32_t TVexlaneIO::ThreadsCount() const {
  std::lock_guard<std::mutex> lock(fAsyncThreadsCS);
  return int32_t(fAsyncThreads.size());
}

// The loop runs until no request remains. With Aborts, the abort is set again on every pass, so a
// request that starts meanwhile is aborted too. The lock is released around VXCheckSynchronize;
// when nothing ran, the thread waits up to 2 ms on the condition variable before checking again.
// Ended thread objects are joined at the end.
void TVexlaneIO::WaitThreads(bool Aborts) {
  {
    std::unique_lock<std::mutex> lock(fAsyncThreadsCS);
    for (;;) {
      if (Aborts && !fAsyncThreads.empty()) SetAbortingLocked(true);
      if (fAsyncThreads.empty()) break;
      // A request may itself wait for a call on the main thread (its
      // viewer's window being made): the main thread makes those calls
      // while it waits.
      lock.unlock();
      const bool ran = VXCheckSynchronize();
      lock.lock();
      if (!ran && !fAsyncThreads.empty()) fAsyncThreadsCV.wait_for(lock, std::chrono::milliseconds(2));
    }
  }
  ReapThreads();
}

// Finished thread objects are moved out while the lock is held and destroyed after it is released,
// since their destruction joins. The caller's own object is skipped because a std::thread cannot
// join itself. The moved-from null slots are then erased.
void TVexlaneIO::ReapThreads() {
  std::vector<std::unique_ptr<TVXIOThread>> ended;
  {
    std::lock_guard<std::mutex> lock(fAsyncThreadsCS);
    const std::thread::id self = std::this_thread::get_id();
    for (auto& t : fThreadObjects)
      if (t->fFinished && t->fThreadID != self) ended.push_back(std::move(t));
    fThreadObjects.erase(std::remove(fThreadObjects.begin(), fThreadObjects.end(), nullptr), fThreadObjects.end());
  }
  ended.clear();  // joins
}

// For each other request, the caller waits until that request reports fSuspended, stops running,
// or leaves the list. A copy of the list is iterated because the list can change while the lock is
// released. The caller's own request is skipped, so a request can suspend the others without
// waiting on itself.
void TVexlaneIO::SuspendThreads() {
  std::unique_lock<std::mutex> lock(fAsyncThreadsCS);
  const std::vector<TVXIOThread*> running = fAsyncThreads;
  const std::thread::id self = std::this_thread::get_id();
  for (TVXIOThread* t : running) {
    if (t->fThreadID == self) continue;
    auto inList = [&] { return std::find(fAsyncThreads.begin(), fAsyncThreads.end(), t) != fAsyncThreads.end(); };
    if (!inList()) continue;
    t->fSuspendRequested = true;
    // A request still waiting for its turn pauses when it gets it; one
    // waiting for a call on the main thread gets it made meanwhile.
    while (inList() && !t->fSuspended && t->fRunning) {
      lock.unlock();
      const bool ran = VXCheckSynchronize();
      lock.lock();
      if (!ran && inList() && !t->fSuspended && t->fRunning)
        fAsyncThreadsCV.wait_for(lock, std::chrono::milliseconds(2));
    }
  }
}

void TVexlaneIO::ResumeThreads() {
  std::lock_guard<std::mutex> lock(fAsyncThreadsCS);
  // Clearing fSuspendRequested and notifying wakes every request blocked in PauseIfSuspended.
  for (TVXIOThread* t : fAsyncThreads) t->fSuspendRequested = false;
  fAsyncThreadsCV.notify_all();
}

// DoProgress calls this. The request sets fSuspended and notifies, so SuspendThreads stops
// waiting, then blocks until ResumeThreads clears the request. Threads not in the list return at
// once.
void TVexlaneIO::PauseIfSuspended() {
  std::unique_lock<std::mutex> lock(fAsyncThreadsCS);
  const std::thread::id self = std::this_thread::get_id();
  for (TVXIOThread* t : fAsyncThreads)
    if (t->fThreadID == self) {
      if (!t->fSuspendRequested) return;
      t->fSuspended = true;
      fAsyncThreadsCV.notify_all();
      fAsyncThreadsCV.wait(lock, [&] { return !t->fSuspendRequested; });
      t->fSuspended = false;
      return;
    }
}

// When a queued method runs on its request thread, it calls AsyncStart again; IsInsideAsyncThreads
// is then true, so the method runs inline instead of queuing itself once more.
bool TVexlaneIO::AsyncStartWanted() const { return !fVXBitmapCreated && fAsyncMode && !IsInsideAsyncThreads(); }

// The overloads differ only in the method's signature. Each wraps Method in a lambda bound to this
// and passes the argument to the matching TVXIOThread factory. True means the call was queued, so
// a bool method returns true before its work is done.
bool TVexlaneIO::AsyncStart(TVXIOMethodTypes Kind, bool (TVexlaneIO::*Method)(const std::string&),
                            const std::string& nf) {
  if (!AsyncStartWanted()) return false;
  auto call = [this, Method](const std::string& f) { return (this->*Method)(f); };
  // For this signature, Kind selects the URL factory or the file factory.
  if (Kind == vxLoadFromURLRetBool)
    TVXIOThread::CreateLoadFromURLRetBool(this, call, nf);
  else
    TVXIOThread::CreateLoadSaveFileRetBool(this, call, nf);
  return true;
}

bool TVexlaneIO::AsyncStart(TVXIOMethodTypes, void (TVexlaneIO::*Method)(const std::string&), const std::string& nf) {
  if (!AsyncStartWanted()) return false;
  TVXIOThread::CreateLoadSaveFile(this, [this, Method](const std::string& f) { (this->*Method)(f); }, nf);
  return true;
}

bool TVexlaneIO::AsyncStart(TVXIOMethodTypes, bool (TVexlaneIO::*Method)(TStream*), TStream* Stream) {
  if (!AsyncStartWanted()) return false;
  TVXIOThread::CreateLoadSaveStreamRetBool(this, [this, Method](TStream* s) { return (this->*Method)(s); }, Stream);
  return true;
}

bool TVexlaneIO::AsyncStart(TVXIOMethodTypes, int32_t (TVexlaneIO::*Method)(const std::string&),
                            const std::string& nf) {
  if (!AsyncStartWanted()) return false;
  TVXIOThread::CreateLoadSaveFileRetInt(this, [this, Method](const std::string& f) { return (this->*Method)(f); },
                                        nf);
  return true;
}

bool TVexlaneIO::AsyncStart(TVXIOMethodTypes, bool (TVexlaneIO::*Method)(int32_t), int32_t Index) {
  if (!AsyncStartWanted()) return false;
  TVXIOThread::CreateLoadSaveIndexRetBool(this, [this, Method](int32_t i) { return (this->*Method)(i); }, Index);
  return true;
}

bool TVexlaneIO::AsyncStart(TVXIOMethodTypes, int32_t (TVexlaneIO::*Method)(TStream*), TStream* Stream) {
  if (!AsyncStartWanted()) return false;
  TVXIOThread::CreateLoadSaveStreamRetInt(this, [this, Method](TStream* s) { return (this->*Method)(s); }, Stream);
  return true;
}

bool TVexlaneIO::AsyncStart(TVXIOMethodTypes, void (TVexlaneIO::*Method)(TStream*), TStream* Stream) {
  if (!AsyncStartWanted()) return false;
  TVXIOThread::CreateLoadSaveStream(this, [this, Method](TStream* s) { (this->*Method)(s); }, Stream);
  return true;
}

bool TVexlaneIO::AsyncStart(TVXIOMethodTypes Kind, bool (TVexlaneIO::*Method)(const std::string&, int32_t),
                            const std::string& nf, int32_t Format) {
  if (!AsyncStartWanted()) return false;
  auto call = [this, Method](const std::string& f, int32_t t) { return (this->*Method)(f, t); };
  // For this signature, Kind selects between the FF and IF factories.
  if (Kind == vxLoadSaveFileFFRetBool)
    TVXIOThread::CreateLoadSaveFileFFRetBool(this, call, nf, Format);
  else
    TVXIOThread::CreateLoadSaveFileIFRetBool(this, call, nf, Format);
  return true;
}

bool TVexlaneIO::AsyncStart(TVXIOMethodTypes, void (TVexlaneIO::*Method)(const std::string&, int32_t),
                            const std::string& nf, int32_t Format) {
  if (!AsyncStartWanted()) return false;
  TVXIOThread::CreateLoadSaveFileIF(
      this, [this, Method](const std::string& f, int32_t t) { (this->*Method)(f, t); }, nf, Format);
  return true;
}

bool TVexlaneIO::AsyncStart(TVXIOMethodTypes, bool (TVexlaneIO::*Method)(TStream*, int32_t), TStream* Stream,
                            int32_t Format) {
  if (!AsyncStartWanted()) return false;
  TVXIOThread::CreateLoadSaveStreamFTRetBool(
      this, [this, Method](TStream* s, int32_t t) { return (this->*Method)(s, t); }, Stream, Format);
  return true;
}

bool TVexlaneIO::AsyncStart(TVXIOMethodTypes, void (TVexlaneIO::*Method)(TStream*, int32_t), TStream* Stream,
                            int32_t Format) {
  if (!AsyncStartWanted()) return false;
  TVXIOThread::CreateLoadSaveStreamFF(
      this, [this, Method](TStream* s, int32_t t) { (this->*Method)(s, t); }, Stream, Format);
  return true;
}

bool TVexlaneIO::MakeConsistentBitmap(TVXPixelFormatSet AllowedFormats) {
  // Without a target bitmap the result is false; otherwise ReWrapBitmap runs before the format
  // check.
  if (fVXBitmap == nullptr) return false;
  ReWrapBitmap();
  return fVXBitmap->CheckFormat(AllowedFormats, true);
}

// ---------------------------------------------------------------------------
// Events and the viewer's refresh

bool TVexlaneIO::PostToViewer(uint32_t Msg, uintptr_t WParam) {
  // A message is posted only from a request thread and only to a viewer that has a parent;
  // otherwise the caller runs the handler itself. The change handle sent with the message routes
  // it to PostedMessage.
  if (fVexlaneView == nullptr || !fVexlaneView->HasParent() || !IsInsideAsyncThreads()) return false;
  fVexlaneView->HandleNeededOnMainThread();
  fVexlaneView->PostMessage(Msg, WParam, fVexlaneViewBitmapChangeHandle);
  return true;
}

void TVexlaneIO::PostedMessage(uint32_t Msg, uintptr_t WParam) {
  // This reverses what PostToViewer packed: 8031 carries DpiX in the high and DpiY in the low 32
  // bits of WParam, 8027 carries the percentage, and 8028 carries nothing.
  if (Msg == 8031)
    ApplyDPIToView(int32_t(uint32_t(uint64_t(WParam) >> 32)), int32_t(uint32_t(WParam)));
  else if (Msg == 8027 && OnProgress)
    OnProgress(this, int32_t(WParam));
  else if (Msg == 8028 && OnFinishWork)
    OnFinishWork(this);
}

void TVexlaneIO::DoProgress(void* Sender, int32_t per) {
  // Each progress report is a checkpoint for the request: it pauses here when suspended and takes
  // any posted abort, even when no OnProgress handler is set.
  PauseIfSuspended();
  TakePostedAbort();
  if (!OnProgress) return;
  if (!PostToViewer(8027, uintptr_t(per))) OnProgress(Sender, per);
}

void TVexlaneIO::DoFinishWork() {
  // The final 100 goes through fOnIntProgress, and so through DoProgress's pause and abort checks,
  // before OnFinishWork.
  if (fOnIntProgress) fOnIntProgress(this, 100);
  if (OnFinishWork && !PostToViewer(8028, 0)) OnFinishWork(this);
}

void TVexlaneIO::ApplyDPIToView(int32_t DpiX, int32_t DpiY) {
  TVXViewHost* view = ImageView();
  if (view == nullptr) return;
  // From a request thread the viewer gets it on its own thread: with the
  // image the request hands over, or else in order with the load's other
  // messages.
  if (IsInsideAsyncThreads()) {
    std::lock_guard<std::mutex> lock(fAsyncThreadsCS);
    if (fStaged && fVXBitmap == fStaged.get() && fStagedTarget != nullptr) {
      fStagedDpi = {DpiX, DpiY};
      fStagedDpiSet = true;
      return;
    }
  }
  // Example: DpiX 300 and DpiY 150 pack as 0x0000012C00000096; PostedMessage splits them back into
  // 300 and 150.
  if (PostToViewer(8031, uintptr_t((uint64_t(uint32_t(DpiX)) << 32) | uint32_t(DpiY)))) return;
  view->LockUpdate();
  view->SetDPI(DpiX, DpiY);
  view->UnLockUpdateEx();
}

void TVexlaneIO::Update() {
  // A platform bitmap holds no alpha channel.
  if (fBitmap && fVXBitmap) fVXBitmap->RemoveAlphaChannel(false, 0);
  if (fVexlaneView == nullptr) {
    if (fBitmap) fBitmap->SetModified(true);
    return;
  }
  // Outside a request the viewer updates directly. From a request, the staged hand-over or a
  // posted message takes the place of the update, and ImageChange is called directly only when
  // neither applies.
  if (!IsInsideAsyncThreads()) {
    fVexlaneView->Update();
  } else {
    // A load that built its image apart hands it over, and the viewer's
    // update goes with it.
    if (HandOverStaged()) return;
    // The viewer announces the change itself when it handles the update,
    // on its own thread.
    if (PostToViewer(8024, 0)) return;
  }
  fVexlaneView->ImageChange();
}

// Callers hold the lock. Staging starts only when no request runs and no copy exists, for a viewer
// with a parent, while fVXBitmapCreated is false. The copy keeps the bitmap's location; fVXBitmap
// then points at the copy, and fStagedTarget keeps the viewer's bitmap.
void TVexlaneIO::BeginStagingLocked() {
  if (!fAsyncThreads.empty() || fStaged) return;
  if (fVexlaneView == nullptr || fVXBitmap == nullptr || fVXBitmapCreated || !fVexlaneView->HasParent()) return;
  auto staged = std::make_unique<TVXBitmap>();
  try {
    staged->SetLocation(fVXBitmap->Location());
    staged->Assign(fVXBitmap);
  } catch (...) {
    // No room for a copy: the request works in the viewer's bitmap itself.
    return;
  }
  fStagedTarget = fVXBitmap;
  fVXBitmap = staged.get();
  fStaged = std::move(staged);
}

void TVexlaneIO::EndStagingLocked() {
  if (!fStaged) return;
  // A request that changed the target itself keeps its choice.
  if (fVXBitmap == fStaged.get()) fVXBitmap = fStagedTarget;
  fStagedTarget = nullptr;
  fStagedDpiSet = false;
  fStaged.reset();
}

bool TVexlaneIO::HandOverStaged() {
  TVXBitmap* staged = nullptr;
  {
    std::lock_guard<std::mutex> lock(fAsyncThreadsCS);
    // Nothing happens, and the result is false, unless a copy exists, is still the target, and has
    // a viewer bitmap to go to. Only the copy's pointer is taken under the lock.
    if (!fStaged || fVXBitmap != fStaged.get() || fStagedTarget == nullptr) return false;
    staged = fStaged.get();
  }
  // The request waits meanwhile: the copy is the viewer's thread's to read.
  VXSynchronize([this, staged] {
    TVXBitmap* target = nullptr;
    bool dpiSet = false;
    std::pair<int32_t, int32_t> dpi;
    {
      std::lock_guard<std::mutex> lock(fAsyncThreadsCS);
      target = fStagedTarget;
      // The swap takes the pending DPI and clears it, so it is applied once.
      std::swap(dpiSet, fStagedDpiSet);
      dpi = fStagedDpi;
    }
    // The lock is released before ApplyDPIToView, which takes fAsyncThreadsCS itself through
    // IsInsideAsyncThreads.
    if (fViewerGoing) return;
    if (target != nullptr) target->Assign(staged);
    if (dpiSet) ApplyDPIToView(dpi.first, dpi.second);
    if (fVexlaneView == nullptr) return;
    // The viewer takes in the new image (its size above all) at once, so
    // that a zoom or scroll the program sets from now on is measured
    // against it and nothing that comes later undoes it. The update that
    // announces the change is queued here too, ahead of any paint, so the
    // viewer still repaints once.
    fVexlaneView->Update();
    fVexlaneView->HandleNeededOnMainThread();
    fVexlaneView->PostMessage(8024, 0, fVexlaneViewBitmapChangeHandle);
  });
  return true;
}

void TVexlaneIO::AssignParams(TVexlaneIO* Source) {
  // A null source and assignment from itself are both ignored.
  if (Source != nullptr && Source != this) fParams->Assign(Source->Params());
}

void TVexlaneIO::AssignParams(const TIOParamsVals* Source) {
  if (Source != nullptr && Source != fParams.get()) fParams->Assign(*Source);
}

void TVexlaneIO::CheckDPI() {
  const TVXVexlaneGlobalSettings* st = VXGetGlobalSettings();
  // A DPI under 2 counts as unset and takes the global default, so 0 or 1 becomes DefaultDPIX() or
  // DefaultDPIY().
  if (fParams->DpiX() < 2) fParams->SetDpiX(st->DefaultDPIX());
  if (fParams->DpiY() < 2) fParams->SetDpiY(st->DefaultDPIY());
}

// The image is resized so both axes share one DPI: the side picked by the parameters' size is
// rescaled by the DPI ratio, and its DPI is set to the other axis's. Example: 1000x500 at 200x100
// DPI gets a height of 500/100*200 = 1000 and DpiY 200; 500x1000 at 100x200 gets a width of
// 500/100*200 = 1000 and DpiX 200.
void TVexlaneIO::DoAutoAdjustDPI() {
  if (!MakeConsistentBitmap(TVXPixelFormatSet())) return;
  TIOParamsVals& P = *fParams;
  const int32_t dx = P.DpiX(), dy = P.DpiY();
  if (dx == dy || dx <= 0 || dy <= 0) return;
  if (fVXBitmap->Width() == 0 || fVXBitmap->Height() == 0 || P.Width() == 0 || P.Height() == 0) return;
  int32_t newW = P.Width(), newH = P.Height();
  const bool stretchHeight = P.Height() < P.Width();
  const double scaled = stretchHeight ? double(P.Height()) / dy * dx : double(P.Width()) / dx * dy;
  // A resolution ratio that no bitmap size can express leaves the image as read.
  if (!(scaled > -1.0 && scaled < 2147483648.0)) return;
  if (stretchHeight)
    newH = int32_t(scaled);
  else
    newW = int32_t(scaled);
  // A side that would shrink to nothing leaves the image and its parameters as read.
  if (newW < 1 || newH < 1) return;
  if (stretchHeight) {
    P.SetDpiY(dx);
    P.SetHeight(newH);
  } else {
    P.SetDpiX(dy);
    P.SetWidth(newW);
  }
  // The alpha channel is copied before resizing and later stretched by nearest neighbour, because
  // the filtered path removes alpha and converts to 24-bit RGB.
  std::unique_ptr<TVXBitmap> alpha;
  if (fVXBitmap->HasAlphaChannel()) alpha = std::make_unique<TVXBitmap>(fVXBitmap->AlphaChannel());
  TVXBitmap resized;
  if (fFilteredAdjustDPI) {
    fVXBitmap->RemoveAlphaChannel(false, 0);
    fVXBitmap->SetPixelFormat(vx24RGB);
    if (!resized.Allocate(newW, newH, vx24RGB)) throw EVXException("Not enough memory");
    VXResampleBitmap(fVXBitmap, &resized, VXGetGlobalSettings()->DefaultResampleFilter());
  } else {
    if (!resized.Allocate(newW, newH, fVXBitmap->PixelFormat())) throw EVXException("Not enough memory");
    VXStretchNearest(fVXBitmap, &resized);
  }
  // Both images lose their alpha before AssignImage; the saved copy is then stretched into the
  // target's alpha channel.
  resized.RemoveAlphaChannel(false, 0);
  fVXBitmap->RemoveAlphaChannel(false, 0);
  fVXBitmap->AssignImage(&resized);
  if (alpha) {
    TVXBitmap* target = fVXBitmap->AlphaChannel();
    VXStretchNearest(alpha.get(), target);
    target->SyncFull();
  }
}

// This rescales the same way as DoAutoAdjustDPI but leaves Bitmap untouched. It returns a new
// bitmap that the caller owns, or Bitmap itself when nothing changes, so callers compare the
// result with Bitmap before freeing it. No alpha channel is carried over. Params change only after
// the new bitmap is built, so a memory failure leaves them as read.
TVXBitmap* VXAdjustDPI(TVXBitmap* Bitmap, TIOParamsVals& Params, bool Filtered) {
  const int32_t dx = Params.DpiX(), dy = Params.DpiY();
  if (Bitmap == nullptr || dx == dy || dx <= 0 || dy <= 0 || Bitmap->IsEmpty()) return Bitmap;
  const bool stretchHeight = Params.Height() < Params.Width();
  const double scaled =
      stretchHeight ? double(Params.Height()) / dy * dx : double(Params.Width()) / dx * dy;
  if (!(scaled >= 1.0 && scaled < 2147483648.0)) return Bitmap;
  int32_t newW = Params.Width(), newH = Params.Height();
  if (stretchHeight)
    newH = int32_t(scaled);
  else
    newW = int32_t(scaled);
  if (newW < 1 || newH < 1) return Bitmap;
  auto result = std::make_unique<TVXBitmap>();
  if (Filtered) {
    TVXBitmap source(Bitmap);
    source.RemoveAlphaChannel(false, 0);
    source.SetPixelFormat(vx24RGB);
    if (!result->Allocate(newW, newH, vx24RGB)) throw EVXException("Not enough memory");
    VXResampleBitmap(&source, result.get(), VXGetGlobalSettings()->DefaultResampleFilter());
  } else {
    if (!result->Allocate(newW, newH, Bitmap->PixelFormat())) throw EVXException("Not enough memory");
    VXStretchNearest(Bitmap, result.get());
  }
  result->RemoveAlphaChannel(false, 0);
  if (stretchHeight) {
    Params.SetDpiY(dx);
    Params.SetHeight(newH);
  } else {
    Params.SetDpiX(dy);
    Params.SetWidth(newW);
  }
  return result.release();
}

// ---------------------------------------------------------------------------
// PNG

namespace {
// The same number selects PNG in the codec table and is recorded as the parameters' file type.
constexpr int32_t kPNGFileType = 8;
}  // namespace

// The codec reports progress through fOnIntProgress, and so through DoProgress, and reaches the
// abort flag through a pointer to fAborting.
TProgressRec TVexlaneIO::MakeProgress() {
  TProgressRec progress;
  progress.fOnProgress = fOnIntProgress;
  progress.Sender = this;
  progress.Aborting = &fAborting;
  return progress;
}

// File and stream loads share this code. For a file, the current background goes to the codec as
// the PNG background. After the read, unset DPI is defaulted and optionally equalized, the viewer
// gets the DPI and background, and Update shows the image or hands it over. No row sink is used
// with auto-adjusted DPI, because rows delivered during the read would not match the resized
// image.
bool TVexlaneIO::LoadPNGCore(TStream* Stream, bool FromFile, const TVXRowSink* Rows) {
  const TVXCodecOps& png = VXRequireCodecOps(kPNGFileType, vxcoLoad);
  TProgressRec progress = MakeProgress();
  if (FromFile) fParams->SetPNG_Background(VXColorToTRGB(Background()));
  // Any alpha channel from the previous image is removed before the codec writes into the bitmap.
  fVXBitmap->RemoveAlphaChannel(false, 0);
  TVXCodecReadArgs args;
  args.Stream = Stream;
  args.Bitmap = fVXBitmap;
  args.Params = fParams.get();
  args.Progress = &progress;
  if (!fAutoAdjustDPI) args.Rows = Rows;
  png.Read(args);
  CheckDPI();
  if (fAutoAdjustDPI) DoAutoAdjustDPI();
  fParams->SetFileType(kPNGFileType);
  ApplyDPIToView(fParams->DpiX(), fParams->DpiY());
  SetBackground(VXTRGBToColor(fParams->PNG_Background()));
  Update();
  return !fAborting;
}

bool TVexlaneIO::LoadFromFilePNG(const std::string& FileName) {
  if (AsyncStart(vxLoadSaveFileRetBool, &TVexlaneIO::LoadFromFilePNG, FileName)) return true;
  return LoadPNGFile(FileName, nullptr);
}

// This always runs inline, because no AsyncStart overload takes a row sink.
bool TVexlaneIO::LoadFromFilePNGRows(const std::string& FileName, const TVXRowSink& Rows) {
  return LoadPNGFile(FileName, &Rows);
}

bool TVexlaneIO::LoadPNGFile(const std::string& FileName, const TVXRowSink* Rows) {
  // The file is opened with shared-deny-write access and read through a 64 KiB buffer; the file
  // name is recorded only after the read returns.
  return OperationPattern(true, [&] {
    fParams->ResetInfo();
    TVXWideFileStream file(FileName, fmOpenRead | fmShareDenyWrite);
    TVXBufferedReadStream buffered(&file, 65536, true);
    fAborting = false;
    LoadPNGCore(&buffered, true, Rows);
    fParams->SetFileName(FileName);
    return !fAborting;
  });
}

bool TVexlaneIO::LoadFromStreamPNG(TStream* Stream) {
  if (AsyncStart(vxLoadSaveStreamRetBool, &TVexlaneIO::LoadFromStreamPNG, Stream)) return true;
  // The stream is read from its current position without extra buffering, and the file name is
  // recorded as empty.
  return OperationPattern(false, [&] {
    fParams->ResetInfo();
    LoadPNGCore(Stream, false);
    fParams->SetFileName("");
    return !fAborting;
  });
}

void TVexlaneIO::SavePNGCore(TStream* Stream) { CodecWrite(Stream, kPNGFileType, true); }

void TVexlaneIO::SaveToFilePNG(const std::string& FileName) {
  // Like a load, the save is queued when AsyncStart accepts it; otherwise SaveFilePattern writes
  // the file through SavePNGCore.
  if (AsyncStart(vxLoadSaveFile, &TVexlaneIO::SaveToFilePNG, FileName)) return;
  SaveFilePattern(FileName, kPNGFileType, nullptr, [&](TStream* Stream) { SavePNGCore(Stream); });
}

void TVexlaneIO::SaveToStreamPNG(TStream* Stream) {
  if (AsyncStart(vxLoadSaveStream, &TVexlaneIO::SaveToStreamPNG, Stream)) return;
  SaveStreamPattern([&] { SavePNGCore(Stream); });
}
