/*
 * Keeps a process-wide registry of extended object classes: each entry holds a name, a factory and
 * the dynamic type of a sample the factory made at registration. Lookup by name creates new
 * objects, and lookup by an object's type gives its name or factory for Clone. The registry must
 * exist before any class is registered, and while it is absent every lookup gives an empty result.
 * The file also holds the base class's repaint through its parent and the GDI font selection that
 * CreateFont and DestroyFont pair around drawing.
 */
#include "vect/extended.h"

#include <typeindex>
#include <vector>

#include "core/canvas.h"
#include "core/geometry.h"
#include "core/layer.h"
#include "core/vxdefs.h"
#include "vect/vexlanevect.h"
#include "winui/gdi.h"

namespace {

// Two names registered with factories of the same class share one Type, and EntryOf then returns
// the first of them.
struct TEntry {
  std::string Name;
  TVXExtendedObjectFactory Factory;
  std::type_index Type;
};

// The pointer is null until VXCreateExtendedObjectRegistry runs. Calling that again replaces the
// list and drops every earlier registration.
std::unique_ptr<std::vector<TEntry>>& Registry() {
  static std::unique_ptr<std::vector<TEntry>> r;
  return r;
}

const TEntry* EntryOf(const TVXExtendedObject* Object) {
  if (!Registry() || !Object) return nullptr;
  // The match is exact on type_index, with no lookup through base classes.
  const std::type_index t(typeid(*Object));
  for (const TEntry& e : *Registry())
    if (e.Type == t) return &e;
  return nullptr;
}

}  // namespace

void VXCreateExtendedObjectRegistry() { Registry() = std::make_unique<std::vector<TEntry>>(); }

void VXFreeExtendedObjectRegistry() { Registry().reset(); }

bool VXExtendedObjectRegistryExists() { return Registry() != nullptr; }

void VXRegisterExtendedObjectClass(const std::string& Name, TVXExtendedObjectFactory Factory) {
  if (!Registry()) throw EVXException("Extended objects are not available");
  // The factory runs once here, and the sample is destroyed when the function returns. A null
  // factory or a null product throws.
  std::unique_ptr<TVXExtendedObject> sample = Factory ? Factory() : nullptr;
  if (!sample) throw EVXException("Invalid extended object class");
  // Duplicate names are not checked, so VXCreateExtendedObject uses the first entry with a name.
  Registry()->push_back(TEntry{Name, std::move(Factory), std::type_index(typeid(*sample))});
}

std::string VXExtendedObjectClassName(const TVXExtendedObject* Object) {
  const TEntry* e = EntryOf(Object);
  return e ? e->Name : std::string();
}

std::unique_ptr<TVXExtendedObject> VXCreateExtendedObject(const std::string& Name) {
  if (!Registry()) return nullptr;
  for (const TEntry& e : *Registry())
    if (e.Name == Name) return e.Factory();
  return nullptr;
}

// The copy is a fresh product of the same factory. Only fParent is copied before Initialize, and
// every other field keeps what the factory gave it.
std::unique_ptr<TVXExtendedObject> TVXExtendedObject::Clone() {
  const TEntry* e = EntryOf(this);
  if (!e) return nullptr;
  std::unique_ptr<TVXExtendedObject> r = e->Factory();
  if (!r) return nullptr;
  r->fParent = fParent;
  r->Initialize();
  return r;
}

void TVXExtendedObject::Repaint() {
  if (!fParent) return;
  TRect r;
  fParent->GetObjRect(fHOBJ, r);
  const int32_t layer = fObject ? fObject->Layer : 0;
  // The layer's own conversion is used only when the parent anchors objects to layers and the
  // layer index is in range. Otherwise plain bitmap-to-screen conversion applies.
  const TVXLayer* L =
      fParent->ObjAnchorToLayers() && layer >= 0 && layer < fParent->LayersCount() ? fParent->Layers(layer) : nullptr;
  auto sx = [&](int32_t x) { return L ? fParent->ConvXBmp2Scr(L, x) : fParent->XBmp2Scr(x); };
  auto sy = [&](int32_t y) { return L ? fParent->ConvYBmp2Scr(L, y) : fParent->YBmp2Scr(y); };
  int32_t x1 = sx(r.Left), y1 = sy(r.Top), x2 = sx(r.Right), y2 = sy(r.Bottom);
  // Ordering makes x1 <= x2 and y1 <= y2 before the +1 widening, however the conversion maps the
  // corners.
  VXOrderCorners(x1, y1, x2, y2);
  // The far corner's pixel is the object's too.
  fParent->UpdateRect(TRect{x1, y1, x2 + 1, y2 + 1});
}

void TVXExtendedObject::CreateFont(TCanvas* Canvas, int32_t Height) {
  if (!Canvas) return;
  LOGFONTW lf{};
  if (fObject) {
    if (fObject->LogFont) {
      // The quality is written into the object's own LOGFONT record before it is copied, so the
      // record keeps it afterwards.
      fObject->LogFont->lfQuality = VXFontQualityByte(fObject->FontQuality);
      lf = *fObject->LogFont;
    } else {
      lf.lfQuality = VXFontQualityByte(fObject->FontQuality);
    }
    Canvas->Font()->SetColor(fObject->PenColor);
  }
  // The given height always overrides the one in the record. Without a record, a zeroed LOGFONT
  // with only quality and height is used.
  lf.lfHeight = Height;
  hfont = CreateFontIndirectW(&lf);
  HDC dc = Canvas->Handle();
  if (fObject) SetTextColor(dc, VXColorToRGB(fObject->PenColor));
  // The font that was selected before is kept in hpred, so DestroyFont on the same canvas can put
  // it back.
  hpred = SelectObject(dc, hfont);
}

void TVXExtendedObject::CreateFont(TVXCanvas* Canvas, int32_t Height) {
  if (Canvas) CreateFont(Canvas->GDICanvas(), Height);
}

void TVXExtendedObject::DestroyFont(TCanvas* Canvas) {
  // The old font is selected again first because GDI does not delete a font still selected into a
  // DC. With a null canvas the font is still deleted and both fields cleared.
  if (Canvas && hpred) SelectObject(Canvas->Handle(), hpred);
  if (hfont) DeleteObject(hfont);
  hfont = nullptr;
  hpred = nullptr;
}

void TVXExtendedObject::DestroyFont(TVXCanvas* Canvas) { DestroyFont(Canvas ? Canvas->GDICanvas() : nullptr); }
