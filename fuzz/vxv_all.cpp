// Layers-and-objects stream: the probe, then the load into a vector layer.
#include <cstddef>
#include <cstdint>
#include <exception>

#include "core/streams.h"
#include "fuzz_library.h"
#include "vect/vexlanevect.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  VXFuzzStartLibrary(true);
  static TVexlaneVect* vect = new TVexlaneVect(nullptr);
  TVXMemStream in(data, int64_t(size));
  VXIsVxvAllStream(&in);
  try {
    vect->LoadFromStreamAll(&in);
  } catch (const std::exception&) {
    // a damaged layers part raises as the layers reader does
  }
  vect->RemoveAllObjects();
  vect->LayersClear();
  return 0;
}
