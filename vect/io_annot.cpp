// Wang marks as vector objects and back, and the vector-object layers that
// draw annotations, filled into the I/O layer's hooks by the vector-object
// library's start-up.
#include <climits>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/bitmap.h"
#include "io/annotations.h"
#include "io/vect_hooks.h"
#include "platform/utf.h"
#include "vect/io_hooks.h"
#include "vect/vexlanevect.h"

namespace {

// Red goes to the low byte and blue to the third, so a mark colour of red 255, green 0, blue 0
// becomes 0x0000FF.
TColor ToColor(const TVXAnnotRGBQuad& q) { return TColor(q.rgbRed | (q.rgbGreen << 8) | (q.rgbBlue << 16)); }

// Only the low 24 bits of the colour are kept; any bits above them are dropped.
TVXAnnotRGBQuad ToQuad(TColor c) {
  TVXAnnotRGBQuad q;
  q.rgbRed = uint8_t(c & 0xFF);
  q.rgbGreen = uint8_t((c >> 8) & 0xFF);
  q.rgbBlue = uint8_t((c >> 16) & 0xFF);
  return q;
}

// Trunc of a product, kept within int32 (and negatable).
int32_t TruncInt(double v) {
  v = std::trunc(v);
  // NaN fails the comparison and lands here too. The lower bound is -INT32_MAX rather than
  // INT32_MIN, so callers can negate the result without overflow.
  if (!(v > -2147483647.0)) return -INT32_MAX;
  if (v > 2147483647.0) return INT32_MAX;
  return int32_t(v);
}

TVexlaneVect* AsVect(TVXViewHost* Layer) {
  auto* v = dynamic_cast<TVexlaneVect*>(Layer);
  // Each hook below goes through this cast, so a layer of any other class raises EVXException
  // instead of being used.
  if (v == nullptr) throw EVXException("Invalid class typecast");
  return v;
}

// Font and text of a text mark onto memo object h; the text as the layer
// keeps texts, without carriage returns.
void MarkTextToObject(TVexlaneVect* v, int32_t h, const TVXImagingObject& m) {
  TVXVObject* o = v->GetObjRecord(h);
  const TVXAnnotLogFont& mf = m.attrib.lfFont;
  LOGFONTW lf{};
  // Mark heights are scaled by 1000/7500 and negated. A mark height of 150 becomes 150 * 1000 /
  // 7500 = 20, stored as -20. ObjectTextToMark applies the inverse.
  lf.lfHeight = -TruncInt(double(mf.lfHeight) * 1000.0 / 7500.0);
  // Only bold survives. A weight of 600 becomes 400, and 800 becomes 700.
  lf.lfWeight = mf.lfWeight >= 700 ? 700 : 400;
  lf.lfItalic = mf.lfItalic != 0;
  lf.lfUnderline = mf.lfUnderline != 0;
  lf.lfStrikeOut = mf.lfStrikeOut != 0;
  lf.lfCharSet = mf.lfCharSet;
  // The length is bounded by the array, so a face name without a terminator is still read in
  // range. The copy stops one short of LF_FACESIZE, leaving a zero from lf{} as the terminator.
  size_t n = strnlen(mf.lfFaceName, sizeof mf.lfFaceName);
  // The face name is 8-bit ANSI; its characters are taken as Latin-1.
  for (size_t i = 0; i < n && i + 1 < LF_FACESIZE; ++i) lf.lfFaceName[i] = char16_t(uint8_t(mf.lfFaceName[i]));
  o->LogFont = lf;
  o->TextAlign = vxjLeft;
  o->FontLocked = true;
}

// Each mark becomes one object on the layer. Mark types other than 1 and 3 to 10 add nothing.
void ImagingToLayer(const TVXImagingAnnot& Annot, TVXViewHost* Layer) {
  TVexlaneVect* v = AsVect(Layer);
  for (int32_t i = 0; i < Annot.ObjectsCount(); ++i) {
    const TVXImagingObject& m = *Annot.Objects(i);
    const OIAN_MARK_ATTRIBUTES& a = m.attrib;
    // Bounds are read as left, top, right, bottom. Mark points are offsets from the top-left
    // corner.
    const TRect bounds{a.lrBounds[0], a.lrBounds[1], a.lrBounds[2], a.lrBounds[3]};
    const int32_t ox = bounds.Left, oy = bounds.Top;
    TVXVObjectKind kind;
    switch (a.uType) {
      case 1: kind = vxkBITMAP; break;
      case 3: kind = vxkLINE; break;
      case 4: kind = vxkPOLYLINE; break;
      case 5: case 6: kind = vxkBOX; break;
      case 7: case 8: case 9: case 10: kind = vxkMEMO; break;
      default: continue;
    }
    // Every object starts from the mark's bounds and its first colour. The switch below then sets
    // what depends on the type.
    const int32_t h = v->AddNewObject(kind, bounds, ToColor(a.rgbColor1), true);
    TVXVObject* o = v->GetObjRecord(h);
    switch (a.uType) {
      case 1:
        if (m.image) v->SetObjBitmap(h, m.image.get());
        // The record is taken again after SetObjBitmap before the loop goes on; the same happens
        // after SetObjPolylinePoints.
        o = v->GetObjRecord(h);
        break;
      case 3:
      case 4: {
        if (a.uType == 3) {
          // A line mark without its two points stays at its bounds.
          if (m.points.size() >= 2) {
            // The sum is formed in 64 bits and then clamped. A point (10, 5) with bounds starting
            // at (100, 50) lands at (110, 55).
            o->x1 = VXClampCoord(int64_t(m.points[0].x) + ox), o->y1 = VXClampCoord(int64_t(m.points[0].y) + oy);
            o->x2 = VXClampCoord(int64_t(m.points[1].x) + ox), o->y2 = VXClampCoord(int64_t(m.points[1].y) + oy);
          }
        } else {
          std::vector<TPoint> pts;
          for (const TVXAnnotPoint& p : m.points)
            pts.push_back(TPoint{VXClampCoord(int64_t(p.x) + ox), VXClampCoord(int64_t(p.y) + oy)});
          // A polyline mark without points keeps the shape AddNewObject gave it.
          if (!pts.empty()) v->SetObjPolylinePoints(h, pts);
          o = v->GetObjRecord(h);
        }
        o->PenColor = ToColor(a.rgbColor1);
        o->PenStyle = psSolid;
        o->PenWidth = int32_t(a.uLineSize);
        o->BeginShape = vxsNONE;
        o->EndShape = vxsNONE;
        // Highlighting maps to 127 and a plain line to 255. ImagingFromLayer reads anything below
        // 200 back as highlighting, so both values survive a round trip.
        o->Transparency = a.bHighlighting ? 127 : 255;
        break;
      }
      // Type 5 is an outline box: the pen is drawn and the brush is clear.
      case 5:
        o->PenColor = ToColor(a.rgbColor1);
        o->PenWidth = int32_t(a.uLineSize);
        o->PenStyle = psSolid;
        o->BrushStyle = bsClear;
        o->MemoCharsBrushStyle = bsClear;
        o->BoxHighlight = a.bHighlighting != 0;
        break;
      // Type 6 is a filled box: the brush is solid and no pen is drawn.
      case 6:
        o->BrushColor = ToColor(a.rgbColor1);
        o->BrushStyle = bsSolid;
        o->MemoCharsBrushStyle = bsSolid;
        o->PenStyle = psClear;
        o->BoxHighlight = a.bHighlighting != 0;
        break;
      // Type 10 is text on a solid background. The second colour is the text and the first is the
      // background.
      case 10:
        o->PenColor = ToColor(a.rgbColor2);
        o->BrushColor = ToColor(a.rgbColor1);
        o->BrushStyle = bsSolid;
        o->MemoCharsBrushStyle = bsSolid;
        o->MemoBorderStyle = psClear;
        MarkTextToObject(v, h, m);
        v->SetObjText(h, VXUTF8ToUTF16(m.text));
        break;
      // Types 7 to 9 are text without a background. The brush colour is set to white but not
      // drawn.
      default:  // 7, 8, 9
        o->PenColor = ToColor(a.rgbColor1);
        o->BrushColor = 0xFFFFFF;
        o->BrushStyle = bsClear;
        o->MemoCharsBrushStyle = bsClear;
        o->MemoBorderStyle = psClear;
        MarkTextToObject(v, h, m);
        v->SetObjText(h, VXUTF8ToUTF16(m.text));
        break;
    }
  }
  // The layer is updated once, after every mark has been added.
  v->Update();
}

// Font and text of a text or memo object onto a mark.
void ObjectTextToMark(TVexlaneVect* v, int32_t h, TVXImagingObject& m) {
  const TVXVObject* o = v->GetObjRecord(h);
  TVXAnnotLogFont& mf = m.attrib.lfFont;
  if (o->LogFont) {
    const LOGFONTW& lf = *o->LogFont;
    // This is the inverse of the scale in MarkTextToObject. An lfHeight of -20 gives -(-20 * 7.5)
    // = 150.
    mf.lfHeight = -TruncInt(double(lf.lfHeight) * 7.5);
    mf.lfWeight = lf.lfWeight >= 700 ? 700 : 400;
    mf.lfItalic = lf.lfItalic ? 1 : 0;
    mf.lfUnderline = lf.lfUnderline ? 1 : 0;
    mf.lfStrikeOut = lf.lfStrikeOut ? 1 : 0;
    // ANSI: characters beyond Latin-1 become '?'.
    for (size_t i = 0; i < 31 && lf.lfFaceName[i] != 0; ++i)
      mf.lfFaceName[i] = lf.lfFaceName[i] < 256 ? char(uint8_t(lf.lfFaceName[i])) : '?';
  } else {
    // An object without a LogFont sets only the weight; the mark's other font fields stay as the
    // new mark had them.
    mf.lfWeight = 400;
  }
  std::string text;
  for (char c : VXUTF16ToUTF8(o->Text.value_or(std::u16string()))) {
    // Each line feed gains a carriage return before it, so "a\nb" is stored as "a\r\nb".
    if (c == '\n') text += '\r';
    text += c;
  }
  m.text = std::move(text);
}

// The annotation is cleared and rebuilt from the layer's objects in index order. Objects of other
// kinds are dropped with their unused mark.
void ImagingFromLayer(TVXImagingAnnot& Annot, TVXViewHost* Layer) {
  TVexlaneVect* v = AsVect(Layer);
  Annot.Clear();
  for (int32_t i = 0; i < v->ObjectsCount(); ++i) {
    const int32_t h = v->GetObjFromIndex(i);
    const TVXVObject* o = v->GetObjRecord(h);
    auto m = std::make_unique<TVXImagingObject>();
    OIAN_MARK_ATTRIBUTES& a = m->attrib;
    a.dwReserved4 = 1046591;
    a.bVisible = 1;
    TRect r;
    v->GetObjRect(h, r);
    // The rectangle is put in order first, since an object's rectangle may run right to left. Left
    // 200 and Right 50 give bounds from 50 to 200.
    a.lrBounds[0] = std::min(r.Left, r.Right), a.lrBounds[1] = std::min(r.Top, r.Bottom);
    a.lrBounds[2] = std::max(r.Left, r.Right), a.lrBounds[3] = std::max(r.Top, r.Bottom);
    // Points below are stored relative to this corner, the inverse of ImagingToLayer's offsets.
    const int32_t ox = a.lrBounds[0], oy = a.lrBounds[1];
    switch (o->Kind) {
      case vxkLINE:
        a.uType = 3;
        a.rgbColor1 = ToQuad(o->PenColor);
        a.uLineSize = uint32_t(o->PenWidth);
        a.bHighlighting = o->Transparency < 200;
        m->points = {TVXAnnotPoint{VXClampCoord(int64_t(o->x1) - ox), VXClampCoord(int64_t(o->y1) - oy)},
                     TVXAnnotPoint{VXClampCoord(int64_t(o->x2) - ox), VXClampCoord(int64_t(o->y2) - oy)}};
        break;
      case vxkBOX:
        // A box with a clear brush becomes an outline mark in the pen colour. Any other box
        // becomes a filled mark in the brush colour, with no line size.
        if (o->BrushStyle == bsClear) {
          a.uType = 5;
          a.rgbColor1 = ToQuad(o->PenColor);
          a.uLineSize = uint32_t(o->PenWidth);
        } else {
          a.uType = 6;
          a.rgbColor1 = ToQuad(o->BrushColor);
        }
        a.bHighlighting = o->BoxHighlight;
        break;
      case vxkBITMAP:
        a.uType = 1;
        // The mark gets its own copy of the bitmap. An object without a bitmap leaves the mark's
        // image empty.
        if (TVXBitmap* b = v->GetObjBitmap(h)) {
          m->image = std::make_unique<TVXBitmap>();
          m->image->Assign(b);
        }
        break;
      case vxkTEXT:
      case vxkMEMO:
        // Text and memo objects map alike: a clear brush gives type 7, and any other brush gives
        // type 10 with two colours.
        if (o->BrushStyle == bsClear) {
          a.uType = 7;
          a.rgbColor1 = ToQuad(o->PenColor);
        } else {
          a.uType = 10;
          a.rgbColor1 = ToQuad(o->BrushColor);
          a.rgbColor2 = ToQuad(o->PenColor);
        }
        ObjectTextToMark(v, h, *m);
        break;
      case vxkPOLYLINE:
        a.uType = 4;
        a.rgbColor1 = ToQuad(o->PenColor);
        a.uLineSize = uint32_t(o->PenWidth);
        a.bHighlighting = o->Transparency < 200;
        for (int32_t p = 0; p < v->GetObjPolylinePointsCount(h); ++p) {
          const TPoint pt = v->GetObjPolylinePoints(h, p);
          m->points.push_back(TVXAnnotPoint{VXClampCoord(int64_t(pt.X) - ox), VXClampCoord(int64_t(pt.Y) - oy)});
        }
        break;
      default:
        continue;
    }
    Annot.AddObject(std::move(m));
  }
}

std::unique_ptr<TVXViewHost> CreateLayer() {
  // The layer has no owner and draws objects through the graphic renderer rather than the legacy
  // bitmap.
  auto v = std::make_unique<TVexlaneVect>(nullptr);
  v->SetLegacyBitmap(false);
  v->SetObjGraphicRender(true);
  return v;
}

void DrawLayer(TVXViewHost* Layer, TVXBitmap* Target, bool Antialias) {
  AsVect(Layer)->DrawObjectsToBitmap(Target, Antialias, true);
}

}  // namespace

// These four hooks are filled by VXRegisterIOVectHooks, alongside the file and stream loads.
void VXRegisterIOAnnotHooks() {
  VXIOVectHooks.CreateLayer = &CreateLayer;
  VXIOVectHooks.DrawLayer = &DrawLayer;
  VXIOVectHooks.ImagingToLayer = &ImagingToLayer;
  VXIOVectHooks.ImagingFromLayer = &ImagingFromLayer;
}
