// The choosing dialogs shown on a display (colour, font, printer setup,
// compression options), run here headless by the forms driver as a person
// would answer them: what each answers for the choices made, and that
// Cancel changes nothing. Also the hue, luminance and saturation of the
// colour dialog's boxes.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "gui/comctrls.h"
#include "gui/display_pickers.h"
#include "gui/extctrls.h"
#include "gui/formdriver.h"
#include "gui/forms.h"
#include "gui/stdctrls.h"
#include "winui/gdi_printers.h"
#include "winui/headless.h"
#include "winui/win_clipboard.h"

namespace {

namespace D = VXFormDriver;

// SetUp and TearDown both reset the headless layer and the forms driver, so a modal handler or
// state left by one test cannot reach the next. TearDown also puts the installed font families
// back, because the font test replaces them.
class Pickers : public ::testing::Test {
 protected:
  void SetUp() override {
    VXHeadless::Reset();
    D::Reset();
  }
  void TearDown() override {
    D::Reset();
    VXHeadless::UseInstalledFontFamilies();
    VXHeadless::Reset();
  }
};

// Looks a component up by name and casts it to T. On a missing component, or one of another class,
// it records a non-fatal failure and returns null, so the rest of the test still runs.
template <class T>
T* Find(TCustomForm* F, const std::string& Name) {
  T* c = dynamic_cast<T*>(F->FindComponent(Name));
  if (!c) ADD_FAILURE() << "no " << Name << " of the expected class on " << F->Name();
  return c;
}

// Packs red into the low byte, green into the next and blue into the third, the COLORREF layout;
// RGBOf(1, 2, 3) is 0x030201.
constexpr COLORREF RGBOf(int R, int G, int B) { return COLORREF(R) | COLORREF(G) << 8 | COLORREF(B) << 16; }

}  // namespace

// Hue, luminance and saturation run from 0 to 240 here: red, green and blue are hues 0, 80 and 160
// at luminance 120. Black and white have saturation 0 and report hue 160. Half-bright red, 128, is
// luminance 60.
TEST(ColorHLS, ConvertsBothWays) {
  struct Case {
    COLORREF Color;
    int H, L, S;
  };
  const Case cases[] = {
      {RGBOf(255, 0, 0), 0, 120, 240},     {RGBOf(0, 255, 0), 80, 120, 240},  {RGBOf(0, 0, 255), 160, 120, 240},
      {RGBOf(255, 255, 0), 40, 120, 240},  {RGBOf(0, 0, 0), 160, 0, 0},       {RGBOf(255, 255, 255), 160, 240, 0},
      {RGBOf(128, 0, 0), 0, 60, 240},      {RGBOf(255, 128, 128), 0, 180, 240},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.Color));
    // Starting at -1 makes an output the conversion never writes show up as a mismatch.
    int h = -1, l = -1, s = -1;
    VXColorRGBToHLS(c.Color, h, l, s);
    EXPECT_EQ(h, c.H);
    EXPECT_EQ(l, c.L);
    EXPECT_EQ(s, c.S);
    // The way back must give the exact colour listed, including for the greys whose hue carries no
    // information.
    EXPECT_EQ(VXColorHLSToRGB(c.H, c.L, c.S), c.Color);
  }
}

// Each case opens the dialog on the start colour with custom colours 1..16 as greys. Act answers
// it the way a person would, and OK is clicked only if Act left the dialog open.
TEST_F(Pickers, ColorDialogAnswersThePersonsChoice) {
  struct Case {
    const char* Name;
    std::function<void(TCustomForm*)> Act;
    bool OK;
    COLORREF Result;
    COLORREF Custom0;  // the first custom colour afterwards
  };
  const COLORREF start = RGBOf(10, 20, 30);
  // pnlBasic28 is pure blue, and pnlCustom1 is the second custom colour, RGB(2, 2, 2), because
  // custom[i] is i + 1. Adding a colour writes custom[0].
  const Case cases[] = {
      {"a basic colour", [](TCustomForm* f) { D::Click(Find<TControl>(f, "pnlBasic28")); }, true, RGBOf(0, 0, 255),
       RGBOf(1, 1, 1)},
      {"red, green and blue typed",
       [](TCustomForm* f) {
         D::Type(Find<TEdit>(f, "edtRed"), "200");
         D::Type(Find<TEdit>(f, "edtGreen"), "100");
         D::Type(Find<TEdit>(f, "edtBlue"), "50");
       },
       true, RGBOf(200, 100, 50), RGBOf(1, 1, 1)},
      {"hue, saturation and luminance typed",
       [](TCustomForm* f) {
         // Hue 80 at full saturation and luminance 60 is half-bright green, 0, 128, 0, like the
         // 128, 0, 0 row of the conversion table.
         D::Type(Find<TEdit>(f, "edtHue"), "80");
         D::Type(Find<TEdit>(f, "edtSat"), "240");
         D::Type(Find<TEdit>(f, "edtLum"), "60");
       },
       true, RGBOf(0, 128, 0), RGBOf(1, 1, 1)},
      {"nothing changed", [](TCustomForm*) {}, true, start, RGBOf(1, 1, 1)},
      {"a custom colour chosen", [](TCustomForm* f) { D::Click(Find<TControl>(f, "pnlCustom1")); }, true,
       RGBOf(2, 2, 2), RGBOf(1, 1, 1)},
      {"added to the custom colours",
       [](TCustomForm* f) {
         D::Click(Find<TControl>(f, "pnlBasic8"));
         D::Click(Find<TButton>(f, "btnAddCustom"));
       },
       true, RGBOf(255, 0, 0), RGBOf(255, 0, 0)},
      {"added, then cancelled",
       [](TCustomForm* f) {
         D::Click(Find<TControl>(f, "pnlBasic8"));
         D::Click(Find<TButton>(f, "btnAddCustom"));
         // Cancel does not take back the custom colour already added: custom[0] is red afterwards
         // while rgbResult keeps the start colour.
         D::Click(Find<TButton>(f, "btnCancel"));
       },
       false, start, RGBOf(255, 0, 0)},
      {"a colour chosen, then Escape",
       [](TCustomForm* f) {
         D::Click(Find<TControl>(f, "pnlBasic28"));
         // A key sent to null goes to the control with the focus. Escape closes the dialog
         // unanswered, so the chosen blue is dropped.
         D::Key(nullptr, VK_ESCAPE);
       },
       false, start, RGBOf(1, 1, 1)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    // Filled again for each case, because the dialog writes the custom colours back.
    COLORREF custom[16];
    for (int i = 0; i < 16; ++i) custom[i] = RGBOf(i + 1, i + 1, i + 1);
    CHOOSECOLORW cc;
    cc.rgbResult = start;
    cc.lpCustColors = custom;
    // CC_RGBINIT makes the dialog start from rgbResult, which is what the "nothing changed" case
    // answers.
    cc.Flags = CC_RGBINIT;
    bool closed = false;
    // The handler runs while the dialog is modal. closed proves it did run before VXRunColorForm
    // returned.
    D::OnModal([&](TCustomForm* f) {
      c.Act(f);
      // The check keeps OK from being clicked on a dialog that Act already closed.
      if (f->ModalRunning()) D::Click(Find<TButton>(f, "btnOK"));
      closed = true;
    });
    // The dialog returns a BOOL, so it is compared with FALSE before being matched to the expected
    // bool.
    EXPECT_EQ(VXRunColorForm(cc) != FALSE, c.OK);
    EXPECT_TRUE(closed);
    EXPECT_EQ(cc.rgbResult, c.Result);
    EXPECT_EQ(custom[0], c.Custom0);
  }
}

// What the boxes show is the colour answered: a number past a box's
// largest shows the largest.
TEST_F(Pickers, ColorBoxesShowTheValueUsed) {
  struct Case {
    const char* Box;
    const char* Typed;
    const char* Shown;
    // Result 0 means only the text is checked.
    COLORREF Result;
  };
  // Red, green and blue stop at 255, hue at 239 and luminance at 240. 256 is one past green's
  // largest value. Luminance 240 is white whatever the hue and saturation are.
  const Case cases[] = {
      {"edtGreen", "999", "255", RGBOf(10, 255, 30)},
      {"edtGreen", "256", "255", RGBOf(10, 255, 30)},
      {"edtRed", "255", "255", RGBOf(255, 20, 30)},
      {"edtHue", "999", "239", 0},  // checked by the text only
      {"edtLum", "500", "240", RGBOf(255, 255, 255)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.Box) + " " + c.Typed);
    COLORREF custom[16] = {};
    CHOOSECOLORW cc;
    cc.rgbResult = RGBOf(10, 20, 30);
    cc.lpCustColors = custom;
    cc.Flags = CC_RGBINIT;
    std::string shown;
    D::OnModal([&](TCustomForm* f) {
      auto* box = Find<TEdit>(f, c.Box);
      D::Type(box, c.Typed);
      // Read straight after typing and before OK, so the value is already capped while the person
      // types.
      shown = box->Text();
      D::Click(Find<TButton>(f, "btnOK"));
    });
    EXPECT_TRUE(VXRunColorForm(cc));
    EXPECT_EQ(shown, c.Shown);
    if (c.Result) EXPECT_EQ(cc.rgbResult, c.Result);
  }
}

// A box left holding no number (a paste brings anything in) shows the
// value used again, and so does one that still holds none when the dialog
// is answered; the answer is the colour the boxes show.
TEST_F(Pickers, ColorBoxesHoldANumberAgainWhenLeftOrAnswered) {
  // Puts the text on the clipboard as null-terminated UTF-16 in (n + 1) * 2 bytes. Ctrl+A then
  // Ctrl+V replaces the box's contents with it, bringing in text that typing would not.
  auto paste = [](TEdit* Box, const std::u16string& Text) {
    ASSERT_TRUE(OpenClipboard(nullptr));
    EmptyClipboard();
    HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, (Text.size() + 1) * 2);
    auto* p = static_cast<char16_t*>(GlobalLock(h));
    std::copy(Text.begin(), Text.end(), p);
    p[Text.size()] = 0;
    GlobalUnlock(h);
    // Once SetClipboardData succeeds the clipboard owns h, so the handle is not freed here.
    SetClipboardData(CF_UNICODETEXT, h);
    CloseClipboard();
    D::Key(Box, 'A', VXShiftBit(ssCtrl));
    D::Key(Box, 'V', VXShiftBit(ssCtrl));
  };
  struct Case {
    const char* Name;
    const char* Box;
    std::function<void(TEdit*)> Act;  // in the box
    const char* Pasted;                // what the box holds before it is left
    const char* Shown;                 // and after
    bool Enter;                        // answered by Enter in the box (else Tab, then OK)
  };
  // Start colour 10, 20, 30 gives red 10, green 20 and blue 30, and hue 140. Pasted "500" is
  // capped to 240 at once, so only the luminance case changes the colour.
  const Case cases[] = {
      {"letters, then Tab", "edtGreen", [&](TEdit* b) { paste(b, u"abc"); }, "abc", "20", false},
      {"a minus, then Tab", "edtRed", [&](TEdit* b) { paste(b, u"-5"); }, "-5", "10", false},
      {"nothing, then Tab", "edtBlue", [](TEdit* b) { D::Type(b, ""); }, "", "30", false},
      {"letters, then Enter", "edtGreen", [&](TEdit* b) { paste(b, u"x"); }, "x", "20", true},
      {"letters in Hue, then Enter", "edtHue", [&](TEdit* b) { paste(b, u"h1"); }, "h1", "140", true},
      {"a number past the largest", "edtLum", [&](TEdit* b) { paste(b, u"500"); }, "240", "240", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    COLORREF custom[16] = {};
    CHOOSECOLORW cc;
    cc.rgbResult = RGBOf(10, 20, 30);
    cc.lpCustColors = custom;
    cc.Flags = CC_RGBINIT;
    std::string pasted, shown;
    D::OnModal([&](TCustomForm* f) {
      auto* box = Find<TEdit>(f, c.Box);
      c.Act(box);
      pasted = box->Text();
      if (c.Enter) {
        D::Key(box, VK_RETURN);
      } else {
        D::Key(box, VK_TAB);
        // Tab has to take the focus away, since leaving the box is what puts its number back.
        EXPECT_FALSE(box->Focused());
      }
      shown = box->Text();
      // Enter may already have answered the dialog, so OK is clicked only while it still runs.
      if (f->ModalRunning()) D::Click(Find<TButton>(f, "btnOK"));
    });
    EXPECT_TRUE(VXRunColorForm(cc));
    EXPECT_EQ(pasted, c.Pasted);
    EXPECT_EQ(shown, c.Shown);
    // Luminance 240 turns the answer white. In every other case the box is restored, and the
    // answer stays the start colour.
    if (std::string(c.Box) == "edtLum")
      EXPECT_EQ(cc.rgbResult, RGBOf(255, 255, 255));
    else
      EXPECT_EQ(cc.rgbResult, RGBOf(10, 20, 30));
  }
}

// The custom colour part: the field gives hue (across) and saturation
// (up), the bar luminance; the boxes follow.
TEST_F(Pickers, ColorIsPointedAtInTheFieldAndTheBar) {
  struct Case {
    const char* Name;
    std::function<void(TCustomForm*)> Act;
    COLORREF Result;
    // Hue is the text expected in the hue box; null skips that check.
    const char* Hue;
  };
  // Each case first clicks pnlBasic8, red, which sets luminance 120. Field x 60 gives hue 80 and
  // field y 0 full saturation. Bar y 112 gives luminance 60, and bar y 0 the top, 240.
  const Case cases[] = {
      // Red (luminance 120), then hue 80 at full saturation: green.
      {"field",
       [](TCustomForm* f) {
         D::Click(Find<TControl>(f, "pnlBasic8"));
         D::ClickAt(Find<TControl>(f, "pbxSpectrum"), 60, 0);
       },
       RGBOf(0, 255, 0), "80"},
      // Then down the bar to luminance 60.
      {"field and bar",
       [](TCustomForm* f) {
         D::Click(Find<TControl>(f, "pnlBasic8"));
         D::ClickAt(Find<TControl>(f, "pbxSpectrum"), 60, 0);
         D::ClickAt(Find<TControl>(f, "pbxLuminance"), 4, 112);
       },
       RGBOf(0, 128, 0), "80"},
      // The bottom of the field has no saturation: grey at the luminance.
      {"field's grey",
       [](TCustomForm* f) {
         D::Click(Find<TControl>(f, "pnlBasic8"));
         // At the bottom row of the field the saturation is 0, so the hue at x 10 does not matter,
         // and luminance 120 gives the grey 128, 128, 128.
         D::ClickAt(Find<TControl>(f, "pbxSpectrum"), 10, 149);
       },
       RGBOf(128, 128, 128), nullptr},
      // Dragged: where the button is let go.
      {"dragged in the bar",
       [](TCustomForm* f) {
         D::Click(Find<TControl>(f, "pnlBasic8"));
         auto* bar = Find<TControl>(f, "pbxLuminance");
         // The drag starts at luminance-bar y 75 and ends at y 0. The answer is white, so the
         // release point is what counts.
         D::MouseDown(bar, 4, 75);
         D::MouseMove(bar, 4, 0);
         D::MouseUp(bar, 4, 0);
       },
       RGBOf(255, 255, 255), nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    COLORREF custom[16] = {};
    CHOOSECOLORW cc;
    // No initial colour is asked for, because every case clicks a swatch before anything else.
    cc.lpCustColors = custom;
    std::string hue;
    D::OnModal([&](TCustomForm* f) {
      c.Act(f);
      hue = Find<TEdit>(f, "edtHue")->Text();
      D::Click(Find<TButton>(f, "btnOK"));
    });
    EXPECT_TRUE(VXRunColorForm(cc));
    EXPECT_EQ(cc.rgbResult, c.Result);
    if (c.Hue) EXPECT_EQ(hue, c.Hue);
  }
}

// The arrow keys move among the swatches of the block with the focus,
// round at the edges.
TEST_F(Pickers, ColorSwatchesMoveWithTheArrowKeys) {
  struct Case {
    const char* Start;
    std::vector<WORD> Keys;
    COLORREF Result;
  };
  // The basic swatches are rows of 8: right then down goes from 0 to 9, left wraps from 0 to 7,
  // and up wraps to 40, the bottom row. The 16 custom colours are two rows of 8, so down twice
  // returns to 0 and left then gives 7, which is RGB(8, 8, 8).
  const Case cases[] = {
      {"pnlBasic0", {VK_RIGHT}, RGBOf(255, 255, 128)},          // basic 1
      {"pnlBasic0", {VK_RIGHT, VK_DOWN}, RGBOf(255, 255, 0)},   // basic 9
      {"pnlBasic0", {VK_LEFT}, RGBOf(255, 128, 255)},           // basic 7
      {"pnlBasic0", {VK_UP}, RGBOf(0, 0, 0)},                   // basic 40
      {"pnlCustom0", {VK_RIGHT, VK_RIGHT}, RGBOf(3, 3, 3)},     // custom 2
      {"pnlCustom0", {VK_DOWN, VK_DOWN, VK_LEFT}, RGBOf(8, 8, 8)},  // custom 7
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.Start) + " " + std::to_string(c.Keys.size()));
    COLORREF custom[16];
    for (int i = 0; i < 16; ++i) custom[i] = RGBOf(i + 1, i + 1, i + 1);
    CHOOSECOLORW cc;
    cc.lpCustColors = custom;
    D::OnModal([&](TCustomForm* f) {
      D::Click(Find<TControl>(f, c.Start));
      // The keys go to the swatch clicked, which holds the focus.
      for (WORD k : c.Keys) D::Key(nullptr, k);  // to the control with the focus
      D::Click(Find<TButton>(f, "btnOK"));
    });
    EXPECT_TRUE(VXRunColorForm(cc));
    EXPECT_EQ(cc.rgbResult, c.Result);
  }
}

TEST_F(Pickers, FontDialogAnswersFamilyStyleSizeAndEffects) {
  // Pins three families so the lists and their indices are fixed; TearDown restores the installed
  // ones.
  VXHeadless::SetFontFamilies({"DejaVu Sans", "DejaVu Serif", "DejaVu Sans Mono"});
  struct Case {
    const char* Name;
    std::function<void(TCustomForm*)> Act;
    bool OK;
    const char16_t* Face;
    int32_t Height, Weight;
    int Italic, Underline, StrikeOut;
    int PointSize;
    COLORREF Color;
  };
  // The list is sorted: Sans, Sans Mono, Serif.
  const Case cases[] = {
      {"as it was", [](TCustomForm*) {}, true, u"DejaVu Sans Mono", -16, 400, 0, 0, 0, 120, RGBOf(0, 0, 128)},
      {"family, style and size",
       [](TCustomForm* f) {
         // Index 2 is Serif in the sorted list. Style 3 answers weight 700 and italic. Size index
         // 5 is 14 points: 14 * 96 / 72 = 18.67, rounded to height -19, with iPointSize 140 in
         // tenths of a point.
         D::Select(Find<TListBox>(f, "lbxFamily"), 2);
         D::Select(Find<TListBox>(f, "lbxStyle"), 3);
         D::Select(Find<TListBox>(f, "lbxSize"), 5);
       },
       true, u"DejaVu Serif", -19, 700, 1, 0, 0, 140, RGBOf(0, 0, 128)},
      {"a size typed, the effects",
       [](TCustomForm* f) {
         // A typed 30 points is 30 * 96 / 72 = 40 pixels, so height -40 and iPointSize 300. Colour
         // item 9 is red.
         D::Type(Find<TEdit>(f, "edtSize"), "30");
         D::Click(Find<TCheckBox>(f, "chkUnderline"));
         D::Click(Find<TCheckBox>(f, "chkStrikeOut"));
         D::Select(Find<TComboBox>(f, "cbxColor"), 9);
       },
       true, u"DejaVu Sans Mono", -40, 400, 0, 1, 1, 300, RGBOf(255, 0, 0)},
      {"changed, then cancelled",
       [](TCustomForm* f) {
         // Cancel leaves the record as it was, even the face name still in lower case. In the
         // answered cases that name comes back spelled as in the list, so the face is matched
         // without regard to case.
         D::Select(Find<TListBox>(f, "lbxFamily"), 0);
         D::Click(Find<TButton>(f, "btnCancel"));
       },
       false, u"dejavu sans mono", -16, 400, 0, 0, 0, 0, RGBOf(0, 0, 128)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    LOGFONTW lf;
    // 16 pixels at 96 pixels per inch is 12 points, which is why the unchanged answer is
    // iPointSize 120.
    lf.lfHeight = -16;  // 12 points
    lf.lfWeight = 400;
    const std::u16string face = u"dejavu sans mono";
    std::copy(face.begin(), face.end(), lf.lfFaceName);
    CHOOSEFONTW cf;
    cf.lpLogFont = &lf;
    cf.Flags = CF_SCREENFONTS | CF_INITTOLOGFONTSTRUCT | CF_EFFECTS;
    cf.rgbColors = RGBOf(0, 0, 128);
    D::OnModal([&](TCustomForm* f) {
      c.Act(f);
      if (f->ModalRunning()) D::Click(Find<TButton>(f, "btnOK"));
    });
    EXPECT_EQ(VXRunFontForm(cf) != FALSE, c.OK);
    EXPECT_EQ(std::u16string(lf.lfFaceName), std::u16string(c.Face));
    EXPECT_EQ(lf.lfHeight, c.Height);
    EXPECT_EQ(lf.lfWeight, c.Weight);
    EXPECT_EQ(lf.lfItalic, c.Italic);
    EXPECT_EQ(lf.lfUnderline, c.Underline);
    EXPECT_EQ(lf.lfStrikeOut, c.StrikeOut);
    EXPECT_EQ(cf.iPointSize, c.PointSize);
    EXPECT_EQ(cf.rgbColors, c.Color);
  }
}

TEST_F(Pickers, PrinterSetupAnswersPrinterAndOrientation) {
  // Of the two printers offered, only PDF is one the system lists, as the FindPrinter assertion
  // below requires, so only PDF has paper to choose.
  TVXPrinterSetupRequest req;
  req.Printers = {"Office", "PDF"};
  req.Printer = "Office";
  req.Orientation = poPortrait;
  VXHeadless::UseCUPS(false);
  struct Case {
    const char* Name;
    std::function<void(TCustomForm*)> Act;
    bool OK;
    std::string Printer;
    TPrinterOrientation Orientation;
    // -1 stands for the PDF printer's own paper size times 254, rounded, giving tenths of a
    // millimetre from inches.
    int PaperWidth, PaperLength;  // tenths of a millimetre
    std::vector<std::string> Papers;  // listed for the printer chosen at the end
  };
  const std::vector<std::string> usual = {"A3 (297 x 420 mm)",     "A4 (210 x 297 mm)",   "A5 (148 x 210 mm)",
                                          "Letter (216 x 279 mm)", "Legal (216 x 356 mm)", "Executive (184 x 267 mm)"};
  const Case cases[] = {
      // A printer the system does not list: no paper to choose.
      {"as it was", [](TCustomForm*) {}, true, "Office", poPortrait, 0, 0, {}},
      {"the other printer, landscape",
       [](TCustomForm* f) {
         D::Select(Find<TComboBox>(f, "cbxPrinter"), 1);
         D::Select(Find<TComboBox>(f, "cbxOrientation"), 1);
       },
       true, "PDF", poLandscape, -1, -1, usual},  // its own (the system's) paper
      {"the PDF printer's A5",
       [](TCustomForm* f) {
         D::Select(Find<TComboBox>(f, "cbxPrinter"), 1);
         D::Select(Find<TComboBox>(f, "cbxPaper"), 2);
       },
       true, "PDF", poPortrait, 1480, 2100, usual},
      {"changed, then Escape",
       [](TCustomForm* f) {
         D::Select(Find<TComboBox>(f, "cbxOrientation"), 1);
         D::Key(nullptr, VK_ESCAPE);
       },
       false, "unchanged", poPortrait, 0, 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TVXPrinterSetupAnswer ans;
    // "unchanged" shows that Escape left the answer untouched.
    ans.Printer = "unchanged";
    std::vector<std::string> papers;
    bool sourceEnabled = true;
    D::OnModal([&](TCustomForm* f) {
      c.Act(f);
      auto* paper = Find<TComboBox>(f, "cbxPaper");
      // The paper list is read while the dialog is open, after Act has chosen the printer. It is
      // compared only for the answered cases.
      for (int i = 0; i < paper->Items()->Count(); ++i) papers.push_back(paper->Items()->Strings(i));
      sourceEnabled = Find<TComboBox>(f, "cbxSource")->Enabled();
      if (f->ModalRunning()) D::Click(Find<TButton>(f, "btnOK"));
    });
    EXPECT_EQ(VXRunPrinterSetupForm(req, ans), c.OK);
    EXPECT_EQ(ans.Printer, c.Printer);
    EXPECT_EQ(ans.Orientation, c.Orientation);
    vxgdi::TPrinterDef pdf;
    ASSERT_TRUE(vxgdi::FindPrinter("PDF", pdf));
    EXPECT_EQ(ans.PaperWidth, c.PaperWidth < 0 ? int(std::lround(pdf.PaperWidth * 254)) : c.PaperWidth);
    EXPECT_EQ(ans.PaperLength, c.PaperLength < 0 ? int(std::lround(pdf.PaperHeight * 254)) : c.PaperLength);
    EXPECT_EQ(ans.Source, 0);
    if (c.OK) EXPECT_EQ(papers, c.Papers);
    // The source box is disabled in every case, the Office-only ones included.
    EXPECT_FALSE(sourceEnabled);  // the PDF printer has one source
  }
}

TEST_F(Pickers, CompressionOptionsAnswerCompressorAndQuality) {
  struct Case {
    const char* Name;
    DWORD StartHandler, StartQuality;
    std::function<void(TCustomForm*)> Act;
    bool OK;
    DWORD Handler, Quality;
  };
  // The expected quality follows the slider times 100: 40 answers 4000. Choosing Motion JPEG over
  // a quality of -1, or over a zero record, answers its default of 7500. Full frames keep -1.
  const DWORD dib = VXMakeFourCC('D', 'I', 'B', ' '), mjpg = VXMakeFourCC('M', 'J', 'P', 'G');
  const Case cases[] = {
      {"full frames", dib, DWORD(-1), [](TCustomForm*) {}, true, dib, DWORD(-1)},
      {"Motion JPEG at its default quality", dib, DWORD(-1),
       [](TCustomForm* f) { D::Select(Find<TComboBox>(f, "cbxCompressor"), 1); }, true, mjpg, 7500},
      {"Motion JPEG from an empty record", 0, 0,
       [](TCustomForm* f) { D::Select(Find<TComboBox>(f, "cbxCompressor"), 1); }, true, mjpg, 7500},
      {"Motion JPEG kept at its quality", mjpg, 3000, [](TCustomForm*) {}, true, mjpg, 3000},
      {"Motion JPEG at 40", mjpg, DWORD(-1), [](TCustomForm* f) { D::Slide(Find<TTrackBar>(f, "trkQuality"), 40); },
       true, mjpg, 4000},
      {"cancelled", mjpg, 123,
       [](TCustomForm* f) {
         D::Select(Find<TComboBox>(f, "cbxCompressor"), 0);
         // Cancel keeps Motion JPEG at 123 even though compressor 0 was chosen before it.
         D::Click(Find<TButton>(f, "btnCancel"));
       },
       false, mjpg, 123},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    AVICOMPRESSOPTIONS o{};
    o.fccHandler = c.StartHandler;
    o.dwQuality = c.StartQuality;
    D::OnModal([&](TCustomForm* f) {
      c.Act(f);
      if (f->ModalRunning()) D::Click(Find<TButton>(f, "btnOK"));
    });
    EXPECT_EQ(VXRunCompressionForm(o) != FALSE, c.OK);
    EXPECT_EQ(o.fccHandler, c.Handler);
    EXPECT_EQ(o.dwQuality, c.Quality);
  }
}
