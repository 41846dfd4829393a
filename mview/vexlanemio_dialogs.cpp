// TVexlaneMIO's dialogs: the save-parameters preview for one image or all
// of them, and the open and save file dialogs, reached through the dialog
// seam (io/dialog_hooks.h) that the dialogs library fills at start-up.
#include <algorithm>
#include <memory>
#include <string>

#include "core/bitmap.h"
#include "core/settings.h"
#include "gui/graphics.h"
#include "io/dialog_hooks.h"
#include "io/params.h"
#include "mview/vexlanemio.h"
#include "mview/vexlanemview.h"

namespace {

// The hook's dialog, or EVXException naming it when the dialogs library is
// not there or made none.
template <class T, class Make>
std::unique_ptr<T> MakeDialog(Make Factory, const char* Name, TComponent* Owner) {
  // Each dialog comes from a factory hook. An empty factory and a factory that returns null raise
  // different messages, so a caller gets either a non-null dialog or an EVXException.
  if (!Factory) throw EVXException(std::string("The ") + Name + " needs the dialogs library, which is not linked");
  std::unique_ptr<T> dialog = Factory(Owner);
  if (!dialog) throw EVXException(std::string("The dialogs library made no ") + Name);
  return dialog;
}

}  // namespace

// OnDoPreviews runs before idx is resolved, so a handler sees the call even when the
// selected-images case later fails with no viewer or no selection.
bool TVexlaneMIO::DoPreviews(int32_t idx, TPreviewParams pp) {
  bool handled = false;
  if (OnDoPreviews) OnDoPreviews(this, handled);
  TVexlaneMView* mv = fVexlaneMView;
  // All images are previewed through the parameters of image 0, because max(0, -1) is 0. The
  // compression information is then spread to the others after the dialog closes.
  if (idx == VXM_ALL_IMAGES) {
    idx = -1;
  } else if (idx == VXM_SELECTED_IMAGES) {
    if (mv == nullptr) return false;
    // In single display mode the visible frame counts as the selection; otherwise the selected
    // image does. A negative result means no image, so the call fails.
    idx = mv->DisplayMode() == mdSingle ? mv->VisibleFrame() : mv->SelectedImage();
    if (idx < 0) return false;
  }
  // A handled preview reports success only after the selected-images case has resolved to a real
  // image.
  if (handled) return true;
  if (mv == nullptr) return false;
  // An image that does not exist has no parameters to show.
  if (idx >= mv->ImageCount()) return false;
  // When images exist but none is selected, image 0 is selected first, so GetVXBitmap has a
  // current image to return.
  if (mv->ImageCount() > 0 && mv->SelectedImage() < 0) mv->SetSelectedImage(0);
  TVXBitmap* current = mv->GetVXBitmap();
  if (current == nullptr || current->IsEmpty()) return false;
  TIOParamsVals* params = GetParams(std::max(0, idx));
  if (params == nullptr) return false;
  // The form shows a device bitmap of its own, copied from the viewer's.
  TVXBitmap shown(current);
  // Any pixel format other than vx24RGB and vx1g is converted to vx24RGB, only on the copy, so the
  // viewer's bitmap stays as it was.
  if (shown.PixelFormat() != vx24RGB && shown.PixelFormat() != vx1g) shown.SetPixelFormat(vx24RGB);
  std::unique_ptr<TVXIOPreviewsDialog> dialog = MakeDialog<TVXIOPreviewsDialog>(
      VXIODialogHooks.CreatePreviewsDialog, "save-parameters preview dialog (TfIOPreviews)", this);
  // The form lets go of the copy and is released however the run ends.
  struct TRelease {
    std::unique_ptr<TVXIOPreviewsDialog>& Dialog;
    // On the normal path the dialog has already been detached and reset below, so this does
    // nothing. On an exception it detaches the form from the stack copy before the copy goes away.
    ~TRelease() {
      if (!Dialog) return;
      Dialog->DetachTarget();
      Dialog.reset();
    }
  } release{dialog};

  TVXIOPreviewsSetup setup;
  // Each option is the bit 1 << its enumerator, so an enumerator of 3 would test mask 8.
  setup.DefaultLockPreview = fPreviewsParams & (1u << ioppDefaultLockPreview);
  setup.ApplyButton = fPreviewsParams & (1u << ioppApplyButton);
  setup.Params = params;
  setup.Simplified = fSimplifiedParamsDialogs;
  setup.DitherMethod = fDefaultDitherMethod;
  setup.Font = fPreviewFontEnabled ? fPreviewFont.get() : VXGetDefaultDialogFont();
  setup.Target = &shown;
  setup.Viewer = mv;
  dialog->Setup(setup);
  bool result = false;
  // A dialog that rejects pp is never shown, and the call returns false. Detach, compression
  // duplication and Update still run.
  if (dialog->SetPreviewParams(pp)) result = dialog->ShowModal();
  dialog->DetachTarget();
  dialog.reset();
  if (idx < 0) DuplicateCompressionInfo();
  Update();
  return result;
}

std::string TVexlaneMIO::ExecuteOpenDialog(const std::string& InitialDir, const std::string& InitialFileName,
                                           bool AlwaysAnimate, int32_t FilterIndex,
                                           const std::string& ExtendedFilters, bool MultiSelect,
                                           const std::string& Title, const std::string& Filter,
                                           int32_t DefaultFilter, int32_t LimitToFileType) {
  // The false argument selects the open dialog. The viewer's DPI adjustment settings are passed
  // along.
  return VXRunFileDialog(this, false, InitialDir, InitialFileName, AlwaysAnimate, FilterIndex, ExtendedFilters,
                         MultiSelect, Title, Filter, DefaultFilter, LimitToFileType, AutoAdjustDPI(),
                         FilteredAdjustDPI(), vxsfImagesAndVideos, nullptr);
}

std::string TVexlaneMIO::ExecuteOpenDialog(const std::string& Title, int32_t DefaultFilter, int32_t LimitToFileType,
                                           bool AlwaysAnimate, bool MultiSelect) {
  // The short form leaves the initial directory, file name, extended filters and filter empty, and
  // uses filter index 0.
  return ExecuteOpenDialog("", "", AlwaysAnimate, 0, "", MultiSelect, Title, "", DefaultFilter, LimitToFileType);
}

std::string TVexlaneMIO::ExecuteSaveDialog(const std::string& InitialDir, const std::string& InitialFileName,
                                           bool AlwaysAnimate, int32_t FilterIndex,
                                           const std::string& ExtendedFilters, const std::string& Title,
                                           const std::string& Filter, int32_t DefaultFilter,
                                           int32_t LimitToFileType) {
  // The true argument selects the save dialog. Multiple selection is always off for saving.
  return VXRunFileDialog(this, true, InitialDir, InitialFileName, AlwaysAnimate, FilterIndex, ExtendedFilters, false,
                         Title, Filter, DefaultFilter, LimitToFileType, AutoAdjustDPI(), FilteredAdjustDPI(),
                         vxsfImagesAndVideos, nullptr);
}

std::string TVexlaneMIO::ExecuteSaveDialog(const std::string& Title, int32_t DefaultFilter, int32_t LimitToFileType,
                                           bool AlwaysAnimate) {
  return ExecuteSaveDialog("", "", AlwaysAnimate, 0, "", Title, "", DefaultFilter, LimitToFileType);
}
