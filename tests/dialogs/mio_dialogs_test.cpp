// The thumbnail viewer's multi-frame component opening the library's
// dialogs: the save-parameters preview for one or all images, the open
// dialog with several names, the save dialog whose options button reaches
// the preview, and the sheets' print preview with and without a printer.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "core/bitmap.h"
#include "core/settings.h"
#include "core/startup.h"
#include "dialogs/iopreviews.h"
#include "dialogs/opensavedlg.h"
#include "dialogs/prnform3.h"
#include "gui/buttons.h"
#include "gui/formdriver.h"
#include "gui/forms.h"
#include "gui/printers.h"
#include "io/params.h"
#include "io/printparams.h"
#include "mview/vexlanemio.h"
#include "mview/vexlanemview.h"
#include "view/vexlaneview.h"
#include "winui/headless.h"
#include "winui/win_filedlg.h"
#include "winui/win_msgbox.h"
#include "words/words.h"

namespace {

namespace fs = std::filesystem;
namespace D = VXFormDriver;
using VXHeadless::TVXFileDialogRun;

class MIODialogs : public ::testing::Test {
 protected:
  void SetUp() override {
    VXHeadless::Reset();
    VXHeadless::SetClock(0);
    D::Reset();
    VXGetGlobalSettings()->SetUnicodeOS(true);
    fFolder = fs::temp_directory_path() / ("vxmiodlg-" + std::to_string(::getpid()) + "-" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(fFolder);
    fView = std::make_unique<TVexlaneMView>(nullptr);
  }
  void TearDown() override {
    fView.reset();
    SetPrinter(nullptr);
    VXHeadless::ResetPrinters();
    D::Reset();
    VXHeadless::Reset();
    std::error_code ec;
    fs::remove_all(fFolder, ec);
  }
  // Count images, image i (20 + i) x 10 pixels, JPEG quality 50 + i.
  void AddImages(int Count) {
    for (int i = 0; i < Count; ++i) {
      TVXBitmap b;
      b.Allocate(20 + i, 10, vx24RGB);
      fView->AppendImage(&b);
      MIO()->GetParams(i)->SetJPEG_Quality(50 + i);
    }
  }
  TVexlaneMIO* MIO() { return fView->GetMIO(); }
  std::string In(const std::string& Name) const { return (fFolder / Name).string(); }

  TVXLibraryGuard fLibrary;
  fs::path fFolder;
  std::unique_ptr<TVexlaneMView> fView;
};

}  // namespace

// All images on a viewer without a selection: image 0 is selected, the form
// shows it with image 0's parameters, and after OK image 0's compression
// options go to every image.
TEST_F(MIODialogs, PreviewsOfAllImagesShowImageZeroAndCopyItsOptions) {
  AddImages(3);
  MIO()->SetSimplifiedParamsDialogs(false);
  fView->DeSelect();
  fView->MouseWheelParams().Action = vxmwNavigate;
  int shown = 0;
  D::OnModal<TfIOPreviews>([&](TfIOPreviews* F) {
    ++shown;
    EXPECT_EQ(F->Caption(), "Parameters Preview");
    EXPECT_EQ(F->Params, MIO()->GetParams(0));
    EXPECT_EQ(F->vxnSource->VXBitmap()->Width(), 20);
    EXPECT_EQ(F->vxnSource->MouseWheelParams()->Action, vxmwNavigate);
    EXPECT_EQ(F->vxnPreview->MouseWheelParams()->Action, vxmwNavigate);
    EXPECT_EQ(F->JPEG_Quality, 50);
    D::Slide(F->TrackBar13, 33);
    D::Click(F->btnOK);
  });
  EXPECT_TRUE(MIO()->DoPreviews(VXM_ALL_IMAGES, ppJPEG));
  EXPECT_EQ(shown, 1);
  EXPECT_EQ(fView->SelectedImage(), 0);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(MIO()->GetParams(i)->JPEG_Quality(), 33) << i;
  // The viewer's image stays as it was.
  EXPECT_EQ(fView->GetTVXBitmap(0)->Width(), 20);
  fView->ReleaseBitmap(0, false);
}

// One image: its own parameters, the others untouched; Cancel answers false.
TEST_F(MIODialogs, PreviewsOfOneImage) {
  AddImages(3);
  MIO()->SetSimplifiedParamsDialogs(false);
  fView->SetSelectedImage(2);
  D::OnModal<TfIOPreviews>([&](TfIOPreviews* F) {
    EXPECT_EQ(F->Params, MIO()->GetParams(2));
    EXPECT_EQ(F->vxnSource->VXBitmap()->Width(), 22);  // the selected image
    EXPECT_EQ(F->JPEG_Quality, 52);
    D::Slide(F->TrackBar13, 12);
    D::Click(F->btnOK);
  });
  EXPECT_TRUE(MIO()->DoPreviews(VXM_SELECTED_IMAGES, ppJPEG));
  EXPECT_EQ(MIO()->GetParams(2)->JPEG_Quality(), 12);
  EXPECT_EQ(MIO()->GetParams(0)->JPEG_Quality(), 50);
  EXPECT_EQ(MIO()->GetParams(1)->JPEG_Quality(), 51);
  D::OnModal<TfIOPreviews>([&](TfIOPreviews* F) {
    EXPECT_EQ(F->Params, MIO()->GetParams(1));
    D::Click(F->btnCancel);
  });
  EXPECT_FALSE(MIO()->DoPreviews(1, ppJPEG));
  EXPECT_EQ(D::PendingModalHandlers(), 0);
}

// Where no form opens: OnDoPreviews took over (true), no image, an index
// past the images, no selected image to take, no viewer (false).
TEST_F(MIODialogs, PreviewsWithoutAForm) {
  TVexlaneMIO lone(nullptr);
  EXPECT_FALSE(lone.DoPreviews(VXM_ALL_IMAGES, ppJPEG));
  EXPECT_FALSE(MIO()->DoPreviews(VXM_ALL_IMAGES, ppJPEG));  // no image
  AddImages(2);
  EXPECT_FALSE(MIO()->DoPreviews(2, ppJPEG));
  EXPECT_FALSE(MIO()->DoPreviews(7, ppJPEG));
  fView->DeSelect();
  EXPECT_FALSE(MIO()->DoPreviews(VXM_SELECTED_IMAGES, ppJPEG));
  int asked = 0;
  MIO()->OnDoPreviews = [&](void* Sender, bool& Handled) {
    EXPECT_EQ(Sender, MIO());
    ++asked;
    Handled = true;
  };
  EXPECT_TRUE(MIO()->DoPreviews(VXM_ALL_IMAGES, ppJPEG));
  EXPECT_TRUE(MIO()->DoPreviews(1, ppJPEG));
  EXPECT_EQ(asked, 2);
  EXPECT_EQ(D::PendingModalHandlers(), 0);
  EXPECT_EQ(MIO()->GetParams(1)->JPEG_Quality(), 51);
}

// Several names chosen in the open dialog come back joined by "|"; one name
// alone without MultiSelect; a cancelled dialog gives "".
TEST_F(MIODialogs, OpenDialogJoinsTheChosenNames) {
  for (const char* name : {"a.png", "b.png", "c.png"}) std::ofstream(In(name)) << "x";
  VXHeadless::OnFileDialog([&](TVXFileDialogRun& run) {
    EXPECT_EQ(run.Folder(), fFolder.string());
    run.SelectFiles({"a.png", "b.png", "c.png"});
    EXPECT_TRUE(run.Accept());
  });
  EXPECT_EQ(MIO()->ExecuteOpenDialog(fFolder.string(), "", false, 0, "", true, "Pick", "", 0, -1),
            In("a.png") + "|" + In("b.png") + "|" + In("c.png"));
  VXHeadless::OnFileDialog([&](TVXFileDialogRun& run) {
    run.ChangeFolder(fFolder.string());
    run.SelectFiles({"b.png"});
    EXPECT_TRUE(run.Accept());
  });
  EXPECT_EQ(MIO()->ExecuteOpenDialog("Pick", 0, -1, false, true), In("b.png"));
  VXHeadless::OnFileDialog([&](TVXFileDialogRun& run) {
    run.ChangeFolder(fFolder.string());
    run.SelectFiles({"c.png"});
    EXPECT_TRUE(run.Accept());
  });
  EXPECT_EQ(MIO()->ExecuteOpenDialog("Pick"), In("c.png"));
  VXHeadless::OnFileDialog([&](TVXFileDialogRun& run) { run.Cancel(); });
  EXPECT_EQ(MIO()->ExecuteOpenDialog("Pick", 0, -1, false, true), "");
}

// The save dialog's options button opens the parameters preview of all
// images; the chosen name comes back, a cancelled dialog gives "".
TEST_F(MIODialogs, SaveDialogOptionsButtonReachesThePreviews) {
  AddImages(2);
  MIO()->GetParams(0)->SetGIF_Interlaced(true);
  int previews = 0;
  D::OnModal<TfIOPreviews>([&](TfIOPreviews* F) {
    ++previews;
    EXPECT_EQ(F->Params, MIO()->GetParams(0));
    D::Click(F->btnOK);
  });
  VXHeadless::OnFileDialog([&](TVXFileDialogRun& run) {
    run.TypeName("anim.gif");
    VXHeadless::Advance(100);
    auto* d = dynamic_cast<TSaveVexlaneDialog*>(MIO()->Components(MIO()->ComponentCount() - 1));
    ASSERT_NE(d, nullptr);
    ASSERT_TRUE(d->AdvancedButton()->Visible());
    ASSERT_TRUE(d->AdvancedButton()->Enabled());
    D::Click(d->AdvancedButton());
    EXPECT_TRUE(run.Accept());
  });
  EXPECT_EQ(MIO()->ExecuteSaveDialog(fFolder.string(), "", false, 0, "", "Save", "", 0, -1), In("anim.gif"));
  EXPECT_EQ(previews, 1);
  EXPECT_TRUE(MIO()->GetParams(1)->GIF_Interlaced());
  VXHeadless::OnFileDialog([&](TVXFileDialogRun& run) { run.Cancel(); });
  EXPECT_EQ(MIO()->ExecuteSaveDialog("Save"), "");
}

// With ResetPrinter and no printer configured: the message box, false, no
// form. With the virtual printer: the form with the caption given, or the
// word "Print"; PrintThumbnails set when asked and never cleared here.
TEST_F(MIODialogs, PrintPreviewNeedsAPrinter) {
  AddImages(2);
  VXHeadless::ClearPrinters();
  VXHeadless::UseCUPS(false);
  SetPrinter(new TPrinter);
  int forms = 0;
  EXPECT_FALSE(MIO()->DoPrintPreviewDialog("Job", false, "", true));
  ASSERT_EQ(D::SystemDialogLog().size(), 1u);
  EXPECT_EQ(D::SystemDialogLog()[0].Kind, "MessageBox");
  EXPECT_EQ(D::SystemDialogLog()[0].Text,
            "The Print Preview could not be displayed because a printer has not been configured on this computer.");
  EXPECT_FALSE(MIO()->PrintPreviewParams()->PrintThumbnails());

  VXHeadless::AddPDFPrinter("Test PDF", In("out.pdf"), 8.5, 11, 100);
  SetPrinter(new TPrinter);
  struct Case {
    const char* Caption;
    bool Thumbnails;
    const char* Shown;
    bool After;
  };
  const Case cases[] = {
      {"Sheets of scans", false, "Sheets of scans", false},
      {"", true, "Print", true},
      {"", false, "Print", true},  // set before, not cleared
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Caption);
    D::OnModal<TfvxPrnForm3>([&](TfvxPrnForm3* F) {
      ++forms;
      EXPECT_EQ(F->DialogCaption(), c.Shown);
      EXPECT_EQ(F->mio, MIO());
      D::Click(F->btnCancel);
    });
    EXPECT_FALSE(MIO()->DoPrintPreviewDialog("Job", false, c.Caption, c.Thumbnails));
    EXPECT_EQ(MIO()->PrintPreviewParams()->PrintThumbnails(), c.After);
  }
  EXPECT_EQ(forms, 3);
  EXPECT_EQ(VXLocalizedMessage(91), "Print");
  EXPECT_EQ(D::SystemDialogLog().size(), 1u);
}
