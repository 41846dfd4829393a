// Which file types the library saves with several frames in one file.
#pragma once
#include <cstdint>
#include <string>

// True for 1 TIFF, 2 GIF, 6 ICO, 15 AVI, 17 PostScript, 18 PDF, 19 DCX and
// 28 DICOM.
bool VXIsMultiFrameSaveFileType(int32_t FileType);

// The file type of the name's extension (case ignored): 1 TIFF (".tif",
// ".tiff", ".fax", ".g3f", ".g3n"), 2 GIF, 6 ICO, 15 AVI, 17 PostScript
// (".ps", ".eps"), 18 PDF, 19 DCX, 28 DICOM (".dcm", ".dicom", ".dic",
// ".v2"); 0 for any other.
int32_t GetMultiFormatFromExt(const std::string& FileName);
