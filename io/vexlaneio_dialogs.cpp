// TVexlaneIO's dialogs: the save-parameters preview, the open and save file
// dialogs and the print-preview dialogs, all reached through the dialog
// seam (io/dialog_hooks.h) that the dialogs library fills at start-up.

#include <memory>
#include <string>

#include "core/bitmap.h"
#include "core/settings.h"
#include "gui/graphics.h"
#include "gui/printers.h"
#include "io/dialog_hooks.h"
#include "io/params.h"
#include "io/print_page.h"
#include "io/vexlaneio.h"

// constinit makes the hooks constant-initialised, so no dynamic initialisation can overwrite the
// values the dialogs library stores at start-up.
constinit TVXIODialogHooks VXIODialogHooks;

namespace {

// The hook's dialog, or EVXException naming it when the dialogs library is
// not there or made none.
template <class T, class Make, class... Args>
std::unique_ptr<T> MakeDialog(Make Factory, const char* Name, Args... args) {
  // Two failures are told apart: no factory registered, and a factory that returned null. Both
  // throw, so callers never receive a null dialog.
  if (!Factory) throw EVXException(std::string("The ") + Name + " needs the dialogs library, which is not linked");
  std::unique_ptr<T> dialog = Factory(args...);
  if (!dialog) throw EVXException(std::string("The dialogs library made no ") + Name);
  return dialog;
}

}  // namespace

std::string VXRunFileDialog(TComponent* Owner, bool Save, const std::string& InitialDir,
                            const std::string& InitialFileName, bool AlwaysAnimate, int32_t FilterIndex,
                            const std::string& ExtendedFilters, bool MultiSelect, const std::string& Title,
                            const std::string& Filter, int32_t DefaultFilter, int32_t LimitToFileType,
                            bool AutoAdjustDPI, bool FilteredAdjustDPI, TVXShowFormats SaveFormats,
                            TIOParamsVals* FrameTo) {
  std::unique_ptr<TVXIOFileDialog> dialog =
      Save ? MakeDialog<TVXIOFileDialog>(VXIODialogHooks.CreateSaveDialog, "save dialog (TSaveVexlaneDialog)", Owner)
           : MakeDialog<TVXIOFileDialog>(VXIODialogHooks.CreateOpenDialog, "open dialog (TOpenVexlaneDialog)", Owner);
  TVXFileDialogSetup setup;
  setup.InitialDir = InitialDir;
  setup.FileName = InitialFileName;
  setup.AlwaysAnimate = AlwaysAnimate;
  setup.EnableSizing = true;
  // An empty Filter lets the dialog build its own filter.
  setup.AutoSetFilter = Filter.empty();
  setup.Filter = Filter;
  setup.AutoSetFilterFileType = LimitToFileType;
  setup.PreviewBorderStyle = vxpsSoftShadow;
  setup.FilterDefault = DefaultFilter;
  setup.FilterIndex = FilterIndex;
  setup.AutoAdjustDPI = AutoAdjustDPI;
  setup.FilteredAdjustDPI = FilteredAdjustDPI;
  setup.ExtendedFilters = ExtendedFilters;
  // Multiple selection applies only to open dialogs.
  setup.MultiSelect = !Save && MultiSelect;
  setup.Title = Title;
  if (Save) {
    setup.AttachedVexlaneIO = Owner;
    setup.ShowFormats = SaveFormats;
  }
  dialog->Setup(setup);
  // A cancelled dialog returns an empty string. For an open dialog given FrameTo, the chosen frame
  // is stored as its image index.
  if (!dialog->Execute()) return std::string();
  if (!Save && FrameTo) FrameTo->SetImageIndex(dialog->SelectedFrame());
  if (!setup.MultiSelect) return dialog->FileNameW();
  // Multiple names are joined with '|', for example "a.png|b.jpg".
  std::string joined;
  for (const std::string& name : dialog->FileNames()) {
    if (!joined.empty()) joined += '|';
    joined += name;
  }
  return joined;
}

void TVexlaneIO::SetPreviewFont(TFont* Value) { fPreviewFont->Assign(Value); }

bool TVexlaneIO::DoPreviews(TPreviewParams pp) {
  if (OnDoPreviews) {
    bool handled = false;
    OnDoPreviews(this, handled);
    if (handled) return true;
  }
  // An OnDoPreviews handler that sets Handled replaces the dialog entirely. Otherwise a target
  // that is neither 24-bit RGB nor 1-bit is converted in place.
  if (!MakeConsistentBitmap(TVXPixelFormatSet())) return false;
  if (fVXBitmap->PixelFormat() != vx24RGB && fVXBitmap->PixelFormat() != vx1g) fVXBitmap->SetPixelFormat(vx24RGB);
  std::unique_ptr<TVXIOPreviewsDialog> dialog = MakeDialog<TVXIOPreviewsDialog>(
      VXIODialogHooks.CreatePreviewsDialog, "save-parameters preview dialog (TfIOPreviews)", this);
  // The form lets go of the target and is released however the run ends.
  struct TRelease {
    // On an exception, the guard detaches the target and frees the dialog. On the normal path the
    // dialog is reset explicitly below, so the guard finds it null and does nothing.
    std::unique_ptr<TVXIOPreviewsDialog>& Dialog;
    ~TRelease() {
      if (!Dialog) return;
      Dialog->DetachTarget();
      Dialog.reset();
    }
  } release{dialog};

  TVXIOPreviewsSetup setup;
  // fPreviewsParams is a bit set indexed by the ioppXXX enum values.
  setup.DefaultLockPreview = fPreviewsParams & (1u << ioppDefaultLockPreview);
  setup.ApplyButton = fPreviewsParams & (1u << ioppApplyButton);
  setup.Params = fParams.get();
  setup.Simplified = fSimplifiedParamsDialogs;
  setup.DitherMethod = fDefaultDitherMethod;
  setup.Font = fPreviewFontEnabled ? fPreviewFont.get() : VXGetDefaultDialogFont();
  setup.Target = fVXBitmap;
  setup.Viewer = fVexlaneView;
  dialog->Setup(setup);
  bool result = false;
  // The dialog is shown only if it accepts pp; otherwise the result is false. OnIOPreview receives
  // the form before it is shown.
  if (dialog->SetPreviewParams(pp)) {
    if (OnIOPreview) OnIOPreview(this, dialog->Form());
    result = dialog->ShowModal();
  }
  dialog->DetachTarget();
  dialog.reset();
  // The target is updated after the dialog whatever its result.
  Update();
  return result;
}

std::string TVexlaneIO::ExecuteOpenDialog(const std::string& InitialDir, const std::string& InitialFileName,
                                          bool AlwaysAnimate, int32_t FilterIndex, const std::string& ExtendedFilters,
                                          const std::string& Title, const std::string& Filter, int32_t DefaultFilter,
                                          int32_t LimitToFileType) {
  // The open dialogs never allow multiple selection, list images only, and receive the chosen
  // frame in Params().
  return VXRunFileDialog(this, false, InitialDir, InitialFileName, AlwaysAnimate, FilterIndex, ExtendedFilters, false,
                         Title, Filter, DefaultFilter, LimitToFileType, AutoAdjustDPI(), FilteredAdjustDPI(),
                         vxsfImagesOnly, &Params());
}

std::string TVexlaneIO::ExecuteOpenDialog(const std::string& Title, int32_t DefaultFilter, int32_t LimitToFileType,
                                          bool AlwaysAnimate) {
  // The short form passes empty folders, names and filters and filter index 0.
  return ExecuteOpenDialog("", "", AlwaysAnimate, 0, "", Title, "", DefaultFilter, LimitToFileType);
}

std::string TVexlaneIO::ExecuteSaveDialog(const std::string& InitialDir, const std::string& InitialFileName,
                                          bool AlwaysAnimate, int32_t FilterIndex, const std::string& ExtendedFilters,
                                          const std::string& Title, const std::string& Filter, int32_t DefaultFilter,
                                          int32_t LimitToFileType) {
  // The save dialogs pass no FrameTo, so no frame index is stored.
  return VXRunFileDialog(this, true, InitialDir, InitialFileName, AlwaysAnimate, FilterIndex, ExtendedFilters, false,
                         Title, Filter, DefaultFilter, LimitToFileType, AutoAdjustDPI(), FilteredAdjustDPI(),
                         vxsfImagesOnly, nullptr);
}

std::string TVexlaneIO::ExecuteSaveDialog(const std::string& Title, int32_t DefaultFilter, int32_t LimitToFileType,
                                          bool AlwaysAnimate) {
  return ExecuteSaveDialog("", "", AlwaysAnimate, 0, "", Title, "", DefaultFilter, LimitToFileType);
}

bool TVexlaneIO::DoPrintPreviewDialog(TVXDialogType DialogType, const std::string& TaskName, bool PrintAnnotations,
                                      const std::string& Caption) {
  if (fResetPrinter) {
    // When fResetPrinter is set, the printer is reselected first, and a failed reselection returns
    // false.
    if (!VXReselectPrinterForPreview()) return false;
  }
  if (!MakeConsistentBitmap(TVXPixelFormatSet())) return false;
  // Both conditions must hold to reject: 1×1 and empty images are refused, while 1×5 and 300×1 are
  // accepted.
  if (fVXBitmap->Width() <= 1 && fVXBitmap->Height() < 2) return false;
  // The dialog type is passed to the factory; it also chooses which form is named if creation
  // fails.
  std::unique_ptr<TVXIOPrintPreviewDialog> dialog = MakeDialog<TVXIOPrintPreviewDialog>(
      VXIODialogHooks.CreatePrintPreviewDialog,
      DialogType == vxdtMaxi ? "print preview dialog (TfvxPrnForm1)" : "print preview dialog (TfvxPrnForm2)", this,
      DialogType);
  TVXPrintPreviewSetup setup;
  setup.IO = this;
  setup.MeasureUnit = fDialogsMeasureUnit;
  setup.Font = fPreviewFontEnabled ? fPreviewFont.get() : VXGetDefaultDialogFont();
  setup.TaskName = TaskName;
  setup.PrintPreviewParams = &fPrintPreviewParams;
  setup.PrintAnnotations = PrintAnnotations;
  setup.Caption = Caption;
  dialog->Setup(setup);
  if (OnIOPreview) OnIOPreview(this, dialog->Form());
  return dialog->ShowModal();
}
