// Background loading of the thumbnail viewer: the dispatcher and its loaders
// driven through a gated loader, so that every state (running, queued,
// aborted, finished) is reached on purpose and waited for with a deadline.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <random>
#include <set>
#include <thread>

#include "io/iothread.h"
#include "io/params.h"
#include "io/vexlaneio.h"
#include "mview_fixture.h"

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

  void Release(int n) {
    {
      std::lock_guard<std::mutex> l(M);
      Passes += n;
    }
    CV.notify_all();
  }
  void OpenAll() {
    {
      std::lock_guard<std::mutex> l(M);
      Open = true;
    }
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
    }
    return TVexlaneIO::LoadFromFileAuto(FileName);
  }

 private:
  TGate* fGate;
};

// A viewer whose loaders wait at a gate, and which notes whether the
// loaders' reductions ran with the loader lock held.
class TGatedView : public TVexlaneMView {
 public:
  explicit TGatedView(TComponent* Owner) : TVexlaneMView(Owner) {}
  // The loaders wait at this viewer's gate: they end before it goes.
  ~TGatedView() override { ShutDownLoaders(); }
  TGate Gate;
  std::atomic<int> ReducedOffThread{0}, ReducedUnderLock{0};
  std::thread::id UIThread = std::this_thread::get_id();

 protected:
  TVexlaneIO* CreateThumbnailLoader() override {
    {
      std::lock_guard<std::mutex> l(Gate.M);
      ++Gate.Created;
    }
    return new TGateIO(&Gate);
  }
  std::unique_ptr<TVXBitmap> ReduceForStore(TVXBitmap* src) override {
    std::unique_ptr<TVXBitmap> out = TVexlaneMView::ReduceForStore(src);
    // Only a real reduction on a loader's thread is looked at (storing an
    // already reduced picture reduces nothing).
    if (out && std::this_thread::get_id() != UIThread) {
      ++ReducedOffThread;
      // Another thread gets the lock unless this one holds it; others hold
      // it only for short rounds.
      auto free = std::async(std::launch::async, [this] {
        const auto end = Clock::now() + std::chrono::seconds(3);
        while (Clock::now() < end) {
          if (LoaderLock().try_lock()) {
            LoaderLock().unlock();
            return true;
          }
          std::this_thread::yield();
        }
        return false;
      });
      if (!free.get()) ++ReducedUnderLock;
    }
    return out;
  }
};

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

// The colour at the centre of image idx's stored picture, or -1 without one.
int StoredIndex(TVexlaneMView* v, int idx) {
  if (v->ImageInfo(idx)->image == nullptr) return -1;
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
// outside the loader lock.
TEST_F(MViewLoaderTest, VisibleCellsLoadInDrawingOrderByFiveLoaders) {
  const auto files = WriteFiles("order_", 40, ".png", 150, 120);
  auto* v = Viewer(files);
  const std::vector<int> vis = Visible(v);
  ASSERT_GE(vis.size(), 9u);
  Paint(v);
  ASSERT_TRUE(WaitFor([&] { return v->Gate.StartedCount() == 5; }));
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
  v->Gate.Release(1);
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
  EXPECT_GT(v->ReducedOffThread.load(), 0);
  EXPECT_EQ(v->ReducedUnderLock.load(), 0);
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
  // The new cells queue behind the five aborted loads.
  ASSERT_TRUE(WaitFor([&] {
    std::lock_guard<std::mutex> l(v->Gate.M);
    return v->Gate.AbortedWhileHeld.size() == 5;
  }));
  v->Gate.OpenAll();
  ASSERT_TRUE(WaitFor([&] {
    Paint(v);
    return v->JobsRunning() == 0 && v->JobsWaiting() == 0;
  }));
  for (int i : before) EXPECT_EQ(v->ImageInfo(i)->image, nullptr) << i;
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
  EXPECT_LT(secs, 1.6);
  EXPECT_EQ(v->JobsWaiting(), 0);
  EXPECT_EQ(v->JobsRunning(), 5);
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
