/*
 * Registers the image codecs at startup: each format gets a TVXCodecOps record of function
 * pointers, mostly thin adapters that unpack TVXCodecReadArgs or TVXCodecWriteArgs into that
 * format's own stream call, stored with VXSetCodecOps under its file type number. The GIF LZW
 * hooks in the global settings are set before the GIF record is registered, and the TIFF LZW hooks
 * are set last. The PS and PDF records add create, add-page and close hooks that pass an opaque
 * document handle, cast back to the format's document type on each call. Shutdown does nothing.
 */
#include "codecs/codecs_module.h"

#include <algorithm>
#include <climits>

#include "codecs/bmp.h"
#include "codecs/bmpraw.h"
#include "codecs/ico.h"
#include "codecs/gif.h"
#include "codecs/jpeg.h"
#include "codecs/pcx.h"
#include "codecs/pdf.h"
#include "codecs/pdf_objects.h"
#include "codecs/pnm.h"
#include "codecs/ps.h"
#include "codecs/tga.h"
#include "codecs/wbmp.h"
#include "codecs/png.h"
#include "codecs/tifflzw.h"
#include "core/settings.h"
#include "io/params.h"
#include "io/codec_table.h"
#include "io/fileformats.h"
#include "core/settings.h"

namespace {

// File type numbers used as the keys passed to VXSetCodecOps; each constant selects which record a
// format's hooks land in.
constexpr int32_t kPNGFileType = 8;
constexpr int32_t kJPEGFileType = 3;
constexpr int32_t kPXMFileType = 12, kWBMPFileType = 16, kBMPRAWFileType = 21;
constexpr int32_t kGIFFileType = 2;
constexpr int32_t kPCXFileType = 4, kTGAFileType = 11, kDCXFileType = 19;
constexpr int32_t kBMPFileType = 5, kICOFileType = 6, kCURFileType = 7;
constexpr int32_t kPSFileType = 17, kPDFFileType = 18;

void ReadPNG(TVXCodecReadArgs& a) {
  VXReadPNGStream(a.Stream, a.Bitmap, *a.Params, *a.Progress, a.Preview, a.Rows);
}

void WritePNG(TVXCodecWriteArgs& a) { VXWritePNGStream(a.Stream, a.Bitmap, *a.Params, *a.Progress, a.AlphaMask); }

// The component's standard JPEG options: the embedded profile read and
// applied, metadata taken, every row, the native pixel format on request.
void ReadJPEG(TVXCodecReadArgs& a) {
  VXReadJpegStream(a.Stream, nullptr, a.Bitmap, *a.Params, *a.Progress, a.Preview, false, true, false, true, true,
                   -1, a.Params->IsNativePixelFormat);
}

void ReadJPEGParams(TVXCodecReadArgs& a) {
  // The same call as ReadJPEG, with the preview flag forced to true so that only the parameters
  // are read; every other option matches ReadJPEG.
  VXReadJpegStream(a.Stream, nullptr, a.Bitmap, *a.Params, *a.Progress, true, false, true, false, true, true, -1,
                   a.Params->IsNativePixelFormat);
}

void WriteJPEG(TVXCodecWriteArgs& a) { VXWriteJpegStream(a.Stream, a.Bitmap, *a.Params, *a.Progress); }

// JPEG files are one image: the streams only (the component reads and writes
// whole files itself).
bool InjectJPEGEXIF(TStream* Input, TStream* Output, const std::string&, const std::string&, int32_t,
                    TIOParamsVals& Params, TProgressRec& Progress) {
  // The file names and the int32_t argument of the hook are ignored; only the two streams, the
  // parameters and the progress reach the JPEG call.
  return VXInjectJpegEXIF(Input, Output, Params, Progress);
}

void ReadPXM(TVXCodecReadArgs& a) { VXReadPXMStream(a.Stream, a.Bitmap, *a.Params, *a.Progress, a.Preview); }
void WritePXM(TVXCodecWriteArgs& a) { VXWritePXMStream(a.Stream, a.Bitmap, *a.Params, *a.Progress); }
void ReadWBMP(TVXCodecReadArgs& a) { VXReadWBMPStream(a.Stream, a.Bitmap, *a.Params, *a.Progress, a.Preview); }
void WriteWBMP(TVXCodecWriteArgs& a) { VXWriteWBMPStream(a.Stream, a.Bitmap, *a.Params, *a.Progress); }
// Raw data has no header: nothing to read without pixels.
void ReadBMPRAW(TVXCodecReadArgs& a) {
  if (!a.Preview) VXReadBMPRAWStream(a.Stream, a.Bitmap, *a.Params, *a.Progress);
}
void WriteBMPRAW(TVXCodecWriteArgs& a) { VXWriteBMPRAWStream(a.Stream, a.Bitmap, *a.Params, *a.Progress); }

void ReadPCX(TVXCodecReadArgs& a) { VXReadPCXStream(a.Stream, a.Bitmap, *a.Params, *a.Progress, a.Preview, a.Length); }
void WritePCX(TVXCodecWriteArgs& a) { VXWritePCXStream(a.Stream, a.Bitmap, *a.Params, *a.Progress); }
void ReadDCX(TVXCodecReadArgs& a) {
  VXReadDCXStream(a.Stream, a.Bitmap, *a.Params, *a.Progress, a.Preview);
  // The frame count is not returned by the DCX reader; it is taken from the parameters after the
  // read, and the same holds for the write below.
  a.Count = a.Params->ImageCount();
}
void WriteDCX(TVXCodecWriteArgs& a) {
  VXWriteDCXStream(a.Stream, a.Bitmap, *a.Params, *a.Progress);
  a.Count = a.Params->ImageCount();
}
void ReadTGA(TVXCodecReadArgs& a) {
  VXReadTGAStream(a.Stream, a.Bitmap, *a.Params, false, a.AlphaMask, a.Preview, *a.Progress);
}
void WriteTGA(TVXCodecWriteArgs& a) { VXWriteTGAStream(a.Stream, a.Bitmap, *a.Params, a.AlphaMask, *a.Progress); }

// The BMP data size a read may use: the caller's length, or 0 (unknown).
int32_t BMPDataSize(const TVXCodecReadArgs& a) {
  // Clamps a 64-bit length to the 32-bit size the BMP reader takes; for example, a Length of
  // 5,000,000,000 gives INT32_MAX, and a Length of 0 or -1 gives 0.
  return a.Length > 0 ? int32_t(std::min<int64_t>(a.Length, INT32_MAX)) : 0;
}

// Transparency of 32-bit files only when the parameters ask for it.
void ReadBMP(TVXCodecReadArgs& a) {
  // The last argument is the negation of BMP_HandleTransparency, so a 32-bit file's alpha is kept
  // only when that option is on.
  VXReadBMPStream(a.Stream, a.Bitmap, BMPDataSize(a), *a.Params, *a.Progress, a.Preview, false, a.AlphaMask,
                  !a.Params->BMP_HandleTransparency());
}

void ReadBMPParams(TVXCodecReadArgs& a) {
  // Parameters only: preview is forced true and the last flag is fixed at true, whatever
  // BMP_HandleTransparency says.
  VXReadBMPStream(a.Stream, a.Bitmap, BMPDataSize(a), *a.Params, *a.Progress, true, false, a.AlphaMask, true);
}

void WriteBMP(TVXCodecWriteArgs& a) {
  VXWriteBMPStream(a.Stream, a.Bitmap, *a.Params, *a.Progress, a.Params->BMP_HandleTransparency());
}

void ReadICO(TVXCodecReadArgs& a) {
  VXReadICOStream(a.Stream, a.Bitmap, *a.Params, a.Preview, *a.Progress, a.AlphaMask, false, false);
}

// One entry per leading size of the parameters whose width is positive.
void WriteICO(TVXCodecWriteArgs& a) {
  // Counts the leading sizes, stopping at the first with a width of 0 or less, or at 16; for
  // example, widths 48, 32, 0 give n = 2. Both spans use the same n, so the bit count at each
  // position pairs with the size at that position.
  int32_t n = 0;
  while (n < 16 && a.Params->ICO_Sizes[n].cx > 0) ++n;
  VXWriteICOStream(a.Stream, a.Bitmap, *a.Params, *a.Progress, std::span<const TIOIconSize>(a.Params->ICO_Sizes, size_t(n)),
                   std::span<const int32_t>(a.Params->ICO_BitCount, size_t(n)));
}

void ReadICOParams(TVXCodecReadArgs& a) {
  VXReadICOStream(a.Stream, a.Bitmap, *a.Params, true, *a.Progress, a.AlphaMask, true, false);
}

void ReadCUR(TVXCodecReadArgs& a) {
  VXReadCURStream(a.Stream, a.Bitmap, *a.Params, a.Preview, *a.Progress, a.AlphaMask, false);
}

void ReadCURParams(TVXCodecReadArgs& a) {
  VXReadCURStream(a.Stream, a.Bitmap, *a.Params, true, *a.Progress, a.AlphaMask, true);
}

void ReadGIF(TVXCodecReadArgs& a) {
  // Only the full read passes OnFrame and FrameIndex, so the frame walk and the cached index are
  // used here; ReadGIFParams leaves both at their defaults.
  VXReadGIFStream(a.Stream, a.Bitmap, *a.Params, *a.Progress, a.AlphaMask, a.Preview, false, a.Count, a.OnFrame,
                  a.FrameIndex);
}
void ReadGIFParams(TVXCodecReadArgs& a) {
  VXReadGIFStream(a.Stream, a.Bitmap, *a.Params, *a.Progress, a.AlphaMask, true, false, a.Count);
}
void WriteGIF(TVXCodecWriteArgs& a) {
  // With Insert, the frame goes into the GIF already held by the stream and Count becomes the
  // frame count afterwards. Without it, a one-frame file is written and Count is left unchanged.
  if (a.Insert) {
    a.Count = VXInsertGIFFrameToStream(a.Stream, a.Bitmap, *a.Params, *a.Progress);
    return;
  }
  VXWriteGIFStream(a.Stream, a.Bitmap, *a.Params, *a.Progress);
}
void WritePS(TVXCodecWriteArgs& a) { VXWritePSStream(a.Stream, a.Bitmap, *a.Params, *a.Progress); }
// The returned handle is the PS document that AddPSPage and ClosePS cast back; it must come from
// this function.
void* CreatePS(TStream* Stream, TIOParamsVals& Params) { return VXPSCreate(Stream, Params); }
void AddPSPage(void* Handle, TStream* Stream, TVXBitmap* Bitmap, TIOParamsVals& Params, TProgressRec& Progress) {
  VXPSAddPage(static_cast<TVXPSDocument*>(Handle), Stream, Bitmap, Progress, Params);
}
// The parameters are not used when closing a PS document.
void ClosePS(void* Handle, TStream* Stream, TIOParamsVals&) { VXPSClose(static_cast<TVXPSDocument*>(Handle), Stream); }

// A PDF document stays in memory until it is closed: the stream is written
// only then.
void WritePDF(TVXCodecWriteArgs& a) { VXWritePDFStream(a.Stream, a.Bitmap, *a.Params, *a.Progress); }
// The stream is ignored here and in AddPDFPage; only ClosePDF receives one.
void* CreatePDF(TStream*, TIOParamsVals& Params) { return VXPDFCreate(Params); }
void AddPDFPage(void* Handle, TStream*, TVXBitmap* Bitmap, TIOParamsVals& Params, TProgressRec& Progress) {
  VXPDFAddPage(static_cast<TVXPDFDocument*>(Handle), Bitmap, Params, Progress);
}
void ClosePDF(void* Handle, TStream* Stream, TIOParamsVals& Params) {
  VXPDFClose(static_cast<TVXPDFDocument*>(Handle), Stream, Params);
}

// Always calls with Save set to true, so the file is replaced by the copy. The result is the
// number of frames copied, or 0 when the file is not GIF.
int32_t DeleteGIFFrame(const std::string& FileName, int32_t Index) { return VXRemoveGIFFrame(FileName, Index, true); }

}  // namespace

void VXCodecsStartup() {
  // The GIF LZW coder goes into the settings' hooks, where the GIF reader
  // and writers (and the GIF registry entry) look for it.
  VXGetGlobalSettings()->SetDefGIF_LZWDECOMPFUNC(&VXGIFLZWDecode);
  VXGetGlobalSettings()->SetDefGIF_LZWCOMPFUNC(&VXGIFLZWEncode);
  // Only the hooks a format supports are assigned. GIF is the one record here that also carries
  // frame deletion, frame insertion into a file and header rewriting.
  TVXCodecOps gif;
  gif.Read = &ReadGIF;
  gif.ReadParams = &ReadGIFParams;
  gif.Write = &WriteGIF;
  gif.ImageCount = &VXGetGIFStreamImageCount;
  gif.DeleteImage = &DeleteGIFFrame;
  gif.InsertImage = &VXInsertGIFFrameToFile;
  gif.UpdateHeader = &VXUpdateGIFFileHeader;
  VXSetCodecOps(kGIFFileType, gif);
  VXUpdateGIFFileFormat();

  TVXCodecOps png;
  png.Read = &ReadPNG;
  png.Write = &WritePNG;
  // PNG gets a stream detector but no ReadParams hook.
  png.IsStream = &VXIsPNGStream;
  VXSetCodecOps(kPNGFileType, png);

  TVXCodecOps jpeg;
  jpeg.Read = &ReadJPEG;
  jpeg.ReadParams = &ReadJPEGParams;
  jpeg.Write = &WriteJPEG;
  // IPTC injection goes straight to the JPEG library call, while EXIF injection goes through the
  // adapter that drops the unused arguments.
  jpeg.InjectIPTC = &VXInjectJpegIPTC;
  jpeg.InjectEXIF = &InjectJPEGEXIF;
  VXSetCodecOps(kJPEGFileType, jpeg);

  TVXCodecOps pxm;
  pxm.Read = &ReadPXM;
  pxm.Write = &WritePXM;
  VXSetCodecOps(kPXMFileType, pxm);
  TVXCodecOps wbmp;
  wbmp.Read = &ReadWBMP;
  wbmp.Write = &WriteWBMP;
  VXSetCodecOps(kWBMPFileType, wbmp);
  TVXCodecOps raw;
  raw.Read = &ReadBMPRAW;
  raw.Write = &WriteBMPRAW;
  VXSetCodecOps(kBMPRAWFileType, raw);

  TVXCodecOps pcx;
  pcx.Read = &ReadPCX;
  pcx.Write = &WritePCX;
  VXSetCodecOps(kPCXFileType, pcx);
  TVXCodecOps dcx;
  dcx.Read = &ReadDCX;
  dcx.Write = &WriteDCX;
  // DCX also reports how many images a stream holds, as GIF, ICO and PDF do.
  dcx.ImageCount = &VXGetDCXStreamImageCount;
  VXSetCodecOps(kDCXFileType, dcx);
  TVXCodecOps tga;
  tga.Read = &ReadTGA;
  tga.Write = &WriteTGA;
  VXSetCodecOps(kTGAFileType, tga);

  TVXCodecOps bmp;
  bmp.Read = &ReadBMP;
  bmp.ReadParams = &ReadBMPParams;
  bmp.Write = &WriteBMP;
  VXSetCodecOps(kBMPFileType, bmp);

  TVXCodecOps ico;
  ico.Read = &ReadICO;
  ico.ReadParams = &ReadICOParams;
  ico.Write = &WriteICO;
  ico.ImageCount = &VXGetICOStreamImageCount;
  VXSetCodecOps(kICOFileType, ico);

  TVXCodecOps cur;
  cur.Read = &ReadCUR;
  cur.ReadParams = &ReadCURParams;
  // CUR is registered for reading only; no Write hook is set.
  VXSetCodecOps(kCURFileType, cur);

  TVXCodecOps ps;
  // PS is write-only: it has a one-shot Write hook and the multi-page document hooks, but no Read
  // hook.
  ps.Write = &WritePS;
  ps.CreateDocument = &CreatePS;
  ps.AddPage = &AddPSPage;
  ps.CloseDocument = &ClosePS;
  VXSetCodecOps(kPSFileType, ps);
  TVXCodecOps pdf;
  pdf.Write = &WritePDF;
  // PDF exposes a page count alongside its write and document hooks, although it has no Read hook.
  pdf.ImageCount = &VXGetPDFPageCount;
  pdf.CreateDocument = &CreatePDF;
  pdf.AddPage = &AddPDFPage;
  pdf.CloseDocument = &ClosePDF;
  VXSetCodecOps(kPDFFileType, pdf);

  // The TIFF LZW coders behind the settings' hooks.
  TVXVexlaneGlobalSettings* settings = VXGetGlobalSettings();
  settings->SetDefTIFF_LZWDECOMPFUNC(&VXTIFFLZWDecode);
  settings->SetDefTIFF_LZWCOMPFUNC(&VXTIFFLZWEncode);
}

// Nothing is undone: the codec records and the LZW hooks stay in place after shutdown.
void VXCodecsShutdown() {}
