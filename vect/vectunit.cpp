/*
 * Registers two clipboard formats at unit startup and hands out their identifiers through getters,
 * which return 0 until the matching StartUp call has run. Vector startup also creates the
 * extended-object registry that ShutDownVectUnit frees. Codec startup keeps any operations already
 * registered for types 25 and 27 and replaces only their stream probes.
 */
#include "vect/vectunit.h"

#include <cstdint>

#include "io/codec_table.h"
#include "platform/win_clipboard.h"
#include "vect/extended.h"
#include "vect/vexlanevect.h"

namespace {

uint32_t gVectFormat = 0;
uint32_t gTextMemoFormat = 0;

}  // namespace

uint32_t VXVectClipboardFormat() { return gVectFormat; }
uint32_t VXTextMemoClipboardFormat() { return gTextMemoFormat; }

void StartUpVectUnit() {
  gVectFormat = RegisterClipboardFormatW("VEXLANE VECT");
  VXCreateExtendedObjectRegistry();
}

void ShutDownVectUnit() { VXFreeExtendedObjectRegistry(); }

void StartUpTextControlUnit() { gTextMemoFormat = RegisterClipboardFormatW("VEXLANE TEXTMEMO"); }

void ShutDownTextControlUnit() {}

// The probes of file types 25 and 27 for the I/O component's detection.
void VXVectCodecsStartup() {
  TVXCodecOps ops;
  if (const TVXCodecOps* old = VXFindCodecOps(25)) ops = *old;
  ops.IsStream = &VXIsVxvStream;
  VXSetCodecOps(25, ops);
  // Layers and objects (27), probed after the layers stream (26).
  TVXCodecOps all;
  if (const TVXCodecOps* old = VXFindCodecOps(27)) all = *old;
  all.IsStream = &VXIsVxvAllStream;
  VXSetCodecOps(27, all);
}

void VXVectCodecsShutdown() {}
