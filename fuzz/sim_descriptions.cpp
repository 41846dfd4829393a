// The simulators' description files: the input's first byte picks the
// reader (a TWAIN source, a TWAIN source as a scanner device, an
// image-acquisition scanner, a capture device), the rest is the JSON text.
// A description is either refused with EVXException or gives a device whose
// capabilities, frame, properties and formats can all be read.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "acquire/dshow_sim.h"
#include "acquire/twain_sim.h"
#include "acquire/twain_types.h"
#include "acquire/vxds.h"
#include "acquire/vxwia.h"
#include "acquire/wia_sim.h"
#include "core/vxdefs.h"
#include "fuzz_devices.h"
#include "fuzz_library.h"

namespace {

void ReadDevice(TVXScanDevice& d) {
  for (uint16_t cap : {ICAP_XRESOLUTION, ICAP_PIXELTYPE, ICAP_BITDEPTH, ICAP_XFERMECH, CAP_FEEDERENABLED,
                       ICAP_PHYSICALWIDTH, CAP_XFERCOUNT, ICAP_BRIGHTNESS}) {
    uint16_t con = 0;
    std::vector<uint8_t> c;
    if (d.GetCapability(cap, con, c) == 0 && !c.empty()) d.SetCapability(cap, con, c.data(), c.size());
  }
  double frame[4];
  if (d.GetFrame(frame) == 0) d.SetFrame(frame);
  d.Open();
  for (int i = 0; i < 3 && d.PagesWaiting() > 0; ++i) {
    TVXScanFrame page;
    try {
      if (!d.ScanPage(page)) break;
    } catch (const EVXException&) {
      break;  // a page file that cannot be read
    }
  }
  d.DropPages();
  d.Close();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  VXFuzzWithoutMachineDevices();
  VXFuzzStartLibrary(true, int64_t(1) << 16);
  if (size < 1) return 0;
  const std::string json(reinterpret_cast<const char*>(data + 1), size - 1);
  try {
    switch (data[0] % 4) {
      case 0:
        VXTwainSim::Reset();
        VXTwainSim::AddSource(json);
        VXTwainSim::NextBatch();
        break;
      case 1: {
        TVXTwainSourceScript script;
        std::unique_ptr<TVXScanDevice> d = VXTwainSim::MakeDevice(json, &script);
        if (d) ReadDevice(*d);
        break;
      }
      case 2: {
        VXWiaSim::Reset();
        VXWiaSim::AddScanner(json);
        TVXWia wia;
        if (wia.ConnectTo(0)) {
          for (PROPID p : {WIA_DIP_DEV_NAME, WIA_DPS_HORIZONTAL_BED_SIZE, WIA_DPS_DOCUMENT_HANDLING_CAPABILITIES})
            wia.GetDeviceProperty(p);
          wia.GetItemProperty(WIA_IPS_XRES, nullptr);
        }
        break;
      }
      default: {
        VXDShowSim::Reset();
        VXDShowSim::AddVideoInput(json);
        TVXDirectShow ds;
        if (!ds.VideoInputs().empty()) {
          ds.SetVideoInput(0);
          ds.Connect();
          for (int32_t i = 0; i < ds.VideoFormatsCount(); ++i) ds.GetVideoFormats(i);
          ds.VideoInputSources();
          ds.Disconnect();
        }
        break;
      }
    }
  } catch (const EVXException&) {
    // A description the simulator refuses.
  }
  VXTwainSim::Reset();
  VXWiaSim::Reset();
  VXDShowSim::Reset();
  return 0;
}
