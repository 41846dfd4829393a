// Which file types the library saves with several frames in one file.
#include "mview/multiframe_save.h"

#include "core/textutils.h"

// GetMultiFormatFromExt answers with the same numbers, so its result can be passed straight here.
// Its 0 for an unknown extension gives false.
bool VXIsMultiFrameSaveFileType(int32_t FileType) {
  switch (FileType) {
    case 1:
    case 2:
    case 6:
    case 15:
    case 17:
    case 18:
    case 19:
    case 28:
      return true;
    default:
      return false;
  }
}

int32_t GetMultiFormatFromExt(const std::string& FileName) {
  static const struct {
    const char* Ext;
    int32_t Type;
  } kTypes[] = {{".tif", 1},  {".tiff", 1},  {".fax", 1},  {".g3f", 1},  {".g3n", 1}, {".gif", 2},  {".ico", 6},
                {".avi", 15}, {".ps", 17},   {".eps", 17}, {".pdf", 18}, {".dcx", 19}, {".dcm", 28}, {".dicom", 28},
                {".dic", 28}, {".v2", 28}};
  // The lower-cased extension is matched against the table, and the first matching row wins. A
  // name that matches no row answers 0.
  const std::string ext = VXLowerFileExt(FileName);
  for (const auto& t : kTypes)
    if (ext == t.Ext) return t.Type;
  return 0;
}
