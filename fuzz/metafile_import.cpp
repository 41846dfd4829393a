// Metafiles loaded as pictures through the I/O component: drawn at the size
// the file gives (held to the load limit: the picture before anything is
// drawn, what the records paint as they draw), then at a size asked for with
// the alpha channel.
#include <cstddef>
#include <cstdint>

#include "core/bitmap.h"
#include "core/limits.h"
#include "core/streams.h"
#include "fuzz/fuzz_library.h"
#include "io/vexlaneio.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Pictures of at most 4 Mpixels, and loads of at most twice that.
  VXFuzzStartLibrary(true);
  VXGetGlobalSettings()->SetMaxLoadPixels(int64_t(1) << 23);
  for (int mode = 0; mode < 2; ++mode) {
    TVXMemStream in(data, int64_t(size));
    TVXBitmap target;
    TVexlaneIO io;
    io.SetAttachedVXBitmap(&target);
    try {
      if (mode == 0)
        io.LoadFromStreamFormat(&in, 10);
      else
        io.ImportMetafile(&in, 64, -1, true);
    } catch (const EVXLoadLimitExceeded&) {
      // Refused by the load limit.
    }
  }
  return 0;
}
