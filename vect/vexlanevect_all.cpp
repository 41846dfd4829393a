// The layers-and-objects stream ("All": the viewer's layers stream and the
// object block in one) and the objects kept in a private tag of a TIFF page.
//
// All stream: int32 absolute position of the object block, the layers stream
// "VEXLANELAYERS", then the object block "VXV" at the stored position.
#include <cstring>

#include "core/byteorder.h"
#include "core/filewriter.h"
#include "core/settings.h"
#include "core/streams.h"
#include "formats/tiffhandler.h"
#include "io/params.h"
#include "io/vexlaneio.h"
#include "vect/vexlanevect.h"

namespace {

// The stored position of the object block at the stream's position, or -1
// when it cannot be read or lies outside the stream (before the layers part
// or beyond its end). The stream is left after the field.
int64_t ReadObjectsPosition(TStream* Stream) {
  const int64_t start = Stream->Position();
  uint8_t b[4];
  if (Stream->Read(b, 4) != 4) return -1;
  const int64_t pos = int32_t(VXGetLE32(b));
  if (pos < start + 4 || pos > Stream->Size()) return -1;
  return pos;
}

}  // namespace

bool VXIsVxvAllStream(TStream* Stream) {
  if (Stream == nullptr) return false;
  const int64_t start = Stream->Position();
  bool ok = false;
  try {
    const int64_t pos = ReadObjectsPosition(Stream);
    if (pos >= 0 && TVexlaneView::IsLayersStream(Stream)) {
      Stream->SetPosition(pos);
      ok = VXIsVxvStream(Stream);
    }
  } catch (const std::exception&) {
    ok = false;
  }
  Stream->SetPosition(start);
  return ok;
}

void TVexlaneVect::SaveToStreamAll(TStream* Stream, int32_t imageCompression) {
  const int64_t start = Stream->Position();
  const uint8_t placeholder[4] = {};
  Stream->WriteBuffer(placeholder, 4);
  LayersSaveToStream(Stream, imageCompression);
  const int64_t p = Stream->Position();
  uint8_t b[4];
  VXPutLE32(b, uint32_t(int32_t(p)));
  Stream->SetPosition(start);
  Stream->WriteBuffer(b, 4);
  Stream->SetPosition(p);
  SaveToStreamVXV(Stream, -3);
}

bool TVexlaneVect::LoadFromStreamAll(TStream* Stream) {
  const int64_t start = Stream->Position();
  const int64_t pos = ReadObjectsPosition(Stream);
  if (pos < 0) {
    Stream->SetPosition(start);
    return false;
  }
  if (!LayersLoadFromStream(Stream)) return false;
  Stream->SetPosition(pos);
  return LoadFromStreamVXV(Stream, false);
}

void TVexlaneVect::SaveToFileAll(const std::string& FileName, int32_t imageCompression) {
  if (FileName.empty()) return;
  bool aborting = false;
  VXWriteFileSafely(FileName, aborting, [&](TStream* Stream) {
    // Made in memory: the writer goes back to the position field.
    TMemoryStream m;
    SaveToStreamAll(&m, imageCompression);
    Stream->WriteBuffer(m.Memory(), m.Size());
  });
}

bool TVexlaneVect::LoadFromFileAll(const std::string& FileName) {
  if (FileName.empty()) return false;
  bool r = false;
  try {
    TVXWideFileStream f(FileName, fmOpenRead | fmShareDenyWrite);
    r = LoadFromStreamAll(&f);
  } catch (...) {
    IO()->Params().SetFileName(FileName);
    IO()->Params().SetFileType(27);
    throw;
  }
  IO()->Params().SetFileName(FileName);
  IO()->Params().SetFileType(27);
  return r;
}

// ---------------------------------------------------------------------------
// Objects in a TIFF tag

void TVexlaneVect::SaveObjectsToTIFF(const std::string& fileName, int32_t pageIndex) {
  TMemoryStream block;
  SaveToStreamVXV(&block, -3);
  TVXTIFFHandler tiff;
  if (!tiff.ReadFile(fileName)) throw EVXException("Cannot read the TIFF file " + fileName);
  const int32_t tag = VXGetGlobalSettings()->ObjectsTIFFTag();
  tiff.SetValueRAW(pageIndex, uint16_t(tag), block.Memory(), int32_t(block.Size()), ttByte);
  tiff.WriteFile(fileName);
}

void TVexlaneVect::LoadObjectsFromTIFF(const std::string& fileName, int32_t pageIndex) {
  TVXTIFFHandler tiff;
  if (!tiff.ReadFile(fileName)) throw EVXException("Cannot read the TIFF file " + fileName);
  const int32_t tag = VXGetGlobalSettings()->ObjectsTIFFTag();
  const int32_t idx = tiff.FindTag(pageIndex, uint16_t(tag));
  if (idx < 0) return;
  const int32_t bytes = tiff.GetTagLengthInBytes(pageIndex, idx);
  const uint8_t* value = tiff.GetValueRAW(pageIndex, idx, 0);
  if (value == nullptr || bytes <= 0) return;
  TVXMemStream s(value, int64_t(bytes));
  LoadFromStreamVXV(&s, false);
}
