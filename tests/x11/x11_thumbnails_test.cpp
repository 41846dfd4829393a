// The thumbnail viewer on the X11 display under Xvfb: a grid of PNG files
// shows on the X window exactly as painted, also after scrolling and after a
// change of style.
#include <memory>
#include <set>
#include <string>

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

}  // namespace
