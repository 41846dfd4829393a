// The picture a reader decodes into.
#include "codecs/read_picture.h"

#include <cstring>

#include "core/bitmap.h"
#include "core/limits.h"

void VXTakeLoadPixels(int64_t Pixels, bool& Aborting) {
  TVXLoadBudget budget;
  if (budget.TryTake(Pixels)) return;
  Aborting = true;
  budget.Take(Pixels);
}

bool VXAllocateClearedPicture(TVXBitmap* Bitmap, int32_t Width, int32_t Height, TVXPixelFormat Format) {
  if (!Bitmap) return false;
  // Allocate keeps the rows of a picture of the same size and format, and a
  // caller's platform bitmap is reused as it is.
  const bool kept = !Bitmap->IsEmpty() && Bitmap->Width() == Width && Bitmap->Height() == Height &&
                    Bitmap->PixelFormat() == Format;
  if (!Bitmap->Allocate(Width, Height, Format)) return false;
  if (kept || Bitmap->Location() == vxTBitmap || Bitmap->EncapsulatedFromMemory()) {
    const size_t bytes = size_t(Bitmap->RowLen());
    for (int32_t y = 0; y < Height; ++y) std::memset(Bitmap->GetScanLine(y), 0, bytes);
  }
  return true;
}
