#pragma once
// Where the frames of one file lie, as one walk over the whole file found
// them, so that a load of frame N reads that frame's own data only: a TIFF
// page's directory, a DCX page's start and length. Made by whoever walks a
// file once for all its frames (the thumbnail viewer's frame table) and handed
// to the I/O component, which passes it to the reader only while it loads that
// very file (the same device, node, size and modification time).
#include <cstdint>
#include <string>
#include <vector>

struct TVXFrameWalk {
  struct TPlace {
    int64_t At = 0;      // where the frame's own data start
    int64_t Length = 0;  // their length, where the reader needs it (DCX pages)
  };
  // The file type of the reader the walk is for (1 TIFF, 19 DCX).
  int32_t FileType = 0;
  // One place per frame, as many as the reader counts.
  std::vector<TPlace> Places;
  // The file walked.
  uint64_t Device = 0, Node = 0;
  int64_t Size = -1, Seconds = 0, Nanoseconds = 0;

  int32_t Count() const { return int32_t(Places.size()); }
  // Takes the identity of the file FileName as it is now; false when it
  // cannot be read.
  bool Identify(const std::string& FileName);
  // Whether the walk is of FileName as it is now.
  bool Describes(const std::string& FileName) const;
};
