// The morphing sequence between the images of two vector-object viewers:
// the objects' rectangles, paired by z-order position, serve as the feature
// lines from one image to the other.
#include <algorithm>
#include <memory>
#include <vector>

#include "core/bitmap.h"
#include "mview/vexlanemview.h"
#include "proc/morphwarp.h"
#include "proc/proc.h"
#include "view/vexlaneview.h"

namespace {

// The rectangle of every object of View as a line from its first corner to
// its second.
std::vector<TVXMorphLine> ObjectLines(TVXViewHost* View) {
  std::vector<TVXMorphLine> lines;
  const int32_t n = View->ObjectsCount();
  lines.reserve(size_t(n));
  for (int32_t i = 0; i < n; ++i) {
    const TRect r = View->ObjectRectAt(i);
    lines.push_back(TVXMorphLine{r.Left, r.Top, r.Right, r.Bottom});
  }
  return lines;
}

bool IsRGBImage(TVXBitmap* b) { return b != nullptr && b->PixelFormat() == vx24RGB && !b->IsEmpty(); }

}  // namespace

void TVexlaneMView::CreateMorphingSequence(TVexlaneView* Source, TVexlaneView* Target, int32_t FramesCount) {
  if (Source == nullptr || Target == nullptr) return;
  TVXViewHost* src = Source;
  TVXViewHost* dst = Target;
  const int32_t n = src->ObjectsCount();
  if (n <= 0 || n != dst->ObjectsCount()) return;
  TVXBitmap* srcImage = src->VXBitmap();
  TVXBitmap* dstImage = dst->VXBitmap();
  if (!IsRGBImage(srcImage) || !IsRGBImage(dstImage)) return;
  const std::vector<TVXMorphLine> srcLines = ObjectLines(src), dstLines = ObjectLines(dst);

  // The frames between the two images (none for fewer than two steps, a
  // negative count included): source frame i and target frame c - 1 - i
  // stand at the same point of the way.
  std::vector<std::unique_ptr<TVXBitmap>> srcFrames, dstFrames;
  VXMorphWarpFrames(srcImage, srcLines, dstLines, srcFrames, FramesCount, n);
  VXMorphWarpFrames(dstImage, dstLines, srcLines, dstFrames, FramesCount, n);
  const int32_t c = int32_t(std::min(srcFrames.size(), dstFrames.size()));

  AppendImage(srcImage);
  for (int32_t i = 0; i < c; ++i) {
    TVXBitmap* frame = srcFrames[size_t(i)].get();
    auto proc = TVexlaneProc::CreateFromBitmap(frame);
    proc->MergeVXBitmap(dstFrames[size_t(c - 1 - i)].get(), int32_t(double(c - i) / c * 100));
    AppendImage(frame);
  }
  AppendImage(dstImage);
  Update();
}
