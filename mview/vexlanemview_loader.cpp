// The thumbnail viewer's background loading: the dispatcher thread, the load
// requests of the painting, the loaders' completion (reduced outside the
// loader lock, stored under it), cancelling and stopping, and keeping the
// queued and running indexes in step with inserts and deletes.
#include <algorithm>
#include <chrono>
#include <thread>

#include "core/bitmap.h"
#include "core/explorer_thumbnail.h"
#include "core/textutils.h"
#include "io/params.h"
#include "io/vexlaneio.h"
#include "mview/thumbloader.h"
#include "mview/vexlanemview.h"
#include "winui/win_paint.h"

// ---------------------------------------------------------------------------
// The dispatcher thread

TVXStarter::TVXStarter(TVexlaneMView* mview) : mview(mview) { fThread = std::thread([this] { Execute(); }); }

TVXStarter::~TVXStarter() { Terminate(); }

void TVXStarter::Terminate() {
  fTerminated = true;
  resumeEvent.Signal();
  if (fThread.joinable()) fThread.join();
}

void TVXStarter::Execute() {
  resumeEvent.Wait();
  while (!fTerminated) {
    const bool idle = mview->DispatchRound();
    if (!fTerminated && idle) resumeEvent.Wait();
    std::this_thread::yield();
  }
}

// ---------------------------------------------------------------------------
// Dispatching

namespace {

template <class T>
bool Contains(const std::vector<T>& v, const T& x) {
  return std::find(v.begin(), v.end(), x) != v.end();
}

}  // namespace

TVexlaneIO* TVexlaneMView::CreateThumbnailLoader() { return new TVexlaneIO(nullptr); }

void TVexlaneMView::SignalDispatcher() {
  if (fThreadStarter) fThreadStarter->Resume();
}

// On the user-interface thread: what the dispatcher and the loaders go by
// until the next paint or request (the visible images and the settings).
void TVexlaneMView::RefreshLoadVisibility() {
  std::lock_guard<std::recursive_mutex> lock(fThreadCS);
  fPassLastQueued = -1;
  fLoadSettings = LoadSettings();
  fLoadVisible.clear();
  const int32_t count = ImageCount();
  for (int32_t i = 0; i < count; ++i)
    if (IsVisible(i)) fLoadVisible.push_back(i);
  // The look-ahead follows the last visible cell: entries of an earlier
  // view (the paint refills the list only while cells follow the view) no
  // longer count as wanted.
  const int32_t last = fLoadVisible.empty() ? count : fLoadVisible.back();
  const int32_t ahead = fLookAhead;
  fLookAheadList.erase(std::remove_if(fLookAheadList.begin(), fLookAheadList.end(),
                                      [&](int32_t i) { return i <= last || i > int64_t(last) + ahead; }),
                       fLookAheadList.end());
}

bool TVexlaneMView::LoadWanted(int32_t idx) const {
  return std::binary_search(fLoadVisible.begin(), fLoadVisible.end(), idx) || Contains(fLookAheadList, idx);
}

void TVexlaneMView::ReapLoaders() {
  std::vector<TVexlaneIO*> keep;
  for (TVexlaneIO* io : fThreadPoolIO) {
    if (io->Tag() == -1) {
      // Its completion has run: the request thread only leaves now, and the
      // destructor waits for it.
      TVXBitmap* bmp = io->AttachedVXBitmap();
      io->SetAttachedVXBitmap(nullptr);
      delete bmp;
      fLoaderRecord.erase(io);
      fLoaderSettings.erase(io);
      delete io;
      continue;
    }
    if (io->Tag() >= 0 && !LoadWanted(int32_t(io->Tag()))) {
      io->SetTag(-2);
      io->SetAborting(true);
    }
    keep.push_back(io);
  }
  fThreadPoolIO.swap(keep);
}

void TVexlaneMView::DropInvisibleRequests() {
  fThreadRequests.erase(std::remove_if(fThreadRequests.begin(), fThreadRequests.end(),
                                       [this](int32_t i) { return !LoadWanted(i); }),
                        fThreadRequests.end());
}

bool TVexlaneMView::DispatchRound() {
  std::lock_guard<std::recursive_mutex> lock(fThreadCS);
  ReapLoaders();
  if (fMaintainInvisibleImages != -1) DropInvisibleRequests();
  while (!(fThreadStarter && fThreadStarter->Terminated()) && !fDestroying && !fThreadRequests.empty() &&
         int32_t(fThreadPoolIO.size()) < fThreadPoolSize) {
    const int32_t idx = fThreadRequests.front();
    fThreadRequests.erase(fThreadRequests.begin());
    StartLoader(idx);
  }
  return fThreadRequests.empty() && fThreadPoolIO.empty();
}

void TVexlaneMView::StartLoader(int32_t idx) {
  TVXImageInfo* r = Rec(idx);
  if (r == nullptr) return;
  const std::string file = r->Filename;
  // The load follows the settings of the paint or request that asked for
  // it, whatever the viewer's are when it ends.
  const TVXLoadSettings settings = fLoadSettings;
  auto bmp = std::make_unique<TVXBitmap>();
  TVexlaneIO* io = CreateThumbnailLoader();
  io->SetTag(idx);
  fThreadPoolIO.push_back(io);
  fLoaderRecord[io] = r;
  fLoaderSettings[io] = settings;
  io->SetAttachedVXBitmap(bmp.release());
  io->SetBackground(r->Background);
  ApplyLoadParams(io, settings);
  io->OnFinishWork = [this](void* Sender) { BackgroundLoadFinished(Sender); };
  io->SetAsyncMode(true);
  const std::string ext = VXLowerFileExt(file, true);
  try {
    if (ext == ".emf" || ext == ".wmf") {
      io->ImportMetafile(file, settings.BoxWidth, -1, true);
    } else if (UseExplorerThumbnail(file)) {
      // Fetched here, on the dispatcher; a thumbnail 10 pixels wide or less
      // counts as none.
      if (!VXLoadExplorerThumbnail(io->AttachedVXBitmap(), file, settings.BoxWidth, settings.BoxHeight))
        io->SetAborting(true);
      BackgroundLoadFinished(io);
    } else {
      io->LoadFromFileAuto(file);
    }
  } catch (...) {
    // A load that could not even start shows the substitute.
    io->SetAborting(true);
    if (io->Tag() >= 0 || io->Tag() == -2) BackgroundLoadFinished(io);
  }
}

// ---------------------------------------------------------------------------
// Requests

bool TVexlaneMView::RequestBackgroundLoad(int32_t idx, int32_t queuePos) {
  {
    std::lock_guard<std::recursive_mutex> lock(fThreadCS);
    const TVXImageInfo* r = Rec(idx);
    if (r == nullptr || r->Filename.find("::") != std::string::npos || r->SourceType == vxstFolderIcon)
      return false;
  }
  if (fDestroying) return false;
  // A finished load stores its parameters through the multi-frame component;
  // it is made here, on the thread that asks, so that no loader makes it (and
  // registers it with this viewer) from its own thread.
  GetMIO();
  if (!fThreadStarter) fThreadStarter = std::make_unique<TVXStarter>(this);
  if (!fPaintPass) RefreshLoadVisibility();
  bool result = false;
  {
    std::lock_guard<std::recursive_mutex> lock(fThreadCS);
    const TVXImageInfo* r = Rec(idx);
    if (r->image != nullptr) {
      result = true;
    } else {
      if (fMaintainInvisibleImages != -1) DropInvisibleRequests();
      // The painting's position counts every cell drawn before, loaded,
      // running and queued alike, while the queue holds only those still
      // waiting: taken as it is, a repaint while loads run would move each
      // queued cell behind later ones (and behind the look-ahead). A paint
      // pass therefore places its cells one behind the other in drawing
      // order, ahead of everything it has not asked for. A position past the
      // queue appends.
      const bool pass = fPaintPass && queuePos >= 0;
      const int32_t size = int32_t(fThreadRequests.size());
      auto at = std::find(fThreadRequests.begin(), fThreadRequests.end(), idx);
      if (at != fThreadRequests.end()) {
        if (queuePos >= 0) {
          fThreadRequests.erase(at);
          const int32_t pos = pass ? PassQueuePos() : std::clamp(queuePos, 0, size - 1);
          fThreadRequests.insert(fThreadRequests.begin() + pos, idx);
          if (pass) fPassLastQueued = idx;
        }
        result = true;
      } else if (std::any_of(fThreadPoolIO.begin(), fThreadPoolIO.end(),
                             [idx](TVexlaneIO* io) { return io->Tag() == idx; })) {
        result = true;
      } else {
        ReapLoaders();
        if (r->ID >= 0 && (OnImageIDRequest || OnImageIDRequestEx)) {
          result = false;
        } else if (r->Filename.empty()) {
          result = false;
        } else {
          if (queuePos < 0) {
            fThreadRequests.push_back(idx);
          } else {
            const int32_t pos = pass ? PassQueuePos() : std::clamp(queuePos, 0, int32_t(fThreadRequests.size()));
            fThreadRequests.insert(fThreadRequests.begin() + pos, idx);
            if (pass) fPassLastQueued = idx;
          }
          result = true;
        }
      }
    }
  }
  SignalDispatcher();
  return result;
}

int32_t TVexlaneMView::PassQueuePos() const {
  auto prev = std::find(fThreadRequests.begin(), fThreadRequests.end(), fPassLastQueued);
  return prev == fThreadRequests.end() ? 0 : int32_t(prev - fThreadRequests.begin()) + 1;
}

// ---------------------------------------------------------------------------
// Completion

void TVexlaneMView::BackgroundLoadFinished(void* Sender) {
  TVexlaneIO* L = static_cast<TVexlaneIO*>(Sender);
  TVXBitmap* B = L->AttachedVXBitmap();
  if (fDestroying || B == nullptr) {
    std::lock_guard<std::recursive_mutex> lock(fThreadCS);
    L->SetTag(-1);
    SignalDispatcher();
    return;
  }
  bool stored = false;
  try {
    TVXSourceType st = vxstDefault;
    TVXLoadSettings settings;
    {
      std::lock_guard<std::recursive_mutex> lock(fThreadCS);
      const intptr_t tag = L->Tag();
      if (tag < 0) {
        // Its image was deleted or left the view: nothing to show.
        L->SetTag(-1);
        SignalDispatcher();
        return;
      }
      auto at = fLoaderSettings.find(L);
      settings = at != fLoaderSettings.end() ? at->second : fLoadSettings;
      if (L->Aborting()) LoadSubstituteImage(B, int32_t(tag), st);
    }
    // Reduced without the lock, so that painting goes on meanwhile.
    std::unique_ptr<TVXBitmap> reduced = ReduceForStore(B, settings);
    std::lock_guard<std::recursive_mutex> lock(fThreadCS);
    // Stored only under the record the load was started for.
    const int32_t idx = L->Tag() >= 0 ? LoaderIndex(L) : -1;
    if (idx >= 0) {
      TVXBitmap* picture = reduced ? reduced.get() : B;
      StoreLoaded(idx, L, picture, st, &settings, std::move(reduced));
      stored = true;
    }
    L->SetTag(-1);
    SignalDispatcher();
  } catch (...) {
    std::lock_guard<std::recursive_mutex> lock(fThreadCS);
    L->SetTag(-1);
    SignalDispatcher();
  }
  (void)stored;
  if (!fDestroying && HandleAllocated()) InvalidateRect(Handle(), nullptr, FALSE);
}

// ---------------------------------------------------------------------------
// Aborting

void TVexlaneMView::StopBackgroundLoads() {
  {
    std::lock_guard<std::recursive_mutex> lock(fThreadCS);
    fLookAheadList.clear();
    fThreadRequests.clear();
    for (TVexlaneIO* io : fThreadPoolIO)
      if (io->Tag() >= 0) {
        io->SetTag(-2);
        io->SetAborting(true);
      }
  }
  SignalDispatcher();
  for (int i = 0; i < 10; ++i) {
    {
      std::lock_guard<std::recursive_mutex> lock(fThreadCS);
      if (fThreadPoolIO.empty()) break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

void TVexlaneMView::CancelBackgroundLoad(int32_t idx) {
  std::lock_guard<std::recursive_mutex> lock(fThreadCS);
  fThreadRequests.erase(std::remove(fThreadRequests.begin(), fThreadRequests.end(), idx), fThreadRequests.end());
  fLookAheadList.erase(std::remove(fLookAheadList.begin(), fLookAheadList.end(), idx), fLookAheadList.end());
  for (TVexlaneIO* io : fThreadPoolIO)
    if (io->Tag() == idx) {
      io->SetTag(-2);
      io->SetAborting(true);
      break;
    }
  SignalDispatcher();
}

void TVexlaneMView::ShutDownLoaders() {
  std::vector<TVexlaneIO*> pool;
  {
    std::lock_guard<std::recursive_mutex> lock(fThreadCS);
    fLookAheadList.clear();
    fThreadRequests.clear();
    for (TVexlaneIO* io : fThreadPoolIO) {
      if (io->Tag() >= 0) io->SetTag(-2);
      io->SetAborting(true);
    }
  }
  // The dispatcher ends first (it starts nothing more), then every request
  // thread: their completions take the lock, so it is not held here.
  if (fThreadStarter) fThreadStarter->Terminate();
  {
    std::lock_guard<std::recursive_mutex> lock(fThreadCS);
    pool.swap(fThreadPoolIO);
  }
  for (TVexlaneIO* io : pool) io->WaitThreads(true);
  {
    std::lock_guard<std::recursive_mutex> lock(fThreadCS);
    fLoaderRecord.clear();
    fLoaderSettings.clear();
  }
  for (TVexlaneIO* io : pool) {
    TVXBitmap* bmp = io->AttachedVXBitmap();
    io->SetAttachedVXBitmap(nullptr);
    delete bmp;
    delete io;
  }
  fThreadStarter.reset();
}

// ---------------------------------------------------------------------------
// Indexes in step with the list (called under the loader lock)

void TVexlaneMView::LoadIndexesInserted(int32_t idx) {
  auto shift = [idx](int32_t& i) {
    if (i >= idx) ++i;
  };
  for (int32_t& i : fThreadRequests) shift(i);
  for (int32_t& i : fLookAheadList) shift(i);
  for (int32_t& i : fLoadVisible) shift(i);
  fPassLastQueued = -1;
  for (TVexlaneIO* io : fThreadPoolIO)
    if (io->Tag() >= idx) io->SetTag(io->Tag() + 1);
}

void TVexlaneMView::LoadIndexesDeleted(int32_t idx) {
  CancelBackgroundLoad(idx);
  auto drop = [idx](std::vector<int32_t>& v) {
    v.erase(std::remove(v.begin(), v.end(), idx), v.end());
    for (int32_t& i : v)
      if (i > idx) --i;
  };
  drop(fThreadRequests);
  drop(fLookAheadList);
  drop(fLoadVisible);
  fPassLastQueued = -1;
  for (TVexlaneIO* io : fThreadPoolIO)
    if (io->Tag() > idx) io->SetTag(io->Tag() - 1);
}

void TVexlaneMView::LoadIndexesReordered() {
  std::lock_guard<std::recursive_mutex> lock(fThreadCS);
  fThreadRequests.clear();
  fLookAheadList.clear();
  fLoadVisible.clear();
  for (TVexlaneIO* io : fThreadPoolIO)
    if (io->Tag() >= 0) {
      io->SetTag(-2);
      io->SetAborting(true);
    }
  SignalDispatcher();
}

int32_t TVexlaneMView::LoaderIndex(TVexlaneIO* io) const {
  auto at = fLoaderRecord.find(io);
  if (at == fLoaderRecord.end()) return -1;
  const intptr_t tag = io->Tag();
  if (tag >= 0 && Rec(int32_t(tag)) == at->second) return int32_t(tag);
  for (int32_t i = 0; i < ImageCount(); ++i)
    if (Rec(i) == at->second) return i;
  return -1;
}

int32_t TVexlaneMView::JobsRunning() const {
  std::lock_guard<std::recursive_mutex> lock(fThreadCS);
  return int32_t(fThreadPoolIO.size());
}

int32_t TVexlaneMView::JobsWaiting() const {
  std::lock_guard<std::recursive_mutex> lock(fThreadCS);
  return int32_t(fThreadRequests.size());
}

void TVexlaneMView::QueueLookAhead(int32_t last, int32_t count) {
  std::vector<int32_t> ahead;
  {
    std::lock_guard<std::recursive_mutex> lock(fThreadCS);
    fLookAheadList.clear();
    const int32_t n = std::min(fLookAhead, count - 1 - last);
    for (int32_t i = last + 1; i <= last + n; ++i) {
      const TVXImageInfo* r = Rec(i);
      if (r != nullptr && r->image == nullptr && r->cacheImage == nullptr) fLookAheadList.push_back(i);
    }
    ahead = fLookAheadList;
  }
  for (int32_t i : ahead) RequestBackgroundLoad(i, -1);
}
