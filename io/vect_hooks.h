#pragma once
// The vector-object library as the I/O layer reaches it.
//
// The library's own files (vector objects 25, layers 26, layers and objects
// 27) load through viewers and vector-object layers, and the annotations turn
// into vector objects and back; all of that lives above the I/O layer. The
// vector-object library's start-up fills VXIOVectHooks; an empty slot means
// that the library is not linked, and the callers raise EVXException naming
// it (VXIOVectHooksOrRaise).

#include <cstdint>
#include <memory>
#include <string>

class TStream;
class TVXBitmap;
class TVXViewHost;
class TVexlaneIO;
class TVXImagingAnnot;

struct TVXIOVectHooks {
  // The library-file loads (Type 25, 26 or 27) into IO's attached viewer or,
  // without a matching one, merged into IO's image.
  bool (*LoadFile)(TVexlaneIO& IO, const std::string& FileName, int32_t Type) = nullptr;
  bool (*LoadStream)(TVexlaneIO& IO, TStream* Stream, int32_t Type) = nullptr;
  // A vector-object layer without owner (for drawing annotations), and the
  // drawing of its objects onto Target, adapting Target's pixel format.
  std::unique_ptr<TVXViewHost> (*CreateLayer)() = nullptr;
  void (*DrawLayer)(TVXViewHost* Layer, TVXBitmap* Target, bool Antialias) = nullptr;
  // The Wang marks appended to Layer as objects, and Layer's objects as
  // marks (Annot is cleared first). Layer is a vector-object layer.
  void (*ImagingToLayer)(const TVXImagingAnnot& Annot, TVXViewHost* Layer) = nullptr;
  void (*ImagingFromLayer)(TVXImagingAnnot& Annot, TVXViewHost* Layer) = nullptr;
};
extern TVXIOVectHooks VXIOVectHooks;

// The hooks; raises EVXException naming the vector-object library when it is
// not linked.
const TVXIOVectHooks& VXIOVectHooksOrRaise();
