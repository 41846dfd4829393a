// The save dialog over the headless system dialog: the template, the
// advanced button following the typed extension on the 100 ms poll, the
// typed name following the filter, the component's parameters restored by
// Cancel, the extension added to a confirmed name, the attached components
// and the filters they get, and the I/O component's seam.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "core/bitmap.h"
#include "core/settings.h"
#include "core/startup.h"
#include "dialogs/iopreviews.h"
#include "dialogs/opensavedlg.h"
#include "gui/buttons.h"
#include "gui/comctrls.h"
#include "gui/formdriver.h"
#include "gui/stdctrls.h"
#include "io/fileformats.h"
#include "io/params.h"
#include "io/vexlaneio.h"
#include "mview/multiframe_save.h"
#include "mview/vexlanemio.h"
#include "mview/vexlanemview.h"
#include "view/vexlaneview.h"
#include "winui/headless.h"
#include "winui/win_filedlg.h"

namespace {

namespace fs = std::filesystem;
namespace D = VXFormDriver;
using VXHeadless::TVXFileDialogRun;

// Fixture that gives each test a new temporary folder, a 24x16 RGB bitmap and an I/O component
// attached to it. Headless dialog state, the form driver and the clock are reset before and after
// each test, so scripted callbacks and timers from one test can't reach the next.
class SaveDialog : public ::testing::Test {
 protected:
  // One library guard serves the whole suite: it is created before the first test and deleted
  // after the last.
  static void SetUpTestSuite() { gLibrary = new TVXLibraryGuard; }
  static void TearDownTestSuite() {
    delete gLibrary;
    gLibrary = nullptr;
  }
  void SetUp() override {
    VXHeadless::Reset();
    // The clock starts at 0, so the Advance calls in a test count from a known point when the 100
    // ms poll falls due.
    VXHeadless::SetClock(0);
    D::Reset();
    VXGetGlobalSettings()->SetUnicodeOS(true);
    // mkdtemp replaces the XXXXXX in place, so the template must be a writable array, not a string
    // literal; fFolder keeps a copy of the resulting path.
    char tmpl[] = "/tmp/vxsavedlgXXXXXX";
    fFolder = mkdtemp(tmpl);
    fImage = std::make_unique<TVXBitmap>();
    fImage->Allocate(24, 16, vx24RGB);
    fIO = std::make_unique<TVexlaneIO>(nullptr);
    fIO->SetAttachedVXBitmap(fImage.get());
  }
  void TearDown() override {
    // The I/O component is released before the headless state is reset and the folder is removed.
    fIO.reset();
    D::Reset();
    VXHeadless::Reset();
    // The Unicode flag is set back to the value SetUp gives it, so the global settings end a test
    // as they started it.
    VXGetGlobalSettings()->SetUnicodeOS(true);
    fs::remove_all(fFolder);
  }
  // Builds the full path of a name in the test folder, for comparing the file names the dialog
  // returns.
  std::string In(const std::string& Name) const { return fFolder + "/" + Name; }
  // The save dialog attached to the I/O component, in the test folder.
  std::unique_ptr<TSaveVexlaneDialog> Dialog() {
    auto d = std::make_unique<TSaveVexlaneDialog>();
    d->SetInitialDir(fFolder);
    d->SetAttachedVexlaneIO(fIO.get());
    return d;
  }
  static inline TVXLibraryGuard* gLibrary = nullptr;
  std::string fFolder;
  std::unique_ptr<TVXBitmap> fImage;
  std::unique_ptr<TVexlaneIO> fIO;
};

// Each case runs the dialog once and cancels from inside the callback. The table shows
// IDD_VXTEMPLATE2 when both panels are asked for with a large preview, IDD_VXTEMPLATE1 when only
// the advanced button is asked for, and the advanced button kept hidden when no I/O component is
// attached.
TEST_F(SaveDialog, TemplateAndPanelsFollowTheOptions) {
  struct Case {
    TVXSaveDlgOpt options;
    bool attach;
    TVXPreviewSize size;
    const char* templ;
    bool panel, check, advanced;
  };
  const TVXSaveDlgOpt both = VXSaveDlgOptBit(sdShowPreview) | VXSaveDlgOptBit(sdShowAdvanced);
  const Case cases[] = {
      {both, true, vxspDefault, "IDD_VXTEMPLATE", true, true, true},
      {both, true, vxspLarge, "IDD_VXTEMPLATE2", true, true, true},
      {VXSaveDlgOptBit(sdShowAdvanced), true, vxspLarge, "IDD_VXTEMPLATE1", false, false, true},
      {VXSaveDlgOptBit(sdShowPreview), true, vxspDefault, "IDD_VXTEMPLATE", true, true, false},
      {both, false, vxspDefault, "IDD_VXTEMPLATE", true, true, false},
  };
  for (const Case& c : cases) {
    // The trace names the template, the option bits and the attach flag, so a failure points to
    // its row.
    SCOPED_TRACE(c.templ + std::string(" ") + std::to_string(c.options) + " " + std::to_string(c.attach));
    auto d = std::make_unique<TSaveVexlaneDialog>();
    d->SetInitialDir(fFolder);
    if (c.attach) d->SetAttachedVexlaneIO(fIO.get());
    d->SetExOptions(c.options);
    d->SetPreviewSize(c.size);
    bool panel = false, check = false, advanced = false;
    // The callback runs during Execute, the only time the dialog has a Handle. It captures d and
    // the result flags by reference so they can be checked after Execute returns.
    VXHeadless::OnFileDialog([&](TVXFileDialogRun& run) {
      panel = d->PicturePanel()->ParentWindow() == d->Handle();
      check = d->PreviewCheckBox()->Visible();
      advanced = d->AdvancedButton()->Visible();
      // The information panel is always placed, below the system controls.
      EXPECT_EQ(d->InfoPanel()->ParentWindow(), d->Handle());
      EXPECT_EQ(d->InfoPanel()->Top(), d->GetPlaceholderRect().Bottom);
      run.Cancel();
    });
    EXPECT_FALSE(d->Execute());
    EXPECT_EQ(d->TemplateName(), c.templ);
    EXPECT_EQ(panel, c.panel);
    EXPECT_EQ(check, c.check);
    EXPECT_EQ(advanced, c.advanced);
    // Between runs the panels have no window to live in.
    EXPECT_EQ(d->PicturePanel()->ParentWindow(), nullptr);
    EXPECT_EQ(d->InfoPanel()->ParentWindow(), nullptr);
    EXPECT_FALSE(d->WatchTimer()->Enabled());
  }
}

TEST_F(SaveDialog, AdvancedButtonFollowsTheTypedExtensionWithinOnePoll) {
  auto d = Dialog();
  // A filter list whose last pair no registered format has.
  d->SetAutoSetFilter(false);
  d->SetFilter("JPEG (*.jpg)|*.jpg|PNG (*.png)|*.png|Other (*.qqq)|*.qqq");
  const int32_t pngType = VXFindFileFormatInfoByExtension("png")->FileType;
  struct Step {
    int filter;  // 0: keep
    const char* typed;
    bool enabled;
    int32_t fileType;
  };
  // Filter indices count from 1 here: 2 is the PNG pair and 3 is the Other pair. Step five sets
  // filter 3 with an unknown extension, so the button is disabled. The last step leaves filter 3
  // selected and shows that a .jpg name alone enables the button again.
  const Step steps[] = {
      {0, "photo.jpg", true, 3},
      {0, "photo.JPG", true, 3},
      {2, "photo.xyz", true, pngType},  // unknown: the selected filter's format
      {0, "photo.png", true, pngType},
      {3, "photo.xyz", false, 0},  // neither the extension nor the filter
      {0, "photo", false, 0},
      {0, "photo.jpg", true, 3},
  };
  VXHeadless::OnFileDialog([&](TVXFileDialogRun& run) {
    EXPECT_TRUE(d->WatchTimer()->Enabled());
    EXPECT_EQ(d->WatchTimer()->Interval(), 100u);
    for (const Step& s : steps) {
      SCOPED_TRACE(s.typed);
      if (s.filter) {
        run.SelectFilter(s.filter);
        run.TypeName("");  // the filter change rewrote the name
      }
      // The type is set to -5 before each step, so the check after the poll shows a value that
      // this poll wrote; in the disabled rows the poll writes 0.
      fIO->Params().SetFileType(-5);
      run.TypeName(s.typed);
      // Nothing happens before the poll.
      VXHeadless::Advance(99);
      // This second advance brings the time since typing to 100 ms, the timer's interval, so the
      // poll has fallen due when the button and the file type are read.
      VXHeadless::Advance(1);
      EXPECT_EQ(d->AdvancedButton()->Enabled(), s.enabled);
      EXPECT_EQ(fIO->Params().FileType(), s.fileType);
    }
    run.Cancel();
  });
  EXPECT_FALSE(d->Execute());
  // The poll stopped with the run.
  EXPECT_FALSE(d->WatchTimer()->Enabled());
}

TEST_F(SaveDialog, FilterChangeRewritesTheTypedExtension) {
  auto d = Dialog();
  struct Case {
    const char* typed;
    const char* after;
  };
  // In "photo.old.jpg" everything from the first dot is replaced, which leaves "photo.png", not
  // "photo.old.png".
  const Case cases[] = {
      {"photo.old.jpg", "photo.png"},
      {"photo", "photo.png"},
      {"", ""},  // an empty box is left empty, not ".png"
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    std::string seen;
    VXHeadless::OnFileDialog([&](TVXFileDialogRun& run) {
      run.TypeName(c.typed);
      // The PNG index is looked up in the dialog's own default filter rather than written as a
      // number.
      run.SelectFilter(d->FindFilterIndex(".png"));
      seen = run.NameText();
      run.Cancel();
    });
    d->Execute();
    EXPECT_EQ(seen, c.after);
  }
}

// The quality starts at 80. The preview form opens on the JPEG page, and its slider sets 25 on the
// component while the run is still open. Cancelling the run puts 80 back; accepting keeps 25, the
// .jpg file type and the full path.
TEST_F(SaveDialog, AdvancedChangesAreRestoredByCancelAndKeptByOK) {
  fIO->Params().SetJPEG_Quality(80);
  fIO->SetSimplifiedParamsDialogs(false);
  auto d = Dialog();
  for (bool confirm : {false, true}) {
    SCOPED_TRACE(confirm);
    int shown = 0;
    // Runs when the advanced button opens the preview form: it sets the slider to 25 and presses
    // OK. shown counts the openings, so the test proves one opening per run.
    D::OnModal<TfIOPreviews>([&](TfIOPreviews* F) {
      ++shown;
      EXPECT_EQ(F->PageControl1->ActivePage(), F->TabSheetJPEG1);
      D::Slide(F->TrackBar13, 25);
      D::Click(F->btnOK);
    });
    VXHeadless::OnFileDialog([&](TVXFileDialogRun& run) {
      run.TypeName("photo.jpg");
      // The poll must first enable the advanced button for the .jpg name before the click below
      // can open the form.
      VXHeadless::Advance(100);
      ASSERT_TRUE(d->AdvancedButton()->Enabled());
      D::Click(d->AdvancedButton());
      EXPECT_EQ(fIO->Params().JPEG_Quality(), 25);
      if (confirm)
        EXPECT_TRUE(run.Accept());
      else
        run.Cancel();
    });
    EXPECT_EQ(d->Execute(), confirm);
    EXPECT_EQ(shown, 1);
    EXPECT_EQ(fIO->Params().JPEG_Quality(), confirm ? 25 : 80);
    if (confirm) {
      EXPECT_EQ(fIO->Params().FileType(), 3);
      EXPECT_EQ(d->FileName(), In("photo.jpg"));
    }
  }
}

TEST_F(SaveDialog, NameWithoutExtensionGetsTheLastFilterExtension) {
  auto d = Dialog();
  // Confirmed with the PNG filter.
  VXHeadless::OnFileDialog([&](TVXFileDialogRun& run) {
    run.SelectFilter(d->FindFilterIndex(".png"));
    run.TypeName("photo");
    EXPECT_TRUE(run.Accept());
  });
  ASSERT_TRUE(d->Execute());
  EXPECT_EQ(d->FileName(), In("photo.png"));
  // Cancelled: the preset name takes the filter's extension all the same; a
  // name with an extension is kept.
  d->SetFileName(In("scan"));
  VXHeadless::OnFileDialog([&](TVXFileDialogRun& run) {
    run.SelectFilter(d->FindFilterIndex(".bmp"));
    run.Cancel();
  });
  EXPECT_FALSE(d->Execute());
  EXPECT_EQ(d->FileName(), In("scan.bmp"));
  d->SetFileName(In("scan.tga"));
  // "scan.tga" already has an extension, so it comes back unchanged.
  EXPECT_FALSE(d->Execute());
  EXPECT_EQ(d->FileName(), In("scan.tga"));
}

// Neither multi-frame component has a frame yet. Execute returns false without opening the system
// dialog, but it still creates and destroys the custom controls once per call, which gives 2 and 2
// after the two attachments.
TEST_F(SaveDialog, MultiFrameComponents) {
  TVexlaneMView mview;
  TVexlaneMIO* mio = mview.GetMIO();
  TSaveVexlaneDialog d;
  d.SetInitialDir(fFolder);
  int created = 0, destroyed = 0, runs = 0;
  d.OnCreateCustomControls = [&](void*) { ++created; };
  d.OnDestroyCustomControls = [&](void*) { ++destroyed; };
  // The casts give the initializer list a single element type.
  for (TComponent* c : {static_cast<TComponent*>(mio), static_cast<TComponent*>(&mview)}) {
    d.SetAttachedVexlaneIO(c);
    ASSERT_EQ(d.AttachedVexlaneIO(), c);
    // No frame: false at once, without a dialog.
    VXHeadless::OnFileDialog([&](TVXFileDialogRun& run) {
      ++runs;
      run.Cancel();
    });
    EXPECT_FALSE(d.Execute());
    EXPECT_EQ(runs, 0);
    // Drops the callback that never ran, so it can't answer the later run.
    VXHeadless::ResetFileDialogs();
  }
  EXPECT_EQ(created, 2);
  EXPECT_EQ(destroyed, 2);

  // With a frame: only the formats that hold several frames; the advanced
  // button opens the component's parameter preview of all frames.
  mview.InsertImage(0, 8, 8, vx24RGB);
  ASSERT_GE(mio->ParamsCount(), 1);
  // Frame 0 exists after InsertImage; its quality of 70 is the value that Cancel must restore.
  mio->GetParams(0)->SetJPEG_Quality(70);
  int previews = 0;
  D::OnModal<TfIOPreviews>([&](TfIOPreviews* F) {
    ++previews;
    // The preview form gets frame 0's own parameter object, and it is then cancelled.
    EXPECT_EQ(F->Params, mio->GetParams(0));
    D::Click(F->btnCancel);
  });
  VXHeadless::OnFileDialog([&](TVXFileDialogRun& run) {
    ++runs;
    run.TypeName("anim.gif");
    VXHeadless::Advance(100);
    EXPECT_TRUE(d.AdvancedButton()->Enabled());
    d.AdvancedClick();
    // Frame 0 is changed while the run is open, to show that Cancel puts back the value it had
    // when the run started.
    mio->GetParams(0)->SetJPEG_Quality(10);
    run.Cancel();
  });
  EXPECT_FALSE(d.Execute());
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(previews, 1);
  EXPECT_EQ(mio->GetParams(0)->JPEG_Quality(), 70);  // frame 0 put back
  const std::string filter = d.Filter();
  // For a multi-frame component the filter equals BuildStrFilter(-1, true). A writable format with
  // extensions is listed exactly when VXIsMultiFrameSaveFileType accepts its type.
  EXPECT_EQ(filter, d.BuildStrFilter(-1, true));
  size_t pairs = 0;
  for (const TVXFileFormatInfo* info : VXGetGlobalSettings()->FileFormats()) {
    if (!info->WriteFunction || info->Extensions.empty()) continue;
    // A format counts as listed when its full name followed by " (" appears anywhere in the
    // filter.
    const bool listed = filter.find(info->FullName + " (") != std::string::npos;
    EXPECT_EQ(listed, VXIsMultiFrameSaveFileType(info->FileType)) << info->FullName;
    pairs += listed;
  }
  EXPECT_GT(pairs, 2u);
}

// With images only, the filter begins with format 3 and has no "All" entry and no AVI pair. Format
// 3 is treated apart in the loop because, being first, it has no leading "|".
TEST_F(SaveDialog, SingleImageFilterListsWritableFormatsJpegFirst) {
  auto d = Dialog();
  d->SetShowFormats(vxsfImagesOnly);
  VXHeadless::OnFileDialog([&](TVXFileDialogRun& run) { run.Cancel(); });
  d->Execute();
  const std::string filter = d->Filter();
  EXPECT_EQ(filter.rfind(VXFindFileFormatInfo(3)->FullName + " (", 0), 0u) << filter;
  EXPECT_EQ(filter.find("All"), std::string::npos);
  EXPECT_EQ(filter.find("*.avi"), std::string::npos);
  for (const TVXFileFormatInfo* info : VXGetGlobalSettings()->FileFormats()) {
    if (info->Extensions.empty()) continue;
    const std::string pair = "|" + info->FullName + " (";
    const bool listed = filter.find(pair) != std::string::npos || info->FileType == 3;
    EXPECT_EQ(listed, info->WriteFunction != nullptr) << info->FullName;
  }
}

TEST_F(SaveDialog, DefaultFilterAndAttachment) {
  TSaveVexlaneDialog d;
  EXPECT_EQ(d.ExOptions(), VXSaveDlgOptBit(sdShowPreview) | VXSaveDlgOptBit(sdShowAdvanced));
  const bool gif = VXFindFileFormatInfo(2) && VXFindFileFormatInfo(2)->WriteFunction;
  // The GIF pair is expected only when format 2 has a write function.
  EXPECT_EQ(d.Filter().rfind("JPEG Bitmap (JPG)|*.jpg|" + std::string(gif ? "CompuServe Bitmap (GIF)|*.gif|" : "") +
                                 "TIFF Bitmap (TIF)|*.tif|",
                             0),
            0u);
  // 25 is the length of "Multipage PCX (DCX)|*.dcx", the last pair of the default filter.
  EXPECT_EQ(d.Filter().substr(d.Filter().size() - 25), "Multipage PCX (DCX)|*.dcx");

  // Only the I/O components and viewers attach; nothing else replaces them.
  auto view = std::make_unique<TVexlaneView>(nullptr);
  TComponent other(nullptr);
  d.SetAttachedVexlaneIO(view.get());
  EXPECT_EQ(d.AttachedVexlaneIO(), view.get());
  // Attaching a plain component or nullptr leaves the viewer attached; here detachment comes only
  // from the viewer being freed.
  d.SetAttachedVexlaneIO(&other);
  d.SetAttachedVexlaneIO(nullptr);
  EXPECT_EQ(d.AttachedVexlaneIO(), view.get());
  // Cancel restores the viewer's I/O parameters.
  view->IO()->Params().SetJPEG_Quality(60);
  VXHeadless::OnFileDialog([&](TVXFileDialogRun& run) {
    view->IO()->Params().SetJPEG_Quality(5);
    run.Cancel();
  });
  d.Execute();
  EXPECT_EQ(view->IO()->Params().JPEG_Quality(), 60);
  // A freed component detaches itself.
  view.reset();
  EXPECT_EQ(d.AttachedVexlaneIO(), nullptr);
}

TEST_F(SaveDialog, IOComponentRunsThisDialogThroughItsSeam) {
  // The component's ExecuteSaveDialog reaches this dialog through this hook. The run sees the
  // folder and the name part of the default path, and the call returns the full path of the typed
  // name.
  ASSERT_NE(VXIODialogHooks.CreateSaveDialog, nullptr);
  VXHeadless::OnFileDialog([&](TVXFileDialogRun& run) {
    EXPECT_EQ(run.Folder(), fFolder);
    EXPECT_EQ(run.NameText(), "old.png");
    run.TypeName("new.jpg");
    VXHeadless::Advance(100);
    EXPECT_EQ(fIO->Params().FileType(), 3);
    EXPECT_TRUE(run.Accept());
  });
  EXPECT_EQ(fIO->ExecuteSaveDialog(fFolder, In("old.png"), false, 0, "", "Save", "", 0, -1), In("new.jpg"));
  EXPECT_EQ(fIO->Params().FileType(), 3);
  // Cancelled: nothing, and the file type as it was.
  fIO->Params().SetFileType(8);
  VXHeadless::OnFileDialog([&](TVXFileDialogRun& run) {
    run.TypeName("x.jpg");
    VXHeadless::Advance(100);
    run.Cancel();
  });
  // On Cancel the one-argument overload returns an empty string.
  EXPECT_EQ(fIO->ExecuteSaveDialog("Save"), "");
  EXPECT_EQ(fIO->Params().FileType(), 8);
}

}  // namespace
