// The elementary streams in a DVD's 2048-byte MPEG-2 program stream packs:
// each PES packet's stream (and sub-stream of private stream 1), its
// presentation time and its payload. Damaged packs give what they hold up
// to the damage.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct TVXPesPayload {
  uint8_t Stream = 0;     // 0xE0 video, 0xC0.. MPEG audio, 0xBD private 1
  uint8_t SubStream = 0;  // of private stream 1: 0x80.. AC-3, 0x88.. DTS, 0x20.. subpicture, 0xA0.. LPCM
  bool HasPts = false;
  int64_t Pts = 0;  // 90 kHz
  const uint8_t* Data = nullptr;
  size_t Size = 0;
};

std::vector<TVXPesPayload> VXSplitDVDPack(const uint8_t* Pack, size_t Size);
