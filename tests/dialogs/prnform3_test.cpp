// The multi-image print dialog, opened through the thumbnail viewer's I/O
// component and driven on the virtual clock: the list filled from the
// viewer, the delayed preview, sheets and their pages, the stored dialog
// size, and the pages a virtual PDF printer writes.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "core/bitmap.h"
#include "core/settings.h"
#include "core/startup.h"
#include "dialogs/prnform3.h"
#include "print_form_fixture.h"
#include "gui/formdriver.h"
#include "gui/graphics.h"
#include "gui/printers.h"
#include "io/annotations.h"
#include "vect/vexlanevect.h"
#include "io/params.h"
#include "io/printparams.h"
#include "mview/vexlanemio.h"
#include "mview/vexlanemview.h"
#include "view/vexlaneview.h"
#include "winui/headless.h"
#include "winui/win_paint.h"
#include "winui/win_window.h"
#include "io/vexlaneio.h"

namespace fs = std::filesystem;

namespace {

namespace D = VXFormDriver;
using namespace vxprint_test;

// The (page, width) of each image `pdfimages -list` reports.
std::vector<std::pair<int, int>> PdfImages(const std::string& Pdf) {
  std::vector<std::pair<int, int>> rows;
  for (const auto& f : PdfImageRows(Pdf))
    if (f.size() > 3) rows.emplace_back(std::atoi(f[0].c_str()), std::atoi(f[3].c_str()));
  return rows;
}

class PrnForm3 : public TPrintFormTest {
 protected:
  PrnForm3() : TPrintFormTest("vx_prnform3_", 100) {}
  void SetUp() override {
    TPrintFormTest::SetUp();
    view_ = std::make_unique<TVexlaneMView>(nullptr);
  }
  void TearDown() override {
    view_.reset();
    TPrintFormTest::TearDown();
  }
  // Count images, image i 40 + 4 i pixels wide (so that pages tell them
  // apart), dark grey.
  void AddImages(int Count) {
    for (int i = 0; i < Count; ++i) {
      TVXBitmap b;
      b.Allocate(40 + 4 * i, 30, vx24RGB);
      for (int y = 0; y < 30; ++y) std::memset(b.ScanLine(y), 40 + 10 * i, size_t(b.Width()) * 3);
      view_->AppendImage(&b);
    }
  }
  TVexlaneMIO* MIO() { return view_->GetMIO(); }
  TIOPrintPreviewParams& P() { return *MIO()->PrintPreviewParams(); }
  bool Open(std::function<void(TfvxPrnForm3*)> Script, bool Thumbnails = false) {
    D::OnModal<TfvxPrnForm3>(Script);
    return MIO()->DoPrintPreviewDialog("Sheets", false, "", Thumbnails);
  }

  std::unique_ptr<TVexlaneMView> view_;
};

}  // namespace

TEST_F(PrnForm3, NineImagesOnTwoByTwoSheetsMakeThreePages) {
  AddImages(9);
  P().SetThumbnailColumns(2);
  P().SetThumbnailRows(2);
  EXPECT_FALSE(Open(
      [](TfvxPrnForm3* F) {
        EXPECT_EQ(F->cmbPrintSize->ItemIndex(), 5);
        EXPECT_TRUE(F->btnNext->Visible());
        EXPECT_FALSE(F->grpOther->Visible());
        EXPECT_TRUE(F->grpThumbnailsOther->Visible());
        D::Advance(750);
        EXPECT_EQ(F->Caption(), "Print (Page 1 of 3)");
        EXPECT_FALSE(F->btnPrevious->Enabled());
        EXPECT_TRUE(F->btnNext->Enabled());
        D::Click(F->btnNext);
        D::Advance(750);
        EXPECT_EQ(F->Caption(), "Print (Page 2 of 3)");
        // The page is the sheet PreviewPrintImages draws.
        TBitmap want;
        F->VexlaneMView1->GetMIO()->PreviewPrintImages(&want, F->VexlaneView1->Width(), F->VexlaneView1->Height(),
                                                       Printer(), 2, 2, 0.1, 0.1, false, 1, 1, 1, 1, false, true,
                                                       true, TColor(0x808080), 1);
        EXPECT_TRUE(SamePixels(F->VexlaneView1->GetBitmap(), &want));
        D::Click(F->btnNext);
        D::Click(F->btnNext);
        D::Advance(750);
        EXPECT_EQ(F->Caption(), "Print (Page 3 of 3)");
        EXPECT_TRUE(F->btnPrevious->Enabled());
        EXPECT_FALSE(F->btnNext->Enabled());
        // Columns typed as 0 count as 1: 2 a page.
        D::Type(F->edtThumbnailColumns, "0");
        D::Advance(750);
        EXPECT_EQ(F->Caption(), "Print (Page 3 of 5)");
        // Counts whose product passes the 32-bit range (one of them past
        // the range itself) make a single sheet.
        for (const char* columns : {"100000", "99999999999"}) {
          SCOPED_TRACE(columns);
          D::Type(F->edtThumbnailColumns, columns);
          D::Type(F->edtThumbnailRows, "100000");
          D::Advance(750);
          EXPECT_EQ(F->Caption(), "Print (Page 1 of 1)");
        }
        D::Click(F->btnCancel);
      },
      true));
  EXPECT_EQ(P().ThumbnailColumns(), 2);  // Cancel keeps the settings
}

// With PrintAnnotations the selected image's Wang marks are painted into the
// page's copy of it; without, and in the caller's viewer, the image stays as
// it is.
TEST_F(PrnForm3, AnnotationsAreFlattenedIntoThePrintedCopy) {
  AddImages(2);
  // A red filled rectangle over the whole of image 1 (44 x 30), the one the
  // dialog shows first (the viewer's selection).
  auto mark = std::make_unique<TVXImagingObject>();
  mark->attrib.uType = 6;
  mark->attrib.lrBounds[0] = 0;
  mark->attrib.lrBounds[1] = 0;
  mark->attrib.lrBounds[2] = 44;
  mark->attrib.lrBounds[3] = 30;
  mark->attrib.rgbColor1.rgbRed = 255;
  mark->attrib.bVisible = 1;
  ASSERT_NE(MIO()->GetParams(1), nullptr);
  MIO()->GetParams(1)->ImagingAnnot().AddObject(std::move(mark));
  auto red = [](TVXBitmap* B) {
    int n = 0;
    for (int y = 0; y < B->Height(); ++y)
      for (int x = 0; x < B->Width(); ++x) {
        const TRGB c = B->Pixels(x, y);
        n += c.r > 200 && c.g < 60 && c.b < 60;
      }
    return n;
  };
  for (bool annotations : {false, true}) {
    SCOPED_TRACE(annotations);
    D::OnModal<TfvxPrnForm3>([&](TfvxPrnForm3* F) {
      EXPECT_EQ(F->vx->GetVXBitmap()->Width(), 44);
      const int n = red(F->vx->GetVXBitmap());
      if (annotations)
        EXPECT_GT(n, 44 * 30 / 2);
      else
        EXPECT_EQ(n, 0);
      D::Click(F->btnCancel);
    });
    EXPECT_FALSE(MIO()->DoPrintPreviewDialog("Sheets", annotations, "", false));
  }
  TVXBitmap* stored = view_->GetTVXBitmap(1);
  ASSERT_NE(stored, nullptr);
  EXPECT_EQ(red(stored), 0);
  view_->ReleaseBitmap(1, false);
}

TEST_F(PrnForm3, ThePreviewFollows750msAfterTheLastChange) {
  AddImages(3);
  EXPECT_FALSE(Open([](TfvxPrnForm3* F) {
    D::Advance(750);
    const int n = F->PreviewCount;
    EXPECT_GT(n, 0);
    EXPECT_EQ(F->Caption(), "Print (3 pages)");
    D::Type(F->Edit1, "2");
    D::Advance(500);
    D::Type(F->Edit2, "2");
    D::Advance(749);
    EXPECT_EQ(F->PreviewCount, n);
    D::Advance(1);
    EXPECT_EQ(F->PreviewCount, n + 1);
    D::Advance(3000);
    EXPECT_EQ(F->PreviewCount, n + 1);
    D::Click(F->btnCancel);
  }));
}

TEST_F(PrnForm3, ItemsTakeTheTopTextElseTheBottomTextElseTheirNumber) {
  AddImages(3);
  view_->SetImageTopText(0, "Top");
  view_->SetImageBottomText(1, "Bottom");
  EXPECT_FALSE(Open([](TfvxPrnForm3* F) {
    ASSERT_EQ(F->VexlaneMView1->ImageCount(), 3);
    EXPECT_EQ(F->VexlaneMView1->ImageTopText(0), "Top");
    EXPECT_EQ(F->VexlaneMView1->ImageTopText(1), "Bottom");
    EXPECT_EQ(F->VexlaneMView1->ImageTopText(2), "Image 3");
    D::Click(F->btnCancel);
  }));
}

TEST_F(PrnForm3, StoredSizesRestoreFrom300By200AndAnUnresizedCloseStoresMinusOne) {
  AddImages(1);
  struct Case {
    int W, H;
    bool Restored;
  };
  for (const Case& c : {Case{300, 200, true}, Case{299, 200, false}, Case{300, 199, false}, Case{640, 400, true}}) {
    SCOPED_TRACE(std::to_string(c.W) + "x" + std::to_string(c.H));
    P().SetDlgWidth(c.W);
    P().SetDlgHeight(c.H);
    EXPECT_FALSE(Open([&](TfvxPrnForm3* F) {
      EXPECT_EQ(F->ClientWidth() == c.W && F->ClientHeight() == c.H, c.Restored);
      D::CloseBox(F);
    }));
    EXPECT_EQ(P().DlgWidth(), -1);
    EXPECT_EQ(P().DlgHeight(), -1);
  }
  // A resized dialog stores its client size.
  EXPECT_FALSE(Open([](TfvxPrnForm3* F) {
    D::ResizeForm(F, 900, 600);
    D::Click(F->btnCancel);
  }));
  EXPECT_GT(P().DlgWidth(), 0);
  EXPECT_GT(P().DlgHeight(), 0);
}

TEST_F(PrnForm3, SheetsAndSelectedImagesPrintOnTheirPages) {
  if (!Have("/usr/bin/pdfinfo") || !Have("/usr/bin/pdfimages")) GTEST_SKIP() << "poppler-utils missing";
  AddImages(9);
  P().SetThumbnailColumns(2);
  P().SetThumbnailRows(2);
  EXPECT_TRUE(Open([](TfvxPrnForm3* F) { D::Click(F->btnPrint); }, true));
  EXPECT_EQ(PdfPages(Pdf), 3);
  EXPECT_TRUE(P().PrintThumbnails());
  fs::remove(Pdf);

  // One image per page, the selected ones in the list's selection order.
  P().SetPrintThumbnails(false);
  EXPECT_TRUE(Open([](TfvxPrnForm3* F) {
    EXPECT_FALSE(F->btnNext->Visible());
    TVexlaneMView* list = F->VexlaneMView1;
    list->DeSelect();
    list->SetMultiSelecting(true);
    for (int i : {6, 2, 8, 0}) list->SelectImage(i);
    list->SetMultiSelecting(false);
    D::Select(F->cmbPrintSelector, 1);
    D::Advance(750);
    EXPECT_EQ(F->Caption(), "Print (4 pages)");
    D::Click(F->btnPrint);
  }));
  EXPECT_EQ(PdfPages(Pdf), 4);
  const auto images = PdfImages(Pdf);
  ASSERT_EQ(images.size(), 4u);
  const int want[4] = {6, 2, 8, 0};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(images[i].first, i + 1);
    EXPECT_EQ(images[i].second, 40 + 4 * want[i]);
  }
}

// An image that cannot be read (its file is a folder) among the images of a
// viewer of files, printed one image per page: printing raises the failure
// with the print job aborted, and the program's one printer prints again
// afterwards.
TEST_F(PrnForm3, AnUnreadableImageAbortsThePrintJob) {
  if (!Have("/usr/bin/pdfinfo")) GTEST_SKIP() << "poppler-utils missing";
  view_->SetStoreType(vxtThumb);
  const fs::path files = Dir / "images";
  fs::create_directories(files / "1.png");
  for (int i : {0, 2}) {
    TVXBitmap b;
    b.Allocate(40 + 4 * i, 30, vx24RGB);
    b.Fill(0x404040);
    auto io = TVexlaneIO::CreateFromBitmap(&b);
    io->SaveToFilePNG((files / (std::to_string(i) + ".png")).string());
    ASSERT_FALSE(io->Aborting());
  }
  for (int i = 0; i < 3; ++i) view_->AppendImage((files / (std::to_string(i) + ".png")).string());
  EXPECT_FALSE(Open([](TfvxPrnForm3* F) {
    EXPECT_THROW(D::Click(F->btnPrint), std::exception);
    EXPECT_FALSE(Printer()->Printing());
    D::Click(F->btnCancel);
  }));
  EXPECT_FALSE(Printer()->Printing());
  EXPECT_FALSE(fs::exists(Pdf));
  // The readable images print.
  view_->DeleteImage(1);
  EXPECT_TRUE(Open([](TfvxPrnForm3* F) { D::Click(F->btnPrint); }));
  EXPECT_EQ(PdfPages(Pdf), 2);
}

// With VX_PRNFORMS_SHOT=<dir>: the form as the screen shows it, as a PNG file.
TEST_F(PrnForm3, Shot) {
  const char* dir = std::getenv("VX_PRNFORMS_SHOT");
  if (!dir) GTEST_SKIP();
  AddImages(9);
  P().SetThumbnailColumns(2);
  P().SetThumbnailRows(2);
  Open(
      [&](TfvxPrnForm3* F) {
        D::Advance(750);
        EXPECT_TRUE(SaveFormShot(F, std::string(dir) + "/form3.png"));
        D::CloseBox(F);
      },
      true);
}
