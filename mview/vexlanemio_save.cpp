// The multi-frame saves of TVexlaneMIO: the viewer's images (all, or the
// selected ones) written as the frames or pages of one GIF, TIFF, DCX,
// PostScript, PDF, DICOM, ICO or AVI file.
#include <memory>
#include <string>
#include <vector>

#include "codecs/gif.h"
#include "codecs/ico.h"
#include "codecs/pcx.h"
#include "codecs/pdf.h"
#include "codecs/ps.h"
#include "core/bitmap.h"
#include "core/filewriter.h"
#include "core/streams.h"
#include "core/textutils.h"
#include "formats/dicom.h"
#include "formats/tiff_write.h"
#include "io/params.h"
#include "io/vexlaneio.h"
#include "mview/multiframe_save.h"
#include "mview/vexlanemio.h"
#include "mview/vexlanemview.h"

namespace {

// Writes the viewer's images, all of them or only the selected ones, as the frames or pages of one
// file whose format is picked from the file name's extension. SaveToFile dispatches to a
// per-format file wrapper. Every wrapper except AVI builds the whole file in a memory stream
// through a stream method, and only then hands the bytes to VXWriteFileSafely. Each stream method
// funnels into SaveFrames, which copies every image into one work bitmap and feeds it to that
// format's writer. AVI goes through a TVexlaneIO instead. The fAborting flag is shared by all of
// these: it is reset on entry, reaches the writers through the progress record, and is checked
// before anything is written.
constexpr int32_t kTIFF = 1, kGIF = 2, kICO = 6, kAVI = 15, kPS = 17, kPDF = 18, kDCX = 19, kDICOM = 28;
// The icon writer's size table has this many entries.
constexpr int32_t kMaxICOFrames = 16;

// True when Bitmap's alpha channel exists and every value is 255.
bool AlphaFullyOpaque(TVXBitmap* Bitmap) {
  TVXBitmap* a = Bitmap->AlphaChannelOpt();
  if (a == nullptr) return false;
  for (int32_t y = 0; y < a->Height(); ++y) {
    // Each alpha scan line is read as one byte per pixel, and the first value below 255 ends the
    // scan.
    const uint8_t* row = static_cast<const uint8_t*>(a->GetScanLine(y));
    for (int32_t x = 0; x < a->Width(); ++x)
      if (row[x] != 255) return false;
  }
  return true;
}

}  // namespace

// A name that trims to empty sets fAborting and writes nothing. An extension with no multi-image
// format falls to the default case and also writes nothing, but with fAborting left false.
void TVexlaneMIO::SaveToFile(const std::string& FileName, bool SelectedOnly) {
  if (VXTrimAnsi(FileName).empty()) {
    fAborting = true;
    return;
  }
  fAborting = false;
  switch (GetMultiFormatFromExt(FileName)) {
    case kTIFF:
      SaveToFileTIFF(FileName, SelectedOnly);
      break;
    case kGIF:
      SaveToFileGIF(FileName, SelectedOnly);
      break;
    case kICO:
      SaveToFileICO(FileName, SelectedOnly);
      break;
    case kAVI:
      // AVI is the only format with a codec argument, and it writes straight to the file rather
      // than through a memory stream.
      SaveToFileAVI(FileName, "", SelectedOnly);
      break;
    case kPS:
      SaveToFilePS(FileName, SelectedOnly);
      break;
    case kPDF:
      SaveToFilePDF(FileName, SelectedOnly);
      break;
    case kDCX:
      SaveToFileDCX(FileName, SelectedOnly);
      break;
    case kDICOM:
      SaveToFileDICOM(FileName, SelectedOnly);
      break;
    default:
      break;
  }
}

// ---------------------------------------------------------------------------
// File wrappers: the file appears whole, or stays as it was when the save
// fails.

void TVexlaneMIO::SaveFileWith(const std::string& FileName, bool SelectedOnly,
                               void (TVexlaneMIO::*StreamSave)(TStream*, bool)) {
  fAborting = false;
  // The writers read back what they wrote (frames and pages are inserted
  // into the file so far), so the file is built in memory first.
  TMemoryStream built;
  (this->*StreamSave)(&built, SelectedOnly);
  // An abort during the build leaves the target file untouched. It can come from a writer through
  // the progress record, or from SaveFrames itself, for example an icon save of more than 16
  // frames.
  if (fAborting) return;
  VXWriteFileSafely(FileName, fAborting, [&](TStream* Stream) { Stream->WriteBuffer(built.Memory(), built.Size()); });
}

// The header is patched in the finished file, so this runs only when the save was not aborted.
void TVexlaneMIO::SaveToFileGIF(const std::string& FileName, bool SelectedOnly) {
  SaveFileWith(FileName, SelectedOnly, &TVexlaneMIO::SaveToStreamGIF);
  // An animation: version 89a, looping forever.
  if (!fAborting) VXUpdateGIFFileHeader(FileName, 0, 0, 0);
}
void TVexlaneMIO::SaveToFileTIFF(const std::string& FileName, bool SelectedOnly) {
  SaveFileWith(FileName, SelectedOnly, &TVexlaneMIO::SaveToStreamTIFF);
}
void TVexlaneMIO::SaveToFileICO(const std::string& FileName, bool SelectedOnly) {
  SaveFileWith(FileName, SelectedOnly, &TVexlaneMIO::SaveToStreamICO);
}
void TVexlaneMIO::SaveToFileDCX(const std::string& FileName, bool SelectedOnly) {
  SaveFileWith(FileName, SelectedOnly, &TVexlaneMIO::SaveToStreamDCX);
}
void TVexlaneMIO::SaveToFileDICOM(const std::string& FileName, bool SelectedOnly) {
  SaveFileWith(FileName, SelectedOnly, &TVexlaneMIO::SaveToStreamDICOM);
}
void TVexlaneMIO::SaveToFilePS(const std::string& FileName, bool SelectedOnly) {
  SaveFileWith(FileName, SelectedOnly, &TVexlaneMIO::SaveToStreamPS);
}
void TVexlaneMIO::SaveToFilePDF(const std::string& FileName, bool SelectedOnly) {
  SaveFileWith(FileName, SelectedOnly, &TVexlaneMIO::SaveToStreamPDF);
}

// Each stream saver only supplies the format code to SaveFrames, and matches the member-pointer
// signature that SaveFileWith takes.
void TVexlaneMIO::SaveToStreamGIF(TStream* Stream, bool SelectedOnly) { SaveFrames(Stream, kGIF, SelectedOnly); }
void TVexlaneMIO::SaveToStreamTIFF(TStream* Stream, bool SelectedOnly) { SaveFrames(Stream, kTIFF, SelectedOnly); }
void TVexlaneMIO::SaveToStreamICO(TStream* Stream, bool SelectedOnly) { SaveFrames(Stream, kICO, SelectedOnly); }
void TVexlaneMIO::SaveToStreamDCX(TStream* Stream, bool SelectedOnly) { SaveFrames(Stream, kDCX, SelectedOnly); }
void TVexlaneMIO::SaveToStreamDICOM(TStream* Stream, bool SelectedOnly) { SaveFrames(Stream, kDICOM, SelectedOnly); }
void TVexlaneMIO::SaveToStreamPS(TStream* Stream, bool SelectedOnly) { SaveFrames(Stream, kPS, SelectedOnly); }
void TVexlaneMIO::SaveToStreamPDF(TStream* Stream, bool SelectedOnly) { SaveFrames(Stream, kPDF, SelectedOnly); }

// ---------------------------------------------------------------------------
// The save loop

void TVexlaneMIO::SaveFrames(TStream* Stream, int32_t FileType, bool SelectedOnly) {
  fAborting = false;
  TVexlaneMView* mv = fVexlaneMView;
  // With no view, or with nothing selected when SelectedOnly is set, n is 0. The method then only
  // reports the work finished and leaves the stream empty.
  const int32_t n = mv == nullptr ? 0 : SelectedOnly ? mv->MultiSelectedImagesCount() : mv->ImageCount();
  if (n <= 0) {
    DoFinishWork();
    return;
  }
  // progress carries only the abort flag and goes to the per-frame writers, whose progress is
  // reported frame by frame through DoFrameProgress. reporting adds the OnProgress callback and
  // the sender.
  TProgressRec progress;
  progress.Aborting = &fAborting;
  // The DICOM and ICO writers report their own progress.
  TProgressRec reporting = progress;
  reporting.fOnProgress = OnProgress;
  reporting.Sender = this;

  // These handles are set back to null just before their close calls, so the catch block never
  // closes a document twice.
  TVXPSDocument* ps = nullptr;
  TVXPDFDocument* pdf = nullptr;
  TVXDicomWriteContext* dicom = nullptr;
  int32_t dicomBits = 0, dicomSamples = 0, dicomWidth = 0, dicomHeight = 0;
  // The icon entries, each a copy of its image and parameters.
  std::vector<std::unique_ptr<TVXBitmap>> icoBitmaps;
  std::vector<std::unique_ptr<TIOParamsVals>> icoParams;
  // The GIF, TIFF and DCX writers are rewound to start before each frame, since they read the file
  // written so far and insert the new frame into it.
  const int64_t start = Stream->Position();
  try {
    TVXBitmap work;
    // The size table of the icon writer holds 16 entries: more frames write
    // nothing.
    if (FileType == kICO && n > kMaxICOFrames) fAborting = true;
    // The loop also stops as soon as a writer sets fAborting through progress.
    for (int32_t i = 0; i < n && !fAborting; ++i) {
      // With SelectedOnly, i counts selections and idx is the viewer's index. For example,
      // selections {2, 5} give i = 0, 1 and idx = 2, 5, and the frames are numbered by i.
      const int32_t idx = SelectedOnly ? mv->GetMultiSelectedImages(i) : i;
      mv->CopyToVXBitmap(idx, &work);
      work.SetDefaultDitherMethod(fDefaultDitherMethod);
      TIOParamsVals spare;
      // An image without stored parameters uses a default spare that lives only for this frame.
      // Otherwise SetImageIndex writes into the stored object itself.
      TIOParamsVals& P = GetParams(idx) != nullptr ? *GetParams(idx) : spare;
      P.SetImageIndex(i);
      switch (FileType) {
        case kGIF:
          Stream->SetPosition(start);
          // Only a fully opaque alpha channel is dropped before GIF writing; any other alpha
          // channel is kept.
          if (AlphaFullyOpaque(&work)) work.RemoveAlphaChannel(false, 0);
          if (i == 0)
            VXWriteGIFStream(Stream, &work, P, progress);
          else
            VXInsertGIFFrameToStream(Stream, &work, P, progress);
          break;
        case kTIFF:
          Stream->SetPosition(start);
          VXWriteTIFFStream(Stream, i > 0, &work, progress, P);
          break;
        case kDCX:
          Stream->SetPosition(start);
          VXWriteDCXStream(Stream, &work, P, progress);
          break;
        case kPS:
          // The PS document is created on the first frame and writes into Stream page by page. The
          // PDF document gets Stream only when it is closed.
          if (i == 0) ps = VXPSCreate(Stream, P);
          VXPSAddPage(ps, Stream, &work, progress, P);
          break;
        case kPDF:
          if (i == 0) pdf = VXPDFCreate(P);
          VXPDFAddPage(pdf, &work, P, progress);
          break;
        case kDICOM: {
          int32_t bits = 0, samples = 0;
          // Only 1, 8 and 16-bit gray and 24-bit RGB map to DICOM bits and samples; vx24RGB, for
          // example, gives 8 bits in 3 samples. The throw reaches the catch block, which ends the
          // DICOM context.
          switch (work.PixelFormat()) {
            case vx1g:
              bits = samples = 1;
              break;
            case vx8g:
              bits = 8;
              samples = 1;
              break;
            case vx16g:
              bits = 16;
              samples = 1;
              break;
            case vx24RGB:
              bits = 8;
              samples = 3;
              break;
            default:
              throw EVXException("DICOM saving: unsupported pixel format");
          }
          // The first frame fixes the geometry, writes it into P and passes the frame count n to
          // the writer. Every later frame must match exactly: in a 512x512 vx8g series, a 256x256
          // frame throws at that frame.
          if (i == 0) {
            dicomBits = bits;
            dicomSamples = samples;
            dicomWidth = work.Width();
            dicomHeight = work.Height();
            P.SetBitsPerSample(bits);
            P.SetSamplesPerPixel(samples);
            P.SetWidth(work.Width());
            P.SetHeight(work.Height());
            dicom = VXDicomWriteBegin(Stream, P, n, reporting);
          } else if (bits != dicomBits || samples != dicomSamples || work.Width() != dicomWidth ||
                     work.Height() != dicomHeight) {
            throw EVXException("DICOM saving: different images");
          }
          VXDicomWriteAddImage(dicom, &work);
          break;
        }
        case kICO: {
          // The entries are held until after the loop because work is reused for each frame and
          // the icon writer takes all entries at once.
          auto bmp = std::make_unique<TVXBitmap>(&work);
          auto params = std::make_unique<TIOParamsVals>();
          params->Assign(P);
          // Entry i of the size table gets this frame's own size. i stays below 16 because larger
          // counts abort before the loop.
          params->ICO_Sizes[i].cx = bmp->Width();
          params->ICO_Sizes[i].cy = bmp->Height();
          params->SetImageIndex(i);
          params->SetICO_Background(P.ICO_Background());
          icoBitmaps.push_back(std::move(bmp));
          icoParams.push_back(std::move(params));
          break;
        }
        default:
          break;
      }
      DoFrameProgress(i, n);
    }
    // PS, PDF and DICOM documents are closed here even after an abort midway, and SaveFileWith
    // then discards the result.
    switch (FileType) {
      case kPS:
        VXPSClose(ps, Stream);
        ps = nullptr;
        break;
      case kPDF: {
        TIOParamsVals spare;
        // The PDF close takes its parameters from image index 0, or from defaults when that image
        // has none.
        TIOParamsVals* first = GetParams(0) != nullptr ? GetParams(0) : &spare;
        TVXPDFDocument* doc = pdf;
        pdf = nullptr;
        VXPDFClose(doc, Stream, *first);
        break;
      }
      case kDICOM: {
        TVXDicomWriteContext* context = dicom;
        dicom = nullptr;
        VXDicomWriteEnd(context);
        break;
      }
      case kICO:
        // Icons are written only when no abort happened, so an icon save of more than 16 frames
        // leaves Stream empty.
        if (!fAborting) {
          std::vector<TVXICOEntry> entries;
          for (size_t k = 0; k < icoBitmaps.size(); ++k) entries.push_back({icoBitmaps[k].get(), icoParams[k].get()});
          VXWriteMultiICOStream(Stream, entries, reporting);
        }
        break;
      default:
        break;
    }
  } catch (...) {
    // Any exception releases what the writers still hold, reports the work finished and rethrows.
    // The cleanup calls swallow their own errors so that the original error is the one that
    // leaves.
    if (dicom) {
      // The stream is closed before the error leaves.
      try {
        VXDicomWriteEnd(dicom);
      } catch (...) {
      }
    }
    // ps is cleared right after VXPSClose returns, so only a document not yet closed is deleted
    // here.
    delete ps;
    if (pdf) {
      // The unfinished document is dropped.
      TMemoryStream discard;
      TIOParamsVals none;
      try {
        VXPDFClose(pdf, &discard, none);
      } catch (...) {
      }
    }
    DoFinishWork();
    throw;
  }
  DoFinishWork();
}

// ---------------------------------------------------------------------------
// AVI

void TVexlaneMIO::SaveToFileAVI(const std::string& FileName, const std::string& Codec, bool SelectedOnly) {
  TVexlaneMView* mv = fVexlaneMView;
  // With no view or no images it returns without touching fAborting.
  if (mv == nullptr) return;
  const int32_t n = SelectedOnly ? mv->MultiSelectedImagesCount() : mv->ImageCount();
  if (n <= 0) return;
  auto io = std::make_unique<TVexlaneIO>();
  // The AVI geometry and sample layout come from image 0, also when a selection is saved.
  TIOParamsVals* first = GetParams(0);
  io->Params().SetWidth(mv->GetImageWidth(0));
  io->Params().SetHeight(mv->GetImageHeight(0));
  if (first != nullptr) {
    io->Params().SetBitsPerSample(first->BitsPerSample());
    io->Params().SetSamplesPerPixel(first->SamplesPerPixel());
  }
  // The frame rate treats image 0's delay as milliseconds, clamped to at least 1. A 40 ms delay
  // gives 1.0 / 0.04 = 25 frames per second, and a 0 delay gives 1000.
  const double d = std::max(1.0, mv->ImageDelayTime(0));
  io->CreateAVIFile(FileName, 1.0 / (d / 1000.0), Codec);
  // If the file cannot be created, the abort is copied to fAborting and no frame is written.
  if (io->Aborting()) {
    fAborting = true;
    return;
  }
  for (int32_t i = 0; i < n; ++i) {
    const int32_t idx = SelectedOnly ? mv->GetMultiSelectedImages(i) : i;
    TVXBitmap* bmp = mv->GetTVXBitmap(idx);
    // Images with no bitmap are skipped, so the AVI can hold fewer than n frames.
    if (bmp == nullptr) continue;
    // The bitmap is attached only for one SaveToAVI call and released back to the view on both
    // paths. On an error the AVI file is also closed before rethrowing.
    try {
      io->SetAttachedVXBitmap(bmp);
      io->SaveToAVI();
    } catch (...) {
      io->SetAttachedVXBitmap(nullptr);
      mv->ReleaseBitmap(idx, false);
      io->CloseAVIFile();
      throw;
    }
    io->SetAttachedVXBitmap(nullptr);
    mv->ReleaseBitmap(idx, false);
    // An abort from the AVI writer is copied to fAborting for the caller.
    if (io->Aborting()) fAborting = true;
    DoFrameProgress(i, n);
  }
  io->CloseAVIFile();
}
