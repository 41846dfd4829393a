// Request threads of the I/O component and its calls on an attached viewer.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

#include "core/bitmap.h"
#include "core/streams.h"
#include "gui/graphics.h"
#include "io/params.h"
#include "io/vexlaneio.h"
#include "tests/codecs/io_test_support.h"
#include "winui/synchronize.h"

using namespace std::chrono_literals;
using iotest::MakePNG;
using iotest::TEventLog;
using iotest::THeldStream;
using iotest::TRecordingHost;

namespace {

// Opens Stream from another thread after Delay (for calls that block until
// the request has moved on).
std::thread OpenLater(THeldStream& Stream, std::chrono::milliseconds Delay) {
  // The thread holds Stream by reference, so the caller keeps the stream alive until the thread is
  // joined, as every test here does.
  return std::thread([&Stream, Delay] {
    std::this_thread::sleep_for(Delay);
    Stream.Open();
  });
}

TEST(VexlaneIORequests, TwoLoadsIntoACallersBitmapBothFinishOneAfterTheOther) {
  const auto png = MakePNG(7, 5);
  TVXBitmap target;
  auto io = TVexlaneIO::CreateFromBitmap(&target);
  io->SetAsyncMode(true);
  THeldStream a(png, 40), b(png, 40);
  EXPECT_TRUE(io->LoadFromStreamPNG(&a));
  EXPECT_TRUE(io->LoadFromStreamPNG(&b));
  // They share the target: one reads while the other waits for its turn.
  bool reading = false;
  // The loop polls both streams for up to 250 rounds of two 10 ms waits, until a reader is blocked
  // in either one.
  for (int i = 0; i < 250 && !reading; ++i) reading = a.WaitForReader(10ms) || b.WaitForReader(10ms);
  ASSERT_TRUE(reading);
  EXPECT_EQ(io->ThreadsCount(), 2);
  EXPECT_EQ(io->AsyncRunning(), 2);
  // The test thread itself is not one of the request threads.
  EXPECT_FALSE(io->IsInsideAsyncThreads());
  a.Open();
  b.Open();
  // Opening both streams lets the held reads go on. WaitThreads(false) waits without aborting, so
  // both loads complete, and the later one leaves its 7 x 5 image.
  io->WaitThreads(false);
  EXPECT_EQ(io->ThreadsCount(), 0);
  EXPECT_FALSE(io->Aborting());
  EXPECT_EQ(target.Width(), 7);
  EXPECT_EQ(target.Height(), 5);
}

TEST(VexlaneIORequests, ABufferLoadReadsItsOwnCopyAfterTheCallerFreedTheBuffer) {
  // A held load goes first, so the buffer's request waits for its turn until
  // long after LoadFromBuffer returned and the caller's buffer is gone.
  for (int32_t format : {0, 8}) {
    SCOPED_TRACE(format);
    TVXBitmap target;
    auto io = TVexlaneIO::CreateFromBitmap(&target);
    io->SetAsyncMode(true);
    THeldStream first(MakePNG(3, 3), 40);
    ASSERT_TRUE(io->LoadFromStreamPNG(&first));
    ASSERT_TRUE(first.WaitForReader(5s));
    {
      auto caller = std::make_unique<std::vector<uint8_t>>(MakePNG(11, 4));
      io->LoadFromBuffer(caller->data(), int32_t(caller->size()), format);
      // The buffer is zeroed and then freed at the end of the block while its request still waits
      // its turn. A final 11 x 4 image shows the request read a copy taken during LoadFromBuffer.
      std::fill(caller->begin(), caller->end(), uint8_t(0));
    }
    // One thread for the held load and one for the waiting buffer load.
    EXPECT_EQ(io->ThreadsCount(), 2);
    first.Open();
    io->WaitThreads(false);
    EXPECT_FALSE(io->Aborting());
    EXPECT_EQ(target.Width(), 11);
    EXPECT_EQ(target.Height(), 4);
  }
}

TEST(VexlaneIORequests, WaitingWithAbortsStopsASlowLoad) {
  const auto png = MakePNG(4, 400);
  TVXBitmap target;
  auto io = TVexlaneIO::CreateFromBitmap(&target);
  io->SetAsyncMode(true);
  THeldStream slow(png, 100);
  // 400 rows in 100-byte reads, each delayed 5 ms, make the load slow. WaitThreads(true) must stop
  // it through Aborting, well within 2 s.
  slow.DelayPerRead = 5ms;
  ASSERT_TRUE(io->LoadFromStreamPNG(&slow));
  ASSERT_TRUE(slow.WaitForReader(5s));
  slow.Open();
  const auto start = std::chrono::steady_clock::now();
  io->WaitThreads(true);
  EXPECT_EQ(io->ThreadsCount(), 0);
  EXPECT_TRUE(io->Aborting());
  EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
}

TEST(VexlaneIORequests, AnExceptionOnARequestThreadEndsInAborting) {
  TVXBitmap target;
  auto io = TVexlaneIO::CreateFromBitmap(&target);
  io->SetAsyncMode(true);
  THeldStream failing(MakePNG(3, 3), 0);
  // A failing stream throws on the request thread. The exception must not reach the caller: the
  // component ends up Aborting with no threads left.
  failing.Fail = true;
  failing.Open();
  EXPECT_TRUE(io->LoadFromStreamPNG(&failing));
  io->WaitThreads(false);
  EXPECT_TRUE(io->Aborting());
  EXPECT_EQ(io->ThreadsCount(), 0);
}

TEST(VexlaneIORequests, AComponentOwningItsTargetRunsOnTheCallingThread) {
  TVexlaneIO io;
  io.SetAsyncMode(true);
  TMemoryStream ms;
  const auto png = MakePNG(6, 2);
  ms.WriteBuffer(png.data(), int64_t(png.size()));
  ms.SetPosition(0);
  TEventLog log;
  log.Attach(io);
  // A component with no attached bitmap or viewer loads synchronously even in async mode. No
  // thread is made, and the finish event arrives once, on the test thread.
  EXPECT_TRUE(io.LoadFromStreamPNG(&ms));
  EXPECT_EQ(io.ThreadsCount(), 0);
  EXPECT_EQ(io.VXBitmap()->Width(), 6);
  EXPECT_EQ(log.finished, 1);
  EXPECT_EQ(log.threads.back(), std::this_thread::get_id());
}

TEST(VexlaneIORequests, TheDestructorWaitsForRunningRequests) {
  TVXBitmap target;
  THeldStream held(MakePNG(9, 4), 40);
  std::thread opener;
  {
    auto io = TVexlaneIO::CreateFromBitmap(&target);
    io->SetAsyncMode(true);
    io->LoadFromStreamPNG(&held);
    ASSERT_TRUE(held.WaitForReader(5s));
    // The component is destroyed while its load is still held. The stream opens 30 ms later, and
    // the complete width after the block shows the destructor waited for the load.
    opener = OpenLater(held, 30ms);
  }
  EXPECT_EQ(target.Width(), 9);
  opener.join();
}

TEST(VexlaneIORequests, SuspendHoldsALoadAndResumeReleasesIt) {
  TVXBitmap target;
  auto io = TVexlaneIO::CreateFromBitmap(&target);
  io->SetAsyncMode(true);
  TEventLog log;
  log.Attach(*io);
  THeldStream held(MakePNG(3, 200), 60);
  io->LoadFromStreamPNG(&held);
  ASSERT_TRUE(held.WaitForReader(5s));
  std::thread opener = OpenLater(held, 20ms);
  io->SuspendThreads();  // returns once the load pauses at a progress report
  opener.join();
  // After the stream opened and another 50 ms passed, the load must still be paused, with its
  // thread alive and no finish event. log.m guards the count because the request thread writes it.
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(io->ThreadsCount(), 1);
  {
    std::lock_guard<std::mutex> l(log.m);
    EXPECT_EQ(log.finished, 0);
  }
  io->ResumeThreads();
  io->WaitThreads(false);
  EXPECT_FALSE(io->Aborting());
  EXPECT_EQ(target.Height(), 200);
  EXPECT_EQ(log.finished, 1);
}

TEST(VexlaneIORequests, SavesAndDispatchedLoadsRunOnRequestThreadsToo) {
  TVXBitmap target;
  target.Allocate(5, 3, vx24RGB);
  auto io = TVexlaneIO::CreateFromBitmap(&target);
  io->SetAsyncMode(true);
  TMemoryStream ms;
  // Format 8 makes the save itself a request. LoadFromStream without a format must then pick the
  // reader from the stream's content.
  io->SaveToStream(&ms, 8);
  io->WaitThreads(false);
  ASSERT_GT(ms.Size(), 0);
  ms.SetPosition(0);
  TVXBitmap other;
  io->SetAttachedVXBitmap(&other);
  EXPECT_TRUE(io->LoadFromStream(&ms));
  io->WaitThreads(false);
  EXPECT_FALSE(io->Aborting());
  EXPECT_EQ(other.Width(), 5);
}

// ---- an attached viewer ----

TEST(VexlaneIOViewer, AnAsyncLoadPostsProgressEndAndUpdateToAViewerWithAParent) {
  // The true argument gives the viewer a parent, so events are posted to it instead of reaching
  // the log.
  TRecordingHost host(vxvhImageView, true);
  TVexlaneIO io;
  io.SetAttachedVexlane(&host);
  EXPECT_EQ(io.VXBitmap(), host.bitmap.get());
  io.SetAsyncMode(true);
  TEventLog log;
  log.Attach(io);
  THeldStream held(MakePNG(4, 50), 0);
  held.Open();
  ASSERT_TRUE(io.LoadFromStreamPNG(&held));
  io.WaitThreads(false);
  EXPECT_FALSE(io.Aborting());
  EXPECT_EQ(host.bitmap->Height(), 50);
  EXPECT_TRUE(log.progress.empty());  // the events went to the viewer
  EXPECT_EQ(log.finished, 0);
  const auto progress = host.CallsNamed("Post8027");
  ASSERT_GE(progress.size(), 2u);
  // The Post8027 calls carry nondecreasing arguments that end at 100. Post8028 and Post8024 each
  // come once.
  for (size_t i = 1; i < progress.size(); ++i) EXPECT_GE(progress[i].Arg, progress[i - 1].Arg);
  EXPECT_EQ(progress.back().Arg, 100);
  EXPECT_EQ(host.CallsNamed("Post8028").size(), 1u);
  EXPECT_EQ(host.CallsNamed("Post8024").size(), 1u);
  // The viewer takes in the new image on its own thread (here, the one
  // waiting) when it is handed over, between its locks and with its
  // resolution, so that its size is known at once; the update it queues
  // then announces the change when the viewer handles it. Progress and the
  // finish are posted from the request thread.
  EXPECT_TRUE(host.CallsNamed("ImageChange").empty());
  EXPECT_EQ(host.CallsNamed("Update").size(), 1u);
  EXPECT_FALSE(host.CallsNamed("SetDPI").empty());
  // Calls listed with the test thread happen while it waits in WaitThreads. Every other call must
  // come from the request thread.
  for (const auto& c : host.Calls()) {
    if (c.Name == "HandleNeeded") continue;  // asked for on either
    if (c.Name == "LockUpdate" || c.Name == "SetDPI" || c.Name == "UnLockUpdateEx" || c.Name == "Update" ||
        c.Name == "Post8024")
      EXPECT_EQ(c.Thread, std::this_thread::get_id()) << c.Name;
    else
      EXPECT_NE(c.Thread, std::this_thread::get_id()) << c.Name;
  }
  // The finish message comes last, after the update.
  const auto names = host.Names();
  EXPECT_EQ(names.back(), "Post8028");
}

TEST(VexlaneIOViewer, WithoutAParentTheEventsRunOnTheRequestThread) {
  // Without a parent, nothing is posted. The log's handlers run on the request thread, and the
  // viewer gets one ImageChange directly.
  TRecordingHost host(vxvhImageView, false);
  TVexlaneIO io;
  io.SetAttachedVexlane(&host);
  io.SetAsyncMode(true);
  TEventLog log;
  log.Attach(io);
  THeldStream held(MakePNG(4, 20), 0);
  held.Open();
  io.LoadFromStreamPNG(&held);
  io.WaitThreads(false);
  EXPECT_EQ(log.finished, 1);
  ASSERT_FALSE(log.progress.empty());
  EXPECT_EQ(log.progress.back(), 100);
  for (auto id : log.threads) EXPECT_NE(id, std::this_thread::get_id());
  for (const auto& c : host.Calls()) EXPECT_EQ(c.Name.rfind("Post", 0), std::string::npos) << c.Name;
  EXPECT_EQ(host.CallsNamed("ImageChange").size(), 1u);
}

TEST(VexlaneIOViewer, ASynchronousLoadUpdatesAndHandsTheResolutionBetweenLocks) {
  struct Case {
    TVXViewHostKind kind;
    bool dpiReachesViewer;
  } cases[] = {{vxvhView, false}, {vxvhImageView, true}, {vxvhVectView, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.kind));
    TRecordingHost host(c.kind);
    TVexlaneIO io;
    io.SetAttachedVexlane(&host);
    TMemoryStream ms;
    const auto png = MakePNG(2, 2);
    ms.WriteBuffer(png.data(), int64_t(png.size()));
    ms.SetPosition(0);
    host.Clear();
    ASSERT_TRUE(io.LoadFromStreamPNG(&ms));
    const auto names = host.Names();
    EXPECT_EQ(host.CallsNamed("Update").size(), 1u);
    EXPECT_EQ(host.CallsNamed("ImageChange").size(), 1u);
    const std::vector<std::string> locked = {"LockUpdate", "SetDPI", "UnLockUpdateEx"};
    // std::search needs LockUpdate, SetDPI and UnLockUpdateEx as one unbroken run. Only image and
    // vector viewers should get it.
    const auto it = std::search(names.begin(), names.end(), locked.begin(), locked.end());
    EXPECT_EQ(it != names.end(), c.dpiReachesViewer);
    host.Clear();
    // A later resolution change on the parameters is forwarded the same way, between locks, but
    // only to the viewers that took the load's resolution.
    io.Params().SetDpiX(300);
    if (c.dpiReachesViewer) {
      EXPECT_EQ(host.Names(), (std::vector<std::string>{"LockUpdate", "SetDpiX", "UnLockUpdateEx"}));
      EXPECT_EQ(host.CallsNamed("SetDpiX")[0].Arg, 300);
    } else {
      EXPECT_TRUE(host.Names().empty());
    }
  }
}

TEST(VexlaneIOViewer, LayerFilesAreTheViewersToWrite) {
  struct Case {
    TVXViewHostKind kind;
    const char* name;
    int32_t format;
    const char* call;  // nullptr: the wrong kind of viewer raises
  } cases[] = {
      {vxvhImageView, "a.lyr", -1, "LayersSaveToFile"}, {vxvhVectView, "a.lyr", -1, "LayersSaveToFile"},
      {vxvhImageView, "a.bin", 26, "LayersSaveToFile"}, {vxvhVectView, "a.all", -1, "SaveToFileAll"},
      {vxvhVectView, "a.bin", 27, "SaveToFileAll"},     {vxvhImageView, "a.all", -1, nullptr},
      {vxvhView, "a.lyr", -1, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name + std::string(" ") + std::to_string(c.format));
    TRecordingHost host(c.kind);
    TVexlaneIO io;
    io.SetAttachedVexlane(&host);
    if (!c.call) {
      EXPECT_THROW(io.SaveToFile(c.name, c.format), EVXException);
      continue;
    }
    io.SaveToFile(c.name, c.format);
    const auto calls = host.CallsNamed(c.call);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].Arg, -1);
  }
}

TEST(VexlaneIOViewer, ABackgroundReachesOnlyViewersThatTakeIt) {
  struct Case {
    TVXViewHostKind kind;
    bool change, reaches;
  } cases[] = {{vxvhView, false, false},      {vxvhView, true, true},  {vxvhImageView, true, true},
               {vxvhVectView, true, true},    {vxvhMView, false, false}, {vxvhMView, true, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(int(c.kind)) + (c.change ? " change" : ""));
    TRecordingHost host(c.kind);
    TVexlaneIO io;
    io.SetAttachedVexlane(&host);
    io.SetChangeBackground(c.change);
    io.SetBackground(0x00FF00);
    EXPECT_EQ(host.background, c.reaches ? 0x00FF00 : 0x123456);
    EXPECT_EQ(io.Background(), host.background);
  }
}

TEST(VexlaneIOViewer, AttachmentFollowsTheViewer) {
  TRecordingHost host(vxvhImageView);
  TVexlaneIO io;
  io.SetAttachedVexlane(&host);
  EXPECT_EQ(host.Registrations(), 1u);
  // A new bitmap object of the viewer becomes the target, with its resolution.
  host.ReplaceBitmap();
  EXPECT_EQ(io.VXBitmap(), host.bitmap.get());
  EXPECT_EQ(io.Params().DpiX(), 150);
  EXPECT_EQ(io.Params().DpiY(), 120);
  // The background is the viewer's; a load changes it only when allowed.
  EXPECT_EQ(io.Background(), host.background);
  io.SetBackground(0x0000FF);
  EXPECT_EQ(host.background, 0x123456);
  io.SetChangeBackground(true);
  io.SetBackground(0x0000FF);
  EXPECT_EQ(host.background, 0x0000FF);
  // A nil bitmap only removes the registration: the viewer stays.
  io.SetAttachedVXBitmap(nullptr);
  EXPECT_EQ(io.AttachedVexlane(), &host);
  EXPECT_EQ(host.Registrations(), 0u);
  // A bitmap leaves the viewer.
  TVXBitmap mine;
  io.SetAttachedVXBitmap(&mine);
  EXPECT_EQ(io.AttachedVexlane(), nullptr);
  EXPECT_EQ(io.VXBitmap(), &mine);
}

TEST(VexlaneIOViewer, ADestroyedViewerIsForgottenAndItsBitmapNotUsed) {
  auto host = std::make_unique<TRecordingHost>(vxvhImageView);
  TVexlaneIO io;
  io.SetAttachedVexlane(host.get());
  // The viewer announces its destruction before it is freed, so the component forgets it and falls
  // back to a bitmap of its own. The later load goes into that bitmap.
  host->AnnounceDestruction();
  host.reset();
  EXPECT_EQ(io.AttachedVexlane(), nullptr);
  ASSERT_NE(io.VXBitmap(), nullptr);
  TMemoryStream ms;
  const auto png = MakePNG(3, 3);
  ms.WriteBuffer(png.data(), int64_t(png.size()));
  ms.SetPosition(0);
  EXPECT_TRUE(io.LoadFromStreamPNG(&ms));
  EXPECT_EQ(io.VXBitmap()->Width(), 3);
}

TEST(VexlaneIOViewer, AdjustDPIReturnsASquarePixelCopy) {
  TVXBitmap b;
  b.Allocate(100, 50, vx24RGB);
  TIOParamsVals p(nullptr);
  struct Case {
    int32_t w, h, dx, dy;
    bool filtered;
    // Traced cases. 100 x 50 at 200 x 100 dpi unfiltered doubles the height to 100 and sets both
    // resolutions to 200. 50 x 100 at 200 x 100 filtered halves the width to 25, sets both to 100
    // and gives vx24RGB. Equal resolutions, or a zero one, return the bitmap itself unchanged.
    int32_t ew, eh, edx, edy;  // ew 0: the bitmap itself comes back
  } cases[] = {
      {100, 50, 200, 100, false, 100, 100, 200, 200},
      {50, 100, 200, 100, true, 25, 100, 100, 100},
      {100, 50, 100, 100, false, 0, 0, 100, 100},
      {100, 50, 0, 100, false, 0, 0, 0, 100},
  };
  for (const Case& c : cases) {
    b.Allocate(c.w, c.h, vx8g);
    p.SetWidth(c.w);
    p.SetHeight(c.h);
    p.SetDpiX(c.dx);
    p.SetDpiY(c.dy);
    std::unique_ptr<TVXBitmap> owned;
    TVXBitmap* r = VXAdjustDPI(&b, p, c.filtered);
    // A returned copy belongs to the caller and is freed through owned. The source keeps its own
    // width.
    if (r != &b) owned.reset(r);
    if (c.ew == 0) {
      EXPECT_EQ(r, &b);
    } else {
      ASSERT_NE(r, &b);
      EXPECT_EQ(r->Width(), c.ew);
      EXPECT_EQ(r->Height(), c.eh);
      EXPECT_EQ(r->PixelFormat(), c.filtered ? vx24RGB : vx8g);
      EXPECT_FALSE(r->HasAlphaChannel());
      EXPECT_EQ(b.Width(), c.w);
    }
    EXPECT_EQ(p.DpiX(), c.edx);
    EXPECT_EQ(p.DpiY(), c.edy);
  }
}

}  // namespace

// A viewer whose window is made on the main thread: the request waits there.
class TMainThreadWindowHost : public TRecordingHost {
 public:
  using TRecordingHost::TRecordingHost;
  void HandleNeededOnMainThread() override {
    // The window is made through VXSynchronize and the id of the thread that ran it is recorded.
    // madeOn is atomic because another thread writes it while the test reads it.
    VXSynchronize([this] { madeOn = std::this_thread::get_id(); });
  }
  std::atomic<std::thread::id> madeOn{};
};

TEST(VexlaneIORequests, ChangingTheTargetWaitsForTheRunningRequest) {
  enum Kind { kBitmap, kPlatformBitmap, kViewer, kNoViewer };
  for (Kind kind : {kBitmap, kPlatformBitmap, kViewer, kNoViewer}) {
    SCOPED_TRACE(int(kind));
    // The request reports to a viewer in a window, whose window the main
    // thread has to make while it waits.
    TMainThreadWindowHost host(vxvhImageView, true);
    TVexlaneIO io;
    io.SetAttachedVexlane(&host);
    io.SetAsyncMode(true);
    io.OnFinishWork = [](void*) {};
    THeldStream slow(MakePNG(4, 60), 100);
    slow.DelayPerRead = 2ms;
    ASSERT_TRUE(io.LoadFromStreamPNG(&slow));
    ASSERT_TRUE(slow.WaitForReader(5s));
    std::thread opener = OpenLater(slow, 30ms);
    TVXBitmap other;
    TBitmap platform;
    switch (kind) {
      case kBitmap: io.SetAttachedVXBitmap(&other); break;
      case kPlatformBitmap: io.SetAttachedBitmap(&platform); break;
      case kViewer: {
        // The second viewer is attached and detached again inside the block, before it is
        // destroyed. Attaching it already waited for the first request.
        TRecordingHost second(vxvhImageView);
        io.SetAttachedVexlane(&second);
        EXPECT_EQ(io.ThreadsCount(), 0);
        io.SetAttachedVexlane(nullptr);
        break;
      }
      case kNoViewer: io.SetAttachedVexlane(nullptr); break;
    }
    // Every kind of target change returns only after the running request has ended.
    EXPECT_EQ(io.ThreadsCount(), 0);
    opener.join();
    // The load went whole into the viewer it started on.
    EXPECT_EQ(host.bitmap->Height(), 60);
    // The load stayed with the viewer it started on, so the new bitmap remains empty.
    EXPECT_EQ(other.Height(), 0);
    EXPECT_EQ(host.madeOn.load(), std::this_thread::get_id());
  }
}

TEST(VexlaneIORequests, AViewerGoingAwayWaitsForTheRequestAndLeavesATargetOfTheComponent) {
  auto host = std::make_unique<TRecordingHost>(vxvhImageView, false);
  TVexlaneIO io;
  io.SetAttachedVexlane(host.get());
  io.SetAsyncMode(true);
  THeldStream slow(MakePNG(4, 60), 100);
  slow.DelayPerRead = 2ms;
  ASSERT_TRUE(io.LoadFromStreamPNG(&slow));
  ASSERT_TRUE(slow.WaitForReader(5s));
  std::thread opener = OpenLater(slow, 30ms);
  // The announcement waits for the running load, which completes into the viewer's bitmap before
  // the viewer is freed.
  host->AnnounceDestruction();
  EXPECT_EQ(io.ThreadsCount(), 0);
  EXPECT_EQ(host->bitmap->Height(), 60);
  host.reset();
  opener.join();
  EXPECT_EQ(io.AttachedVexlane(), nullptr);
  ASSERT_NE(io.VXBitmap(), nullptr);
  // A null attached bitmap together with a non-null target means the component now uses a bitmap
  // of its own. The synchronous load below goes into it.
  EXPECT_EQ(io.AttachedVXBitmap(), nullptr);  // its own
  // The component goes on working on its own target.
  io.SetAsyncMode(false);
  TMemoryStream ms;
  const auto png = MakePNG(3, 2);
  ms.WriteBuffer(png.data(), int64_t(png.size()));
  ms.SetPosition(0);
  EXPECT_TRUE(io.LoadFromStreamPNG(&ms));
  EXPECT_EQ(io.VXBitmap()->Width(), 3);
}
