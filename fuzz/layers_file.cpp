// Layers loaded by file name into a headless viewer: the bytes as a file
// whose extension the first byte picks (the layers file, the layers and
// objects file, the vector-object file, PSD with its layers, or a plain
// image), added as a layer at a place, made a new layer, and read as the
// viewer's layers file. The viewer always keeps a current layer among its
// layers.
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string>

#include "core/bitmap.h"
#include "fuzz_library.h"
#include "fuzz_tree.h"
#include "io/params.h"
#include "io/vexlaneio.h"
#include "view/vexlaneview.h"

namespace {

void Check(bool Condition) {
  if (!Condition) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  VXFuzzStartLibrary(true, int64_t(1) << 16);
  if (size < 1) return 0;
  static const char* const kExts[] = {".lyr", ".all", ".vxv", ".psd", ".png", ".gif", ".tif", ".bmp"};
  const std::string name = VXFuzzScratchFolder("layers") + kExts[data[0] % 8];
  std::ofstream(name, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(data + 1), std::streamsize(size - 1));
  TVexlaneView v(nullptr);
  v.VXBitmap()->Allocate(8, 6, vx24RGB);
  v.IO()->Params().SetPSD_LoadLayers((data[0] & 8) != 0);
  try {
    switch ((data[0] >> 4) % 3) {
      case 0: v.LayersAdd(name, int32_t(int8_t(data[0])), 3); break;
      case 1: v.LayersCreateFromFile(name); break;
      default: v.LayersLoadFromFile(name); break;
    }
  } catch (const std::exception&) {
    // A damaged file raises from its reader.
  }
  Check(v.LayersCount() >= 1 && v.LayersCurrent() >= 0 && v.LayersCurrent() < v.LayersCount());
  return 0;
}
