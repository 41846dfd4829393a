// The thumbnail viewer's multi-frame loads: the bytes detected and read
// frame by frame into a headless viewer (GIF frames composed on their
// logical screen, TIFF, ICO, DCX and DICOM pages), then again with
// malformed TIFF pages kept, after an image that takes the insertion point.
// Whatever the input, the viewer and its parameter list stay in step.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "core/streams.h"
#include "fuzz_library.h"
#include "mview/vexlanemio.h"
#include "mview/vexlanemview.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  VXFuzzStartLibrary(true, int64_t(1) << 16);
  TVexlaneMView v(nullptr);
  TVexlaneMIO* mio = v.GetMIO();
  for (bool malformed : {false, true}) {
    TVXMemStream in(data, int64_t(size));
    mio->SetAllowMalformedPages(malformed);
    mio->SetNativePixelFormat(malformed);
    try {
      mio->LoadFromStream(&in);
    } catch (const std::exception&) {
    }
    if (mio->ParamsCount() != v.ImageCount()) std::abort();
    if (!malformed) {
      v.AppendImage();
      v.SelectImage(0);
    }
  }
  return 0;
}
