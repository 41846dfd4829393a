// The thumbnail viewer's snapshot stream: the bytes loaded into a headless
// viewer, plain or with a compressed body; a loaded viewer is saved and
// loaded again with the same images, its parameter list stays in step, and
// its records can be deleted one by one.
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
  TVXMemStream in(data, int64_t(size));
  bool loaded = false;
  try {
    loaded = v.LoadSnapshot(&in);
  } catch (const EVXException&) {
  }
  if (v.GetMIO()->ParamsCount() != v.ImageCount()) std::abort();
  if (!loaded) return 0;
  for (bool compressed : {false, true}) {
    TMemoryStream out;
    try {
      v.SaveSnapshot(&out, true, compressed, true);
    } catch (const EVXException&) {
      return 0;  // loaded parameters the writer refuses
    }
    out.SetPosition(0);
    TVexlaneMView w(nullptr);
    if (!w.LoadSnapshot(&out) || w.ImageCount() != v.ImageCount()) std::abort();
  }
  // Deleting a record frees its stored images; the others stay readable.
  while (v.ImageCount() > 0) {
    v.DeleteImage(0);
    for (int32_t i = 0; i < v.ImageCount(); ++i) v.GetImageOriginalWidth(i);
  }
  return 0;
}
