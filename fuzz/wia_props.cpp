// The image-acquisition client over our device manager with a scanner whose
// answers come from the input: its capabilities (any container type and any
// container bytes), its scan frame and its pages (any size, depth and pixel
// count). The manager turns them into items and properties with valid
// values; the client reads every property and its valid values on the
// device and on each item, sets a few, and transfers the pages.
//
// Input: a byte of flags (bit 0: the frame is answered, bit 1: settings are
// accepted, bits 2-3: pages waiting), then records. 'C' capability (16-bit),
// container type (16-bit), length byte and the container: the device's
// answer for that capability. 'F' four 16-bit values: the frame in
// hundredths of an inch. 'P' width, height (16-bit each), bits per pixel
// (byte) and a 16-bit pixel count: a page whose pixels are that many of the
// bytes left (repeated when fewer).
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "acquire/scan_device.h"
#include "acquire/twain_types.h"
#include "acquire/vxwia.h"
#include "acquire/wia_devmgr.h"
#include "core/bitmap.h"
#include "fuzz_devices.h"
#include "fuzz_library.h"

namespace {

uint16_t U16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }

struct TAnswers {
  bool Frame = false, Accept = false;
  int32_t Pages = 0;
  std::map<uint16_t, std::pair<uint16_t, std::vector<uint8_t>>> Caps;
  double Bounds[4] = {0, 0, 8.5, 11};
  std::vector<TVXScanFrame> Frames;
};

class TFuzzScanner : public TVXScanDevice {
 public:
  explicit TFuzzScanner(std::shared_ptr<TAnswers> A) : fA(std::move(A)) {}
  std::string ProductName() const override { return "Fuzz Scanner"; }
  std::string Manufacturer() const override { return "Fuzz"; }
  std::string ProductFamily() const override { return "Fuzz"; }
  uint16_t GetCapability(uint16_t Cap, uint16_t& ConType, std::vector<uint8_t>& Container) override {
    auto it = fA->Caps.find(Cap);
    if (it == fA->Caps.end()) return TWCC_CAPUNSUPPORTED;
    ConType = it->second.first;
    Container = it->second.second;
    return TWCC_SUCCESS;
  }
  uint16_t SetCapability(uint16_t Cap, uint16_t ConType, const uint8_t* Data, size_t Size) override {
    if (!fA->Accept) return TWCC_BADVALUE;
    fA->Caps[Cap] = {ConType, std::vector<uint8_t>(Data, Data + Size)};
    return TWCC_SUCCESS;
  }
  uint16_t GetFrame(double Frame[4]) override {
    if (!fA->Frame) return TWCC_BADPROTOCOL;
    for (int i = 0; i < 4; ++i) Frame[i] = fA->Bounds[i];
    return TWCC_SUCCESS;
  }
  uint16_t SetFrame(const double Frame[4]) override {
    if (!fA->Accept) return TWCC_BADVALUE;
    for (int i = 0; i < 4; ++i) fA->Bounds[i] = Frame[i];
    return TWCC_SUCCESS;
  }
  int32_t PagesWaiting() override { return fA->Pages; }
  bool ScanPage(TVXScanFrame& Page) override {
    if (fA->Pages <= 0) return false;
    --fA->Pages;
    Page = fA->Frames.empty() ? TVXScanFrame() : fA->Frames[size_t(fA->Pages) % fA->Frames.size()];
    return true;
  }
  void DropPages() override { fA->Pages = 0; }

 private:
  std::shared_ptr<TAnswers> fA;
};

std::shared_ptr<TAnswers> Parse(const uint8_t* data, size_t size) {
  auto a = std::make_shared<TAnswers>();
  if (size == 0) return a;
  a->Frame = data[0] & 1;
  a->Accept = data[0] & 2;
  a->Pages = (data[0] >> 2) & 3;
  size_t at = 1;
  while (at < size) {
    const uint8_t kind = data[at++];
    if (kind == 'C' && size - at >= 5) {
      const uint16_t cap = U16(data + at), con = U16(data + at + 2);
      const size_t n = std::min<size_t>(data[at + 4], size - at - 5);
      a->Caps[cap] = {con, std::vector<uint8_t>(data + at + 5, data + at + 5 + n)};
      at += 5 + n;
    } else if (kind == 'F' && size - at >= 8) {
      for (int i = 0; i < 4; ++i) a->Bounds[i] = int16_t(U16(data + at + 2 * i)) / 100.0;
      at += 8;
    } else if (kind == 'P' && size - at >= 7) {
      TVXScanFrame f;
      f.Width = U16(data + at) % 2048;
      f.Height = U16(data + at + 2) % 2048;
      f.BitsPerPixel = data[at + 4];
      const size_t count = std::min<size_t>(U16(data + at + 5), 1 << 16);
      at += 7;
      f.Pixels.resize(count);
      for (size_t i = 0; i < count && at < size; ++i) f.Pixels[i] = data[at + i % (size - at)];
      a->Frames.push_back(std::move(f));
    } else {
      break;
    }
  }
  return a;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  VXFuzzWithoutMachineDevices();
  VXFuzzStartLibrary(true, int64_t(1) << 16);
  static const PROPID kProps[] = {WIA_DIP_DEV_TYPE,      WIA_DPS_HORIZONTAL_BED_SIZE, WIA_DPS_VERTICAL_BED_SIZE,
                                  WIA_DPS_DOCUMENT_HANDLING_CAPABILITIES, WIA_DPS_DOCUMENT_HANDLING_SELECT,
                                  WIA_DPS_PAGES,         WIA_IPA_DATATYPE,            WIA_IPA_DEPTH,
                                  WIA_IPA_FORMAT,        WIA_IPA_TYMED,               WIA_IPA_PIXELS_PER_LINE,
                                  WIA_IPA_BYTES_PER_LINE, WIA_IPA_NUMBER_OF_LINES,    WIA_IPA_ITEM_SIZE,
                                  WIA_IPS_XRES,          WIA_IPS_YRES,                WIA_IPS_XPOS,
                                  WIA_IPS_YPOS,          WIA_IPS_XEXTENT,             WIA_IPS_YEXTENT,
                                  WIA_IPS_BRIGHTNESS,    WIA_IPS_CONTRAST,            WIA_IPS_THRESHOLD};
  VXWiaDevices::Reset();
  VXWiaDevices::AddScanner("Fuzz Scanner", "fuzz:0", 1, std::make_unique<TFuzzScanner>(Parse(data, size)));
  {
    TVXWia wia;
    TVXBitmap page;
    wia.ProcessingBitmap = &page;
    wia.SetOnGetPage([](TVXBitmap*, TIOParamsVals*&, int32_t, int32_t) {});
    if (wia.ConnectTo("Fuzz Scanner")) {
      for (PROPID p : kProps) wia.GetDeviceProperty(p);
      std::vector<TVXWiaItem*> items{wia.Device()};
      for (size_t i = 0; i < items.size() && i < 16; ++i)
        for (auto& c : items[i]->Children) items.push_back(c.get());
      for (TVXWiaItem* item : items) {
        for (PROPID p : kProps) {
          wia.GetItemProperty(p, item);
          TVXWiaAttrib attrib = 0;
          std::unique_ptr<TVXWiaValues> values;
          wia.GetItemPropertyAttrib(p, item, attrib, values);
          if (values)
            for (int32_t v = 0; v < values->count && v < 64; ++v) values->GetValues(v);
        }
        for (PROPID p : {WIA_IPS_XRES, WIA_IPS_XEXTENT, WIA_IPA_DEPTH, WIA_IPS_BRIGHTNESS})
          wia.SetItemProperty(p, int32_t(size * 37 % 1300), item);
      }
      wia.SetDeviceProperty(WIA_DPS_DOCUMENT_HANDLING_SELECT, 1);
      wia.Transfer(nullptr, true);  // the first image item, all its pages
    }
  }
  VXWiaDevices::Reset();
  return 0;
}
