// The I/O component's dialogs through the dialog seam (io/dialog_hooks.h),
// with scripted dialogs standing in for the dialogs library: what each
// launch hands over, what it reads back, and the launches without it.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/bitmap.h"
#include "core/settings.h"
#include "gui/graphics.h"
#include "gui/printers.h"
#include "io/dialog_hooks.h"
#include "io/params.h"
#include "io/vexlaneio.h"
#include "winui/headless.h"
#include "winui/win_msgbox.h"

namespace {

// What the scripted dialogs saw, in order.
std::vector<std::string> gEvents;
// Its address is what every scripted dialog returns as Form(), so OnIOPreview can tell whether it
// was handed the dialog's own form.
int gForm = 0;  // the address handed out as every dialog's form

// The component creates and destroys each dialog through the hooks before a test can look at it,
// so what the dialog receives is copied into static members that outlive it, and each call is
// appended to gEvents to record the order. pages and ok are the scripted answers of
// SetPreviewParams and ShowModal.
struct ScriptedPreviews : TVXIOPreviewsDialog {
  static inline TVXIOPreviewsSetup setup;
  static inline TPreviewParams pp = 0;
  static inline bool pages = true, ok = true;
  // Read from the target inside Setup, so a test sees the pixel format the dialog was given, not
  // only what the bitmap holds after the launch.
  static inline TVXPixelFormat formatAtSetup = vxnull;
  // Pushes "released" on destruction, which places the dialog's release in the event order, after
  // "detach".
  ~ScriptedPreviews() override { gEvents.push_back("released"); }
  void Setup(const TVXIOPreviewsSetup& Values) override {
    setup = Values;
    formatAtSetup = Values.Target ? Values.Target->PixelFormat() : vxnull;
    gEvents.push_back("setup");
  }
  bool SetPreviewParams(TPreviewParams p) override {
    pp = p;
    gEvents.push_back("pages");
    return pages;
  }
  void* Form() override { return &gForm; }
  bool ShowModal() override {
    gEvents.push_back("modal");
    return ok;
  }
  void DetachTarget() override { gEvents.push_back("detach"); }
};

// Scripted open or save dialog: Execute answers ok, and the chosen name and frame are what the
// component reads back afterwards. It records only "execute", no release.
struct ScriptedFile : TVXIOFileDialog {
  static inline TVXFileDialogSetup setup;
  static inline bool ok = true;
  static inline std::string chosen;
  static inline int32_t frame = 0;
  static inline std::string kind;
  // kind is static and set by each construction, so it names the hook that made the last file
  // dialog.
  explicit ScriptedFile(const char* Kind) { kind = Kind; }
  void Setup(const TVXFileDialogSetup& Values) override { setup = Values; }
  bool Execute() override {
    gEvents.push_back("execute");
    return ok;
  }
  std::string FileNameW() const override { return chosen; }
  int32_t SelectedFrame() const override { return frame; }
  // A single name, the same one FileNameW gives.
  std::vector<std::string> FileNames() const override { return {chosen}; }
};

// Scripted print preview; the dialog type is not passed to the dialog, so the hook lambda stores
// it in type.
struct ScriptedPrint : TVXIOPrintPreviewDialog {
  static inline TVXPrintPreviewSetup setup;
  static inline TVXDialogType type = vxdtDialog;
  static inline bool ok = true;
  ~ScriptedPrint() override { gEvents.push_back("released"); }
  void Setup(const TVXPrintPreviewSetup& Values) override {
    setup = Values;
    gEvents.push_back("setup");
  }
  void* Form() override { return &gForm; }
  bool ShowModal() override {
    gEvents.push_back("modal");
    return ok;
  }
};

// Installs the scripted dialogs as the factories for one test and resets their scripted answers
// and recorded setups, since static members carry over from the test before.
class IODialogs : public ::testing::Test {
 protected:
  void SetUp() override {
    // Copied whole so TearDown can put back every factory, including any a test clears.
    saved_ = VXIODialogHooks;
    VXIODialogHooks.CreatePreviewsDialog = [](TComponent*) -> std::unique_ptr<TVXIOPreviewsDialog> {
      return std::make_unique<ScriptedPreviews>();
    };
    VXIODialogHooks.CreateOpenDialog = [](TComponent*) -> std::unique_ptr<TVXIOFileDialog> {
      return std::make_unique<ScriptedFile>("open");
    };
    VXIODialogHooks.CreateSaveDialog = [](TComponent*) -> std::unique_ptr<TVXIOFileDialog> {
      return std::make_unique<ScriptedFile>("save");
    };
    VXIODialogHooks.CreatePrintPreviewDialog = [](TVexlaneIO*,
                                                  TVXDialogType t) -> std::unique_ptr<TVXIOPrintPreviewDialog> {
      ScriptedPrint::type = t;
      return std::make_unique<ScriptedPrint>();
    };
    gEvents.clear();
    ScriptedPreviews::pages = ScriptedPreviews::ok = true;
    ScriptedPreviews::setup = {};
    ScriptedFile::ok = true;
    ScriptedFile::setup = {};
    ScriptedFile::kind.clear();
    ScriptedPrint::ok = true;
    ScriptedPrint::setup = {};
    // A 6 x 4 24-bit bitmap; the component is created on it, so it is the component's attached
    // target.
    bitmap_.Allocate(6, 4, vx24RGB);
    io_ = TVexlaneIO::CreateFromBitmap(&bitmap_);
    // Records whether the form handed to OnIOPreview is the scripted dialog's own (&gForm).
    io_->OnIOPreview = [](void* Sender, void* Form) {
      EXPECT_NE(Sender, nullptr);
      gEvents.push_back(Form == &gForm ? "OnIOPreview(form)" : "OnIOPreview(?)");
    };
  }
  // Also removes the message box handler and the printer object and restores the headless printer
  // list, since the print preview tests change all three.
  void TearDown() override {
    VXIODialogHooks = saved_;
    SetMessageBoxHandler(nullptr);
    SetPrinter(nullptr);
    VXHeadless::ResetPrinters();
  }
  TVXIODialogHooks saved_;
  TVXBitmap bitmap_;
  std::unique_ptr<TVexlaneIO> io_;
};

// DoPreviews converts the attached bitmap in place before Setup: palette, 8-bit grey and 48-bit
// images become 24-bit RGB, a 1-bit grey image stays as it is. The target handed to the dialog is
// bitmap_ itself, and it stays converted after the dialog closes.
TEST_F(IODialogs, PreviewsConvertToTwentyFourBitsButKeepOneBitAndHandTheTargetItself) {
  struct Case {
    TVXPixelFormat in, shown;
  };
  for (const Case c : {Case{vx8p, vx24RGB}, Case{vx1g, vx1g}, Case{vx8g, vx24RGB}, Case{vx24RGB, vx24RGB},
                       Case{vx48RGB, vx24RGB}}) {
    SCOPED_TRACE(int(c.in));
    // Reallocating bitmap_ changes the format of the target the component already holds.
    ASSERT_TRUE(bitmap_.Allocate(5, 3, c.in));
    gEvents.clear();
    EXPECT_TRUE(io_->DoPreviews(ppALL | ppJPEG));
    EXPECT_EQ(ScriptedPreviews::formatAtSetup, c.shown);
    EXPECT_EQ(bitmap_.PixelFormat(), c.shown);
    EXPECT_EQ(ScriptedPreviews::setup.Target, &bitmap_);
    EXPECT_EQ(ScriptedPreviews::setup.Params, &io_->Params());
    EXPECT_EQ(ScriptedPreviews::pp, ppALL | ppJPEG);
    // The full sequence on success: OnIOPreview sees the form after the pages are set and before
    // the modal run, and the target is detached before the dialog is released.
    EXPECT_EQ(gEvents, (std::vector<std::string>{"setup", "pages", "OnIOPreview(form)", "modal", "detach",
                                                 "released"}));
  }
}

// Each preview setting of the component is copied into the setup: the two bits of the previews
// params become DefaultLockPreview and ApplyButton, and the font is the preview font only when it
// is enabled, else the default dialog font, and never null.
TEST_F(IODialogs, PreviewsHandOverTheComponentsSettings) {
  struct Case {
    TIOPreviewsParams params;
    bool simplified, fontEnabled;
    TVXDitherMethod dither;
  };
  const Case cases[] = {
      {0, true, false, vxThreshold},
      {TIOPreviewsParams(1u << ioppDefaultLockPreview), false, true, vxOrdered},
      {TIOPreviewsParams((1u << ioppDefaultLockPreview) | (1u << ioppApplyButton)), true, true, vxThreshold},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.params));
    io_->SetPreviewsParams(c.params);
    io_->SetSimplifiedParamsDialogs(c.simplified);
    io_->SetPreviewFontEnabled(c.fontEnabled);
    io_->SetDefaultDitherMethod(c.dither);
    EXPECT_TRUE(io_->DoPreviews(ppAUTO));
    const TVXIOPreviewsSetup& s = ScriptedPreviews::setup;
    EXPECT_EQ(s.DefaultLockPreview, bool(c.params & (1u << ioppDefaultLockPreview)));
    EXPECT_EQ(s.ApplyButton, bool(c.params & (1u << ioppApplyButton)));
    EXPECT_EQ(s.Simplified, c.simplified);
    EXPECT_EQ(s.DitherMethod, io_->DefaultDitherMethod());
    EXPECT_EQ(s.Font, c.fontEnabled ? io_->PreviewFont() : VXGetDefaultDialogFont());
    EXPECT_NE(s.Font, nullptr);
    EXPECT_EQ(s.Viewer, nullptr);
  }
}

TEST_F(IODialogs, PreviewsAnswerTheDialogOrTheHandlerAndNothingWithoutATarget) {
  // Cancel.
  ScriptedPreviews::ok = false;
  EXPECT_FALSE(io_->DoPreviews(ppJPEG));
  // No pages for pp: the form is not shown, nor offered to OnIOPreview.
  ScriptedPreviews::ok = true;
  ScriptedPreviews::pages = false;
  gEvents.clear();
  // With no pages for the requested kinds DoPreviews returns false, yet the dialog is still
  // detached and released.
  EXPECT_FALSE(io_->DoPreviews(ppAUTO));
  EXPECT_EQ(gEvents, (std::vector<std::string>{"setup", "pages", "detach", "released"}));
  // A handler that takes over: true at once, no dialog, the target as it was.
  ScriptedPreviews::pages = true;
  ASSERT_TRUE(bitmap_.Allocate(3, 3, vx8p));
  int asked = 0;
  // OnDoPreviews is called with Handled false; setting it true makes DoPreviews return true
  // without creating a dialog, so no event is recorded and the 8-bit palette target is not
  // converted.
  io_->OnDoPreviews = [&](void* Sender, bool& Handled) {
    EXPECT_EQ(Sender, io_.get());
    EXPECT_FALSE(Handled);
    ++asked;
    Handled = true;
  };
  gEvents.clear();
  EXPECT_TRUE(io_->DoPreviews(ppALL));
  EXPECT_EQ(asked, 1);
  EXPECT_TRUE(gEvents.empty());
  EXPECT_EQ(bitmap_.PixelFormat(), vx8p);
  // A handler that leaves Handled alone lets the dialog run.
  io_->OnDoPreviews = [&](void*, bool&) { ++asked; };
  EXPECT_TRUE(io_->DoPreviews(ppALL));
  EXPECT_EQ(asked, 2);
  // The dialog ran, so the palette target was converted to 24 bits.
  EXPECT_EQ(bitmap_.PixelFormat(), vx24RGB);
  // No target.
  io_->OnDoPreviews = nullptr;
  // Without an attached bitmap DoPreviews returns false before any dialog is made: not even
  // "released" appears.
  io_->SetAttachedVXBitmap(nullptr);
  gEvents.clear();
  EXPECT_FALSE(io_->DoPreviews(ppALL));
  EXPECT_TRUE(gEvents.empty());
}

// ExecuteOpenDialog's arguments in order: initial folder, file name, always animate, filter index,
// extended filters, title, filter, filter default and the file type for the automatic filter. A
// non-empty filter turns AutoSetFilter off, and the frame chosen in the dialog becomes both
// ImageIndex and GIF_ImageIndex.
TEST_F(IODialogs, OpenDialogGetsEveryArgumentAndSetsTheChosenFrame) {
  io_->SetAutoAdjustDPI(true);
  io_->SetFilteredAdjustDPI(true);
  io_->Params().SetImageIndex(1);
  ScriptedFile::chosen = "/pictures/anim.gif";
  ScriptedFile::frame = 3;
  const std::string name = io_->ExecuteOpenDialog("/pictures", "start.gif", true, 4, "Raw (*.raw)|*.raw", "Pick one",
                                                  "GIF (*.gif)|*.gif", 2, 7);
  EXPECT_EQ(name, "/pictures/anim.gif");
  EXPECT_EQ(ScriptedFile::kind, "open");
  const TVXFileDialogSetup& s = ScriptedFile::setup;
  EXPECT_EQ(s.InitialDir, "/pictures");
  EXPECT_EQ(s.FileName, "start.gif");
  EXPECT_TRUE(s.AlwaysAnimate);
  EXPECT_TRUE(s.EnableSizing);
  EXPECT_FALSE(s.AutoSetFilter);
  EXPECT_EQ(s.Filter, "GIF (*.gif)|*.gif");
  EXPECT_EQ(s.AutoSetFilterFileType, 7);
  EXPECT_EQ(s.PreviewBorderStyle, vxpsSoftShadow);
  EXPECT_EQ(s.FilterDefault, 2);
  EXPECT_EQ(s.FilterIndex, 4);
  EXPECT_TRUE(s.AutoAdjustDPI);
  EXPECT_TRUE(s.FilteredAdjustDPI);
  EXPECT_EQ(s.ExtendedFilters, "Raw (*.raw)|*.raw");
  EXPECT_EQ(s.Title, "Pick one");
  EXPECT_EQ(s.AttachedVexlaneIO, nullptr);
  EXPECT_EQ(s.ShowFormats, vxsfImagesAndVideos);
  EXPECT_EQ(io_->Params().ImageIndex(), 3);
  EXPECT_EQ(io_->Params().GIF_ImageIndex(), 3);

  // Cancel: no name, the index kept.
  ScriptedFile::ok = false;
  // Cancel returns an empty name and leaves ImageIndex at 3; the dialog's frame 5 is ignored.
  ScriptedFile::frame = 5;
  EXPECT_EQ(io_->ExecuteOpenDialog("Again"), "");
  EXPECT_EQ(io_->Params().ImageIndex(), 3);

  // The short form: empty texts, filter index 0, the dialog's own filter.
  ScriptedFile::ok = true;
  ScriptedFile::frame = 0;
  // The short form takes the title, the filter default, the file type and always animate; the
  // empty filter it passes turns AutoSetFilter on, and the chosen frame 0 still resets ImageIndex.
  EXPECT_EQ(io_->ExecuteOpenDialog("Short", 3, 5, true), "/pictures/anim.gif");
  EXPECT_EQ(ScriptedFile::setup.InitialDir, "");
  EXPECT_EQ(ScriptedFile::setup.FileName, "");
  EXPECT_EQ(ScriptedFile::setup.ExtendedFilters, "");
  EXPECT_EQ(ScriptedFile::setup.Filter, "");
  EXPECT_TRUE(ScriptedFile::setup.AutoSetFilter);
  EXPECT_EQ(ScriptedFile::setup.FilterIndex, 0);
  EXPECT_EQ(ScriptedFile::setup.FilterDefault, 3);
  EXPECT_EQ(ScriptedFile::setup.AutoSetFilterFileType, 5);
  EXPECT_TRUE(ScriptedFile::setup.AlwaysAnimate);
  EXPECT_EQ(ScriptedFile::setup.Title, "Short");
  EXPECT_EQ(io_->Params().ImageIndex(), 0);
}

// The save dialog is given the component itself as AttachedVexlaneIO and lists images only; unlike
// open, the dialog's frame 6 does not reach ImageIndex, on OK or on cancel.
TEST_F(IODialogs, SaveDialogIsAttachedListsImagesOnlyAndLeavesTheIndex) {
  io_->Params().SetImageIndex(2);
  ScriptedFile::chosen = "/out/picture.png";
  ScriptedFile::frame = 6;
  EXPECT_EQ(io_->ExecuteSaveDialog("/out", "picture.png", false, 1, "", "", "", 0, -1), "/out/picture.png");
  EXPECT_EQ(ScriptedFile::kind, "save");
  EXPECT_EQ(ScriptedFile::setup.AttachedVexlaneIO, io_.get());
  EXPECT_EQ(ScriptedFile::setup.ShowFormats, vxsfImagesOnly);
  EXPECT_TRUE(ScriptedFile::setup.AutoSetFilter);
  EXPECT_EQ(ScriptedFile::setup.Title, "");
  EXPECT_EQ(io_->Params().ImageIndex(), 2);
  ScriptedFile::ok = false;
  EXPECT_EQ(io_->ExecuteSaveDialog("Save as"), "");
  EXPECT_EQ(io_->Params().ImageIndex(), 2);
}

// DoPrintPreviewDialog first asks for a printer: with none it shows one OK message box, returns
// false and creates no dialog.
TEST_F(IODialogs, PrintPreviewNeedsAPrinterAndMoreThanOnePixel) {
  std::vector<std::string> boxes;
  SetMessageBoxHandler([&](HWND, const std::string& Text, const std::string&, UINT Type) {
    boxes.push_back(Text);
    // Only the low four bits of the message box type hold the button set, so they are masked
    // before comparing with MB_OK.
    EXPECT_EQ(Type & 0xF, MB_OK);
    return IDOK;
  });
  VXHeadless::ClearPrinters();
  VXHeadless::UseCUPS(false);
  // A printer object made after ClearPrinters sees an empty printer list.
  SetPrinter(new TPrinter);
  EXPECT_FALSE(io_->DoPrintPreviewDialog(vxdtDialog, "task", false, ""));
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0],
            "The Print Preview could not be displayed because a printer has not been configured on this computer.");
  EXPECT_TRUE(gEvents.empty());
  // Without ResetPrinter the printer is not asked for.
  io_->SetResetPrinter(false);
  // With ResetPrinter off the printer check is skipped: the launch returns true and no second box
  // appears.
  EXPECT_TRUE(io_->DoPrintPreviewDialog(vxdtDialog, "task", false, ""));
  EXPECT_EQ(boxes.size(), 1u);

  // The virtual PDF printer.
  io_->SetResetPrinter(true);
  VXHeadless::AddPDFPrinter("PDF", "", 8.5, 11, 300);
  SetPrinter(new TPrinter);
  Printer()->SetCopies(3);
  struct Case {
    int w, h;
    bool opens;
  };
  // Only a single-pixel image or no attached bitmap keeps the dialog from opening, and neither
  // case shows a message box.
  for (const Case c : {Case{1, 1, false}, Case{1, 2, true}, Case{2, 1, true}, Case{0, 0, false}}) {
    SCOPED_TRACE(std::to_string(c.w) + " x " + std::to_string(c.h));
    if (c.w)
      ASSERT_TRUE(bitmap_.Allocate(c.w, c.h, vx24RGB));
    else
      io_->SetAttachedVXBitmap(nullptr);
    gEvents.clear();
    EXPECT_EQ(io_->DoPrintPreviewDialog(vxdtDialog, "", false, ""), c.opens);
    // gEvents gets entries only when a dialog was created.
    EXPECT_EQ(!gEvents.empty(), c.opens);
  }
  EXPECT_EQ(boxes.size(), 1u);
  // The copies set before the launches survive the printer being selected again, which lands on
  // the only printer, index 0.
  EXPECT_EQ(Printer()->Copies(), 3);  // kept through the re-selection
  EXPECT_EQ(Printer()->PrinterIndex(), 0);
}

// The dialog type reaches the factory; the component, measure unit, preview font, task name, the
// component's own print preview params, the annotation flag and the caption reach the setup. The
// print preview records neither "pages" nor "detach".
TEST_F(IODialogs, PrintPreviewHandsOverItsSettingsAndAnswersOK) {
  VXHeadless::ClearPrinters();
  VXHeadless::UseCUPS(false);
  VXHeadless::AddPDFPrinter("PDF", "", 8.5, 11, 300);
  SetPrinter(new TPrinter);
  io_->SetDialogsMeasureUnit(vxduCm);
  io_->SetPreviewFontEnabled(true);
  for (TVXDialogType t : {vxdtDialog, vxdtMaxi}) {
    SCOPED_TRACE(int(t));
    ScriptedPrint::ok = true;
    gEvents.clear();
    EXPECT_TRUE(io_->DoPrintPreviewDialog(t, "Job 7", true, "Preview it"));
    EXPECT_EQ(ScriptedPrint::type, t);
    const TVXPrintPreviewSetup& s = ScriptedPrint::setup;
    EXPECT_EQ(s.IO, io_.get());
    EXPECT_EQ(s.MeasureUnit, vxduCm);
    EXPECT_EQ(s.Font, io_->PreviewFont());
    EXPECT_EQ(s.TaskName, "Job 7");
    EXPECT_EQ(s.PrintPreviewParams, &io_->PrintPreviewParams());
    EXPECT_TRUE(s.PrintAnnotations);
    EXPECT_EQ(s.Caption, "Preview it");
    EXPECT_EQ(gEvents, (std::vector<std::string>{"setup", "OnIOPreview(form)", "modal", "released"}));
    ScriptedPrint::ok = false;
    // Cancel answers false; the short form passes an empty caption.
    EXPECT_FALSE(io_->DoPrintPreviewDialog(t));
    EXPECT_EQ(ScriptedPrint::setup.Caption, "");  // the dialog's word then
  }
}

// Default-constructed hooks have no factories, so every launch throws an EVXException whose
// message names the dialog it could not create; ResetPrinter is off so the print previews reach
// that point without a printer.
TEST_F(IODialogs, WithoutTheDialogsLibraryEachLaunchNamesItsDialog) {
  VXIODialogHooks = TVXIODialogHooks{};
  io_->SetResetPrinter(false);
  struct Case {
    const char* name;
    std::function<void()> launch;
  };
  const Case cases[] = {
      {"TfIOPreviews", [&] { io_->DoPreviews(ppALL); }},
      {"TOpenVexlaneDialog", [&] { io_->ExecuteOpenDialog(); }},
      {"TSaveVexlaneDialog", [&] { io_->ExecuteSaveDialog(); }},
      {"TfvxPrnForm2", [&] { io_->DoPrintPreviewDialog(vxdtDialog); }},
      {"TfvxPrnForm1", [&] { io_->DoPrintPreviewDialog(vxdtMaxi); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      c.launch();
      ADD_FAILURE() << "no exception";
    } catch (const EVXException& e) {
      EXPECT_NE(std::string(e.what()).find(c.name), std::string::npos) << e.what();
    }
  }
}

}  // namespace
