// The picture a reader decodes into: what it allocates taken from the load
// limit first, and storage that starts out zero, so that a reader stopping
// where its data ends costs what the file holds, not what it declares.
#pragma once

#include <cstdint>

#include "core/pixels.h"

class TVXBitmap;

// Takes Pixels from a new load budget (MaxLoadPixels) before a reader
// allocates them. When they do not fit, sets Aborting and raises
// EVXLoadLimitExceeded, so that nothing is allocated or decoded for them.
void VXTakeLoadPixels(int64_t Pixels, bool& Aborting);

// Gives Bitmap Width x Height pixels of Format with every byte 0 (black,
// palette index 0). Fresh storage is zero already and is not touched here:
// only rows kept from a previous picture of the same size and format (which
// Allocate keeps) are cleared. False when no storage can be had.
bool VXAllocateClearedPicture(TVXBitmap* Bitmap, int32_t Width, int32_t Height, TVXPixelFormat Format);
