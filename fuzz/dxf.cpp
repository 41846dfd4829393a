// DXF import: a drawing written to a temporary file and imported into a
// vector layer over a small bitmap.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/bitmap.h"
#include "fuzz_library.h"
#include "vect/vexlanevect.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  VXFuzzStartLibrary(true);
  static TVexlaneVect* vect = [] {
    auto* v = new TVexlaneVect(nullptr);
    v->VXBitmap()->Allocate(320, 200, vx24RGB);
    return v;
  }();
  static const std::string name = [] {
    const char* t = std::getenv("TMPDIR");
    return std::string(t && *t ? t : "/tmp") + "/vxfuzz-dxf-" + std::to_string(getpid()) + ".dxf";
  }();
  FILE* f = std::fopen(name.c_str(), "wb");
  if (f == nullptr) return 0;
  if (size > 0) std::fwrite(data, 1, size, f);
  std::fclose(f);
  vect->ImportDXF(name);
  vect->RemoveAllObjects();
  std::remove(name.c_str());
  return 0;
}
