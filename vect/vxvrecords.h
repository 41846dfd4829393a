// One object record of the object stream, written and read on its own: the
// object clipboard carries records outside the stream's compressed section.
#pragma once
#include <cstdint>
#include <vector>

#include "vect/vobject.h"

// Appends the record of object Handle (newest version) to Out.
void VXWriteObjectRecord(std::vector<uint8_t>& Out, int32_t Handle, const TVXVObject& o);

// An object a record added: its handle and the picture index the record
// held (-1: it names no picture).
struct TVXPastedRecord {
  int32_t Handle = -1;
  int32_t StoredBitmapIdx = -1;
};
