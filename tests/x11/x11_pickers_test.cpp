// The choosing dialogs on the X11 display under Xvfb, answered by a person
// with xdotool's keys and clicks: the colour dialog, the font dialog, printer
// setup, the compression options of a new AVI file (then read by ffprobe)
// and a SANE test scanner's own dialog (an option changed there shows in
// the scan, and settings only hand the options back). Escape in each
// changes nothing. VX_PICKERS_SHOT=<folder> keeps a PNG of each dialog.
#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "acquire/twain_engine.h"
#include "acquire/twain_params.h"
#include "acquire/twain_sim.h"
#include "core/settings.h"
#include "core/startup.h"
#include "core/streams.h"
#include "gui/dialogs.h"
#include "gui/forms.h"
#include "gui/printers.h"
#include "gui/stdctrls.h"
#include "io/params.h"
#include "io/vexlaneio.h"
#include "platform/utf.h"
#include "platform/win_sysdir.h"
#include "tests/acquire/sane_child.h"
#include "tests/x11/x11_fixture.h"
#include "winui/gdi_font.h"
#include "winui/headless.h"
#include "winui/synchronize.h"
#include "winui/win_colordlg.h"
#include "winui/win_fontdlg.h"

namespace {

bool HaveTools() { return access("/usr/bin/xdotool", X_OK) == 0 && access("/usr/bin/import", X_OK) == 0; }

class X11Pickers : public XvfbTest {
 protected:
  // A person who waits for the window titled Title, looks at it (a PNG
  // with VX_PICKERS_SHOT), then acts on it: Act gets xdotool's command
  // start and the window's id.
  void Person(const std::string& Title, std::function<void(const std::string& Xd, const std::string& Id)> Act) {
    fPerson = std::make_unique<TDesktopPerson>([this, Title, Act] {
      const std::string xd = "DISPLAY=" + display + " /usr/bin/xdotool ";
      std::string id;
      for (int i = 0; i < 200 && id.empty(); ++i) {
        // Only once the server shows it: keys sent before reach no window.
        id = Shell(xd + "search --onlyvisible --name '^" + Title + "$' 2>/dev/null");
        if (id.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
      while (!id.empty() && (id.back() == '\n' || id.back() == ' ')) id.pop_back();
      if (id.find('\n') != std::string::npos) id = id.substr(id.rfind('\n') + 1);
      if (id.empty()) return;
      fSeen = true;
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      if (const char* dir = std::getenv("VX_PICKERS_SHOT")) {
        std::string name;
        for (char ch : Title)
          if (std::isalnum(static_cast<unsigned char>(ch))) name += ch;
        Shell("/usr/bin/import -display " + display + " -window " + id + " '" + dir + "/" + name + ".png' 2>&1");
      }
      Act(xd, id);
    });
  }
  void Done() {
    if (fPerson) {
      EXPECT_FALSE(fPerson->Join()) << "the dialog still waited when the person had finished";
    }
    fPerson.reset();
    EXPECT_TRUE(fSeen.exchange(false)) << "the dialog did not show";
    EXPECT_EQ(fStuck, "") << "what the person did not see happen";
    fStuck.clear();
  }
  void SetUp() override {
    XvfbTest::SetUp();
    // The person reads the dialogs through this thread.
    VXSetSynchronizeThread();
  }
  void TearDown() override {
    fPerson.reset();
    XvfbTest::TearDown();
  }
  // Keys typed into the window.
  static void Keys(const std::string& Xd, const std::string& Id, const std::string& Keys) {
    Shell(Xd + "windowfocus --sync " + Id + " key --delay 60 " + Keys + " 2>&1");
  }
  // The name of the control of a dialog with the focus and, for a list or
  // a drop-down box, its chosen line, as the dialog's thread has them (both
  // empty while no control of a dialog has the focus).
  static std::pair<std::string, std::string> Focused() {
    std::pair<std::string, std::string> seen;
    VXSynchronize([&seen] {
      TWinControl* c = TWinControl::FindControl(GetFocus());
      if (!c || dynamic_cast<TCustomForm*>(c)) return;
      seen.first = c->Name();
      if (auto* list = dynamic_cast<TCustomListBox*>(c); list && list->ItemIndex() >= 0)
        seen.second = list->Items()->Strings(list->ItemIndex());
      if (auto* box = dynamic_cast<TCustomComboBox*>(c); box && box->ItemIndex() >= 0)
        seen.second = box->Items()->Strings(box->ItemIndex());
    });
    return seen;
  }
  // Waits (up to 30 s) while Same holds of what Focused gives, which it
  // keeps in Now.
  template <class F>
  static void WaitWhile(std::pair<std::string, std::string>& Now, F Same) {
    for (int i = 0; i < 1200 && Same(); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
      Now = Focused();
    }
  }
  // Keys typed one by one as a person who watches the dialog types them:
  // the first once a control of the dialog has the focus, each next once
  // the one before has shown (the focus moved, or the line chosen in the
  // control with the focus changed), the last (which closes the dialog)
  // without waiting for it. False, with what did not show in Stuck, when
  // one did not.
  static bool TypeAsSeen(const std::string& Xd, const std::string& Id, const std::string& Keys, std::string& Stuck) {
    std::vector<std::string> keys;
    for (size_t b = 0, e; b < Keys.size(); b = e + 1) {
      e = std::min(Keys.find(' ', b), Keys.size());
      keys.push_back(Keys.substr(b, e - b));
    }
    std::pair<std::string, std::string> now = Focused();
    WaitWhile(now, [&] { return now.first.empty(); });
    if (now.first.empty()) {
      Stuck = "no control of the dialog had the focus";
      return false;
    }
    for (size_t k = 0; k < keys.size(); ++k) {
      X11Pickers::Keys(Xd, Id, keys[k]);
      if (k + 1 == keys.size()) break;
      const std::pair<std::string, std::string> was = now;
      WaitWhile(now, [&] { return now == was; });
      if (now == was) {
        Stuck = keys[k] + " did not show in " + was.first + " (" + was.second + ")";
        return false;
      }
    }
    return true;
  }
  // Presses Key (none: only waits) until the focus is on Control showing
  // Line, each press once the one before has shown; false, with what was
  // seen last in Stuck, when it did not get there (waiting up to 30 s for
  // each change, pressing up to 20 times).
  static bool PressUntil(const std::string& Control, const std::string& Line, const std::string& Key,
                         const std::string& Xd, const std::string& Id, std::string& Stuck) {
    const std::pair<std::string, std::string> want{Control, Line};
    std::pair<std::string, std::string> now = Focused();
    if (Key.empty()) WaitWhile(now, [&] { return now != want; });
    for (int presses = 0; !Key.empty() && presses < 20 && now != want; ++presses) {
      const std::pair<std::string, std::string> was = now;
      Keys(Xd, Id, Key);
      WaitWhile(now, [&] { return now == was; });
    }
    if (now != want) Stuck = (Key.empty() ? "waiting" : Key) + " for " + Line + " in " + Control + " left " +
                             now.second + " in " + now.first;
    return now == want;
  }

  std::unique_ptr<TDesktopPerson> fPerson;
  std::atomic<bool> fSeen{false};
  // What the person waited for in vain (written by the person's thread,
  // read once it has been joined).
  std::string fStuck;
};

}  // namespace

TEST_F(X11Pickers, APersonPicksAColour) {
  if (!HaveTools()) GTEST_SKIP() << "xdotool or ImageMagick's import is not installed";
  struct Case {
    const char* Name;
    bool Pick;  // click the pure blue swatch, then Keys; else Escape
    BOOL OK;
    COLORREF Result;
    const char* Keys = "Return";
  };
  const COLORREF start = 0x00204060;
  // The arrow keys go on from the swatch clicked: right of pure blue is
  // dark blue, below it navy.
  for (const Case& c : {Case{"blue", true, TRUE, 0x00FF0000}, Case{"escape", false, FALSE, start},
                        Case{"blue, right", true, TRUE, 0x00A00000, "Right Return"},
                        Case{"blue, down", true, TRUE, 0x00800000, "Down Return"}}) {
    SCOPED_TRACE(c.Name);
    Person("Color", [&c](const std::string& xd, const std::string& id) {
      if (!c.Pick) return Keys(xd, id, "Escape");
      // The swatch: a block of pure blue, looked for until the window shows
      // it (a slow machine paints late).
      for (int attempt = 0; attempt < 40; ++attempt) {
        int w = 0, h = 0;
        const std::vector<uint32_t> px = GrabWindow(std::stoul(id), w, h);
        for (int y = 0; y + 8 < h; ++y)
          for (int x = 0; x + 10 < w; ++x) {
            bool all = true;
            for (int dy = 0; dy < 8 && all; ++dy)
              for (int dx = 0; dx < 10 && all; ++dx) all = px[size_t(y + dy) * size_t(w) + size_t(x + dx)] == 0x0000FF;
            if (all) {
              Shell(xd + "mousemove --window " + id + " " + std::to_string(x + 5) + " " + std::to_string(y + 4) +
                    " click 1 2>&1");
              std::this_thread::sleep_for(std::chrono::milliseconds(200));
              return Keys(xd, id, c.Keys);
            }
          }
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
      }
      Keys(xd, id, "Escape");
    });
    COLORREF custom[16] = {};
    CHOOSECOLORW cc;
    cc.rgbResult = start;
    cc.lpCustColors = custom;
    cc.Flags = CC_RGBINIT;
    EXPECT_EQ(ChooseColorW(&cc), c.OK);
    Done();
    EXPECT_EQ(cc.rgbResult, c.Result);
  }
}

TEST_F(X11Pickers, APersonPicksAFont) {
  if (!HaveTools()) GTEST_SKIP() << "xdotool or ImageMagick's import is not installed";
  // The families the dialog lists are the pinned ones, whatever the machine
  // has installed.
  VXHeadless::SetFontFamilies({"DejaVu Sans", "DejaVu Sans Mono", "DejaVu Serif"});
  VXSetSynchronizeThread();
  struct Step {
    const char* Key;      // pressed until the control with the focus shows Line
    const char* Control;
    const char* Line;
  };
  struct Case {
    const char* Name;
    std::vector<Step> Steps;
    const char* Last;  // the key that closes the dialog
    BOOL OK;
    const char* Family;
    int32_t Weight;
  };
  // The family list has the focus; the style list follows it.
  const Case cases[] = {
      {"another family, bold",
       {{"Down", "lbxFamily", "DejaVu Serif"}, {"Tab", "lbxStyle", "Regular"}, {"Down", "lbxStyle", "Bold"}},
       "Return", TRUE, "DejaVu Serif", 700},
      {"escape", {{"Down", "lbxFamily", "DejaVu Sans Mono"}}, "Escape", FALSE, "DejaVu Sans", 400},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    Person("Font", [this, &c](const std::string& xd, const std::string& id) {
      if (!PressUntil("lbxFamily", "DejaVu Sans", "", xd, id, fStuck)) return;
      for (const Step& s : c.Steps)
        if (!PressUntil(s.Control, s.Line, s.Key, xd, id, fStuck)) return;
      Keys(xd, id, c.Last);
    });
    LOGFONTW lf;
    lf.lfHeight = -16;
    lf.lfWeight = 400;
    const std::u16string face = VXUTF8ToUTF16("DejaVu Sans");
    std::copy_n(face.begin(), face.size(), lf.lfFaceName);
    CHOOSEFONTW cf;
    cf.lpLogFont = &lf;
    cf.Flags = CF_SCREENFONTS | CF_INITTOLOGFONTSTRUCT;
    EXPECT_EQ(ChooseFontW(&cf), c.OK);
    Done();
    EXPECT_EQ(VXUTF16ToUTF8(lf.lfFaceName), c.Family);
    EXPECT_EQ(lf.lfWeight, c.Weight);
    EXPECT_EQ(lf.lfHeight, -16);
  }
}

// The paper in use, in tenths of a millimetre across and down.
std::pair<int, int> PaperInUse() {
  std::string device, driver, port;
  HGLOBAL mode = nullptr;
  Printer()->GetPrinter(device, driver, port, mode);
  std::pair<int, int> paper{0, 0};
  if (const auto* dm = static_cast<const DEVMODEW*>(GlobalLock(mode))) {
    paper = {dm->dmPaperWidth, dm->dmPaperLength};
    GlobalUnlock(mode);
  }
  GlobalFree(mode);
  return paper;
}

TEST_F(X11Pickers, APersonSetsUpThePrinter) {
  if (!HaveTools()) GTEST_SKIP() << "xdotool or ImageMagick's import is not installed";
  VXHeadless::UseCUPS(false);
  Printer()->Refresh();
  Printer()->SetPrinterIndex(0);
  Printer()->SetOrientation(poPortrait);
  const std::pair<int, int> a4{2100, 2970}, a5{1480, 2100};
  Printer()->SetPrinter("PDF", "", "", nullptr);
  struct Case {
    const char* Name;
    const char* Keys;
    bool OK;
    TPrinterOrientation Orientation;
    std::pair<int, int> Paper;
  };
  // The printer list has the focus; the paper list is next (A4 chosen; A5
  // below it), then the orientation list (the PDF printer has one source).
  for (const Case& c : {Case{"escape", "Tab Tab Down Escape", false, poPortrait, a4},
                        Case{"landscape", "Tab Tab Down Return", true, poLandscape, a4},
                        Case{"paper", "Tab Down Return", true, poLandscape, a5}}) {
    SCOPED_TRACE(c.Name);
    if (std::string(c.Name) == "escape") {
      // Starts from A4 whatever the system's paper.
      DEVMODEW dm;
      dm.dmFields = DM_PAPERWIDTH | DM_PAPERLENGTH;
      dm.dmPaperWidth = short(a4.first);
      dm.dmPaperLength = short(a4.second);
      HGLOBAL mode = GlobalAlloc(GHND, sizeof dm);
      std::memcpy(GlobalLock(mode), &dm, sizeof dm);
      GlobalUnlock(mode);
      Printer()->SetPrinter("PDF", "", "", mode);
      GlobalFree(mode);
      Printer()->SetOrientation(poPortrait);
    }
    Person("Print Setup", [this, &c](const std::string& xd, const std::string& id) { TypeAsSeen(xd, id, c.Keys, fStuck); });
    TPrinterSetupDialog dialog;
    EXPECT_EQ(dialog.Execute(), c.OK);
    Done();
    EXPECT_EQ(Printer()->Orientation(), c.Orientation);
    EXPECT_EQ(PaperInUse(), c.Paper);
  }
  Printer()->SetOrientation(poPortrait);
  VXHeadless::ResetPrinters();
  Printer()->Refresh();
}

TEST_F(X11Pickers, APersonPicksTheCompressorOfANewAVIFile) {
  if (!HaveTools()) GTEST_SKIP() << "xdotool or ImageMagick's import is not installed";
  if (access("/usr/bin/ffprobe", X_OK) != 0) GTEST_SKIP() << "ffprobe is not installed";
  TVXLibraryGuard library;
  const std::string dir = testing::TempDir() + "/x11pickers." + std::to_string(getpid());
  std::filesystem::create_directories(dir);
  struct Case {
    const char* Name;
    const char* Keys;
    TVXCreateAVIFileResult Result;
    const char* Codec;  // ffprobe's name of the stream's codec
  };
  // The compressor list has the focus: full frames, then Motion JPEG.
  for (const Case& c : {Case{"escape", "Down Escape", vxaviNOCOMPRESSOR, ""},
                        Case{"motion jpeg", "Down Return", vxaviOK, "mjpeg"}}) {
    SCOPED_TRACE(c.Name);
    const std::string avi = dir + "/" + c.Name + ".avi";
    Person("Video Compression",
           [this, &c](const std::string& xd, const std::string& id) { TypeAsSeen(xd, id, c.Keys, fStuck); });
    TVexlaneIO io;
    io.Params().SetWidth(32);
    io.Params().SetHeight(24);
    EXPECT_EQ(io.CreateAVIFile(avi, 10, ""), c.Result);
    Done();
    if (c.Result != vxaviOK) continue;
    for (int k = 0; k < 3; ++k) {
      io.VXBitmap()->Allocate(32, 24, vx24RGB);
      for (int32_t y = 0; y < 24; ++y)
        for (int32_t x = 0; x < 32; ++x) io.VXBitmap()->SetPixels_vx24RGB(x, y, TRGB{uint8_t(x * 8), uint8_t(y * 10), uint8_t(k * 80)});
      io.SaveToAVI();
      EXPECT_FALSE(io.Aborting());
    }
    io.CloseAVIFile();
    const std::string probe = Shell("/usr/bin/ffprobe -v error -select_streams v:0 -count_frames -show_entries "
                                    "stream=codec_name,width,height,nb_read_frames -of default=nw=1 '" + avi + "'");
    EXPECT_NE(probe.find(std::string("codec_name=") + c.Codec), std::string::npos) << probe;
    EXPECT_NE(probe.find("width=32"), std::string::npos) << probe;
    EXPECT_NE(probe.find("height=24"), std::string::npos) << probe;
    EXPECT_NE(probe.find("nb_read_frames=3"), std::string::npos) << probe;
  }
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
}

// SANE's test scanner in a child process (SANE reads its configuration
// once per process), with its own dialog on the display.
TEST_F(X11Pickers, APersonChangesAScannerOptionInItsOwnDialog) {
  if (RanInChild()) return;
  if (!HaveTools()) GTEST_SKIP() << "xdotool or ImageMagick's import is not installed";
  if (!HaveProgram("scanimage")) GTEST_SKIP() << "scanimage (sane-utils) is not installed";
  TVXLibraryGuard library;
  VXSetWindowsDirectory("");
  VXGetGlobalSettings()->SetReleaseTwainResources(false);
  const std::string dir = testing::TempDir() + "/x11sane." + std::to_string(getpid());
  struct Case {
    const char* Name;
    const char* Keys;  // the first option (the scan mode) has the focus
    bool SettingsOnly;
    bool OK;
    const char* Mode;  // the mode the scan shows or the settings hold
  };
  const Case cases[] = {
      {"colour scan", "Down Return", false, true, "Color"},
      {"escape", "Down Escape", false, false, "Gray"},
      {"settings only", "Down Return", true, true, "Color"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TVXTwainParams p(nullptr);
    ASSERT_TRUE(p.SelectSourceByName("frontend-tester (test:0)"));
    p.SetVisibleDialog(true);
    p.SetShowSettingsOnly(c.SettingsOnly);
    const std::string start = "mode=Gray\ntest-picture=Color pattern\n";
    p.SourceSettings()->Clear();
    p.SourceSettings()->Write(start.data(), int64_t(start.size()));
    // The dialog bears the source's name.
    Person("frontend-tester \\(test:0\\)",
           [this, &c](const std::string& xd, const std::string& id) { TypeAsSeen(xd, id, c.Keys, fStuck); });
    TVXBitmap b;
    TIOParamsVals io;
    EXPECT_EQ(VXTW_Acquire(&b, false, &p, {}, &io, nullptr, &p.TwainShared, nullptr, false), c.OK) << p.LastErrorStr;
    Done();
    if (!c.OK) {
      EXPECT_TRUE(b.IsEmpty());
      continue;
    }
    if (c.SettingsOnly) {
      const std::string settings = "\n" + std::string(static_cast<const char*>(p.SourceSettings()->Memory()),
                                 size_t(p.SourceSettings()->Size()));
      EXPECT_NE(settings.find(std::string("\nmode=") + c.Mode + "\n"), std::string::npos) << settings;
      EXPECT_TRUE(b.IsEmpty());
      continue;
    }
    TPnm want;
    const std::vector<std::string> pages =
        Oracle(std::string("--mode ") + c.Mode + " --test-picture 'Color pattern'", dir + "/" + c.Name);
    ASSERT_TRUE(ReadPnm(pages.front(), want));
    EXPECT_EQ(want.Magic, "P6");
    ExpectSame(want, b);
  }
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
}
