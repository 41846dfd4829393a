// GIF reader: the bytes read raw (frames 0 and 2, with and without pixels)
// and loaded by the I/O component, one frame alone and frames composed.
// Frames read through the stream's index must be what the walk over the
// whole stream reads, and frames a component composes one after the other
// from a file what a component of their own composes (when both loads
// succeed; both fail alike).
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "codecs/gif.h"
#include "core/bitmap.h"
#include "core/mask.h"
#include "core/settings.h"
#include "core/startup.h"
#include "core/streams.h"
#include "fuzz/fuzz_library.h"
#include "io/params.h"
#include "io/vexlaneio.h"

namespace {

// A read's outcome: abort flag, count, pixels, mask and the frame's fields.
std::string Outcome(TVXBitmap& B, const TVXMask* M, TIOParamsVals& P, bool Aborting, int32_t Count) {
  std::string o = std::to_string(Aborting) + "/" + std::to_string(Count) + "/" + std::to_string(int(B.PixelFormat())) +
                  "/" + std::to_string(B.Width()) + "x" + std::to_string(B.Height()) + "/" +
                  std::to_string(P.GIF_DelayTime()) + "/" + std::to_string(P.GIF_XPos()) + "," +
                  std::to_string(P.GIF_YPos()) + "/" + std::to_string(int(P.GIF_Action())) + "/" +
                  std::to_string(P.GIF_Comments().size()) + ":";
  for (int y = 0; y < B.Height(); ++y) o.append(static_cast<const char*>(B.GetScanLine(y)), size_t(B.RowLen()));
  for (int y = 0; M && y < M->Height(); ++y)
    o.append(reinterpret_cast<const char*>(const_cast<TVXMask*>(M)->ScanLine(y)), size_t(M->Width()));
  return o;
}

std::string Read(const uint8_t* data, size_t size, int32_t Index, bool Preview, TVXGIFIndex* FrameIndex) {
  TVXMemStream in(data, int64_t(size));
  TVXBitmap bmp;
  TIOParamsVals params;
  params.SetGIF_ImageIndex(Index);
  params.IsNativePixelFormat = Index == 2;
  std::unique_ptr<TVXMask> mask;
  int32_t frames = 0;
  bool aborting = false;
  TProgressRec progress;
  progress.Aborting = &aborting;
  if (FrameIndex) FrameIndex->From = Index;
  VXReadGIFStream(&in, &bmp, params, progress, mask, Preview, false, frames, {}, FrameIndex);
  return Outcome(bmp, mask.get(), params, aborting, frames);
}

// Whether two components hold the same image (compared in place: a
// composed canvas may be far larger than the input).
bool SameComposed(TVexlaneIO& A, TVexlaneIO& B) {
  TVXBitmap* a = A.VXBitmap();
  TVXBitmap* b = B.VXBitmap();
  if (A.Aborting() != B.Aborting() || a->PixelFormat() != b->PixelFormat() || a->Width() != b->Width() ||
      a->Height() != b->Height() || a->RowLen() != b->RowLen() || a->HasAlphaChannel() != b->HasAlphaChannel())
    return false;
  for (int y = 0; y < a->Height(); ++y)
    if (std::memcmp(a->GetScanLine(y), b->GetScanLine(y), size_t(a->RowLen())) != 0) return false;
  if (a->HasAlphaChannel())
    for (int y = 0; y < a->Height(); ++y)
      if (std::memcmp(a->AlphaChannel()->GetScanLine(y), b->AlphaChannel()->GetScanLine(y), size_t(a->Width())) != 0)
        return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The LZW hooks and the GIF codec record come with the library's start-up.
  VXFuzzStartLibrary(true);
  TVXGIFIndex index;
  for (int32_t frame : {0, 2})
    for (bool preview : {false, true}) Read(data, size, frame, preview, frame == 0 && !preview ? &index : nullptr);
  if (index.Complete)
    for (int32_t frame : {1, 2, 4})
      for (bool preview : {false, true}) {
        TVXGIFIndex copy = index;
        if (Read(data, size, frame, preview, &copy) != Read(data, size, frame, preview, nullptr)) std::abort();
      }
  for (int32_t frame : {1, 4}) {
    for (bool raw : {false, true}) {
      TVXMemStream in(data, int64_t(size));
      TVexlaneIO io;
      io.Params().SetGIF_ImageIndex(frame);
      io.Params().SetGIF_RAWLoad(raw);
      io.LoadFromStreamGIF(&in);
    }
  }
  // Frames 0 to 3 of the file composed in turn by one component.
  const char* tmp = std::getenv("TMPDIR");
  const std::string file = std::string(tmp && *tmp ? tmp : "/tmp") + "/vxfuzz_gif_" + std::to_string(getpid()) + ".gif";
  if (FILE* f = std::fopen(file.c_str(), "wb")) {
    // An empty input comes with no bytes at all (a null pointer).
    const bool written = size == 0 || std::fwrite(data, 1, size, f) == size;
    std::fclose(f);
    if (written) {
      TVexlaneIO one;
      for (int32_t frame = 0; frame < 4; ++frame) {
        TVexlaneIO own;
        own.Params().SetGIF_ImageIndex(frame);
        const bool ownLoaded = own.LoadFromFileGIF(file) >= 0;
        one.Params().SetGIF_ImageIndex(frame);
        const bool oneLoaded = one.LoadFromFileGIF(file) >= 0;
        // A failed load leaves what the component held before (the earlier
        // frame for the one, nothing for the other): only loads that
        // succeed give pictures to compare.
        if (ownLoaded != oneLoaded || (ownLoaded && !SameComposed(one, own))) std::abort();
      }
    }
    std::remove(file.c_str());
  }
  return 0;
}
