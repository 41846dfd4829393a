// TIFF reading frame: the header, the choice of the directory, the tags that
// set up decoding, the fields of the I/O parameters, the alpha and pixel
// format decisions and the dispatch to the strip, tile and JPEG decoders.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "core/bitmap.h"
#include "core/icc.h"
#include "core/limits.h"
#include "core/mask.h"
#include "core/orientation.h"
#include "core/pixels.h"
#include "core/settings.h"
#include "core/streams.h"
#include "formats/exif.h"
#include "formats/tiff.h"
#include "io/annotations.h"
#include "io/iptc.h"
#include "io/framewalk.h"
#include "io/params.h"

namespace {

constexpr uint16_t kTagSubIFDs = 330;
constexpr uint16_t kTagExifIFD = 34665, kTagGpsIFD = 34853, kTagInteropIFD = 40965;
// Planar tables hold at most this many samples.
constexpr int32_t kMaxPlanes = 10;
// EXIF thumbnails larger than this either way are refused.
constexpr int32_t kMaxThumbnail = 400;

// Saturates instead of wrapping: a tag value of 5000000000 becomes INT32_MAX, and one below
// INT32_MIN becomes INT32_MIN.
int32_t ToInt(int64_t v) {
  return int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

TIOTIFFCompression CompressionField(int32_t c, int32_t T4Options) {
  switch (c) {
    case 1: return ioTIFF_UNCOMPRESSED;
    case 2: return ioTIFF_CCITT1D;
    // Only bit 0 of T4Options picks the two-dimensional form: T4Options 1 or 5 gives G3FAX2D,
    // while 0 or 4 gives G3FAX1D.
    case 3: return (T4Options & 1) ? ioTIFF_G3FAX2D : ioTIFF_G3FAX1D;
    case 4: return ioTIFF_G4FAX;
    case 5: return ioTIFF_LZW;
    case 6: return ioTIFF_OLDJPEG;
    case 7: return ioTIFF_JPEG;
    case 8: return ioTIFF_DEFLATE;
    case 32773: return ioTIFF_PACKBITS;
    case 32946: return ioTIFF_ZIP;
    default: return ioTIFF_UNKNOWN;
  }
}

bool KnownCompression(int32_t c) {
  // These are exactly the codes that CompressionField maps to a named value; every other code is
  // refused before strip or tile decoding.
  return (c >= 1 && c <= 8) || c == 32773 || c == 32946;
}

// Turns the mask the same way as the bitmap.
void OrientMask(TVXMask* Mask, int32_t Orientation) {
  const int32_t w = Mask->Width(), h = Mask->Height();
  if (w <= 0 || h <= 0) return;
  TVXBitmap m;
  // The mask's rows are copied into an 8-bit grey bitmap so that the bitmap orientation routine
  // can turn them; the mask is then reallocated at the turned size. For orientations 5 to 8, which
  // swap the axes, a 300 x 200 mask comes back as 200 x 300.
  if (!m.Allocate(w, h, vx8g)) return;
  for (int32_t y = 0; y < h; ++y) std::memcpy(m.ScanLine(y), Mask->GetScanLine(y), size_t(w));
  VXApplyEXIFOrientation(&m, Orientation);
  // The full flag is saved before AllocateBits and set again afterwards, so the turned mask keeps
  // the state it had.
  const bool full = Mask->Full();
  Mask->AllocateBits(m.Width(), m.Height(), 8);
  for (int32_t y = 0; y < m.Height(); ++y) std::memcpy(Mask->GetScanLine(y), m.ScanLine(y), size_t(m.Width()));
  Mask->SetFull(full);
}

}  // namespace

// ---------------------------------------------------------------------------
// Tag readers

bool VXReadTIFFBitsPerSample(const TVXTIFFIFDReader& Reader, int32_t& BitsPerSample) {
  const int32_t i = Reader.FindTAG(258);
  // An absent tag means one bit per sample, which makes a bilevel page.
  if (i < 0) {
    BitsPerSample = 1;
    return true;
  }
  const int64_t n = Reader.GetDataNum(i);
  // A tag with no values, or one that reads no integers, gives -1; ReadStream later refuses that
  // value as below 1.
  if (n <= 0) {
    BitsPerSample = -1;
    return true;
  }
  std::vector<int64_t> values;
  Reader.ReadArrayIntegers(values, 258);
  if (values.empty()) {
    BitsPerSample = -1;
    return true;
  }
  // The last value is kept even when the values differ. For {8,8,16}, BitsPerSample becomes 16 and
  // false is returned, and ReadStream aborts the page.
  BitsPerSample = ToInt(values.back());
  for (int64_t v : values)
    if (v != values.back()) return false;
  return true;
}

void VXReadTIFFColorMap(const TVXTIFFIFDReader& Reader, TTIFFReaderContext& c) {
  c.ColorMap.clear();
  if (Reader.FindTAG(320) < 0 || c.BitsPerSample < 1 || c.BitsPerSample > 16) return;
  std::vector<int64_t> v;
  Reader.ReadArrayIntegers(v, 320);
  // The map holds all red values, then all green values, then all blue values, each run n long.
  // For 4-bit samples and 48 values, n = min(16, 16) = 16.
  const int64_t n = std::min<int64_t>(int64_t(1) << c.BitsPerSample, int64_t(v.size()) / 3);
  if (n <= 0) return;
  int64_t largest = 0;
  for (int64_t i = 0; i < 3 * n; ++i) largest = std::max(largest, v[size_t(i)]);
  // If any component exceeds 255, the values are treated as 16-bit and their high bytes are kept,
  // so 65535 becomes 255; otherwise they are used as they are.
  const int32_t shift = largest < 256 ? 0 : 8;
  // Indexes beyond the map are black; the table always covers a byte index.
  c.ColorMap.assign(size_t(std::max<int64_t>(n, 256)), TRGB{0, 0, 0});
  for (int64_t i = 0; i < n; ++i) {
    TRGB& e = c.ColorMap[size_t(i)];
    e.r = uint8_t(v[size_t(i)] >> shift);
    e.g = uint8_t(v[size_t(n + i)] >> shift);
    e.b = uint8_t(v[size_t(2 * n + i)] >> shift);
  }
  c.ColorMap.resize(size_t(std::max<int64_t>(n, 256)));
  // ColorMapEntries counts only the entries read from the file and not the black padding; only
  // that many are copied into the parameters later.
  c.ColorMapEntries = int32_t(n);
}

void VXReadTIFFExtraSamples(const TVXTIFFIFDReader& Reader, TTIFFReaderContext& c) {
  std::vector<int64_t> v;
  Reader.ReadArrayIntegers(v, 338);
  // At most 10 values are kept, matching the size of ExtraSamplesVal; ExtraSamples holds the first
  // value, or 0 when the tag is absent.
  c.ExtraSamplesCount = int32_t(std::min<size_t>(v.size(), 10));
  for (int32_t i = 0; i < c.ExtraSamplesCount; ++i) c.ExtraSamplesVal[i] = ToInt(v[size_t(i)]);
  c.ExtraSamples = c.ExtraSamplesCount > 0 ? c.ExtraSamplesVal[0] : 0;
}

void VXReadTIFFTransferFunction(const TVXTIFFIFDReader& Reader, TTIFFReaderContext& c) {
  c.TransferFunction.clear();
  if (Reader.FindTAG(301) < 0 || c.BitsPerSample < 1 || c.BitsPerSample > 16) return;
  std::vector<int64_t> v;
  Reader.ReadArrayIntegers(v, 301);
  // Unlike the colour map, the values are taken as interleaved R,G,B triples. The count is capped
  // by both 2^BitsPerSample and the number of complete triples.
  const int64_t n = std::min<int64_t>(int64_t(1) << c.BitsPerSample, int64_t(v.size()) / 3);
  c.TransferFunction.assign(size_t(std::max<int64_t>(n, 0)), TTIFFColor{});
  for (int64_t i = 0; i < n; ++i) {
    c.TransferFunction[size_t(i)].R = uint16_t(v[size_t(3 * i)]);
    c.TransferFunction[size_t(i)].G = uint16_t(v[size_t(3 * i + 1)]);
    c.TransferFunction[size_t(i)].B = uint16_t(v[size_t(3 * i + 2)]);
  }
}

void VXReadTIFFIPTC(const TVXTIFFIFDReader& Reader, TIOParamsVals& Params) {
  // Cleared first, so a directory without the tag leaves no IPTC data from an earlier load.
  Params.IPTC_Info().Clear();
  if (Reader.FindTAG(33723) < 0) return;
  const TVXArrayOfByte data = Reader.ReadRawDataAsArrayOfByte(33723);
  if (!data.empty() && VXMetadataSizeAllowed(int64_t(data.size())))
    Params.IPTC_Info().LoadFromStandardBuffer(data.data(), int64_t(data.size()));
}

void VXReadTIFFXMP(const TVXTIFFIFDReader& Reader, TIOParamsVals& Params) {
  Params.SetXMP_Info("");
  const int32_t i = Reader.FindTAG(700);
  if (i < 0) return;
  const uint16_t type = Reader.GetDataType(i);
  // Only data of type 1 or 7 is taken as XMP text; any other type leaves XMP empty.
  if (type != 1 && type != 7) return;
  const TVXArrayOfByte data = Reader.ReadRawDataAsArrayOfByte(700);
  if (VXMetadataSizeAllowed(int64_t(data.size())))
    Params.SetXMP_Info(std::string(reinterpret_cast<const char*>(data.data()), data.size()));
}

void VXReadTIFFICC(const TVXTIFFIFDReader& Reader, TIOParamsVals& Params) {
  if (Reader.FindTAG(34675) < 0) return;
  const TVXArrayOfByte data = Reader.ReadRawDataAsArrayOfByte(34675);
  if (!data.empty() && VXMetadataSizeAllowed(int64_t(data.size())))
    Params.InputICCProfile().LoadFromBuffer(data.data(), int32_t(data.size()));
}

void VXReadTIFFImagingAnnot(const TVXTIFFIFDReader& Reader, TIOParamsVals& Params) {
  if (Reader.FindTAG(32932) < 0) return;
  const TVXArrayOfByte data = Reader.ReadRawDataAsArrayOfByte(32932);
  if (!data.empty() && VXMetadataSizeAllowed(int64_t(data.size())))
    Params.ImagingAnnot().LoadFromStandardBuffer(data.data(), int64_t(data.size()));
}

void VXReadTIFFObjectsTag(const TVXTIFFIFDReader& Reader, TIOParamsVals& Params) {
  const int32_t tag = VXGetGlobalSettings()->ObjectsTIFFTag();
  // The tag number comes from the global settings; a value outside 0 to 65535 turns this reading
  // off.
  if (tag < 0 || tag > 65535 || Reader.FindTAG(uint16_t(tag)) < 0) return;
  const TVXArrayOfByte data = Reader.ReadRawDataAsArrayOfByte(uint16_t(tag));
  if (!data.empty() && VXMetadataSizeAllowed(int64_t(data.size())))
    Params.VexlaneAnnot().LoadFromBuffer(data.data(), int64_t(data.size()));
}

// ---------------------------------------------------------------------------

void VXReadTIFFStream(TVXBitmap* Bitmap, TStream* Stream, int32_t& numi, TIOParamsVals& IOParams,
                      TProgressRec& Progress, bool Preview, std::unique_ptr<TVXMask>& AlphaChannel,
                      bool TranslateBase, bool IgnoreAlpha, const TTIFFHeader* ProvidedHeader, bool IsExifThumb,
                      bool IsEXIFData) {
  TTIFFReaderContext context;
  try {
    // ReadStream reports failure through *Progress.Aborting rather than a return value.
    context.ReadStream(Bitmap, Stream, numi, IOParams, Progress, Preview, AlphaChannel, TranslateBase, IgnoreAlpha,
                       ProvidedHeader, IsExifThumb, IsEXIFData);
  } catch (const std::bad_alloc&) {
    // A page the memory cannot hold is refused like a damaged one.
    *Progress.Aborting = true;
  } catch (const EVXLoadLimitExceeded&) {
    *Progress.Aborting = true;
    throw;
  }
}

int32_t VXGetTIFFStreamPageCount(TStream* Stream) {
  // With no bitmap and Preview set, ReadStream returns after the page fields are filled and before
  // any decoding, so only the directory count in numi is used.
  if (!Stream) return 0;
  const int64_t pos = Stream->Position();
  TIOParamsVals params;
  bool aborting = false;
  TProgressRec progress;
  progress.Aborting = &aborting;
  std::unique_ptr<TVXMask> mask;
  int32_t numi = 0;
  try {
    VXReadTIFFStream(nullptr, Stream, numi, params, progress, true, mask, true, true, nullptr);
  } catch (const std::exception&) {
    // Any std::exception counts as zero pages, and the stream position is restored either way.
    numi = 0;
  }
  Stream->SetPosition(pos);
  return numi;
}

void TTIFFReaderContext::ReadStream(TVXBitmap* Bitmap, TStream* Stream, int32_t& numi, TIOParamsVals& IOParams,
                                    TProgressRec& Progress, bool Preview, std::unique_ptr<TVXMask>& Alpha,
                                    bool TranslateBase, bool IgnoreAlphaFlag, const TTIFFHeader* ProvidedHeader,
                                    bool IsExifThumb, bool IsEXIFData) {
  bool& aborting = *Progress.Aborting;
  TIOParamsVals& P = IOParams;
  numi = 0;
  // RefParams lets the decoders called below reach the same parameters.
  RefParams = &P;
  TVXTIFFIFDReader& r = MainIFD;
  r.Stream = Stream;
  // With TranslateBase, every offset in the file is taken relative to where the stream stands now;
  // this lets a TIFF embedded in a larger stream be read.
  r.StreamBase = TranslateBase ? Stream->Position() : 0;

  // The colour profile: applied by the row converter, or handed to the bitmap.
  struct TProfileStep {
    TIOParamsVals& P;
    TVXBitmap* Bitmap;
    bool Preview;
    // The destructor runs on every return, including the early aborts. A profile set up for
    // transforming has its transform freed; otherwise a valid profile is copied to the bitmap's
    // profile, but not for a preview.
    ~TProfileStep() {
      if (!P.HasInputICCProfile()) return;
      TVXICC& profile = P.InputICCProfile();
      if (profile.IsTransforming())
        profile.FreeTransform();
      else if (Bitmap && !Preview && Bitmap->ColorProfile() && profile.IsValid())
        Bitmap->ColorProfile()->Assign(&profile);
    }
  } profileStep{P, Bitmap, Preview};

  int64_t first = 0;
  bool le = true, big = false;
  int32_t posSize = 4;
  if (!VXReadTIFFHeader(Stream, ProvidedHeader, le, first, posSize, big)) {
    aborting = true;
    return;
  }
  r.LittleEndian = le;
  r.IsBigTIFF = big;
  r.DataPosSize = posSize;
  LittleEndian = le;
  // A page of a file walked once for all its pages: its own directory only.
  const TVXFrameWalk* walk = P.FrameWalk();
  const int32_t page = P.TIFF_ImageIndex();
  // The walked places are used only for a plain file read from offset 0; headers supplied by the
  // caller, EXIF data and translated bases always follow the directory chain from the header.
  if (walk && walk->FileType == 1 && !ProvidedHeader && !IsExifThumb && !IsEXIFData && r.StreamBase == 0 &&
      page >= 0 && page < walk->Count()) {
    numi = walk->Count();
    if (!r.ReadIFDAt(walk->Places[size_t(page)].At)) {
      aborting = true;
      return;
    }
  } else if (!r.ReadIFD(page, first, numi)) {
    aborting = true;
    return;
  }
  if (P.TIFF_SubIndex() >= 0) {
    // Reads the TIFF_SubIndex-th entry of the SubIFDs tag; a positive offset replaces the main
    // directory with that sub-directory, while 0 or a missing entry keeps the page itself.
    const int64_t sub = r.ReadInteger(kTagSubIFDs, P.TIFF_SubIndex(), 0);
    if (sub > 0) {
      int32_t subCount = 0;
      if (!r.ReadIFD(0, sub, subCount)) {
        aborting = true;
        return;
      }
    }
  }

  // The EXIF, GPS and interoperability directories, at offsets relative to
  // the main base.
  auto loadSub = [&](TVXTIFFIFDReader& Sub, const TVXTIFFIFDReader& From, uint16_t Tag) {
    // true is returned whenever the offset tag is present, even if ReadIFD then fails on the
    // directory it points to.
    const int64_t off = From.ReadInteger(Tag, 0, 0);
    if (off <= 0) return false;
    Sub.Stream = Stream;
    Sub.LittleEndian = From.LittleEndian;
    Sub.StreamBase = r.StreamBase;
    Sub.IsBigTIFF = r.IsBigTIFF;
    Sub.DataPosSize = r.DataPosSize;
    int32_t count = 0;
    Sub.ReadIFD(0, off, count);
    return true;
  };
  if (loadSub(ExifIFD, r, kTagExifIFD))
    P.SetEXIF_HasEXIFData(true);
  else if (IsEXIFData)
    ExifIFD.Assign(r);
  loadSub(GpsIFD, r, kTagGpsIFD);
  // The interoperability directory hangs off the EXIF directory, so it must be loaded after that
  // one.
  loadSub(InteropIFD, ExifIFD, kTagInteropIFD);

  // Tags of the page.
  TileWidth = ToInt(r.ReadInteger(322, 0, -1));
  TileLength = ToInt(r.ReadInteger(323, 0, -1));
  ImageWidth = ToInt(r.ReadInteger(256, 0, 0));
  ImageHeight = ToInt(r.ReadInteger(257, 0, 0));
  // When a single tile is requested and both tile size tags exist, the page takes the size of one
  // tile.
  if (P.TIFF_GetTile() != -1 && r.FindTAG(322) >= 0 && r.FindTAG(323) >= 0) {
    ImageWidth = TileWidth;
    ImageHeight = TileLength;
  }
  SamplesPerPixel = ToInt(r.ReadInteger(277, 0, 1));
  if (!VXReadTIFFBitsPerSample(r, BitsPerSample)) {
    aborting = true;
    return;
  }
  // RowsPerStrip defaults to the height and is capped by it. A zero or negative value, for example
  // a tag value of 2^31 or more saturated and then compared, falls back to the whole height, which
  // makes one strip.
  RowsPerStrip = ToInt(r.ReadInteger(278, 0, ImageHeight));
  RowsPerStrip = std::min(RowsPerStrip, ImageHeight);
  if (RowsPerStrip <= 0) RowsPerStrip = ImageHeight;
  SampleFormat = uint16_t(r.ReadInteger(339, 0, 1));
  PhotometricInterpretation = uint16_t(r.ReadInteger(262, 0, 2));
  PlanarConfiguration = uint16_t(r.ReadInteger(284, 0, 1));
  Orientation = uint16_t(r.ReadInteger(274, 0, 1));
  Compression = uint16_t(r.ReadInteger(259, 0, 1));
  Predictor = ToInt(r.ReadInteger(317, 0, 1));
  T4Options = ToInt(r.ReadInteger(292, 0, 0));
  T6Options = ToInt(r.ReadInteger(293, 0, 0));
  FillOrder = ToInt(r.ReadInteger(266, 0, 1));
  if (FillOrder != 1 && FillOrder != 2) FillOrder = 1;
  Software = r.ReadString(305, true);
  JPEGProc = ToInt(r.ReadInteger(512, 0, 0));
  JPEGInterchangeFormat = ToInt(r.ReadInteger(513, 0, 0));
  JPEGInterchangeFormatLength = ToInt(r.ReadInteger(514, 0, 0));
  JPEGRestartInterval = ToInt(r.ReadInteger(515, 0, 0));
  // Per-sample JPEG tables are read for at most 7 samples.
  for (int32_t i = 0; i < std::min(SamplesPerPixel, 7); ++i) {
    JPEGLosslessPredictors[i] = ToInt(r.ReadInteger(517, i, 0));
    JPEGPointTransforms[i] = ToInt(r.ReadInteger(518, i, 0));
    JPEGQTables[i] = ToInt(r.ReadInteger(519, i, 0));
    JPEGDCTables[i] = ToInt(r.ReadInteger(520, i, 0));
    JPEGACTables[i] = ToInt(r.ReadInteger(521, i, 0));
  }
  VXReadTIFFExtraSamples(r, *this);
  YCbCrSubSampling[0] = ToInt(r.ReadInteger(530, 0, 0));
  YCbCrSubSampling[1] = ToInt(r.ReadInteger(530, 1, 0));
  // A missing or zero subsampling factor becomes 2, so a page without the tag is treated as 2 x 2.
  for (int32_t& s : YCbCrSubSampling)
    if (s == 0) s = 2;
  r.ReadArrayIntegers(StripOffsets, 273);
  r.ReadArrayIntegers(StripByteCounts, 279);
  r.ReadArrayIntegers(TileOffsets, 324);
  r.ReadArrayIntegers(TileByteCounts, 325);
  {
    const TVXArrayOfByte tables = r.ReadRawDataAsArrayOfByte(347);
    if (VXMetadataSizeAllowed(int64_t(tables.size()))) JPEGTables.assign(tables.begin(), tables.end());
  }
  VXReadTIFFColorMap(r, *this);
  VXReadTIFFTransferFunction(r, *this);

  // A bilevel page labelled RGB is WhiteIsZero for the uncompressed and fax
  // compressions.
  if (SamplesPerPixel == 1 && BitsPerSample == 1 && Compression >= 1 && Compression <= 4 &&
      PhotometricInterpretation == 2)
    PhotometricInterpretation = 0;

  // Metadata.
  VXReadTIFFIPTC(r, P);
  VXReadTIFFXMP(r, P);
  {
    const TVXArrayOfByte res = r.ReadRawDataAsArrayOfByte(34377);
    if (VXMetadataSizeAllowed(int64_t(res.size()))) P.TIFF_PhotoshopImageResources().assign(res.begin(), res.end());
    const TVXArrayOfByte src = r.ReadRawDataAsArrayOfByte(37724);
    if (VXMetadataSizeAllowed(int64_t(src.size())))
      P.TIFF_PhotoshopImageSourceData().assign(src.begin(), src.end());
  }
  VXReadTIFFImagingAnnot(r, P);
  VXReadTIFFObjectsTag(r, P);
  VXReadTIFFICC(r, P);

  // Image fields.
  P.SetBitsPerSample(BitsPerSample);
  P.SetSamplesPerPixel(SamplesPerPixel);
  P.SetWidth(ImageWidth);
  P.SetOriginalWidth(ImageWidth);
  P.SetHeight(ImageHeight);
  P.SetOriginalHeight(ImageHeight);
  P.SetTIFF_BigTIFF(big);
  P.SetTIFF_ByteOrder(le ? ioLittleEndian : ioBigEndian);
  P.SetImageCount(numi);
  P.SetTIFF_Orientation(Orientation);
  P.SetTIFF_Compression(CompressionField(Compression, T4Options));
  // Values 0 to 6 map straight onto the enumeration and 8 maps to CIELAB; any other value leaves
  // the field as it was.
  if (PhotometricInterpretation <= 6)
    P.SetTIFF_PhotometInterpret(TIOTIFFPhotometInterpret(PhotometricInterpretation));
  else if (PhotometricInterpretation == 8)
    P.SetTIFF_PhotometInterpret(ioTIFF_CIELAB);
  P.SetTIFF_PlanarConf(PlanarConfiguration);
  P.SetTIFF_DocumentName(r.ReadString(269, true));
  P.SetTIFF_ImageDescription(r.ReadString(270, true));
  P.SetTIFF_PageName(r.ReadString(285, true));
  P.SetTIFF_PageNumber(ToInt(r.ReadInteger(297, 0, 0)));
  P.SetTIFF_PageCount(ToInt(r.ReadInteger(297, 1, 0)));
  P.SetTIFF_FillOrder(FillOrder);
  P.SetTIFF_NewSubfileType(ToInt(r.ReadInteger(254, 0, 0)));
  P.SetEXIF_ResolutionUnit(ToInt(r.ReadInteger(296, 0, 2)));
  VXReadEXIFTags(r, ExifIFD, GpsIFD, InteropIFD, P);
  P.FreeColorMap();
  if (!ColorMap.empty()) {
    P.fColorMap.assign(ColorMap.begin(), ColorMap.begin() + ColorMapEntries);
    P.fColorMapCount = ColorMapEntries;
  }

  // Resolution in dots per inch.
  TVXVexlaneGlobalSettings* settings = VXGetGlobalSettings();
  // Unit 3 multiplies by 2.54: 118.11 per centimetre gives 300 per inch. The defaults passed in
  // are multiplied too.
  const double factor = P.EXIF_ResolutionUnit() == 3 ? 2.54 : 1.0;
  const double xres = r.ReadRational(282, 0, settings->DefaultDPIX()) * factor;
  const double yres = r.ReadRational(283, 0, settings->DefaultDPIY()) * factor;
  auto dpi = [](double v, int32_t def) {
    // Values are rounded to the nearest integer. 0.4 rounds to 0 and, like NaN or infinity, falls
    // back to the default; 299.6 gives 300.
    const double rounded = std::nearbyint(v);
    if (!std::isfinite(rounded) || rounded == 0) return def;
    return ToInt(int64_t(std::clamp(rounded, -2147483648.0, 2147483647.0)));
  };
  P.fDpiX = dpi(xres, settings->DefaultDPIX());
  P.fDpiY = dpi(yres, settings->DefaultDPIY());
  P.fEXIF_XResolution = xres;
  P.fEXIF_YResolution = yres;
  // The position is the rational times the same factor, cut toward zero by the integer cast; a
  // non-finite value gives 0.
  auto pos = [&](uint16_t tag) {
    const double v = r.ReadRational(tag, 0, 0) * factor;
    return std::isfinite(v) ? ToInt(int64_t(std::clamp(v, -2147483648.0, 2147483647.0))) : 0;
  };
  P.SetTIFF_XPos(pos(286));
  P.SetTIFF_YPos(pos(287));

  // An EXIF thumbnail may lack size tags, since its JPEG stream reports its size only once
  // decoded, so it is let through here.
  if ((P.Width() == 0 || P.Height() == 0) && !IsExifThumb) {
    aborting = true;
    return;
  }
  LZWDecompFunc = P.TIFF_LZWDecompFunc() ? P.TIFF_LZWDecompFunc() : settings->DefTIFF_LZWDECOMPFUNC();
  // LZW pages can be read only through a decompression function, either from the parameters or
  // from the global default.
  if (Compression == 5 && !LZWDecompFunc) {
    aborting = true;
    return;
  }
  IgnoreAlpha = IgnoreAlphaFlag;
  // From here on the work touches pixels, so the page-count and preview paths stop with only the
  // parameter fields filled.
  if (Preview || !Bitmap) return;

  // Alpha.
  if (!IgnoreAlpha) {
    // Example: four samples with photometric 2, meaning RGB plus one more sample, asks for alpha
    // even with no ExtraSamples tag; two 8-bit samples do too.
    const bool wanted = (SamplesPerPixel == 4 && ExtraSamples == 2) ||
                        (SamplesPerPixel >= 4 && ExtraSamplesCount >= 1) ||
                        (SamplesPerPixel == 2 && BitsPerSample == 8) ||
                        (SamplesPerPixel >= 2 && ExtraSamplesCount >= 1 && ExtraSamples == 1) ||
                        (SamplesPerPixel == 4 && PhotometricInterpretation == 2);
    if (wanted && !Alpha) Alpha = std::make_unique<TVXMask>();
  }
  // The mask starts opaque and is marked full, so pixels the decoders never write stay opaque. If
  // the size is refused or no mask exists, alpha is ignored for the rest of the page.
  if (Alpha && !IgnoreAlpha && ImageWidth > 0 && ImageHeight > 0 &&
      VXImageSizeAllowed(ImageWidth, ImageHeight, 8)) {
    Alpha->AllocateBits(ImageWidth, ImageHeight, 8);
    Alpha->Fill(255);
    Alpha->SetFull(true);
    AlphaChannel = Alpha.get();
  } else {
    IgnoreAlpha = true;
  }

  // With size tags, a thumbnail larger than 400 either way is refused before any decoding.
  if (IsExifThumb && (ImageWidth > kMaxThumbnail || ImageHeight > kMaxThumbnail)) {
    aborting = true;
    return;
  }
  // The page is what the load allocates for the file (an EXIF thumbnail, at
  // most 400 x 400, belongs to the load of the picture it comes with).
  auto takePage = [&] {
    // Charges width x height pixels to the load budget, for example 4000 x 3000 = 12000000. When
    // TryTake refuses, the page is marked aborted and the amount is taken with Take.
    if (IsExifThumb || ImageWidth <= 0 || ImageHeight <= 0) return;
    TVXLoadBudget budget;
    const int64_t need = int64_t(ImageWidth) * ImageHeight;
    if (!budget.TryTake(need)) {
      aborting = true;
      budget.Take(need);
    }
  };
  struct TAccess {
    TVXBitmap* B;
    TVXDataAccess Old;
    // Restores the bitmap's earlier access mode on every exit, aborts included.
    ~TAccess() { B->SetAccess(Old); }
  } access{Bitmap, Bitmap->Access()};
  Bitmap->SetAccess(vxdWrite);

  // Old-style JPEG is chosen for compression 6, or for any page with a JPEG interchange offset
  // unless the compression is 5 or 7, and only when JPEGProc is below 2. Compression 1 with an
  // interchange offset of 1000 therefore goes this way.
  if ((Compression == 6 || (JPEGInterchangeFormat != 0 && Compression != 5 && Compression != 7)) && JPEGProc < 2) {
    // A page beyond the image size rule is refused by it, or is the size
    // of the JPEG stream that the JPEG reader weighs.
    if (VXImageSizeAllowed(ImageWidth, ImageHeight, 24)) takePage();
    VXReadTIFFOldJpeg(r, *this, Bitmap, Progress);
    // A thumbnail without size tags shows its size only now.
    if (IsExifThumb && (Bitmap->Width() > kMaxThumbnail || Bitmap->Height() > kMaxThumbnail)) {
      Bitmap->FreeImage(true);
      aborting = true;
      return;
    }
  } else {
    if (ImageWidth <= 0 || ImageHeight <= 0) {
      aborting = true;
      return;
    }
    if (BitsPerSample == 1 && SamplesPerPixel == 1 && PhotometricInterpretation == 2) {
      PhotometricInterpretation = 1;
      P.SetTIFF_PhotometInterpret(ioTIFF_BLACKISZERO);
    }
    // With one sample the planar layout is the chunky one.
    if (SamplesPerPixel == 1) PlanarConfiguration = 1;
    // What no decoder or row rule handles is refused rather than loaded blank.
    const bool planarOK = PlanarConfiguration == 1 ||
                          (PlanarConfiguration == 2 && SamplesPerPixel <= kMaxPlanes &&
                           (BitsPerSample == 8 || BitsPerSample == 16));
    // Floating-point samples (SampleFormat 3) of any width have no row rule:
    // read as integers they would show a wrong picture.
    if (!KnownCompression(Compression) || SamplesPerPixel < 1 || BitsPerSample < 1 || BitsPerSample > 16 ||
        SampleFormat == 3 || !planarOK ||
        (Compression != 7 && !HasRowRule())) {
      aborting = true;
      return;
    }

    // The decoded samples must be plausible for the data the page's blocks
    // hold at the compression's best ratio, so that a small file cannot
    // claim gigabytes of rows; uncompressed rows are read at their full
    // size whatever their byte counts say.
    {
      const int64_t rowBytes = RowBytes(ImageWidth, false);
      // Tiles decode whole rows of their own width: tiles far wider than the
      // image do that much more work for the same rows.
      const bool tiles = TileWidth > 0 && TileLength > 0;
      // With 1000-pixel rows in 256-pixel tiles, across = (1000 + 255) / 256 = 4, so each row of
      // tiles decodes 1024 pixels and the larger figure is weighed.
      const int64_t across = tiles ? (int64_t(ImageWidth) + TileWidth - 1) / TileWidth : 1;
      const int64_t blockWidth = tiles ? TileWidth : ImageWidth;
      const int64_t blockRowBytes = tiles ? RowBytes(TileWidth, false) : rowBytes;
      const int64_t present =
          Compression == 1 ? Stream->Size() : VXTIFFPageDataBytes(*this, r.StreamBase, Stream->Size());
      // JPEG weighs pixels, the others the bytes of the rows.
      const int64_t pageUnits = int64_t(ImageHeight) * (Compression == 7 ? std::max<int64_t>(ImageWidth, across * blockWidth)
                                                                         : std::max(rowBytes, across * blockRowBytes));
      // The page is refused when a two-row buffer is beyond the storage limit, or when the data
      // present at the compression's best expansion cannot produce the rows claimed.
      if (!VXStorageSizeAllowed(2 * rowBytes) ||
          !VXDeclaredDataPlausible(present, pageUnits, VXTIFFMaxExpansion(*this, blockRowBytes, blockWidth))) {
        aborting = true;
        return;
      }
    }

    const int32_t P_ = PhotometricInterpretation, S = SamplesPerPixel, B = BitsPerSample;
    TVXPixelFormat pf = vx24RGB;
    // 1-bit non-palette pages are always 1-bit grey. When IsNativePixelFormat is off, every other
    // page is 24-bit RGB, and so is any combination not listed here, such as three 8-bit RGB
    // samples.
    if (B == 1 && S == 1 && P_ != 3)
      pf = vx1g;
    else if (!P.IsNativePixelFormat)
      pf = vx24RGB;
    else if (B == 8 && S == 1 && P_ == 3)
      pf = vx8p;
    else if (B == 8 && S == 1 && P_ <= 1)
      pf = vx8g;
    else if ((B == 16 || B == 12) && S == 1 && P_ <= 1)
      pf = vx16g;
    else if (B == 8 && S > 3 && P_ == 5)
      pf = vxCMYK;
    else if (B == 16 && S == 4 && P_ == 5)
      pf = vxCMYK;
    else if (B == 16 && S == 3 && P_ == 2)
      pf = vx48RGB;
    // The size check uses the bits per pixel of the chosen format, so the same page may pass as
    // 1-bit but fail as 48-bit.
    if (!VXImageSizeAllowed(ImageWidth, ImageHeight, VXPixelFormatBitCount[pf])) {
      aborting = true;
      return;
    }
    takePage();
    // Rows of a bitmap allocated here are zero until written; one that keeps
    // its storage (the same size and format) holds its old pixels.
    FreshBitmap = Bitmap->IsEmpty() || Bitmap->Width() != ImageWidth || Bitmap->Height() != ImageHeight ||
                  Bitmap->PixelFormat() != pf;
    if (!Bitmap->Allocate(ImageWidth, ImageHeight, pf)) {
      aborting = true;
      return;
    }
    // FreshBitmap is also false when the bitmap's location is vxTBitmap, whatever the allocation
    // did.
    FreshBitmap = FreshBitmap && Bitmap->Location() != vxTBitmap;
    if (IsExifThumb) Bitmap->Fill(0);
    if (pf == vx8p) {
      const int32_t n = std::min(P.ColorMapCount(), 256);
      // At least one palette entry is marked used even when the file has no colour map.
      Bitmap->SetPaletteUsed(std::max(n, 1));
      for (int32_t i = 0; i < n; ++i) Bitmap->SetPalette(i, P.fColorMap[size_t(i)]);
    }
    // A palette page without a map gets 256 black entries, so index lookups in the decoders have a
    // table to read.
    if (ColorMap.empty() && P_ == 3) ColorMap.assign(256, TRGB{0, 0, 0});

    // Strips are used only when both tile sizes are unset. A tiled page that lists only strip
    // offsets reads those offsets and counts as its tiles.
    if (TileWidth <= 0 && TileLength <= 0) {
      if (StripOffsets.empty()) {
        aborting = true;
        return;
      }
      VXReadTIFFStrips(r, *this, Bitmap, Progress);
    } else if (!TileOffsets.empty()) {
      VXReadTIFFTiles(r, *this, Bitmap, Progress);
    } else if (!StripOffsets.empty()) {
      TileOffsets = StripOffsets;
      TileByteCounts = StripByteCounts;
      VXReadTIFFTiles(r, *this, Bitmap, Progress);
    } else {
      aborting = true;
      return;
    }
  }
  // Orientation is applied only to a page that decoded without aborting and carries a value from 2
  // to 8. The mask is turned the same way, and both fields are reset to 1 so the turn is not
  // applied again.
  if (!aborting && P.TIFF_EnableAdjustOrientation() && Orientation >= 2 && Orientation <= 8) {
    VXApplyEXIFOrientation(Bitmap, Orientation);
    if (AlphaChannel) OrientMask(AlphaChannel, Orientation);
    Orientation = 1;
    P.SetTIFF_Orientation(1);
  }
}
