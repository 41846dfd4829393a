// Object clipboard: a "VEXLANE VECT" block pasted into a vector layer, with
// and without offsets.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "fuzz_library.h"
#include "platform/win_memory.h"
#include "vect/vexlanevect.h"
#include "winui/win_clipboard.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  VXFuzzStartLibrary(true);
  static TVexlaneVect* vect = new TVexlaneVect(nullptr);
  if (!OpenClipboard(nullptr)) return 0;
  EmptyClipboard();
  HGLOBAL m = GlobalAlloc(GMEM_MOVEABLE, size);
  if (m != nullptr && size > 0) {
    std::memcpy(GlobalLock(m), data, size);
    GlobalUnlock(m);
  }
  // SetClipboardData takes ownership of the block only when it succeeds; when it fails the block
  // is still ours and is freed here.
  if (m != nullptr && SetClipboardData(VXVectClipboardFormat(), m) == nullptr) GlobalFree(m);
  CloseClipboard();
  vect->ObjPasteFromClipboard(-1, -1);
  vect->UnSelAllObjects();
  // The same block is pasted a second time, with arguments 3 and -7 in place of -1 and -1, after
  // the first paste's objects are unselected.
  vect->ObjPasteFromClipboard(3, -7);
  vect->RemoveAllObjects();
  return 0;
}
