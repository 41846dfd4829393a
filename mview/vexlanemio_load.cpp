// The multi-frame loads of TVexlaneMIO: the dispatch by extension or
// content, the file wrappers, the page loops of TIFF, ICO, DCX and DICOM, the
// GIF load that composes every frame on its logical screen, AVI frames,
// media files through the acquisition library's player, buffers, URLs and lists of
// names.
#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "codecs/gif.h"
#include "codecs/ico.h"
#include "codecs/pcx.h"
#include "core/bitmap.h"
#include "core/dib.h"
#include "core/dibbitmap.h"
#include "core/limits.h"
#include "core/mask.h"
#include "core/pixels.h"
#include "core/settings.h"
#include "core/streams.h"
#include "core/textutils.h"
#include "formats/dicom.h"
#include "formats/tiff.h"
#include "io/acquire_hooks.h"
#include "io/fileformats.h"
#include "io/gif_frame.h"
#include "io/params.h"
#include "io/urlload.h"
#include "io/vexlaneio.h"
#include "mview/frame_sources.h"
#include "mview/gif_composer.h"
#include "mview/multiframe_save.h"
#include "mview/vexlanemio.h"
#include "mview/vexlanemview.h"
#include "platform/win_files.h"
#include "winui/avifile.h"
#include "winui/ffmpeg.h"

namespace {

constexpr int32_t kTIFF = 1, kGIF = 2, kICO = 6, kAVI = 15, kDCX = 19, kDICOM = 28;

// The viewer's painting stays locked while frames are being built.
class TPaintLock {
 public:
  explicit TPaintLock(TVexlaneMView* View) : fView(View) {
    if (fView) fView->LockPaint();
  }
  ~TPaintLock() {
    if (fView) fView->UnLockPaint();
  }
  TPaintLock(const TPaintLock&) = delete;
  TPaintLock& operator=(const TPaintLock&) = delete;

 private:
  TVexlaneMView* fView;
};

// DoFinishWork once when the loop ends, by return or by exception.
template <class F>
class TAtExit {
 public:
  explicit TAtExit(F Fn) : fFn(std::move(Fn)) {}
  ~TAtExit() { fFn(); }
  TAtExit(const TAtExit&) = delete;
  TAtExit& operator=(const TAtExit&) = delete;

 private:
  F fFn;
};

// Video for Windows is made ready once per process.
bool gAVIReady = false;

// The file name after the last "/" or "\".
std::string NameWithoutPath(const std::string& FileName) {
  const size_t p = FileName.find_last_of("/\\");
  return p == std::string::npos ? FileName : FileName.substr(p + 1);
}

// A server's extension made safe for a file name: its letters and digits,
// at most 8 of them.
std::string SafeExtension(const std::string& Kind) {
  std::string e;
  for (char c : Kind)
    if (((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) && e.size() < 8) e += c;
  return e;
}

}  // namespace

// ---------------------------------------------------------------------------
// Dispatch

bool TVexlaneMIO::LoadFromFile(const std::string& FileName, bool bCheckUnknown) {
  if (VXTrimAnsi(FileName).empty()) {
    fAborting = true;
    return false;
  }
  if (VXGetURLSchemeW(FileName) != 0) return LoadFromURL(FileName);
  const int32_t t = GetMultiFormatFromExt(FileName);
  bool result = LoadFromFileFormat(FileName, t);
  if (!result && bCheckUnknown) {
    const int32_t u = VXFindFileFormat(FileName, false);
    if (u != 0 && u != t) result = LoadFromFileFormat(FileName, u);
  }
  return result;
}

bool TVexlaneMIO::LoadFromFileFormat(const std::string& FileName, int32_t FileFormat) {
  switch (FileFormat) {
    case kTIFF:
      return LoadFromFileTIFF(FileName);
    case kGIF:
      return LoadFromFileGIF(FileName);
    case kICO:
      return LoadFromFileICO(FileName);
    case kAVI:
      return LoadFromFileAVI(FileName);
    case kDCX:
      return LoadFromFileDCX(FileName);
    case kDICOM:
      return LoadFromFileDICOM(FileName);
    default:
      break;
  }
  fAborting = false;
  if (fVexlaneMView != nullptr && VXIsReadableExtension(FileName, false)) {
    const int32_t idx = fVexlaneMView->InsertImageEx(InsertionIndex());
    // A file the viewer cannot read is a failed load.
    if (!fVexlaneMView->SetImageFromFile(idx, FileName, 0)) fAborting = true;
    DoFinishWork();
    return !fAborting;
  }
  return LoadFromMediaFile(FileName);
}

bool TVexlaneMIO::LoadFromFileAuto(const std::string& FileName) {
  const int32_t t = VXFindFileFormat(FileName, false);
  return t != 0 ? LoadFromFileFormat(FileName, t) : LoadFromFile(FileName, false);
}

bool TVexlaneMIO::LoadFromStream(TStream* Stream) { return LoadFromStreamFormat(Stream, VXFindStreamFormat(Stream)); }

bool TVexlaneMIO::LoadFromStreamFormat(TStream* Stream, int32_t FileFormat) {
  switch (FileFormat) {
    case kTIFF:
      return LoadFromStreamTIFF(Stream);
    case kGIF:
      return LoadFromStreamGIF(Stream);
    case kICO:
      return LoadFromStreamICO(Stream);
    case kDCX:
      return LoadFromStreamDCX(Stream);
    case kDICOM:
      return LoadFromStreamDICOM(Stream);
    default:
      break;
  }
  if (fVexlaneMView == nullptr || FileFormat == 0) return false;
  fAborting = false;
  const int32_t idx = fVexlaneMView->InsertImageEx(InsertionIndex());
  if (!fVexlaneMView->SetImageFromStream(idx, Stream, 0)) fAborting = true;
  return !fAborting;
}

void TVexlaneMIO::LoadFromBuffer(const void* Buffer, int64_t BufferSize, int32_t Format) {
  TVXMemStream stream(Buffer, std::max<int64_t>(0, BufferSize));
  if (Format != 0)
    LoadFromStreamFormat(&stream, Format);
  else
    LoadFromStream(&stream);
}

bool TVexlaneMIO::LoadFromURL(const std::string& URL) {
  auto stream = std::make_unique<TMemoryStream>();
  std::string kind;
  fAborting = false;
  if (!VXDownloadURL(URL, stream.get(), fProxyAddress, fProxyUser, fProxyPassword, OnProgress, this, &fAborting,
                     kind)) {
    fAborting = true;
    DoFinishWork();
    return false;
  }
  fLoadingFileName = URL;
  stream->SetPosition(0);
  bool result = false;
  if (fAborting) {
    DoFinishWork();
  } else {
    const int32_t t = VXFindStreamFormat(stream.get());
    if (t == kTIFF || t == kGIF || t == kICO || t == kDCX || t == kDICOM) {
      result = LoadFromStreamFormat(stream.get(), t);
    } else {
      // Other formats are read from a file of their own.
      std::string reserved;
      VXGetDefaultTempFileName(reserved);
      const std::string ext = SafeExtension(kind);
      const std::string temp = ext.empty() ? reserved : reserved + "." + ext;
      try {
        if (temp != reserved) stream->SaveToFile(temp);
        else stream->SaveToFile(reserved);
      } catch (...) {
        DeleteFileW(temp);
        DeleteFileW(reserved);
        fLoadingFileName.clear();
        throw;
      }
      stream.reset();
      try {
        result = LoadFromFile(temp, false);
      } catch (...) {
        DeleteFileW(temp);
        DeleteFileW(reserved);
        fLoadingFileName.clear();
        throw;
      }
      DeleteFileW(temp);
      DeleteFileW(reserved);
    }
  }
  fLoadingFileName.clear();
  return result;
}

void TVexlaneMIO::LoadFromFiles(const std::string& FileName, bool AutoDetect, bool LoadWhenViewed) {
  std::vector<std::string> names;
  size_t from = 0;
  while (from < FileName.size()) {
    const size_t bar = FileName.find('|', from);
    if (bar == std::string::npos) {
      names.push_back(VXTrimAnsi(FileName.substr(from)));
      break;
    }
    names.push_back(VXTrimAnsi(FileName.substr(from, bar - from)));
    from = bar + 1;
  }
  TPaintLock lock(fVexlaneMView);
  const size_t n = names.size();
  for (size_t j = 0; j < n; ++j) {
    const std::string& name = names[j];
    int32_t index = InsertionIndex();
    if (AutoDetect) {
      LoadFromFileAuto(name);
    } else if (LoadWhenViewed && fVexlaneMView != nullptr) {
      // The viewer reads frame 0 of the file when it shows the image.
      index = fVexlaneMView->AppendImage();
      fVexlaneMView->SetImageFileName(index, name + "::0");
    } else {
      LoadFromFile(name, false);
    }
    if (fVexlaneMView != nullptr && index >= 0 && index < fVexlaneMView->ImageCount())
      fVexlaneMView->SetImageBottomText(index, NameWithoutPath(name));
    if (OnProgress) OnProgress(this, int32_t(double(j) / double(n) * 100.0));
  }
}

// ---------------------------------------------------------------------------
// File wrappers

bool TVexlaneMIO::LoadFileWith(const std::string& FileName, bool (TVexlaneMIO::*StreamLoad)(TStream*)) {
  fAborting = false;
  TVXWideFileStream file(FileName, fmOpenRead | fmShareDenyWrite);
  TVXBufferedReadStream buffered(&file, 65536, false);
  BeginFileLoad(FileName);
  TAtExit end([this] { EndFileLoad(); });
  return (this->*StreamLoad)(&buffered);
}

bool TVexlaneMIO::LoadFromFileGIF(const std::string& FileName) {
  return LoadFileWith(FileName, &TVexlaneMIO::LoadFromStreamGIF);
}
bool TVexlaneMIO::LoadFromFileTIFF(const std::string& FileName) {
  return LoadFileWith(FileName, &TVexlaneMIO::LoadFromStreamTIFF);
}
bool TVexlaneMIO::LoadFromFileICO(const std::string& FileName) {
  return LoadFileWith(FileName, &TVexlaneMIO::LoadFromStreamICO);
}
bool TVexlaneMIO::LoadFromFileDCX(const std::string& FileName) {
  return LoadFileWith(FileName, &TVexlaneMIO::LoadFromStreamDCX);
}
bool TVexlaneMIO::LoadFromFileDICOM(const std::string& FileName) {
  return LoadFileWith(FileName, &TVexlaneMIO::LoadFromStreamDICOM);
}

bool TVexlaneMIO::LoadFromStreamTIFF(TStream* Stream) { return LoadPages(Stream, kTIFF); }
bool TVexlaneMIO::LoadFromStreamICO(TStream* Stream) { return LoadPages(Stream, kICO); }
bool TVexlaneMIO::LoadFromStreamDCX(TStream* Stream) { return LoadPages(Stream, kDCX); }
bool TVexlaneMIO::LoadFromStreamDICOM(TStream* Stream) { return LoadPages(Stream, kDICOM); }

// ---------------------------------------------------------------------------
// The page loop of TIFF, ICO, DCX and DICOM

bool TVexlaneMIO::LoadPages(TStream* Stream, int32_t FileType) {
  TVexlaneMView* mv = fVexlaneMView;
  if (mv == nullptr) return false;
  fAborting = false;
  std::unique_ptr<TDicomReadContext> dicom;
  try {
    TPaintLock lock(mv);
    TAtExit finish([&] {
      dicom.reset();
      Update();
    });
    const int64_t start = Stream->Position();
    int32_t index = InsertionIndex();
    TProgressRec progress;
    progress.Aborting = &fAborting;
    int32_t count = 0;
    switch (FileType) {
      case kICO:
        count = VXGetICOStreamImageCount(Stream);
        break;
      case kDCX:
        count = VXGetDCXStreamImageCount(Stream);
        break;
      case kDICOM:
        count = VXGetDicomStreamImageCount(Stream);
        break;
      default:
        break;
    }
    // What the pages name, read once: what the viewer keeps of them all is
    // weighed before the first is decoded, and pages that name the same
    // bytes are decoded once, the picture reused.
    TVXFrameTable table;
    VXReadFrameTable(Stream, FileType, table);
    try {
      VXWeighStoredFrames(table, mv->LoadSettings());
    } catch (const EVXLoadLimitExceeded&) {
      fAborting = true;
      throw;
    }
    // The page decoded last with a key as the store keeps it, its size and
    // its parameters.
    std::unique_ptr<TVXBitmap> last;
    int32_t lastWidth = 0, lastHeight = 0;
    TIOParamsVals lastParams(nullptr);
    std::string lastKey;
    const bool loop = !((FileType == kDCX || FileType == kDICOM) && count <= 0);
    for (int32_t k = 0; loop; ++k) {
      index = mv->InsertImageEx(index);
      if (index < 0) {  // a handler of the insertion deleted it
        fAborting = true;
        break;
      }
      TIOParamsVals spare;
      TIOParamsVals& P = GetParams(index) != nullptr ? *GetParams(index) : spare;
      TVXBitmap bmp;
      TVXBitmap* shown = &bmp;
      std::unique_ptr<TVXMask> mask;
      const std::string& key = table.Key(k);
      const bool reuse = !key.empty() && key == lastKey && last;
      if (reuse) {
        P.Assign(lastParams);
        shown = last.get();
      } else {
        Stream->SetPosition(start);
        P.SetImageIndex(k);
        P.IsNativePixelFormat = fNativePixelFormat;
        switch (FileType) {
          case kTIFF:
            VXReadTIFFStream(&bmp, Stream, count, P, progress, false, mask, true, false);
            break;
          case kICO:
            VXReadICOStream(Stream, &bmp, P, false, progress, mask, false, false);
            break;
          case kDCX:
            VXReadDCXStream(Stream, &bmp, P, progress, false);
            break;
          case kDICOM:
            if (k == 0) {
              dicom = std::make_unique<TDicomReadContext>(Stream, progress);
              dicom->ReadHeader();
              dicom->ReadTags(P);
            }
            // A frame that cannot be read ends the load as damage does; one
            // beyond the load limit ends it with the limit's error.
            try {
              dicom->GetImage(&bmp, P, false);
            } catch (const EVXLoadLimitExceeded&) {
              fAborting = true;
              throw;
            } catch (const std::exception&) {
              bmp.FreeImage(true);
              fAborting = true;
            }
            break;
          default:
            break;
        }
        if (mask) {
          if (!fAborting) bmp.AlphaChannel()->CopyFromTVXMask(mask.get());
          mask.reset();
        }
        if (FileType != kICO) {
          FixResolution(P);
          AdjustSquarePixels(&bmp, P);
        }
        if (FileType == kTIFF && fAborting && fAllowMalformedPages) fAborting = false;
      }
      P.SetImageIndex(index);
      P.SetFileType(FileType);
      P.SetFileName(fLoadingFileName);
      if (fAborting) {
        mv->DeleteImage(index);
        break;
      }
      if (!reuse && !key.empty()) {
        // Kept for the pages after it that name the same bytes, as the store
        // keeps it, so that it is reduced once.
        lastKey.clear();
        lastWidth = bmp.Width();
        lastHeight = bmp.Height();
        last = mv->ReduceForStore(&bmp, mv->LoadSettings());
        if (!last) {
          last = std::make_unique<TVXBitmap>();
          bmp.SwitchTo(last.get());
        }
        shown = last.get();
        lastParams.Assign(P);
        lastKey = key;
      }
      if (count <= 0) {
        mv->DeleteImage(index);
      } else {
        mv->SetVXBitmapEx(index, shown);
        // Stored from its reduction, the image keeps the size of the page.
        if (!key.empty() && (shown->Width() != lastWidth || shown->Height() != lastHeight)) {
          mv->SetImageOriginalWidth(index, lastWidth);
          mv->SetImageOriginalHeight(index, lastHeight);
        }
        mv->SetImageDelayTime(index, 100);
      }
      DoFrameProgress(k, count);
      if (fAborting) break;
      ++index;
      if (k + 1 >= count) break;
    }
  } catch (...) {
    DoFinishWork();
    throw;
  }
  DoFinishWork();
  return !fAborting;
}

// ---------------------------------------------------------------------------
// GIF: every frame composed on the logical screen by the disposal rules

void VXWeighGIFFrames(TStream* Stream, TVXGIFIndex& Index) {
  const int64_t start = Stream->Position();
  const int64_t streamSize = Stream->Size();
  TIOParamsVals scratch;
  bool ignored = false;
  TProgressRec quiet;
  quiet.Aborting = &ignored;
  std::unique_ptr<TVXMask> none;
  int32_t count = 0;
  Index = TVXGIFIndex{};
  try {
    VXReadGIFStream(Stream, nullptr, scratch, quiet, none, true, false, count, {}, &Index);
  } catch (const EVXException&) {
    // The decoding reads meet the damage again and report it.
  }
  Stream->SetPosition(start);
  // A frame beyond the pixel limit, or a screen the file cannot hold or
  // cover, is damage, which the reads of the frames meet and report.
  const int64_t most = VXGetGlobalSettings()->MaxImagePixels();
  int64_t need = 0, screenW = scratch.GIF_WinWidth(), screenH = scratch.GIF_WinHeight();
  bool sound = true;
  for (const auto& [fw, fh] : Index.Sizes) {
    need += int64_t(fw) * fh;
    sound = sound && int64_t(fw) * fh <= most;
    screenW = std::max<int64_t>(screenW, fw);
    screenH = std::max<int64_t>(screenH, fh);
  }
  if (Index.Sizes.size() >= 2) {
    const int64_t canvas = screenW * screenH;
    need += (int64_t(Index.Sizes.size()) + 1) * canvas;
    sound = sound && VXImageSizeAllowed(screenW, screenH, 32) &&
            VXDeclaredDataPlausible(streamSize, canvas, 4096 * 8 / 12) && VXGIFScreenPlausible(Index.Covered, canvas);
  } else {
    need *= 2;
  }
  if (sound) TVXLoadBudget().Take(need);
}

bool TVexlaneMIO::LoadFromStreamGIF(TStream* Stream) {
  TVexlaneMView* mv = fVexlaneMView;
  if (mv == nullptr) return false;
  try {
    TPaintLock lock(mv);
    TAtExit finish([this] { Update(); });
    fAborting = false;
    int32_t index = InsertionIndex();
    double lastDelay = 100;
    TProgressRec progress;
    progress.Aborting = &fAborting;
    // A walk over the blocks indexes the stream and weighs the file; the
    // frames are then composed once, in order, each drawing only its own
    // rectangle on the screen.
    TVXGIFIndex frames;
    try {
      VXWeighGIFFrames(Stream, frames);
    } catch (const EVXLoadLimitExceeded&) {
      fAborting = true;
      throw;
    }
    TVXGIFComposer composer;
    const bool any = composer.Begin(Stream);
    for (int32_t k = 0;; ++k) {
      index = mv->InsertImageEx(index);
      if (index < 0) {  // a handler of the insertion deleted it
        fAborting = true;
        break;
      }
      TIOParamsVals spare;
      TIOParamsVals& P = GetParams(index) != nullptr ? *GetParams(index) : spare;
      P.SetImageIndex(k);
      P.IsNativePixelFormat = fNativePixelFormat;
      TVXBitmap* result = nullptr;
      if (!any) {
        fAborting = true;
      } else {
        try {
          result = composer.Compose(Stream, k, P, progress,
                                    [this](TVXBitmap* Frame, TIOParamsVals& Q) { AdjustSquarePixels(Frame, Q); });
        } catch (const EVXLoadLimitExceeded&) {
          fAborting = true;
          throw;
        }
      }
      const int32_t n = any ? composer.Count() : 0;
      if (!fAborting && n > 1) {
        P.SetGIF_Action(ioGIF_DrawBackground);
        P.SetGIF_XPos(0);
        P.SetGIF_YPos(0);
      }
      P.SetImageIndex(index);
      P.SetFileType(kGIF);
      P.SetFileName(fLoadingFileName);
      if (fAborting || result == nullptr) {
        fAborting = true;
        mv->DeleteImage(index);
        break;
      }
      mv->SetVXBitmapEx(index, result);
      mv->SetImageBackground(index, TColor(VXTRGBToColor(P.GIF_Background())));
      if (P.GIF_DelayTime() > 0) lastDelay = 10.0 * P.GIF_DelayTime();
      mv->SetImageDelayTime(index, lastDelay);
      DoFrameProgress(k, n);
      if (fAborting) break;
      ++index;
      if (k + 1 >= n) break;
    }
  } catch (...) {
    DoFinishWork();
    throw;
  }
  DoFinishWork();
  return !fAborting;
}

// ---------------------------------------------------------------------------
// AVI frames through Video for Windows

bool TVexlaneMIO::LoadFromFileAVI(const std::string& FileName) {
  TVexlaneMView* mv = fVexlaneMView;
  if (mv == nullptr) return false;
  PAVIFILE file = nullptr;
  PAVISTREAM stream = nullptr;
  PGETFRAME frames = nullptr;
  AVISTREAMINFOW info{};
  fAborting = false;
  if (!gAVIReady) {
    AVIFileInit();
    gAVIReady = true;
  }
  if (AVIFileOpenW(&file, FileName.c_str(), OF_READ, nullptr) != AVIERR_OK) fAborting = true;
  if (fAborting) {
    DoFinishWork();
    return false;
  }
  if (AVIFileGetStream(file, &stream, streamtypeVIDEO, 0) != AVIERR_OK ||
      AVIStreamInfoW(stream, &info, sizeof info) != AVIERR_OK ||
      (frames = AVIStreamGetFrameOpen(stream, nullptr)) == nullptr) {
    // Video this layer cannot decode goes to the media player.
    if (stream) AVIStreamRelease(stream);
    AVIFileRelease(file);
    fAborting = true;
    return LoadFromMediaFile(FileName);
  }
  try {
    TPaintLock lock(mv);
    TAtExit release([&] {
      AVIStreamGetFrameClose(frames);
      AVIStreamRelease(stream);
      AVIFileRelease(file);
      Update();
    });
    const int32_t n = std::max<LONG>(0, AVIStreamLength(stream));
    // A stream without a rate shows its frames every 100 ms.
    double delay = 100;
    if (info.dwRate != 0 && info.dwScale != 0)
      delay = double(int64_t(1.0 / (double(info.dwRate) / double(info.dwScale)) * 1000.0));
    int32_t index = InsertionIndex();
    // What the frames are read from: what the viewer keeps of them all is
    // weighed before the first is decoded, and a frame whose index entry
    // names the chunk of the frame before it is that picture again.
    std::vector<TVXAVIFrameSource> sources;
    LONG frameWidth = 0, frameHeight = 0;
    VXAVIStreamFrameSources(stream, &sources, &frameWidth, &frameHeight);
    try {
      VXWeighStoredFrames(n, frameWidth, frameHeight, mv->LoadSettings());
    } catch (const EVXLoadLimitExceeded&) {
      fAborting = true;
      throw;
    }
    TVXDibbitmap buffer;
    TVXBitmap image;
    int32_t bits = 0;
    for (int32_t k = 0; k < n; ++k) {
      const bool reuse = k > 0 && size_t(k) < sources.size() && sources[size_t(k)].ChunkPos >= 0 &&
                         sources[size_t(k)] == sources[size_t(k) - 1] && bits != 0;
      LPVOID dib = reuse ? nullptr : AVIStreamGetFrame(frames, k);
      if (!reuse && dib == nullptr) {
        fAborting = true;
        break;
      }
      index = mv->InsertImageEx(index);
      if (index < 0) {  // a handler of the insertion deleted it
        fAborting = true;
        break;
      }
      if (!reuse) {
        // The packed DIB's size: its header, colour table and rows.
        const auto* bi = static_cast<const BITMAPINFOHEADER*>(dib);
        const int64_t rows =
            (int64_t(bi->biWidth) * bi->biBitCount + 31) / 32 * 4 * std::abs(int64_t(bi->biHeight));
        int64_t colours =
            bi->biClrUsed != 0 ? int64_t(bi->biClrUsed) : (bi->biBitCount <= 8 ? (1 << bi->biBitCount) : 0);
        if (bi->biCompression == BI_BITFIELDS) colours = 3;
        bits = VXDrawPackedDIB(dib, int64_t(bi->biSize) + colours * 4 + rows, &buffer);
        if (bits == 0) {
          mv->DeleteImage(index);
          fAborting = true;
          break;
        }
        image.CopyFromTDibBitmap(&buffer);
      }
      mv->SetVXBitmapEx(index, &image);
      if (k == 0) mv->PrepareSpaceFor(buffer.Width(), buffer.Height(), bits, n - 1);
      mv->SetImageDelayTime(index, delay);
      TIOParamsVals spare;
      TIOParamsVals& P = GetParams(index) != nullptr ? *GetParams(index) : spare;
      P.SetGIF_DelayTime(int32_t(delay));
      switch (bits) {
        case 1:
        case 4:
        case 8:
          P.SetBitsPerSample(bits);
          P.SetSamplesPerPixel(1);
          break;
        case 15:
          P.SetBitsPerSample(5);
          P.SetSamplesPerPixel(3);
          break;
        case 16:
        case 24:
        case 32:
          P.SetBitsPerSample(8);
          P.SetSamplesPerPixel(3);
          break;
        default:
          break;
      }
      P.SetImageIndex(index);
      P.SetDpiX(VXGetGlobalSettings()->DefaultDPIX());
      P.SetDpiY(VXGetGlobalSettings()->DefaultDPIY());
      P.SetWidth(buffer.Width());
      P.SetHeight(buffer.Height());
      P.SetFileName(FileName);
      P.SetFileType(kAVI);
      P.FreeColorMap();
      DoFrameProgress(k, n);
      if (fAborting) break;
      ++index;
    }
  } catch (...) {
    DoFinishWork();
    throw;
  }
  DoFinishWork();
  return !fAborting;
}

// ---------------------------------------------------------------------------
// Media files through the I/O component's player

bool TVexlaneMIO::LoadFromMediaFile(const std::string& FileName) {
  TVexlaneMView* mv = fVexlaneMView;
  if (mv == nullptr) return false;
  fAborting = false;
  // Without FFmpeg, or without the acquisition library that plays media,
  // the file is one this component cannot open.
  if (!VXFFmpegAvailable() || VXIOAcquireHooks.CreateMediaPlayer == nullptr) {
    fAborting = true;
    DoFinishWork();
    return false;
  }
  TVXBitmap frame;
  std::unique_ptr<TVXIOMediaPlayer> player = VXIOAcquireHooks.CreateMediaPlayer();
  try {
    TPaintLock lock(mv);
    TAtExit finish([&] {
      player->Disconnect();
      Update();
      fLastFilename = FileName;
    });
    player->SetFileInput(FileName);
    player->SetEnableSampleGrabber(true);
    player->Connect();
    player->Pause();
    player->SetTimeFormat(vxptTime);
    const int64_t D = player->Duration();
    int64_t n = 0, step = 1;
    if (D > 0) {
      player->SetTimeFormat(vxptFrame);
      const int64_t F = player->Duration();
      const int64_t A = player->GetAverageTimePerFrame();
      if (F == D) {
        // The source cannot count frames: they are D / A time units apart.
        if (A > 0) {
          n = D / A;
          step = A;
        }
      } else {
        n = F;
      }
    }
    // A file of no duration, or of no frame, holds nothing to load.
    if (D <= 0 || n <= 0) {
      fAborting = true;
    } else {
      const double delay = double(int64_t(double(D) / 10000000.0 / double(n) * 1000.0));
      const int32_t count = int32_t(std::min<int64_t>(n, INT32_MAX));
      // What the viewer keeps of all the frames is weighed before the first
      // is decoded.
      {
        int32_t w = 0, h = 0;
        std::string format;
        player->GetCurrentVideoFormat(w, h, format);
        try {
          VXWeighStoredFrames(count, w, h, mv->LoadSettings());
        } catch (const EVXLoadLimitExceeded&) {
          fAborting = true;
          throw;
        }
      }
      int32_t index = InsertionIndex();
      for (int32_t i = 0; i < count; ++i) {
        index = mv->InsertImageEx(index);
        if (index < 0) {  // a handler of the insertion deleted it
          fAborting = true;
          break;
        }
        TIOParamsVals spare;
        TIOParamsVals& P = GetParams(index) != nullptr ? *GetParams(index) : spare;
        P.SetImageIndex(index);
        P.SetFileType(0);
        P.SetFileName(FileName);
        P.IsNativePixelFormat = fNativePixelFormat;
        player->SetPosition(int64_t(i) * step);
        player->GetSample(&frame, true);
        mv->SetVXBitmapEx(index, &frame);
        mv->SetImageDelayTime(index, delay);
        if (i == 0) {
          if (mv->StoreType() == vxtNormal)
            mv->PrepareSpaceFor(frame.Width(), frame.Height(), frame.BitCount(), count - 1);
          else
            mv->PrepareSpaceFor(mv->ThumbWidth(), mv->ThumbHeight(), frame.BitCount(), count - 1);
        }
        if (OnProgress) OnProgress(this, int32_t(100.0 / double(count) * double(i)));
        if (fAborting) break;
        ++index;
      }
    }
  } catch (...) {
    DoFinishWork();
    throw;
  }
  DoFinishWork();
  return !fAborting;
}
