// The multi-image I/O component's print dialog, reached through the dialogs
// library's seam (io/dialog_hooks.h).
#include "core/settings.h"
#include "core/vxdefs.h"
#include "gui/printers.h"
#include "io/dialog_hooks.h"
#include "io/printparams.h"
#include "mview/vexlanemio.h"
#include "winui/win_msgbox.h"

namespace {

// The current printer selected again, with its copies, orientation and
// title kept; raises when there is no printer.
void ReselectPrinter() {
  TPrinter* p = Printer();
  const int copies = p->Copies();
  const TPrinterOrientation orientation = p->Orientation();
  const std::string title = p->Title();
  p->Refresh();
  const int index = p->PrinterIndex();
  if (index < 0) throw EPrinter("No printer is configured");
  p->SetPrinterIndex(index);
  p->SetCopies(copies);
  p->SetOrientation(orientation);
  p->SetTitle(title);
}

}  // namespace

bool TVexlaneMIO::DoPrintPreviewDialog(const std::string& TaskName, bool PrintAnnotations, const std::string& Caption,
                                       bool ThumbnailPrinting) {
  if (fResetPrinter) {
    try {
      ReselectPrinter();
    } catch (const std::exception&) {
      MessageBoxW(nullptr,
                  "The Print Preview could not be displayed because a printer has not been configured on this "
                  "computer.",
                  "Error", MB_OK | MB_ICONERROR);
      return false;
    }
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
