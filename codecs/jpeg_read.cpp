// JPEG decoding into a bitmap and the parameters.
#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "codecs/jpeg.h"
#include "codecs/jpeg_glue.h"
#include "codecs/read_picture.h"
#include "core/bitmap.h"
#include "core/icc.h"
#include "core/limits.h"
#include "core/settings.h"
#include "core/streams.h"
#include "core/orientation.h"
#include "io/annotations.h"
#include "io/exif.h"
#include "core/cmyk.h"
#include "io/iptc.h"
#include "io/probes.h"
#include "io/markers.h"
#include "io/params.h"
#include "io/xmp.h"

#include <jerror.h>

namespace {

// What a frame costs, and what its data must hold, weighed before anything
// is decoded.
//
// The coded data. Every block of every component is coded, and the least a
// block takes depends on the coding:
// - A Huffman code takes a whole bit at least. A sequential scan codes each
//   block's DC difference and its end of block, two bits; a progressive
//   file codes each block's DC difference in its first DC scan, one bit
//   (its AC scans code runs of up to 32767 empty blocks in a code and a few
//   bits). Measured: cjpeg of a flat picture, the most compressible there
//   is, at 1024 to 16384 pixels a side, optimised tables or the progressive
//   default, 4:2:0, 4:4:4 and grey, takes exactly two bits a block (four
//   blocks a byte), and no encoder gets under one. A Huffman frame is held to
//   kHuffmanBlocksPerByte blocks a byte of coded data (comments, application
//   segments and fill bytes are not coded data): half a bit a block, which
//   leaves room for a real file that ends early.
// - Arithmetic coding has no such floor: its coder adapts until an empty
//   block costs a small fraction of a bit and leaves out the zero bytes that
//   end its data. cjpeg -arithmetic codes a flat picture of any size from
//   1024 to 16384 pixels a side in 3 bytes of scan data (progressive: about
//   20), so the data of an arithmetic-coded frame say nothing of its size;
//   the work below holds it.
//
// The work. Every scan passes over all the blocks of its components whether
// or not the file holds data for them, and a block passed over costs about
// what kBlockPixels pixels of picture cost. Measured through this reader on
// flat 4:4:4 frames of 2048 and 5176 pixels a side with 1 to 46 scans
// (Huffman and arithmetic): about 5 ns a block for AC scans that code runs
// of empty blocks, about 30 ns for refinement scans, which look at every
// coefficient of their band whatever the data holds, against 4 to 7 ns a
// pixel of picture decoded, converted and stored. So
// - a sequential frame (one scan, decoded row by row as it is read) costs
//   the more of its picture and its blocks: the blocks count when the
//   picture is scaled down;
// - a progressive or multi-scan frame keeps the coefficients of the whole
//   frame (one per sample of every component), passes over them once for
//   each scan that names them, then makes its picture: its picture, its
//   coefficients and the blocks its scans pass over count together.
// Encoders pass over a frame a few times (libjpeg's progressive scripts five
// or six times, a sequential file one scan per component once); more than
// kMostScanPasses passes is damage.
constexpr int64_t kHuffmanBlocksPerByte = 16;
constexpr int64_t kBlockPixels = 8;
constexpr int64_t kMostScanPasses = 16;

struct TFrameWeight {
  bool Plausible = true;     // the data can code the frame and its passes are few enough
  int64_t Blocks = 0;        // of every component
  int64_t Coefficients = 0;  // a multi-scan frame keeps, in whole MCUs
  int64_t Passed = 0;        // the blocks the scans pass over, all together
};

// Weighs the frame whose header the codec has read, from the scans of the
// stream at Soi.
TFrameWeight WeighFrame(j_decompress_ptr Info, TStream* Stream, int64_t Soi) {
  TFrameWeight w;
  for (int ci = 0; ci < Info->num_components; ++ci) {
    const jpeg_component_info& c = Info->comp_info[ci];
    w.Blocks += int64_t(c.width_in_blocks) * c.height_in_blocks;
    const int64_t h = std::max(c.h_samp_factor, 1), v = std::max(c.v_samp_factor, 1);
    w.Coefficients += (int64_t(c.width_in_blocks) + h - 1) / h * h * ((int64_t(c.height_in_blocks) + v - 1) / v * v) * 64;
  }
  int64_t coded = 0;
  const int64_t at = Stream->Position();
  Stream->SetPosition(Soi);
  VXSurveyJpegScans(Stream, [&](const TVXJpegScan& s) {
    coded += s.CodedBytes;
    // A scan passes over its components an iMCU row at a time, as the
    // codec's count below has it.
    for (int32_t i = 0; i < s.Components; ++i)
      for (int ci = 0; ci < Info->num_components; ++ci) {
        const jpeg_component_info& c = Info->comp_info[ci];
        if (c.component_id != s.Ids[i]) continue;
        w.Passed += int64_t(c.width_in_blocks) * std::max(c.v_samp_factor, 1) * Info->total_iMCU_rows;
        break;
      }
  });
  Stream->SetPosition(at);
  if (!Info->arith_code && w.Blocks > coded * kHuffmanBlocksPerByte) w.Plausible = false;
  if (w.Passed > w.Blocks * kMostScanPasses) w.Plausible = false;
  return w;
}

struct TScanPasses {
  jpeg_progress_mgr Pub;  // first: the codec's pointer is this record's
  int64_t Limit = 0;      // the blocks weighed, and a pass more
  int64_t Done = 0;       // the blocks of the iMCU rows the scans have read
  int Scan = -1;
  JDIMENSION Row = 0;
};

void CountScanPass(j_common_ptr Common) {
  auto* info = reinterpret_cast<j_decompress_ptr>(Common);
  auto* p = reinterpret_cast<TScanPasses*>(Common->progress);
  // Called before each step of the input: a step of a scan reads one iMCU
  // row of the scan's components (and once more past its last row, while
  // the markers after the scan are read).
  if (info->input_scan_number == p->Scan && info->input_iMCU_row == p->Row) return;
  if (info->input_iMCU_row >= info->total_iMCU_rows) return;
  p->Scan = info->input_scan_number;
  p->Row = info->input_iMCU_row;
  for (int ci = 0; ci < info->comps_in_scan && ci < MAX_COMPS_IN_SCAN; ++ci)
    if (const jpeg_component_info* c = info->cur_comp_info[ci])
      p->Done += int64_t(c->width_in_blocks) * c->v_samp_factor;
  if (p->Done > p->Limit) {
    Common->err->msg_code = JERR_BAD_PROGRESSION;
    (*Common->err->error_exit)(Common);
  }
}

// The coefficients of a multi-scan frame, which the codec keeps whole while
// it reads the scans. Its own memory manager takes them a few rows at a time
// in small pages and clears every row as it first reaches it, which on a
// machine where page faults are costly (a virtual machine under load) costs
// ten times what the same bytes of a picture cost. Here they are one block
// of the library's (zero from the start, large pages where it is large),
// handed to the codec through its memory manager's virtual array methods,
// the only way it reaches them. The codec's own methods serve everything
// else.
struct TBlockArray {
  JDIMENSION Rows = 0, BlocksPerRow = 0;
  JBLOCKROW* RowPtrs = nullptr;  // into the block, once realised
  TBlockArray* Next = nullptr;
};

struct TCoefficientStore {
  jpeg_memory_mgr Codec{};          // the codec's methods
  TBlockArray* Arrays = nullptr;    // in the codec's image pool
  void* Block = nullptr;            // VXAllocBlock
};

TCoefficientStore* StoreOf(j_common_ptr Info) { return static_cast<TCoefficientStore*>(Info->client_data); }

// Every array is zero from the start (the block is), as if PreZero asked it.
jvirt_barray_ptr RequestBlockArray(j_common_ptr Info, int PoolId, boolean /*PreZero*/, JDIMENSION BlocksPerRow,
                                   JDIMENSION Rows, JDIMENSION /*MaxAccess*/) {
  // The decompressor asks for its coefficients in the image pool only; the
  // arrays here go with that pool.
  if (PoolId != JPOOL_IMAGE) ERREXIT1(Info, JERR_BAD_POOL_ID, PoolId);
  TCoefficientStore* store = StoreOf(Info);
  auto* a = static_cast<TBlockArray*>(store->Codec.alloc_small(Info, JPOOL_IMAGE, sizeof(TBlockArray)));
  a->Rows = Rows;
  a->BlocksPerRow = BlocksPerRow;
  a->RowPtrs = nullptr;
  a->Next = store->Arrays;
  store->Arrays = a;
  return reinterpret_cast<jvirt_barray_ptr>(a);
}

void RealizeArrays(j_common_ptr Info) {
  TCoefficientStore* store = StoreOf(Info);
  store->Codec.realize_virt_arrays(Info);
  uint64_t bytes = 0;
  for (TBlockArray* a = store->Arrays; a; a = a->Next)
    if (!a->RowPtrs) bytes += uint64_t(a->Rows) * a->BlocksPerRow * sizeof(JBLOCK);
  if (bytes == 0) return;
  if (store->Block || bytes > uint64_t(INT64_MAX) - 64) ERREXIT1(Info, JERR_OUT_OF_MEMORY, 1);
  store->Block = VXAllocBlock(int64_t(bytes) + 64);
  if (!store->Block) ERREXIT1(Info, JERR_OUT_OF_MEMORY, 2);
  // The codec's vector code takes blocks on aligned addresses (its own pools
  // align them): the rows start on 64 bytes.
  auto* at = reinterpret_cast<JBLOCK*>((reinterpret_cast<uintptr_t>(store->Block) + 63) & ~uintptr_t(63));
  for (TBlockArray* a = store->Arrays; a; a = a->Next) {
    if (a->RowPtrs) continue;
    a->RowPtrs = static_cast<JBLOCKROW*>(
        store->Codec.alloc_large(Info, JPOOL_IMAGE, std::max<size_t>(1, size_t(a->Rows) * sizeof(JBLOCKROW))));
    for (JDIMENSION r = 0; r < a->Rows; ++r, at += a->BlocksPerRow) a->RowPtrs[r] = at;
  }
}

// The image pool goes when an image is finished or abandoned, and the
// coefficients with it.
void FreePool(j_common_ptr Info, int PoolId) {
  TCoefficientStore* store = StoreOf(Info);
  store->Codec.free_pool(Info, PoolId);
  if (PoolId != JPOOL_IMAGE) return;
  store->Arrays = nullptr;
  if (store->Block) VXFreeBlock(store->Block);
}

JBLOCKARRAY AccessBlockArray(j_common_ptr Info, jvirt_barray_ptr Ptr, JDIMENSION StartRow, JDIMENSION NumRows,
                             boolean) {
  auto* a = reinterpret_cast<TBlockArray*>(Ptr);
  if (!a->RowPtrs || StartRow > a->Rows || NumRows > a->Rows - StartRow) ERREXIT(Info, JERR_BAD_VIRTUAL_ACCESS);
  return a->RowPtrs + StartRow;
}

// Everything the codec works on during one call. Only trivially destructible
// members: a codec error unwinds past the calls that use them by longjmp.
struct TReadState {
  jpeg_decompress_struct Info;
  vxjpeg::TErrorMgr Err;
  vxjpeg::TSourceMgr Src;
  TScanPasses Passes;
  TCoefficientStore Coefficients;
  bool Created = false;
};

TIOJPEGColorspace ColorSpaceOf(J_COLOR_SPACE c, TIOJPEGColorspace old) {
  switch (c) {
    case JCS_GRAYSCALE: return ioJPEG_GRAYLEV;
    case JCS_RGB: return ioJPEG_RGB;
    case JCS_YCbCr: return ioJPEG_YCbCr;
    case JCS_CMYK: return ioJPEG_CMYK;
    case JCS_YCCK: return ioJPEG_YCbCrK;
    default: return old;
  }
}

// The decoding scale denominator the parameters ask for.
int32_t ScaleDenominator(const TIOParamsVals& P, int32_t ImageWidth, int32_t ImageHeight) {
  switch (P.JPEG_Scale()) {
    case ioJPEG_FULLSIZE: return 1;
    case ioJPEG_HALF: return 2;
    case ioJPEG_QUARTER: return 4;
    case ioJPEG_EIGHTH: return 8;
    case ioJPEG_AUTOCALC: {
      const int32_t w = P.Width(), h = P.Height();
      if (w <= 0 || h <= 0) return 1;
      for (int s = 3; s >= 0; --s)
        if ((ImageWidth >> s) >= w && (ImageHeight >> s) >= h) return 1 << s;
      return 1;
    }
  }
  return 1;
}

// Returns true when an APP1 marker was accepted as EXIF data.
bool TakeMetadata(TIOParamsVals& P) {
  TVXMarkerList& markers = P.JPEG_MarkerList();
  bool iptc = false, xmp = false, annot = false, exif = false;
  for (int32_t i = 0; i < markers.Count(); ++i) {
    const uint8_t type = markers.MarkerType(i);
    const void* data = markers.MarkerData(i);
    const int64_t len = markers.MarkerSize(i);
    if (type == JPEG_APP0 + 13 && !iptc) {
      iptc = P.IPTC_Info().LoadFromStandardBuffer(data, len);
    } else if (type == JPEG_APP0 + 1) {
      if (!exif) exif = VXLoadEXIFFromBuffer(data, len, P);
      if (!xmp && VXFindXMPPacket(data, len) != nullptr) xmp = VXLoadXMPFromMarker(data, len, P);
      if (!annot && TVXVexlaneAnnot::BufferContainsVexlaneAnnot(data, len)) {
        P.VexlaneAnnot().LoadFromBuffer(data, len);
        annot = true;
      }
    }
  }
  return exif;
}

// The nearest dots per inch below a resolution, held at the integer range.
int32_t ToDpi(double v) {
  if (!(v == v)) return 0;
  if (v >= 2147483647.0) return INT32_MAX;
  if (v <= -2147483648.0) return INT32_MIN;
  return int32_t(v);
}

}  // namespace

int32_t VXReadJpegStream(TStream* Stream, TStream* TablesStream, TVXBitmap* Bitmap, TIOParamsVals& IOParams,
                         TProgressRec& Progress, bool ParamsOnly, bool RawColor, bool LoadMetadata, bool InvertCMYK,
                         bool ReleaseProfile, bool ReadICCProfile, int32_t MaxRows, bool NativeFormat) {
  bool localAbort = false;
  bool& aborting = Progress.Aborting ? *Progress.Aborting : localAbort;
  bool* abortFlag = &aborting;
  TIOParamsVals& P = IOParams;
  TVXVexlaneGlobalSettings* settings = VXGetGlobalSettings();

  if (Stream && P.JPEG_GetExifThumbnail()) {
    // The EXIF thumbnail in place of the image, when the file has one.
    if (P.EXIF_Bitmap()) P.EXIF_Bitmap()->FreeImage(true);
    const int32_t w = P.Width(), h = P.Height();
    const int64_t start = Stream->Position();
    P.SetJPEG_GetExifThumbnail(false);
    struct TFlag {
      TIOParamsVals& P;
      ~TFlag() { P.SetJPEG_GetExifThumbnail(true); }
    } flag{P};
    VXReadJpegStream(Stream, TablesStream, Bitmap, P, Progress, true, RawColor, true, InvertCMYK, ReleaseProfile,
                     false, -1, NativeFormat);
    Stream->SetPosition(start);
    if (P.EXIF_Bitmap() && !P.EXIF_Bitmap()->IsEmpty() && Bitmap) {
      Bitmap->Assign(P.EXIF_Bitmap());
      return 0;
    }
    aborting = false;
    P.SetWidth(w);
    P.SetHeight(h);
    P.SetOriginalWidth(w);
    P.SetOriginalHeight(h);
  }
  P.SetJPEG_WarningTot(0);
  P.SetJPEG_WarningCode(0);
  if (!Stream) {
    aborting = true;
    return 0;
  }
  const int64_t soi = VXFindJpegSOI(Stream, true);
  if (soi < 0) {
    aborting = true;
    return 0;
  }
  Stream->SetPosition(soi);
  if (ReadICCProfile) VXReadJpegICCProfile(Stream, P);

  auto st = std::make_unique<TReadState>();
  jpeg_decompress_struct* info = &st->Info;
  std::memset(info, 0, sizeof *info);
  vxjpeg::InitErrorMgr(st->Err, abortFlag);
  info->err = &st->Err.pub;
  int32_t rows = 0;
  bool useProfile = false;
  bool started = false;
  bool turnUpright = false;
  std::vector<uint8_t> scratch;

  // Everything after the structure exists ends here.
  bool cleaned = false;
  auto cleanUp = [&]() {
    if (cleaned) return;
    cleaned = true;
    if (ReleaseProfile && useProfile) {
      TVXICC& profile = P.InputICCProfile();
      if (profile.IsTransforming()) profile.FreeTransform();
      P.JPEG_MarkerList().DeleteMarkerInstances(JPEG_APP0 + 2);
      if (settings->EXIFInteroperabilityIndexUsage() == vxiiApplyAndReset) {
        P.SetEXIF_InteropIndex("");
        P.SetEXIF_InteropVersion("");
      }
    } else if (P.HasInputICCProfile() && P.InputICCProfile().IsValid() && Bitmap && Bitmap->ColorProfile()) {
      Bitmap->ColorProfile()->Assign(&P.InputICCProfile());
    }
    if (st->Created) {
      if (started && !aborting && !ParamsOnly) {
        st->Err.AbortFlag = nullptr;
        if (rows < int32_t(info->output_height)) {
          // Fewer rows than the image has, on purpose (MaxRows): end without
          // the codec's complaint about missing rows.
          jpeg_abort_decompress(info);
        } else if (!vxjpeg::JpegGuarded(st->Err, [&] { jpeg_finish_decompress(info); })) {
          aborting = true;
        }
      }
      if (st->Err.pub.num_warnings > 0) {
        P.SetJPEG_WarningTot(int32_t(st->Err.pub.num_warnings));
        P.SetJPEG_WarningCode(st->Err.LastWarning);
      }
      jpeg_destroy_decompress(info);
      st->Created = false;
    }
    if (st->Coefficients.Block) VXFreeBlock(st->Coefficients.Block);
    // Turned upright by the EXIF orientation once pixels were decoded.
    if (turnUpright && rows > 0 && Bitmap && !Bitmap->IsEmpty()) {
      VXApplyEXIFOrientation(Bitmap, P.EXIF_Orientation());
      P.SetEXIF_Orientation(1);
    }
  };

  try {
    if (!vxjpeg::JpegGuarded(st->Err, [&] {
          jpeg_CreateDecompress(info, JPEG_LIB_VERSION, sizeof(jpeg_decompress_struct));
        })) {
      aborting = true;
      return 0;
    }
    st->Created = true;
    st->Coefficients.Codec = *info->mem;
    info->client_data = &st->Coefficients;
    info->mem->request_virt_barray = &RequestBlockArray;
    info->mem->realize_virt_arrays = &RealizeArrays;
    info->mem->access_virt_barray = &AccessBlockArray;
    info->mem->free_pool = &FreePool;
    if (aborting) {
      cleanUp();
      return 0;
    }
    if (TablesStream && TablesStream != Stream && !ParamsOnly) {
      vxjpeg::AttachSource(info, st->Src, TablesStream, abortFlag);
      if (!vxjpeg::JpegGuarded(st->Err, [&] { jpeg_read_header(info, FALSE); })) {
        cleanUp();
        return 0;
      }
    }
    vxjpeg::AttachSource(info, st->Src, Stream, abortFlag);
    if (aborting) {
      cleanUp();
      return 0;
    }
    jpeg_save_markers(info, JPEG_COM, 0xFFFF);
    for (int m = 0; m < 16; ++m) jpeg_save_markers(info, JPEG_APP0 + m, 0xFFFF);
    if (!vxjpeg::JpegGuarded(st->Err, [&] { jpeg_read_header(info, TRUE); }) || aborting) {
      aborting = true;
      cleanUp();
      return 0;
    }

    // Resolution from the JFIF header.
    const int32_t jfifX = info->X_density, jfifY = info->Y_density;
    switch (info->density_unit) {
      case 0:
      case 1:
        P.SetDpiX(jfifX);
        P.SetDpiY(jfifY);
        break;
      case 2:
        P.SetDpiX(int32_t(jfifX * 2.54));
        P.SetDpiY(int32_t(jfifY * 2.54));
        break;
      default:
        break;
    }
    // What the JFIF header gave (EXIF data changes the fields).
    const int32_t dpiX = P.DpiX(), dpiY = P.DpiY();

    // Every saved marker but the first APP0 (the JFIF header, which the
    // encoder writes itself).
    TVXMarkerList& markers = P.JPEG_MarkerList();
    markers.Clear();
    bool firstApp0 = true;
    for (jpeg_saved_marker_ptr m = info->marker_list; m != nullptr; m = m->next) {
      if (m->marker == JPEG_APP0 && firstApp0) {
        firstApp0 = false;
        continue;
      }
      markers.AddMarker(uint8_t(m->marker), m->data, uint16_t(m->data_length));
    }
    if (LoadMetadata && TakeMetadata(P)) {
      // A JFIF header without a real resolution (1 x 1) takes the EXIF one,
      // which the EXIF reader has already turned into dots per inch.
      if (jfifX == 1 && jfifY == 1) {
        P.SetDpiX(ToDpi(P.EXIF_XResolution()));
        P.SetDpiY(ToDpi(P.EXIF_YResolution()));
      } else {
        P.SetDpiX(dpiX);
        P.SetDpiY(dpiY);
      }
      turnUpright = P.JPEG_EnableAdjustOrientation();
    }

    if (P.EXIF_InteropIndex() == "R03" && !(P.HasInputICCProfile() && P.InputICCProfile().IsValid()) &&
        (settings->EXIFInteroperabilityIndexUsage() == vxiiApplyOnly ||
         settings->EXIFInteroperabilityIndexUsage() == vxiiApplyAndReset))
      P.InputICCProfile().Assign_AdobeRGB1998();
    useProfile = P.HasInputICCProfile() && P.InputICCProfile().IsValid() && settings->EnableCMS();
    if (aborting) {
      cleanUp();
      return 0;
    }

    P.SetImageCount(1);
    P.SetBitsPerSample(8);
    P.SetJPEG_ColorSpace(ColorSpaceOf(info->jpeg_color_space, P.JPEG_ColorSpace()));
    const bool grey = info->jpeg_color_space == JCS_GRAYSCALE;
    switch (info->jpeg_color_space) {
      case JCS_GRAYSCALE:
        P.SetSamplesPerPixel(1);
        // Grey into a 24-bit bitmap comes out of the codec as equal blue,
        // green and red.
        info->out_color_space = NativeFormat ? JCS_GRAYSCALE : JCS_EXT_BGR;
        break;
      case JCS_RGB:
        P.SetSamplesPerPixel(3);
        info->out_color_space = JCS_RGB;
        break;
      case JCS_YCbCr:
        P.SetSamplesPerPixel(3);
        info->out_color_space = RawColor ? JCS_YCbCr : JCS_EXT_BGR;
        break;
      case JCS_CMYK:
      case JCS_YCCK:
        P.SetSamplesPerPixel(4);
        info->out_color_space = JCS_CMYK;
        break;
      default:
        info->out_color_space = JCS_UNKNOWN;
        break;
    }
    switch (P.JPEG_DCTMethod()) {
      case ioJPEG_IFAST: info->dct_method = JDCT_IFAST; break;
      case ioJPEG_FLOAT: info->dct_method = JDCT_FLOAT; break;
      default: info->dct_method = JDCT_ISLOW; break;
    }
    P.FreeColorMap();
    P.SetJPEG_Progressive(info->progressive_mode != 0);
    P.SetOriginalWidth(int32_t(info->image_width));
    P.SetOriginalHeight(int32_t(info->image_height));
    const int32_t denom = ScaleDenominator(P, int32_t(info->image_width), int32_t(info->image_height));
    info->scale_num = 1;
    info->scale_denom = unsigned(denom);
    P.SetJPEG_Scale_Used(denom);

    if (ParamsOnly) {
      P.SetWidth(int32_t(info->image_width));
      P.SetHeight(int32_t(info->image_height));
      cleanUp();
      return 0;
    }
    if (info->out_color_space == JCS_UNKNOWN) {
      // A colour space the codec cannot name: nothing to decode into.
      aborting = true;
      cleanUp();
      return 0;
    }
    // What the frame costs is weighed before the codec makes its buffers
    // (for a progressive or multi-scan frame, the coefficients of the whole
    // frame) or decodes anything: from the frame's header and from the
    // headers of its scans, read from the stream ahead of the codec.
    bool multiScan = false;
    if (!vxjpeg::JpegGuarded(st->Err, [&] {
          jpeg_calc_output_dimensions(info);
          multiScan = jpeg_has_multiple_scans(info);
        }) || aborting) {
      aborting = true;
      cleanUp();
      return 0;
    }
    // The coefficients (16 bits a sample of each component) must fit the
    // image limits.
    if (!VXImageSizeAllowed(info->image_width, info->image_height, 16 * int64_t(info->num_components))) {
      aborting = true;
      cleanUp();
      return 0;
    }
    const TFrameWeight weight = WeighFrame(info, Stream, soi);
    if (!weight.Plausible) {
      aborting = true;
      cleanUp();
      return 0;
    }
    {
      const int64_t picture = int64_t(info->output_width) * info->output_height;
      int64_t need = std::max(picture, weight.Passed * kBlockPixels);
      if (multiScan) {
        need = picture + weight.Coefficients + weight.Passed * kBlockPixels;
        // The codec's own count of the blocks its scans pass over holds it
        // to what was weighed, should it find scans the survey did not.
        st->Passes.Pub.progress_monitor = &CountScanPass;
        st->Passes.Limit = weight.Passed + weight.Blocks;
        info->progress = &st->Passes.Pub;
      }
      VXTakeLoadPixels(need, aborting);
    }
    if (!vxjpeg::JpegGuarded(st->Err, [&] { jpeg_start_decompress(info); }) || aborting) {
      aborting = true;
      cleanUp();
      return 0;
    }
    started = true;
    const int32_t ow = int32_t(info->output_width), oh = int32_t(info->output_height);
    P.SetWidth(ow);
    P.SetHeight(oh);
    scratch.assign(size_t(ow) * 4, 0);

    TVXPixelFormat pf = vx24RGB;
    if (NativeFormat) {
      if (info->out_color_space == JCS_GRAYSCALE)
        pf = vx8g;
      else if (info->out_color_space == JCS_CMYK)
        pf = vxCMYK;
    }
    if (!Bitmap || !VXImageSizeAllowed(ow, oh, VXPixelFormatBitCount[pf]) || !Bitmap->Allocate(ow, oh, pf)) {
      aborting = true;
      cleanUp();
      return 0;
    }
    if (MaxRows < 0) MaxRows = Bitmap->Height();

    const double per1 = 100.0 / oh;
    int32_t lastPercent = -1;
    const TVXConvertColorFunction convert = settings->ConvertColorFunction();
    if (!convert) useProfile = false;
    const J_COLOR_SPACE out = info->out_color_space;
    const bool fileRGB = info->jpeg_color_space == JCS_RGB;
    try {
      while (int32_t(info->output_scanline) < oh && rows < MaxRows) {
        uint8_t* row = static_cast<uint8_t*>(Bitmap->GetScanLine(rows));
        if (!row) break;
        // Where the codec writes this row.
        JSAMPROW target = row;
        const bool viaScratch = (out == JCS_GRAYSCALE && pf != vx8g) || (out == JCS_RGB && useProfile) ||
                                (out == JCS_EXT_BGR && useProfile && !grey) || (out == JCS_CMYK && pf == vx24RGB);
        if (viaScratch) target = scratch.data();
        JDIMENSION got = 0;
        if (!vxjpeg::JpegGuarded(st->Err, [&] { got = jpeg_read_scanlines(info, &target, 1); })) {
          aborting = true;
          break;
        }
        if (got == 0) break;
        if (out == JCS_GRAYSCALE && pf != vx8g) {
          for (int32_t x = 0; x < ow; ++x) row[3 * x] = row[3 * x + 1] = row[3 * x + 2] = scratch[size_t(x)];
        } else if ((out == JCS_RGB || out == JCS_EXT_BGR) && viaScratch) {
          convert(scratch.data(), out == JCS_RGB ? vxcmsRGB : vxcmsBGR, row, vxcmsBGR, ow, &P);
        } else if (out == JCS_RGB && fileRGB && !RawColor) {
          for (int32_t x = 0; x < ow; ++x) std::swap(row[3 * x], row[3 * x + 2]);
        } else if (out == JCS_CMYK && pf == vx24RGB) {
          if (aborting) break;
          if (InvertCMYK)
            for (size_t i = 0; i < size_t(ow) * 4; ++i) scratch[i] = uint8_t(255 - scratch[i]);
          if (convert)
            convert(scratch.data(), vxcmsCMYK, row, vxcmsBGR, ow, &P);
          else
            VXCMYKRowToBGR(scratch.data(), row, ow, nullptr);
        }
        rows += int32_t(got);
        VXReportProgress(Progress, int32_t(rows * per1), lastPercent);
        if (aborting) break;
      }
    } catch (const EVXException&) {
      aborting = true;
    }
    if (rows < MaxRows) aborting = true;
    cleanUp();
  } catch (...) {
    cleanUp();
    throw;
  }
  return rows;
}
