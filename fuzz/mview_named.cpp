// The thumbnail viewer's loads by file name: the bytes as a file whose
// extension the input's first byte picks, loaded by the multi-frame
// component (every frame, with the format found from the contents when the
// extension's reader refuses), as a list of names ("a|b", read at once, by
// contents, or when shown), one entry per frame loaded when shown, and as a
// named image of the viewer; every entry is then loaded. The viewer and its
// parameter list stay in step.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

#include "core/vxdefs.h"
#include "fuzz_library.h"
#include "fuzz_tree.h"
#include "mview/vexlanemio.h"
#include "mview/vexlanemview.h"

namespace {

void Check(bool Condition) {
  if (!Condition) __builtin_trap();
}

// Loads the first entries of the viewer as showing them would.
void LoadShown(TVexlaneMView& v) {
  for (int32_t i = 0; i < v.ImageCount() && i < 8; ++i) v.LoadImageNow(i);
  Check(v.GetMIO()->ParamsCount() == v.ImageCount());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  VXFuzzStartLibrary(true, int64_t(1) << 16);
  if (size < 1) return 0;
  static const char* const kExts[] = {".gif", ".tif", ".ico", ".dcx", ".dcm", ".avi", ".png", ".jpg",
                                      ".bmp", ".pcx", ".psd", ".cur", ".tga", ".pnm", ".wbmp", ""};
  const std::string name = VXFuzzScratchFolder("named") + kExts[data[0] % 16];
  std::ofstream(name, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(data + 1), std::streamsize(size - 1));
  const int how = (data[0] >> 4) % 4;
  try {
    TVexlaneMView v(nullptr);
    TVexlaneMIO* mio = v.GetMIO();
    switch (how) {
      case 0:
        mio->LoadFromFile(name, true);
        break;
      case 1:
        mio->LoadFromFiles(name + " | " + name, (data[0] & 0x40) != 0, (data[0] & 0x80) != 0);
        break;
      case 2:
        v.LoadFromFileOnDemand(name, false);
        break;
      default:
        v.SetImageFromFile(v.AppendImage(), name, data[0] >> 6);
        v.AppendImage(name);
        break;
    }
    Check(mio->ParamsCount() == v.ImageCount());
    LoadShown(v);
  } catch (const EVXException&) {
    // A reader's refusal raised to the caller.
  }
  return 0;
}
