// Load and save dispatch of the I/O component: the per-format operation is
// chosen from an explicit file type, the file name's extension or the
// content; formats that a plug-in registered are read and written through the
// registry entry's own functions.
#include <memory>
#include <string>
#include <vector>

#include "core/bitmap.h"
#include "core/settings.h"
#include "core/streams.h"
#include "core/textutils.h"
#include "io/codec_table.h"
#include "io/fileformats.h"
#include "io/iothread.h"
#include "core/filewriter.h"
#include "io/params.h"
#include "io/vect_hooks.h"
#include "io/vexlaneio.h"
#include "io/framewalk.h"

namespace {

// The component's own operations of one file type.
struct TFormatMembers {
  // Key that FindMembers matches. Each type appears once in kMembers, so the first match is the
  // only one.
  int32_t FileType;
  // Loaders return true on success. A nullptr here means the type has no load operation, and the
  // Call helpers then raise through Unavailable.
  bool (*LoadFile)(TVexlaneIO& IO, const std::string& FileName);
  bool (*LoadStream)(TVexlaneIO& IO, TStream* Stream);
  // A nullptr saver (types 7, 20, 25, 26 and 27) sends CallFileSaver and CallStreamSaver to
  // Unavailable.
  void (*SaveFile)(TVexlaneIO& IO, const std::string& FileName);
  void (*SaveStream)(TVexlaneIO& IO, TStream* Stream);
};

// One line per format whose operations are built; a missing line or member
// makes the dispatch raise, naming the format and the operation. Loaders that
// return a count give the dispatch the negation of Aborting.
const TFormatMembers kMembers[] = {
    {1, [](TVexlaneIO& io, const std::string& f) { io.LoadFromFileTIFF(f); return !io.Aborting(); },
     [](TVexlaneIO& io, TStream* s) { io.LoadFromStreamTIFF(s); return !io.Aborting(); },
     [](TVexlaneIO& io, const std::string& f) { io.SaveToFileTIFF(f); },
     [](TVexlaneIO& io, TStream* s) { io.SaveToStreamTIFF(s); }},
    {28, [](TVexlaneIO& io, const std::string& f) { return io.LoadFromFileDICOM(f); },
     [](TVexlaneIO& io, TStream* s) { return io.LoadFromStreamDICOM(s); },
     [](TVexlaneIO& io, const std::string& f) { io.SaveToFileDICOM(f); },
     [](TVexlaneIO& io, TStream* s) { io.SaveToStreamDICOM(s); }},
    {29, [](TVexlaneIO& io, const std::string& f) { return io.LoadFromFileHDP(f); },
     [](TVexlaneIO& io, TStream* s) { return io.LoadFromStreamHDP(s); },
     [](TVexlaneIO& io, const std::string& f) { io.SaveToFileHDP(f); },
     [](TVexlaneIO& io, TStream* s) { io.SaveToStreamHDP(s); }},
    {5, [](TVexlaneIO& io, const std::string& f) { return io.LoadFromFileBMP(f); },
     [](TVexlaneIO& io, TStream* s) { return io.LoadFromStreamBMP(s); },
     [](TVexlaneIO& io, const std::string& f) { io.SaveToFileBMP(f); },
     [](TVexlaneIO& io, TStream* s) { io.SaveToStreamBMP(s); }},
    {6, [](TVexlaneIO& io, const std::string& f) { return io.LoadFromFileICO(f); },
     [](TVexlaneIO& io, TStream* s) { return io.LoadFromStreamICO(s); },
     [](TVexlaneIO& io, const std::string& f) { io.SaveToFileICO(f); },
     [](TVexlaneIO& io, TStream* s) { io.SaveToStreamICO(s); }},
    {7, [](TVexlaneIO& io, const std::string& f) { return io.LoadFromFileCUR(f); },
     [](TVexlaneIO& io, TStream* s) { return io.LoadFromStreamCUR(s); }, nullptr, nullptr},
    {2, [](TVexlaneIO& io, const std::string& f) { io.LoadFromFileGIF(f); return !io.Aborting(); },
     [](TVexlaneIO& io, TStream* s) { io.LoadFromStreamGIF(s); return !io.Aborting(); },
     [](TVexlaneIO& io, const std::string& f) { io.SaveToFileGIF(f); },
     [](TVexlaneIO& io, TStream* s) { io.SaveToStreamGIF(s); }},
    {4, [](TVexlaneIO& io, const std::string& f) { return io.LoadFromFilePCX(f); },
     [](TVexlaneIO& io, TStream* s) { return io.LoadFromStreamPCX(s); },
     [](TVexlaneIO& io, const std::string& f) { io.SaveToFilePCX(f); },
     [](TVexlaneIO& io, TStream* s) { io.SaveToStreamPCX(s); }},
    {11, [](TVexlaneIO& io, const std::string& f) { return io.LoadFromFileTGA(f); },
     [](TVexlaneIO& io, TStream* s) { return io.LoadFromStreamTGA(s); },
     [](TVexlaneIO& io, const std::string& f) { io.SaveToFileTGA(f); },
     [](TVexlaneIO& io, TStream* s) { io.SaveToStreamTGA(s); }},
    {19, [](TVexlaneIO& io, const std::string& f) { return io.LoadFromFileDCX(f); },
     [](TVexlaneIO& io, TStream* s) { return io.LoadFromStreamDCX(s); },
     [](TVexlaneIO& io, const std::string& f) { io.SaveToFileDCX(f); },
     [](TVexlaneIO& io, TStream* s) { io.SaveToStreamDCX(s); }},
    {12, [](TVexlaneIO& io, const std::string& f) { return io.LoadFromFilePXM(f); },
     [](TVexlaneIO& io, TStream* s) { return io.LoadFromStreamPXM(s); },
     [](TVexlaneIO& io, const std::string& f) { io.SaveToFilePXM(f); },
     [](TVexlaneIO& io, TStream* s) { io.SaveToStreamPXM(s); }},
    {13, [](TVexlaneIO& io, const std::string& f) { return io.LoadFromFileJP2(f); },
     [](TVexlaneIO& io, TStream* s) { return io.LoadFromStreamJP2(s); },
     [](TVexlaneIO& io, const std::string& f) { io.SaveToFileJP2(f); },
     [](TVexlaneIO& io, TStream* s) { io.SaveToStreamJP2(s); }},
    {14, [](TVexlaneIO& io, const std::string& f) { return io.LoadFromFileJ2K(f); },
     [](TVexlaneIO& io, TStream* s) { return io.LoadFromStreamJ2K(s); },
     [](TVexlaneIO& io, const std::string& f) { io.SaveToFileJ2K(f); },
     [](TVexlaneIO& io, TStream* s) { io.SaveToStreamJ2K(s); }},
    {16, [](TVexlaneIO& io, const std::string& f) { return io.LoadFromFileWBMP(f); },
     [](TVexlaneIO& io, TStream* s) { return io.LoadFromStreamWBMP(s); },
     [](TVexlaneIO& io, const std::string& f) { io.SaveToFileWBMP(f); },
     [](TVexlaneIO& io, TStream* s) { io.SaveToStreamWBMP(s); }},
    {20, [](TVexlaneIO& io, const std::string& f) { return io.LoadFromFileRAW(f); },
     [](TVexlaneIO& io, TStream* s) { return io.LoadFromStreamRAW(s); }, nullptr, nullptr},
    {21, [](TVexlaneIO& io, const std::string& f) { return io.LoadFromFileBMPRAW(f); },
     [](TVexlaneIO& io, TStream* s) { return io.LoadFromStreamBMPRAW(s); },
     [](TVexlaneIO& io, const std::string& f) { io.SaveToFileBMPRAW(f); },
     [](TVexlaneIO& io, TStream* s) { io.SaveToStreamBMPRAW(s); }},
    {3, [](TVexlaneIO& io, const std::string& f) { return io.LoadFromFileJpeg(f); },
     [](TVexlaneIO& io, TStream* s) { return io.LoadFromStreamJpeg(s); },
     [](TVexlaneIO& io, const std::string& f) { io.SaveToFileJpeg(f); },
     [](TVexlaneIO& io, TStream* s) { io.SaveToStreamJpeg(s); }},
    {8, [](TVexlaneIO& io, const std::string& f) { return io.LoadFromFilePNG(f); },
     [](TVexlaneIO& io, TStream* s) { return io.LoadFromStreamPNG(s); },
     [](TVexlaneIO& io, const std::string& f) { io.SaveToFilePNG(f); },
     [](TVexlaneIO& io, TStream* s) { io.SaveToStreamPNG(s); }},
    {24, [](TVexlaneIO& io, const std::string& f) { return io.LoadFromFilePSD(f); },
     [](TVexlaneIO& io, TStream* s) { return io.LoadFromStreamPSD(s); },
     [](TVexlaneIO& io, const std::string& f) { io.SaveToFilePSD(f); },
     [](TVexlaneIO& io, TStream* s) { io.SaveToStreamPSD(s); }},
    {25, [](TVexlaneIO& io, const std::string& f) { return io.LoadFromFileLibrary(f, 25); },
     [](TVexlaneIO& io, TStream* s) { return io.LoadFromStreamLibrary(s, 25); }, nullptr, nullptr},
    {26, [](TVexlaneIO& io, const std::string& f) { return io.LoadFromFileLibrary(f, 26); },
     [](TVexlaneIO& io, TStream* s) { return io.LoadFromStreamLibrary(s, 26); }, nullptr, nullptr},
    {27, [](TVexlaneIO& io, const std::string& f) { return io.LoadFromFileLibrary(f, 27); },
     [](TVexlaneIO& io, TStream* s) { return io.LoadFromStreamLibrary(s, 27); }, nullptr, nullptr},
    {17, nullptr, nullptr, [](TVexlaneIO& io, const std::string& f) { io.SaveToFilePS(f); },
     [](TVexlaneIO& io, TStream* s) { io.SaveToStreamPS(s); }},
    {18, nullptr, nullptr, [](TVexlaneIO& io, const std::string& f) { io.SaveToFilePDF(f); },
     [](TVexlaneIO& io, TStream* s) { io.SaveToStreamPDF(s); }},
};

// Linear scan of kMembers. It returns nullptr for a type with no line, such as 9, 10, 15 or 22,
// and the Call helpers pass that to Unavailable.
const TFormatMembers* FindMembers(int32_t FileType) {
  for (const TFormatMembers& m : kMembers)
    if (m.FileType == FileType) return &m;
  return nullptr;
}

// Raises for a type whose operation is not available: through the codec
// records when no codec has registered, else naming the missing operation.
[[noreturn]] void Unavailable(int32_t FileType, TVXCodecOperation Operation) {
  VXRequireCodecOps(FileType, Operation);
  const TVXFileFormatInfo* info = VXFindFileFormatInfo(FileType);
  // Example: for type 99 with no format info, once VXRequireCodecOps returns, the message reads
  // "Cannot load file type 99: the I/O component has no operation for it".
  const std::string name = info ? info->FullName : "file type " + std::to_string(FileType);
  throw EVXException(std::string("Cannot ") + (Operation == vxcoSave ? "save " : "load ") + name +
                     ": the I/O component has no operation for it");
}

// Types 9 and 10 bypass kMembers and go to ImportMetafile with -1, -1 and true. Every other type
// needs a LoadFile member, or the call raises.
bool CallFileLoader(TVexlaneIO& IO, int32_t FileType, const std::string& FileName) {
  if (FileType == 9 || FileType == 10) return IO.ImportMetafile(FileName, -1, -1, true);
  const TFormatMembers* m = FindMembers(FileType);
  if (!m || !m->LoadFile) Unavailable(FileType, vxcoLoad);
  return m->LoadFile(IO, FileName);
}

// Same split as CallFileLoader. The stream is passed on as it stands, so its position is the
// caller's to set.
bool CallStreamLoader(TVexlaneIO& IO, int32_t FileType, TStream* Stream) {
  if (FileType == 9 || FileType == 10) return IO.ImportMetafile(Stream, -1, -1, true);
  const TFormatMembers* m = FindMembers(FileType);
  if (!m || !m->LoadStream) Unavailable(FileType, vxcoLoad);
  return m->LoadStream(IO, Stream);
}

// Savers have no metafile branch: types 9 and 10 have no line, so they raise here.
void CallFileSaver(TVexlaneIO& IO, int32_t FileType, const std::string& FileName) {
  const TFormatMembers* m = FindMembers(FileType);
  if (!m || !m->SaveFile) Unavailable(FileType, vxcoSave);
  m->SaveFile(IO, FileName);
}

void CallStreamSaver(TVexlaneIO& IO, int32_t FileType, TStream* Stream) {
  const TFormatMembers* m = FindMembers(FileType);
  if (!m || !m->SaveStream) Unavailable(FileType, vxcoSave);
  m->SaveStream(IO, Stream);
}

// Internal types that LoadFromFile hands to their file loader.
bool HasFileLoaderByName(int32_t t) {
  // Only types in this set go to CallFileLoader from LoadFromFile. An internal type outside it,
  // such as 21, takes the registry branch there instead.
  return (t >= 1 && t <= 14) || t == 16 || t == 19 || t == 20 || (t >= 24 && t <= 29);
}

// Internal types that LoadFromFileFormat hands to their file loader.
bool HasFileLoaderByType(int32_t t) { return HasFileLoaderByName(t) || t == 21; }

// Internal types that LoadFromStream hands to their stream loader.
bool HasStreamLoaderByContent(int32_t t) {
  // Types 16 and 21 are left out. LoadFromStream returns false for content detected as either,
  // while LoadFromStreamFormat, given the type explicitly, loads them through
  // HasStreamLoaderByType.
  return (t >= 1 && t <= 14) || t == 19 || t == 20 || (t >= 24 && t <= 29);
}

bool HasStreamLoaderByType(int32_t t) { return HasStreamLoaderByContent(t) || t == 16 || t == 21; }

// Types with a stream saver of their own.
bool HasStreamSaver(int32_t t) {
  // Only these types use the kMembers stream saver. Any other type, including 21 whose kMembers
  // line has one, is written by its registry entry in SaveToStream.
  switch (t) {
    case 1: case 2: case 3: case 4: case 5: case 6: case 8: case 11: case 12: case 13: case 14: case 16:
    case 17: case 18: case 19: case 24: case 28: case 29:
      return true;
    default:
      return false;
  }
}

// Types whose parameters-only reader is the codec's.
bool HasCodecParamsReader(int32_t t) {
  // Types 9 and 10 fall in this range, but ReadParamsOf sends them to ReadMetafileParams first.
  // Types outside the set use the registry entry's reader in preview mode.
  return (t >= 1 && t <= 14) || t == 16 || t == 19 || t == 20 || t == 24 || t == 28 || t == 29;
}

// An entry that can really write: the built-in placeholder writes nothing.
bool CanWrite(const TVXFileFormatInfo* Info) {
  // Null info, a null writer and the placeholder all count as unwritable, so SaveToFile and
  // SaveToStream set fAborting and return without writing.
  return Info != nullptr && Info->WriteFunction != nullptr && Info->WriteFunction != &VXWritePlaceholder;
}

// The lines of SaveToFile: the first whose type or extension matches decides.
struct TSaveLine {
  int32_t FileType;
  // Each entry ends in ';', the form that ExtInLine searches for.
  const char* Extensions;
};
// Order decides ties: ImageFormat 8 with "x.jpg" meets the type-3 line first, by extension, and is
// written as JPEG. An unknown extension with ImageFormat -1 matches no line.
const TSaveLine kSaveLines[] = {
    {3, ".jpg;.jpeg;.jpe;.jif;"},   {13, ".jp2;"},
    {14, ".j2k;.jpc;.j2c;"},        {4, ".pcx;"},
    {19, ".dcx;"},                  {2, ".gif;"},
    {1, ".tif;.tiff;.fax;.g3f;.g3n;"}, {8, ".png;"},
    {5, ".bmp;.dib;.rle;"},         {11, ".tga;.targa;.vda;.icb;.vst;.win;"},
    {12, ".pxm;.pbm;.pgm;.ppm;"},   {6, ".ico;"},
    {16, ".wbmp;"},                 {17, ".ps;.eps;"},
    {18, ".pdf;"},                  {24, ".psd;.psb;"},
    {29, ".hdp;.wdp;.jxr;"},        {28, ".dcm;.dic;.dicom;.v2;"},
};

// The trailing ';' requires a whole entry: ".jp" looks for ".jp;" and misses ".jpg;". An empty
// extension never matches.
bool ExtInLine(const std::string& Ext, const char* Extensions) {
  return !Ext.empty() && std::string(Extensions).find(Ext + ";") != std::string::npos;
}

// Tried only when no registry entry claims the extension, and only through the media player hooks.
constexpr const char* kMediaExtensions = ".mpe;.mpg;.mpeg;.wmv;";
// The type that LoadAVIFileFrame stores in the parameters and that LoadFromFileFormat routes to
// it.
constexpr int32_t kAVIFileType = 15;

}  // namespace

// ---------------------------------------------------------------------------
// Saving

void TVexlaneIO::SaveToFile(const std::string& FileName, int32_t ImageFormat) {
  // An empty name does nothing at all; not even fAborting is set.
  if (FileName.empty()) return;
  const std::string ext = VXLowerFileExt(FileName, true);
  // An explicit ImageFormat or the extension picks the built-in saver, and the first matching line
  // wins.
  for (const TSaveLine& line : kSaveLines)
    if (ImageFormat == line.FileType || ExtInLine(ext, line.Extensions)) {
      CallFileSaver(*this, line.FileType, FileName);
      return;
    }
  // Layers (and objects) are the viewer's to write.
  if (fVexlaneView != nullptr && (ImageFormat == 27 || ext == ".all")) {
    if (fVexlaneView->HostKind() != vxvhVectView) throw EVXException("Invalid class typecast");
    fVexlaneView->SaveToFileAll(FileName, -1);
    return;
  }
  // Type 26 or ".lyr" needs an image view and writes the layers through it.
  if (fVexlaneView != nullptr && (ImageFormat == 26 || ext == ".lyr")) {
    if (ImageView() == nullptr) throw EVXException("Invalid class typecast");
    fVexlaneView->LayersSaveToFile(FileName, -1);
    return;
  }
  // A non-negative ImageFormat is looked up by type and the extension is then ignored; a negative
  // one falls back to the extension's entry.
  const TVXFileFormatInfo* info =
      ImageFormat >= 0 ? VXFindFileFormatInfo(ImageFormat) : VXFindFileFormatInfoByExtension(ext);
  // This check comes before AsyncStart, so an unwritable target fails at once on the calling
  // thread.
  if (!CanWrite(info)) {
    fAborting = true;
    return;
  }
  // If AsyncStart takes the call, it is handed this method and its arguments again, and nothing is
  // written here.
  if (AsyncStart(vxLoadSaveFileIF, &TVexlaneIO::SaveToFile, FileName, ImageFormat)) return;
  RegistrySave(info, nullptr, FileName);
}

void TVexlaneIO::SaveToStream(TStream* Stream, int32_t FileType) {
  if (HasStreamSaver(FileType)) {
    CallStreamSaver(*this, FileType, Stream);
    return;
  }
  // Here the hand-off to AsyncStart comes before the entry lookup, the reverse of SaveToFile.
  if (AsyncStart(vxLoadSaveStreamFF, &TVexlaneIO::SaveToStream, Stream, FileType)) return;
  const TVXFileFormatInfo* info = VXFindFileFormatInfo(FileType);
  if (!CanWrite(info)) {
    fAborting = true;
    return;
  }
  RegistrySave(info, Stream, "");
}

// A nullptr Stream means a file write to FileName; otherwise FileName is unused and the stream is
// written as it stands.
void TVexlaneIO::RegistrySave(const TVXFileFormatInfo* Info, TStream* Stream, const std::string& FileName) {
  // Write step shared by both targets: it clears fAborting, records the type (and, for files, the
  // name) in fParams, then calls the entry's writer with the bitmap and parameters.
  auto write = [&](TStream* Target) {
    fAborting = false;
    TProgressRec progress = MakeProgress();
    if (Stream == nullptr) fParams->SetFileName(FileName);
    fParams->SetFileType(Info->FileType);
    Info->WriteFunction(Target, fVXBitmap, *fParams, progress);
  };
  OperationPattern(Stream == nullptr, [&] {
    // Any pixel format other than vx24RGB or vx1g is converted to vx24RGB in place before writing,
    // so the component's own bitmap changes too.
    if (fVXBitmap->PixelFormat() != vx24RGB && fVXBitmap->PixelFormat() != vx1g) fVXBitmap->SetPixelFormat(vx24RGB);
    if (Stream != nullptr) {
      write(Stream);
    } else {
      // The file case hands the write step and fAborting to VXWriteFileSafely. The name and type
      // are set again afterwards, whatever the writer left in fParams.
      VXWriteFileSafely(FileName, fAborting, write);
      fParams->SetFileName(FileName);
      fParams->SetFileType(Info->FileType);
    }
    // Always true: a failed write shows in fAborting, not in this result.
    return true;
  });
}

// ---------------------------------------------------------------------------
// The library's own files: the vector-object library does the work.

bool TVexlaneIO::LoadFromFileLibrary(const std::string& FileName, int32_t Type) {
  // Type carries 25, 26 or 27 from the kMembers lines, so one hook serves three formats.
  return VXIOVectHooksOrRaise().LoadFile(*this, FileName, Type);
}

bool TVexlaneIO::LoadFromStreamLibrary(TStream* Stream, int32_t Type) {
  return VXIOVectHooksOrRaise().LoadStream(*this, Stream, Type);
}

// ---------------------------------------------------------------------------
// Loading from files

bool TVexlaneIO::RegistryRead(TStream* Stream, const TVXFileFormatInfo* Info, bool CatchReadErrors) {
  TProgressRec progress = MakeProgress();
  // The type is set before reading so that the reader sees it in fParams. The final false asks for
  // a full read, where ReadParamsOf passes true for parameters only.
  fParams->SetFileType(Info->FileType);
  try {
    Info->ReadFunction(Stream, fVXBitmap, *fParams, progress, false);
  } catch (...) {
    // With CatchReadErrors set, any exception only marks the load aborted; without it, the
    // exception reaches the caller.
    if (!CatchReadErrors) throw;
    fAborting = true;
  }
  // DPI is applied unless a caught error aborted the read. With CatchReadErrors false it is
  // applied even when the reader set fAborting itself.
  if (!CatchReadErrors || !fAborting) {
    if (fAutoAdjustDPI) DoAutoAdjustDPI();
    ApplyDPIToView(fParams->DpiX(), fParams->DpiY());
  }
  const bool result = !fAborting;
  Update();
  return result;
}

bool TVexlaneIO::RegistryLoadFromFile(const std::string& FileName, const TVXFileFormatInfo* Info,
                                      bool CatchReadErrors) {
  return OperationPattern(true, [&] {
    // The stream is opened inside OperationPattern, with true for a file. fAborting is cleared
    // only after the open succeeds, so an open that raises leaves it as it was.
    TVXWideFileStream file(FileName, fmOpenRead | fmShareDenyWrite);
    fAborting = false;
    fParams->SetFileName(FileName);
    return RegistryRead(&file, Info, CatchReadErrors);
  });
}

// Order of tests: no bitmap (false, fAborting untouched), empty name (aborted), URL scheme,
// ".avi", an explicit type above 0, then the extension's registry entry or media extensions, and
// finally, for -9, detection by content.
bool TVexlaneIO::LoadFromFile(const std::string& FileName, int32_t ImageFormat) {
  if (fVXBitmap == nullptr) return false;
  if (FileName.empty()) {
    fAborting = true;
    DoFinishWork();
    return false;
  }
  if (VXGetURLScheme(FileName) != 0) return LoadFromURL(FileName);
  const std::string ext = VXLowerFileExt(FileName, true);
  if (ext == ".avi") return LoadAVIFileFrame(FileName);
  // Any positive ImageFormat skips the extension. Zero and negative values, including -1 and -9,
  // go by extension.
  if (ImageFormat > 0) return LoadFromFileFormat(FileName, ImageFormat);

  const TVXFileFormatInfo* info = VXFindFileFormatInfoByExtension(ext);
  // Media extensions count only when the registry has no entry for them.
  if (!info && ExtInLine(ext, kMediaExtensions)) {
    // Without the acquisition library no media file can be read.
    if (!VXIOAcquireHooks.CreateMediaPlayer) {
      fAborting = true;
      return false;
    }
    OpenMediaFile(FileName);
    if (fAborting) {
      CloseMediaFile();
      return false;
    }
    // The frame taken is fParams' ImageIndex. After closing, ".wmv" records type 22 and the other
    // media extensions record 23, and the call returns true once the frame has been taken.
    LoadFromMediaFile(fParams->ImageIndex());
    CloseMediaFile();
    fParams->SetFileName(FileName);
    fParams->SetFileType(ext == ".wmv" ? 22 : 23);
    return true;
  }
  bool result = false;
  bool withoutReader = false;
  // An unknown extension marks the load aborted and finishes the work, yet the -9 fallback below
  // may still load the file by content.
  if (!info) {
    VXRequireLibraryStartup();
    fAborting = true;
    DoFinishWork();
  } else if (info->InternalFormat && HasFileLoaderByName(info->FileType)) {
    result = CallFileLoader(*this, info->FileType, FileName);
  } else {
    // The parameters are cleared before a registry read so that nothing from the previous image
    // carries into it.
    fParams->SetFileName("");
    fParams->SetFileType(0);
    fParams->ResetInfo();
    // An entry without a reader defers its failure until the content fallback has had its chance.
    if (!info->ReadFunction)
      withoutReader = true;
    else if (AsyncStart(vxLoadSaveFileIFRetBool, &TVexlaneIO::LoadFromFile, FileName, ImageFormat))
      return true;
    else
      result = RegistryLoadFromFile(FileName, info, true);
  }
  // Example: "pic.png" whose content is GIF, under -9. If the PNG load returns false,
  // VXFindFileFormat reports 2, which differs from the entry's 8, so the abort is cleared and
  // LoadFromFileFormat loads it as type 2.
  if (!result && ImageFormat == -9) {
    // Content that nothing recognises leaves the failed load as it ended.
    const int32_t detected = VXFindFileFormat(FileName, false);
    // A detected type equal to the entry's own is not retried, so the same load is not repeated.
    if (detected != 0 && (!info || detected != info->FileType)) {
      fAborting = false;
      return LoadFromFileFormat(FileName, detected);
    }
  }
  // Only now is the reader-less entry reported, and only when the fallback did not load.
  if (withoutReader && !result) {
    fAborting = true;
    DoFinishWork();
  }
  return result;
}

bool TVexlaneIO::LoadFromFile(const std::string& FileName, bool /*bCheckUnknown*/) {
  // The flag is ignored; this overload always asks for the content fallback through -9.
  return LoadFromFile(FileName, int32_t(-9));
}

bool TVexlaneIO::LoadFromFileAuto(const std::string& FileName) {
  // Content decides first. With nothing detected, -1 loads by extension without the -9 retry.
  const int32_t detected = VXFindFileFormat(FileName, false);
  return detected == 0 ? LoadFromFile(FileName, int32_t(-1)) : LoadFromFileFormat(FileName, detected);
}

bool TVexlaneIO::LoadAVIFileFrame(const std::string& FileName) {
  // The frame is read on this thread: the file closes right after it.
  OpenAVIFile(FileName);
  // OpenAVIFile reports failure through fAborting, and in that case the file is not closed here.
  if (fAborting) return false;
  bool loaded = false;
  try {
    loaded = LoadFromAVICore(fParams->ImageIndex());
  } catch (...) {
    CloseAVIFile();  // a frame beyond the load limit
    throw;
  }
  // The name and type are recorded even when LoadFromAVICore returns false.
  CloseAVIFile();
  fParams->SetFileName(FileName);
  fParams->SetFileType(kAVIFileType);
  return loaded;
}

bool TVexlaneIO::LoadFromFileFormat(const std::string& FileName, int32_t FileFormat) {
  // AVI files have no registry entry: their frames come through the AVI
  // file functions, whatever the file is named.
  if (FileFormat == kAVIFileType) return LoadAVIFileFrame(FileName);
  // The frame's place from the walk of this very file, for a load on this
  // thread only.
  struct TWalkScope {
    // P stays null unless the walk was attached, so the destructor clears only what this call set,
    // on every return and on exceptions.
    TIOParamsVals* P = nullptr;
    ~TWalkScope() {
      if (P) P->SetFrameWalk(nullptr);
    }
  } walkScope;
  // The kept walk is used only for the same type, a load on this thread (no async wanted), and a
  // file it describes.
  if (fFrameWalk && fFrameWalk->FileType == FileFormat && !AsyncStartWanted() && fFrameWalk->Describes(FileName)) {
    walkScope.P = fParams.get();
    fParams->SetFrameWalk(fFrameWalk.get());
  }
  // An unknown type calls VXRequireLibraryStartup and returns false without setting fAborting.
  const TVXFileFormatInfo* info = VXFindFileFormatInfo(FileFormat);
  if (!info) {
    VXRequireLibraryStartup();
    return false;
  }
  if (info->InternalFormat) {
    // Internal types without a kMembers file loader fall back to loading by extension with -1.
    if (HasFileLoaderByType(FileFormat)) return CallFileLoader(*this, FileFormat, FileName);
    return LoadFromFile(FileName, int32_t(-1));
  }
  // These are cleared before the reader check, so even a reader-less entry leaves empty
  // parameters.
  fParams->ResetInfo();
  fParams->SetFileName("");
  fParams->SetFileType(0);
  if (!info->ReadFunction) {
    fAborting = true;
    DoFinishWork();
    return false;
  }
  if (AsyncStart(vxLoadSaveFileFFRetBool, &TVexlaneIO::LoadFromFileFormat, FileName, FileFormat)) return true;
  // False here: read errors propagate to the caller, unlike the extension path of LoadFromFile.
  return RegistryLoadFromFile(FileName, info, false);
}

// ---------------------------------------------------------------------------
// Loading from streams and buffers

bool TVexlaneIO::RegistryLoadFromStream(TStream* Stream, const TVXFileFormatInfo* Info) {
  // Shared by both stream loaders. It clears the parameters, fails with fAborting for an entry
  // without a reader, and otherwise reads from the current position with errors propagating.
  fParams->ResetInfo();
  fParams->SetFileName("");
  fParams->SetFileType(0);
  if (!Info->ReadFunction) {
    fAborting = true;
    DoFinishWork();
    return false;
  }
  return OperationPattern(false, [&] { return RegistryRead(Stream, Info, false); });
}

bool TVexlaneIO::LoadFromStream(TStream* Stream) {
  // The start is remembered so that the loader begins where detection began. It is restored only
  // for a known type.
  const int64_t pos = Stream->Position();
  const int32_t type = VXFindStreamFormat(Stream);
  const TVXFileFormatInfo* info = VXFindFileFormatInfo(type);
  if (!info) {
    VXRequireLibraryStartup();
    fAborting = true;
    return false;
  }
  Stream->SetPosition(pos);
  // An internal type without a content loader returns false with fAborting untouched.
  if (info->InternalFormat)
    return HasStreamLoaderByContent(type) ? CallStreamLoader(*this, type, Stream) : false;
  if (AsyncStart(vxLoadSaveStreamRetBool, &TVexlaneIO::LoadFromStream, Stream)) return true;
  return RegistryLoadFromStream(Stream, info);
}

bool TVexlaneIO::LoadFromStreamFormat(TStream* Stream, int32_t FileFormat) {
  // Zero means the type is detected from the content.
  if (FileFormat == 0) return LoadFromStream(Stream);
  const TVXFileFormatInfo* info = VXFindFileFormatInfo(FileFormat);
  if (!info) return false;
  if (info->InternalFormat) {
    // Metafile types go back through detection rather than through CallStreamLoader.
    if (FileFormat == 9 || FileFormat == 10) return LoadFromStream(Stream);
    return HasStreamLoaderByType(FileFormat) ? CallStreamLoader(*this, FileFormat, Stream) : false;
  }
  if (AsyncStart(vxLoadSaveStreamFTRetBool, &TVexlaneIO::LoadFromStreamFormat, Stream, FileFormat)) return true;
  return RegistryLoadFromStream(Stream, info);
}

void TVexlaneIO::LoadFromBuffer(const void* Buffer, int32_t BufferSize, int32_t Format) {
  // A null buffer or a non-positive size aborts without loading.
  if (Buffer == nullptr || BufferSize <= 0) {
    fAborting = true;
    return;
  }
  if (AsyncStartWanted()) {
    // The request outlives this call, and the caller may free or reuse its
    // buffer as soon as it returns: the request reads a copy that it owns.
    struct TOwnedBuffer {
      // Declared before Stream, so the bytes exist when Stream is built over them.
      std::vector<uint8_t> Bytes;
      TVXMemStream Stream;
      TOwnedBuffer(const void* Data, int32_t Size)
          : Bytes(static_cast<const uint8_t*>(Data), static_cast<const uint8_t*>(Data) + Size),
            Stream(Bytes.data(), int64_t(Bytes.size())) {}
    };
    // The shared_ptr captured by the lambda keeps the copy and its stream alive for as long as the
    // request holds the lambda.
    auto owned = std::make_shared<TOwnedBuffer>(Buffer, BufferSize);
    TVXIOThread::CreateLoadSaveStreamFTRetBool(
        this,
        [this, owned](TStream* s, int32_t f) { return f != 0 ? LoadFromStreamFormat(s, f) : LoadFromStream(s); },
        &owned->Stream, Format);
    return;
  }
  // The synchronous load reads the caller's buffer directly, with no copy, and the bool result of
  // the load is not returned.
  TVXMemStream stream(Buffer, BufferSize);
  if (Format != 0)
    LoadFromStreamFormat(&stream, Format);
  else
    LoadFromStream(&stream);
}

// ---------------------------------------------------------------------------
// Parameters only

void TVexlaneIO::ReadParamsOf(int32_t FileType, TStream* Stream, TProgressRec& Progress) {
  // Handled first, since 9 and 10 would otherwise fall into HasCodecParamsReader's range.
  if (FileType == 9 || FileType == 10) {
    ReadMetafileParams(Stream, Progress);
    return;
  }
  if (HasCodecParamsReader(FileType)) {
    const TVXCodecOps& ops = VXRequireCodecOps(FileType, vxcoReadParams);
    TVXCodecReadArgs args;
    args.Stream = Stream;
    args.Bitmap = fVXBitmap;
    args.Params = fParams.get();
    args.Progress = &Progress;
    args.Preview = true;
    // Length is the bytes left from the current position: a 10000-byte stream at position 2000
    // gives 8000.
    args.Length = Stream->Size() - Stream->Position();
    (ops.ReadParams ? ops.ReadParams : ops.Read)(args);
    return;
  }
  const TVXFileFormatInfo* info = VXFindFileFormatInfo(FileType);
  // Registry types are read in preview mode (last argument true). A type with no entry or no
  // reader reads nothing and raises nothing here.
  if (info && info->ReadFunction) info->ReadFunction(Stream, fVXBitmap, *fParams, Progress, true);
}

void TVexlaneIO::ParamsFromBuffer(const void* Buffer, int32_t BufferSize, int32_t Format) {
  if (Buffer == nullptr || BufferSize <= 0) {
    fAborting = true;
    return;
  }
  // As in LoadFromBuffer's synchronous path, the stream reads the caller's buffer in place.
  TVXMemStream stream(Buffer, BufferSize);
  if (Format != 0)
    ParamsFromStreamFormat(&stream, Format);
  else
    ParamsFromStream(&stream);
}

void TVexlaneIO::ParamsFromFile(const std::string& FileName) {
  try {
    // Content detection is called with true. Any exception, from detection or below, leaves file
    // type 0.
    ParamsFromFileFormat(FileName, VXFindFileFormat(FileName, true));
  } catch (...) {
    fParams->SetFileType(0);
  }
}

void TVexlaneIO::ParamsFromFileFormat(const std::string& FileName, int32_t format) {
  // The type is recorded before reading so the reader sees it, and reset to 0 on any failure.
  fParams->SetFileType(format);
  fParams->ResetInfo();
  // fAborting starts true, so a file that cannot be opened leaves type 0. It is cleared only once
  // the file is open.
  fAborting = true;
  TProgressRec progress;
  progress.Aborting = &fAborting;
  try {
    TVXWideFileStream file(FileName, fmOpenRead | fmShareDenyWrite);
    // An 8192-byte buffered reader over the file, relative or not according to the global setting.
    TVXBufferedReadStream buffered(&file, 8192, VXGetGlobalSettings()->UseRelativeStreams());
    fAborting = false;
    ReadParamsOf(format, &buffered, progress);
  } catch (...) {
    fParams->SetFileType(0);
  }
  if (fAborting) fParams->SetFileType(0);
  // The name is recorded even after a failure, alongside type 0.
  fParams->SetFileName(FileName);
  DoFinishWork();
}

void TVexlaneIO::ParamsFromStream(TStream* Stream) {
  try {
    ParamsFromStreamFormat(Stream, VXFindStreamFormat(Stream));
  } catch (...) {
    fParams->SetFileType(0);
  }
}

void TVexlaneIO::ParamsFromStreamFormat(TStream* Stream, int32_t format) {
  {
    // The inner block destroys the buffered reader before DoFinishWork runs.
    TVXBufferedReadStream buffered(Stream, 8192, VXGetGlobalSettings()->UseRelativeStreams());
    fParams->SetFileType(format);
    fParams->ResetInfo();
    // Unlike the file path, fAborting starts cleared, as there is no open that can fail.
    fAborting = false;
    TProgressRec progress;
    progress.Aborting = &fAborting;
    try {
      ReadParamsOf(format, &buffered, progress);
    } catch (...) {
      fParams->SetFileType(0);
    }
    if (fAborting) fParams->SetFileType(0);
  }
  DoFinishWork();
}
