// The annotations with vector-object layers: copies to and from a layer and
// drawing onto bitmaps, through the vector-object library's hooks.
#include <memory>

#include "core/streams.h"
#include "core/viewhost.h"
#include "core/vxdefs.h"
#include "io/annotations.h"
#include "io/params.h"
#include "io/vect_hooks.h"
#include "io/vexlaneio.h"

namespace {

// Target, or the vector-object viewer of the parameters' I/O component.
TVXViewHost* ResolveLayer(TVXViewHost* Target, TIOParamsVals* Parent) {
  // With no Target, the layer is looked up through the parameters' owning I/O component; a null
  // Parent, component or attached viewer all end in the same error below.
  if (Target == nullptr) {
    TVexlaneIO* io = Parent != nullptr ? Parent->VexlaneIO() : nullptr;
    TVXViewHost* host = io != nullptr ? io->AttachedVexlane() : nullptr;
    // A viewer of another kind counts as no layer here; an explicit Target of the wrong kind gets
    // the typecast error instead.
    if (host == nullptr || host->HostKind() != vxvhVectView) throw EVXException("No vector-object layer");
    return host;
  }
  if (Target->HostKind() != vxvhVectView) throw EVXException("Invalid class typecast");
  return Target;
}

}  // namespace

void TVXImagingAnnot::CopyToTVexlaneVect(TVXViewHost* Target) const {
  // The hooks are fetched before the layer is resolved, so a missing vector-object library is
  // reported ahead of a missing layer.
  const TVXIOVectHooks& hooks = VXIOVectHooksOrRaise();
  hooks.ImagingToLayer(*this, ResolveLayer(Target, fParent));
}

void TVXImagingAnnot::CopyFromTVexlaneVect(TVXViewHost* Target) {
  const TVXIOVectHooks& hooks = VXIOVectHooksOrRaise();
  hooks.ImagingFromLayer(*this, ResolveLayer(Target, fParent));
}

void TVXImagingAnnot::DrawToBitmap(TVXBitmap* target, bool Antialias) const {
  const TVXIOVectHooks& hooks = VXIOVectHooksOrRaise();
  // The temporary layer is freed on return, also when copying or drawing throws.
  std::unique_ptr<TVXViewHost> layer = hooks.CreateLayer();
  // Passing the layer explicitly skips the Parent lookup, so drawing works for annotations with no
  // owning component.
  CopyToTVexlaneVect(layer.get());
  hooks.DrawLayer(layer.get(), target, Antialias);
}

void TVXVexlaneAnnot::CopyToTVexlaneVect(TVXViewHost* Target) const {
  TVXViewHost* layer = ResolveLayer(Target, fParent);
  // Rewinds so the layer reads the whole block from its start, whatever an earlier read left.
  fData->SetPosition(0);
  // Any index but 0 appends.
  layer->LoadFromStreamVXV(fData.get(), 1);
}

void TVXVexlaneAnnot::CopyFromTVexlaneVect(TVXViewHost* Target) {
  TVXViewHost* layer = ResolveLayer(Target, fParent);
  // The block is emptied first so that it holds only what the layer writes next.
  Clear();
  layer->SaveToStreamVXV(fData.get(), -3);
}

// Unlike the copies, which use the layer directly, drawing needs the library's hooks to create and
// render the temporary layer.
void TVXVexlaneAnnot::DrawToBitmap(TVXBitmap* target, bool Antialias) const {
  const TVXIOVectHooks& hooks = VXIOVectHooksOrRaise();
  std::unique_ptr<TVXViewHost> layer = hooks.CreateLayer();
  CopyToTVexlaneVect(layer.get());
  hooks.DrawLayer(layer.get(), target, Antialias);
}
