// The open dialog's file preview over the headless system dialog: the bytes
// as a file of the dialog's folder, its extension picked by the first byte,
// selected in the dialog (which previews it: every frame as thumbnails or
// frame 0, the description lines, or only the parameters when the preview
// box is cleared), then the dialog is cancelled.
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <memory>
#include <string>

#include "core/settings.h"
#include "dialogs/opensavedlg.h"
#include "fuzz_library.h"
#include "fuzz_tree.h"
#include "gui/formdriver.h"
#include "gui/stdctrls.h"
#include "winui/headless.h"
#include "winui/win_filedlg.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  VXFuzzStartLibrary(true, int64_t(1) << 16);
  if (size < 1) return 0;
  static const char* const kExts[] = {".gif", ".tif", ".jpg", ".png", ".ico", ".dcx", ".bmp", ".avi",
                                      ".psd", ".pcx", ".dcm", ".tga", ".wmf", ".lyr", ".mpg", ".xyz"};
  const std::string folder = VXFuzzScratchFolder("open");
  std::filesystem::create_directories(folder);
  const std::string file = std::string("f") + kExts[data[0] % 16];
  std::ofstream(folder + "/" + file, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(data + 1), std::streamsize(size - 1));
  static TOpenVexlaneDialog* dialog = [] {
    VXHeadless::Reset();
    VXHeadless::SetClock(0);
    VXFormDriver::Reset();
    return new TOpenVexlaneDialog();
  }();
  dialog->SetInitialDir(folder);
  dialog->SetShowAllFrames((data[0] & 0x10) != 0);
  const bool preview = (data[0] & 0x20) == 0;
  VXHeadless::OnFileDialog([&](VXHeadless::TVXFileDialogRun& run) {
    if (dialog->PreviewCheckBox()) dialog->PreviewCheckBox()->SetChecked(preview);
    run.SelectFiles({file});
    VXFormDriver::Settle();
    run.Cancel();
  });
  dialog->Execute();
  return 0;
}
