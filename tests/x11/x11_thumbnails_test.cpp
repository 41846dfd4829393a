// The thumbnail viewer on the X11 display under Xvfb: a grid of PNG files
// shows on the X window exactly as painted, also after scrolling and after a
// change of style or of its scroll bars.
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/startup.h"
#include "gui/forms.h"
#include "mview/vexlanemview.h"
#include "tests/x11/x11_fixture.h"

namespace {

class X11Thumbnails : public XvfbTest {
 protected:
  void SetUp() override {
    XvfbTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    Library = std::make_unique<TVXLibraryGuard>();
    Form = std::make_unique<TForm>();
    Form->SetCaption("thumbnails on X");
    Form->SetBounds(40, 30, 520, 400);
    View = new TVexlaneMView(Form.get());
    View->SetParent(Form.get());
    View->SetBorderStyle(bsNone);
    View->SetBounds(0, 0, 500, 360);
    View->SetGridWidth(-1);
    for (const char* name : {"basn2c08.png", "basn6a08.png", "basn0g08.png", "basn3p04.png", "basi2c16.png",
                             "tbrn2c08.png", "s32n3p04.png", "f01n2c08.png", "z09n2c08.png", "bgan6a16.png",
                             "oi9n2c16.png", "cs8n3p08.png", "ccwn2c08.png", "tp1n3p08.png"}) {
      const std::string file = std::string(VX_PNGSUITE_DIR) + "/" + name;
      View->AppendImage(file, false, vxdtNone, vxdtNone, vxdtFilename, false);
    }
    View->SetSelectedImage(1);
    Form->Show();
    ASSERT_TRUE(PumpUntil([&] { return VXX11WindowOf(Form->Handle()) != 0; }));
  }
  void TearDown() override {
    Form.reset();
    Library.reset();
    XvfbTest::TearDown();
  }

  // Distinct colours of the X window's pixels.
  size_t Colours() {
    int w = 0, h = 0;
    const std::vector<uint32_t> px = Grab(Form->Handle(), w, h);
    return std::set<uint32_t>(px.begin(), px.end()).size();
  }

  std::unique_ptr<TVXLibraryGuard> Library;
  std::unique_ptr<TForm> Form;
  TVexlaneMView* View = nullptr;
};

TEST_F(X11Thumbnails, TheXWindowShowsTheGridOfImages) {
  ExpectShowsPicture(Form->Handle(), "after showing");
  // Images, not only fills and frames.
  EXPECT_GT(Colours(), 200u);
  ASSERT_GT(View->MaximumViewY(), 0);
  View->SetViewY(View->MaximumViewY());
  ExpectShowsPicture(Form->Handle(), "scrolled to the end");
  View->SetModernStyling(true, 90, 90);
  View->Update();
  ExpectShowsPicture(Form->Handle(), "in the modern style");
}

// The scroll bars on the X window: a style that drops a shown bar takes it
// off the window at once, and flat bars show as the layout needs them.
TEST_F(X11Thumbnails, DroppedScrollBarsLeaveTheXWindow) {
  View->SetThumbnailSize(150, 150);
  View->SetGridWidth(4);
  ASSERT_TRUE(PumpUntil([&] {
    return (GetWindowLongW(View->Handle(), GWL_STYLE) & (WS_HSCROLL | WS_VSCROLL)) == (WS_HSCROLL | WS_VSCROLL);
  }));
  ExpectShowsPicture(Form->Handle(), "both bars");
  int w = 0, h = 0;
  const std::vector<uint32_t> both = Grab(Form->Handle(), w, h);
  const int clientH = View->ClientHeight();
  View->SetScrollBars(ssVertical);
  EXPECT_EQ(GetWindowLongW(View->Handle(), GWL_STYLE) & (WS_HSCROLL | WS_VSCROLL), LONG(WS_VSCROLL));
  EXPECT_GT(View->ClientHeight(), clientH);
  ExpectShowsPicture(Form->Handle(), "the horizontal bar dropped");
  int w2 = 0, h2 = 0;
  const std::vector<uint32_t> vertical = Grab(Form->Handle(), w2, h2);
  ASSERT_EQ(w2, w);
  ASSERT_EQ(h2, h);
  EXPECT_NE(vertical, both);
  View->SetScrollBars(ssBoth);
  View->SetFlatScrollBars(true);
  ExpectShowsPicture(Form->Handle(), "flat bars");
  EXPECT_EQ(GetWindowLongW(View->Handle(), GWL_STYLE) & (WS_HSCROLL | WS_VSCROLL), LONG(WS_HSCROLL | WS_VSCROLL));
  View->SetScrollBars(ssNone);
  EXPECT_EQ(GetWindowLongW(View->Handle(), GWL_STYLE) & (WS_HSCROLL | WS_VSCROLL), 0);
  ExpectShowsPicture(Form->Handle(), "no bars");
}

// Files appended to load on demand come in from the five background loaders
// while the X window is up; once every cell is drawn the window shows the
// same grid as a viewer that loaded each file on the painting thread.
TEST_F(X11Thumbnails, BackgroundLoadsFillTheXWindowAsSynchronousLoadsDo) {
  const std::vector<std::string> files = {"basn2c08.png", "basn6a08.png", "basn0g08.png", "basn3p04.png",
                                          "basi2c16.png", "tbrn2c08.png", "s32n3p04.png", "f01n2c08.png",
                                          "z09n2c08.png", "bgan6a16.png", "oi9n2c16.png", "cs8n3p08.png"};
  auto fill = [&](TForm* form, int32_t pool, bool& displayed) {
    form->SetBounds(60, 40, 520, 400);
    auto* v = new TVexlaneMView(form);
    v->SetParent(form);
    v->SetBorderStyle(bsNone);
    v->SetBounds(0, 0, 500, 360);
    v->SetGridWidth(-1);
    v->SetThreadPoolSize(pool);
    v->OnAllDisplayed = [&displayed](void*) { displayed = true; };
    for (const std::string& name : files)
      v->AppendImage(std::string(VX_PNGSUITE_DIR) + "/" + name, true, vxdtNone, vxdtNone, vxdtFilename, false);
    v->AppendImage(std::string(VX_TEST_DATA_DIR) + "/photo_48x30.jpg", true, vxdtNone, vxdtNone, vxdtFilename,
                   false);
    form->Show();
    return v;
  };
  // The suite's own form is not wanted on the screen here.
  Form->Hide();
  auto background = std::make_unique<TForm>();
  bool shown = false;
  TVexlaneMView* v = fill(background.get(), 5, shown);
  ASSERT_TRUE(PumpUntil([&] { return VXX11WindowOf(background->Handle()) != 0; }));
  ASSERT_TRUE(PumpUntil([&] { return shown && v->JobsRunning() == 0 && v->JobsWaiting() == 0; }));
  ExpectShowsPicture(background->Handle(), "loaded in the background");
  int w = 0, h = 0;
  std::vector<uint32_t> got;
  ASSERT_TRUE(VXReadWindowPicture(background->Handle(), w, h, got));
  background.reset();

  auto synchronous = std::make_unique<TForm>();
  bool syncShown = false;
  fill(synchronous.get(), 0, syncShown);
  ASSERT_TRUE(PumpUntil([&] { return VXX11WindowOf(synchronous->Handle()) != 0 && syncShown; }));
  ExpectShowsPicture(synchronous->Handle(), "loaded while painting");
  int sw = 0, sh = 0;
  std::vector<uint32_t> want;
  ASSERT_TRUE(VXReadWindowPicture(synchronous->Handle(), sw, sh, want));
  ASSERT_EQ(sw, w);
  ASSERT_EQ(sh, h);
  size_t diffs = 0;
  for (size_t i = 0; i < want.size(); ++i) diffs += got[i] != want[i];
  EXPECT_EQ(diffs, 0u);
  EXPECT_GT(std::set<uint32_t>(got.begin(), got.end()).size(), 200u);
}

}  // namespace
