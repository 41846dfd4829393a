// The thumbnail viewer's loads over HTTP: the bytes are a server's whole
// answer (status line, headers, body), served on the loopback address
// (fuzz_http.h) that the viewer's multi-frame component names as its proxy.
// The multi-frame component loads every frame of the answer into a headless
// viewer, and an image of the viewer is set from the same address; the
// viewer and its parameter list stay in step.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/settings.h"
#include "fuzz_http.h"
#include "core/vxdefs.h"
#include "fuzz_library.h"
#include "mview/vexlanemio.h"
#include "mview/vexlanemview.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  VXFuzzStartLibrary(true, int64_t(1) << 16);
  VXGetGlobalSettings()->SetURLTimeout(2);
  const std::string proxy = VXFuzzServe(data, size);
  if (proxy.empty()) return 0;
  TVexlaneMView v(nullptr);
  TVexlaneMIO* mio = v.GetMIO();
  mio->SetProxyAddress(proxy);
  try {
    mio->LoadFromURL("http://vexlane.invalid/frames");
    if (mio->ParamsCount() != v.ImageCount()) std::abort();
    const int32_t idx = v.AppendImage();
    v.SetImageFromFile(idx, "http://vexlane.invalid/image");
  } catch (const EVXException&) {
    // A reader's refusal raised to the caller.
  }
  if (mio->ParamsCount() != v.ImageCount()) std::abort();
  return 0;
}
