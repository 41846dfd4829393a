// TIFF and BigTIFF reading: one page of a stream into a bitmap, an 8-bit
// alpha mask and the I/O parameters, and the page count of a stream.
//
// tiff_read.cpp holds the frame (header, choice of the directory, the tags
// and the parameters), tiff_strips.cpp the strip, tile and JPEG decoders
// that turn compressed data into rows, and tiff_rows.cpp the conversion of
// those rows into pixels.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/pixels.h"
#include "core/settings.h"
#include "core/vxdefs.h"
#include "io/tiffifd.h"

class TStream;
class TVXBitmap;
class TVXMask;
class TIOParamsVals;

// Reads page TIFF_ImageIndex of the TIFF at Stream (SubIFD TIFF_SubIndex,
// tile TIFF_GetTile) into Bitmap, AlphaChannel and IOParams; numi receives
// the number of pages of the chain. Damage and refusals set
// *Progress.Aborting; nothing is raised for a bad file.
//   Preview        fill the parameters only
//   AlphaChannel   an existing mask, or null: the reader may create one
//   TranslateBase  offsets are relative to the stream's position (else
//                  they are absolute stream positions)
//   IgnoreAlpha    never fill a mask
//   ProvidedHeader a header the caller has already read, or null
//   IsExifThumb    the page is an EXIF thumbnail: read without size tags,
//                  refused above 400 pixels either way, cleared to black first
//   IsEXIFData     the stream is an EXIF block: a page without an EXIF
//                  directory has its EXIF tags read from the main directory
void VXReadTIFFStream(TVXBitmap* Bitmap, TStream* Stream, int32_t& numi, TIOParamsVals& IOParams,
                      TProgressRec& Progress, bool Preview, std::unique_ptr<TVXMask>& AlphaChannel,
                      bool TranslateBase, bool IgnoreAlpha, const TTIFFHeader* ProvidedHeader = nullptr,
                      bool IsExifThumb = false, bool IsEXIFData = false);

// Number of pages (directories) of the TIFF at the stream's position; 0 when
// its header is refused. The position is restored.
int32_t VXGetTIFFStreamPageCount(TStream* Stream);

// The state of one page read: the tags that drive decoding, the tables, the
// directory readers and what is being filled.
class TTIFFReaderContext {
 public:
  TTIFFReaderContext() = default;
  TTIFFReaderContext(const TTIFFReaderContext&) = delete;
  TTIFFReaderContext& operator=(const TTIFFReaderContext&) = delete;

  int32_t ImageWidth = 0, ImageHeight = 0, SamplesPerPixel = 1, BitsPerSample = 1, RowsPerStrip = 0;
  int32_t TileWidth = -1, TileLength = -1;
  uint16_t PhotometricInterpretation = 2, PlanarConfiguration = 1, Orientation = 1, Compression = 1,
           SampleFormat = 1;
  std::vector<int64_t> StripOffsets, StripByteCounts, TileOffsets, TileByteCounts;
  std::vector<TRGB> ColorMap;  // at least 256 entries once read; missing ones black
  int32_t ColorMapEntries = 0;  // entries the file gave
  TTIFFRGBArray TransferFunction;
  int32_t Predictor = 1;
  std::vector<uint8_t> JPEGTables;
  int32_t T4Options = 0, T6Options = 0, FillOrder = 1;
  std::string Software;
  int32_t YCbCrSubSampling[2] = {2, 2};
  int32_t JPEGProc = 0, JPEGInterchangeFormat = 0, JPEGInterchangeFormatLength = 0, JPEGRestartInterval = 0;
  int32_t JPEGLosslessPredictors[7] = {}, JPEGPointTransforms[7] = {}, JPEGQTables[7] = {}, JPEGDCTables[7] = {},
          JPEGACTables[7] = {};
  TTIFFLZWDecompFunc LZWDecompFunc = nullptr;
  bool LittleEndian = true;
  TIOParamsVals* RefParams = nullptr;
  TVXMask* AlphaChannel = nullptr;
  bool IgnoreAlpha = false;
  int32_t ExtraSamples = 0, ExtraSamplesCount = 0;
  int32_t ExtraSamplesVal[10] = {};
  TVXTIFFIFDReader MainIFD, ExifIFD, GpsIFD, InteropIFD;

  void ReadStream(TVXBitmap* Bitmap, TStream* Stream, int32_t& numi, TIOParamsVals& IOParams,
                  TProgressRec& Progress, bool Preview, std::unique_ptr<TVXMask>& Alpha, bool TranslateBase,
                  bool IgnoreAlphaFlag, const TTIFFHeader* ProvidedHeader, bool IsExifThumb = false,
                  bool IsEXIFData = false);

  // Decodes Rows rows of Width pixels from Length bytes at Buffer (no more
  // than DataLeft of them) into rows StartRow.. of the bitmap, starting at
  // pixel column XPixel. Pixels beyond the image are dropped. Once the data are
  // used up, the rows left are the decoder's blank row: converted once and
  // copied, not written at all where they are zeros in a fresh bitmap.
  void DecodeRows(TVXBitmap* Bitmap, int32_t StartRow, int32_t XPixel, uint8_t* Buffer, int64_t Length,
                  int32_t Width, int32_t Rows, TProgressRec& Progress);
  // The planar twin: one strip row of every plane.
  void DecodePlanarRows(TProgressRec& Progress, int32_t Rows, int32_t Width, const int64_t* PlaneSizes,
                        uint8_t* const* Planes, TVXBitmap* Bitmap, int32_t StartRow);
  void UndoPredictor(uint8_t* Row, int32_t Width, bool SingleSample) const;

  // Bytes of one decoded row of Width pixels (SamplesPerPixel samples each,
  // or one for a plane row), as the file stores it.
  int64_t RowBytes(int32_t Width, bool Planar) const;
  // True when a row rule converts this page (chunky rows).
  bool HasRowRule() const;

  // Progress over the page's rows (per1) or strips and tiles (per2);
  // Blocks: the number of strips or tiles of the page.
  int64_t Blocks = 0;
  double per1 = 0, per2 = 0;
  int64_t val = 0;
  int32_t lastReported = -1;
  void AdvanceProgress(TProgressRec& Progress);
  // The bitmap was allocated for this page: rows not written yet are zero.
  bool FreshBitmap = false;
  // The bytes of data the page's decoders may still read. Blocks hold
  // separate bytes: blocks whose data overlap (each naming the rest of the
  // file, one byte further on) would otherwise have the same bytes decoded
  // once a block. A block decoded when none are left gives blank rows.
  int64_t DataLeft = INT64_MAX;
  // The page's rows (a tile's counted once for every tile across) and those
  // certain to come out blank: rows after their block's data are used up.
  // A page whose data give less than a sixteenth of its rows holds far less
  // than it declares: it is refused as damaged as soon as that is certain,
  // before its blank rows are written.
  int64_t RowsTotal = 0, RowsBlank = 0;
  // Counts Rows more blank rows; false (the read aborted) when the page can
  // no longer hold a sixteenth of its rows.
  bool TakeBlankRows(int64_t Rows, TProgressRec& Progress);

 private:
  // SetAlpha calls so far: a row whose conversion made none wrote no alpha.
  int64_t fAlphaWrites = 0;
  // The samples of the row converted last and where its pixels went: a row
  // of the same samples at the same place across gives the same pixels,
  // which are copied instead of converted again (and not written at all
  // when they are zeros in a fresh bitmap).
  struct TLastRow {
    std::vector<uint8_t> Samples;
    int32_t Y = -1, X = 0, Cols = 0;
    int64_t From = 0, Bytes = 0;
    bool Alpha = false;
    int Zero = -1;  // its pixels are all zero: -1 not known yet
  } fLastRow;
  // True when Src (N bytes of samples) is the last row's at X, Cols: its
  // pixels (and alpha) are then in row y already.
  bool RepeatLastRow(const uint8_t* Src, int64_t N, TVXBitmap* Bitmap, int32_t y, int32_t X, int32_t Cols);
  void NoteLastRow(const uint8_t* Src, int64_t N, int32_t y, int32_t X, int32_t Cols, int64_t From, int64_t Bytes);
  void ConvertRow(uint8_t* Src, uint8_t* Dest, int32_t Width, int32_t ImageRow, int32_t ImageCol,
                  TVXBitmap* Bitmap);
  void SetAlpha(int32_t x, int32_t y, uint8_t a);
};

// Tag readers of the main directory.
// BitsPerSample 258: absent 1; the last value, and false when the values differ.
bool VXReadTIFFBitsPerSample(const TVXTIFFIFDReader& Reader, int32_t& BitsPerSample);
void VXReadTIFFColorMap(const TVXTIFFIFDReader& Reader, TTIFFReaderContext& Context);
void VXReadTIFFExtraSamples(const TVXTIFFIFDReader& Reader, TTIFFReaderContext& Context);
void VXReadTIFFTransferFunction(const TVXTIFFIFDReader& Reader, TTIFFReaderContext& Context);
void VXReadTIFFIPTC(const TVXTIFFIFDReader& Reader, TIOParamsVals& Params);
void VXReadTIFFXMP(const TVXTIFFIFDReader& Reader, TIOParamsVals& Params);
void VXReadTIFFICC(const TVXTIFFIFDReader& Reader, TIOParamsVals& Params);
void VXReadTIFFImagingAnnot(const TVXTIFFIFDReader& Reader, TIOParamsVals& Params);
void VXReadTIFFObjectsTag(const TVXTIFFIFDReader& Reader, TIOParamsVals& Params);

// The page decoders (tiff_strips.cpp).
void VXReadTIFFStrips(TVXTIFFIFDReader& Reader, TTIFFReaderContext& Context, TVXBitmap* Bitmap,
                      TProgressRec& Progress);
void VXReadTIFFTiles(TVXTIFFIFDReader& Reader, TTIFFReaderContext& Context, TVXBitmap* Bitmap,
                     TProgressRec& Progress);
void VXReadTIFFOldJpeg(TVXTIFFIFDReader& Reader, TTIFFReaderContext& Context, TVXBitmap* Bitmap,
                       TProgressRec& Progress);

// Decodes one JPEG strip or tile (compression 7) of BlockWidth x BlockRows
// pixels through the JPEG reader and copies it to row StartRow, pixel column
// XPixel of the bitmap. WholePage: the page has this one block, which then
// reports the caller's progress. A JPEG stream that declares a picture wider
// or higher than its block is damage: false with *Progress.Aborting set,
// before anything is decoded.
bool VXDecodeTIFFJpegBlock(TTIFFReaderContext& Context, TVXBitmap* Bitmap, int32_t StartRow, int32_t XPixel,
                           const uint8_t* Buffer, int64_t Length, TProgressRec& Progress, bool WholePage,
                           int32_t BlockWidth, int32_t BlockRows);

// The most decoded bytes (for JPEG: pixels) that one byte of a block's data
// can give under the page's compression, for blocks whose rows are
// RowBytes bytes of Width pixels: the compression's best case, as a row of
// one colour codes. Uncompressed 1; PackBits 64 (two bytes repeat one 128
// times); LZW 1363 with the library's decoder (strings grow by one byte a
// code, up to 3839 bytes before its table is full; 4096 for another
// decoder); Deflate 1032 (a match of 258 bytes in two bits); Modified
// Huffman a row per byte (its rows are byte-aligned); T.4 one-dimensional a
// row per 4 to 16 bits (a row is its runs' codes, whose best gives 1664
// pixels for 6 bits, or a code and an end of line); T.4 two-dimensional and
// T.6 a row per bit (a row equal to the one above is one vertical code);
// JPEG 512 pixels (an 8 x 8 block in a bit of a first DC scan); 0 when the
// compression is not one of these.
int64_t VXTIFFMaxExpansion(const TTIFFReaderContext& Context, int64_t RowBytes, int64_t Width);

// The bytes of data the page's strips or tiles have in the stream (offsets
// from Base), each counted up to the stream's end and all of them together
// at most the stream's size: blocks that name the same bytes hold no more
// than those bytes.
int64_t VXTIFFPageDataBytes(const TTIFFReaderContext& Context, int64_t Base, int64_t StreamSize);

// The per-strip decoder state of DecompressTIFFStrip.
struct TTIFFInflater;
struct TTIFFStripState {
  const uint8_t* Src = nullptr;   // the strip's first byte
  int64_t SrcSize = 0;            // its byte count
  int64_t Consumed = 0;           // bytes used (uncompressed, MH, PackBits)
  int64_t BitPos = 0;             // T.4 / T.6 bit position
  std::vector<uint8_t> RefRow;    // two-dimensional CCITT reference row
  std::vector<int32_t> RefRuns;   // and its runs, zero-length ones kept
  void* LZWId = nullptr;          // LZW decoder state
  std::unique_ptr<TTIFFInflater> Inflater;  // Deflate: the strip inflated row by row
  uint8_t* Out = nullptr;         // where the last row is: Row
  TTIFFLZWDecompFunc LZW = nullptr;
  TTIFFStripState();
  ~TTIFFStripState();
};

// Produces the next row of the current strip in Row (RowBytes bytes, then
// unpacked to one byte per sample for depths below 8); State.Out tells
// where it is. Only the first UnpackBytes bytes of the row are unpacked when
// they are fewer (the pixels a tile has inside the image). False only when
// the LZW decoder fails.
bool DecompressTIFFStrip(uint8_t* Row, TTIFFStripState& State, int64_t RowBytes, int32_t Width,
                         const TTIFFReaderContext& Context, int64_t UnpackBytes = INT64_MAX);

// True when the strip's data are used up: every row still to come decodes
// as the same blank row (no decoder state or data left to change it).
bool VXTIFFStripUsedUp(const TTIFFStripState& State, const TTIFFReaderContext& Context);
// The bytes of the strip's data its decoder has read so far.
int64_t VXTIFFStripBytesUsed(const TTIFFStripState& State, const TTIFFReaderContext& Context);

// Expands a PackBits row: bytes from Src (Consumed onward, at most SrcSize)
// until RowBytes are out; -128 is skipped and output beyond RowBytes dropped.
void VXTIFFUnpackBits(const uint8_t* Src, int64_t SrcSize, int64_t& Consumed, uint8_t* Row, int64_t RowBytes);
