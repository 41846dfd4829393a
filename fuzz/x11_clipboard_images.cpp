// Images another program offers on the desktop's clipboard: the bytes as a
// PNG or a BMP file (the first byte chooses), made into the packed DIB that
// is pasted, and that DIB back into the PNG and BMP files offered.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "x11/clipboard_images.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  std::vector<uint8_t> dib, png, bmp;
  const bool read = data[0] % 2 == 0 ? VXPNGToDIB(data + 1, size - 1, dib) : VXBMPToDIB(data + 1, size - 1, dib);
  // A DIB that did not come from a file is tried as it is.
  if (!read) dib.assign(data + 1, data + size);
  VXDIBToPNG(dib.data(), dib.size(), png);
  VXDIBToBMP(dib.data(), dib.size(), bmp);
  return 0;
}
