// The print preview's load by name: a thumbnail viewer that keeps reduced
// images holds one entry named after a file with the input's bytes (its
// extension picked by the first byte); the print preview of the viewer
// loads the selected entry from its file by name for the page, draws the
// page, and is cancelled. A headless PDF printer of the target's own is the
// printer.
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string>

#include "dialogs/prnform3.h"
#include "fuzz_library.h"
#include "fuzz_tree.h"
#include "gui/buttons.h"
#include "gui/formdriver.h"
#include "core/streams.h"
#include "gui/printers.h"
#include "io/fileformats.h"
#include "mview/vexlanemio.h"
#include "mview/vexlanemview.h"
#include "winui/headless.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  VXFuzzStartLibrary(true, int64_t(1) << 16);
  if (size < 1) return 0;
  static const bool printer = [] {
    VXHeadless::Reset();
    VXHeadless::SetClock(0);
    VXFormDriver::Reset();
    VXHeadless::ClearPrinters();
    VXHeadless::UseCUPS(false);
    VXHeadless::AddPDFPrinter("Fuzz PDF", VXFuzzScratchFolder("print.pdf"), 8.5, 11, 50);
    SetPrinter(new TPrinter);
    return true;
  }();
  (void)printer;
  static const char* const kExts[] = {".jpg", ".png", ".gif", ".tif", ".bmp", ".psd", ".pcx", ".ico"};
  const std::string name = VXFuzzScratchFolder("print-image") + kExts[data[0] % 8];
  std::ofstream(name, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(data + 1), std::streamsize(size - 1));
  // The dialog costs more than any load: only contents of a known format go
  // through it (others fail the same load in the I/O targets).
  TVXMemStream contents(data + 1, int64_t(size - 1));
  if (VXFindStreamFormat(&contents) == 0) return 0;
  TVexlaneMView v(nullptr);
  v.SetStoreType(vxtThumb);
  v.AppendImage(name);
  if (v.ImageCount() == 0) return 0;
  v.SetSelectedImage(0);
  VXFormDriver::OnModal<TfvxPrnForm3>([](TfvxPrnForm3* F) {
    VXFormDriver::Advance(750);
    VXFormDriver::Click(F->btnCancel);
  });
  try {
    v.GetMIO()->DoPrintPreviewDialog("Fuzz", false, "", false);
  } catch (const std::exception&) {
    VXFormDriver::Reset();  // a form its handler could not close
  }
  return 0;
}
