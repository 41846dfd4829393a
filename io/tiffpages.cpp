/*
 * Recognizes TIFF-based streams by loading their first directory with TVXTIFFIFDReader: a general
 * TIFF check, a raw-camera check and an HD Photo check, plus a classic loader that picks one
 * directory out of the chain. The three checks read through a 1024-byte buffered wrapper around
 * the caller's stream. TPositionKeeper puts the caller's stream back at its starting position on
 * every return, including exceptions, which the checks turn into false. The raw and HD Photo
 * checks accept classic headers only and look at the first directory alone. The general check also
 * accepts BigTIFF headers, through VXReadTIFFHeader.
 */
#include "io/tiffpages.h"

#include "core/settings.h"
#include "core/streams.h"
#include "io/tiffifd.h"

namespace {

// Puts the stream back where it was on every way out.
class TPositionKeeper {
public:
  // The position is captured at construction and sought back to in the destructor, so reads made
  // through the buffered wrapper leave the caller's stream where it was.
  explicit TPositionKeeper(TStream* s) : fStream(s), fPos(s->Position()) {}
  ~TPositionKeeper() { fStream->Seek(fPos, soBeginning); }

private:
  TStream* fStream;
  int64_t fPos;
};

// Reads the classic header at the stream's position and loads the first
// directory into reader (base 0). Byte order from "II" or "MM" only.
bool LoadFirstClassicIFD(TStream* s, TVXTIFFIFDReader& reader, bool littleEndianOnly) {
  uint8_t h[8] = {};
  // A short read of fewer than 8 bytes rejects the stream before the reader is touched.
  if (s->Read(h, 8) != 8) return false;
  bool le;
  // With littleEndianOnly an "MM" header fails here, so only "II" passes; the version word in
  // bytes 2-3 is never checked.
  if (h[0] == 'I' && h[1] == 'I')
    le = true;
  else if (h[0] == 'M' && h[1] == 'M' && !littleEndianOnly)
    le = false;
  else
    return false;
  // Clear drops entries from any earlier load before the classic settings are set.
  reader.Clear();
  reader.Stream = s;
  reader.StreamBase = 0;
  reader.LittleEndian = le;
  reader.IsBigTIFF = false;
  reader.DataPosSize = 4;
  // Bytes 4-7 hold the first-directory offset in the header's byte order; an offset of 0 fails
  // without any directory read.
  uint32_t first = VXTIFFGet32(h + 4, le);
  // The first directory only: the chain after it is not walked.
  return first != 0 && reader.ReadIFDAt(first);
}

}  // namespace

// Unlike LoadFirstClassicIFD, this accepts both byte orders and walks the whole chain: ReadIFD
// loads directory ImageIndex and counts all directories into numi. numi is set to 0 first, so a
// failed header read leaves it 0.
bool VXReadClassicTIFFIFD(TStream* Stream, int32_t& numi, int32_t ImageIndex, TVXTIFFIFDReader& reader) {
  reader.Clear();
  reader.Stream = Stream;
  reader.StreamBase = 0;
  numi = 0;
  uint8_t h[8] = {};
  if (Stream->Read(h, 8) != 8) return false;
  if (h[0] == 'I' && h[1] == 'I')
    reader.LittleEndian = true;
  else if (h[0] == 'M' && h[1] == 'M')
    reader.LittleEndian = false;
  else
    return false;
  reader.IsBigTIFF = false;
  reader.DataPosSize = 4;
  uint32_t first = VXTIFFGet32(h + 4, reader.LittleEndian);
  return first != 0 && reader.ReadIFD(ImageIndex, first, numi);
}

// True when the stream, from its current position, holds a classic or BigTIFF header whose first
// directory loads and contains both tag 256 and tag 257.
bool VXIsTIFFStream(TStream* Stream) {
  try {
    TPositionKeeper keep(Stream);
    // A stream with 20 bytes or fewer after the position fails without any read.
    if (Stream->Size() - Stream->Position() <= 20) return false;
    TVXBufferedReadStream s(Stream, 1024, VXGetGlobalSettings()->UseRelativeStreams());
    bool le = true, big = false;
    int64_t first = 0;
    int32_t posSize = 4;
    // VXReadTIFFHeader supplies the byte order, first offset, offset size and BigTIFF flag, and
    // the reader is set up from exactly those values.
    if (!VXReadTIFFHeader(&s, nullptr, le, first, posSize, big)) return false;
    TVXTIFFIFDReader reader;
    reader.Stream = &s;
    reader.StreamBase = 0;
    reader.LittleEndian = le;
    reader.IsBigTIFF = big;
    reader.DataPosSize = posSize;
    int32_t numi = 0;
    if (!reader.ReadIFD(0, first, numi)) return false;
    return reader.FindTAG(256) >= 0 && reader.FindTAG(257) >= 0;
  } catch (...) {
    return false;
  }
}

// Decided from the first classic directory alone: a DNGVersion of four BYTE values, a single SHORT
// photometric value of 32803 or 34892, or SubIFDs together with the TIFF/EP tag and small image
// sizes.
bool VXIsRawTIFFStream(TStream* Stream) {
  try {
    TPositionKeeper keep(Stream);
    TVXBufferedReadStream s(Stream, 1024, VXGetGlobalSettings()->UseRelativeStreams());
    TVXTIFFIFDReader r;
    if (!LoadFirstClassicIFD(&s, r, false)) return false;
    int32_t i = r.FindTAG(50706);  // DNGVersion
    if (i >= 0 && r.GetDataType(i) == 1 && r.GetDataNum(i) == 4) return true;
    i = r.FindTAG(262);  // PhotometricInterpretation
    if (i >= 0 && r.GetDataType(i) == 3 && r.GetDataNum(i) == 1) {
      int64_t v = r.GetItem(i, 0);
      if (v == 32803 || v == 34892) return true;
    }
    if (r.FindTAG(330) >= 0 && r.FindTAG(37398) >= 0)  // SubIFDs, TIFF/EP StandardID
      return r.ReadInteger(256, 0, 0) < 200 && r.ReadInteger(257, 0, 0) < 200;
    return false;
  } catch (...) {
    return false;
  }
}

// Requires an "II" classic header whose first directory holds all five listed tags; one missing
// tag makes the result false.
bool VXIsHDPhotoStream(TStream* Stream) {
  try {
    TPositionKeeper keep(Stream);
    if (Stream->Size() - Stream->Position() <= 8) return false;
    TVXBufferedReadStream s(Stream, 1024, VXGetGlobalSettings()->UseRelativeStreams());
    TVXTIFFIFDReader r;
    if (!LoadFirstClassicIFD(&s, r, true)) return false;
    for (uint16_t tag : {48256, 48257, 48129, 48320, 48321})
      if (r.FindTAG(tag) < 0) return false;
    return true;
  } catch (...) {
    return false;
  }
}
