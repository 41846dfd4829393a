// Background loading of the thumbnail viewer: the dispatcher and its loaders
// driven through a gated loader, so that every state (running, queued,
// aborted, finished) is reached on purpose and waited for with a deadline.
#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <random>
#include <set>
#include <thread>
#include <tuple>

#include "core/explorer_thumbnail.h"
#include "io/iothread.h"
#include "io/params.h"
#include "io/vexlaneio.h"
#include "mview_fixture.h"
#include "winui/gdi.h"
#include "winui/win_shell.h"

namespace {

using Clock = std::chrono::steady_clock;

// Waits until Cond holds, pumping the viewer's messages unless told not to
// (a paint queues the visible cells again in drawing order); false at the
// deadline.
template <class F>
bool WaitFor(F Cond, bool Pump = true, int Seconds = 20) {
  const auto end = Clock::now() + std::chrono::seconds(Seconds);
  while (!Cond()) {
    if (Clock::now() > end) return false;
    if (Pump) VXHeadless::RunUntilIdle();
    std::this_thread::yield();
  }
  return true;
}

// What the gated loaders did, and the gate they wait at.
struct TGate {
  std::mutex M;
  std::condition_variable CV;
  bool Open = false;
  int Passes = 0;  // loaders let through one at a time
  bool Stubborn = false;  // ignores its abort flag while held
  std::vector<std::string> Started;
  std::set<std::string> AbortedWhileHeld;
  int Created = 0;
  int Decoding = 0, MostDecoding = 0;  // loaders past the gate at once
  int MostRunning = 0;  // JobsRunning whenever a loader was added

  // Both signal while holding the lock: a viewer freed as soon as its
  // loaders pass the gate takes the gate with it, so nothing of the gate may
  // be touched once the lock is let go.
  void Release(int n) {
    std::lock_guard<std::mutex> l(M);
    Passes += n;
    CV.notify_all();
  }
  void OpenAll() {
    std::lock_guard<std::mutex> l(M);
    Open = true;
    CV.notify_all();
  }
  size_t StartedCount() {
    std::lock_guard<std::mutex> l(M);
    return Started.size();
  }
  std::vector<std::string> StartedNames() {
    std::lock_guard<std::mutex> l(M);
    return Started;
  }
  std::set<std::string> AbortedNames() {
    std::lock_guard<std::mutex> l(M);
    return AbortedWhileHeld;
  }
};

// A loader that, on its request thread, waits at the gate before decoding.
class TGateIO : public TVexlaneIO {
 public:
  explicit TGateIO(TGate* G) : TVexlaneIO(nullptr), fGate(G) {}
  bool LoadFromFileAuto(const std::string& FileName) override {
    if (AsyncStartWanted()) {
      {
        std::lock_guard<std::mutex> l(fGate->M);
        fGate->Started.push_back(FileName);
      }
      TVXIOThread::CreateLoadSaveFileRetBool(
          this, [this](const std::string& nf) { return LoadFromFileAuto(nf); }, FileName);
      return true;
    }
    {
      std::unique_lock<std::mutex> l(fGate->M);
      // The abort flag is read between short waits: it is set without a
      // signal to this gate.
      while (!fGate->Open && fGate->Passes == 0) {
        if (!fGate->Stubborn && Aborting()) {
          fGate->AbortedWhileHeld.insert(FileName);
          break;
        }
        fGate->CV.wait_for(l, std::chrono::milliseconds(2));
      }
      if (!fGate->Open && fGate->Passes > 0 && !fGate->AbortedWhileHeld.count(FileName)) --fGate->Passes;
      fGate->MostDecoding = std::max(fGate->MostDecoding, ++fGate->Decoding);
    }
    const bool ok = TVexlaneIO::LoadFromFileAuto(FileName);
    std::lock_guard<std::mutex> l(fGate->M);
    --fGate->Decoding;
    return ok;
  }

 private:
  TGate* fGate;
};

// A viewer whose loaders wait at a gate. On request, the next reduction on
// a loader's thread stops until the test has looked at the loader lock.
class TGatedView : public TVexlaneMView {
 public:
  explicit TGatedView(TComponent* Owner) : TVexlaneMView(Owner) {}
  // The loaders wait at this viewer's gate: they end before it goes.
  ~TGatedView() override { ShutDownLoaders(); }
  TGate Gate;
  std::atomic<int> ReducedOffThread{0};
  std::thread::id UIThread = std::this_thread::get_id();

  void HoldNextReduction() {
    std::lock_guard<std::mutex> l(fHoldM);
    fHoldNext = true;
  }
  // Waits until a held reduction has begun; false at the deadline.
  bool WaitForHeldReduction() {
    std::unique_lock<std::mutex> l(fHoldM);
    return fHoldCV.wait_for(l, std::chrono::seconds(20), [this] { return fHolding; });
  }
  void ReleaseHeldReduction() {
    {
      std::lock_guard<std::mutex> l(fHoldM);
      fHolding = false;
    }
    fHoldCV.notify_all();
  }
  // From this thread (not the loader's): whether the loader lock can be had
  // while the held reduction waits. The loaders are gated and the dispatcher
  // has nothing to start, so nobody else keeps it.
  bool LoaderLockFree() {
    const auto end = Clock::now() + std::chrono::seconds(10);
    while (!LoaderLock().try_lock())
      if (Clock::now() > end) return false;
    LoaderLock().unlock();
    return true;
  }

 protected:
  TVexlaneIO* CreateThumbnailLoader() override {
    // Called under the loader lock just before the new loader joins the
    // pool: the pool's greatest size over the whole run.
    const int running = JobsRunning() + 1;
    {
      std::lock_guard<std::mutex> l(Gate.M);
      ++Gate.Created;
      Gate.MostRunning = std::max(Gate.MostRunning, running);
    }
    return new TGateIO(&Gate);
  }
  std::unique_ptr<TVXBitmap> ReduceForStore(TVXBitmap* src, const TVXLoadSettings& s) override {
    std::unique_ptr<TVXBitmap> out = TVexlaneMView::ReduceForStore(src, s);
    // Only a real reduction on a loader's thread counts (storing an already
    // reduced picture reduces nothing).
    if (out && std::this_thread::get_id() != UIThread) {
      ++ReducedOffThread;
      std::unique_lock<std::mutex> l(fHoldM);
      if (fHoldNext) {
        fHoldNext = false;
        fHolding = true;
        fHoldCV.notify_all();
        fHoldCV.wait(l, [this] { return !fHolding; });
      }
    }
    return out;
  }

 private:
  std::mutex fHoldM;
  std::condition_variable fHoldCV;
  bool fHoldNext = false, fHolding = false;
};

// A W x H bitmap handle of one colour (24 bits).
HBITMAP SolidHandle(int W, int H, uint8_t R, uint8_t G, uint8_t B) {
  BITMAPINFO bi{};
  bi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  bi.bmiHeader.biWidth = W;
  bi.bmiHeader.biHeight = H;
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 24;
  bi.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HBITMAP b = CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
  const size_t stride = (size_t(W) * 3 + 3) & ~size_t(3);
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      uint8_t* p = static_cast<uint8_t*>(bits) + size_t(y) * stride + size_t(x) * 3;
      p[0] = B;
      p[1] = G;
      p[2] = R;
    }
  return b;
}

// The colour that names file i (exact in PNG, within a few levels in JPEG).
TRGB IndexColour(int i) {
  TRGB c{};
  c.r = uint8_t((i / 100) * 80);
  c.g = uint8_t(((i / 10) % 10) * 25);
  c.b = uint8_t((i % 10) * 25);
  return c;
}
int ColourIndex(TRGB c) {
  auto step = [](int v, int s) { return (v + s / 2) / s; };
  return step(c.r, 80) * 100 + step(c.g, 25) * 10 + step(c.b, 25);
}

std::vector<std::string> WriteFiles(const std::string& Prefix, int Count, const std::string& Ext, int W, int H) {
  std::vector<std::string> names;
  for (int i = 0; i < Count; ++i) {
    const std::string n = MViewTempPath(Prefix + std::to_string(i) + Ext);
    auto b = MViewSolid(W, H, IndexColour(i));
    TVexlaneIO io(nullptr);
    io.SetAttachedVXBitmap(b.get());
    io.SaveToFile(n, -1);
    io.SetAttachedVXBitmap(nullptr);
    names.push_back(n);
  }
  return names;
}

void RemoveFiles(const std::vector<std::string>& Names) {
  for (const std::string& n : Names) std::remove(n.c_str());
}

int FileIndex(const std::vector<std::string>& Names, const std::string& Name) {
  auto it = std::find(Names.begin(), Names.end(), Name);
  return it == Names.end() ? -1 : int(it - Names.begin());
}

void Paint(TVexlaneMView* v) {
  TVXBitmap out(v->ClientWidth(), v->ClientHeight(), vx24RGB);
  v->PaintTo(&out);
}

// Image idx holds a stored picture (or, with Cached, a cached cell). Read
// under the loader lock: loaders store pictures from their own threads.
bool HasPicture(TVexlaneMView* v, int idx, bool Cached = false) {
  std::lock_guard<std::recursive_mutex> lock(v->LoaderLock());
  const TVXImageInfo* r = v->ImageInfo(idx);
  return r->image != nullptr || (Cached && r->cacheImage != nullptr);
}

// The colour at the centre of image idx's stored picture, or -1 without one.
int StoredIndex(TVexlaneMView* v, int idx) {
  if (!HasPicture(v, idx)) return -1;
  TVXBitmap b;
  v->CopyToVXBitmap(idx, &b);
  return ColourIndex(b.Pixels(b.Width() / 2, b.Height() / 2));
}

class MViewLoaderTest : public MViewTest {
 protected:
  // A flat viewer of 100 x 100 cells without texts holding Files.
  TGatedView* Viewer(const std::vector<std::string>& Files, int W = 400, int H = 300) {
    auto* v = NewMView<TGatedView>(W, H);
    v->SetStyle(vxmsFlat);
    v->SetShowText(false);
    v->SetThumbnailSize(100, 100);
    v->SetGridWidth(-1);
    v->SetStoreType(vxtThumb);
    for (const std::string& f : Files) v->AppendImage(f, true, vxdtNone, vxdtNone, vxdtNone, false);
    v->SelectImage(int32_t(Files.size()) - 1);
    return v;
  }
  static std::vector<int> Visible(TVexlaneMView* v) {
    std::vector<int> out;
    for (int i = 0; i < v->ImageCount(); ++i)
      if (v->IsVisible(i)) out.push_back(i);
    return out;
  }
};

}  // namespace

// Without a pool every visible image is loaded while painting, on this
// thread, and no loader is ever made.
TEST_F(MViewLoaderTest, PoolSizeZeroLoadsWhilePainting) {
  const auto files = WriteFiles("p0_", 6, ".png", 20, 20);
  auto* v = Viewer(files);
  v->SetThreadPoolSize(0);
  Paint(v);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(StoredIndex(v, i), i);
  EXPECT_EQ(v->Gate.Created, 0);
  EXPECT_EQ(v->JobsRunning(), 0);
  EXPECT_EQ(v->JobsWaiting(), 0);
  delete v;
  RemoveFiles(files);
}

// Visible cells are loaded in drawing order by at most five loaders; a
// request for a queued image moves it, one for a running image starts
// nothing; every picture ends under its own record and the reductions run
// outside the loader lock. The window's own repaints (pumped while waiting)
// may come at any point of the dispatcher's starting.
TEST_F(MViewLoaderTest, VisibleCellsLoadInDrawingOrderByFiveLoaders) {
  const auto files = WriteFiles("order_", 40, ".png", 150, 120);
  auto* v = Viewer(files);
  const std::vector<int> vis = Visible(v);
  ASSERT_GE(vis.size(), 9u);
  Paint(v);
  ASSERT_TRUE(WaitFor([&] { return v->Gate.StartedCount() == 5; }));
  // Whatever the dispatcher had taken by then, the last repaint came after.
  Paint(v);
  EXPECT_EQ(v->JobsRunning(), 5);
  EXPECT_EQ(v->JobsWaiting(), int(vis.size()) - 5);
  // The selected (last) image is not visible; the first five drawn started.
  const auto started = v->Gate.StartedNames();
  for (int k = 0; k < 5; ++k) EXPECT_EQ(FileIndex(files, started[k]), vis[k]);
  // Running: accepted without a second load; queued: moved to the front.
  EXPECT_TRUE(v->RequestBackgroundLoad(vis[2], 0));
  const int moved = vis.back();
  EXPECT_TRUE(v->RequestBackgroundLoad(moved, 0));
  EXPECT_EQ(v->JobsWaiting(), int(vis.size()) - 5);
  EXPECT_EQ(v->Gate.Created, 5);
  // The one load let through is reduced while another thread takes the
  // loader lock.
  v->HoldNextReduction();
  v->Gate.Release(1);
  ASSERT_TRUE(v->WaitForHeldReduction());
  EXPECT_TRUE(v->LoaderLockFree());
  v->ReleaseHeldReduction();
  ASSERT_TRUE(WaitFor([&] { return v->Gate.StartedCount() == 6; }, false));
  EXPECT_EQ(FileIndex(files, v->Gate.StartedNames()[5]), moved);
  EXPECT_LE(v->JobsRunning(), 5);
  v->Gate.OpenAll();
  ASSERT_TRUE(WaitFor([&] {
    Paint(v);
    return v->JobsRunning() == 0 && v->JobsWaiting() == 0;
  }));
  for (int i : vis) EXPECT_EQ(StoredIndex(v, i), i) << i;
  EXPECT_EQ(v->Gate.Created, int(vis.size()));
  EXPECT_GE(v->ReducedOffThread.load(), int(vis.size()));
  EXPECT_EQ(v->Gate.MostRunning, 5);
  EXPECT_LE(v->Gate.MostDecoding, 5);
  delete v;
  RemoveFiles(files);
}

// Scrolling away drops the queued requests of the cells left behind and
// aborts their running loads; those store nothing.
TEST_F(MViewLoaderTest, ScrollingAwayDropsRequestsAndAbortsLoads) {
  const auto files = WriteFiles("scroll_", 60, ".png", 30, 30);
  auto* v = Viewer(files);
  v->SelectImage(0);
  v->SetLookAhead(0);
  const std::vector<int> before = Visible(v);
  Paint(v);
  ASSERT_TRUE(WaitFor([&] { return v->Gate.StartedCount() == 5; }));
  EXPECT_GT(v->JobsWaiting(), 0);
  v->SetViewXY(0, v->MaximumViewY());
  const std::vector<int> after = Visible(v);
  ASSERT_GT(after.front(), before.back());
  Paint(v);
  // The new cells queue behind the five aborted loads, which store
  // nothing (no paint releases anything meanwhile).
  ASSERT_TRUE(WaitFor([&] { return v->Gate.StartedCount() == 10; }, false));
  EXPECT_EQ(v->Gate.AbortedNames().size(), 5u);
  for (int i : before) EXPECT_FALSE(HasPicture(v, i)) << i;
  v->Gate.OpenAll();
  ASSERT_TRUE(WaitFor([&] {
    Paint(v);
    return v->JobsRunning() == 0 && v->JobsWaiting() == 0;
  }));
  for (int i : before) EXPECT_FALSE(HasPicture(v, i)) << i;
  for (int i : after) EXPECT_EQ(StoredIndex(v, i), i) << i;
  // Only the first five were ever started before the scroll.
  for (const std::string& n : v->Gate.StartedNames()) {
    const int i = FileIndex(files, n);
    EXPECT_TRUE(std::count(after.begin(), after.end(), i) || std::count(before.begin(), before.end(), i)) << i;
  }
  delete v;
  RemoveFiles(files);
}

// Inserting and deleting images while their loads run or wait keeps every
// result under its own record; a deleted image's running load stores
// nothing.
TEST_F(MViewLoaderTest, InsertsAndDeletesWhileLoadingKeepResultsInPlace) {
  const auto files = WriteFiles("shift_", 30, ".png", 40, 40);
  const auto extra = WriteFiles("shift_x", 3, ".png", 40, 40);
  std::mt19937 rng(120);
  for (int round = 0; round < 4; ++round) {
    SCOPED_TRACE(round);
    auto* v = Viewer(files);
    v->SelectImage(29);
    v->SetMaintainInvisibleImages(-1);
    Paint(v);
    ASSERT_TRUE(WaitFor([&] { return v->Gate.StartedCount() == 5; }));
    const std::string runningName = v->Gate.StartedNames()[size_t(rng() % 5)];
    for (int k = 0; k < 3; ++k) {
      const int at = int(rng() % 8);
      v->InsertImage(at, extra[size_t(k)], true, vxdtNone, vxdtNone, vxdtNone, false);
    }
    // The running one and another visible one leave the list.
    for (int i = 0; i < v->ImageCount(); ++i)
      if (v->ImageFileName(i) == runningName) {
        v->DeleteImage(i);
        break;
      }
    // Its loader, still held at the gate, is told to abort.
    EXPECT_TRUE(WaitFor([&] { return v->Gate.AbortedNames().count(runningName) > 0; }, false));
    v->DeleteImage(int(rng() % 4));
    v->Gate.OpenAll();
    ASSERT_TRUE(WaitFor([&] {
      Paint(v);
      return v->JobsRunning() == 0 && v->JobsWaiting() == 0;
    }));
    int stored = 0;
    for (int i = 0; i < v->ImageCount(); ++i) {
      const int got = StoredIndex(v, i);
      if (got < 0) continue;
      ++stored;
      const std::string name = v->ImageFileName(i);
      const int want = name.find("shift_x") != std::string::npos ? FileIndex(extra, name) : FileIndex(files, name);
      EXPECT_EQ(got, want) << i << " " << name;
    }
    EXPECT_GE(stored, 5);
    delete v;
  }
  RemoveFiles(files);
  RemoveFiles(extra);
}

// Stopping returns within about a second even when the loaders do not
// finish; destroying the viewer then waits for them.
TEST_F(MViewLoaderTest, StopReturnsWithinASecondAndDestructionWaits) {
  const auto files = WriteFiles("stop_", 12, ".png", 30, 30);
  auto* v = Viewer(files);
  v->Gate.Stubborn = true;
  Paint(v);
  ASSERT_TRUE(WaitFor([&] { return v->Gate.StartedCount() == 5; }));
  const auto t0 = Clock::now();
  v->StopBackgroundLoads();
  const double secs = std::chrono::duration<double>(Clock::now() - t0).count();
  // It returned while the five loaders still run (they never end on their
  // own), after its ten waits of 100 ms for them; the upper bound only
  // tells a wait for the loaders from a slow machine.
  EXPECT_EQ(v->JobsWaiting(), 0);
  EXPECT_EQ(v->JobsRunning(), 5);
  EXPECT_EQ(v->Gate.StartedCount(), 5u);
  EXPECT_GE(secs, 0.95);
  EXPECT_LT(secs, 15.0);
  std::thread opener([&] { v->Gate.OpenAll(); });
  delete v;
  opener.join();
  RemoveFiles(files);
}

// Destroying the viewer while its loaders run: each is told to abort and
// waited for before anything is freed.
TEST_F(MViewLoaderTest, DestroyingWhileLoadingWaitsForTheLoaders) {
  const auto files = WriteFiles("destroy_", 12, ".png", 30, 30);
  for (int k = 0; k < 3; ++k) {
    auto* v = Viewer(files);
    Paint(v);
    ASSERT_TRUE(WaitFor([&] { return v->Gate.StartedCount() == 5; }));
    if (k == 1) v->Gate.Release(2);
    delete v;
  }
  RemoveFiles(files);
}

// Viewers of their own kind destroyed while their loaders run and finish:
// every loader has ended before the viewer clears its selection and lets its
// images go (a loader storing its picture meanwhile shows under the thread
// checker).
TEST_F(MViewLoaderTest, ViewersDestroyedWhileTheirLoadersFinish) {
  const auto files = WriteFiles("finish_", 8, ".png", 20, 20);
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE(round);
    auto* v = NewMView(400, 300);
    v->SetStyle(vxmsFlat);
    v->SetShowText(false);
    v->SetThumbnailSize(100, 100);
    v->SetGridWidth(-1);
    v->SetStoreType(vxtThumb);
    for (const std::string& f : files) v->AppendImage(f, true, vxdtNone, vxdtNone, vxdtNone, false);
    v->SelectImage(int32_t(files.size()) - 1);
    Paint(v);
    EXPECT_GT(v->JobsRunning() + v->JobsWaiting(), 0);
    delete v;
  }
  RemoveFiles(files);
}

// Sorting and moving while loads run or wait: every picture still ends
// under the record of its own file.
TEST_F(MViewLoaderTest, SortsAndMovesWhileLoadingKeepResultsInPlace) {
  const auto files = WriteFiles("sort_", 24, ".png", 40, 40);
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    auto* v = Viewer(files);
    v->SelectImage(23);
    Paint(v);
    ASSERT_TRUE(WaitFor([&] { return v->Gate.StartedCount() == 5; }));
    if (round == 0)
      v->Sort(vxsbFilename, false);
    else
      v->MoveImage(1, 9);
    // The cells whose loads run stay in view.
    v->SetViewXY(0, 0);
    v->Gate.OpenAll();
    ASSERT_TRUE(WaitFor([&] {
      Paint(v);
      return v->JobsRunning() == 0 && v->JobsWaiting() == 0;
    }));
    int stored = 0;
    for (int i = 0; i < v->ImageCount(); ++i) {
      const int got = StoredIndex(v, i);
      if (got < 0) continue;
      ++stored;
      EXPECT_EQ(got, FileIndex(files, v->ImageFileName(i))) << i;
    }
    EXPECT_GE(stored, 5);
    delete v;
  }
  RemoveFiles(files);
}

// Repaints while loads run (each finished load invalidates the viewer) keep
// the waiting cells in drawing order ahead of the look-ahead: the painting's
// count of drawn cells includes the loaded and running ones, which are not
// in the queue.
TEST_F(MViewLoaderTest, RepaintsWhileLoadingKeepTheDrawingOrder) {
  const auto files = WriteFiles("repaint_", 40, ".png", 30, 30);
  auto* v = Viewer(files);
  v->SetLookAhead(4);
  const std::vector<int> vis = Visible(v);
  ASSERT_GE(vis.size(), 9u);
  std::vector<int> want = vis;
  for (int k = 1; k <= 4; ++k) want.push_back(vis.back() + k);
  Paint(v);
  ASSERT_TRUE(WaitFor([&] { return v->Gate.StartedCount() == 5; }, false));
  for (int round = 0; round < 3; ++round) {
    Paint(v);
    EXPECT_EQ(v->JobsWaiting(), int(want.size()) - 5 - round) << round;
    // One load ends: the next queued one starts.
    v->Gate.Release(1);
    ASSERT_TRUE(WaitFor([&] { return v->Gate.StartedCount() == size_t(6 + round); }, false));
  }
  Paint(v);
  v->Gate.Release(int(want.size()));
  ASSERT_TRUE(WaitFor([&] { return v->Gate.StartedCount() == want.size(); }, false));
  std::vector<int> got;
  for (const std::string& n : v->Gate.StartedNames()) got.push_back(FileIndex(files, n));
  EXPECT_EQ(got, want);
  v->Gate.OpenAll();
  ASSERT_TRUE(WaitFor([&] { return v->JobsRunning() == 0 && v->JobsWaiting() == 0; }, false));
  for (int i : want) EXPECT_EQ(StoredIndex(v, i), i) << i;
  delete v;
  RemoveFiles(files);
}

// A load follows the cell size of the paint that asked for it: changing the
// cells while loads run neither reaches the loaders' threads nor mixes the
// sizes of one picture (the stores keep what they have; the display scales).
TEST_F(MViewLoaderTest, CellSizeChangedWhileLoading) {
  const auto files = WriteFiles("resize_", 12, ".png", 240, 180);
  auto* v = Viewer(files);
  v->SetViewXY(0, 0);
  Paint(v);
  ASSERT_TRUE(WaitFor([&] { return v->Gate.StartedCount() == 5; }, false));
  const std::vector<std::string> first = v->Gate.StartedNames();
  v->SetThumbnailSize(60, 60);
  v->SetThumbnailResampleFilter(rfNone);
  Paint(v);
  v->Gate.OpenAll();
  ASSERT_TRUE(WaitFor([&] {
    Paint(v);
    return v->JobsRunning() == 0 && v->JobsWaiting() == 0;
  }));
  for (int i = 0; i < v->ImageCount(); ++i) {
    if (!HasPicture(v, i)) continue;
    SCOPED_TRACE(i);
    TVXBitmap b;
    v->CopyToVXBitmap(i, &b);
    const bool early = std::count(first.begin(), first.end(), files[size_t(i)]) > 0;
    // 240 x 180 into 100 x 100 (the first five) or 60 x 60 cells.
    EXPECT_EQ(b.Width(), early ? 100 : 60);
    EXPECT_EQ(b.Height(), early ? 75 : 45);
    EXPECT_EQ(ColourIndex(b.Pixels(b.Width() / 2, b.Height() / 2)), i);
    EXPECT_EQ(v->GetImageOriginalWidth(i), 240);
  }
  delete v;
  RemoveFiles(files);
}

// A metafile is imported at the cell's image width, its height following
// the aspect ratio; a shell thumbnail (fetched on the dispatcher) 10 pixels
// wide or less is refused and the substitute stored.
TEST_F(MViewLoaderTest, MetafilesAndShellThumbnailsInTheBackground) {
  const std::string wmf = std::string(VX_TEST_DATA_DIR) + "/metafile/scene0.wmf";  // 4:3
  const std::string clip = MViewTempPath("bg_clip.avi");
  std::ofstream(clip) << "nothing any reader takes";
  int width = 64;
  std::atomic<int> asked{0};
  VXSetShellThumbnailProvider([&](const std::string&, int w, int h) -> HBITMAP {
    EXPECT_EQ(w, 160);
    EXPECT_EQ(h, 100);
    ++asked;
    return SolidHandle(width, 48, 10, 200, 30);
  });
  for (int w : {64, 11, 10, 8}) {
    SCOPED_TRACE(w);
    width = w;
    asked = 0;
    auto* v = Viewer({wmf, clip, wmf}, 400, 300);
    v->SetThumbnailOptionsEx(0);
    v->SetStoreType(vxtNormal);
    v->SetThumbnailSize(160, 100);
    v->SelectImage(2);
    v->Gate.OpenAll();
    ASSERT_TRUE(WaitFor([&] {
      Paint(v);
      return HasPicture(v, 0) && HasPicture(v, 1) && v->JobsRunning() == 0;
    }));
    TVXBitmap b;
    v->CopyToVXBitmap(0, &b);
    EXPECT_EQ(b.Width(), 160);
    EXPECT_EQ(b.Height(), 120);
    v->CopyToVXBitmap(1, &b);
    if (w > 10) {
      EXPECT_EQ(v->ImageSourceType(1), vxstDefault);
      EXPECT_EQ(b.Width(), w);
      EXPECT_EQ(b.Pixels(w / 2, 20), (TRGB{30, 200, 10}));
    } else {
      // The question mark of the cell's image box.
      EXPECT_EQ(v->ImageSourceType(1), vxstFileIcon);
      EXPECT_EQ(b.Width(), 160);
    }
    EXPECT_EQ(asked.load(), 1);
    // Neither came through LoadFromFileAuto.
    EXPECT_TRUE(v->Gate.StartedNames().empty());
    EXPECT_GE(v->Gate.Created, 2);
    delete v;
  }
  VXSetShellThumbnailProvider(nullptr);
  std::remove(clip.c_str());
}

// Requests the loaders refuse (the caller then loads at once) and those
// they take. An image has a file name or an ID, not both.
TEST_F(MViewLoaderTest, RequestsForFramesIDsAndFoldersAreRefused) {
  const auto files = WriteFiles("refuse_", 2, ".png", 20, 20);
  struct Case {
    const char* What;
    std::string Name;
    int32_t ID;
    bool Event, Queued;
  } cases[] = {
      {"file", files[0], -1, false, true},
      {"frame of a file", files[0] + "::2", -1, false, false},
      {"file, with an ID event", files[0], -1, true, true},
      {"ID with an event", "", 5, true, false},
      {"ID without an event", "", 5, false, false},
      {"neither", "", -1, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    auto* v = Viewer({files[1]});
    v->SelectImage(0);
    const int i = v->AppendImage();
    if (!c.Name.empty()) v->SetImageFileName(i, c.Name);
    if (c.ID >= 0) v->SetImageID(i, c.ID);
    if (c.Event) v->OnImageIDRequestEx = [](void*, int32_t, int32_t, TVXBitmap*&) {};
    EXPECT_EQ(v->RequestBackgroundLoad(i, -1), c.Queued);
    EXPECT_FALSE(v->RequestBackgroundLoad(i + 5, -1));  // no such image
    v->Gate.OpenAll();
    if (c.Queued) {
      EXPECT_TRUE(WaitFor([&] { return v->JobsRunning() == 0 && v->JobsWaiting() == 0; }, false));
      EXPECT_EQ(v->Gate.StartedNames(), std::vector<std::string>{files[0]});
    } else {
      EXPECT_EQ(v->JobsWaiting(), 0);
      EXPECT_EQ(v->Gate.Created, 0);
    }
    delete v;
  }
  RemoveFiles(files);
}

// A folder of 300 JPEGs, each of the colour that names it, in a 1280 x 800
// viewer: never more than five loaders; the first loads in drawing order;
// scrolling to the end while loading drops the waiting requests and aborts
// the running loads of the cells left behind; after seeded inserts and
// deletes during loading OnAllDisplayed fires and every stored picture has
// the colour of the file its record names.
TEST_F(MViewLoaderTest, ThreeHundredJpegsFillTheViewer) {
  const auto files = WriteFiles("jpeg_", 300, ".jpg", 64, 48);
  std::mt19937 rng(300);
  auto* v = Viewer(files, 1280, 800);
  v->SetLookAhead(20);
  v->SetViewXY(0, 0);
  int displayed = 0;
  v->OnAllDisplayed = [&](void*) { ++displayed; };
  int mostRunning = 0;
  auto paint = [&] {
    Paint(v);
    mostRunning = std::max(mostRunning, v->JobsRunning());
  };

  // The top: five loads start, in drawing order; the rest and the
  // look-ahead wait. (The selected last image loads at once when shown.)
  const std::vector<int> top = Visible(v);
  ASSERT_GE(top.size(), 40u);
  paint();
  ASSERT_TRUE(WaitFor([&] { return v->Gate.StartedCount() == 5; }, false));
  const int waitingTop = v->JobsWaiting();
  EXPECT_EQ(waitingTop, int(top.size()) - 5 + 20);
  const auto started = v->Gate.StartedNames();
  for (size_t k = 0; k < 5; ++k) EXPECT_EQ(FileIndex(files, started[k]), top[k]);

  // The end: the top's five loads are aborted and store nothing; only the
  // cells now visible wait.
  v->SetViewXY(0, v->MaximumViewY());
  const std::vector<int> end = Visible(v);
  ASSERT_GT(end.front(), top.back() + 20);
  paint();
  EXPECT_LT(v->JobsWaiting(), waitingTop);
  EXPECT_LE(v->JobsWaiting(), int(end.size()) - 1);
  // Five loads of the end start once the aborted ones have ended, which
  // stored nothing (no paint has released anything since).
  ASSERT_TRUE(WaitFor([&] { return v->Gate.StartedCount() == 10; }, false));
  EXPECT_EQ(v->Gate.AbortedNames(), std::set<std::string>(started.begin(), started.end()));
  for (int i : top) EXPECT_FALSE(HasPicture(v, i)) << i;

  // Inserts and deletes among the cells on view (before the selected last
  // one, so that the view stays) while some loads end.
  for (int k = 0; k < 12; ++k) {
    const int count = v->ImageCount();
    const int at = count - 2 - int(rng() % 40);
    if (rng() % 2)
      v->InsertImage(at, files[size_t(rng() % 300)], true, vxdtNone, vxdtNone, vxdtNone, false);
    else
      v->DeleteImage(at);
    v->Gate.Release(2);
    paint();
  }
  displayed = 0;
  v->Gate.OpenAll();
  ASSERT_TRUE(WaitFor([&] {
    paint();
    return displayed > 0 && v->JobsRunning() == 0 && v->JobsWaiting() == 0;
  }));
  EXPECT_EQ(displayed, 1);
  EXPECT_LE(mostRunning, 5);
  EXPECT_EQ(v->Gate.MostRunning, 5);
  EXPECT_LE(v->Gate.MostDecoding, 5);
  int stored = 0;
  for (int i = 0; i < v->ImageCount(); ++i) {
    const int got = StoredIndex(v, i);
    if (got < 0) continue;
    ++stored;
    EXPECT_EQ(got, FileIndex(files, v->ImageFileName(i))) << i;
  }
  EXPECT_GE(stored, int(Visible(v).size()));
  // Every cell on view shows its picture.
  const std::vector<int> shown = Visible(v);
  EXPECT_EQ(shown.back(), v->ImageCount() - 1);
  for (int i : shown)
    EXPECT_TRUE(HasPicture(v, i, true)) << i;
  delete v;
  RemoveFiles(files);
}

// Decoders are asked for reduced sizes: a JPEG whose EXIF thumbnail has
// another colour than the image shows the thumbnail's colour in small cells
// and the image's in large ones; the recorded source size is the image's.
TEST_F(MViewLoaderTest, SmallCellsTakeTheExifThumbnail) {
  if (std::system("command -v exiftool >/dev/null 2>&1") != 0) GTEST_SKIP() << "exiftool is not installed";
  const std::string main = MViewTempPath("exif_main.jpg"), thumb = MViewTempPath("exif_thumb.jpg");
  for (auto [name, w, h, c] : {std::tuple{main, 400, 300, TRGB{0, 0, 200}}, std::tuple{thumb, 160, 120, TRGB{0, 200, 0}}}) {
    auto b = MViewSolid(w, h, c);
    TVexlaneIO io(nullptr);
    io.SetAttachedVXBitmap(b.get());
    io.SaveToFile(name, -1);
    io.SetAttachedVXBitmap(nullptr);
  }
  ASSERT_EQ(std::system(("exiftool -q -overwrite_original '-ThumbnailImage<=" + thumb + "' " + main).c_str()), 0);
  struct Case {
    int Cell;
    bool ExifWanted;
    TRGB Colour;  // at the stored picture's centre (B, G, R)
  } cases[] = {{100, true, {0, 200, 0}}, {300, true, {0, 0, 200}}, {100, false, {0, 0, 200}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.Cell) + (c.ExifWanted ? "" : " without EXIF thumbnails"));
    auto* v = Viewer({main, main}, 700, 400);
    v->SetThumbnailSize(c.Cell, c.Cell);
    v->SetEnableLoadEXIFThumbnails(c.ExifWanted);
    v->SelectImage(1);
    v->Gate.OpenAll();
    ASSERT_TRUE(WaitFor([&] {
      Paint(v);
      return HasPicture(v, 0) && v->JobsRunning() == 0;
    }));
    TVXBitmap b;
    v->CopyToVXBitmap(0, &b);
    const TRGB got = b.Pixels(b.Width() / 2, b.Height() / 2);
    EXPECT_NEAR(got.r, c.Colour.r, 12);
    EXPECT_NEAR(got.g, c.Colour.g, 12);
    EXPECT_NEAR(got.b, c.Colour.b, 12);
    EXPECT_EQ(v->GetImageOriginalWidth(0), 400);
    EXPECT_EQ(v->GetImageOriginalHeight(0), 300);
    EXPECT_EQ(v->Gate.StartedNames(), std::vector<std::string>{main});
    delete v;
  }
  std::remove(main.c_str());
  std::remove(thumb.c_str());
}
