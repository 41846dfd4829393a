// What the frames of a multi-frame file are decoded from, so that the
// thumbnail viewer's loads of every frame follow the bytes of the file:
// frames that name the same data, at the same place or in the same bytes
// (icon entries pointing at one image or at equal ones, TIFF pages whose
// directories name equal values and strips, DCX pages of equal bytes, AVI
// index entries naming one chunk), are decoded once, in whatever order they
// come, and the picture reused; the file is walked once (its type found by
// content, its pages' places), and what the viewer keeps of all the frames
// is weighed together against MaxLoadPixels before any is shown.
#pragma once
#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "core/bitmap.h"
#include "io/params.h"
#include "mview/vexlanemview.h"

class TStream;
class TVexlaneIO;
class TVXGIFComposer;
struct TVXFrameWalk;

struct TVXFrameTable {
  struct TFrame {
    // What the frame is decoded from: frames of equal keys are the same
    // picture. Empty when the frame names bytes of its own (or unknown ones).
    std::string Key;
    // The picture's size as the file declares it (0 x 0 when unknown).
    int32_t Width = 0, Height = 0;
  };
  std::vector<TFrame> Frames;
  // The places of the frames for their reader (TIFF pages, DCX pages), as
  // the walk that made the table found them; nullptr for other types.
  std::shared_ptr<TVXFrameWalk> Walk;
  // The key of frame Index; empty outside the table.
  const std::string& Key(int32_t Index) const;
};

// The frames of the file at the stream's position (the position is kept):
// TIFF pages (file type 1), icon entries (6), DCX pages (19) and DICOM frames
// (28), in the order and number their readers count them. False, with an
// empty table, for another type or a stream whose frames cannot be listed.
bool VXReadFrameTable(TStream* Stream, int32_t FileType, TVXFrameTable& Table);
// The frames of the first video stream of an AVI file (its index entries).
bool VXReadAVIFrameTable(const std::string& FileName, TVXFrameTable& Table);
// The same by the file's name, for the types above (AVI: 15).
bool VXReadFileFrameTable(const std::string& FileName, int32_t FileType, TVXFrameTable& Table);

// The type of a multi-frame file as the viewer loads its frames: the
// registry's for its extension, else the one its content shows (0: none).
int32_t VXFrameFileType(const std::string& FileName);

// The pixels a viewer keeps of the frames: each picture whole, except in a
// store of thumbnails (vxtThumb), which keeps each reduced to the cell as its
// loads reduce it.
int64_t VXStoredFramePixels(const TVXFrameTable& Table, const TVXLoadSettings& Settings);
// Raises EVXLoadLimitExceeded when what the viewer keeps of the frames is
// more than MaxLoadPixels.
void VXWeighStoredFrames(const TVXFrameTable& Table, const TVXLoadSettings& Settings);
// The same for Count frames of Width x Height (a video's).
void VXWeighStoredFrames(int64_t Count, int32_t Width, int32_t Height, const TVXLoadSettings& Settings);
// The same for every frame of the file of FileType (VXFrameFileType): from
// its frame table, or for a media file from its frame count and size. Files
// of other types, and files that cannot be read, are left to their loads.
void VXWeighFileFrames(const std::string& FileName, int32_t FileType, const TVXLoadSettings& Settings);

// A multi-frame file whose frames the thumbnail viewer loads one at a time:
// the I/O component kept open for it, its frame table and type, and the
// pictures of frames decoded with what they are decoded from, so that later
// frames that name the same data take a picture again. The viewer holds it
// shared, so that a handler that clears the viewer during a load leaves the
// load's record whole until the load ends.
struct TVXOnDemandFile {
  TVXOnDemandFile();
  ~TVXOnDemandFile();
  TVXOnDemandFile(const TVXOnDemandFile&) = delete;
  TVXOnDemandFile& operator=(const TVXOnDemandFile&) = delete;

  // The key of frame Index of the file, of FileType, as it is now: the table
  // is read again when the file changed since it was read (its size,
  // modification time or node), and what was kept of it (the picture, the
  // composed GIF frames) is dropped.
  const std::string& FrameKey(const std::string& FileName, int32_t FileType, int32_t Index);
  // Drops the kept pictures, and starts a new generation of them.
  void Forget();
  // The type the file's content shows (0: none), looked up once per version
  // of the file (FrameKey notices a change).
  int32_t DetectedType(const std::string& FileName);

  // What the load of a frame left, kept for the frames that name its data.
  struct TKept {
    std::string Key;
    TVXLoadSettings Settings;
    bool AutoAdjustDPI = false;
    std::shared_ptr<TVXBitmap> Picture;
    bool Damaged = false;  // the load failed on what the bytes hold
    std::unique_ptr<TIOParamsVals> Params;
    TColor Background = 0;
    double Delay = -1;
  };
  // The kept load of Key under these settings (made the most recently used);
  // nullptr when none.
  TKept* Find(const std::string& Key, const TVXLoadSettings& Settings, bool AutoAdjustDPI);
  // Keeps a load, in place of one of the same key; the least recently used
  // ones go while the pictures kept exceed KeptPixelBudget (the newest is
  // kept whatever its size).
  void Keep(TKept&& Load);
  // An eighth of MaxLoadPixels: the frames the viewer keeps are weighed
  // together against the limit, so that pictures beyond it are few and each
  // large, and decoding them again costs no more than the limit allows.
  static int64_t KeptPixelBudget();

  std::unique_ptr<TVexlaneIO> IO;
  TVXFrameTable Table;
  // The file the table was read from (0 for none): device, node, size and
  // modification time, and its type.
  uint64_t Device = 0, Node = 0;
  int64_t Size = -1, Seconds = 0, Nanoseconds = 0;
  int32_t FileType = 0;
  int32_t Detected = -1;  // -1: not looked up yet
  // The loads kept, the most recently used first.
  std::list<TKept> Kept;
  // A GIF's frames composed so far (made on the first frame shown).
  std::shared_ptr<TVXGIFComposer> GIF;
  // Counts the pictures kept: a load keeps the one it decoded only when no
  // other was kept since it began.
  uint64_t Generation = 1;
};
