/*
 * Serves ImageMagick's MagickWand and MagickCore shared libraries, loaded at run time, as reader,
 * writer and probe for the formats in a fixed table. Initialize loads a pair of libraries and
 * binds every entry point by name into an atomic table; each wrapper at the end calls through that
 * table and returns a neutral value when its slot is empty. RegisterPlugin enters each table row
 * with the file-format registry. The codec entries make sure the libraries are loaded through
 * IsAvailable before they drive a wand. Reading exports rows as grey or BGR, and writing imports
 * BGR rows and streams out the encoded blob.
 */
#include "formats/magick_plugin.h"

#include <atomic>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "core/bitmap.h"
#include "core/dictionary.h"
#include "core/limits.h"
#include "core/settings.h"
#include "core/startup.h"
#include "core/streams.h"
#include "core/streamutils.h"
#include "core/textutils.h"
#include "io/fileformats.h"
#include "io/params.h"
#include "platform/win_library.h"

namespace {

// ---------------------------------------------------------------------------
// The format table

const std::array<TVXMiscPluginsImageMagick_Format, 25> kFormats = {{
    {8193, "Flexible Image Transport System", "FITS;FTS", "fits", true},
    {8194, "Photo CD", "PCD;PCDS", "pcd", true},
    {8195, "Printer Control Language", "PCL", "pcl", true},
    {8196, "Portable Document Format", "PDF;PDFA;EPDF", "pdf", true},
    {8197, "Joint Bi-level Image experts Group interchange format", "BIE", "bie", true},
    {8198, "Cineon Image File", "CIN", "cin", true},
    {8199, "Microsoft DirectDraw Surface", "DDS", "dds", true},
    {8200, "Multi-face font package", "DFONT", "dfont", false},
    {8201, "SMPTE 268M-2003 (DPX 2.0)", "DPX", "dpx", true},
    {8202, "Joint Bi-level Image experts Group interchange format", "JBIG;JBG", "jbig", true},
    {8203, "JPEG Network Graphics", "JNG", "jng", true},
    {8204, "MPEG Video Stream", "M2V;MOV;MPEG;MPG", "m2v", true},
    {8205, "MATLAB level 5 image format", "MAT", "mat", true},
    {8206, "Magick Image File Format", "MIFF", "miff", true},
    {8207, "Multiple-image Network Graphics", "MNG", "mng", true},
    {8208, "MPEG-4 Video", "MP4;M4V", "mp4", true},
    {8209, "ImageMagick's own SVG internal renderer", "MSVG", "msvg", true},
    {8210, "Embrid Embroidery Format", "PES", "pes", false},
    {8211, "PostScript", "PS;EPS;EPSF;EPSI;EPI;EPT", "ps", true},
    {8212, "Adobe Large Document Format", "PSB", "psb", true},
    {8213, "Pyramid encoded TIFF", "PTIF", "ptif", true},
    {8214, "Scalable Vector Graphics", "SVG;SVGZ", "svg", true},
    {8215, "Tagged Image File Format (64-bit)", "TIFF64", "tiff64", true},
    {8216, "GIMP image", "XCF", "xcf", false},
    {8217, "Microsoft XML Paper Specification", "XPS", "xps", false},
}};

// Linear search of the table by file-type number; nullptr when no row carries that number, which
// every codec entry treats as a failure.
const TVXMiscPluginsImageMagick_Format* FindFormat(int32_t FileType) {
  for (const auto& f : kFormats)
    if (f.typ == FileType) return &f;
  return nullptr;
}

// The coder that reads and writes a row's files: its first extension.
std::string CoderName(const TVXMiscPluginsImageMagick_Format& Format) {
  const std::string ext = Format.ext;
  // find returns npos when there is no ';', and substr(0, npos) keeps the whole string: "PCD;PCDS"
  // gives "PCD", while "XCF" stays "XCF".
  return ext.substr(0, ext.find(';'));
}

// Built-in entries that the plug-in takes over when ImageMagick may write them.
constexpr int32_t kBuiltInPostScript = 17;
constexpr int32_t kBuiltInPDF = 18;

// MagickCore's policy values.
constexpr int32_t kCoderPolicyDomain = 1;
// Passed to the core library's IsRightsAuthorized by IsCoderRightsAuthorized; the write right is
// the one RegisterPlugin asks about.
constexpr int32_t kWritePolicyRights = 2;

// ---------------------------------------------------------------------------
// Libraries and entry points

const char* const kDefaultNames[][2] = {
    {"libMagickWand-6.Q16.so.6", "libMagickCore-6.Q16.so.6"},
    {"libMagickWand-6.Q16HDRI.so.6", "libMagickCore-6.Q16HDRI.so.6"},
};

// Which of the two loaded libraries LoadPair searches for an entry point.
enum TLibrary { lbWand, lbCore };

// Each entry is listed once with its library. The list is expanded twice below, into the enum of
// indices and into the name table, so both come out in the same order and kEntryNames[epX] always
// names the symbol stored at gEntries[epX]. A new entry needs a line here, its wrapper and a
// change to the count asserted below.
#define VX_IMCK_ENTRIES(X)             \
  X(MagickWandGenesis, lbWand)         \
  X(MagickWandTerminus, lbWand)        \
  X(NewMagickWand, lbWand)             \
  X(DestroyMagickWand, lbWand)         \
  X(MagickReadImage, lbWand)           \
  X(MagickReadImageBlob, lbWand)       \
  X(MagickPingImageBlob, lbWand)       \
  X(MagickPingImage, lbWand)           \
  X(MagickResetIterator, lbWand)       \
  X(MagickNextImage, lbWand)           \
  X(MagickSetIteratorIndex, lbWand)    \
  X(MagickSetLastIterator, lbWand)     \
  X(MagickGetIteratorIndex, lbWand)    \
  X(MagickWriteImages, lbWand)         \
  X(MagickExportImagePixels, lbWand)   \
  X(MagickGetImageWidth, lbWand)       \
  X(MagickGetImageHeight, lbWand)      \
  X(MagickGetImageChannelDepth, lbWand) \
  X(MagickGetImageColorspace, lbWand)  \
  X(MagickSetImageColorspace, lbWand)  \
  X(MagickTransformImageColorspace, lbWand) \
  X(MagickGetImageDepth, lbWand)       \
  X(MagickGetImageResolution, lbWand)  \
  X(MagickGetImageUnits, lbWand)       \
  X(MagickGetImageFormat, lbWand)      \
  X(MagickGetType, lbWand)             \
  X(MagickSetProgressMonitor, lbWand)  \
  X(GetMagicInfo, lbCore)              \
  X(GetMagicName, lbCore)              \
  X(AcquireExceptionInfo, lbCore)      \
  X(DestroyExceptionInfo, lbCore)      \
  X(MagickSetImageProperty, lbWand)    \
  X(MagickSetOption, lbWand)           \
  X(MagickGetException, lbWand)        \
  X(MagickRelinquishMemory, lbWand)    \
  X(MagickSetColorspace, lbWand)       \
  X(MagickSetDepth, lbWand)            \
  X(MagickSetFormat, lbWand)           \
  X(MagickSetFilename, lbWand)         \
  X(MagickSetResolution, lbWand)       \
  X(MagickSetImageUnits, lbWand)       \
  X(MagickGetImageBlob, lbWand)        \
  X(MagickWriteImage, lbWand)          \
  X(MagickImportImagePixels, lbWand)   \
  X(MagickNewImage, lbWand)            \
  X(NewPixelWand, lbWand)              \
  X(DestroyPixelWand, lbWand)

enum TEntry : int {
#define VX_IMCK_INDEX(Name, Lib) ep##Name,
  VX_IMCK_ENTRIES(VX_IMCK_INDEX)
#undef VX_IMCK_INDEX
  epCount
};
// Guards the list's length: adding or removing a line in VX_IMCK_ENTRIES stops compiling until
// this count is changed with it.
static_assert(epCount == 47);

struct TEntryName {
  const char* Name;
  TLibrary Library;
};
// Symbol name (the stringized entry) and library of each index, read only by LoadPair.
const TEntryName kEntryNames[epCount] = {
#define VX_IMCK_NAME(Name, Lib) {#Name, Lib},
    VX_IMCK_ENTRIES(VX_IMCK_NAME)
#undef VX_IMCK_NAME
};

// The plug-in's lock guards loading and unloading; the handles and entry
// points are read without it by the codec calls.
std::recursive_mutex gLock;
// Set only between a successful LoadPair and Finalize; IsAvailable takes both handles being set as
// the sign that every slot in gEntries is bound.
std::atomic<HMODULE> gWandLib{nullptr};
std::atomic<HMODULE> gCoreLib{nullptr};
// Atomic so the wrappers can read a slot while another thread loads or unloads; a null slot makes
// the wrapper return its neutral value.
std::atomic<void*> gEntries[epCount];
// Optional: LoadPair stores whatever the core library yields for this symbol, null included, and a
// null here makes IsCoderRightsAuthorized answer false.
std::atomic<void*> gIsRightsAuthorized{nullptr};
// Set by SetLibraryNames; Initialize uses the pair as given when either one is non-empty, so
// setting only one leaves the other empty for LoadPair.
std::string gWandName;  // empty: the default names
std::string gCoreName;

template <class Fn>
Fn Bound(TEntry Entry) {
  // No check of the slot: an empty slot yields a null function pointer, which every wrapper tests
  // before calling.
  return reinterpret_cast<Fn>(gEntries[Entry].load());
}

void ClearEntries() {
  // Run by Finalize before the handles are freed, so a wrapper called meanwhile finds empty slots
  // instead of addresses in an unloaded library.
  for (auto& e : gEntries) e.store(nullptr);
  gIsRightsAuthorized.store(nullptr);
}

// By name; when that fails and the library runs inside a shared object of
// another program, from that object's own folder.
HMODULE LoadNamed(const std::string& Name) {
  // The fallback is tried only for a bare name with no '/', since a path already says where the
  // file lies, and only when this code itself runs inside a shared library whose folder is known.
  HMODULE h = VXSharedLibrary::LoadLibraryW(Name);
  if (h == nullptr && Name.find('/') == std::string::npos && VXSharedLibrary::IsLibrary()) {
    const std::string folder = VXSharedLibrary::GetOwnModuleFolder();
    if (!folder.empty()) h = VXSharedLibrary::LoadLibraryW(folder + Name);
  }
  return h;
}

// Loads one pair of libraries and binds every entry point; all or nothing.
bool LoadPair(const std::string& WandName, const std::string& CoreName) {
  HMODULE wand = LoadNamed(WandName);
  if (wand == nullptr) return false;
  HMODULE core = LoadNamed(CoreName);
  if (core == nullptr) {
    VXSharedLibrary::FreeLibrary(wand);
    return false;
  }
  // Addresses are gathered in a local array and stored into gEntries only after every lookup
  // succeeded, so a missing symbol leaves the current slots untouched and both libraries are freed
  // again.
  void* found[epCount];
  for (int i = 0; i < epCount; ++i) {
    const HMODULE lib = kEntryNames[i].Library == lbWand ? wand : core;
    found[i] = reinterpret_cast<void*>(VXSharedLibrary::GetProcAddress(lib, kEntryNames[i].Name));
    if (found[i] == nullptr) {
      VXSharedLibrary::FreeLibrary(core);
      VXSharedLibrary::FreeLibrary(wand);
      return false;
    }
  }
  // Entries are published before the handles: once IsAvailable sees both handles set, every slot
  // is already filled.
  for (int i = 0; i < epCount; ++i) gEntries[i].store(found[i]);
  gIsRightsAuthorized.store(reinterpret_cast<void*>(VXSharedLibrary::GetProcAddress(core, "IsRightsAuthorized")));
  gWandLib.store(wand);
  gCoreLib.store(core);
  return true;
}

// ---------------------------------------------------------------------------
// Helpers of the codec functions

void SetAborting(TProgressRec& Progress) {
  if (Progress.Aborting) *Progress.Aborting = true;
}

bool Aborted(const TProgressRec& Progress) { return Progress.Aborting != nullptr && *Progress.Aborting; }

// Releases a wand on every way out.
struct TWandHolder {
  PMagickWand Wand = nullptr;
  PPixelWand Pixel = nullptr;
  ~TWandHolder() {
    if (Pixel) TVXMiscPluginsImageMagick::DestroyPixelWand(Pixel);
    if (Wand) TVXMiscPluginsImageMagick::DestroyMagickWand(Wand);
  }
};

// A resolution from ImageMagick as whole dots per inch (0 when unusable).
int32_t DotsPerInch(double Value, TVXImageMagick_ResolutionType Units) {
  // Per centimetre to per inch: 118.11 per cm becomes 46.5, which is then truncated to 46.
  if (Units == imck_PixelsPerCentimeterResolution) Value /= 2.54;
  // The negated test also rejects NaN; values below 1 or beyond the int32_t range give 0, which
  // the caller replaces by the default DPI.
  if (!(Value >= 1.0) || Value >= 2147483647.0) return 0;
  return static_cast<int32_t>(Value);
}

// The bytes of Stream from its position to its end.
bool ReadRest(TStream* Stream, std::vector<uint8_t>& Data) {
  // An empty rest (size not past the position) or one beyond the storage limit fails before
  // anything is allocated, and a short read also fails.
  const int64_t pos = Stream->Position();
  const int64_t size = Stream->Size();
  if (size <= pos || !VXStorageSizeAllowed(size - pos)) return false;
  Data.resize(size_t(size - pos));
  return Stream->Read(Data.data(), int64_t(Data.size())) == int64_t(Data.size());
}

}  // namespace

// ---------------------------------------------------------------------------
// Loading and unloading

const std::array<TVXMiscPluginsImageMagick_Format, 25>& TVXMiscPluginsImageMagick::Formats() { return kFormats; }

// Takes effect at the next load: Initialize returns early while a pair is loaded, unless it is
// called with Reinitialize.
void TVXMiscPluginsImageMagick::SetLibraryNames(const std::string& Wand, const std::string& Core) {
  std::lock_guard<std::recursive_mutex> lock(gLock);
  gWandName = Wand;
  gCoreName = Core;
}

// The mutex is recursive because Reinitialize makes Initialize call Finalize, which takes the same
// lock again on this thread.
void TVXMiscPluginsImageMagick::Initialize(bool Reinitialize) {
  std::lock_guard<std::recursive_mutex> lock(gLock);
  if (Reinitialize) Finalize();
  // Already loaded: the call does nothing more, so MagickWandGenesis runs once per load.
  if (gWandLib.load() != nullptr && gCoreLib.load() != nullptr) return;
  bool loaded = false;
  if (!gWandName.empty() || !gCoreName.empty()) {
    loaded = LoadPair(gWandName, gCoreName);
  } else {
    // Default pairs are tried in table order and the first pair that loads with every entry bound
    // wins; when none does, both handles stay null and IsAvailable reports false.
    for (const auto& names : kDefaultNames)
      if ((loaded = LoadPair(names[0], names[1]))) break;
  }
  // Genesis runs only after LoadPair bound everything; when loading failed no ImageMagick function
  // is called.
  if (loaded) MagickWandGenesis();
}

void TVXMiscPluginsImageMagick::Finalize() {
  std::lock_guard<std::recursive_mutex> lock(gLock);
  // ImageMagick ends while both libraries are still there.
  if (gWandLib.load() != nullptr) MagickWandTerminus();
  // Slots are emptied before either library is freed, and the core library goes before the wand
  // library.
  ClearEntries();
  // exchange takes the handle and nulls it in one step, so a second Finalize finds nothing to
  // free.
  if (HMODULE core = gCoreLib.exchange(nullptr)) VXSharedLibrary::FreeLibrary(core);
  if (HMODULE wand = gWandLib.exchange(nullptr)) VXSharedLibrary::FreeLibrary(wand);
}

// Loads on demand: every codec entry calls this first, so the libraries are loaded at the first
// use after startup or after Finalize. The first test runs without the lock; Initialize tests
// again under it.
bool TVXMiscPluginsImageMagick::IsAvailable() {
  if (gWandLib.load() == nullptr || gCoreLib.load() == nullptr) Initialize(false);
  return gWandLib.load() != nullptr && gCoreLib.load() != nullptr;
}

// Asks the core library's policy whether Rights are granted for Pattern in the coder domain; false
// when that library lacks IsRightsAuthorized or Pattern is null, so without the policy function
// the built-in writers stay.
bool TVXMiscPluginsImageMagick::IsCoderRightsAuthorized(int32_t Rights, const char* Pattern) {
  using Fn = int (*)(int32_t, int32_t, const char*);
  auto f = reinterpret_cast<Fn>(gIsRightsAuthorized.load());
  return f != nullptr && Pattern != nullptr && f(kCoderPolicyDomain, Rights, Pattern) != 0;
}

// ---------------------------------------------------------------------------
// Registration

void TVXMiscPluginsImageMagick::RegisterPlugin() {
  // Every row gets the reader and the probe; the writer is attached only where the row's wrt flag
  // is set.
  for (const auto& f : kFormats) {
    VXUnregisterFileFormat(f.typ);  // a second registration replaces the first
    VXRegisterFileFormat(new TVXFileFormatInfo(f.typ, f.des, f.ext, f.sue, false, 0, &ReadImageStream,
                                               f.wrt ? &WriteImageStream : nullptr, &TryImageStream));
  }
  // PDF and PostScript move to ImageMagick only where its policy lets it write
  // them; otherwise the built-in writers stay.
  if (IsAvailable()) {
    // Each built-in entry is removed only when ImageMagick loads and its policy grants the write
    // right for that coder.
    if (IsCoderRightsAuthorized(kWritePolicyRights, "PDF")) VXUnregisterFileFormat(kBuiltInPDF);
    if (IsCoderRightsAuthorized(kWritePolicyRights, "PS")) VXUnregisterFileFormat(kBuiltInPostScript);
  }
}

// ---------------------------------------------------------------------------
// Progress

int TVXMiscPluginsImageMagick::ProgressMonitor(const char* /*Text*/, int64_t Offset, uint64_t Span,
                                               void* ClientData) {
  // Returning 1 tells ImageMagick to go on and 0 asks it to stop; 0 comes only when the caller has
  // set Aborting, and a missing record or handler never stops the work.
  auto* data = static_cast<TVXImageMagickProgress*>(ClientData);
  if (data == nullptr || data->Progress == nullptr) return 1;
  // For spans of 100 or more only about one call per percent gets through: an offset that is a
  // multiple of Span/100, or the last offset Span-1. With Span 1000, offsets 0, 10, 20 and 999 are
  // reported and 7 is dropped. Span/100 is at least 1 here, so the modulo never divides by zero.
  if (Span >= 100 && (Offset < 0 || uint64_t(Offset) != Span - 1) &&
      (Offset < 0 || uint64_t(Offset) % (Span / 100) != 0))
    return 1;
  TProgressRec& progress = *data->Progress;
  if (!progress.fOnProgress) return 1;
  // The handler runs only on the main thread, and Span 0 is skipped to avoid dividing by zero; the
  // abort test below still runs on every thread.
  if (std::this_thread::get_id() == VXMainThreadId() && Span > 0) {
    const double stages = data->Stages > 0 ? data->Stages : 1;
    // Each stage takes an equal share of 0..100: with Stages 2, Stage 1, Offset 500 and Span 1000
    // the value is 500*100/1000/2 + 100/2*1 = 25 + 50 = 75.
    const double percent = double(Offset) * 100.0 / double(Span) / stages + 100.0 / stages * data->Stage;
    progress.fOnProgress(progress.Sender, static_cast<int32_t>(std::trunc(percent)));
  }
  return Aborted(progress) ? 0 : 1;
}

// ---------------------------------------------------------------------------
// Reading

void TVXMiscPluginsImageMagick::ReadImageStream(TStream* Stream, TVXBitmap* Bitmap, TIOParamsVals& IOParams,
                                                TProgressRec& Progress, bool Preview) {
  // Preview only pings: it fills size, resolution and layout into IOParams without decoding
  // pixels, so Bitmap may be null then. Every failure is reported by setting the caller's Aborting
  // flag, not by a return value.
  const TVXMiscPluginsImageMagick_Format* format = FindFormat(IOParams.FileType());
  if (format == nullptr || Stream == nullptr || (!Preview && Bitmap == nullptr) || !IsAvailable()) {
    SetAborting(Progress);
    return;
  }
  const std::string coder = CoderName(*format);
  // Declared before any early return so the wand is destroyed on every way out of the function.
  TWandHolder holder;
  holder.Wand = NewMagickWand();
  if (holder.Wand == nullptr) {
    SetAborting(Progress);
    return;
  }
  PMagickWand wand = holder.Wand;
  TVXImageMagickProgress monitor;
  monitor.Progress = &Progress;
  monitor.Stage = 0;
  // Two stages: 0 while ImageMagick reads, 1 from colour conversion on, so each fills half of the
  // reported range.
  monitor.Stages = 2;
  if (Progress.fOnProgress) MagickSetProgressMonitor(wand, &ProgressMonitor, &monitor);

  // A file is named to ImageMagick by its absolute path behind the coder, so
  // that no file name can pick another coder, run a command or read a list;
  // the frame is chosen by ImageMagick's "[n]". Other streams go as a blob
  // named by the coder alone: a format that is only set gives way to what
  // ImageMagick guesses from the first bytes when it pings, and a guess may
  // pick a coder that runs a program (PCL) or reads another format.
  const int32_t index = IOParams.ImageIndex() > 0 ? IOParams.ImageIndex() : 0;
  // Only a wide file stream is read by path; any other stream is read from its position to its end
  // into blob.
  auto* file = dynamic_cast<TVXWideFileStream*>(Stream);
  std::string source;
  std::vector<uint8_t> blob;
  if (file != nullptr) {
    std::error_code ec;
    // absolute() with an error_code reports failure through ec instead of throwing; a path that
    // cannot be made absolute aborts the read.
    const std::filesystem::path path = std::filesystem::absolute(file->FileName(), ec);
    if (ec) {
      SetAborting(Progress);
      return;
    }
    // For "PDF;PDFA;EPDF", frame 2 of /tmp/a.pdf gives "PDF:/tmp/a.pdf[2]".
    source = coder + ":" + path.string() + "[" + std::to_string(index) + "]";
  } else if (!ReadRest(Stream, blob) || !MagickSetFormat(wand, coder.c_str()) ||
             !MagickSetFilename(wand, (coder + ":").c_str())) {
    SetAborting(Progress);
    return;
  }

  // The caller's PDF:Density entry reaches ImageMagick as its density option, set before the read
  // so it applies to it.
  if (IOParams.Dict().HasKey("PDF:Density", false))
    MagickSetOption(wand, "density", IOParams.Dict().GetString("PDF:Density", false).c_str());
  // One frame is read per call whatever the file holds, so the count reported back is 1.
  IOParams.SetImageCount(1);

  bool ok;
  if (file != nullptr)
    ok = Preview ? MagickPingImage(wand, source.c_str()) : MagickReadImage(wand, source.c_str());
  else
    ok = Preview ? MagickPingImageBlob(wand, blob.data(), blob.size())
                 : MagickReadImageBlob(wand, blob.data(), blob.size());
  // A blob read loads every frame, so the asked-for frame is selected afterwards; an index past
  // the last makes MagickSetIteratorIndex fail and the read abort.
  if (ok && file == nullptr) {
    MagickResetIterator(wand);
    ok = MagickSetIteratorIndex(wand, index);
  } else if (ok) {
    // A frame beyond the last makes ImageMagick hand back every frame: only
    // the one asked for is an answer.
    MagickSetLastIterator(wand);
    // After reading "name[n]" the wand should hold exactly one image, whose index is 0; with two
    // or more loaded the last index is 1 or more and the read fails.
    ok = MagickGetIteratorIndex(wand) == 0;
  }
  // An abort requested through the progress handler during the read is honoured here as well.
  if (!ok || Aborted(Progress)) {
    SetAborting(Progress);
    return;
  }

  double rx = 0, ry = 0;
  MagickGetImageResolution(wand, &rx, &ry);
  const TVXImageMagick_ResolutionType units = MagickGetImageUnits(wand);
  // Each axis falls back to the global default on its own when its value is missing or out of
  // range.
  int32_t dpiX = DotsPerInch(rx, units), dpiY = DotsPerInch(ry, units);
  if (dpiX == 0) dpiX = VXGetGlobalSettings()->DefaultDPIX();
  if (dpiY == 0) dpiY = VXGetGlobalSettings()->DefaultDPIY();
  IOParams.SetDpiX(dpiX);
  IOParams.SetDpiY(dpiY);

  // From here on progress fills the second half of the range.
  monitor.Stage = 1;
  TVXPixelFormat pf;
  const char* map;
  TVXImageMagick_StorageType storage;
  // Grey images keep one sample per pixel ("I" map): 1-bit grey becomes a packed bitmap, 16-bit
  // grey stays 16-bit only when the caller asks for the native layout, and every other depth is
  // exported as 8 bits.
  if (MagickGetImageColorspace(wand) == imck_GRAYColorspace) {
    const size_t depth = MagickGetImageDepth(wand);
    map = "I";
    if (depth == 1) {
      pf = vx1g;
      storage = imck_CharPixel;
      IOParams.SetBitsPerSample(1);
    } else if (depth == 16 && IOParams.IsNativePixelFormat) {
      pf = vx16g;
      storage = imck_ShortPixel;
      IOParams.SetBitsPerSample(16);
    } else {
      pf = vx8g;
      storage = imck_CharPixel;
      IOParams.SetBitsPerSample(8);
    }
    IOParams.SetSamplesPerPixel(1);
  } else {
    // Every other colourspace is converted to sRGB first, so one 8-bit BGR export serves all of
    // them.
    if (!MagickTransformImageColorspace(wand, imck_sRGBColorspace) || Aborted(Progress)) {
      SetAborting(Progress);
      return;
    }
    pf = vx24RGB;
    map = "BGR";
    storage = imck_CharPixel;
    IOParams.SetBitsPerSample(8);
    IOParams.SetSamplesPerPixel(3);
  }

  const size_t width = MagickGetImageWidth(wand);
  const size_t height = MagickGetImageHeight(wand);
  // Zero sizes, sizes beyond int32_t and sizes past the program's image limits for this pixel
  // width are refused before any allocation; the test runs in preview too, so IOParams never
  // receives a size the full read would refuse.
  if (width == 0 || height == 0 || width > size_t(INT32_MAX) || height > size_t(INT32_MAX) ||
      !VXImageSizeAllowed(int64_t(width), int64_t(height), VXPixelFormatBitCount[pf])) {
    SetAborting(Progress);
    return;
  }
  const int32_t w = int32_t(width), h = int32_t(height);
  IOParams.SetWidth(w);
  IOParams.SetOriginalWidth(w);
  IOParams.SetHeight(h);
  IOParams.SetOriginalHeight(h);
  IOParams.FreeColorMap();
  // Preview ends once size and layout are known; no pixels are fetched.
  if (Preview) return;

  if (!Bitmap->Allocate(w, h, pf)) {
    SetAborting(Progress);
    return;
  }
  // A scratch row of one byte per pixel, used only for 1-bit images; other layouts export straight
  // into the bitmap's scan line.
  std::vector<uint8_t> bytes(pf == vx1g ? width : 0);
  for (int32_t y = 0; y < h; ++y) {
    void* row = Bitmap->ScanLine(y);
    void* target = pf == vx1g ? static_cast<void*>(bytes.data()) : row;
    // One row per call; a failed row aborts with the rows before it already filled.
    if (!MagickExportImagePixels(wand, 0, y, width, 1, map, storage, target)) {
      SetAborting(Progress);
      return;
    }
    if (pf == vx1g) {
      auto* bits = static_cast<uint8_t*>(row);
      // The row is cleared first because pixels are only ORed in: nonzero bytes become set bits,
      // most significant bit first. Pixel 10 sets 0x80>>2 = 0x20 in byte 1, and a width of 10
      // clears (10+7)/8 = 2 bytes.
      std::memset(bits, 0, size_t(w + 7) / 8);
      for (int32_t x = 0; x < w; ++x)
        if (bytes[size_t(x)] != 0) bits[x >> 3] |= uint8_t(0x80 >> (x & 7));
    }
  }
}

// ---------------------------------------------------------------------------
// Writing

void TVXMiscPluginsImageMagick::WriteImageStream(TStream* Stream, TVXBitmap* Bitmap, TIOParamsVals& IOParams,
                                                 TProgressRec& Progress) {
  // The coder is the registry's first extension for the file type, upper-cased, so the written
  // format follows IOParams.FileType and not the stream's name.
  std::string coder = VXGetFileFormatExtension(IOParams.FileType(), 0);
  for (char& c : coder) c = char(std::toupper(static_cast<unsigned char>(c)));
  if (Stream == nullptr || Bitmap == nullptr || Bitmap->IsEmpty() || coder.empty() || !IsAvailable()) {
    SetAborting(Progress);
    return;
  }
  // ImageMagick gets BGR rows: other formats are converted on a private copy.
  std::unique_ptr<TVXBitmap> copy;
  TVXBitmap* source = Bitmap;
  // Bitmap itself is never changed; the converted copy is freed by unique_ptr on every way out.
  if (Bitmap->PixelFormat() != vx24RGB) {
    copy = std::make_unique<TVXBitmap>();
    copy->Assign(Bitmap);
    copy->SetPixelFormat(vx24RGB);
    source = copy.get();
  }
  const int32_t w = source->Width(), h = source->Height();

  // Both wands belong to holder; failing to create either is caught by the test below, since the
  // wrappers pass null through as failure.
  TWandHolder holder;
  holder.Wand = NewMagickWand();
  holder.Pixel = NewPixelWand();
  PMagickWand wand = holder.Wand;
  // The wand's settings come first: the new image takes its depth and
  // resolution from them.
  if (wand == nullptr || holder.Pixel == nullptr || !MagickSetDepth(wand, 8) ||
      !MagickSetResolution(wand, IOParams.DpiX(), IOParams.DpiY()) ||
      !MagickSetColorspace(wand, imck_sRGBColorspace) || !MagickSetFormat(wand, coder.c_str()) ||
      !MagickNewImage(wand, size_t(w), size_t(h), holder.Pixel) ||
      !MagickSetImageUnits(wand, imck_PixelsPerInchResolution)) {
    SetAborting(Progress);
    return;
  }
  // Rows are imported one at a time straight from the scan lines, so the source's row stride never
  // has to be handed over.
  for (int32_t y = 0; y < h; ++y)
    if (!MagickImportImagePixels(wand, 0, y, size_t(w), 1, "BGR", imck_CharPixel, source->ScanLine(y))) {
      SetAborting(Progress);
      return;
    }
  size_t length = 0;
  // The encoded file comes back as one block from ImageMagick, released with
  // MagickRelinquishMemory; a null or empty block counts as failure.
  uint8_t* data = MagickGetImageBlob(wand, &length);
  if (data == nullptr || length == 0) {
    if (data) MagickRelinquishMemory(data);
    SetAborting(Progress);
    return;
  }
  bool shortWrite = false;
  // The catch frees the block and rethrows, so a stream exception leaves no ImageMagick memory
  // behind and still reaches the caller.
  try {
    VXWriteChecked(Stream, shortWrite, data, int64_t(length));
  } catch (...) {
    MagickRelinquishMemory(data);
    throw;
  }
  MagickRelinquishMemory(data);
  // A short write does not throw but is still reported to the caller as an abort.
  if (shortWrite) SetAborting(Progress);
}

// ---------------------------------------------------------------------------
// Probing

bool TVXMiscPluginsImageMagick::TryImageStream(TStream* Stream, int32_t TryingFormat) {
  // Answers whether ImageMagick's magic detection on the first bytes names one of the row's
  // extensions.
  const TVXMiscPluginsImageMagick_Format* format = FindFormat(TryingFormat);
  if (Stream == nullptr || format == nullptr || !IsAvailable()) return false;
  constexpr size_t kMagicSize = 8192;
  // Zero-filled and always passed at full length, so a stream shorter than 8192 bytes is seen with
  // zeros after its data.
  std::vector<uint8_t> buffer(kMagicSize, 0);
  try {
    const int64_t pos = Stream->Position();
    const int64_t got = Stream->Read(buffer.data(), int64_t(kMagicSize));
    // The position is restored before the result is judged, so a read that finds no bytes also
    // leaves the stream where it was.
    Stream->SetPosition(pos);
    if (got <= 0) return false;
  } catch (...) {
    // Any stream error makes the probe answer no instead of propagating.
    return false;
  }
  std::string name;
  PExceptionInfo exception = AcquireExceptionInfo();
  if (exception == nullptr) return false;
  // The name is copied into a std::string before the exception record is destroyed below.
  if (PMagicInfo info = GetMagicInfo(buffer.data(), kMagicSize, exception)) {
    if (const char* n = GetMagicName(info)) name = n;
  }
  DestroyExceptionInfo(exception);
  if (name.empty()) return false;
  // The match is whole-item and case-sensitive: for "PDF;PDFA;EPDF" the haystack is
  // ";PDF;PDFA;EPDF;", so "PDF" and "EPDF" match but "DF" does not.
  return (";" + std::string(format->ext) + ";").find(";" + name + ";") != std::string::npos;
}

// ---------------------------------------------------------------------------
// The bound functions

namespace {
// ImageMagick's MagickBooleanType.
using MBool = int;
}  // namespace

// Each wrapper from here on loads its slot, returns a neutral value (nothing, nullptr, 0, false or
// an undefined enumerator) when the slot is empty, and otherwise calls through; MagickBooleanType
// results become bool by comparing with 0.
void TVXMiscPluginsImageMagick::MagickWandGenesis() {
  if (auto f = Bound<void (*)()>(epMagickWandGenesis)) f();
}

// Called by Finalize while both libraries are still loaded; with an empty slot it does nothing.
void TVXMiscPluginsImageMagick::MagickWandTerminus() {
  if (auto f = Bound<void (*)()>(epMagickWandTerminus)) f();
}

PMagickWand TVXMiscPluginsImageMagick::NewMagickWand() {
  auto f = Bound<PMagickWand (*)()>(epNewMagickWand);
  return f ? f() : nullptr;
}

// nullptr without a call when unbound or given nullptr, so TWandHolder may pass an unset member.
PMagickWand TVXMiscPluginsImageMagick::DestroyMagickWand(PMagickWand Wand) {
  auto f = Bound<PMagickWand (*)(PMagickWand)>(epDestroyMagickWand);
  return f && Wand ? f(Wand) : nullptr;
}

// A null wand also gives false, so a failed NewMagickWand surfaces as a failed read.
bool TVXMiscPluginsImageMagick::MagickReadImage(PMagickWand Wand, const char* FileName) {
  auto f = Bound<MBool (*)(PMagickWand, const char*)>(epMagickReadImage);
  return f && Wand && f(Wand, FileName) != 0;
}

bool TVXMiscPluginsImageMagick::MagickReadImageBlob(PMagickWand Wand, const void* Blob, size_t Length) {
  auto f = Bound<MBool (*)(PMagickWand, const void*, size_t)>(epMagickReadImageBlob);
  return f && Wand && f(Wand, Blob, Length) != 0;
}

bool TVXMiscPluginsImageMagick::MagickPingImageBlob(PMagickWand Wand, const void* Blob, size_t Length) {
  auto f = Bound<MBool (*)(PMagickWand, const void*, size_t)>(epMagickPingImageBlob);
  return f && Wand && f(Wand, Blob, Length) != 0;
}

bool TVXMiscPluginsImageMagick::MagickPingImage(PMagickWand Wand, const char* FileName) {
  auto f = Bound<MBool (*)(PMagickWand, const char*)>(epMagickPingImage);
  return f && Wand && f(Wand, FileName) != 0;
}

void TVXMiscPluginsImageMagick::MagickResetIterator(PMagickWand Wand) {
  auto f = Bound<void (*)(PMagickWand)>(epMagickResetIterator);
  if (f && Wand) f(Wand);
}

bool TVXMiscPluginsImageMagick::MagickNextImage(PMagickWand Wand) {
  auto f = Bound<MBool (*)(PMagickWand)>(epMagickNextImage);
  return f && Wand && f(Wand) != 0;
}

bool TVXMiscPluginsImageMagick::MagickSetIteratorIndex(PMagickWand Wand, int64_t Index) {
  auto f = Bound<MBool (*)(PMagickWand, int64_t)>(epMagickSetIteratorIndex);
  return f && Wand && f(Wand, Index) != 0;
}

void TVXMiscPluginsImageMagick::MagickSetLastIterator(PMagickWand Wand) {
  auto f = Bound<void (*)(PMagickWand)>(epMagickSetLastIterator);
  if (f && Wand) f(Wand);
}

// 0 when unbound or without a wand; ReadImageStream calls it only after a successful read.
int64_t TVXMiscPluginsImageMagick::MagickGetIteratorIndex(PMagickWand Wand) {
  auto f = Bound<int64_t (*)(PMagickWand)>(epMagickGetIteratorIndex);
  return f && Wand ? f(Wand) : 0;
}

// Adjoin is passed as ImageMagick's boolean, 1 or 0.
bool TVXMiscPluginsImageMagick::MagickWriteImages(PMagickWand Wand, const char* FileName, bool Adjoin) {
  auto f = Bound<MBool (*)(PMagickWand, const char*, MBool)>(epMagickWriteImages);
  return f && Wand && f(Wand, FileName, Adjoin ? 1 : 0) != 0;
}

bool TVXMiscPluginsImageMagick::MagickExportImagePixels(PMagickWand Wand, int64_t X, int64_t Y, size_t Columns,
                                                        size_t Rows, const char* Map,
                                                        TVXImageMagick_StorageType Storage, void* Pixels) {
  // Storage travels as int32_t, the width these wrappers use for every ImageMagick enumeration.
  auto f = Bound<MBool (*)(PMagickWand, int64_t, int64_t, size_t, size_t, const char*, int32_t, void*)>(
      epMagickExportImagePixels);
  return f && Wand && f(Wand, X, Y, Columns, Rows, Map, Storage, Pixels) != 0;
}

size_t TVXMiscPluginsImageMagick::MagickGetImageWidth(PMagickWand Wand) {
  auto f = Bound<size_t (*)(PMagickWand)>(epMagickGetImageWidth);
  return f && Wand ? f(Wand) : 0;
}

size_t TVXMiscPluginsImageMagick::MagickGetImageHeight(PMagickWand Wand) {
  auto f = Bound<size_t (*)(PMagickWand)>(epMagickGetImageHeight);
  return f && Wand ? f(Wand) : 0;
}

size_t TVXMiscPluginsImageMagick::MagickGetImageChannelDepth(PMagickWand Wand, int32_t Channel) {
  auto f = Bound<size_t (*)(PMagickWand, int32_t)>(epMagickGetImageChannelDepth);
  return f && Wand ? f(Wand, Channel) : 0;
}

// An empty slot reports imck_UndefinedColorspace, which is not grey, so the reader would take the
// sRGB path.
TVXImageMagick_ColorspaceType TVXMiscPluginsImageMagick::MagickGetImageColorspace(PMagickWand Wand) {
  auto f = Bound<int32_t (*)(PMagickWand)>(epMagickGetImageColorspace);
  return f && Wand ? TVXImageMagick_ColorspaceType(f(Wand)) : imck_UndefinedColorspace;
}

bool TVXMiscPluginsImageMagick::MagickSetImageColorspace(PMagickWand Wand, TVXImageMagick_ColorspaceType Colorspace) {
  auto f = Bound<MBool (*)(PMagickWand, int32_t)>(epMagickSetImageColorspace);
  return f && Wand && f(Wand, Colorspace) != 0;
}

bool TVXMiscPluginsImageMagick::MagickTransformImageColorspace(PMagickWand Wand,
                                                               TVXImageMagick_ColorspaceType Colorspace) {
  auto f = Bound<MBool (*)(PMagickWand, int32_t)>(epMagickTransformImageColorspace);
  return f && Wand && f(Wand, Colorspace) != 0;
}

size_t TVXMiscPluginsImageMagick::MagickGetImageDepth(PMagickWand Wand) {
  auto f = Bound<size_t (*)(PMagickWand)>(epMagickGetImageDepth);
  return f && Wand ? f(Wand) : 0;
}

// False without a call when either output pointer is null; the outputs then keep their values,
// which is why ReadImageStream starts them at 0.
bool TVXMiscPluginsImageMagick::MagickGetImageResolution(PMagickWand Wand, double* X, double* Y) {
  auto f = Bound<MBool (*)(PMagickWand, double*, double*)>(epMagickGetImageResolution);
  return f && Wand && X && Y && f(Wand, X, Y) != 0;
}

TVXImageMagick_ResolutionType TVXMiscPluginsImageMagick::MagickGetImageUnits(PMagickWand Wand) {
  auto f = Bound<int32_t (*)(PMagickWand)>(epMagickGetImageUnits);
  return f && Wand ? TVXImageMagick_ResolutionType(f(Wand)) : imck_UndefinedResolution;
}

char* TVXMiscPluginsImageMagick::MagickGetImageFormat(PMagickWand Wand) {
  auto f = Bound<char* (*)(PMagickWand)>(epMagickGetImageFormat);
  return f && Wand ? f(Wand) : nullptr;
}

TVXImageMagick_ImageType TVXMiscPluginsImageMagick::MagickGetType(PMagickWand Wand) {
  auto f = Bound<int32_t (*)(PMagickWand)>(epMagickGetType);
  return f && Wand ? TVXImageMagick_ImageType(f(Wand)) : imck_UndefinedType;
}

// Returns the monitor it replaces, or nullptr when unbound or without a wand.
TVXImageMagickProgressMonitor TVXMiscPluginsImageMagick::MagickSetProgressMonitor(
    PMagickWand Wand, TVXImageMagickProgressMonitor Monitor, void* ClientData) {
  auto f = Bound<TVXImageMagickProgressMonitor (*)(PMagickWand, TVXImageMagickProgressMonitor, void*)>(
      epMagickSetProgressMonitor);
  return f && Wand ? f(Wand, Monitor, ClientData) : nullptr;
}

PMagicInfo TVXMiscPluginsImageMagick::GetMagicInfo(const uint8_t* Magic, size_t Length, PExceptionInfo Exception) {
  auto f = Bound<PMagicInfo (*)(const uint8_t*, size_t, PExceptionInfo)>(epGetMagicInfo);
  // Magic and Length are passed unchecked; TryImageStream always gives 8192 readable bytes.
  return f && Exception ? f(Magic, Length, Exception) : nullptr;
}

const char* TVXMiscPluginsImageMagick::GetMagicName(PMagicInfo MagicInfo) {
  auto f = Bound<const char* (*)(PMagicInfo)>(epGetMagicName);
  return f && MagicInfo ? f(MagicInfo) : nullptr;
}

PExceptionInfo TVXMiscPluginsImageMagick::AcquireExceptionInfo() {
  auto f = Bound<PExceptionInfo (*)()>(epAcquireExceptionInfo);
  return f ? f() : nullptr;
}

PExceptionInfo TVXMiscPluginsImageMagick::DestroyExceptionInfo(PExceptionInfo Exception) {
  auto f = Bound<PExceptionInfo (*)(PExceptionInfo)>(epDestroyExceptionInfo);
  return f && Exception ? f(Exception) : nullptr;
}

bool TVXMiscPluginsImageMagick::MagickSetImageProperty(PMagickWand Wand, const char* Property, const char* Value) {
  auto f = Bound<MBool (*)(PMagickWand, const char*, const char*)>(epMagickSetImageProperty);
  return f && Wand && f(Wand, Property, Value) != 0;
}

bool TVXMiscPluginsImageMagick::MagickSetOption(PMagickWand Wand, const char* Key, const char* Value) {
  auto f = Bound<MBool (*)(PMagickWand, const char*, const char*)>(epMagickSetOption);
  return f && Wand && f(Wand, Key, Value) != 0;
}

char* TVXMiscPluginsImageMagick::MagickGetException(PMagickWand Wand, int32_t* Severity) {
  auto f = Bound<char* (*)(PMagickWand, int32_t*)>(epMagickGetException);
  return f && Wand && Severity ? f(Wand, Severity) : nullptr;
}

// A null Resource returns nullptr without a call.
void* TVXMiscPluginsImageMagick::MagickRelinquishMemory(void* Resource) {
  auto f = Bound<void* (*)(void*)>(epMagickRelinquishMemory);
  return f && Resource ? f(Resource) : nullptr;
}

bool TVXMiscPluginsImageMagick::MagickSetColorspace(PMagickWand Wand, TVXImageMagick_ColorspaceType Colorspace) {
  auto f = Bound<MBool (*)(PMagickWand, int32_t)>(epMagickSetColorspace);
  return f && Wand && f(Wand, Colorspace) != 0;
}

bool TVXMiscPluginsImageMagick::MagickSetDepth(PMagickWand Wand, size_t Depth) {
  auto f = Bound<MBool (*)(PMagickWand, size_t)>(epMagickSetDepth);
  return f && Wand && f(Wand, Depth) != 0;
}

bool TVXMiscPluginsImageMagick::MagickSetFormat(PMagickWand Wand, const char* Format) {
  auto f = Bound<MBool (*)(PMagickWand, const char*)>(epMagickSetFormat);
  return f && Wand && f(Wand, Format) != 0;
}

bool TVXMiscPluginsImageMagick::MagickSetFilename(PMagickWand Wand, const char* Filename) {
  auto f = Bound<MBool (*)(PMagickWand, const char*)>(epMagickSetFilename);
  return f && Wand && f(Wand, Filename) != 0;
}

bool TVXMiscPluginsImageMagick::MagickSetResolution(PMagickWand Wand, double X, double Y) {
  auto f = Bound<MBool (*)(PMagickWand, double, double)>(epMagickSetResolution);
  return f && Wand && f(Wand, X, Y) != 0;
}

bool TVXMiscPluginsImageMagick::MagickSetImageUnits(PMagickWand Wand, TVXImageMagick_ResolutionType Units) {
  auto f = Bound<MBool (*)(PMagickWand, int32_t)>(epMagickSetImageUnits);
  return f && Wand && f(Wand, Units) != 0;
}

// Length must be non-null; ImageMagick writes the blob's size into it.
uint8_t* TVXMiscPluginsImageMagick::MagickGetImageBlob(PMagickWand Wand, size_t* Length) {
  auto f = Bound<uint8_t* (*)(PMagickWand, size_t*)>(epMagickGetImageBlob);
  return f && Wand && Length ? f(Wand, Length) : nullptr;
}

bool TVXMiscPluginsImageMagick::MagickWriteImage(PMagickWand Wand, const char* FileName) {
  auto f = Bound<MBool (*)(PMagickWand, const char*)>(epMagickWriteImage);
  return f && Wand && f(Wand, FileName) != 0;
}

// Pixels is const here, since importing only reads the row.
bool TVXMiscPluginsImageMagick::MagickImportImagePixels(PMagickWand Wand, int64_t X, int64_t Y, size_t Columns,
                                                        size_t Rows, const char* Map,
                                                        TVXImageMagick_StorageType Storage, const void* Pixels) {
  auto f = Bound<MBool (*)(PMagickWand, int64_t, int64_t, size_t, size_t, const char*, int32_t, const void*)>(
      epMagickImportImagePixels);
  return f && Wand && f(Wand, X, Y, Columns, Rows, Map, Storage, Pixels) != 0;
}

// A null Background fails without a call; WriteImageStream passes the pixel wand it created.
bool TVXMiscPluginsImageMagick::MagickNewImage(PMagickWand Wand, size_t Columns, size_t Rows, PPixelWand Background) {
  auto f = Bound<MBool (*)(PMagickWand, size_t, size_t, PPixelWand)>(epMagickNewImage);
  return f && Wand && Background && f(Wand, Columns, Rows, Background) != 0;
}

PPixelWand TVXMiscPluginsImageMagick::NewPixelWand() {
  auto f = Bound<PPixelWand (*)()>(epNewPixelWand);
  return f ? f() : nullptr;
}

// TWandHolder calls this only for a set member, but null is also tolerated here.
PPixelWand TVXMiscPluginsImageMagick::DestroyPixelWand(PPixelWand Wand) {
  auto f = Bound<PPixelWand (*)(PPixelWand)>(epDestroyPixelWand);
  return f && Wand ? f(Wand) : nullptr;
}
