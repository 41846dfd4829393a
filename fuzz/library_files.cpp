// The library's own files (vector objects, layers, layers and objects) loaded
// by the I/O component without a viewer: read, merged and drawn into a plain
// image in a temporary vector-object layer.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <string>

#include "core/bitmap.h"
#include "fuzz_library.h"
#include "io/vexlaneio.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  VXFuzzStartLibrary(true, int64_t(1) << 16);
  static const std::string file = "/tmp/vx_fuzz_library_files_" + std::to_string(::getpid());
  if (FILE* f = std::fopen(file.c_str(), "wb")) {
    if (size > 0) std::fwrite(data, 1, size, f);
    std::fclose(f);
  } else {
    return 0;
  }
  for (int32_t type : {25, 26, 27}) {
    TVXBitmap target;
    target.Allocate(4, 3, vx24RGB);
    auto io = TVexlaneIO::CreateFromBitmap(&target);
    try {
      io->LoadFromFileFormat(file, type);
    } catch (const std::exception&) {
      // a damaged layers part raises as the layers reader does
    }
  }
  std::remove(file.c_str());
  return 0;
}
