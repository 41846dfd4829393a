// TWAIN acquisitions whose source hands over what the input says: the
// engine talks to our source manager and a simulated source through the
// module's entry, as it does with any source manager, and the entry puts
// the input in place of the source's answers to the image triplets: the
// image information, the DIB handle of a native transfer and the file of a
// file transfer. Single images and batches, native, file and memory modes.
//
// Input: a byte of mode (bits 0-1: native, file, memory; bit 2: a batch;
// bit 3: the library's pixel formats; bits 4-5: pages), the image
// information (resolutions, width, length as signed 32-bit, samples, bits
// per pixel, planar, pixel type, compression: 24 bytes), then the bytes of
// each transfer's DIB or file.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "acquire/twain_dsm.h"
#include "acquire/twain_engine.h"
#include "acquire/twain_params.h"
#include "acquire/twain_sim.h"
#include "core/bitmap.h"
#include "core/settings.h"
#include "fuzz_devices.h"
#include "fuzz_library.h"
#include "fuzz_tree.h"
#include "io/params.h"
#include "winui/win_module.h"

namespace {

struct TScript {
  bool HaveInfo = false;
  TW_IMAGEINFO Info{};
  std::vector<uint8_t> Bytes;  // each transfer's DIB or file
  std::string FileName;        // of the file transfer the engine set up
};
TScript gScript;

int32_t I32(const uint8_t* p) {
  return int32_t(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24);
}

uint16_t Entry(TW_IDENTITY* pOrigin, TW_IDENTITY* pDest, uint32_t DG, uint16_t DAT, uint16_t MSG, TW_MEMREF pData) {
  const uint16_t rc = VXTWDSMEntry(pOrigin, pDest, DG, DAT, MSG, pData);
  if (DG == DG_CONTROL && DAT == DAT_SETUPFILEXFER && MSG == MSG_SET && pData)
    gScript.FileName.assign(static_cast<TW_SETUPFILEXFER*>(pData)->FileName,
                            strnlen(static_cast<TW_SETUPFILEXFER*>(pData)->FileName, 255));
  if (DG != DG_IMAGE || !pData) return rc;
  if (DAT == DAT_IMAGEINFO && MSG == MSG_GET && rc == TWRC_SUCCESS && gScript.HaveInfo)
    *static_cast<TW_IMAGEINFO*>(pData) = gScript.Info;
  if (DAT == DAT_IMAGENATIVEXFER && rc == TWRC_XFERDONE) {
    auto* h = static_cast<TW_HANDLE*>(pData);
    if (*h) GlobalFree(*h);
    *h = GlobalAlloc(GHND, gScript.Bytes.size());
    if (*h && !gScript.Bytes.empty()) {
      std::memcpy(GlobalLock(*h), gScript.Bytes.data(), gScript.Bytes.size());
      GlobalUnlock(*h);
    }
  }
  return rc;
}

uint16_t FileEntry(TW_IDENTITY* pOrigin, TW_IDENTITY* pDest, uint32_t DG, uint16_t DAT, uint16_t MSG,
                   TW_MEMREF pData) {
  const uint16_t rc = Entry(pOrigin, pDest, DG, DAT, MSG, pData);
  if (DG == DG_IMAGE && DAT == DAT_IMAGEFILEXFER && rc == TWRC_XFERDONE && !gScript.FileName.empty())
    std::ofstream(gScript.FileName, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(gScript.Bytes.data()), std::streamsize(gScript.Bytes.size()));
  return rc;
}

// A small grey page for the simulated source (its pixels are replaced).
const std::string& PageFile() {
  static const std::string file = [] {
    const std::string f = VXFuzzScratchFolder("twain-page.pgm");
    std::ofstream(f, std::ios::binary) << "P5\n4 3\n255\n" << std::string(12, '\x80');
    return f;
  }();
  return file;
}

std::string SourceJson(int Pages) {
  std::string pages;
  for (int i = 0; i < Pages; ++i) pages += std::string(i ? ", " : "") + "\"" + PageFile() + "\"";
  const std::string all = R"(["ONEVALUE", "ENUMERATION", "RANGE"])";
  auto cap = [&](int Cap, const std::string& Get) {
    return "\"" + std::to_string(Cap) + "\": {\"Get\": " + Get + ", \"Set\": " + all + "}";
  };
  return "{\"ProductName\": \"Fuzz Source\", \"Manufacturer\": \"Fuzz\", \"ProductFamily\": \"Fuzz\", \"Caps\": {" +
         cap(ICAP_XFERMECH, R"({"ConType": "ENUMERATION", "ItemType": "UINT16", "Items": [0, 1, 2], "Current": 0, "Default": 0})") +
         ", " + cap(ICAP_PIXELTYPE, R"({"ConType": "ENUMERATION", "ItemType": "UINT16", "Items": [0, 1, 2], "Current": 1, "Default": 1})") +
         ", " + cap(CAP_XFERCOUNT, R"({"ConType": "ONEVALUE", "ItemType": "INT16", "Value": -1})") +
         ", " + cap(ICAP_UNITS, R"({"ConType": "ONEVALUE", "ItemType": "UINT16", "Value": 0})") +
         "}, \"Pages\": [" + pages + "], \"FileFormat\": 2}";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  VXFuzzWithoutMachineDevices();
  VXFuzzStartLibrary(true, int64_t(1) << 16);
  constexpr size_t kHead = 1 + 24;
  if (size < kHead) return 0;
  const int mode = data[0] & 3;
  const bool batch = data[0] & 4, native = data[0] & 8;
  const int pages = 1 + ((data[0] >> 4) & 3);
  gScript = TScript();
  gScript.HaveInfo = !(data[0] & 0x40);
  TW_IMAGEINFO& i = gScript.Info;
  i.XResolution = TW_FIX32{int16_t(data[1] | data[2] << 8), 0};
  i.YResolution = TW_FIX32{int16_t(data[3] | data[4] << 8), 0};
  i.ImageWidth = I32(data + 5) % 5000;
  i.ImageLength = I32(data + 9) % 5000;
  i.SamplesPerPixel = int16_t(data[13] % 5);
  i.BitsPerPixel = int16_t(data[14] | data[15] << 8);
  for (int b = 0; b < 8; ++b) i.BitsPerSample[b] = int16_t(data[16] % 17);
  i.Planar = data[17] & 1;
  i.PixelType = int16_t(data[18] % 10);
  i.Compression = data[19] % 4;
  // data[20..24]: reserved for later fields.
  gScript.Bytes.assign(data + kHead, data + size);

  VXTwainSim::Reset();
  VXModules::Register("TWAIN_32.DLL", {{"DSM_Entry", reinterpret_cast<FARPROC>(mode == 1 ? &FileEntry : &Entry)}});
  VXGetGlobalSettings()->SetReleaseTwainResources(false);
  try {
    VXTwainSim::AddSource(SourceJson(pages));
  } catch (const std::exception&) {
    return 0;
  }
  {
    TVXTwainParams p(nullptr);
    p.SetVisibleDialog(false);
    p.SetBufferedTransfer(mode == 2);
    p.SetUseMemoryHandle(mode == 2);
    p.SetFileTransfer(mode == 1);
    TVXBitmap b;
    TIOParamsVals io;
    int got = 0;
    if (batch)
      VXTW_Acquire(&b, true, &p, [&](TVXBitmap*, TIOParamsVals*&, int32_t, int32_t) { ++got; }, &io, nullptr,
                   &p.TwainShared, nullptr, native);
    else
      VXTW_Acquire(&b, false, &p, {}, &io, nullptr, &p.TwainShared, nullptr, native);
    if (got > pages) __builtin_trap();
  }
  VXModules::Register("TWAIN_32.DLL", {{"DSM_Entry", reinterpret_cast<FARPROC>(&VXTWDSMEntry)}});
  VXTwainSim::Reset();
  return 0;
}
