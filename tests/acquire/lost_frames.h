// A Matroska clip of 20 MJPEG frames of 96 x 64 at 25 a second whose frames
// 10 to 14 are lost: their blocks' element ids are overwritten with the id
// of a void element, so that a demuxer passes over them. The ffmpeg program
// decodes the 15 others (times 0-9 and 15-19).
#pragma once

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

// Made in Dir; "" when ffmpeg failed or the blocks were not where expected.
inline std::string VXMakeClipWithLostFrames(const std::string& Dir) {
  const std::string clean = Dir + "/lost-clean.mkv", lost = Dir + "/lost.mkv";
  const std::string cmd =
      "ffmpeg -v error -y -f lavfi -i testsrc2=size=96x64:rate=25 -frames:v 20 -c:v mjpeg -q:v 3 '" + clean + "'";
  if (std::system(cmd.c_str()) != 0) return "";
  std::ifstream in(clean, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  int frame = 0;
  const std::string start = "\xFF\xD8\xFF";  // a JPEG's first bytes
  for (size_t at = bytes.find(start); at != std::string::npos; at = bytes.find(start, at + 3), ++frame) {
    if (frame < 10 || frame > 14) continue;
    // A simple block: id A3, its size (an EBML number of 1 to 8 bytes),
    // track 1 (81), a 16-bit time and the flags, then the frame.
    if (at < 14 || uint8_t(bytes[at - 4]) != 0x81) return "";
    bool found = false;
    for (int length = 1; length <= 8 && !found; ++length) {
      const size_t size = at - 4 - size_t(length), id = size - 1;
      if (uint8_t(bytes[id]) == 0xA3 && (uint8_t(bytes[size]) >> (8 - length)) == 1) {
        bytes[id] = char(0xEC);
        found = true;
      }
    }
    if (!found) return "";
  }
  if (frame != 20) return "";
  std::ofstream(lost, std::ios::binary) << bytes;
  return lost;
}
