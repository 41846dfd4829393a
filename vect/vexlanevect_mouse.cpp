// The mouse interaction of the vector layer: choosing it, inserting every
// kind of object (rubber bands, constrained lines and squares, stamped
// templates, polylines and angles), moving and resizing the selection by its
// grips, editing a polyline's points, selecting by click or band, the hover
// events of extended objects, the cursors, and the undo snapshot of a
// gesture that changed nothing given back.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>

#include "core/bitmap.h"
#include "core/canvas.h"
#include "core/geometry.h"
#include "core/layer.h"
#include "proc/proc.h"
#include "vect/extended.h"
#include "vect/vexlanevect.h"

namespace {

// Marks an angle point that has not been placed yet. The same value is passed as a coordinate to
// DrawMeasureHint to mean the last hint position.
constexpr int32_t kUnset = -1000000;

constexpr TVXMouseInteractVt Bit(TVXMouseInteractVtItem i) { return TVXMouseInteractVt(1u << i); }
bool Has(TVXMouseInteractVt m, TVXMouseInteractVtItem i) { return (m & Bit(i)) != 0; }
bool ShiftHeld(TShiftState s) { return (s & VXShiftBit(ssShift)) != 0; }
bool CtrlHeld(TShiftState s) { return (s & VXShiftBit(ssCtrl)) != 0; }
bool AltHeld(TShiftState s) { return (s & VXShiftBit(ssAlt)) != 0; }

// Turns NaN and infinities into 0 and clamps everything else into the int32 range, so a cast never
// overflows. Trunc and Rnd round first and then go through this clamp.
int32_t Sat(double v) {
  if (!std::isfinite(v)) return 0;
  return int32_t(std::clamp(v, double(INT32_MIN), double(INT32_MAX)));
}
int32_t Trunc(double v) { return Sat(std::trunc(v)); }
int32_t Rnd(double v) { return Sat(std::nearbyint(v)); }

// The kinds whose two box corners are the ends of a line. On release their corners are not put
// back in order, so the line keeps its direction.
bool IsLineKind(TVXVObjectKind k) { return k == vxkLINE || k == vxkRULER || k == vxkLINELABEL; }

// The kinds inserted by a press, a drag and a release.
bool IsBoxLike(TVXVObjectKind k) {
  switch (k) {
    case vxkLINE:
    case vxkLINELABEL:
    case vxkRULER:
    case vxkBOX:
    case vxkELLIPSE:
    case vxkBITMAP:
    case vxkTEXT:
    case vxkMEMO:
    case vxkEXTENDED: return true;
    default: return false;
  }
}

// A polyline's point appended as the store appends it: an equal
// consecutive point is skipped, the box and the base box grow.
void AppendPolyPoint(TVXVObject& o, TPoint b) {
  // A point equal to the last one is skipped. When the list is full, the allocated count grows to
  // twice the count plus one, so a count of 4 becomes 10. The box grows to take in the point, and
  // the base box is set equal to the box.
  if (!o.PolyPoints.empty() && o.PolyPoints.back() == b) return;
  if (o.PolyPointsCount() >= o.PolyPointsAllocated) o.PolyPointsAllocated = (o.PolyPointsCount() + 1) * 2;
  o.PolyPoints.push_back(b);
  o.x1 = std::min(o.x1, b.X), o.y1 = std::min(o.y1, b.Y);
  o.x2 = std::max(o.x2, b.X), o.y2 = std::max(o.y2, b.Y);
  o.PolyBaseX1 = o.x1, o.PolyBaseY1 = o.y1, o.PolyBaseX2 = o.x2, o.PolyBaseY2 = o.y2;
}

// An angle's box: centred on the vertex, reaching the farther of the arms'
// larger coordinates.
void AngleBox(TVXVObject& o) {
  // The box is the vertex plus or minus its distance to the larger arm coordinates. For example,
  // vertex (10,10) with arms (20,5) and (4,18) gives mx 20 and my 18, so hw is 10, hh is 8, and
  // the box runs from (0,2) to (20,18).
  const TPoint* p = o.AnglePoints;
  const int64_t mx = std::max(p[0].X, p[2].X), my = std::max(p[0].Y, p[2].Y);
  const int64_t hw = std::llabs(int64_t(p[1].X) - mx), hh = std::llabs(int64_t(p[1].Y) - my);
  o.x1 = VXClampCoord(p[1].X - hw), o.y1 = VXClampCoord(p[1].Y - hh);
  o.x2 = VXClampCoord(p[1].X + hw), o.y2 = VXClampCoord(p[1].Y + hh);
}

// Opposite grips share a cursor id, and the angle grips share the top-right one. Any other grip,
// including the central one, gets the last id.
TCursor ObjGripCursor(TVXVGripping g) {
  switch (g) {
    case vxgrTopLeft:
    case vxgrBottomRight: return 1786;
    case vxgrUpper:
    case vxgrBottom: return 1787;
    case vxgrTopRight:
    case vxgrBottomLeft:
    case vxgrAngle0:
    case vxgrAngle1:
    case vxgrAngle2: return 1788;
    case vxgrLeft:
    case vxgrRight: return 1789;
    default: return 1790;
  }
}

// Gives null for a null record or for any kind other than vxkEXTENDED, so callers can chain the
// call.
TVXExtendedObject* ExtendedOf(TVXVObject* o) {
  return o && o->Kind == vxkEXTENDED ? o->extendedObject.Ptr.get() : nullptr;
}

}  // namespace

// ---------------------------------------------------------------------------
// Coordinates

const TVXLayer* TVexlaneVect::ConvLayer(int32_t Index) const {
  // Gives null unless objects are anchored to layers and the index is in range. Callers then fall
  // back to the view's own screen and bitmap conversions.
  return fObjAnchorToLayers && Index >= 0 && Index < LayersCount() ? Layers(Index) : nullptr;
}

// Clamps to the client box of the layer pressed on, or else to the view's offset and extent. Right
// and bottom are exclusive, hence the -1. The max keeps the clamp's bounds ordered for an empty
// box. For a box 0..100 wide, X = 150 becomes 99.
TPoint TVexlaneVect::ClampToPressArea(int32_t X, int32_t Y) const {
  TRect r;
  if (const TVXLayer* L = ConvLayer(fMouseDownLayer))
    r = L->ClientAreaBox();
  else
    r = TRect{OffsetX(), OffsetY(), OffsetX() + ExtentX(), OffsetY() + ExtentY()};
  return TPoint{std::clamp(X, r.Left, std::max(r.Left, r.Right - 1)),
                std::clamp(Y, r.Top, std::max(r.Top, r.Bottom - 1))};
}

// ---------------------------------------------------------------------------
// Choosing the interaction

void TVexlaneVect::SetMouseInteractVt(TVXMouseInteractVt Value) {
  // Pending interactions are cancelled even when the value is unchanged.
  CancelInteracts();
  if (Value == fMouseInteractVt) return;
  // A repaint is needed when polyline editing is being left, and also when it is entered further
  // down.
  bool repaint = Has(fMouseInteractVt, miEditPolyline);
  // Only one mode is kept: the first in this order that is requested and not already on, plus the
  // unstamp bit if it was requested. For example, going from miPutBox with miPutBox|miPutText
  // requested gives miPutText. If every requested item is already on, Value is stored as given.
  static const TVXMouseInteractVtItem kPriority[] = {
      miArea,     miLineLen,      miPutLine, miPutLineLabel, miPutBox,    miPutEllipse,
      miPutBitmap, miPutText,     miPutMemo, miObjectSelect, miDragLen,   miPutRuler,
      miPutPolyLine, miPutAngle, miPutExtendedObject, miEditPolyline};
  TVXMouseInteractVt next = Value;
  for (TVXMouseInteractVtItem i : kPriority) {
    if (!Has(Value, i) || Has(fMouseInteractVt, i)) continue;
    next = Bit(i) | (Value & Bit(miUnStampMode));
    // Any mode other than area or length measuring switches off the base view's own interaction.
    if (i != miArea && i != miLineLen) TVexlaneView::SetMouseInteract(0);
    if (i == miEditPolyline) repaint = true;
    break;
  }
  fMouseInteractVt = next;
  EraseMeasureHint();
  fLastHintValue = 0;
  // The area and length modes show their hint at the centre of the window as soon as they are
  // chosen.
  if (Has(next, miArea) || Has(next, miLineLen)) {
    fShowHint = true;
    DrawMeasureHint(ClientWidth() / 2, ClientHeight() / 2);
  } else {
    fShowHint = false;
  }
  if (repaint) Update();
}

// A base interaction other than 0 leaves only the measuring and unstamp bits of the vector modes.
void TVexlaneVect::SetMouseInteract(TVXMouseInteract Value) {
  TVexlaneView::SetMouseInteract(Value);
  if (MouseInteract() != 0) fMouseInteractVt &= Bit(miArea) | Bit(miLineLen) | Bit(miUnStampMode);
  CancelInteracts();
}

// When the base view shifts the mouse coordinates, the band's moving end and the polyline's last
// screen point are moved back by the same amounts.
void TVexlaneVect::ShiftMouseCoordinates(int32_t dx, int32_t dy) {
  TVexlaneView::ShiftMouseCoordinates(dx, dy);
  fVMoveX -= dx;
  fVMoveY -= dy;
  fInsertingPolylineLastX -= dx;
  fInsertingPolylineLastY -= dy;
}

// ---------------------------------------------------------------------------
// Rubber bands

void TVexlaneVect::DrawInsertingLine(bool erase) {
  // Erasing with a pen whose mode is not pmNot repaints the line's bounding rectangle, grown by
  // one pixel. A pmNot pen instead draws the line again, which inverts it back.
  if (!HandleAllocated()) return;
  if (erase && fInsertingPen->Mode() != pmNot) {
    TRect r{std::min(fHSX0, fVMoveX) - 1, std::min(fHSY0, fVMoveY) - 1, std::max(fHSX0, fVMoveX) + 1,
            std::max(fHSY0, fVMoveY) + 1};
    PaintRect(r);
    return;
  }
  TCanvas* c = Canvas();
  // The canvas pen is saved and restored so that later painting keeps its own pen.
  TPen keep;
  keep.Assign(c->Pen());
  c->Pen()->Assign(fInsertingPen.get());
  c->MoveTo(fHSX0, fHSY0);
  c->LineTo(fVMoveX, fVMoveY);
  c->Pen()->Assign(&keep);
}

void TVexlaneVect::DrawInsertingBox(bool erase) {
  if (!HandleAllocated()) return;
  // The line's repaint rectangle spans both corners, which is also the box's outline, grown by one
  // pixel.
  if (erase && fInsertingPen->Mode() != pmNot) {
    DrawInsertingLine(true);
    return;
  }
  const int32_t l = std::min(fHSX0, fVMoveX), t = std::min(fHSY0, fVMoveY);
  const int32_t r = std::max(fHSX0, fVMoveX), b = std::max(fHSY0, fVMoveY);
  TCanvas* c = Canvas();
  TPen keep;
  keep.Assign(c->Pen());
  c->Pen()->Assign(fInsertingPen.get());
  c->MoveTo(l, t);
  c->LineTo(r, t);
  c->LineTo(r, b);
  c->LineTo(l, b);
  c->LineTo(l, t);
  c->Pen()->Assign(&keep);
}

void TVexlaneVect::DrawInsertingEllipse(bool erase) {
  if (!HandleAllocated()) return;
  if (erase && fInsertingPen->Mode() != pmNot) {
    DrawInsertingLine(true);
    return;
  }
  const int32_t l = std::min(fHSX0, fVMoveX), t = std::min(fHSY0, fVMoveY);
  const int32_t r = std::max(fHSX0, fVMoveX), b = std::max(fHSY0, fVMoveY);
  TCanvas* c = Canvas();
  TPen keep;
  keep.Assign(c->Pen());
  TBrush keepBrush;
  keepBrush.Assign(c->Brush());
  c->Pen()->Assign(fInsertingPen.get());
  c->Brush()->SetStyle(bsClear);
  // One is added to the right and bottom so that the ellipse reaches the far corner pixel.
  c->Ellipse(l, t, r + 1, b + 1);
  c->Pen()->Assign(&keep);
  c->Brush()->Assign(&keepBrush);
}

void TVexlaneVect::DrawInsertingRuler() {
  if (!HandleAllocated()) return;
  TVXVObject& o = fNewObj;
  // With fZoomObjectsWidth set, the pen width is scaled by the smaller zoom factor, kept at least
  // 1 and rounded up. At zoom 150, a width of 3 gives 4.5 and then 5.
  const double zx = ZoomX() / 100, zy = ZoomY() / 100;
  const int32_t pw =
      fZoomObjectsWidth ? int32_t(std::ceil(std::max(std::min(zx, zy) * o.PenWidth, 1.0))) : o.PenWidth;
  TCanvas* wc = Canvas();
  o.plim = TRect{2000000000, 2000000000, -2000000000, -2000000000};
  TVXCanvas c(wc, fObjAntialias, fObjAntialias);
  c.Pen()->SetStyle(o.PenStyle);
  c.Pen()->SetWidth(float(pw));
  c.Pen()->SetMode(pmCopy);
  c.Pen()->SetColor(o.PenColor);
  c.Brush()->SetStyle(bsClear);
  RenderRuler(o, c, wc->Handle(), fHSX0, fHSY0, fVMoveX, fVMoveY, std::min(zx, zy), zx, zy, o.PenColor);
}

void TVexlaneVect::DrawInsertingAngle() {
  // The first unset angle point is set to the mouse position in bitmap pixels for this preview
  // only. The points are put back afterwards, so the stored object keeps its unset marker.
  if (!HandleAllocated() || fInsertingAngleObject < 0 || fInsertingAngleObject >= int32_t(fObjHeap.size()) ||
      !fObjHeap[size_t(fInsertingAngleObject)])
    return;
  TVXVObject& o = *fObjHeap[size_t(fInsertingAngleObject)];
  const TVXLayer* L = ConvLayer(o.Layer);
  TPoint keep[3] = {o.AnglePoints[0], o.AnglePoints[1], o.AnglePoints[2]};
  for (TPoint& p : o.AnglePoints)
    if (p.X == kUnset) {
      p = TPoint{L ? ConvXScr2Bmp(L, fVMoveX) : XScr2Bmp(fVMoveX), L ? ConvYScr2Bmp(L, fVMoveY) : YScr2Bmp(fVMoveY)};
      break;
    }
  const double zx = ZoomX() / 100, zy = ZoomY() / 100;
  TCanvas* wc = Canvas();
  {
    TVXCanvas c(wc, fObjAntialias, fObjAntialias);
    c.Pen()->SetMode(pmCopy);
    c.Pen()->SetColor(o.PenColor);
    RenderAngle(o, c, wc->Handle(),
                [&](TPoint q) {
                  return TPoint{L ? ConvXBmp2Scr(L, q.X) : XBmp2Scr(q.X), L ? ConvYBmp2Scr(L, q.Y) : YBmp2Scr(q.Y)};
                },
                std::min(zx, zy), o.PenColor);
  }
  for (int i = 0; i < 3; ++i) o.AnglePoints[i] = keep[i];
}

// Band codes: 1 is a line, 2 a box, 3 an ellipse (and any other non-zero code), and 4 the
// polyline's rubber line. The old band is always erased before the new one is drawn.
void TVexlaneVect::ShowBand() {
  if (fBand == 0 || !HandleAllocated()) return;
  EraseBand();
  if (fBand == 4) {
    // The rubber line of a polyline from its last point.
    TCanvas* c = Canvas();
    TPen keep;
    keep.Assign(c->Pen());
    c->Pen()->Assign(fInsertingPen.get());
    // In pmNot mode a second identical stroke undoes the first. EraseBand must therefore run
    // before the last point or fVMoveX changes, as the move handlers do.
    c->Pen()->SetMode(pmNot);
    c->MoveTo(fInsertingPolylineLastX, fInsertingPolylineLastY);
    c->LineTo(fVMoveX, fVMoveY);
    c->Pen()->Assign(&keep);
  } else if (fBand == 1) {
    DrawInsertingLine(false);
  } else if (fBand == 2) {
    DrawInsertingBox(false);
  } else {
    DrawInsertingEllipse(false);
  }
  fBandShown = true;
}

// fBandShown keeps an inverting band from being drawn twice, since the second stroke would show it
// again.
void TVexlaneVect::EraseBand() {
  if (!fBandShown) return;
  fBandShown = false;
  if (!HandleAllocated()) return;
  if (fBand == 4) {
    TCanvas* c = Canvas();
    TPen keep;
    keep.Assign(c->Pen());
    c->Pen()->Assign(fInsertingPen.get());
    c->Pen()->SetMode(pmNot);
    c->MoveTo(fInsertingPolylineLastX, fInsertingPolylineLastY);
    c->LineTo(fVMoveX, fVMoveY);
    c->Pen()->Assign(&keep);
  } else if (fBand == 1) {
    DrawInsertingLine(true);
  } else if (fBand == 2) {
    DrawInsertingBox(true);
  } else if (fBand == 3) {
    DrawInsertingEllipse(true);
  }
}

// After a paint, a band is redrawn only once a move has made it stable, except the polyline's
// rubber line, which is always redrawn. The ruler and the angle are drawn here.
void TVexlaneVect::PaintInteraction() {
  // The paint put the picture back over the band.
  fBandShown = false;
  if (fBand != 0 && (fVStable > 0 || fBand == 4)) ShowBand();
  if (fInserting == vxkRULER && fVStable > 0 && (fNewObj.Style & VXVStyleOf(vxvsSizeable))) DrawInsertingRuler();
  if (fInserting == vxkANGLE) DrawInsertingAngle();
}

// ---------------------------------------------------------------------------
// Polylines

void TVexlaneVect::EndPolylineInsertion() {
  // The handle is read before the field is cleared. The polyline closes in always mode, or in
  // near-finish mode when its first and last mapped points differ by at most 4 on each axis:
  // (10,10) and (13,14) close, (10,10) and (15,10) do not.
  const int32_t h = fInsertingPolylineObject;
  EraseBand();
  fBand = 0;
  fInserting = vxkNONE;
  fInsertingPolylineObject = -1;
  if (h < 0 || h >= int32_t(fObjHeap.size()) || !fObjHeap[size_t(h)]) return;
  TVXVObject& o = *fObjHeap[size_t(h)];
  fNewObj.x1 = o.x1, fNewObj.y1 = o.y1, fNewObj.x2 = o.x2, fNewObj.y2 = o.y2;
  const std::vector<TPoint> m = MappedPolyPoints(o);
  if (fPolylineClosingMode == vxcmAlways ||
      (fPolylineClosingMode == vxcmOnNearFinish && m.size() > 1 &&
       std::llabs(int64_t(m.front().X) - m.back().X) <= 4 && std::llabs(int64_t(m.front().Y) - m.back().Y) <= 4))
    o.PolyClosed = true;
  AddSelObject(h);
  DoVectorialChanged();
  // The change flag is cleared once reported, so MouseUp does not treat this gesture as unchanged
  // and drop its snapshot.
  fVectorialChanged = false;
  DoNewObject(h);
}

// ---------------------------------------------------------------------------
// Press

void TVexlaneVect::MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) {
  // Double-press state, the pressed layer (0 when none is found) and the clamped press point are
  // recorded for every button, before the left-button test.
  TVexlaneView::MouseDown(Button, Shift, X, Y);
  fDoubleClicking = (Shift & VXShiftBit(ssDouble)) != 0;
  fMouseDownLayer = std::max(FindLayerAt(X, Y), 0);
  fPressPolyPoint = ClampToPressArea(X, Y);
  // MouseUp gives back the undo snapshot only while this flag is set and nothing has changed.
  fSavedUndo = false;
  if (Button != mbLeft || IsEmpty()) return;
  // An object in progress that is no longer in the store ends its insertion.
  auto live = [this](int32_t h) { return h >= 0 && h < int32_t(fObjHeap.size()) && fObjHeap[size_t(h)]; };
  if (fInserting == vxkANGLE && !live(fInsertingAngleObject)) fInserting = vxkNONE, fInsertingAngleObject = -1;
  if (fInserting == vxkPOLYLINE && !live(fInsertingPolylineObject)) fInserting = vxkNONE, fInsertingPolylineObject = -1;
  if (fTextEditing != -1) {
    EndTextEdit(false);
    fTextEditing = -1;
    Update();
  }
  fCurPolylineIntraGrip = -1;
  // A press that does not continue an insertion starts a fresh gesture: the change flag is cleared
  // and an automatic undo step is taken when enabled.
  if (fInserting == vxkNONE) {
    fVectorialChanged = false;
    if (fObjAutoUndo) AutoUndoStep();
  }
  const TVXMouseInteractVt mi = fMouseInteractVt;
  const bool constrain = CtrlHeld(Shift) || AltHeld(Shift) || ForceALTkey();
  fVStable = 0;
  fBandSelecting = false;
  fCurPolylineGrip = -1;
  fVMoveX = fHSX0, fVMoveY = fHSY0;

  TVXVObjectKind k = vxkNONE;
  // When several modes are set, the order of this chain decides the kind. miDragLen uses a line
  // only for measuring, and on release no object is added.
  if (Has(mi, miPutLine)) k = vxkLINE;
  else if (Has(mi, miPutLineLabel)) k = vxkLINELABEL;
  else if (Has(mi, miPutRuler)) k = vxkRULER;
  else if (Has(mi, miPutBox)) k = vxkBOX;
  else if (Has(mi, miPutEllipse)) k = vxkELLIPSE;
  else if (Has(mi, miPutBitmap)) k = vxkBITMAP;
  else if (Has(mi, miPutText)) k = vxkTEXT;
  else if (Has(mi, miPutMemo)) k = vxkMEMO;
  else if (Has(mi, miDragLen)) k = vxkLINE;
  else if (Has(mi, miPutExtendedObject)) k = vxkEXTENDED;

  if (k != vxkNONE) {
    fInserting = k;
    fGripping = vxgrNone;
    // Templates that are not sizeable and all rulers get no rubber band. Rulers are drawn by
    // DrawInsertingRuler instead.
    if (!(fNewObj.Style & VXVStyleOf(vxvsSizeable)) || k == vxkRULER) fBand = 0;
    else if (k == vxkLINE || k == vxkLINELABEL) fBand = 1;
    else if (k == vxkELLIPSE) fBand = 3;
    else fBand = 2;
    if (Has(mi, miDragLen)) SetDragLenStart(fHSX0, fHSY0);
  } else if (Has(mi, miPutAngle)) {
    // A double press is ignored for angles. The first press adds the object with point 0, the
    // second places point 1, and the third places point 2 and ends the insertion.
    if (!fDoubleClicking) {
      if (fInserting != vxkANGLE || fInsertingAngleObject < 0) {
        // The first press: the object is added at once with its first point.
        const TVXLayer* L = ConvLayer(fNewObj.Layer);
        fInserting = vxkANGLE;
        fVectorialChanged = true;
        fNewObj.Kind = vxkANGLE;
        fNewObj.AnglePoints[0] = TPoint{L ? ConvXScr2Bmp(L, fHSX0) : XScr2Bmp(fHSX0),
                                        L ? ConvYScr2Bmp(L, fHSY0) : YScr2Bmp(fHSY0)};
        fNewObj.AnglePoints[1] = fNewObj.AnglePoints[2] = TPoint{kUnset, kUnset};
        // The box starts inverted, and AngleBox sets it once the last point is placed.
        fNewObj.x1 = fNewObj.y1 = 1000000;
        fNewObj.x2 = fNewObj.y2 = -1000000;
        fInsertingAngleObject = AddRecord(fNewObj, false);
        fSelObj.clear();
        Update();
      } else {
        const int32_t h = fInsertingAngleObject;
        TVXVObject& o = *fObjHeap[size_t(h)];
        const TVXLayer* L = ConvLayer(o.Layer);
        auto sx = [&](int32_t v) { return L ? ConvXBmp2Scr(L, v) : XBmp2Scr(v); };
        auto sy = [&](int32_t v) { return L ? ConvYBmp2Scr(L, v) : YBmp2Scr(v); };
        const int idx = o.AnglePoints[1].X == kUnset ? 1 : 2;
        int32_t x = fHSX0, y = fHSY0;
        // The point is constrained around the previous point in screen coordinates. fHSX0 and
        // fHSY0 take the result, so later moves constrain from the placed point.
        if (constrain) {
          const TPoint a = o.AnglePoints[idx - 1];
          VXConstrainAngle45(sx(a.X), sy(a.Y), x, y);
          fHSX0 = x, fHSY0 = y;
        }
        o.AnglePoints[idx] =
            TPoint{L ? ConvXScr2Bmp(L, x) : XScr2Bmp(x), L ? ConvYScr2Bmp(L, y) : YScr2Bmp(y)};
        if (idx == 2) {
          AngleBox(o);
          fNewObj.x1 = o.x1, fNewObj.y1 = o.y1, fNewObj.x2 = o.x2, fNewObj.y2 = o.y2;
          fInserting = vxkNONE;
          fInsertingAngleObject = -1;
          AddSelObject(h);
          DoVectorialChanged();
          DoNewObject(h);
        }
        Update();
      }
    }
  } else if (Has(mi, miPutPolyLine)) {
    // Polyline points come from the press point clamped to the press area, unless points outside
    // the bitmap are allowed.
    const TPoint p = fAllowOutOfBitmapPolylines ? TPoint{X, Y} : fPressPolyPoint;
    if (fInserting != vxkPOLYLINE || fInsertingPolylineObject < 0) {
      fInserting = vxkPOLYLINE;
      fNewObj.PolyPoints.clear();
      fNewObj.PolyPointsAllocated = 0;
      fNewObj.Kind = vxkPOLYLINE;
      fNewObj.x1 = fNewObj.y1 = 1000000;
      fNewObj.x2 = fNewObj.y2 = -1000000;
      fVectorialChanged = true;
      fInsertingPolylineObject = AddRecord(fNewObj, false);
      TVXVObject& o = *fObjHeap[size_t(fInsertingPolylineObject)];
      const TVXLayer* L = ConvLayer(o.Layer);
      AppendPolyPoint(o, TPoint{L ? ConvXScr2Bmp(L, p.X) : XScr2Bmp(p.X), L ? ConvYScr2Bmp(L, p.Y) : YScr2Bmp(p.Y)});
      fInsertingPolylineLastX = p.X, fInsertingPolylineLastY = p.Y;
      fBand = 4;
      fSelObj.clear();
      Update();
    } else if (fDoubleClicking && fPolylineEndingMode == vxemDoubleClick) {
      EndPolylineInsertion();
      Update();
    } else {
      int32_t x = p.X, y = p.Y;
      if (constrain) {
        VXConstrainAngle45(fInsertingPolylineLastX, fInsertingPolylineLastY, x, y);
        fHSX0 = x, fHSY0 = y;
      }
      EraseBand();
      TVXVObject& o = *fObjHeap[size_t(fInsertingPolylineObject)];
      const TVXLayer* L = ConvLayer(o.Layer);
      AppendPolyPoint(o, TPoint{L ? ConvXScr2Bmp(L, x) : XScr2Bmp(x), L ? ConvYScr2Bmp(L, y) : YScr2Bmp(y)});
      fInsertingPolylineLastX = x, fInsertingPolylineLastY = y;
      Update();
    }
  } else if (Has(mi, miEditPolyline)) {
    fGripping = vxgrNone;
    const TPoint p = fAllowOutOfBitmapPolylines ? TPoint{X, Y} : fPressPolyPoint;
    // A point grip is searched first. The segments are searched only when no point is hit, and a
    // hit segment gets a point inserted on release.
    fCurPolylineGrip = FindPolylinePointAt(p.X, p.Y);
    if (fCurPolylineGrip < 0) fCurPolylineIntraGrip = FindPolylineSegmentAt(p.X, p.Y);
  } else if (Has(mi, miObjectSelect)) {
    fGripping = vxgrNone;
    if (fDoubleClicking) {
      double d;
      const int32_t h = FindSelectableObjectAt(X, Y, d);
      if (h >= 0) {
        DoObjectDblClick(h);
        const TVXVObjectKind hk = fObjHeap[size_t(h)]->Kind;
        // A double press right on a text or memo starts editing it. The other selected objects are
        // deselected with events, and this one is selected, with its event only if it was not
        // selected before.
        if ((hk == vxkTEXT || hk == vxkMEMO) && d == 0) {
          const bool was = IsSelObject(h);
          // The loop runs over a copy of the selection, so changes to fSelObj during the events
          // cannot disturb it.
          for (int32_t s : std::vector<int32_t>(fSelObj))
            if (s != h) DoUserDeselectObject(s);
          fSelObj.clear();
          AddSelObject(h);
          if (!was) DoUserSelectObject(h);
          fTextEditing = h;
          StartTextEdit();
          Update();
        }
      }
    } else {
      TVXVGripping g;
      int32_t gi = FindGripAt(X, Y, g);
      // With select-on-press, a press with no grip, or on the central grip when that grip is off,
      // selects at the point and searches the grips again. One press can then select an object and
      // start dragging it.
      if ((gi < 0 || (g == vxgrTranslation && !fUseCentralGrip)) && fSelectOnMouseDown) {
        fSelectOnMouseDown_WasSelected = false;
        SelectAtPoint(Shift, X, Y, true);
        gi = FindGripAt(X, Y, g);
      }
      fGripping = gi >= 0 ? g : vxgrNone;
      if (fGripping != vxgrNone)
        for (int32_t h : fSelObj) {
          TVXVObject& o = *fObjHeap[size_t(h)];
          // The boxes at the press are saved. Aspect-ratio resizing and constrained line ends are
          // measured from them.
          o.lx1 = o.x1, o.ly1 = o.y1, o.lx2 = o.x2, o.ly2 = o.y2;
        }
      double d;
      const int32_t h = FindObjectAt(X, Y, d);
      // Extended objects receive the press only on an exact hit, where the distance is 0.
      if (h >= 0 && d == 0)
        if (TVXExtendedObject* e = ExtendedOf(fObjHeap[size_t(h)].get())) e->MouseDown(Button, Shift, X, Y);
    }
  }
  fVMoveX = fHSX0, fVMoveY = fHSY0;
  // flx and fly hold the offset already applied during this drag, and start at zero.
  flx = fly = 0;
  fMovX = X, fMovY = Y;
}

// ---------------------------------------------------------------------------
// Moves

void TVexlaneVect::MouseMove(TShiftState Shift, int X, int Y) {
  TVexlaneView::MouseMove(Shift, X, Y);
  // The first move after a double press is dropped, and the flag is cleared.
  if (fDoubleClicking) {
    // The first move after a double press.
    fDoubleClicking = false;
    return;
  }
  const bool captured = MouseCapture() && (Shift & VXShiftBit(ssLeft)) != 0;
  // A captured move that has not yet left the press pixel, before any stable move, does nothing. A
  // bare click therefore leaves fVStable at 0.
  if (captured && fVStable == 0 && X == fMouseDownX && Y == fMouseDownY) return;
  const TVXMouseInteractVt mi = fMouseInteractVt;
  const bool constrain = CtrlHeld(Shift) || AltHeld(Shift) || ForceALTkey();
  const bool aspect = AltHeld(Shift) || ForceALTkey();
  auto live = [this](int32_t h) { return h >= 0 && h < int32_t(fObjHeap.size()) && fObjHeap[size_t(h)]; };

  if (captured && IsBoxLike(fInserting) && !IsEmpty()) {
    fVStable = 1;
    const TPoint c = ClampToPressArea(X, Y);
    // A template that is not sizeable follows the mouse, so both corners of the band sit at the
    // mouse position.
    if (!(fNewObj.Style & VXVStyleOf(vxvsSizeable))) {
      // Stamped at its size where the mouse is released.
      fHSX0 = fVMoveX = c.X;
      fHSY0 = fVMoveY = c.Y;
    } else {
      int32_t x = c.X, y = c.Y;
      switch (fInserting) {
        case vxkLINE:
        case vxkLINELABEL:
        case vxkRULER:
          // Drag-length measuring uses the raw mouse position, not clamped to the bitmap, and
          // turns the hint on.
          if (Has(mi, miDragLen)) {
            x = X, y = Y;
            fShowHint = true;
          }
          EraseBand();
          MouseMoveScroll();
          if (constrain) VXConstrainAngle45(fHSX0, fHSY0, x, y);
          break;
        case vxkBOX:
        case vxkELLIPSE:
        case vxkEXTENDED:
          EraseBand();
          MouseMoveScroll();
          if (constrain) {
            // The constrained size takes dx when |dy| < |dx|, and otherwise dy, for both axes,
            // sign included. Pressing at (10,10) with the mouse at (30,15) gives (30,30). With the
            // mouse at (0,25), s is 15, giving (25,25).
            const int32_t dx = x - fHSX0, dy = y - fHSY0;
            const int32_t s = std::abs(dy) < std::abs(dx) ? dx : dy;
            x = fHSX0 + s, y = fHSY0 + s;
          }
          break;
        case vxkBITMAP: {
          EraseBand();
          MouseMoveScroll();
          const TVXBitmap* pic = fNewObj.BitmapIdx >= 0 && fNewObj.BitmapIdx < int32_t(fBitmaps.size())
                                     ? fBitmaps[size_t(fNewObj.BitmapIdx)].fBitmap.get()
                                     : nullptr;
          // The height follows the width in the picture's proportions. For a 200x100 picture,
          // dragging 40 pixels across puts y 20 below the press.
          if ((aspect || fNewObj.AspectRatio) && pic && pic->Width() > 0)
            y = Trunc(double(pic->Height()) / pic->Width() * (x - fHSX0) + fHSY0);
          break;
        }
        default:
          EraseBand();
          MouseMoveScroll();
          break;
      }
      fVMoveX = x, fVMoveY = y;
      // A ruler is redrawn with the whole window, through PaintInteraction. The other kinds draw
      // their band directly.
      if (fInserting == vxkRULER) Invalidate();
      else ShowBand();
    }
  } else if (captured && fInserting == vxkPOLYLINE && live(fInsertingPolylineObject)) {
    // Freehand: every position is a point.
    const TPoint p = fAllowOutOfBitmapPolylines ? TPoint{X, Y} : ClampToPressArea(X, Y);
    EraseBand();
    TVXVObject& o = *fObjHeap[size_t(fInsertingPolylineObject)];
    const TVXLayer* L = ConvLayer(o.Layer);
    AppendPolyPoint(o, TPoint{L ? ConvXScr2Bmp(L, p.X) : XScr2Bmp(p.X), L ? ConvYScr2Bmp(L, p.Y) : YScr2Bmp(p.Y)});
    fInsertingPolylineLastX = fVMoveX = p.X;
    fInsertingPolylineLastY = fVMoveY = p.Y;
    fVStable = 1;
    Update();
  } else if (fInserting == vxkANGLE && live(fInsertingAngleObject)) {
    MouseMoveScroll();
    int32_t x = X, y = Y;
    // While the mouse is not captured, the angle preview may be constrained from the last placed
    // point, held in fHSX0 and fHSY0.
    if (!captured && constrain) VXConstrainAngle45(fHSX0, fHSY0, x, y);
    fVMoveX = x, fVMoveY = y;
    Invalidate();
  } else if (fInserting == vxkPOLYLINE && live(fInsertingPolylineObject)) {
    // The rubber line from the last point to the mouse.
    int32_t x = X, y = Y;
    // The rubber line is constrained from the last point and erased before fVMoveX changes,
    // because its inverting stroke must repeat the old ends.
    if (constrain) VXConstrainAngle45(fInsertingPolylineLastX, fInsertingPolylineLastY, x, y);
    EraseBand();
    fVMoveX = x, fVMoveY = y;
    fBand = 4;
    ShowBand();
  } else if (captured && Has(mi, miEditPolyline) && fCurPolylineGrip >= 0 && fSelObj.size() == 1) {
    TVXVObject& o = *fObjHeap[size_t(fSelObj[0])];
    if (o.Kind == vxkPOLYLINE && fCurPolylineGrip < o.PolyPointsCount()) {
      DoVectorialChanging();
      fVStable = 1;
      const TPoint p = fAllowOutOfBitmapPolylines ? TPoint{X, Y} : ClampToPressArea(X, Y);
      // The total offset since the press is converted to bitmap pixels and truncated, and only its
      // growth since the last move is added. At zoom 200, moves of 7 and then 9 screen pixels add
      // 3 and then 1, with no rounding drift.
      const int32_t tx = Trunc((double(p.X) - fHSX0) * 100 / ZoomX());
      const int32_t ty = Trunc((double(p.Y) - fHSY0) * 100 / ZoomY());
      TPoint& q = o.PolyPoints[size_t(fCurPolylineGrip)];
      q.X += tx - flx, q.Y += ty - fly;
      flx = tx, fly = ty;
      // NormalizePolyline recomputes the box and the base box from the moved points.
      NormalizePolyline(fSelObj[0]);
      Update();
    }
  } else if (captured && Has(mi, miObjectSelect) && fGripping != vxgrNone && !fSelObj.empty()) {
    DoVectorialChanging();
    fVStable = 1;
    MouseMoveScroll();
    // The offset since the press in bitmap pixels, the view's own moves
    // counted; each step is what the total adds to what was applied.
    const double cx = double(X) + (ViewX() - fHSVX1) - fMouseDownX;
    const double cy = double(Y) + (ViewY() - fHSVY1) - fMouseDownY;
    int32_t tx = Trunc(cx * 100 / ZoomX()), ty = Trunc(cy * 100 / ZoomY());
    const TVXVObject& first = *fObjHeap[size_t(fSelObj[0])];
    // With Ctrl or Alt, a line end goes to the mouse turned by a multiple of 45 degrees around the
    // other end. tx and ty become the target less the saved end, so the step below moves only what
    // is still missing.
    if (constrain && IsLineKind(first.Kind) && (fGripping == vxgrTopLeft || fGripping == vxgrBottomRight)) {
      // The dragged end goes to the mouse turned to 0, 45 or 90 degrees
      // around the other end.
      const TVXLayer* L = ConvLayer(first.Layer);
      int32_t bx = L ? ConvXScr2Bmp(L, X) : XScr2Bmp(X), by = L ? ConvYScr2Bmp(L, Y) : YScr2Bmp(Y);
      if (fGripping == vxgrTopLeft) {
        VXConstrainAngle45(first.x2, first.y2, bx, by);
        tx = bx - first.lx1, ty = by - first.ly1;
      } else {
        VXConstrainAngle45(first.x1, first.y1, bx, by);
        tx = bx - first.lx2, ty = by - first.ly2;
      }
    }
    const int32_t stepX = tx - flx, stepY = ty - fly;
    flx = tx, fly = ty;
    // The selection's bounds are taken before any object moves in this step, so every object is
    // tested against the same box.
    const TRect bounds = SelectionBounds();
    const TVXBitmap* img = GetVXBitmap();
    const int32_t iw = img ? img->Width() : 0, ih = img ? img->Height() : 0;
    for (int32_t h : std::vector<int32_t>(fSelObj)) {
      TVXVObject& o = *fObjHeap[size_t(h)];
      int32_t ox = stepX, oy = stepY;
      DoObjectMoveResize(h, fGripping, ox, oy);
      if (o.Style & VXVStyleOf(vxvsSizeable)) {
        bool resized = true;
        switch (fGripping) {
          case vxgrTopLeft: o.x1 += ox, o.y1 += oy; break;
          case vxgrBottomRight: o.x2 += ox, o.y2 += oy; break;
          case vxgrTopRight: o.x2 += ox, o.y1 += oy; break;
          case vxgrBottomLeft: o.x1 += ox, o.y2 += oy; break;
          case vxgrLeft: o.x1 += ox; break;
          case vxgrRight: o.x2 += ox; break;
          case vxgrUpper: o.y1 += oy; break;
          case vxgrBottom: o.y2 += oy; break;
          case vxgrAngle0:
          case vxgrAngle1:
          case vxgrAngle2:
            if (o.Kind == vxkANGLE) {
              TPoint& a = o.AnglePoints[fGripping - vxgrAngle0];
              a.X += ox, a.Y += oy;
              AngleBox(o);
            }
            resized = false;
            break;
          default: resized = false; break;
        }
        // w0 and h0 are the press-time size. Resizing a 100x50 box from the bottom-right grip to a
        // width of 80 sets y2 to y1 + 80 × 50 / 100, which is y1 + 40.
        const double w0 = double(o.lx2) - o.lx1, h0 = double(o.ly2) - o.ly1;
        if (resized && (aspect || o.AspectRatio) && w0 != 0 && h0 != 0) {
          if (fGripping == vxgrUpper || fGripping == vxgrBottom) {
            const double w = (double(o.y2) - o.y1) * w0 / h0;
            if (fGripping == vxgrUpper) o.x1 = Rnd(o.x2 - w);
            else o.x2 = Rnd(o.x1 + w);
          } else {
            const double hh = (double(o.x2) - o.x1) * h0 / w0;
            if (fGripping == vxgrTopLeft || fGripping == vxgrTopRight) o.y1 = Rnd(o.y2 - hh);
            else o.y2 = Rnd(o.y1 + hh);
          }
        }
      }
      if ((o.Style & VXVStyleOf(vxvsMoveable)) && fGripping == vxgrTranslation) {
        // A move is made only if the whole selection's box stays inside the bitmap (0 to iw - 1
        // and 0 to ih - 1), computed in 64 bits, unless moving outside is allowed.
        const bool inside = bounds.Left + int64_t(ox) >= 0 && bounds.Top + int64_t(oy) >= 0 &&
                            bounds.Right + int64_t(ox) <= iw - 1 && bounds.Bottom + int64_t(oy) <= ih - 1;
        if (inside || fAllowOutOfBitmapMoving) {
          o.x1 += ox, o.y1 += oy, o.x2 += ox, o.y2 += oy;
          // Angle points move with the box. Points still unset keep their marker.
          if (o.Kind == vxkANGLE)
            for (TPoint& a : o.AnglePoints)
              if (a.X != kUnset) a.X += ox, a.Y += oy;
        }
      }
    }
    Update();
  } else if (captured && Has(mi, miObjectSelect) && fGripping == vxgrNone && fEnableRangeObjectsSelection) {
    // A band: the objects wholly inside it are selected.
    fVStable = 1;
    fBandSelecting = true;
    fBand = 2;
    EraseBand();
    MouseMoveScroll();
    const TPoint c = ClampToPressArea(X, Y);
    fVMoveX = c.X, fVMoveY = c.Y;
    // Without Shift, the band replaces the selection and the selection event fires. With Shift,
    // the objects inside the band are added to it.
    if (!ShiftHeld(Shift)) {
      fSelObj.clear();
      if (OnSelectObject) OnSelectObject(this);
    }
    const TVXLayer* L = ConvLayer(fMouseDownLayer);
    int32_t l = L ? ConvXScr2Bmp(L, fHSX0) : XScr2Bmp(fHSX0), t = L ? ConvYScr2Bmp(L, fHSY0) : YScr2Bmp(fHSY0);
    int32_t r = L ? ConvXScr2Bmp(L, fVMoveX) : XScr2Bmp(fVMoveX), b = L ? ConvYScr2Bmp(L, fVMoveY) : YScr2Bmp(fVMoveY);
    VXOrderCorners(l, t, r, b);
    SelectObjectsInRect(-3, l, t, r, b);
    if (OnSelectObject) OnSelectObject(this);
    Update();
    ShowBand();
  } else if (!captured && fInserting == vxkNONE) {
    // Hover with no button: the hover event is raised for any hit, and the cursor shows the grip,
    // point or segment under the mouse.
    if (OnObjectOver) {
      double d;
      const int32_t h = FindObjectAt(X, Y, d);
      if (h >= 0) DoObjectOver(h);
    }
    if (Has(mi, miObjectSelect)) {
      TVXVGripping g;
      if (FindGripAt(X, Y, g) >= 0) SetInteractionCursor(ObjGripCursor(g), false);
      else RestoreCursor();
    } else if (Has(mi, miEditPolyline)) {
      // On a polyline point, Ctrl shows a different cursor, since a Ctrl release on a point
      // deletes it.
      if (FindPolylinePointAt(X, Y) >= 0) SetInteractionCursor(CtrlHeld(Shift) ? 1792 : 1790, false);
      else if (FindPolylineSegmentAt(X, Y) >= 0) SetInteractionCursor(1791, false);
      else RestoreCursor();
    }
  }

  // After every move: the hint follows the mouse, and extended objects
  // learn that the mouse came, went or moved over them.
  if (fShowHint) {
    EraseMeasureHint();
    DrawMeasureHint(X, Y);
  }
  // Enter and leave are sent by comparing the object hit exactly with fMouseOver. The hit object
  // then also gets the move.
  if (fInserting == vxkNONE) {
    double d;
    int32_t h = FindObjectAt(X, Y, d);
    if (d != 0) h = -1;
    auto rec = [&](int32_t hh) -> TVXVObject* {
      return hh >= 0 && hh < int32_t(fObjHeap.size()) ? fObjHeap[size_t(hh)].get() : nullptr;
    };
    if (h != fMouseOver) {
      if (TVXExtendedObject* e = ExtendedOf(rec(fMouseOver))) e->MouseLeave();
      if (TVXExtendedObject* e = ExtendedOf(rec(h))) e->MouseEnter();
      fMouseOver = h;
    }
    if (TVXExtendedObject* e = ExtendedOf(rec(h))) e->MouseMove(Shift, X, Y);
  }
  fMovX = X, fMovY = Y;
}

// ---------------------------------------------------------------------------
// Release

void TVexlaneVect::MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y) {
  TVexlaneView::MouseUp(Button, Shift, X, Y);
  if (Button != mbLeft) return;
  const TVXMouseInteractVt mi = fMouseInteractVt;
  // The move test compares the release with the press in screen pixels, so a drag that comes back
  // to its start counts as a click.
  const bool moved = X != fMouseDownX || Y != fMouseDownY;

  const bool polylineLive = fInsertingPolylineObject >= 0 && fInsertingPolylineObject < int32_t(fObjHeap.size()) &&
                            fObjHeap[size_t(fInsertingPolylineObject)];
  // Finishing an insertion covers the box-like kinds, and freehand polylines in mouse-up ending
  // mode. Nothing finishes while a text is being edited.
  if ((IsBoxLike(fInserting) || (fInserting == vxkPOLYLINE && polylineLive && fPolylineEndingMode == vxemMouseUp)) &&
      fTextEditing < 0) {
    const TVXVObjectKind k = fInserting;
    EraseBand();
    fBand = 0;
    // In unstamp mode, a click that does not move creates nothing, unless a select or measuring
    // mode is also on.
    const bool unstamped = !moved && Has(mi, miUnStampMode) && !Has(mi, miObjectSelect) && !Has(mi, miLineLen) &&
                           !Has(mi, miArea);
    if (unstamped) {
      // A click creates nothing, not even the polyline its press began.
      if (k == vxkPOLYLINE && fInsertingPolylineObject >= 0) {
        const int32_t h = fInsertingPolylineObject;
        fInsertingPolylineObject = -1;
        RemoveOneObject(h);
        fVectorialChanged = false;
      }
    } else {
      TVXVObject& t = fNewObj;
      if (k == vxkPOLYLINE) {
        const TVXVObject& o = *fObjHeap[size_t(fInsertingPolylineObject)];
        t.x1 = o.x1, t.y1 = o.y1, t.x2 = o.x2, t.y2 = o.y2;
      } else {
        const TVXLayer* L = ConvLayer(t.Layer);
        auto bx = [&](int32_t v) { return L ? ConvXScr2Bmp(L, v) : XScr2Bmp(v); };
        auto by = [&](int32_t v) { return L ? ConvYScr2Bmp(L, v) : YScr2Bmp(v); };
        // A click without a drag stamps the template at its size, centred on the point when
        // fCenterNewObjects is set. A 40x20 template clicked at (100,50) spans (80,40) to
        // (120,60).
        if (fVMoveX == fHSX0 && fVMoveY == fHSY0) {
          // A click stamps the template at its size.
          const int32_t w = t.x2 - t.x1, h = t.y2 - t.y1;
          int32_t x = bx(fHSX0), y = by(fHSY0);
          if (fCenterNewObjects) x -= w / 2, y -= h / 2;
          t.x1 = x, t.y1 = y, t.x2 = x + w, t.y2 = y + h;
        } else {
          t.x1 = bx(fHSX0), t.y1 = by(fHSY0), t.x2 = bx(fVMoveX), t.y2 = by(fVMoveY);
        }
        t.Kind = k;
      }
      // Drag-length measuring reports the last hint value and adds no object.
      if (Has(mi, miDragLen)) {
        EraseMeasureHint();
        fShowHint = false;
        if (OnDragLenEnd) OnDragLenEnd(this, fLastHintValue);
      } else {
        DoVectorialChanging();
        int32_t h;
        if (k == vxkPOLYLINE) {
          h = fInsertingPolylineObject;
          TVXVObject& o = *fObjHeap[size_t(h)];
          const std::vector<TPoint> m = MappedPolyPoints(o);
          // The same closing rule as in EndPolylineInsertion.
          if (fPolylineClosingMode == vxcmAlways ||
              (fPolylineClosingMode == vxcmOnNearFinish && m.size() > 1 &&
               std::llabs(int64_t(m.front().X) - m.back().X) <= 4 &&
               std::llabs(int64_t(m.front().Y) - m.back().Y) <= 4))
            o.PolyClosed = true;
        } else {
          h = AddRecord(fNewObj, false);
        }
        fSelObj.clear();
        DoNewObject(h);
        AddSelObject(h);
        fVectorialChanged = true;
        // A new text or memo goes straight into editing when fObjEditOnNewText is set.
        // DoVectorialChanged is then not called here.
        if (fObjEditOnNewText && (k == vxkTEXT || k == vxkMEMO)) {
          fTextEditing = h;
          StartTextEdit();
        } else {
          DoVectorialChanged();
        }
      }
    }
    Update();
    // The insertion state is cleared for every kind finished here. A stable band is invalidated so
    // that its remains are repainted.
    fInserting = vxkNONE;
    fInsertingPolylineObject = -1;
    fGripping = vxgrNone;
    if (fVStable > 0) {
      fVStable = 0;
      Invalidate();
    }
  } else if (fInserting == vxkNONE && (Has(mi, miObjectSelect) || Has(mi, miEditPolyline))) {
    bool polyHit = false;
    if (Has(mi, miEditPolyline) && fSelObj.size() == 1 && fObjHeap[size_t(fSelObj[0])]->Kind == vxkPOLYLINE) {
      const int32_t hp = fSelObj[0];
      TVXVObject& o = *fObjHeap[size_t(hp)];
      if (fCurPolylineGrip >= 0 && fCurPolylineGrip < o.PolyPointsCount()) {
        polyHit = true;
        // A Ctrl release on a point deletes it while more than 2 points remain. Either a deletion
        // or a dragged point reports the change.
        if (CtrlHeld(Shift) && o.PolyPointsCount() > 2) {
          DoVectorialChanging();
          o.PolyPoints.erase(o.PolyPoints.begin() + fCurPolylineGrip);
          NormalizePolyline(hp);
          fVStable = 1;
        }
        if (fVStable > 0) DoVectorialChanged();
        Update();
      } else if (fCurPolylineIntraGrip >= 0) {
        polyHit = true;
        // The release point mapped back into the stored points' space.
        const TPoint p = fAllowOutOfBitmapPolylines ? TPoint{X, Y} : ClampToPressArea(X, Y);
        const TVXLayer* L = ConvLayer(o.Layer);
        const double b[2] = {double(L ? ConvXScr2Bmp(L, p.X) : XScr2Bmp(p.X)),
                             double(L ? ConvYScr2Bmp(L, p.Y) : YScr2Bmp(p.Y))};
        // The release point is mapped back into the stored points' space by inverting the scale
        // from base box to box. With base 0..100 and box 0..200, sx is 2, and bitmap x 50 maps to
        // 25. A scale of 0 is replaced by 1.
        const double bw = double(o.PolyBaseX2) - o.PolyBaseX1, bh = double(o.PolyBaseY2) - o.PolyBaseY1;
        double sx = bw != 0 ? (double(o.x2) - o.x1) / bw : 1, sy = bh != 0 ? (double(o.y2) - o.y1) / bh : 1;
        if (sx == 0) sx = 1;
        if (sy == 0) sy = 1;
        const TPoint q{Rnd((b[0] + o.PolyBaseX1 * sx - o.x1) / sx), Rnd((b[1] + o.PolyBaseY1 * sy - o.y1) / sy)};
        // The new point goes after the first point of the hit segment, and never past the end of
        // the list.
        const size_t at = std::min(size_t(fCurPolylineIntraGrip) + 1, o.PolyPoints.size());
        DoVectorialChanging();
        o.PolyPoints.insert(o.PolyPoints.begin() + ptrdiff_t(at), q);
        if (o.PolyPointsCount() > o.PolyPointsAllocated) o.PolyPointsAllocated = o.PolyPointsCount() * 2;
        fCurPolylineIntraGrip = -1;
        DoVectorialChanged();
        Update();
      }
    }
    if (!polyHit) {
      // A click without a move selects on release. With select-on-press on, it does so only when
      // fSelectOnMouseDown_WasSelected is set.
      if (fGripping == vxgrNone || (fGripping == vxgrTranslation && !moved)) {
        if (!moved && (!fSelectOnMouseDown || fSelectOnMouseDown_WasSelected)) SelectAtPoint(Shift, X, Y, false);
      } else {
        for (int32_t h : fSelObj) {
          TVXVObject& o = *fObjHeap[size_t(h)];
          // After a resize, boxes are put back in order. Lines and polylines are left as they are,
          // since their corners carry direction.
          if (!IsLineKind(o.Kind) && o.Kind != vxkPOLYLINE) VXOrderCorners(o.x1, o.y1, o.x2, o.y2);
        }
        DoVectorialChanged();
      }
    }
    if (Has(mi, miObjectSelect)) {
      double d;
      const int32_t h = FindObjectAt(X, Y, d);
      if (h >= 0) DoObjectClick(h);
    }
    if (fBandSelecting || fVStable > 0) Invalidate();
  }
  // Polyline and angle insertions last over several releases and keep their band. Everything else
  // drops it here.
  if (fInserting != vxkPOLYLINE && fInserting != vxkANGLE) {
    EraseBand();
    fBand = 0;
  }
  fBandSelecting = false;
  fGripping = vxgrNone;
  fCurPolylineGrip = -1;
  if (fInserting == vxkNONE) fVStable = 0;

  // A gesture that changed nothing gives its snapshot back.
  if (!fVectorialChanged && fSavedUndo) {
    if (fObjUndoMode == vxumSeparated) ObjClearUndo();
    else Proc()->ClearUndo();
  }
  fSavedUndo = false;
  double d;
  const int32_t h = FindObjectAt(X, Y, d);
  // Extended objects receive the release only on an exact hit.
  if (h >= 0 && d == 0)
    if (TVXExtendedObject* e = ExtendedOf(fObjHeap[size_t(h)].get())) e->MouseUp(Button, Shift, X, Y);
  if (fShowHint) {
    EraseMeasureHint();
    DrawMeasureHint(X, Y);
  }
}
