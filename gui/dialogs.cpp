// The common dialogs.
#include "gui/dialogs.h"

#include "gui/display_pickers.h"
#include "winui/display.h"

#include <cstring>
#include <mutex>
#include <utility>

#include "platform/win_memory.h"
#include "winui/gdi_print.h"

#include "gui/display_dialogs.h"
#include "winui/display.h"

namespace {

// Guards both handler globals; Execute copies a handler under the lock and calls the copy after
// releasing it, so the lock is not held while a dialog is open.
std::mutex gLock;
TVXFileDialogHandler gFileHandler;
TVXPrinterSetupHandler gPrinterHandler;

// Only '/' separates folders, and the dot must come after the last one with a character between.
// So "a/b.txt" has an extension, while "a/.profile" and "a.d/b" do not.
bool HasExtension(const std::string& Path) {
  const size_t slash = Path.find_last_of('/');
  const size_t dot = Path.find_last_of('.');
  return dot != std::string::npos && (slash == std::string::npos || dot > slash + 1);
}

}  // namespace

// The old handler is returned so a caller can put it back later.
TVXFileDialogHandler VXSetFileDialogHandler(TVXFileDialogHandler Handler) {
  std::lock_guard g(gLock);
  return std::exchange(gFileHandler, std::move(Handler));
}

TVXPrinterSetupHandler VXSetPrinterSetupHandler(TVXPrinterSetupHandler Handler) {
  std::lock_guard g(gLock);
  return std::exchange(gPrinterHandler, std::move(Handler));
}

TOpenDialog::TOpenDialog(TComponent* AOwner) : TCommonDialog(AOwner), fFiles(std::make_unique<TStrings>()) {}
TOpenDialog::~TOpenDialog() = default;

bool TOpenDialog::Execute() {
  TVXFileDialogHandler h;
  {
    std::lock_guard g(gLock);
    h = gFileHandler;
  }
  // On a display without a handler, the platform's dialog a person answers.
  if (!h && VXCurrentDisplay()) h = VXRunPlatformFileDialog;
  TVXFileDialogRequest req;
  req.Save = IsSave();
  req.Title = fTitle;
  req.Filter = fFilter;
  req.InitialDir = fInitialDir;
  req.FileName = fFileName;
  req.DefaultExt = fDefaultExt;
  req.FilterIndex = fFilterIndex;
  req.Options = fOptions;
  // OnShow and OnClose fire even when no handler runs; OnClose comes before any result is stored.
  if (auto handler = OnShow) handler(this);
  TVXFileDialogAnswer answer;
  // An OK with no files counts as a cancel.
  const bool ok = h && h(req, answer) && !answer.Files.empty();
  if (auto handler = OnClose) handler(this);
  if (!ok) return false;
  fFiles->Clear();
  // Each f is a copy, so adding the extension leaves the answer untouched. Without
  // ofAllowMultiSelect only the first file is kept.
  for (std::string f : answer.Files) {
    // With DefaultExt "txt", "/home/a/notes" becomes "/home/a/notes.txt", and "/home/a/notes.md"
    // stays as it is.
    if (!fDefaultExt.empty() && !HasExtension(f)) f += "." + fDefaultExt;
    fFiles->Add(f);
    if (!(fOptions & VXOpenOptionBit(ofAllowMultiSelect))) break;
  }
  fFileName = fFiles->Strings(0);
  // An answer of 0 keeps the dialog's filter index.
  if (answer.FilterIndex > 0) fFilterIndex = answer.FilterIndex;
  return true;
}

bool TPrinterSetupDialog::Execute() {
  TVXPrinterSetupHandler h;
  {
    std::lock_guard g(gLock);
    h = gPrinterHandler;
  }
  // On a display a person answers.
  if (VXCurrentDisplay()) h = VXRunPrinterSetupForm;
  TPrinter* prn = Printer();
  TVXPrinterSetupRequest req;
  req.Printers = prn->Printers();
  // No printers: false, before OnShow fires.
  if (req.Printers.empty()) return false;
  const int index = prn->PrinterIndex();
  // An index out of range leaves req.Printer empty.
  if (index >= 0 && index < int(req.Printers.size())) req.Printer = req.Printers[size_t(index)];
  req.Orientation = prn->Orientation();
  // The paper and source in use, from the printer's settings.
  if (index >= 0 && index < int(req.Printers.size())) {
    std::string device, driver, port;
    HGLOBAL mode = nullptr;
    prn->GetPrinter(device, driver, port, mode);
    // The block is read only when it is large enough for a DEVMODEW.
    if (mode && GlobalSize(mode) >= sizeof(DEVMODEW))
      if (const auto* dm = static_cast<const DEVMODEW*>(GlobalLock(mode))) {
        if ((dm->dmFields & DM_PAPERWIDTH) && (dm->dmFields & DM_PAPERLENGTH)) {
          req.PaperWidth = dm->dmPaperWidth;
          req.PaperLength = dm->dmPaperLength;
        }
        if (dm->dmFields & DM_DEFAULTSOURCE) req.Source = dm->dmDefaultSource;
        GlobalUnlock(mode);
      }
    GlobalFree(mode);
  }
  if (auto handler = OnShow) handler(this);
  TVXPrinterSetupAnswer answer;
  // The answer starts as the current settings, so a handler that sets only some fields keeps the
  // rest.
  answer.Printer = req.Printer;
  answer.Orientation = req.Orientation;
  answer.PaperWidth = req.PaperWidth;
  answer.PaperLength = req.PaperLength;
  answer.Source = req.Source;
  const bool ok = h && h(req, answer);
  if (auto handler = OnClose) handler(this);
  if (!ok) return false;
  int chosen = -1;
  // The chosen printer is found by exact name; a name not in the list keeps the current printer,
  // but the orientation below is still applied.
  for (size_t i = 0; i < req.Printers.size(); ++i)
    if (req.Printers[i] == answer.Printer) {
      chosen = int(i);
      break;
    }
  if (chosen >= 0) {
    // The printer with the paper and source chosen: its settings as the
    // print jobs take them.
    DEVMODEW in;
    // The copy count is passed on so the new settings keep it; paper and source are added only
    // when the answer sets them.
    in.dmFields = DM_COPIES;
    in.dmCopies = short(prn->Copies());
    if (answer.PaperWidth > 0 && answer.PaperLength > 0) {
      in.dmFields |= DM_PAPERWIDTH | DM_PAPERLENGTH;
      in.dmPaperWidth = short(answer.PaperWidth);
      in.dmPaperLength = short(answer.PaperLength);
    }
    if (answer.Source > 0) {
      in.dmFields |= DM_DEFAULTSOURCE;
      in.dmDefaultSource = short(answer.Source);
    }
    DEVMODEW dm;
    HGLOBAL mode = nullptr;
    // DocumentPropertiesW merges the fields from in into the printer's settings and writes them to
    // dm; if it fails, mode stays null.
    if (DocumentPropertiesW(nullptr, nullptr, answer.Printer.c_str(), &dm, &in, DM_OUT_BUFFER | DM_IN_BUFFER) > 0)
      mode = GlobalAlloc(GHND, sizeof(DEVMODEW));
    if (void* p = mode ? GlobalLock(mode) : nullptr) {
      std::memcpy(p, &dm, sizeof dm);
      GlobalUnlock(mode);
    }
    prn->SetPrinter(answer.Printer, "", "", mode);
    GlobalFree(mode);
  }
  // The orientation is applied whether or not the printer was found.
  prn->SetOrientation(answer.Orientation);
  return true;
}
