// The layer over the platform imaging component (see formats/wic.h).
#include "formats/wic.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "core/bitmap.h"
#include "core/limits.h"
#include "core/settings.h"
#include "core/streams.h"
#include "formats/exif.h"
#include "formats/tiff_pages.h"
#include "io/params.h"

namespace {

// ---------------------------------------------------------------------------
// Availability

bool gAvailableKnown = false;
// Cached result of the last probe; it is reused only while gAvailableKnown is set and
// gAvailableGeneration still equals VXImagingComponentGeneration(), so a new generation forces a
// fresh probe.
bool gAvailable = false;
uint32_t gAvailableGeneration = 0;

// Returns an owned factory reference that the caller must Release, or nullptr on failure. COM must
// already be initialised on the calling thread, which is why each constructor below calls
// CoInitializeEx before this.
IWICImagingFactory* CreateFactory() {
  void* p = nullptr;
  if (FAILED(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_IWICImagingFactory, &p)))
    return nullptr;
  return static_cast<IWICImagingFactory*>(p);
}

// Clearing the pointer after Release lets Close and the destructor both run it without releasing
// the same object twice.
void ReleaseAndNull(auto*& p) {
  if (p) p->Release();
  p = nullptr;
}

// ---------------------------------------------------------------------------
// Pixel formats

struct TFormatRow {
  const GUID* Wic;
  TVXPixelFormat ReadAs;
};

// Each supported WIC format paired with the bitmap format it is read into. Both 1bpp formats read
// as vx1g. 32bppBGRA reads as vx24RGB because the copy routines move its fourth byte to a separate
// alpha bitmap or drop it. Each GUID appears once, so a lookup has only one possible match.
const TFormatRow kFormats[] = {
    {&GUID_WICPixelFormat1bppIndexed, vx1g}, {&GUID_WICPixelFormat8bppIndexed, vx8p},
    {&GUID_WICPixelFormatBlackWhite, vx1g},  {&GUID_WICPixelFormat8bppGray, vx8g},
    {&GUID_WICPixelFormat16bppGray, vx16g},  {&GUID_WICPixelFormat24bppBGR, vx24RGB},
    {&GUID_WICPixelFormat32bppBGRA, vx24RGB}, {&GUID_WICPixelFormat48bppRGB, vx48RGB},
    {&GUID_WICPixelFormat32bppCMYK, vxCMYK},
};

// A linear scan of kFormats; GetFrame uses it to decide whether a frame's own format can be
// delivered without conversion.
bool KnownFormat(const GUID& g) {
  for (const TFormatRow& r : kFormats)
    if (IsEqualGUID(*r.Wic, g)) return true;
  return false;
}

// Bits per pixel of the table's formats, and 0 for any other. Row sizes elsewhere are (width *
// bits + 7) / 8, so 10 pixels at 1 bit take 2 bytes and 10 pixels at 48 bits take 60.
UINT BitsOf(const GUID& g) {
  if (IsEqualGUID(g, GUID_WICPixelFormat1bppIndexed) || IsEqualGUID(g, GUID_WICPixelFormatBlackWhite)) return 1;
  if (IsEqualGUID(g, GUID_WICPixelFormat8bppIndexed) || IsEqualGUID(g, GUID_WICPixelFormat8bppGray)) return 8;
  if (IsEqualGUID(g, GUID_WICPixelFormat16bppGray)) return 16;
  if (IsEqualGUID(g, GUID_WICPixelFormat24bppBGR)) return 24;
  if (IsEqualGUID(g, GUID_WICPixelFormat32bppBGRA) || IsEqualGUID(g, GUID_WICPixelFormat32bppCMYK)) return 32;
  if (IsEqualGUID(g, GUID_WICPixelFormat48bppRGB)) return 48;
  return 0;
}

// Palette and gray formats count as one channel. GetFrame divides BitsOf by this value to get bits
// per sample: 48bppRGB gives 48 / 3 = 16, and 8bppIndexed gives 8 / 1 = 8.
UINT ChannelsOf(const GUID& g) {
  if (IsEqualGUID(g, GUID_WICPixelFormat24bppBGR) || IsEqualGUID(g, GUID_WICPixelFormat48bppRGB)) return 3;
  if (IsEqualGUID(g, GUID_WICPixelFormat32bppBGRA) || IsEqualGUID(g, GUID_WICPixelFormat32bppCMYK)) return 4;
  return 1;
}

// CMYK bytes are complemented on every read and every write, so the bitmap holds the complement of
// WIC's samples. Applying it twice restores the original bytes.
void InvertBytes(uint8_t* p, size_t n) {
  for (size_t i = 0; i < n; ++i) p[i] = uint8_t(~p[i]);
}

// The palette of a source into a vx8p bitmap; false when it has none.
bool CopyPaletteFrom(IWICImagingFactory* factory, IWICBitmapSource* source, TVXBaseBitmap* bitmap) {
  // The factory must create the palette object before the source can fill it. A source without a
  // palette fails CopyPalette, and the function then returns false.
  TVXComPtr<IWICPalette> palette;
  if (FAILED(factory->CreatePalette(&palette)) || FAILED(source->CopyPalette(palette.Get()))) return false;
  UINT count = 0;
  if (FAILED(palette->GetColorCount(&count)) || count == 0) return false;
  // Only the first 256 entries are requested, as many as an 8-bit index can reach.
  count = std::min<UINT>(count, 256);
  std::vector<WICColor> colors(count);
  UINT actual = 0;
  if (FAILED(palette->GetColors(count, colors.data(), &actual))) return false;
  // A WICColor is packed as 0xAARRGGBB and its alpha byte is dropped here. For example, 0xFF102030
  // gives r = 0x10, g = 0x20 and b = 0x30.
  for (UINT i = 0; i < actual; ++i) {
    TRGB c;
    c.b = uint8_t(colors[i]);
    c.g = uint8_t(colors[i] >> 8);
    c.r = uint8_t(colors[i] >> 16);
    bitmap->SetPalette(int32_t(i), c);
  }
  // The used count is the number the palette actually returned, which can be smaller than the
  // number requested.
  bitmap->SetPaletteUsed(int32_t(actual));
  return true;
}

// Reports Trunc(row / rows * 100) when it changes.
class TRowProgress {
 public:
  // The event is held by reference, so it must outlive the object; each instance lives only for
  // one copy loop.
  TRowProgress(const TVXProgressEvent& e, void* s, int32_t rows) : fEvent(e), fSender(s), fRows(rows) {}
  // The percentage is computed in 64 bits, so a very large row count cannot overflow it. With 200
  // rows, done = 3 gives 1. The event fires only when the whole percentage changes, so one pass
  // makes at most 101 calls.
  void Row(int32_t done) {
    if (!fEvent || fRows <= 0) return;
    const int32_t per = int32_t(int64_t(done) * 100 / fRows);
    if (per != fLast) {
      fLast = per;
      fEvent(fSender, per);
    }
  }

 private:
  const TVXProgressEvent& fEvent;
  void* fSender;
  int32_t fRows;
  // Starting at -1 makes the first row always report, even when its percentage is 0.
  int32_t fLast = -1;
};

// The converter's and scaler's copy: Dest gets the source's own format; a
// 32bppBGRA source gives its colour to Dest and its fourth byte to
// DestAlpha (when given). False when a step fails.
bool CopySourceToBitmap(IWICImagingFactory* factory, IWICBitmapSource* source, TVXBitmap* dest, TVXBitmap* destAlpha,
                        const TVXProgressEvent& progress, void* sender) {
  UINT w = 0, h = 0;
  WICPixelFormatGUID fmt{};
  if (FAILED(source->GetSize(&w, &h)) || FAILED(source->GetPixelFormat(&fmt))) return false;
  const TVXPixelFormat pf = VXPixelFormatOfWIC(fmt);
  // Dimensions above the int32 range are refused because Allocate and ScanLine take int32_t
  // values.
  if (pf == vxnull || w == 0 || h == 0 || w > 0x7FFFFFFF || h > 0x7FFFFFFF) return false;
  // Dest is reallocated to the source's size and format before anything else is done. Its old
  // contents are not kept.
  if (!dest->Allocate(int32_t(w), int32_t(h), pf)) return false;
  const bool bgra = IsEqualGUID(fmt, GUID_WICPixelFormat32bppBGRA);
  if (bgra && destAlpha) {
    // When the caller passes Dest's own alpha channel, AlphaChannel() is read again after Allocate
    // so that it matches the new size. A separate alpha bitmap is allocated here instead, as vx8g.
    if (destAlpha == dest->AlphaChannelOpt() || destAlpha == dest->AlphaChannel()) {
      destAlpha = dest->AlphaChannel();  // made with the bitmap's size
    } else if (!destAlpha->Allocate(int32_t(w), int32_t(h), vx8g)) {
      return false;
    }
  }
  // A vx8p result needs the source's palette; a source that has none fails the whole copy.
  if (pf == vx8p && !CopyPaletteFrom(factory, source, dest)) return false;
  TRowProgress rp(progress, sender, int32_t(h));
  std::vector<uint8_t> row;
  // The scratch row is needed only for BGRA, which must be split. Every other format is copied
  // straight into the scan line, using RowLen as both the stride and the buffer size for one row.
  if (bgra) row.resize(size_t(w) * 4);
  const UINT stride = UINT(dest->RowLen());
  for (UINT y = 0; y < h; ++y) {
    // Copying one row at a time lets progress be reported per row and splits BGRA without a buffer
    // for the whole picture.
    WICRect rc{0, INT(y), INT(w), 1};
    if (bgra) {
      if (FAILED(source->CopyPixels(&rc, UINT(row.size()), UINT(row.size()), row.data()))) return false;
      uint8_t* d = static_cast<uint8_t*>(dest->ScanLine(int32_t(y)));
      uint8_t* a = destAlpha ? static_cast<uint8_t*>(destAlpha->ScanLine(int32_t(y))) : nullptr;
      for (UINT x = 0; x < w; ++x) {
        // The three colour bytes keep their order, so Dest's vx24RGB row has the same byte layout
        // as a 24bppBGR row.
        d[3 * x] = row[4 * x];
        d[3 * x + 1] = row[4 * x + 1];
        d[3 * x + 2] = row[4 * x + 2];
        if (a) a[x] = row[4 * x + 3];
      }
    } else {
      uint8_t* d = static_cast<uint8_t*>(dest->ScanLine(int32_t(y)));
      if (FAILED(source->CopyPixels(&rc, stride, stride, d))) return false;
      // This makes the bitmap hold the complement of WIC's CMYK samples; the wrapper and the
      // writer complement them again on the way out.
      if (pf == vxCMYK) InvertBytes(d, size_t(w) * 4);
    }
    rp.Row(int32_t(y + 1));
  }
  // Both alpha bitmaps are marked not full only after alpha was actually copied from a BGRA
  // source. Dest itself is marked only when the alpha came into its own optional channel.
  if (destAlpha && bgra) {
    destAlpha->SetFull(false);
    if (destAlpha == dest->AlphaChannelOpt()) dest->SetFull(false);
  }
  return true;
}

// An IStream over a library stream from a base position on.
class TStreamAdapter : public TVXStreamBase<IStream> {
 public:
  // The base is the stream position when the reader or writer opened. WIC offsets are relative to
  // it, so a picture that starts at byte 1000 is seen at offset 0.
  TStreamAdapter(TStream* s, int64_t base) : fStream(s), fBase(base) {}
  // A short read returns S_FALSE together with the count that was read. Exceptions from the
  // library stream are turned into E_FAIL and never cross the COM boundary.
  HRESULT Read(void* pv, ULONG cb, ULONG* pcbRead) override {
    try {
      const int64_t n = fStream->Read(pv, cb);
      if (pcbRead) *pcbRead = ULONG(std::max<int64_t>(n, 0));
      return n == int64_t(cb) ? S_OK : S_FALSE;
    } catch (...) {
      if (pcbRead) *pcbRead = 0;
      return E_FAIL;
    }
  }
  // A short write is treated as failure, unlike a short read.
  HRESULT Write(const void* pv, ULONG cb, ULONG* pcbWritten) override {
    try {
      const int64_t n = fStream->Write(pv, cb);
      if (pcbWritten) *pcbWritten = ULONG(std::max<int64_t>(n, 0));
      return n == int64_t(cb) ? S_OK : E_FAIL;
    } catch (...) {
      if (pcbWritten) *pcbWritten = 0;
      return E_FAIL;
    }
  }
  // Only an absolute seek adds the base; current- and end-relative seeks pass through unchanged.
  // The position reported back is made relative and clamped at 0. With base 1000, a SET seek to 16
  // moves to 1016 and reports 16.
  HRESULT Seek(int64_t move, DWORD origin, uint64_t* newPos) override {
    try {
      int64_t p = 0;
      switch (origin) {
        case STREAM_SEEK_SET: p = fStream->Seek(fBase + move, soBeginning); break;
        case STREAM_SEEK_CUR: p = fStream->Seek(move, soCurrent); break;
        case STREAM_SEEK_END: p = fStream->Seek(move, soEnd); break;
        default: return E_INVALIDARG;
      }
      if (newPos) *newPos = uint64_t(std::max<int64_t>(p - fBase, 0));
      return S_OK;
    } catch (...) {
      return E_FAIL;
    }
  }
  // Resizing is not supported, so encoders can only grow the stream by writing to it.
  HRESULT SetSize(uint64_t) override { return STG_E_INVALIDFUNCTION; }
  // Only the type and the size are filled in; every other field stays zero. The size is measured
  // from the base: a 5000-byte stream with base 1000 reports 4000.
  HRESULT Stat(STATSTG* s, DWORD) override {
    if (!s) return STG_E_INVALIDPOINTER;
    try {
      *s = STATSTG{};
      s->type = STGTY_STREAM;
      s->cbSize = uint64_t(std::max<int64_t>(fStream->Size() - fBase, 0));
      return S_OK;
    } catch (...) {
      return E_FAIL;
    }
  }

 private:
  TStream* fStream;
  int64_t fBase;
};

// Maps the library's file-type codes to decoder classes. Any code not listed makes Open fail.
bool DecoderClassOf(int32_t fileType, GUID& g) {
  switch (fileType) {
    case 1: g = CLSID_WICTiffDecoder; return true;
    case 2: g = CLSID_WICGifDecoder; return true;
    case 3: g = CLSID_WICJpegDecoder; return true;
    case 5: g = CLSID_WICBmpDecoder; return true;
    case 6: g = CLSID_WICIcoDecoder; return true;
    case 8: g = CLSID_WICPngDecoder; return true;
    case 29: g = CLSID_WICWmpDecoder; return true;
    default: return false;
  }
}

// There is no case 6 here, unlike DecoderClassOf, so files of that type can be read but not
// written.
bool ContainerOf(int32_t fileType, GUID& g) {
  switch (fileType) {
    case 1: g = GUID_ContainerFormatTiff; return true;
    case 2: g = GUID_ContainerFormatGif; return true;
    case 3: g = GUID_ContainerFormatJpeg; return true;
    case 5: g = GUID_ContainerFormatBmp; return true;
    case 8: g = GUID_ContainerFormatPng; return true;
    case 29: g = GUID_ContainerFormatWmp; return true;
    default: return false;
  }
}

// The global defaults serve as the reader's and writer's starting resolution and as the only
// resolution the bitmap wrapper reports.
double DefaultDpiX() { return VXGetGlobalSettings()->DefaultDPIX(); }
double DefaultDpiY() { return VXGetGlobalSettings()->DefaultDPIY(); }

// The code that both DecoderClassOf and ContainerOf map to the Wmp decoder and container.
constexpr int32_t kHDPhotoFileType = 29;

}  // namespace

// ---------------------------------------------------------------------------

bool VXIsWICAvailable() {
  // The probe result is cached and recomputed only when the imaging component generation changes.
  const uint32_t generation = VXImagingComponentGeneration();
  if (gAvailableKnown && generation == gAvailableGeneration) return gAvailable;
  // COM is initialised just for the probe. It is uninitialised only when this call succeeded,
  // which balances both S_OK and S_FALSE and leaves an existing apartment of another mode alone.
  const bool ole = SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
  IWICImagingFactory* factory = CreateFactory();
  gAvailable = factory != nullptr;
  ReleaseAndNull(factory);
  if (ole) CoUninitialize();
  gAvailableGeneration = generation;
  gAvailableKnown = true;
  return gAvailable;
}

// WithAlpha affects only vx24RGB, where it chooses 32bppBGRA so the alpha can travel with the
// colour. vx1g is written as BlackWhite, not as 1bppIndexed.
bool VXWICPixelFormatOf(TVXPixelFormat Format, bool WithAlpha, GUID& Result) {
  switch (Format) {
    case vx1g: Result = GUID_WICPixelFormatBlackWhite; return true;
    case vx8p: Result = GUID_WICPixelFormat8bppIndexed; return true;
    case vx8g: Result = GUID_WICPixelFormat8bppGray; return true;
    case vx16g: Result = GUID_WICPixelFormat16bppGray; return true;
    case vx24RGB: Result = WithAlpha ? GUID_WICPixelFormat32bppBGRA : GUID_WICPixelFormat24bppBGR; return true;
    case vx48RGB: Result = GUID_WICPixelFormat48bppRGB; return true;
    case vxCMYK: Result = GUID_WICPixelFormat32bppCMYK; return true;
    default: return false;
  }
}

// The reverse lookup goes through kFormats, so 32bppBGRA yields vx24RGB and any unlisted format
// yields vxnull.
TVXPixelFormat VXPixelFormatOfWIC(const GUID& Format) {
  for (const TFormatRow& r : kFormats)
    if (IsEqualGUID(*r.Wic, Format)) return r.ReadAs;
  return vxnull;
}

// ---------------------------------------------------------------------------
// Reader

TVXWICReader::TVXWICReader() : fDPIX(DefaultDpiX()), fDPIY(DefaultDpiY()) {
  // The flag records whether this object initialised COM, so the destructor uninitialises only
  // then. The factory may be null; IsAvailable checks for that.
  fOLEInitialized = SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
  fWICImagingFactory = CreateFactory();
}

TVXWICReader::~TVXWICReader() {
  Close();
  ReleaseAndNull(fWICImagingFactory);
  if (fOLEInitialized) CoUninitialize();
}

// Both the object's own factory and the global probe must succeed.
bool TVXWICReader::IsAvailable() const { return fWICImagingFactory != nullptr && VXIsWICAvailable(); }

// The frame, query reader and decoder are released first. An owned file stream is kept only when
// it is the stream being opened, which is how the file-name overload hands its stream over.
bool TVXWICReader::Open(TStream* Stream, int32_t fileType) {
  ReleaseAndNull(fFrame);
  ReleaseAndNull(fQueryReader);
  ReleaseAndNull(fDecoder);
  fStream = nullptr;
  if (fFileStream && fFileStream.get() != Stream) fFileStream.reset();
  GUID vendor;
  if (!IsAvailable() || !Stream || !DecoderClassOf(fileType, vendor)) return false;
  fStream = Stream;
  // The current position becomes the base, so a picture embedded inside a larger stream is decoded
  // from where it starts.
  fStreamBase = Stream->Position();
  TStreamAdapter* adapter = new TStreamAdapter(Stream, fStreamBase);
  const HRESULT hr =
      fWICImagingFactory->CreateDecoderFromStream(adapter, &vendor, WICDecodeMetadataCacheOnLoad, &fDecoder);
  // The local reference to the adapter is dropped; under COM rules the decoder holds its own
  // reference for as long as it keeps the stream.
  adapter->Release();
  try {
    // Creating the decoder reads from the stream, so the stream is put back at the base. A failure
    // to seek back is ignored.
    Stream->SetPosition(fStreamBase);
  } catch (...) {
  }
  if (FAILED(hr) || !fDecoder) {
    fDecoder = nullptr;
    return false;
  }
  return true;
}

// Close drops any earlier file. The new file is opened for reading while others may still read it,
// and a failure to open it returns false instead of throwing.
bool TVXWICReader::Open(const std::string& FileName, int32_t fileType) {
  Close();
  GUID vendor;
  if (!IsAvailable() || !DecoderClassOf(fileType, vendor)) return false;
  try {
    fFileStream = std::make_unique<TVXWideFileStream>(FileName, fmOpenRead | fmShareDenyWrite);
  } catch (...) {
    return false;
  }
  // The file stream stays owned by fFileStream; the stream overload sees the same pointer and
  // keeps it.
  const bool ok = Open(fFileStream.get(), fileType);
  if (!ok) fFileStream.reset();
  return ok;
}

// Returns 0 when there is no decoder or the count fails, and clamps the result to int32.
int32_t TVXWICReader::FrameCount() {
  UINT n = 0;
  if (!fDecoder || FAILED(fDecoder->GetFrameCount(&n))) return 0;
  return int32_t(std::min<UINT>(n, 0x7FFFFFFF));
}

namespace {

// Shared by FrameWidth and FrameHeight. It decodes a temporary frame that is released on return,
// and it returns 0 for a negative index or any failure.
int32_t FrameSize(IWICBitmapDecoder* decoder, int32_t index, bool width) {
  if (!decoder || index < 0) return 0;
  TVXComPtr<IWICBitmapFrameDecode> frame;
  UINT w = 0, h = 0;
  if (FAILED(decoder->GetFrame(UINT(index), &frame)) || FAILED(frame->GetSize(&w, &h))) return 0;
  return int32_t(std::min<UINT>(width ? w : h, 0x7FFFFFFF));
}

}  // namespace

int32_t TVXWICReader::FrameWidth(int32_t frameIndex) { return FrameSize(fDecoder, frameIndex, true); }
int32_t TVXWICReader::FrameHeight(int32_t frameIndex) { return FrameSize(fDecoder, frameIndex, false); }

// Failure is reported only by setting *Aborting. The frame, its metadata reader and the DPI it
// reports stay in the object for QueryMetadata and for later calls.
void TVXWICReader::GetFrame(int32_t frameIndex, TVXBitmap* destBitmap, TIOParamsVals* IOParams, bool* Aborting) {
  auto fail = [&] {
    if (Aborting) *Aborting = true;
  };
  if (!IsAvailable() || !fDecoder || frameIndex < 0) return fail();
  // The previous frame's objects are dropped so that QueryMetadata answers only for the frame
  // being read.
  ReleaseAndNull(fQueryReader);
  ReleaseAndNull(fFrame);
  if (FAILED(fDecoder->GetFrame(UINT(frameIndex), &fFrame)) || !fFrame) {
    fFrame = nullptr;
    return fail();
  }
  double dx = 0, dy = 0;
  // When the frame gives no resolution, fDPIX and fDPIY keep the previous frame's values or the
  // defaults.
  if (SUCCEEDED(fFrame->GetResolution(&dx, &dy))) {
    fDPIX = dx;
    fDPIY = dy;
  }
  if (FAILED(fFrame->GetMetadataQueryReader(&fQueryReader))) fQueryReader = nullptr;

  TVXComPtr<IWICBitmapSource> thumbnail;
  IWICBitmapSource* source = fFrame;
  // A thumbnail is used only when it is requested and the frame supplies one; otherwise the full
  // frame is read without notice.
  if (IOParams && IOParams->GetThumbnail() && SUCCEEDED(fFrame->GetThumbnail(&thumbnail)) && thumbnail)
    source = thumbnail.Get();

  UINT w = 0, h = 0;
  WICPixelFormatGUID sf{};
  if (FAILED(source->GetSize(&w, &h)) || FAILED(source->GetPixelFormat(&sf)) || w == 0 || h == 0 ||
      w > 0x7FFFFFFF || h > 0x7FFFFFFF)
    return fail();

  // The format delivered.
  const bool native = !IOParams || IOParams->IsNativePixelFormat;
  // In native mode, 1bppIndexed is widened to 8bppIndexed, 8bppIndexed becomes 24bppBGR, and other
  // known formats are kept. Otherwise only BlackWhite is kept. Every remaining case, including
  // unknown native formats, gets 24bppBGR.
  GUID target = GUID_WICPixelFormat24bppBGR;
  bool bgraAsBGR = false;
  if (native) {
    if (IsEqualGUID(sf, GUID_WICPixelFormat1bppIndexed))
      target = GUID_WICPixelFormat8bppIndexed;
    else if (IsEqualGUID(sf, GUID_WICPixelFormat8bppIndexed))
      target = GUID_WICPixelFormat24bppBGR;
    else if (IsEqualGUID(sf, GUID_WICPixelFormat32bppBGRA)) {
      target = sf;
      // BGRA is read in its own format, but only the first three bytes of each pixel are stored,
      // so alpha is discarded.
      bgraAsBGR = true;
    } else if (KnownFormat(sf))
      target = sf;
  } else if (IsEqualGUID(sf, GUID_WICPixelFormatBlackWhite)) {
    target = GUID_WICPixelFormatBlackWhite;
  }

  // A frame already in the format delivered is copied as it is; a converter
  // would make the whole picture again (twice) before handing out a row.
  TVXComPtr<IWICFormatConverter> converter;
  IWICBitmapSource* pixels = source;
  // A converter is built only when the delivered format differs from the frame's.
  if (!IsEqualGUID(sf, target)) {
    if (FAILED(fWICImagingFactory->CreateFormatConverter(&converter)) ||
        FAILED(converter->Initialize(source, target, WICBitmapDitherTypeNone, nullptr, 0.0,
                                     WICBitmapPaletteTypeCustom)))
      return fail();
    pixels = converter.Get();
  }

  // A null bitmap means only IOParams is filled; no pixels are read.
  const bool paramsOnly = destBitmap == nullptr;
  const TVXPixelFormat pf = bgraAsBGR ? vx24RGB : VXPixelFormatOfWIC(target);
  if (!paramsOnly) {
    if (!destBitmap->Allocate(int32_t(w), int32_t(h), pf)) return fail();
    // The converter's palette is tried first, then the source's; when neither can supply one, the
    // frame fails.
    if (pf == vx8p) {
      // The frame's own palette (a 1bppIndexed frame's two entries).
      if (!CopyPaletteFrom(fWICImagingFactory, pixels, destBitmap) &&
          !CopyPaletteFrom(fWICImagingFactory, source, destBitmap))
        return fail();
    }
    // The bitmap's row length is passed as both the stride and the buffer size, because each call
    // copies exactly one row.
    const UINT stride = UINT(destBitmap->RowLen());
    std::vector<uint8_t> row;
    if (bgraAsBGR) row.resize(size_t(w) * 4);
    for (UINT y = 0; y < h; ++y) {
      WICRect rc{0, INT(y), INT(w), 1};
      uint8_t* d = static_cast<uint8_t*>(destBitmap->ScanLine(int32_t(y)));
      if (bgraAsBGR) {
        if (FAILED(pixels->CopyPixels(&rc, UINT(row.size()), UINT(row.size()), row.data()))) return fail();
        // Each four-byte BGRA pixel gives its first three bytes to the bitmap.
        for (UINT x = 0; x < w; ++x) std::memcpy(d + 3 * size_t(x), row.data() + 4 * size_t(x), 3);
      } else {
        if (FAILED(pixels->CopyPixels(&rc, stride, stride, d))) return fail();
        // Same complementing of CMYK bytes as in CopySourceToBitmap.
        if (pf == vxCMYK) InvertBytes(d, size_t(w) * 4);
      }
    }
  }

  if (IOParams) {
    // EXIF is read from the picture's start at the base, and the stream position is then restored.
    // Any exception is swallowed, so a metadata failure never fails the load.
    if (fStream) {
      try {
        const int64_t pos = fStream->Position();
        fStream->SetPosition(fStreamBase);
        VXLoadEXIFFromTIFFStream(fStream, *IOParams, false);
        fStream->SetPosition(pos);
      } catch (...) {
      }
    }
    // BGRA is reported as the 24-bit format actually stored. For example, 24bppBGR gives 3 samples
    // of 8 bits, and an 8bppIndexed target gives 1 sample of 8 bits.
    const GUID delivered = bgraAsBGR ? GUID_WICPixelFormat24bppBGR : target;
    const UINT channels = ChannelsOf(delivered);
    IOParams->SetBitsPerSample(int32_t(BitsOf(delivered) / channels));
    IOParams->SetSamplesPerPixel(int32_t(channels));
    // The original size is always the frame's, even when a thumbnail was delivered, whereas Width
    // and Height are the delivered size.
    UINT fw = 0, fh = 0;
    fFrame->GetSize(&fw, &fh);
    IOParams->SetOriginalWidth(int32_t(std::min<UINT>(fw, 0x7FFFFFFF)));
    IOParams->SetOriginalHeight(int32_t(std::min<UINT>(fh, 0x7FFFFFFF)));
    IOParams->SetWidth(paramsOnly ? int32_t(w) : destBitmap->Width());
    IOParams->SetHeight(paramsOnly ? int32_t(h) : destBitmap->Height());
    // DPI is clamped to the int32 range and then truncated, so 72.9 becomes 72 and negative values
    // become 0.
    IOParams->SetDpiX(int32_t(std::clamp(fDPIX, 0.0, 2147483647.0)));
    IOParams->SetDpiY(int32_t(std::clamp(fDPIY, 0.0, 2147483647.0)));
  }
}

// Returns an empty PROPVARIANT when there is no metadata reader or the query fails. The caller
// owns the result and clears it with PropVariantClear.
PROPVARIANT TVXWICReader::QueryMetadata(const std::string& query) {
  PROPVARIANT v;
  PropVariantInit(&v);
  if (fQueryReader && FAILED(fQueryReader->GetMetadataByName(query.c_str(), &v))) PropVariantInit(&v);
  return v;
}

// Objects are released frame first and decoder last, and the owned file stream is closed too.
void TVXWICReader::Close() {
  ReleaseAndNull(fFrame);
  ReleaseAndNull(fQueryReader);
  ReleaseAndNull(fDecoder);
  fStream = nullptr;
  fFileStream.reset();
}

// ---------------------------------------------------------------------------
// Writer

TVXWICWriter::TVXWICWriter() : fDPIX(DefaultDpiX()), fDPIY(DefaultDpiY()) {
  // Same COM and factory setup as the reader.
  fOLEInitialized = SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
  fWICImagingFactory = CreateFactory();
}

TVXWICWriter::~TVXWICWriter() {
  Close();
  ReleaseAndNull(fWICImagingFactory);
  if (fOLEInitialized) CoUninitialize();
}

// Unlike the reader, this checks only the factory, not the global probe.
bool TVXWICWriter::IsAvailable() const { return fWICImagingFactory != nullptr; }

// The encoder is created before the stream is touched, so an unsupported type leaves the stream
// unchanged.
bool TVXWICWriter::Open(TStream* Stream, int32_t fileType) {
  ReleaseAndNull(fEncoder);
  ReleaseAndNull(fStreamAdapter);
  fStream = nullptr;
  if (fFileStream && fFileStream.get() != Stream) fFileStream.reset();
  GUID container;
  if (!IsAvailable() || !Stream || !ContainerOf(fileType, container)) return false;
  if (FAILED(fWICImagingFactory->CreateEncoder(container, &GUID_VendorMicrosoft, &fEncoder)) || !fEncoder) {
    fEncoder = nullptr;
    return false;
  }
  fStream = Stream;
  fStreamBase = Stream->Position();
  // The adapter is kept in fStreamAdapter for the encoder's lifetime and released after it in
  // Close. NoCache makes the encoder write straight to the stream.
  fStreamAdapter = new TStreamAdapter(Stream, fStreamBase);
  // On failure everything is undone, so the object behaves as if Open was never called.
  if (FAILED(fEncoder->Initialize(fStreamAdapter, WICBitmapEncoderNoCache))) {
    ReleaseAndNull(fEncoder);
    ReleaseAndNull(fStreamAdapter);
    fStream = nullptr;
    return false;
  }
  return true;
}

// fmCreate makes a new file or empties an existing one. Exceptions from creating it are not caught
// here, unlike in the reader.
bool TVXWICWriter::Open(const std::string& FileName, int32_t fileType) {
  Close();
  GUID container;
  if (!IsAvailable() || !ContainerOf(fileType, container)) return false;  // no file made
  fFileStream = std::make_unique<TVXWideFileStream>(FileName, fmCreate);
  const bool ok = Open(fFileStream.get(), fileType);
  if (!ok) fFileStream.reset();
  return ok;
}

namespace {

// Only float, bool, byte and word values are accepted; anything else throws before the bag is
// touched. The value is copied because Write takes a non-const pointer.
HRESULT WriteOption(IPropertyBag2* bag, const char* name, const PROPVARIANT& value) {
  switch (value.vt) {
    case VT_R4: case VT_BOOL: case VT_UI1: case VT_UI2: break;
    default: throw EVXException("Unsupported pixel format");  // an option of no known type
  }
  PROPBAG2 option;
  option.vt = value.vt;
  option.pstrName = name;
  PROPVARIANT v = value;
  return bag->Write(1, &option, &v);
}

// The value is narrowed to float because the bag is given a VT_R4.
PROPVARIANT Float(double d) {
  PROPVARIANT v;
  v.vt = VT_R4;
  v.fltVal = float(d);
  return v;
}
PROPVARIANT Boolean(bool b) {
  PROPVARIANT v;
  v.vt = VT_BOOL;
  v.boolVal = b ? VARIANT_TRUE : VARIANT_FALSE;
  return v;
}
PROPVARIANT Byte(uint8_t b) {
  PROPVARIANT v;
  v.vt = VT_UI1;
  v.bVal = b;
  return v;
}
PROPVARIANT Word(uint16_t w) {
  PROPVARIANT v;
  v.vt = VT_UI2;
  v.uiVal = w;
  return v;
}

}  // namespace

// vx8p and formats with no WIC mapping throw. WithAlpha is false, so alpha is never written.
bool TVXWICWriter::PutFrame(TVXBaseBitmap* srcBitmap, TIOParamsVals* IOParams) {
  if (!fEncoder || !srcBitmap) return false;
  GUID format;
  const TVXPixelFormat pf = srcBitmap->PixelFormat();
  if (pf == vx8p || !VXWICPixelFormatOf(pf, false, format)) throw EVXException("Unsupported pixel format");

  TVXComPtr<IWICBitmapFrameEncode> frame;
  TVXComPtr<IPropertyBag2> bag;
  if (FAILED(fEncoder->CreateNewFrame(&frame, &bag)) || !frame) return false;
  // IOParams overwrite the writer's DPI and HD Photo quality fields, and those values persist for
  // later frames.
  if (IOParams) {
    fDPIX = IOParams->DpiX();
    fDPIY = IOParams->DpiY();
    fImageQuality = IOParams->HDP_ImageQuality();
    fLossless = IOParams->HDP_Lossless();
  }
  // Options are written only when the encoder supplied a property bag. Negative quality values are
  // skipped; Lossless and TiffCompressionMethod are always written; the codec block is written
  // only when fUseCodecOptions is set.
  if (bag) {
    if (fImageQuality >= 0) WriteOption(bag.Get(), "ImageQuality", Float(fImageQuality));
    if (fCompressionQuality >= 0) WriteOption(bag.Get(), "CompressionQuality", Float(fCompressionQuality));
    WriteOption(bag.Get(), "Lossless", Boolean(fLossless));
    if (fUseCodecOptions) {
      WriteOption(bag.Get(), "UseCodecOptions", Boolean(true));
      WriteOption(bag.Get(), "Quality", Byte(fQuality));
      WriteOption(bag.Get(), "Overlap", Byte(fOverlap));
      WriteOption(bag.Get(), "Subsampling", Byte(fSubsampling));
      WriteOption(bag.Get(), "HorizontalTileSlices", Word(fHorizontalTileSlices));
      WriteOption(bag.Get(), "VerticalTileSlices", Word(fVerticalTileSlices));
      WriteOption(bag.Get(), "FrequencyOrder", Boolean(fFrequencyOrder));
    }
    WriteOption(bag.Get(), "TiffCompressionMethod", Byte(uint8_t(fTIFFCompressionMethod)));
  }
  const int32_t w = srcBitmap->Width(), h = srcBitmap->Height();
  // An empty bitmap is refused after the options are written but before the frame is initialised.
  if (w <= 0 || h <= 0) return false;
  if (FAILED(frame->Initialize(bag.Get())) || FAILED(frame->SetSize(UINT(w), UINT(h))) ||
      FAILED(frame->SetResolution(fDPIX, fDPIY)))
    return false;
  GUID wanted = format;
  // SetPixelFormat may change wanted to the nearest format the encoder supports. Rows are copied
  // raw, so anything but an exact match is refused.
  if (FAILED(frame->SetPixelFormat(&wanted)) || !IsEqualGUID(wanted, format)) return false;
  // For example, 100 pixels at 16bppGray make 200 bytes, and 10 pixels at 1 bit make 2 bytes.
  const size_t rowBytes = (size_t(w) * BitsOf(format) + 7) / 8;
  std::vector<uint8_t> row(rowBytes);
  for (int32_t y = 0; y < h; ++y) {
    // The row is copied to a scratch buffer so that CMYK inversion never alters the source bitmap.
    std::memcpy(row.data(), srcBitmap->Scanline(y), rowBytes);
    if (pf == vxCMYK) InvertBytes(row.data(), rowBytes);
    if (FAILED(frame->WritePixels(1, UINT(rowBytes), UINT(rowBytes), row.data()))) return false;
  }
  // Each frame is committed here; the encoder as a whole is committed in Close.
  return SUCCEEDED(frame->Commit());
}

// Returns the encoder's commit result, or true when nothing was open. Resources are released
// either way.
bool TVXWICWriter::Close() {
  bool ok = true;
  if (fEncoder) ok = SUCCEEDED(fEncoder->Commit());
  ReleaseAndNull(fEncoder);
  ReleaseAndNull(fStreamAdapter);
  fStream = nullptr;
  fFileStream.reset();
  return ok;
}

// ---------------------------------------------------------------------------
// Bitmap source

TVXWICBitmapWrapper::TVXWICBitmapWrapper(TVXBaseBitmap* bitmap, TVXBaseBitmap* alpha)
    : m_bitmap(bitmap), m_alpha(alpha) {}

// Negative bitmap sizes are reported as 0.
HRESULT TVXWICBitmapWrapper::GetSize(UINT* puiWidth, UINT* puiHeight) {
  if (!puiWidth || !puiHeight) return E_INVALIDARG;
  *puiWidth = UINT(std::max(m_bitmap->Width(), 0));
  *puiHeight = UINT(std::max(m_bitmap->Height(), 0));
  return S_OK;
}

// When an alpha bitmap is present, vx24RGB is reported as 32bppBGRA, and CopyPixels builds those
// four-byte pixels.
HRESULT TVXWICBitmapWrapper::GetPixelFormat(WICPixelFormatGUID* pPixelFormat) {
  if (!pPixelFormat) return E_INVALIDARG;
  if (!VXWICPixelFormatOf(m_bitmap->PixelFormat(), m_alpha != nullptr, *pPixelFormat)) return E_NOTIMPL;
  return S_OK;
}

// The defaults are reported whatever the bitmap holds.
HRESULT TVXWICBitmapWrapper::GetResolution(double* pDpiX, double* pDpiY) {
  if (!pDpiX || !pDpiY) return E_INVALIDARG;
  *pDpiX = DefaultDpiX();
  *pDpiY = DefaultDpiY();
  return S_OK;
}

// Only vx8p has a palette. The used count is clamped to 0..256, and each colour is packed as
// 0x00RRGGBB with its alpha bits left 0.
HRESULT TVXWICBitmapWrapper::CopyPalette(IWICPalette* pIPalette) {
  if (m_bitmap->PixelFormat() != vx8p) return WINCODEC_ERR_PALETTEUNAVAILABLE;
  if (!pIPalette) return E_INVALIDARG;
  const int32_t n = std::clamp(m_bitmap->PaletteUsed(), 0, 256);
  std::vector<WICColor> colors(static_cast<size_t>(n));
  for (int32_t i = 0; i < n; ++i) {
    const TRGB c = m_bitmap->Palette(i);
    colors[size_t(i)] = WICColor(c.b) | (WICColor(c.g) << 8) | (WICColor(c.r) << 16);
  }
  return pIPalette->InitializeCustom(colors.data(), UINT(n));
}

// A null rectangle means the whole bitmap. The last row needs only rowBytes, not a full stride:
// width 10 at 24 bits gives 30 bytes, so 4 rows with stride 32 need 32 * 3 + 30 = 126 bytes.
HRESULT TVXWICBitmapWrapper::CopyPixels(const WICRect* prc, UINT cbStride, UINT cbBufferSize, BYTE* pbBuffer) {
  GUID format;
  const TVXPixelFormat pf = m_bitmap->PixelFormat();
  if (!VXWICPixelFormatOf(pf, m_alpha != nullptr, format)) return E_NOTIMPL;
  const int32_t W = m_bitmap->Width(), H = m_bitmap->Height();
  WICRect rc{0, 0, W, H};
  if (prc) rc = *prc;
  if (rc.X < 0 || rc.Y < 0 || rc.Width < 0 || rc.Height < 0 || int64_t(rc.X) + rc.Width > W ||
      int64_t(rc.Y) + rc.Height > H || !pbBuffer)
    return E_INVALIDARG;
  const UINT bpp = BitsOf(format);
  const uint64_t rowBytes = (uint64_t(rc.Width) * bpp + 7) / 8;
  if (rc.Height > 0 && (cbStride < rowBytes || uint64_t(cbStride) * (rc.Height - 1) + rowBytes > cbBufferSize))
    return E_INVALIDARG;
  const bool alpha = m_alpha != nullptr && pf == vx24RGB;
  // The alpha bitmap must be vx8g and at least as large as the colour bitmap.
  if (alpha && (m_alpha->Width() < W || m_alpha->Height() < H || m_alpha->PixelFormat() != vx8g)) return E_FAIL;
  for (int32_t i = 0; i < rc.Height; ++i) {
    const uint8_t* s = static_cast<const uint8_t*>(m_bitmap->Scanline(rc.Y + i));
    uint8_t* d = pbBuffer + size_t(i) * cbStride;
    // The rectangle's left edge may fall inside a byte, so bits are moved one at a time, most
    // significant first. With X = 3, output pixel 0 is read from bit 3 of source byte 0 into bit 7
    // of output byte 0.
    if (pf == vx1g) {
      // Bit-exact from the rectangle's left edge.
      std::memset(d, 0, size_t(rowBytes));
      for (int32_t x = 0; x < rc.Width; ++x) {
        const int32_t sx = rc.X + x;
        if (s[sx >> 3] & (0x80 >> (sx & 7))) d[x >> 3] |= uint8_t(0x80 >> (x & 7));
      }
    } else if (alpha) {
      const uint8_t* a = static_cast<const uint8_t*>(m_alpha->Scanline(rc.Y + i));
      for (int32_t x = 0; x < rc.Width; ++x) {
        const uint8_t* p = s + 3 * size_t(rc.X + x);
        d[4 * size_t(x)] = p[0];
        d[4 * size_t(x) + 1] = p[1];
        d[4 * size_t(x) + 2] = p[2];
        d[4 * size_t(x) + 3] = a[rc.X + x];
      }
    } else {
      // Every format except vx1g has a multiple of 8 bits per pixel, so bpp * X / 8 is an exact
      // byte offset.
      std::memcpy(d, s + size_t(bpp) * size_t(rc.X) / 8, size_t(rowBytes));
      if (pf == vxCMYK) InvertBytes(d, size_t(rowBytes));
    }
  }
  return S_OK;
}

// ---------------------------------------------------------------------------
// Converter and scaler

TVXWICBaseFunctionality::TVXWICBaseFunctionality() {
  // The same COM and factory setup as the reader and writer.
  m_OLEInitialized = SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
  m_WICImagingFactory = CreateFactory();
}

TVXWICBaseFunctionality::~TVXWICBaseFunctionality() {
  ReleaseAndNull(m_WICImagingFactory);
  if (m_OLEInitialized) CoUninitialize();
}

// An unmapped target format throws before the other arguments are checked. The source's optional
// alpha is passed to the wrapper, but the target is chosen without alpha and Dest receives no
// alpha. CheckParametersOnly returns after Initialize succeeds, without copying pixels.
bool TVXWICFormatConverter::Convert(TVXBitmap* Source, TVXBitmap* Dest, TVXPixelFormat DestPixelFormat,
                                    bool CheckParametersOnly, const TVXProgressEvent& OnProgressFunction,
                                    void* OnProgressSender) {
  GUID target;
  if (!VXWICPixelFormatOf(DestPixelFormat, false, target)) throw EVXException("Unsupported pixel format");
  if (!m_WICImagingFactory || !Source || Source->IsEmpty()) return false;
  TVXComPtr<IWICFormatConverter> converter;
  if (FAILED(m_WICImagingFactory->CreateFormatConverter(&converter))) return false;
  TVXWICBitmapWrapper* wrapper = new TVXWICBitmapWrapper(Source, Source->AlphaChannelOpt());
  const HRESULT hr = converter->Initialize(wrapper, target, WICBitmapDitherType(m_ditherType), nullptr, 0.0,
                                           WICBitmapPaletteType(m_paletteType));
  // The local reference is released; under COM rules the converter keeps its own reference to the
  // source.
  wrapper->Release();
  if (FAILED(hr)) return false;
  if (CheckParametersOnly) return true;
  if (!Dest) return false;
  return CopySourceToBitmap(m_WICImagingFactory, converter.Get(), Dest, nullptr, OnProgressFunction,
                            OnProgressSender);
}

// When SourceAlpha is given, the wrapper supplies BGRA, so the scaled output is BGRA and
// CopySourceToBitmap splits its fourth byte into DestAlpha, or drops it if DestAlpha is null.
bool TVXWICBitmapScaler::Resample(TVXBaseBitmap* Source, TVXBaseBitmap* SourceAlpha, TVXBitmap* Dest,
                                  TVXBitmap* DestAlpha, int32_t Width, int32_t Height, int32_t Mode,
                                  const TVXProgressEvent& OnProgressFunction, void* OnProgressSender) {
  if (!m_WICImagingFactory || !Source || !Dest || Width <= 0 || Height <= 0) return false;
  TVXComPtr<IWICBitmapScaler> scaler;
  if (FAILED(m_WICImagingFactory->CreateBitmapScaler(&scaler))) return false;
  TVXWICBitmapWrapper* wrapper = new TVXWICBitmapWrapper(Source, SourceAlpha);
  const HRESULT hr = scaler->Initialize(wrapper, UINT(Width), UINT(Height), WICBitmapInterpolationMode(Mode));
  wrapper->Release();
  if (FAILED(hr)) return false;
  return CopySourceToBitmap(m_WICImagingFactory, scaler.Get(), Dest, DestAlpha, OnProgressFunction,
                            OnProgressSender);
}

// The filters map to the WICBitmapInterpolationMode values: 0 nearest neighbour, 1 linear, 2
// cubic, 3 Fant; any other filter uses 0. Dest's current size is the target size, and no
// destination alpha is kept.
bool VXWICResampleBitmap(TVXBaseBitmap* Source, TVXBitmap* Dest, TVXBaseBitmap* SourceAlpha, TResampleFilter filter,
                         const TVXProgressEvent& OnProgress, void* Sender) {
  int32_t mode = 0;
  switch (filter) {
    case rfWICLinear: mode = 1; break;
    case rfWICCubic: mode = 2; break;
    case rfWICFant: mode = 3; break;
    default: mode = 0; break;
  }
  TVXWICBitmapScaler scaler;
  return scaler.Resample(Source, SourceAlpha, Dest, nullptr, Dest->Width(), Dest->Height(), mode, OnProgress,
                         Sender);
}

// ---------------------------------------------------------------------------
// HD Photo

void VXReadHDPhotoStream(TStream* Stream, TVXBitmap* destBitmap, TIOParamsVals& params, bool ParamsOnly,
                         TProgressRec& progress) {
  bool localAbort = false;
  // Failures go to the caller's flag when one is given, otherwise to a local flag that is ignored.
  bool& aborting = progress.Aborting ? *progress.Aborting : localAbort;
  if (progress.fOnProgress) progress.fOnProgress(progress.Sender, 0);
  TVXWICReader reader;
  // The reader opens at the stream's current position, which becomes its base.
  if (!reader.Open(Stream, kHDPhotoFileType)) {
    aborting = true;
    return;
  }
  if (!ParamsOnly) {
    // The decoder's picture and the bitmap made from it come from the load's
    // budget before the frame is decoded.
    const int64_t need = 2 * int64_t(reader.FrameWidth(params.ImageIndex())) * reader.FrameHeight(params.ImageIndex());
    // For a 1000 x 800 frame, need is 1,600,000.
    TVXLoadBudget budget;
    if (!budget.TryTake(need)) {
      aborting = true;
      budget.Take(need);
    }
  }
  // A null bitmap in ParamsOnly mode fills only params. Any failure in GetFrame sets aborting.
  reader.GetFrame(params.ImageIndex(), ParamsOnly ? nullptr : destBitmap, &params, &aborting);
  reader.Close();
  if (progress.fOnProgress) progress.fOnProgress(progress.Sender, 0);
}

void VXWriteHDPhotoStream(TStream* stream, TVXBitmap* srcBitmap, TIOParamsVals& params, TProgressRec& progress) {
  bool localAbort = false;
  bool& aborting = progress.Aborting ? *progress.Aborting : localAbort;
  if (!VXIsWICAvailable()) {
    aborting = true;
    return;
  }
  if (progress.fOnProgress) progress.fOnProgress(progress.Sender, 0);
  // The file is made in memory: the EXIF data goes into it there (the
  // target stream need not be readable), then it is written whole.
  TMemoryStream file;
  {
    // The writer lives in its own scope so that its Close commits the encoder and releases the
    // adapter before the memory file is read.
    TVXWICWriter writer;
    if (!writer.Open(&file, kHDPhotoFileType) || !writer.PutFrame(srcBitmap, &params) || !writer.Close()) {
      aborting = true;
      return;
    }
  }
  TMemoryStream withExif;
  TStream* result = &file;
  // EXIF injection reads the finished file from its start and writes a new copy into withExif.
  if (params.EXIF_HasEXIFData()) {
    file.SetPosition(0);
    if (!VXInjectEXIFIntoTIFF(&file, &withExif, "", "", 0, params)) {
      aborting = true;
      return;
    }
    result = &withExif;
  }
  const int64_t size = result->Size();
  result->SetPosition(0);
  // A short copy into the target stream sets aborting.
  if (stream->CopyFrom(result, size) != size) aborting = true;
  if (progress.fOnProgress) progress.fOnProgress(progress.Sender, 0);
}

// The count is read from the stream's current position; 0 means the component is unavailable, the
// open failed or the decoder gave no count.
int32_t VXGetHDPhotoStreamFrameCount(TStream* Stream) {
  if (!VXIsWICAvailable()) return 0;
  TVXWICReader reader;
  if (!reader.Open(Stream, kHDPhotoFileType)) return 0;
  return reader.FrameCount();
}

// Same as the stream version, but the reader opens and owns the file itself.
int32_t VXGetHDPhotoFileFrameCount(const std::string& FileName) {
  if (!VXIsWICAvailable()) return 0;
  TVXWICReader reader;
  if (!reader.Open(FileName, kHDPhotoFileType)) return 0;
  return reader.FrameCount();
}
