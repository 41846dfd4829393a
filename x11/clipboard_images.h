// The images the desktop's clipboard exchanges with other programs, made
// from and into the packed DIBs (CF_DIB) of the process's clipboard: PNG
// and BMP files. Other programs' bytes are checked before anything is
// allocated for them.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

// The largest picture taken from another program, in pixels.
constexpr int64_t VXClipboardImagePixelLimit = int64_t(1) << 28;

// A PNG file (8-bit RGB) of a packed DIB: 1, 4 and 8 bits with a colour
// table, 24 and 32 bits (BI_RGB; the fourth byte is not read), bottom-up or
// top-down. False for a DIB of another form or one that does not add up.
bool VXDIBToPNG(const uint8_t* DIB, size_t Size, std::vector<uint8_t>& PNG);
// A BMP file of a packed DIB: the file header before the DIB's bytes. False
// for a DIB too short for its header.
bool VXDIBToBMP(const uint8_t* DIB, size_t Size, std::vector<uint8_t>& BMP);
// A packed 24-bit bottom-up DIB of a PNG file, whose transparent parts are
// laid over white. False for a damaged file or one above the pixel limit.
bool VXPNGToDIB(const uint8_t* PNG, size_t Size, std::vector<uint8_t>& DIB);
// The packed DIB of a BMP file: its header, its colour table or masks and
// its rows, wherever the file header places them. False when they do not
// lie within the file.
bool VXBMPToDIB(const uint8_t* BMP, size_t Size, std::vector<uint8_t>& DIB);
