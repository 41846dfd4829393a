// The I/O component's acquisitions over simulated TWAIN sources, simulated
// WIA scanners and SANE's test scanner: the modal Acquire, the modeless
// TWAIN acquisition through a headless viewer, Acquire on a request thread,
// and the players it keeps for the viewer's window.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <atomic>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/acquire/device_dialog_answers.h"
#include "acquire/acquire_params.h"
#include "acquire/twain_params.h"
#include "acquire/twain_sim.h"
#include "acquire/vxds.h"
#include "acquire/vxmmf.h"
#include "acquire/vxwia.h"
#include "acquire/wia_sim.h"
#include "core/bitmap.h"
#include "core/settings.h"
#include "core/startup.h"
#include "gui/forms.h"
#include "io/params.h"
#include "io/vexlaneio.h"
#include "platform/win_sysdir.h"
#include "tests/acquire/sane_child.h"
#include "view/vexlaneview.h"
#include "winui/headless.h"
#include "winui/win_window.h"

namespace {

// A w x h colour page as PNM; pixel (x, y) is (x * 9 + Seed, y * 7, (x ^ y) + Seed * 30).
void WritePnm(const fs::path& File, int w, int h, int Seed) {
  std::ofstream f(File, std::ios::binary);
  f << "P6\n" << w << " " << h << "\n255\n";
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) f << char(x * 9 + Seed) << char(y * 7) << char((x ^ y) + Seed * 30);
}

// Whether the bitmap holds the page WritePnm made.
bool IsPage(const TVXBitmap& b, int w, int h, int Seed) {
  if (b.Width() != w || b.Height() != h || b.PixelFormat() != vx24RGB) return false;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const TRGB p = const_cast<TVXBitmap&>(b).Pixels_vx24RGB(x, y);
      if (p.r != uint8_t(x * 9 + Seed) || p.g != uint8_t(y * 7) || p.b != uint8_t((x ^ y) + Seed * 30)) return false;
    }
  return true;
}

void Pump() {
  MSG m;
  while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&m);
    DispatchMessageW(&m);
  }
}

bool Seen(const std::string& Line) {
  for (const std::string& t : VXTwainSim::Triplets())
    if (t == Line) return true;
  return false;
}

class IOAcquire : public ::testing::Test {
 protected:
  void SetUp() override {
    VXTwainSim::Reset();
    VXWiaSim::Reset();
    VXSetWindowsDirectory("");
    VXGetGlobalSettings()->SetReleaseTwainResources(false);
    VXGetGlobalSettings()->SetIsInsideTwain(false);
    fTemp = fs::temp_directory_path() / ("vxioacq-" + std::to_string(::getpid()) + "-" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(fTemp);
    for (int i = 0; i < 3; ++i) {
      fPages.push_back((fTemp / ("p" + std::to_string(i) + ".ppm")).string());
      WritePnm(fPages.back(), 10 + i, 6 + i, i);
    }
  }
  void TearDown() override {
    fView = nullptr;
    fForm.reset();
    VXTwainSim::Reset();
    VXWiaSim::Reset();
    std::error_code ec;
    fs::remove_all(fTemp, ec);
  }
  std::string PageList() const { return "[\"" + fPages[0] + "\", \"" + fPages[1] + "\", \"" + fPages[2] + "\"]"; }
  bool IsPageN(const TVXBitmap& b, int n) const { return IsPage(b, 10 + n, 6 + n, n); }
  // A headless viewer on a shown form, its window made.
  TVexlaneView* View() {
    if (!fView) {
      fForm = std::make_unique<TForm>();
      fForm->SetBounds(0, 0, 400, 300);
      fForm->Show();
      fView = new TVexlaneView(fForm.get());
      fView->SetParent(fForm.get());
      fView->SetBounds(0, 0, 300, 200);
      fView->Handle();
      VXHeadless::RunUntilIdle();
    }
    return fView;
  }
  // A TWAIN source with the three pages, selected in the component without
  // its dialog.
  void SelectTwain(TVexlaneIO& io) {
    VXTwainSim::AddSource(R"({"ProductName": "Twain Sim", "Pages": )" + PageList() + "}");
    ASSERT_TRUE(io.SetAcquireSource(vxaTwain, TVXVariant(std::string("Twain Sim"))));
    io.AcquireParams()->SetVisibleDialog(false);
  }

  TVXLibraryGuard fLibrary;
  fs::path fTemp;
  std::vector<std::string> fPages;
  std::unique_ptr<TForm> fForm;
  TVexlaneView* fView = nullptr;
};

}  // namespace

// Acquire(true) resets the parameters and brings the page into the target;
// Acquire(false) keeps the options the caller set; OnAcquireBitmap sees the
// image, which stays in the target whatever the handler answers.
TEST_F(IOAcquire, ModalAcquireResetsOrKeepsTheParameters) {
  TVexlaneIO io;
  SelectTwain(io);
  EXPECT_EQ(io.SelectedAcquireSource().Api, vxaTwain);
  EXPECT_EQ(io.SelectedAcquireSource().Name, "Twain Sim");
  int seen = 0;
  io.OnAcquireBitmap = [&](void* Sender, TVXBitmap* b, int32_t, int32_t, bool& Handled) {
    EXPECT_EQ(Sender, &io);
    EXPECT_EQ(b, io.VXBitmap());
    Handled = true;
    ++seen;
  };
  int finished = 0;
  io.OnFinishWork = [&](void*) { ++finished; };
  for (bool reset : {true, false}) {
    SCOPED_TRACE(reset);
    // The simulated source hands its pages out once.
    VXTwainSim::Reset();
    VXTwainSim::AddSource(R"({"ProductName": "Twain Sim", "Pages": )" + PageList() + "}");
    io.Params().SetJPEG_Quality(33);
    io.Params().SetTIFF_Compression(TIOTIFFCompression(4));
    io.VXBitmap()->Allocate(2, 2, vx8g);
    ASSERT_TRUE(io.Acquire(reset)) << io.TwainParams()->LastErrorStr;
    EXPECT_TRUE(IsPageN(*io.VXBitmap(), 0));
    EXPECT_EQ(io.Params().Width(), 10);
    EXPECT_EQ(io.Params().JPEG_Quality(), reset ? TIOParamsVals().JPEG_Quality() : 33);
    EXPECT_EQ(io.Params().TIFF_Compression(), reset ? TIOParamsVals().TIFF_Compression() : TIOTIFFCompression(4));
    EXPECT_FALSE(io.Aborting());
  }
  EXPECT_EQ(seen, 2);
  EXPECT_EQ(finished, 2);
  // No source: false, and the end of work still runs.
  io.SetAcquireSource(vxaNone, TVXVariant());
  EXPECT_FALSE(io.Acquire(false));
  EXPECT_EQ(finished, 3);
}

// With AutoAdjustDPI a TWAIN page of unequal resolutions becomes square,
// and the attached viewer takes the page's resolution.
TEST_F(IOAcquire, ModalTwainAdjustsTheResolutionAndTellsTheViewer) {
  VXTwainSim::AddSource(R"({"ProductName": "Twain Sim", "XResolution": 200, "YResolution": 100, "Pages": )" +
                        PageList() + "}");
  TVexlaneIO* io = View()->IO();
  ASSERT_TRUE(io->SetAcquireSource(vxaTwain, TVXVariant(std::string("Twain Sim"))));
  io->AcquireParams()->SetVisibleDialog(false);
  io->SetAutoAdjustDPI(true);
  ASSERT_TRUE(io->Acquire(true));
  // 10 x 6 at 200 x 100 dpi: the shorter side is scaled.
  EXPECT_EQ(View()->VXBitmap()->Width(), 10);
  EXPECT_EQ(View()->VXBitmap()->Height(), 12);
  EXPECT_EQ(io->Params().DpiX(), 200);
  EXPECT_EQ(io->Params().DpiY(), 200);
  EXPECT_EQ(View()->DpiX(), 200);
  EXPECT_EQ(View()->DpiY(), 200);
}

// WIAParams is one object; setting Aborting from the progress event stops
// a WIA transfer.
TEST_F(IOAcquire, WiaClientIsOneObjectAndAbortingStopsItsTransfer) {
  VXWiaSim::AddScanner(R"({"Name": "Wia Sim", "Pages": [")" + fPages[0] + "\"]}");
  TVexlaneIO io;
  TVXWia* wia = io.WIAParams();
  ASSERT_NE(wia, nullptr);
  EXPECT_EQ(io.WIAParams(), wia);
  ASSERT_TRUE(io.SetAcquireSource(vxaWIA, TVXVariant(int32_t(0))));
  io.AcquireParams()->SetVisibleDialog(false);
  ASSERT_TRUE(io.Acquire(true));
  EXPECT_TRUE(IsPageN(*io.VXBitmap(), 0));
  // The progress reaches the component's event; stopping there ends the
  // transfer without an image.
  std::vector<int32_t> percents;
  io.OnProgress = [&](void*, int32_t per) {
    percents.push_back(per);
    if (per < 100) io.SetAborting(true);
  };
  io.VXBitmap()->Allocate(2, 2, vx8g);
  EXPECT_FALSE(io.Acquire(true));
  ASSERT_FALSE(percents.empty());
  EXPECT_EQ(io.VXBitmap()->Width(), 2);
  EXPECT_EQ(io.WIAParams(), wia);
}

// The platform's dialogs on the component's default path: choosing a WIA
// device or a TWAIN source, and the WIA acquisition dialog that Acquire
// shows first (Cancel: false, the bitmap untouched).
TEST_F(IOAcquire, DefaultPathThroughThePlatformsDialogs) {
  VXWiaSim::AddScanner(R"({"Name": "Wia Sim", "Pages": [")" + fPages[1] + "\"]}");
  VXTwainSim::AddSource(R"({"ProductName": "Twain Sim", "Pages": )" + PageList() + "}");
  TVexlaneIO io;
  VXChooseDeviceNamed("Wia Sim");
  ASSERT_TRUE(io.SelectAcquireSource(VXAcquireApiBit(vxaWIA)));
  EXPECT_EQ(io.SelectedAcquireSource().Api, vxaWIA);
  EXPECT_EQ(io.SelectedAcquireSource().Name, "Wia Sim");
  VXTakeAcquireDialog();
  ASSERT_TRUE(io.Acquire(true));
  EXPECT_TRUE(IsPageN(*io.VXBitmap(), 1));
  io.VXBitmap()->Allocate(2, 2, vx8g);
  VXCancelNextDialog();
  EXPECT_FALSE(io.Acquire(true));
  EXPECT_EQ(io.VXBitmap()->Width(), 2);
  // The TWAIN source manager's dialog.
  VXChooseDeviceNamed("Twain Sim");
  ASSERT_TRUE(io.SelectAcquireSource(VXAcquireApiBit(vxaTwain)));
  EXPECT_EQ(io.SelectedAcquireSource().Api, vxaTwain);
  EXPECT_EQ(io.SelectedAcquireSource().Name, "Twain Sim");
  VXCancelNextDialog();
  EXPECT_FALSE(io.SelectAcquireSource(VXAcquireApiBit(vxaTwain)));
  EXPECT_EQ(VXFormDriver::PendingModalHandlers(), 0);
}

// A feeder of three pages through the modeless acquisition of a component
// attached to a headless viewer.
TEST_F(IOAcquire, ModelessPagesArriveThroughTheViewersLoop) {
  VXTwainSim::AddSource(R"({"ProductName": "Twain Sim", "Pages": )" + PageList() + "}");
  TVexlaneIO io;
  // Without a viewer: false.
  EXPECT_FALSE(io.TwainAcquireOpen());
  io.SetAttachedVexlane(View());
  ASSERT_TRUE(io.SetAcquireSource(vxaTwain, TVXVariant(std::string("Twain Sim"))));
  io.TwainParams()->SetVisibleDialog(false);
  int pages = 0, closes = 0;
  bool ordered = true;
  io.OnAcquireBitmap = [&](void* Sender, TVXBitmap* b, int32_t, int32_t, bool&) {
    EXPECT_EQ(Sender, &io);
    ordered &= IsPageN(*b, pages);
    // The target holds the page before this one.
    if (pages > 0) ordered &= IsPageN(*io.VXBitmap(), pages - 1);
    ++pages;
  };
  io.OnAcquireClose = [&](void* Sender) {
    EXPECT_EQ(Sender, &io);
    ++closes;
  };
  ASSERT_TRUE(io.AcquireOpen()) << io.TwainParams()->LastErrorStr;
  // Meanwhile: another open is refused, Acquire answers true and transfers
  // nothing.
  EXPECT_FALSE(io.TwainAcquireOpen());
  View()->VXBitmap()->Allocate(3, 3, vx8g);
  EXPECT_TRUE(io.Acquire(true));
  EXPECT_EQ(pages, 0);
  EXPECT_EQ(View()->VXBitmap()->Width(), 3);
  Pump();
  EXPECT_EQ(pages, 3);
  EXPECT_TRUE(ordered);
  EXPECT_TRUE(IsPageN(*View()->VXBitmap(), 2));
  EXPECT_EQ(io.Params().Width(), 12);
  EXPECT_EQ(closes, 0);
  // The source's window closed: once.
  ASSERT_TRUE(VXTwainSim::RequestClose());
  Pump();
  EXPECT_EQ(closes, 1);
  EXPECT_TRUE(Seen("DG_CONTROL DAT_IDENTITY MSG_CLOSEDS 0"));
  Pump();
  EXPECT_EQ(closes, 1);
  // A new acquisition can start; closed by the caller.
  ASSERT_TRUE(io.TwainAcquireOpen());
  io.AcquireClose();
  EXPECT_EQ(closes, 2);
  EXPECT_TRUE(io.TwainAcquireOpen());
  io.TwainAcquireClose();
}

// A handler that sets Handled takes each page; the target stays.
TEST_F(IOAcquire, ModelessHandledPagesLeaveTheTarget) {
  VXTwainSim::AddSource(R"({"ProductName": "Twain Sim", "Pages": )" + PageList() + "}");
  TVexlaneIO io;
  io.SetAttachedVexlane(View());
  ASSERT_TRUE(io.SetAcquireSource(vxaTwain, TVXVariant(std::string("Twain Sim"))));
  io.TwainParams()->SetVisibleDialog(false);
  View()->VXBitmap()->Allocate(3, 3, vx8g);
  int pages = 0;
  io.OnAcquireBitmap = [&](void*, TVXBitmap* b, int32_t, int32_t, bool& Handled) {
    EXPECT_TRUE(IsPageN(*b, pages++));
    Handled = true;
  };
  ASSERT_TRUE(io.TwainAcquireOpen());
  Pump();
  EXPECT_EQ(pages, 3);
  EXPECT_EQ(View()->VXBitmap()->Width(), 3);
  EXPECT_EQ(View()->VXBitmap()->PixelFormat(), vx8g);
  io.TwainAcquireClose();
}

// The component destroyed during a modeless acquisition closes it first:
// the source is closed, OnAcquireClose fires once, and later messages find
// nothing of it.
TEST_F(IOAcquire, DestroyingTheComponentClosesTheAcquisition) {
  VXTwainSim::AddSource(R"({"ProductName": "Twain Sim", "Pages": )" + PageList() + "}");
  auto io = std::make_unique<TVexlaneIO>(nullptr);
  io->SetAttachedVexlane(View());
  ASSERT_TRUE(io->SetAcquireSource(vxaTwain, TVXVariant(std::string("Twain Sim"))));
  io->TwainParams()->SetVisibleDialog(false);
  int closes = 0;
  io->OnAcquireClose = [&](void*) { ++closes; };
  ASSERT_TRUE(io->TwainAcquireOpen());
  io.reset();
  EXPECT_EQ(closes, 1);
  EXPECT_TRUE(Seen("DG_CONTROL DAT_IDENTITY MSG_CLOSEDS 0"));
  Pump();  // the pages that were announced go nowhere
  EXPECT_FALSE(VXTwainSim::RequestClose());
  Pump();
  EXPECT_EQ(closes, 1);
}

// Acquire in AsyncMode into an attached bitmap: true at once, the image
// comes on a request thread; an exception there ends as Aborting.
TEST_F(IOAcquire, AsyncAcquireRunsOnARequestThread) {
  VXWiaSim::AddScanner(R"({"Name": "Wia Sim", "Pages": [")" + fPages[0] + "\"]}");
  TVXBitmap target;
  std::unique_ptr<TVexlaneIO> io = TVexlaneIO::CreateFromBitmap(&target);
  ASSERT_TRUE(io->SetAcquireSource(vxaWIA, TVXVariant(int32_t(0))));
  io->AcquireParams()->SetVisibleDialog(false);
  io->SetAsyncMode(true);
  std::atomic<bool> onRequestThread{false};
  io->OnAcquireBitmap = [&](void*, TVXBitmap*, int32_t, int32_t, bool&) {
    onRequestThread = io->IsInsideAsyncThreads();
  };
  EXPECT_TRUE(io->Acquire(true));
  io->WaitThreads(false);
  EXPECT_EQ(io->ThreadsCount(), 0);
  EXPECT_FALSE(io->Aborting());
  EXPECT_TRUE(onRequestThread);
  EXPECT_TRUE(IsPageN(target, 0));
  // The simulated scanner hands its page out once: a new one, for a new
  // component (the old one's WIA client holds the old scanner's items).
  io.reset();
  VXWiaSim::Reset();
  VXWiaSim::AddScanner(R"({"Name": "Wia Sim", "Pages": [")" + fPages[0] + "\"]}");
  io = TVexlaneIO::CreateFromBitmap(&target);
  ASSERT_TRUE(io->SetAcquireSource(vxaWIA, TVXVariant(int32_t(0))));
  io->AcquireParams()->SetVisibleDialog(false);
  io->SetAsyncMode(true);
  int thrown = 0;
  io->OnAcquireBitmap = [&](void*, TVXBitmap*, int32_t, int32_t, bool&) {
    ++thrown;
    throw std::runtime_error("handler");
  };
  EXPECT_TRUE(io->Acquire(true));
  io->WaitThreads(false);
  EXPECT_EQ(thrown, 1);
  EXPECT_TRUE(io->Aborting());
}

// The players made for a viewer notify its window: DirectShow 8025 per
// frame and 8026 at the end; after the window is made anew,
// RecreatedTVexlaneViewHandle points both players at the new one; the
// source reader posts 8030.
TEST_F(IOAcquire, PlayersNotifyTheViewersWindow) {
  const std::string clip = (fTemp / "clip.avi").string();
  if (std::system(("ffmpeg -v error -y -f lavfi -i testsrc2=size=64x48:rate=5 -frames:v 6 -c:v mjpeg '" +
                   clip + "' 2>/dev/null")
                      .c_str()) != 0)
    GTEST_SKIP() << "ffmpeg is not installed";
  TVexlaneIO* io = View()->IO();
  // Counts the messages of [First, Last] queued for the window.
  auto take = [](HWND w, UINT First, UINT Last, int& a, int& b) {
    MSG m;
    while (PeekMessageW(&m, w, First, Last, PM_REMOVE)) (m.message == First ? a : b)++;
  };
  // Plays the clip to its end, counting the window's new-frame and event
  // messages.
  auto play = [&](TVXDirectShow* ds, HWND w, int& frames, int& events) {
    ds->SetFileInput(clip);
    ds->SetEnableSampleGrabber(true);
    ds->Connect();
    ASSERT_EQ(ds->Run(), vxdsSuccess);
    bool complete = false;
    for (int i = 0; i < 2000 && !complete; ++i) {
      MSG m;
      while (PeekMessageW(&m, w, 8025, 8026, PM_REMOVE)) {
        EXPECT_EQ(m.lParam, reinterpret_cast<LPARAM>(ds));
        if (m.message == 8025) {
          ++frames;
        } else {
          ++events;
          int32_t code = 0;
          while (ds->GetEventCode(code)) complete |= code == 1;
        }
      }
      if (!complete) usleep(2000);
    }
    EXPECT_TRUE(complete);
    ds->Disconnect();
  };
  TVXDirectShow* ds = io->DShowParams();
  ASSERT_EQ(io->DShowParams(), ds);
  HWND first = View()->Handle();
  EXPECT_EQ(ds->NotifyWindow(), first);
  int frames = 0, events = 0;
  play(ds, first, frames, events);
  EXPECT_EQ(frames, 6);
  EXPECT_GE(events, 1);

  TVXMediaFoundationSourceReader* reader = io->MediaFoundationSourceReader();
  EXPECT_EQ(io->MediaFoundationSourceReader(), reader);
  View()->RecreateWnd();
  HWND second = View()->Handle();
  ASSERT_NE(second, first);
  EXPECT_EQ(ds->NotifyWindow(), first);
  io->RecreatedTVexlaneViewHandle();
  EXPECT_EQ(ds->NotifyWindow(), second);
  frames = events = 0;
  play(ds, second, frames, events);
  EXPECT_EQ(frames, 6);
  EXPECT_GE(events, 1);

  // The source reader, queued through its receivers: 8030 to the new
  // window.
  ASSERT_TRUE(reader->SetFileInput(clip));
  ASSERT_TRUE(reader->SetMediaTypeVideo("I420", 0, 0, 0, ""));
  ASSERT_TRUE(reader->StartCapture());
  int notes = 0, none = 0;
  for (int i = 0; i < 2000 && notes == 0; ++i) {
    take(second, 8030, 8030, notes, none);
    usleep(2000);
  }
  EXPECT_GT(notes, 0);
  reader->StopCapture();
}

// Over SANE's test scanner (in a child process, see sane_child.h) the page
// Acquire brings equals scanimage's for the same options.
class IOAcquireSane : public IOAcquire {
 protected:
  void SetUp() override {
    if (!InChild()) return;
    if (!HaveProgram("scanimage")) GTEST_SKIP() << "scanimage (sane-utils) is not installed";
    IOAcquire::SetUp();
  }
  void TearDown() override {
    if (InChild()) IOAcquire::TearDown();
  }
};

TEST_F(IOAcquireSane, PageEqualsScanimages) {
  if (RanInChild("pattern")) return;
  TPnm want;
  ASSERT_TRUE(ReadPnm(Oracle("--mode Color --resolution 75", fTemp.string())[0], want));
  TVexlaneIO io;
  ASSERT_TRUE(io.SetAcquireSource(vxaTwain, TVXVariant(std::string("frontend-tester (test:0)"))));
  TVXAcquireParams* p = io.AcquireParams();
  p->SetVisibleDialog(false);
  p->SetPixelType(vxapFullColor);
  p->SetXResolution(75);
  p->SetYResolution(75);
  ASSERT_TRUE(io.Acquire(true)) << io.TwainParams()->LastErrorStr;
  ExpectSame(want, *io.VXBitmap());
  EXPECT_EQ(io.Params().DpiX(), 75);
}
