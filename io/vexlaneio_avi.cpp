// Frames of AVI files into the target and the target as frames of a new AVI
// file, through the window layer's AVIFile calls; media files other than AVI
// (their player is not part of the library yet).
#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>
#include <cstring>
#include <vector>

#include "core/bitmap.h"
#include "core/dibbitmap.h"
#include "core/limits.h"
#include "core/settings.h"
#include "io/params.h"
#include "io/vexlaneio.h"
#include "platform/win_files.h"
#include "winui/drawdib.h"

namespace {

// Whether this process initialised the AVI file library (the I/O module ends
// it at shut-down).
std::atomic<bool> gAVILibrary{false};
// The lock serialises InitAVILibrary and VXEndAVILibrary, so AVIFileInit and AVIFileExit are not
// raced. The atomic flag lets VXResetAVILibraryFlag clear it without taking the lock.
std::mutex gAVILibraryLock;

void InitAVILibrary() {
  std::lock_guard<std::mutex> l(gAVILibraryLock);
  // Repeated calls do nothing until the flag is cleared; after VXEndAVILibrary or
  // VXResetAVILibraryFlag, the next call initialises the library again.
  if (gAVILibrary.load()) return;
  AVIFileInit();
  gAVILibrary.store(true);
}

// Milliseconds per frame of a stream; a rate or scale of 0 gives 0.
double FrameDelay(const AVISTREAMINFOW& Info) {
  if (Info.dwRate == 0 || Info.dwScale == 0) return 0;
  // A stream's rate divided by its scale is frames per second. For example, dwRate 30000 and
  // dwScale 1001 give 29.97 fps, which is about 33.37 ms per frame.
  return 1000.0 / (double(Info.dwRate) / double(Info.dwScale));
}

// The fraction Numerator / Denominator closest to Rate within 5e-9, both
// below 2^31 (continued fractions).
void RateFraction(double Rate, uint32_t& Numerator, uint32_t& Denominator) {
  // Numerator becomes the stream's dwRate and Denominator its dwScale.
  constexpr int64_t kLimit = int64_t(1) << 31;
  Numerator = 0;
  Denominator = 1;
  // A zero, negative or NaN rate leaves 0/1. A rate of 2^31−1 or more is clamped to (2^31−1)/1.
  if (!(Rate > 0)) return;
  if (Rate >= double(kLimit - 1)) {
    Numerator = uint32_t(kLimit - 1);
    return;
  }
  // h holds the convergents' numerators and k their denominators. They are seeded with the
  // standard h(−2)=0, h(−1)=1, k(−2)=1, k(−1)=0.
  int64_t h0 = 0, h1 = 1, k0 = 1, k1 = 0;
  double x = Rate;
  for (int i = 0; i < 64; ++i) {
    // Worked example: 29.97 is [29; 1, 32, 3], which gives 29/1, 30/1, 989/33 and then 2997/100.
    // The last one is within tolerance and ends the loop.
    const double a = std::floor(x);
    const double h2 = a * double(h1) + double(h0), k2 = a * double(k1) + double(k0);
    // Stops before a convergent whose numerator or denominator would reach 2^31, keeping the last
    // convergent that fit.
    if (h2 >= double(kLimit) || k2 >= double(kLimit)) break;
    h0 = h1;
    k0 = k1;
    h1 = int64_t(h2);
    k1 = int64_t(k2);
    if (std::fabs(double(h1) / double(k1) - Rate) < 5e-9) break;
    const double frac = x - a;
    // A remainder of zero means the expansion has terminated and the last convergent is exact.
    if (frac <= 0) break;
    x = 1 / frac;
  }
  // If no convergent was accepted, the 0/1 result set at the start stands.
  if (k1 <= 0) return;
  Numerator = uint32_t(h1);
  Denominator = uint32_t(k1);
}

void PutHeader(std::vector<uint8_t>& Out, int32_t Width, int32_t Height, int Bits, uint32_t ColorsUsed,
               uint32_t ImageSize) {
  // Builds a 40-byte little-endian BITMAPINFOHEADER. The offsets written are size, width, height,
  // planes, bit count, compression, image size and colours used. The pixels-per-metre fields and
  // the important-colour count are left at zero.
  Out.assign(40, 0);
  auto put = [&](size_t at, uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) Out[at + size_t(i)] = uint8_t(v >> (8 * i));
  };
  put(0, 40, 4);
  put(4, uint32_t(Width), 4);
  put(8, uint32_t(Height), 4);  // positive: rows bottom-up
  put(12, 1, 2);
  put(14, uint32_t(Bits), 2);
  put(16, BI_RGB, 4);
  put(20, ImageSize, 4);
  put(32, ColorsUsed, 4);
}

}  // namespace

// Clears the flag without calling AVIFileExit, so the next InitAVILibrary calls AVIFileInit again.
void VXResetAVILibraryFlag() { gAVILibrary.store(false); }

void VXEndAVILibrary() {
  std::lock_guard<std::mutex> l(gAVILibraryLock);
  // exchange makes AVIFileExit run only if this process had initialised the library; a second call
  // does nothing.
  if (gAVILibrary.exchange(false)) AVIFileExit();
}

// ---------------------------------------------------------------------------
// Reading

int32_t TVexlaneIO::OpenAVIFile(const std::string& FileName) {
  fAborting = false;
  // Any open session is closed first. The parameters are reset to zero images before opening, so a
  // failed open leaves an image count of 0.
  if (fAVI_avf) CloseAVIFile();
  int32_t count = 0;
  fParams->SetImageCount(0);
  fParams->SetFileName(FileName);
  fParams->SetFileType(0);
  InitAVILibrary();
  // Each failing step releases what the earlier steps opened and sets fAborting. The handles are
  // then cleared below, and the function returns 0.
  if (AVIFileOpenW(&fAVI_avf, FileName.c_str(), OF_READ, nullptr) != AVIERR_OK) {
    fAborting = true;
  } else if (AVIFileGetStream(fAVI_avf, &fAVI_avs, streamtypeVIDEO, 0) != AVIERR_OK) {
    AVIFileRelease(fAVI_avf);
    fAborting = true;
  } else if (AVIStreamInfoW(fAVI_avs, &fAVI_psi, sizeof fAVI_psi) != AVIERR_OK) {
    AVIStreamRelease(fAVI_avs);
    AVIFileRelease(fAVI_avf);
    fAborting = true;
  } else if ((fAVI_gf = AVIStreamGetFrameOpen(fAVI_avs, nullptr)) == nullptr) {
    AVIStreamRelease(fAVI_avs);
    AVIFileRelease(fAVI_avf);
    fAborting = true;
  } else {
    count = AVIStreamLength(fAVI_avs);
    fParams->SetImageCount(count);
    // The frame delay is taken from the stream's rate and scale; it is 0 when either is 0.
    fParams->SetAVI_FrameDelayTime(FrameDelay(fAVI_psi));
  }
  if (fAborting) {
    fAVI_avf = nullptr;
    fAVI_avs = nullptr;
    fAVI_gf = nullptr;
  }
  return count;
}

// A file counts as open for reading only when the file, the stream and the frame getter are all
// present.
bool TVexlaneIO::IsOpenAVI() const { return fAVI_avf && fAVI_avs && fAVI_gf; }

bool TVexlaneIO::LoadFromAVI(int32_t FrameIndex) {
  // When AsyncStart hands the call to a worker thread, this returns false at once, and the real
  // result comes from that thread.
  if (AsyncStart(vxLoadSaveIndexRetBool, &TVexlaneIO::LoadFromAVI, FrameIndex)) return false;
  return LoadFromAVICore(FrameIndex);
}

bool TVexlaneIO::LoadFromAVICore(int32_t FrameIndex) {
  fAborting = false;
  // The unsigned comparison also rejects negative indexes: −1 becomes 4294967295, which is beyond
  // any stream length.
  if (!MakeConsistentBitmap({}) || !IsOpenAVI() || uint32_t(FrameIndex) >= uint32_t(AVIStreamLength(fAVI_avs))) {
    DoFinishWork();
    return false;
  }
  // The frame decoded, the picture drawn from it and the bitmap handed out
  // are weighed before the frame is read.
  LONG width = 0, height = 0;
  VXAVIStreamFrameSources(fAVI_avs, nullptr, &width, &height);
  // The estimate is 3 bytes per pixel of the stream's source size; for example, 640×480 gives
  // 921600.
  const int64_t need = 3 * int64_t(width) * height;
  TVXLoadBudget budget;
  if (!budget.TryTake(need)) {
    fAborting = true;
    DoFinishWork();
    budget.Take(need);
  }
  const auto* frame = static_cast<const uint8_t*>(AVIStreamGetFrame(fAVI_gf, FrameIndex));
  fParams->SetImageCount(AVIStreamLength(fAVI_avs));
  fParams->SetAVI_FrameDelayTime(FrameDelay(fAVI_psi));
  bool result = false;
  if (frame) {
    BITMAPINFOHEADER h;
    std::memcpy(&h, frame, sizeof h);
    // A negative biHeight marks a top-down frame; its absolute value is used as the height.
    const int32_t width = h.biWidth, height = h.biHeight < 0 ? -h.biHeight : h.biHeight;
    const int bits = h.biBitCount;
    TVXDibbitmap dib;
    HDRAWDIB dd = DrawDibOpen();
    // The target DIB is 1-bit for monochrome frames and 24-bit for every other depth. DrawDibDraw
    // with −1 extents draws the frame at its own size into it, converting as needed.
    if (dib.AllocateBits(uint32_t(width), uint32_t(height), bits == 1 ? 1 : 24) &&
        DrawDibDraw(dd, dib.GetHDC(), 0, 0, -1, -1, reinterpret_cast<BITMAPINFOHEADER*>(const_cast<uint8_t*>(frame)),
                    nullptr, 0, 0, -1, -1, 0)) {
      fVXBitmap->CopyFromTDibBitmap(&dib);
      // The parameters record the stream's source depth rather than the depth of the DIB. 15-bit
      // frames report 5×3, while 16-, 24- and 32-bit frames report 8×3. Any other depth leaves the
      // previous values in place.
      switch (bits) {
        case 1: fParams->SetBitsPerSample(1), fParams->SetSamplesPerPixel(1); break;
        case 4: fParams->SetBitsPerSample(4), fParams->SetSamplesPerPixel(1); break;
        case 8: fParams->SetBitsPerSample(8), fParams->SetSamplesPerPixel(1); break;
        case 15: fParams->SetBitsPerSample(5), fParams->SetSamplesPerPixel(3); break;
        case 16:
        case 24:
        case 32: fParams->SetBitsPerSample(8), fParams->SetSamplesPerPixel(3); break;
        default: break;
      }
      // The frame supplies no resolution here, so the global default DPI is used.
      fParams->SetDpiX(VXGetGlobalSettings()->DefaultDPIX());
      fParams->SetDpiY(VXGetGlobalSettings()->DefaultDPIY());
      fParams->SetWidth(width);
      fParams->SetHeight(height);
      fParams->SetOriginalWidth(width);
      fParams->SetOriginalHeight(height);
      fParams->FreeColorMap();
      Update();
      // A run on which fAborting was set still fills the bitmap but returns false.
      result = !fAborting;
    }
    DrawDibClose(dd);
  }
  DoFinishWork();
  return result;
}

void TVexlaneIO::CloseAVIFile() {
  // A writing session (fAVI_avs1 set) frees the compression options, the compressed stream, the
  // raw stream and the file. A reading session closes the frame getter, the stream and the file.
  // With neither open, nothing happens.
  if (fAVI_avs1) {
    AVICOMPRESSOPTIONS* options[1] = {fAVI_popts.get()};
    // AVISaveOptionsFree releases what the options hold; the structure itself is freed by the
    // reset on the next line.
    if (fAVI_popts) AVISaveOptionsFree(1, options);
    fAVI_popts.reset();
    if (fAVI_avs) AVIStreamRelease(fAVI_avs);
    AVIStreamRelease(fAVI_avs1);
    if (fAVI_avf) AVIFileRelease(fAVI_avf);
    fAVI_avs = nullptr;
    fAVI_avs1 = nullptr;
    fAVI_avf = nullptr;
  } else if (fAVI_avf) {
    if (fAVI_gf) AVIStreamGetFrameClose(fAVI_gf);
    if (fAVI_avs) AVIStreamRelease(fAVI_avs);
    AVIFileRelease(fAVI_avf);
    fAVI_gf = nullptr;
    fAVI_avs = nullptr;
    fAVI_avf = nullptr;
  }
}

// ---------------------------------------------------------------------------
// Writing

TVXCreateAVIFileResult TVexlaneIO::CreateAVIFile(const std::string& FileName, double rate, const std::string& codec) {
  fAborting = false;
  // Any session is closed first. If the file cannot be opened for writing, EInvalidGraphic is
  // thrown rather than a result returned.
  CloseAVIFile();
  InitAVILibrary();
  // A file of that name is replaced only once the new one is finished (it
  // is written beside it): a compressor the user does not choose leaves it
  // as it was.
  if (AVIFileOpenW(&fAVI_avf, FileName.c_str(), OF_WRITE | OF_CREATE, nullptr) != AVIERR_OK) {
    fAVI_avf = nullptr;
    throw EInvalidGraphic("unable to create AVI file");
  }
  // The stream header comes from the current parameters. The frame rectangle is Width×Height and
  // the rate is reduced to a fraction. The suggested buffer is one whole frame, at 8 bits for
  // greyscale and 24 otherwise, clamped to the 32-bit range.
  fAVI_psi = AVISTREAMINFOW{};
  fAVI_psi.fccType = streamtypeVIDEO;
  RateFraction(rate, fAVI_psi.dwRate, fAVI_psi.dwScale);
  const bool grey = fParams->BitsPerSample() == 8 && fParams->SamplesPerPixel() == 1;
  const int64_t rowLen = VXBitmapRowLen(fParams->Width(), grey ? 8 : 24, 32);
  fAVI_psi.dwSuggestedBufferSize = uint32_t(std::clamp<int64_t>(rowLen * fParams->Height(), 0, UINT32_MAX));
  // A quality of −1 asks for the compressor's default.
  fAVI_psi.dwQuality = DWORD(-1);
  fAVI_psi.rcFrame = RECT{0, 0, fParams->Width(), fParams->Height()};
  fAVI_popts = std::make_unique<AVICOMPRESSOPTIONS>();
  if (AVIFileCreateStreamW(fAVI_avf, &fAVI_avs1, &fAVI_psi) != AVIERR_OK) {
    // The file takes no stream: nothing can be written to it.
    AVIFileRelease(fAVI_avf);
    fAVI_avf = nullptr;
    fAVI_avs1 = nullptr;
    fAVI_popts.reset();
    fAborting = true;
    return vxaviUNSUPPORTED;
  }
  bool chosen = true;
  // A codec string gives a FOURCC made from its first four characters, padded with spaces, so
  // "abc" becomes "abc ". An empty string shows the compression dialog instead.
  if (!codec.empty()) {
    char four[4] = {' ', ' ', ' ', ' '};
    for (size_t i = 0; i < 4 && i < codec.size(); ++i) four[i] = codec[i];
    fAVI_popts->fccType = streamtypeVIDEO;
    fAVI_popts->fccHandler = VXMakeFourCC(four[0], four[1], four[2], four[3]);
    fAVI_popts->dwKeyFrameEvery = 0;
    fAVI_popts->dwQuality = DWORD(-1);
  } else {
    AVICOMPRESSOPTIONS* options[1] = {fAVI_popts.get()};
    chosen = AVISaveOptions(nullptr, 0, 1, &fAVI_avs1, options) != FALSE;
  }
  // A cancelled dialog releases the raw stream and discards and releases the file, then clears
  // every handle and returns vxaviNOCOMPRESSOR.
  if (!chosen) {
    AVIStreamRelease(fAVI_avs1);
    VXAVIFileDiscard(fAVI_avf);
    AVIFileRelease(fAVI_avf);
    fAVI_avs1 = nullptr;
    fAVI_avf = nullptr;
    fAVI_popts.reset();
    fAborting = true;
    return vxaviNOCOMPRESSOR;
  }
  const HRESULT r = AVIMakeCompressedStream(&fAVI_avs, fAVI_avs1, fAVI_popts.get(), nullptr);
  TVXCreateAVIFileResult result = vxaviOK;
  // Three errors map to their own results. On any error fAVI_avs is cleared, so SaveToAVI then
  // writes nothing.
  if (r == AVIERR_NOCOMPRESSOR)
    result = vxaviNOCOMPRESSOR;
  else if (r == AVIERR_MEMORY)
    result = vxaviMEMORY;
  else if (r == AVIERR_UNSUPPORTED)
    result = vxaviUNSUPPORTED;
  if (r != AVIERR_OK) fAVI_avs = nullptr;
  fAborting = result != vxaviOK;
  // Resetting the frame index makes the first saved frame set the stream format.
  fAVI_idx = 0;
  return result;
}

void TVexlaneIO::SaveToAVI() {
  // Appends the current bitmap as the next frame. The bitmap must match the size given to
  // CreateAVIFile; otherwise fAborting is set and nothing is written.
  if (!fAVI_avs || !MakeConsistentBitmap({})) return;
  // A frame must fill the stream's frame rectangle exactly.
  if (fVXBitmap->Width() != fAVI_psi.rcFrame.right - fAVI_psi.rcFrame.left ||
      fVXBitmap->Height() != fAVI_psi.rcFrame.bottom - fAVI_psi.rcFrame.top || fVXBitmap->IsEmpty()) {
    fAborting = true;
    return;
  }
  // The target itself is converted to 24-bit RGB; the frame is then built from the copy b.
  if (fVXBitmap->PixelFormat() != vx24RGB) fVXBitmap->SetPixelFormat(vx24RGB);
  TVXBitmap b;
  b.Assign(fVXBitmap);
  const int32_t width = b.Width(), height = b.Height();
  std::vector<uint8_t> format;
  std::vector<uint8_t> bits;
  int bitCount;
  bool everyFrame = false;
  // Greyscale parameters (8 bits × 1 sample) produce an 8-bit palettised frame. Each frame's
  // palette comes from its own conversion, so the format is set again for every frame.
  if (fParams->SamplesPerPixel() == 1 && fParams->BitsPerSample() == 8) {
    b.SetPixelFormat(vx8p);
    bitCount = 8;
    everyFrame = true;
  } else {
    bitCount = b.HasAlphaChannel() ? 32 : 24;
  }
  const int64_t rowLen = VXBitmapRowLen(width, bitCount, 32);
  const uint32_t imageSize = uint32_t(rowLen * height);
  // The 8-bit header declares 256 colours. Palette entries beyond PaletteLength are written as
  // black, and each entry is stored in BGR0 order.
  PutHeader(format, width, height, bitCount, bitCount == 8 ? 256 : 0, imageSize);
  if (bitCount == 8) {
    for (int32_t i = 0; i < 256; ++i) {
      const TRGB c = i < b.PaletteLength() ? b.Palette(i) : TRGB{0, 0, 0};
      format.insert(format.end(), {c.b, c.g, c.r, 0});
    }
  }
  // The buffer starts zeroed, so the row padding beyond width × bytes-per-pixel stays zero.
  bits.assign(size_t(imageSize), 0);
  TVXBitmap* alpha = bitCount == 32 ? b.AlphaChannel() : nullptr;
  for (int32_t y = 0; y < height; ++y) {
    // A positive header height means rows are stored bottom-up. Source row y goes to row
    // height−1−y, so with a height of 100, row 0 lands in row 99.
    uint8_t* d = bits.data() + size_t(height - 1 - y) * size_t(rowLen);
    const auto* s = static_cast<const uint8_t*>(b.ScanLine(y));
    if (bitCount == 8 || bitCount == 24) {
      std::memcpy(d, s, size_t(width) * size_t(bitCount / 8));
    } else {
      const auto* a = static_cast<const uint8_t*>(alpha->ScanLine(y));
      for (int32_t x = 0; x < width; ++x) {
        // In a 32-bit frame each pixel is the three colour bytes from the 24-bit scanline followed
        // by the alpha byte from the alpha channel.
        std::memcpy(d + 4 * x, s + 3 * x, 3);
        d[4 * x + 3] = a[x];
      }
    }
  }
  if (everyFrame || fAVI_idx == 0) {
    if (AVIStreamSetFormat(fAVI_avs, fAVI_idx, format.data(), LONG(format.size())) != AVIERR_OK) {
      fAborting = true;
      return;
    }
  }
  // Every frame is written as a key frame. The index advances only after a successful write.
  if (AVIStreamWrite(fAVI_avs, fAVI_idx, 1, bits.data(), LONG(imageSize), AVIIF_KEYFRAME, nullptr, nullptr) !=
      AVIERR_OK) {
    // Nothing was written (a frame past 2 GiB, a full disk).
    fAborting = true;
    return;
  }
  fAVI_idx++;
}

// ---------------------------------------------------------------------------
// Media files, through the acquisition library's player.

int32_t TVexlaneIO::OpenMediaFile(const std::string& FileName) {
  CloseMediaFile();
  // fAborting stays set, and 0 is returned, unless the file proves to have a duration and at least
  // one frame.
  fAborting = true;
  fOpenMediaFile = VXIOCreateMediaPlayer();
  TVXIOMediaPlayer& player = *fOpenMediaFile;
  player.SetFileInput(FileName);
  player.SetEnableSampleGrabber(true);
  player.Connect();
  player.Pause();
  player.SetTimeFormat(vxptTime);
  const int64_t duration = player.Duration();  // 100-ns units
  if (duration == 0) return 0;
  player.SetTimeFormat(vxptFrame);
  int64_t frames = player.Duration();
  const int64_t average = player.GetAverageTimePerFrame();
  // When the frame-format duration equals the time duration, the source counts in time only. For
  // example, 10 s (100,000,000 units) with an average of 400,000 gives 250 frames and a multiplier
  // of 400,000.
  if (frames == duration && average != 0) {
    // The source counts in time only: a frame is a step of the average
    // frame time.
    frames = duration / average;
    fOpenMediaFileMul = average;
  } else {
    fOpenMediaFileMul = 1;
  }
  // No frames (a clip shorter than one frame time) would make the frame
  // delay infinite: such a file is not opened as a video.
  if (frames <= 0) return 0;
  // The rate here is in milliseconds per frame: 100,000,000 / 10^7 / 250 × 1000 gives 40 ms.
  fOpenMediaFileRate = double(duration) / 10000000.0 / double(frames) * 1000.0;
  fAborting = false;
  // The frame count is clamped to INT32_MAX, both in the parameters and in the return value.
  fParams->SetImageCount(int32_t(std::min<int64_t>(frames, INT32_MAX)));
  fParams->SetFileType(0);
  fParams->SetFileName(FileName);
  int32_t width = 0, height = 0;
  std::string format;
  player.GetCurrentVideoFormat(width, height, format);
  fParams->SetWidth(width);
  fParams->SetHeight(height);
  fParams->SetOriginalWidth(width);
  fParams->SetOriginalHeight(height);
  return int32_t(std::min<int64_t>(frames, INT32_MAX));
}

bool TVexlaneIO::IsOpenMediaFile() const { return fOpenMediaFile != nullptr; }

void TVexlaneIO::LoadFromMediaFile(int32_t FrameIndex) {
  if (!fOpenMediaFile) return;
  // The frame's picture is weighed before it is decoded.
  int32_t width = 0, height = 0;
  std::string format;
  fOpenMediaFile->GetCurrentVideoFormat(width, height, format);
  // The weight is width × height pixels, with negative sizes counted as 0. The AVI path instead
  // counts 3 bytes per pixel.
  const int64_t need = int64_t(std::max(width, 0)) * std::max(height, 0);
  TVXLoadBudget budget;
  if (!budget.TryTake(need)) {
    fAborting = true;
    budget.Take(need);
  }
  fParams->SetImageIndex(FrameIndex);
  // The position is the frame index times the multiplier: time units for time-only sources, frames
  // otherwise. For example, frame 10 at 400,000 gives 4,000,000.
  fOpenMediaFile->SetPosition(int64_t(FrameIndex) * fOpenMediaFileMul);
  fOpenMediaFile->GetSample(fVXBitmap, true);
  fParams->SetMEDIAFILE_FrameDelayTime(fOpenMediaFileRate);
  Update();
}

void TVexlaneIO::CloseMediaFile() {
  if (!fOpenMediaFile) return;
  // The player is disconnected before it is released.
  fOpenMediaFile->Disconnect();
  fOpenMediaFile.reset();
}
