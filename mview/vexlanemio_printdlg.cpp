// The multi-image I/O component's print dialog, reached through the dialogs
// library's seam (io/dialog_hooks.h).
#include "core/settings.h"
#include "core/vxdefs.h"
#include "gui/printers.h"
#include "io/dialog_hooks.h"
#include "io/print_page.h"
#include "io/printparams.h"
#include "mview/vexlanemio.h"

// Shows the multi-image print preview dialog, which is built through a factory hook that the
// dialogs library fills in. When a printer reset is pending, it first reselects the printer and
// returns false if that fails. It throws when the hook is unset or the hook makes no dialog.
// Thumbnail printing is switched on in the member preview parameters before setup. The dialog then
// gets this object, the custom font (or the default dialog font when the custom one is disabled),
// the measure unit, the parameters and the caption, and its modal result is returned.
bool TVexlaneMIO::DoPrintPreviewDialog(const std::string& TaskName, bool PrintAnnotations, const std::string& Caption,
                                       bool ThumbnailPrinting) {
  if (fResetPrinter) {
    if (!VXReselectPrinterForPreview()) return false;
  }
  if (!VXIODialogHooks.CreateMultiPrintPreviewDialog)
    throw EVXException("The print preview dialog (TfvxPrnForm3) needs the dialogs library, which is not linked");
  std::unique_ptr<TVXIOMultiPrintPreviewDialog> dialog = VXIODialogHooks.CreateMultiPrintPreviewDialog(this);
  if (!dialog) throw EVXException("The dialogs library made no print preview dialog (TfvxPrnForm3)");
  if (ThumbnailPrinting) fPrintPreviewParams->SetPrintThumbnails(true);
  TVXMultiPrintPreviewSetup setup;
  setup.MIO = this;
  setup.Font = fPreviewFontEnabled ? fPreviewFont.get() : VXGetDefaultDialogFont();
  setup.TaskName = TaskName;
  setup.MeasureUnit = fDialogsMeasureUnit;
  setup.PrintPreviewParams = fPrintPreviewParams.get();
  setup.PrintAnnotations = PrintAnnotations;
  setup.Caption = Caption;
  dialog->Setup(setup);
  return dialog->ShowModal();
}
