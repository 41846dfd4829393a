// The I/O component's loads of the library's own files (vector objects 25,
// layers 26, layers and objects 27), filled into the I/O layer's hooks by the
// vector-object library's start-up.
#include <memory>
#include <string>

#include "core/bitmap.h"
#include "core/limits.h"
#include "core/streams.h"
#include "io/params.h"
#include "io/vect_hooks.h"
#include "io/vexlaneio.h"
#include "vect/io_hooks.h"
#include "vect/vexlanevect.h"

namespace {

// The objects' extents as an image size; false when they are empty (objects
// left of or above the origin) or beyond the pixel limit.
bool ObjectsImageSize(TVexlaneVect* Vect, int32_t& Width, int32_t& Height) {
  const TRect r = Vect->ObjectsExtents();
  if (r.Right <= 0 || r.Bottom <= 0 || !VXImageSizeAllowed(r.Right, r.Bottom, 24)) return false;
  Width = r.Right;
  Height = r.Bottom;
  return true;
}

// The image of a vector-object file: the objects' extents, white.
void WhiteImage(TVexlaneVect* Vect, int32_t Width, int32_t Height) {
  TVXBitmap* bmp = Vect->VXBitmap();
  if (bmp->Width() > 0 && bmp->Height() > 0)
    bmp->Resize(Width, Height, 0, 255, vxhLeft, vxvTop);
  else
    bmp->Allocate(Width, Height, vx24RGB);
  bmp->Fill(0xFFFFFF);
}

TVexlaneVect* AttachedVect(TVexlaneIO& IO) {
  TVXViewHost* host = IO.AttachedVexlane();
  return host != nullptr && host->HostKind() == vxvhVectView ? dynamic_cast<TVexlaneVect*>(host) : nullptr;
}

TVexlaneView* AttachedView(TVexlaneIO& IO) {
  TVXViewHost* host = IO.AttachedVexlane();
  return host != nullptr && (host->HostKind() == vxvhImageView || host->HostKind() == vxvhVectView)
             ? dynamic_cast<TVexlaneView*>(host)
             : nullptr;
}

bool Refuse(TVexlaneIO& IO) {
  IO.SetAborting(true);
  return false;
}

// A vector-object file into the attached vector-object viewer. Objects that
// give no usable image size leave the viewer's objects as they were.
bool LoadVectIntoViewer(TVexlaneIO& IO, TVexlaneVect* Vect, const std::string& FileName) {
  TMemoryStream before;
  Vect->SaveToStreamVXV(&before, -3);
  const bool loaded = Vect->LoadFromFileVXV(FileName, false);
  int32_t w = 0, h = 0;
  if (!ObjectsImageSize(Vect, w, h)) {
    before.SetPosition(0);
    Vect->LoadFromStreamVXV(&before, false);
    Vect->Update();
    return Refuse(IO);
  }
  WhiteImage(Vect, w, h);
  Vect->VXBitmap()->AlphaChannel()->Fill(0);
  Vect->Update();
  return loaded;
}

// A library file loaded, merged and drawn in a layer of its own; its image
// becomes IO's. A failed load leaves IO's image as it was.
bool LoadMerged(TVexlaneIO& IO, const std::string& FileName, int32_t Type) {
  auto layer = std::make_unique<TVexlaneVect>(nullptr);
  layer->SetLegacyBitmap(false);
  bool loaded = false;
  if (Type == 25) {
    loaded = layer->LoadFromFileVXV(FileName, false);
    int32_t w = 0, h = 0;
    if (!loaded || !ObjectsImageSize(layer.get(), w, h)) return Refuse(IO);
    WhiteImage(layer.get(), w, h);
    layer->CopyObjectsToBack(true, true);
  } else if (Type == 26) {
    loaded = layer->LayersLoadFromFile(FileName);
    if (!loaded) return Refuse(IO);
    layer->LayersMergeAll();
  } else {
    loaded = layer->LoadFromFileAll(FileName);
    if (!loaded) return Refuse(IO);
    layer->LayersMergeAll();
    layer->CopyObjectsToBack(true, true);
  }
  IO.VXBitmap()->Assign(layer->VXBitmap());
  layer.reset();
  IO.Params().SetFileType(Type);
  IO.DoFinishWork();
  return loaded;
}

bool LoadFile(TVexlaneIO& IO, const std::string& FileName, int32_t Type) {
  IO.SetAborting(false);
  // A layer's image is an image, never layers or objects of their own.
  if (TVexlaneView::ReadingLayerImage()) return Refuse(IO);
  bool result = false;
  if (Type == 26) {
    if (TVexlaneView* view = AttachedView(IO))
      result = view->LayersLoadFromFile(FileName);
    else
      result = LoadMerged(IO, FileName, Type);
  } else if (TVexlaneVect* vect = AttachedVect(IO)) {
    result = Type == 25 ? LoadVectIntoViewer(IO, vect, FileName) : vect->LoadFromFileAll(FileName);
  } else {
    result = LoadMerged(IO, FileName, Type);
  }
  IO.Params().SetFileType(Type);
  return result;
}

bool LoadStream(TVexlaneIO& IO, TStream* Stream, int32_t Type) {
  if (TVexlaneView::ReadingLayerImage()) return Refuse(IO);
  bool result = false;
  if (Type == 26) {
    if (TVexlaneView* view = AttachedView(IO)) result = view->LayersLoadFromStream(Stream);
  } else if (TVexlaneVect* vect = AttachedVect(IO)) {
    result = Type == 25 ? vect->LoadFromStreamVXV(Stream, false) : vect->LoadFromStreamAll(Stream);
  }
  IO.Params().SetFileType(Type);
  return result;
}

}  // namespace

void VXRegisterIOVectHooks() {
  VXIOVectHooks.LoadFile = &LoadFile;
  VXIOVectHooks.LoadStream = &LoadStream;
  VXRegisterIOAnnotHooks();
}
