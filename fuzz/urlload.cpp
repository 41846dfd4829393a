// URL loading's response handling: the bytes are a server's whole answer
// (status line, headers, body) to the I/O component's request for an image
// over HTTP, served from a socket on the loopback address for every request
// the load makes (fuzz_http.h), which the load takes as its proxy.
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/bitmap.h"
#include "core/settings.h"
#include "fuzz_http.h"
#include "fuzz_library.h"
#include "io/vexlaneio.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  VXFuzzStartLibrary(true, int64_t(1) << 16);
  VXGetGlobalSettings()->SetURLTimeout(2);
  const std::string proxy = VXFuzzServe(data, size);
  if (proxy.empty()) return 0;
  TVXBitmap bmp;
  TVexlaneIO io(nullptr);
  io.SetAttachedVXBitmap(&bmp);
  io.SetProxyAddress(proxy);
  io.LoadFromURL("http://vexlane.invalid/image");
  return 0;
}
