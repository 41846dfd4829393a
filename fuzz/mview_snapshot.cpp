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

namespace {

// The work per input stays bounded: a compressed snapshot of a thousand
// bytes names tens of thousands of records, and every check after the load
// costs a parameter set (some kilobytes) per record, or, for the deletions,
// the square of the count. A viewer of more records is checked no further
// than its load.
constexpr int32_t kMostRecords = 64;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  VXFuzzStartLibrary(true, int64_t(1) << 16);
  TVexlaneMView v(nullptr);
  TVXMemStream in(data, int64_t(size));
  bool loaded = false;
  try {
    loaded = v.LoadSnapshot(&in);
  } catch (const EVXException&) {
  }
  if (v.ImageCount() > kMostRecords) return 0;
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
