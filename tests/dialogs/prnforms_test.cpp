// The print dialogs of one image, opened through the I/O component's
// DoPrintPreviewDialog and driven like a person: units, steps, closing, the
// preview against PreviewPrintImage, and the pages a virtual PDF printer
// writes, read back with poppler's tools.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "core/bitmap.h"
#include "core/settings.h"
#include "core/startup.h"
#include "core/vxdefs.h"
#include "dialogs/prnforms.h"
#include "print_form_fixture.h"
#include "gui/formdriver.h"
#include "gui/graphics.h"
#include "gui/printers.h"
#include "io/annotations.h"
#include "io/params.h"
#include "io/printparams.h"
#include "io/vexlaneio.h"
#include "view/vexlaneview.h"
#include "winui/headless.h"
#include "winui/win_paint.h"
#include "winui/win_window.h"

namespace fs = std::filesystem;

namespace {

namespace D = VXFormDriver;

using namespace vxprint_test;

// True only when pdfinfo, pdfimages and pdftoppm are all executable at their /usr/bin paths; the
// tests that read pages back skip otherwise.
bool PopplerTools() { return Have("/usr/bin/pdfinfo") && Have("/usr/bin/pdfimages") && Have("/usr/bin/pdftoppm"); }

// The box of the pixels darker than 200 of a page rendered by pdftoppm
// (P6): left, top, right, bottom (exclusive); all -1 when none.
struct TBox {
  int L = -1, T = -1, R = -1, B = -1;
};
TBox InkBox(const std::string& Ppm, int& W, int& H) {
  std::ifstream f(Ppm, std::ios::binary);
  std::string magic;
  int maxval = 0;
  W = H = 0;
  // The header is read as text: magic, width, height and maxval, so W and H reach the caller even
  // when no pixels follow.
  f >> magic >> W >> H >> maxval;
  // Skips the single whitespace byte after maxval; without it the pixel bytes would start one byte
  // early and every pixel would shift by a channel.
  f.get();
  // W x H pixels of three bytes each, the layout this reader assumes.
  std::vector<uint8_t> px(size_t(W) * H * 3);
  f.read(reinterpret_cast<char*>(px.data()), std::streamsize(px.size()));
  TBox b;
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      const uint8_t* p = &px[(size_t(y) * W + x) * 3];
      // A pixel is ink when any one channel is under 200, so coloured pixels count as well as grey
      // ones.
      if (p[0] < 200 || p[1] < 200 || p[2] < 200) {
        // Rows run top to bottom, so T comes from the first ink row and B from the last, while L
        // and R need a min and max over every row: ink at (5, 2) and (3, 4) gives L 3, T 2, R 6, B
        // 5.
        if (b.L < 0 || x < b.L) b.L = x;
        if (b.T < 0) b.T = y;
        b.R = std::max(b.R, x + 1);
        b.B = y + 1;
      }
    }
  return b;
}

// Dark seeded noise (no pixel lighter than 150), W x H.
void FillDark(TVXBitmap& b, int W, int H) {
  b.Allocate(W, H, vx24RGB);
  // The fixed seed gives each run the same pixels; values 0 to 149 keep every channel under
  // InkBox's 200, so the whole image prints as ink.
  std::mt19937 rng(7);
  for (int y = 0; y < H; ++y) {
    auto* row = static_cast<uint8_t*>(b.ScanLine(y));
    // Each of the 3 W bytes of a row is drawn on its own, so channels differ within a pixel.
    for (int x = 0; x < 3 * W; ++x) row[x] = uint8_t(rng() % 150);
  }
}

class PrnForms : public TPrintFormTest {
 protected:
  // A 300 dpi printer, the same resolution SetUp gives the image.
  PrnForms() : TPrintFormTest("vx_prnforms_", 300) {}
  void SetUp() override {
    TPrintFormTest::SetUp();
    // 600 x 300 pixels at 300 dpi is 2 x 1 inches.
    FillDark(image_, 600, 300);
    io_ = TVexlaneIO::CreateFromBitmap(&image_);
    io_->Params().SetDpiX(300);
    io_->Params().SetDpiY(300);
  }
  void TearDown() override {
    // The I/O component goes before the base TearDown resets the printers and the headless state.
    io_.reset();
    // Restores the global step and minimum the up-down test changes, so later tests start from
    // 0.01 and 0.
    VXGetGlobalSettings()->SetPrintDialogMarginsIncrement(0.01);
    VXGetGlobalSettings()->SetPrintDialogMarginsMinValue(0);
    TPrintFormTest::TearDown();
  }
  // Registers Script to run once form F is modal, then opens the dialog; the tests expect true
  // after OK or Print and false after Cancel or the close box.
  template <class F>
  bool Open(TVXDialogType Type, std::function<void(F*)> Script) {
    D::OnModal<F>(Script);
    return io_->DoPrintPreviewDialog(Type, "Job");
  }
  TIOPrintPreviewParams& P() { return io_->PrintPreviewParams(); }
  // The page PreviewPrintImage makes for the form's preview viewer.
  std::unique_ptr<TBitmap> Expected(TVXPrnFormOne* F, double L, double T, double R, double B, TVXVerticalPos V,
                                    TVXHorizontalPos H, TVXSize S, double SW, double SH, double G) {
    // Drawn at the preview viewer's current size, so it can match the preview's pixels only while
    // the viewer keeps that size.
    auto b = std::make_unique<TBitmap>();
    io_->PreviewPrintImage(b.get(), F->VexlaneView1->Width(), F->VexlaneView1->Height(), Printer(), L, T, R, B, V,
                           H, S, SW, SH, G);
    return b;
  }

  TVXBitmap image_;
  std::unique_ptr<TVexlaneIO> io_;
};

}  // namespace

TEST_F(PrnForms, OkInTheDialogPrintsOnePageAtTheImagesOwnResolution) {
  if (!PopplerTools()) GTEST_SKIP() << "poppler-utils missing (bash scripts/setup --tests)";
  EXPECT_TRUE(Open<TfvxPrnForm2>(vxdtDialog, [](TfvxPrnForm2* F) {
    EXPECT_EQ(F->Caption(), "Print");
    // Item 1 is the starting size; item 0 is stored as psNormal once OK is clicked.
    EXPECT_EQ(F->cmbPrintSize->ItemIndex(), 1);
    D::Select(F->cmbPrintSize, 0);
    D::Click(F->btnOK);
  }));
  ASSERT_TRUE(fs::exists(Pdf));
  const std::string info = Shell("/usr/bin/pdfinfo '" + Pdf + "'");
  // The spaces follow pdfinfo's column alignment; 612 x 792 points is 8.5 x 11 inches at 72 points
  // an inch.
  EXPECT_NE(info.find("Pages:           1\n"), std::string::npos) << info;
  EXPECT_NE(info.find("Page size:       612 x 792 pts"), std::string::npos) << info;
  EXPECT_NE(info.find("Title:           Job"), std::string::npos) << info;
  const auto images = PdfImageRows(Pdf);
  ASSERT_EQ(images.size(), 1u);
  // Fields 12 and 13 of a pdfimages row are its x and y ppi, so 300 means the image kept its own
  // resolution.
  EXPECT_EQ(images[0][12], "300");
  EXPECT_EQ(images[0][13], "300");
  EXPECT_EQ(P().Size(), psNormal);
}

TEST_F(PrnForms, FitToPageFillsTheAreaInsideTheMarginsWherePositionSays) {
  if (!PopplerTools()) GTEST_SKIP() << "poppler-utils missing (bash scripts/setup --tests)";
  // A 2:1 image on letter with 1-inch margins: 6.5 x 3.25 inches wide-limited;
  // a 1:3 image is height-limited: 3 x 9 inches.
  struct Case {
    int W, H, Row;
    double L, T, R, B;  // inches
  };
  // Row 0, 2:1 image: 6.5 inches wide from left 1 and top 1 gives right 7.5 and bottom 1 + 3.25 =
  // 4.25; row 7 puts the same height at the bottom, 10 - 3.25 = 6.75; row 5, 1:3 image, 3 inches
  // wide against the right margin, left 7.5 - 3 = 4.5.
  for (const Case& c : {Case{600, 300, 0, 1, 1, 7.5, 4.25}, Case{600, 300, 7, 1, 6.75, 7.5, 10},
                        Case{100, 300, 5, 4.5, 1, 7.5, 10}, Case{100, 300, 3, 1, 1, 4, 10}}) {
    SCOPED_TRACE(c.Row);
    fs::remove(Pdf);
    FillDark(image_, c.W, c.H);
    EXPECT_TRUE(Open<TfvxPrnForm2>(vxdtDialog, [&](TfvxPrnForm2* F) {
      D::Select(F->cmbPosition, c.Row);
      D::Click(F->btnOK);
    }));
    // At 40 dpi letter is 340 x 440 pixels, and each edge in inches times 40 is its pixel edge,
    // allowed one pixel either way.
    Shell("/usr/bin/pdftoppm -r 40 '" + Pdf + "' '" + (Dir / "page").string() + "'");
    int w = 0, h = 0;
    const TBox b = InkBox((Dir / "page-1.ppm").string(), w, h);
    EXPECT_EQ(w, 340);
    EXPECT_EQ(h, 440);
    EXPECT_NEAR(b.L, c.L * 40, 1);
    EXPECT_NEAR(b.T, c.T * 40, 1);
    EXPECT_NEAR(b.R, c.R * 40, 1);
    EXPECT_NEAR(b.B, c.B * 40, 1);
    // The chosen row number is stored as the position unchanged.
    EXPECT_EQ(P().Position(), TIOPrintPreviewPosition(c.Row));
  }
}

TEST_F(PrnForms, AWidthTypedAsZeroPrintsAtAThousandthOfAnInch) {
  if (!PopplerTools()) GTEST_SKIP() << "poppler-utils missing (bash scripts/setup --tests)";
  // Fine enough for a thousandth of an inch to be 9 dots.
  VXHeadless::ClearPrinters();
  // At 9600 dpi a thousandth of an inch is 9.6 dots, cut to 9 whole dots; 2 inches is 19200 dots.
  VXHeadless::AddPDFPrinter("Fine PDF", Pdf, 8.5, 11, 9600);
  SetPrinter(new TPrinter);
  EXPECT_TRUE(Open<TfvxPrnForm2>(vxdtDialog, [](TfvxPrnForm2* F) {
    // Item 4 is the typed size, which enables the width and height edits.
    D::Select(F->cmbPrintSize, 4);
    EXPECT_TRUE(F->Edit5->Enabled());
    D::Type(F->Edit5, "0");
    D::Type(F->Edit6, "2");
    D::Click(F->btnOK);
  }));
  const auto images = PdfImageRows(Pdf);
  ASSERT_EQ(images.size(), 1u);
  // Reduced for the printer to 9 dots (0.001 inch at 9600 dpi, whole dots)
  // by 2 inches, not the image's own 2 x 1 inches.
  EXPECT_EQ(images[0][3], "9");
  EXPECT_EQ(images[0][4], "19200");
  EXPECT_EQ(images[0][12], "9600");
  // Stored as typed.
  EXPECT_EQ(P().Width(), 0);
  EXPECT_EQ(P().Height(), 2);
}

TEST_F(PrnForms, CentimetreMarginsReachThePageInInchesAndAreStoredAsShown) {
  // 2.54 cm is one inch, so each margin reaches the page as 1 inch.
  io_->SetDialogsMeasureUnit(vxduCm);
  EXPECT_TRUE(Open<TfvxPrnForm2>(vxdtDialog, [&](TfvxPrnForm2* F) {
    EXPECT_EQ(F->GroupBox1->Caption(), " Margins (cm) ");
    // With a fixed unit the unit selector is hidden.
    EXPECT_FALSE(F->ComboBox2->Visible());
    for (TEdit* e : {F->Edit1, F->Edit2, F->Edit3, F->Edit4}) D::Type(e, "2.54");
    D::Select(F->cmbPosition, 0);
    // The preview is PreviewPrintImage's page with 1-inch margins.
    auto want = Expected(F, 1, 1, 1, 1, vxvpTop, vxhpLeft, vxsFitToPage, 6, 4, 1);
    EXPECT_TRUE(SamePixels(F->VexlaneView1->GetBitmap(), want.get()));
    D::Click(F->btnOK);
  }));
  // Margins are stored in the unit shown, compared exactly as 2.54.
  EXPECT_EQ(P().MarginTop(), 2.54);
  EXPECT_EQ(P().MarginLeft(), 2.54);
  EXPECT_EQ(P().MarginRight(), 2.54);
  EXPECT_EQ(P().MarginBottom(), 2.54);
  // Only the page check needs poppler; the stored margins are checked either way.
  if (PopplerTools()) {
    Shell("/usr/bin/pdftoppm -r 40 '" + Pdf + "' '" + (Dir / "page").string() + "'");
    int w = 0, h = 0;
    const TBox b = InkBox((Dir / "page-1.ppm").string(), w, h);
    // One inch at 40 dpi is 40 pixels; the right edge is 8.5 - 1 = 7.5 inches, 300 pixels.
    EXPECT_NEAR(b.L, 40, 1);
    EXPECT_NEAR(b.T, 40, 1);
    EXPECT_NEAR(b.R, 300, 1);
  }
}

TEST_F(PrnForms, SwitchingInchesToCentimetresConvertsTheLengths) {
  io_->SetDialogsMeasureUnit(vxduSelectableDefInches);
  P().SetSize(psSpecifiedSize);
  P().SetWidth(6);
  P().SetHeight(4);
  P().SetGamma(1.5);
  EXPECT_FALSE(Open<TfvxPrnForm2>(vxdtDialog, [](TfvxPrnForm2* F) {
    EXPECT_TRUE(F->ComboBox2->Visible());
    EXPECT_EQ(F->ComboBox2->ItemIndex(), 0);
    D::Select(F->ComboBox2, 1);
    EXPECT_EQ(F->Edit1->Text(), "2.54");
    EXPECT_EQ(F->Edit4->Text(), "2.54");
    // 6 and 4 inches times 2.54 give 15.24 and 10.16; gamma has no unit and stays 1.5.
    EXPECT_EQ(F->Edit5->Text(), "15.24");
    EXPECT_EQ(F->Edit6->Text(), "10.16");
    EXPECT_EQ(F->Edit7->Text(), "1.5");
    EXPECT_EQ(F->GroupBox1->Caption(), " Margins (cm) ");
    EXPECT_EQ(F->lblWidthUnit->Caption(), "cm");
    D::Select(F->ComboBox2, 0);
    EXPECT_EQ(F->Edit1->Text(), "1");
    EXPECT_EQ(F->Edit5->Text(), "6");
    D::Click(F->btnCancel);
  }));
  // Switching units in the form and cancelling leaves the component's unit setting as it was.
  EXPECT_EQ(io_->DialogsMeasureUnit(), vxduSelectableDefInches);
  EXPECT_FALSE(fs::exists(Pdf));
}

TEST_F(PrnForms, TheCloseBoxOfTheMaximisedFormCancelsWithoutPrintingOrSaving) {
  // A copy of every setting, compared whole after the form closes.
  const TIOPrintPreviewParams before = P();
  EXPECT_FALSE(Open<TfvxPrnForm1>(vxdtMaxi, [](TfvxPrnForm1* F) {
    // The maximised form sits at the screen's top left corner.
    EXPECT_EQ(F->Left(), 0);
    EXPECT_EQ(F->Top(), 0);
    EXPECT_GT(F->PreviewCount, 0);
    D::Type(F->Edit1, "2");
    D::Select(F->cmbPrintSize, 3);
    D::CloseBox(F);
  }));
  EXPECT_EQ(P(), before);
  EXPECT_FALSE(fs::exists(Pdf));
}

TEST_F(PrnForms, ThePrintButtonOfTheMaximisedFormPrintsSavesAndAnswersOK) {
  EXPECT_TRUE(Open<TfvxPrnForm1>(vxdtMaxi, [](TfvxPrnForm1* F) {
    D::Type(F->Edit2, "0.5");
    D::Click(F->btnPrint);
  }));
  // Edit2 of this form is the left margin, stored when Print is clicked.
  EXPECT_EQ(P().MarginLeft(), 0.5);
  EXPECT_TRUE(fs::exists(Pdf));
}

TEST_F(PrnForms, ThePreviewIsPreviewPrintImagesPageForEveryLayout) {
  EXPECT_FALSE(Open<TfvxPrnForm2>(vxdtDialog, [&](TfvxPrnForm2* F) {
    // The starting layout: 1-inch margins, centred, fit to page, gamma 1.
    auto want = Expected(F, 1, 1, 1, 1, vxvpCenter, vxhpCenter, vxsFitToPage, 6, 4, 1);
    EXPECT_TRUE(SamePixels(F->VexlaneView1->GetBitmap(), want.get()));
    // The dotted silver margin rectangle is part of it.
    const int w = want->Width(), h = want->Height();
    int silver = 0;
    for (int y = 0; y < h; ++y) {
      const uint8_t* row = static_cast<const uint8_t*>(want->ScanLine(y));
      // All three bytes are 192, so byte order does not matter here.
      for (int x = 0; x < w; ++x) silver += row[3 * x] == 192 && row[3 * x + 1] == 192 && row[3 * x + 2] == 192;
    }
    EXPECT_GT(silver, 100);
    // Other layouts.
    D::Type(F->Edit1, "0.5");
    D::Type(F->Edit3, "2");
    D::Select(F->cmbPosition, 8);
    D::Select(F->cmbPrintSize, 0);
    D::Type(F->Edit7, "2.2");
    // Edit1 is the top margin and Edit3 the right one; row 8 is bottom right and size item 0 the
    // image's own size.
    want = Expected(F, 1, 0.5, 2, 1, vxvpBottom, vxhpRight, vxsNormal, 6, 4, 2.2);
    EXPECT_TRUE(SamePixels(F->VexlaneView1->GetBitmap(), want.get()));
    // No position row: centred both ways.
    F->cmbPosition->SetItemIndex(-1);
    // The preview is redrawn by calling PrintPreview directly after the index is set in code.
    F->PrintPreview(nullptr);
    want = Expected(F, 1, 0.5, 2, 1, vxvpCenter, vxhpCenter, vxsNormal, 6, 4, 2.2);
    EXPECT_TRUE(SamePixels(F->VexlaneView1->GetBitmap(), want.get()));
    D::Click(F->btnCancel);
  }));
}

TEST_F(PrnForms, UpDownStepsFollowTheGlobalIncrementAndMinimum) {
  VXGetGlobalSettings()->SetPrintDialogMarginsIncrement(0.25);
  VXGetGlobalSettings()->SetPrintDialogMarginsMinValue(0.5);
  EXPECT_FALSE(Open<TfvxPrnForm2>(vxdtDialog, [](TfvxPrnForm2* F) {
    struct Case {
      TEdit* Edit;
      TUpDown* UpDown;
      std::string Start;
      int Steps;
      std::string Want;
    };
    D::Select(F->cmbPrintSize, 4);
    // Margins step by 0.25 and stop at 0.5: 1 - 3 x 0.25 = 0.25 is raised to 0.5, and an
    // unreadable "x" steps to the minimum; the typed width and height follow the same rules; gamma
    // steps by 0.1 down to 0, ignoring both settings.
    for (const Case& c : {Case{F->Edit1, F->UpDown1, "1", 1, "1.25"}, Case{F->Edit2, F->UpDown2, "1", -1, "0.75"},
                          Case{F->Edit3, F->UpDown3, "1", -3, "0.5"}, Case{F->Edit4, F->UpDown4, "x", 1, "0.5"},
                          Case{F->Edit5, F->UpDown5, "6", 2, "6.5"}, Case{F->Edit6, F->UpDown6, "0.6", -1, "0.5"},
                          Case{F->Edit7, F->UpDown7, "1", 2, "1.2"}, Case{F->Edit7, F->UpDown7, "0.1", -3, "0"}}) {
      D::Type(c.Edit, c.Start);
      D::Step(c.UpDown, c.Steps);
      EXPECT_EQ(c.Edit->Text(), c.Want) << c.Edit->Name() << " from " << c.Start;
    }
    D::Click(F->btnCancel);
  }));
}

TEST_F(PrnForms, AnnotationsArePrintedFlattenedIntoTheImage) {
  // A red filled rectangle over the left half of the image.
  auto mark = std::make_unique<TVXImagingObject>();
  mark->attrib.uType = 6;
  mark->attrib.lrBounds[0] = 0;
  mark->attrib.lrBounds[1] = 0;
  // 300 x 300 of the 600 x 300 image, its left half.
  mark->attrib.lrBounds[2] = 300;
  mark->attrib.lrBounds[3] = 300;
  mark->attrib.rgbColor1.rgbRed = 255;
  mark->attrib.bVisible = 1;
  io_->Params().ImagingAnnot().AddObject(std::move(mark));
  auto redPixels = [](TBitmap* B) {
    int n = 0;
    for (int y = 0; y < B->Height(); ++y) {
      const uint8_t* row = static_cast<const uint8_t*>(B->ScanLine(y));
      // Bytes are read blue, green, red, so index 2 is the red channel.
      for (int x = 0; x < B->Width(); ++x) n += row[3 * x + 2] > 200 && row[3 * x + 1] < 60 && row[3 * x] < 60;
    }
    return n;
  };
  for (bool annotations : {false, true}) {
    SCOPED_TRACE(annotations);
    D::OnModal<TfvxPrnForm2>([&](TfvxPrnForm2* F) {
      const int red = redPixels(F->VexlaneView1->GetBitmap());
      if (annotations)
        EXPECT_GT(red, 1000);
      else
        EXPECT_EQ(red, 0);
      D::Click(F->btnCancel);
    });
    // The third argument asks for the annotations to be painted into the printed copy.
    EXPECT_FALSE(io_->DoPrintPreviewDialog(vxdtDialog, "Job", annotations));
  }
  // The caller's image keeps no trace of the marks.
  int red = 0;
  for (int y = 0; y < image_.Height(); ++y) {
    const uint8_t* row = static_cast<const uint8_t*>(image_.ScanLine(y));
    // The noise never reaches 150, so any red byte above 200 could only come from the marks.
    for (int x = 0; x < image_.Width(); ++x) red += row[3 * x + 2] > 200;
  }
  EXPECT_EQ(red, 0);
}

// With VX_PRNFORMS_SHOT=<dir>: each form as the screen shows it, as PNG files.
TEST_F(PrnForms, Shots) {
  const char* dir = std::getenv("VX_PRNFORMS_SHOT");
  if (!dir) GTEST_SKIP();
  auto shot = [&](TCustomForm* F, const std::string& Name) {
    EXPECT_TRUE(SaveFormShot(F, std::string(dir) + "/" + Name + ".png")) << Name;
  };
  // Selectable centimetres, so the shot shows the unit selector.
  io_->SetDialogsMeasureUnit(vxduSelectableDefCm);
  Open<TfvxPrnForm2>(vxdtDialog, [&](TfvxPrnForm2* F) {
    D::Select(F->cmbPosition, 2);
    shot(F, "form2");
    D::Click(F->btnCancel);
  });
  Open<TfvxPrnForm1>(vxdtMaxi, [&](TfvxPrnForm1* F) {
    shot(F, "form1");
    D::CloseBox(F);
  });
}
