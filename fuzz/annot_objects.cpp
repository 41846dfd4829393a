// Wang marks turned into vector objects, drawn onto a small image and turned
// back into marks.
#include <cstddef>
#include <cstdint>

#include "core/bitmap.h"
#include "fuzz_library.h"
#include "io/annotations.h"
#include "vect/vexlanevect.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  VXFuzzStartLibrary(true, int64_t(1) << 16);
  TVXImagingAnnot marks;
  marks.LoadFromStandardBuffer(data, int64_t(size));
  TVexlaneVect layer(nullptr);
  marks.CopyToTVexlaneVect(&layer);
  TVXBitmap target;
  target.Allocate(16, 12, vx24RGB);
  marks.DrawToBitmap(&target, false);
  TVXImagingAnnot back;
  back.CopyFromTVexlaneVect(&layer);
  (void)back.SaveToStandardBuffer();
  return 0;
}
