// The image viewer with the video players of its I/O component: a playing
// DirectShow player's video in the current layer's rectangle of the window,
// the players' window messages as the viewer's events, and the players
// following a window made anew. Clips are made by the ffmpeg program.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "acquire/vxds.h"
#include "acquire/vxmmf.h"
#include "core/bitmap.h"
#include "core/startup.h"
#include "gui/forms.h"
#include "io/vexlaneio.h"
#include "view/vexlaneview.h"
#include "winui/ffmpeg.h"
#include "winui/headless.h"
#include "winui/win_paint.h"
#include "winui/win_window.h"

namespace {

constexpr UINT kNewFrame = 0x1F59, kGraphEvent = 0x1F5A, kMediaFoundation = 0x1F5E;
constexpr int kClipW = 64, kClipH = 48, kClipFrames = 6;

// A testsrc2 clip made once per test program (moved into place whole: test
// programs run side by side); empty when ffmpeg is missing.
std::string Clip() {
  static const std::string path = [] {
    const std::string p = ::testing::TempDir() + "/vxviewvideo-" + std::to_string(getpid()) + ".avi";
    const std::string part = p + ".part.avi";
    const std::string cmd = "ffmpeg -v error -y -f lavfi -i testsrc2=size=" + std::to_string(kClipW) + "x" +
                            std::to_string(kClipH) + ":rate=5 -frames:v " + std::to_string(kClipFrames) +
                            " -c:v mjpeg -q:v 2 '" + part + "' 2>/dev/null";
    if (std::system(cmd.c_str()) != 0 || std::rename(part.c_str(), p.c_str()) != 0) return std::string();
    return p;
  }();
  return path;
}

uint32_t Px(const TVXBitmap& b, int x, int y) {
  const TRGB p = const_cast<TVXBitmap&>(b).Pixels_vx24RGB(x, y);
  return (uint32_t(p.r) << 16) | (uint32_t(p.g) << 8) | p.b;
}

class ViewVideo : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!VXFFmpegAvailable() || Clip().empty()) GTEST_SKIP() << "FFmpeg or the ffmpeg program is missing";
    fForm = std::make_unique<TForm>();
    fForm->SetBounds(0, 0, 300, 250);
    fForm->Show();
    fView = new TVexlaneView(fForm.get());
    fView->SetParent(fForm.get());
    fView->SetBorderStyle(bsNone);
    fView->SetScrollBars(ssNone);
    fView->SetBounds(0, 0, 200, 150);
    fView->Handle();
    VXHeadless::RunUntilIdle();
  }
  void TearDown() override {
    fView = nullptr;
    fForm.reset();
  }
  // The layer stands for a video frame: Scale times its size, one colour.
  void SetLayer(int Scale) {
    TVXBitmap* b = fView->VXBitmap();
    b->Allocate(kClipW * Scale, kClipH * Scale, vx24RGB);
    for (int y = 0; y < b->Height(); ++y)
      for (int x = 0; x < b->Width(); ++x) b->SetPixels_vx24RGB(x, y, TRGB{0x56, 0x34, 0x12});
    fView->Update();
  }
  // The I/O component's player, connected to the clip and paused at frame 3.
  TVXDirectShow* OpenClip(bool RenderVideo) {
    TVXDirectShow* ds = fView->IO()->DShowParams();
    ds->SetFileInput(Clip());
    ds->SetRenderVideo(RenderVideo);
    ds->SetEnableSampleGrabber(true);
    ds->Connect();
    EXPECT_TRUE(ds->Connected());
    ds->Pause();
    ds->SetTimeFormat(tfFrame);
    ds->SetPosition(3);
    return ds;
  }
  void Repaint() {
    InvalidateRect(fView->Handle(), nullptr, FALSE);
    VXHeadless::RunUntilIdle();
  }
  std::vector<uint32_t> Surface() {
    int w = 0, h = 0;
    std::vector<uint32_t> s = VXHeadless::Surface(fView->Handle(), w, h);
    EXPECT_EQ(w, 200);
    EXPECT_EQ(h, 150);
    for (uint32_t& p : s) p &= 0xFFFFFF;
    return s;
  }
  // Whether each surface pixel outside Box is the back buffer's.
  void ExpectBackBufferOutside(const std::vector<uint32_t>& s, const RECT& Box) {
    TBitmap* back = fView->BackBuffer();
    ASSERT_EQ(back->Width(), 200);
    int wrong = 0;
    for (int y = 0; y < 150; ++y) {
      const auto* row = static_cast<const uint8_t*>(back->ScanLine(y));
      for (int x = 0; x < 200; ++x) {
        if (x >= Box.left && x < Box.right && y >= Box.top && y < Box.bottom) continue;
        const uint32_t want = (uint32_t(row[3 * x + 2]) << 16) | (uint32_t(row[3 * x + 1]) << 8) | row[3 * x];
        if (s[size_t(y) * 200 + x] != want) ++wrong;
      }
    }
    EXPECT_EQ(wrong, 0);
  }

  TVXLibraryGuard fLibrary;
  std::unique_ptr<TForm> fForm;
  TVexlaneView* fView = nullptr;
};

void Pump() {
  MSG m;
  while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&m);
    DispatchMessageW(&m);
  }
}

}  // namespace

// While the player draws video, the window shows the video in the current
// layer's drawn rectangle, from the part of the frame that the layer's drawn
// source stands for (the layer's bitmap scaled to the frame's size,
// truncated), and the viewer's picture everywhere else.
TEST_F(ViewVideo, VideoTakesTheCurrentLayersRectangle) {
  struct Case {
    int scale;
    double zoom;
    int viewX, viewY;
    int srcLeft, srcTop;  // of the video
    int pixelSize;        // of a frame pixel on the window, 0: not whole
  };
  const Case cases[] = {
      // The bitmap twice the frame, shown whole at 100 %.
      {2, 100, 0, 0, 0, 0, 2},
      // The bitmap the frame's size, shown whole at 300 %.
      {1, 300, 0, 0, 0, 0, 3},
      // At 400 % scrolled: the layer's source starts at (25, 15), which is
      // (12.5, 7.5) of the frame: truncated to (12, 7).
      {2, 400, 100, 60, 12, 7, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "zoom " << c.zoom << " scale " << c.scale);
    SetLayer(c.scale);
    fView->SetZoom(c.zoom);
    fView->SetViewXY(c.viewX, c.viewY);
    TVXDirectShow* ds = OpenClip(true);
    // The first paint places the video; the next one shows it first.
    Repaint();
    Repaint();
    const TVXDrawingInfo& d = fView->CurrentLayer()->DrawingInfo();
    const RECT box{d.XDst, d.YDst, d.XDst + d.WidthDst, d.YDst + d.HeightDst};
    RECT src{}, dst{};
    ds->GetVideoRenderRect(src, dst);
    EXPECT_EQ(dst.left, box.left);
    EXPECT_EQ(dst.top, box.top);
    EXPECT_EQ(dst.right, box.right);
    EXPECT_EQ(dst.bottom, box.bottom);
    EXPECT_EQ(src.left, c.srcLeft);
    EXPECT_EQ(src.top, c.srcTop);
    if (c.pixelSize) {
      EXPECT_EQ(src.right, kClipW);
      EXPECT_EQ(src.bottom, kClipH);
      EXPECT_EQ(box.right - box.left, kClipW * c.pixelSize);
    }
    const std::vector<uint32_t> s = Surface();
    ExpectBackBufferOutside(s, box);
    // Inside: the video, never the layer's own colour.
    TVXBitmap frame;
    ds->GetSample(&frame, false);
    ASSERT_EQ(frame.Width(), kClipW);
    int layerColour = 0, wrong = 0;
    for (int y = std::max<int>(box.top, 0); y < std::min<int>(box.bottom, 150); ++y)
      for (int x = std::max<int>(box.left, 0); x < std::min<int>(box.right, 200); ++x) {
        const uint32_t p = s[size_t(y) * 200 + x];
        if (p == 0x563412) ++layerColour;
        if (c.pixelSize && p != Px(frame, (x - box.left) / c.pixelSize, (y - box.top) / c.pixelSize)) ++wrong;
      }
    EXPECT_EQ(layerColour, 0);
    EXPECT_EQ(wrong, 0);
    ds->Disconnect();
  }
}

// The source rectangle's far edges follow the layer's drawn source size,
// truncated after scaling, like its near edges.
TEST_F(ViewVideo, SourceRectangleScalesTheLayersDrawnSource) {
  SetLayer(2);
  fView->SetZoom(400);
  fView->SetViewXY(100, 60);
  TVXDirectShow* ds = OpenClip(true);
  Repaint();
  const TVXDrawingInfo& d = fView->CurrentLayer()->DrawingInfo();
  RECT src{}, dst{};
  ds->GetVideoRenderRect(src, dst);
  EXPECT_EQ(src.left, d.XSrc / 2);
  EXPECT_EQ(src.top, d.YSrc / 2);
  EXPECT_EQ(src.right - src.left, d.WidthSrc / 2);
  EXPECT_EQ(src.bottom - src.top, d.HeightSrc / 2);
  ds->Disconnect();
}

// Without video rendering, or with the graph stopped, the window shows the
// viewer's picture alone and the player is given no rectangle.
TEST_F(ViewVideo, NoVideoWhileNotRenderingOrStopped) {
  struct Case {
    const char* name;
    bool render, stop;
  };
  for (const Case& c : {Case{"not rendering", false, false}, Case{"stopped", true, true}}) {
    SCOPED_TRACE(c.name);
    SetLayer(1);
    TVXDirectShow* ds = OpenClip(c.render);
    if (c.stop) ds->Stop();
    Repaint();
    Repaint();
    const std::vector<uint32_t> s = Surface();
    ExpectBackBufferOutside(s, RECT{0, 0, 0, 0});
    RECT src{}, dst{};
    ds->GetVideoRenderRect(src, dst);
    EXPECT_EQ(dst.right - dst.left, 0);
    ds->Disconnect();
  }
}

// 0x1F59: no further frame is announced while OnDShowNewFrame runs, which
// fires only for a connected player. 0x1F5A: OnDShowEvent when assigned (the
// events stay for it to read); otherwise the viewer reads one and notes the
// end of the stream. A message whose player is gone, or none, does nothing.
TEST_F(ViewVideo, PlayerMessagesBecomeTheViewersEvents) {
  HWND w = fView->Handle();
  TVXDirectShow* connected = OpenClip(false);
  TVXDirectShow unconnected;
  auto* gone = new TVXDirectShow;
  delete gone;

  int frames = 0;
  bool acceptInside = true;
  fView->OnDShowNewFrame = [&](void* Sender) {
    EXPECT_EQ(Sender, static_cast<TVXView*>(fView));
    acceptInside = connected->AcceptNextFrame();
    ++frames;
  };
  struct FrameCase {
    const char* name;
    TVXDirectShow* ds;
    int fired;
  };
  for (const FrameCase& c : {FrameCase{"connected", connected, 1}, FrameCase{"not connected", &unconnected, 0},
                             FrameCase{"destroyed", gone, 0}, FrameCase{"none", nullptr, 0}}) {
    SCOPED_TRACE(c.name);
    frames = 0;
    SendMessageW(w, kNewFrame, 0, reinterpret_cast<LPARAM>(c.ds));
    EXPECT_EQ(frames, c.fired);
  }
  EXPECT_FALSE(acceptInside);
  EXPECT_TRUE(connected->AcceptNextFrame());
  EXPECT_TRUE(unconnected.AcceptNextFrame());

  // Play to the end: the graph's event message is queued, the messages are
  // dropped and the events stay queued in the player.
  ASSERT_EQ(connected->Run(), vxdsSuccess);
  MSG m;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!PeekMessageW(&m, w, kGraphEvent, kGraphEvent, PM_NOREMOVE) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  while (PeekMessageW(&m, w, kNewFrame, kGraphEvent, PM_REMOVE)) {
  }
  int events = 0;
  fView->OnDShowEvent = [&](void* Sender) {
    EXPECT_EQ(Sender, static_cast<TVXView*>(fView));
    ++events;
  };
  SendMessageW(w, kGraphEvent, 0, reinterpret_cast<LPARAM>(&unconnected));
  SendMessageW(w, kGraphEvent, 0, reinterpret_cast<LPARAM>(gone));
  EXPECT_EQ(events, 0);
  SendMessageW(w, kGraphEvent, 0, reinterpret_cast<LPARAM>(connected));
  EXPECT_EQ(events, 1);
  EXPECT_FALSE(connected->EndOfStream());
  // The handler read nothing: the viewer reads the events now, one a
  // message, until the completion.
  fView->OnDShowEvent = nullptr;
  for (int i = 0; i < 20 && !connected->EndOfStream(); ++i)
    SendMessageW(w, kGraphEvent, 0, reinterpret_cast<LPARAM>(connected));
  EXPECT_TRUE(connected->EndOfStream());
  connected->Disconnect();
}

// 0x1F5E: OnMediaFoundationNotify with the reader and the low byte of
// WParam; nothing without a reader, nor for a kind that readers never send.
TEST_F(ViewVideo, MediaFoundationNotifications) {
  HWND w = fView->Handle();
  int fired = 0;
  void* reader = nullptr;
  TVXMediaFountationNotifyType kind = vxmfnFRAME;
  fView->OnMediaFoundationNotify = [&](void* Sender, void* Object, TVXMediaFountationNotifyType Kind) {
    EXPECT_EQ(Sender, static_cast<TVXView*>(fView));
    reader = Object;
    kind = Kind;
    ++fired;
  };
  int object = 0;
  const LPARAM p = reinterpret_cast<LPARAM>(&object);
  struct Case {
    WPARAM wParam;
    LPARAM lParam;
    int fired;
    TVXMediaFountationNotifyType kind;
  };
  for (const Case& c : {Case{0x0102, p, 1, vxmfnENDOFSTREAM}, Case{0x0001, p, 1, vxmfnSTARTINGCAPTURE},
                        Case{0x0300, p, 1, vxmfnFRAME}, Case{0x0002, 0, 0, vxmfnFRAME},
                        Case{0x0007, p, 0, vxmfnFRAME}}) {
    SCOPED_TRACE(c.wParam);
    fired = 0;
    reader = nullptr;
    SendMessageW(w, kMediaFoundation, c.wParam, c.lParam);
    EXPECT_EQ(fired, c.fired);
    if (c.fired) {
      EXPECT_EQ(reader, &object);
      EXPECT_EQ(kind, c.kind);
    }
  }
}

// A program that plays a clip through the I/O component's player takes each
// announced frame in OnDShowNewFrame, and the viewer notes the end of the
// stream by itself.
TEST_F(ViewVideo, FramesReachTheProgramUntilTheEnd) {
  TVXDirectShow* ds = fView->IO()->DShowParams();
  ds->SetFileInput(Clip());
  ds->SetEnableSampleGrabber(true);
  ds->Connect();
  int frames = 0;
  fView->OnDShowNewFrame = [&](void*) {
    ds->GetSample(fView->VXBitmap(), false);
    ++frames;
  };
  ASSERT_EQ(ds->Run(), vxdsSuccess);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!ds->EndOfStream() && std::chrono::steady_clock::now() < deadline) {
    Pump();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  EXPECT_TRUE(ds->EndOfStream());
  EXPECT_GE(frames, 1);
  EXPECT_LE(frames, kClipFrames);
  EXPECT_EQ(fView->VXBitmap()->Width(), kClipW);
  EXPECT_EQ(fView->VXBitmap()->Height(), kClipH);
  ds->Disconnect();
}

// The I/O component's source reader, reading queued, announces its samples
// to the program through the viewer's window.
TEST_F(ViewVideo, ReaderSamplesReachTheProgram) {
  TVXMediaFoundationSourceReader* reader = fView->IO()->MediaFoundationSourceReader();
  int frames = 0, others = 0;
  fView->OnMediaFoundationNotify = [&](void* Sender, void* Object, TVXMediaFountationNotifyType Kind) {
    EXPECT_EQ(Sender, static_cast<TVXView*>(fView));
    EXPECT_EQ(Object, static_cast<void*>(reader));
    (Kind == vxmfnFRAME ? frames : others)++;
  };
  ASSERT_TRUE(reader->SetFileInput(Clip()));
  ASSERT_TRUE(reader->SetMediaTypeVideo("I420", 0, 0, 0, ""));
  ASSERT_TRUE(reader->StartCapture());
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (frames == 0 && std::chrono::steady_clock::now() < deadline) {
    Pump();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  reader->StopCapture();
  EXPECT_GT(frames, 0);
}

// A paint after the window was made anew points the players' notifications
// at the new window.
TEST_F(ViewVideo, PlayersFollowARecreatedWindow) {
  SetLayer(1);
  TVXDirectShow* ds = fView->IO()->DShowParams();
  HWND first = fView->Handle();
  EXPECT_EQ(ds->NotifyWindow(), first);
  Repaint();
  fView->RecreateWnd();
  HWND second = fView->Handle();
  ASSERT_NE(second, first);
  EXPECT_EQ(ds->NotifyWindow(), first);
  Repaint();
  EXPECT_EQ(ds->NotifyWindow(), second);
}
