// The object accessors: a getter reads the record of the handle, a setter
// writes it and repaints (never for the template, -1).
#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/bitmap.h"
#include "core/geometry.h"
#include "core/sysutils.h"
#include "io/vexlaneio.h"
#include "platform/utf.h"
#include "vect/vexlanevect.h"
#include "winui/gdi.h"

// Each accessor finds the object's record through GetObjRecord and reads or writes one property of
// it; most setters then call Changed(hobj) so the object is repainted, while the polyline and
// angle point setters call Update instead. The macro generates GetObj and SetObj pairs that only
// copy one field. The hand-written methods below keep related fields in step: the rectangle with
// the polyline base frame, the user-data pointer with its owned block, and the text with the edit
// state and its format. Font accessors work only on objects that already hold a LOGFONT. Picture
// setters build a temporary TVXBitmap and pass it to AssignBitmap, and the object's picture is
// later found through its BitmapIdx in fBitmaps.
#define VX_PLAIN_PROP(Type, Name, Field)                     \
  Type TVexlaneVect::GetObj##Name(int32_t hobj) {            \
    return GetObjRecord(hobj)->Field;                        \
  }                                                          \
  void TVexlaneVect::SetObj##Name(int32_t hobj, Type Value) { \
    GetObjRecord(hobj)->Field = Value;                       \
    Changed(hobj);                                           \
  }

VX_PLAIN_PROP(TColor, PenColor, PenColor)
VX_PLAIN_PROP(TPenStyle, PenStyle, PenStyle)
VX_PLAIN_PROP(int32_t, PenWidth, PenWidth)
VX_PLAIN_PROP(TColor, BrushColor, BrushColor)
VX_PLAIN_PROP(TBrushStyle, BrushStyle, BrushStyle)
VX_PLAIN_PROP(bool, BoxHighLight, BoxHighlight)
VX_PLAIN_PROP(TColor, LabelBrushColor, LabelBrushColor)
VX_PLAIN_PROP(TBrushStyle, LabelBrushStyle, LabelBrushStyle)
VX_PLAIN_PROP(TVXLabelPos, LabelPos, LabelPosition)
VX_PLAIN_PROP(TVXLabelBorder, LabelBorder, LabelBorder)
VX_PLAIN_PROP(TVXShape, BeginShape, BeginShape)
VX_PLAIN_PROP(TVXShape, EndShape, EndShape)
VX_PLAIN_PROP(int32_t, ShapeWidth, ShapeWidth)
VX_PLAIN_PROP(int32_t, ShapeHeight, ShapeHeight)
VX_PLAIN_PROP(bool, AspectRatio, AspectRatio)
VX_PLAIN_PROP(TVXRenderOperation, BlendOperation, BlendOperation)
VX_PLAIN_PROP(int32_t, Layer, Layer)
VX_PLAIN_PROP(int32_t, Transparency, Transparency)
VX_PLAIN_PROP(int32_t, ID, ID)
VX_PLAIN_PROP(TVXUnits, RulerUnit, RulerUnit)
VX_PLAIN_PROP(TVXVRulerType, RulerType, RulerType)
VX_PLAIN_PROP(bool, PolylineClosed, PolyClosed)
VX_PLAIN_PROP(bool, FontLocked, FontLocked)
VX_PLAIN_PROP(TVXFontQuality, FontQuality, FontQuality)
VX_PLAIN_PROP(TVXAlignment, TextAlign, TextAlign)
VX_PLAIN_PROP(bool, TextAutoSize, TextAutoSize)
VX_PLAIN_PROP(bool, TextEditable, TextEditable)
VX_PLAIN_PROP(bool, TextMaintainAlignmentOnRotate, MaintainTextAlignmentOnRotate)
VX_PLAIN_PROP(int32_t, MemoLineSpace, LineSpace)
VX_PLAIN_PROP(TColor, MemoBorderColor, MemoBorderColor)
VX_PLAIN_PROP(TPenStyle, MemoBorderStyle, MemoBorderStyle)
VX_PLAIN_PROP(bool, MemoHasBitmap, MemoHasBitmap)
VX_PLAIN_PROP(TBrushStyle, MemoCharsBrushStyle, MemoCharsBrushStyle)
VX_PLAIN_PROP(double, MemoMarginLeft, MemoMarginLeft)
VX_PLAIN_PROP(double, MemoMarginTop, MemoMarginTop)
VX_PLAIN_PROP(double, MemoMarginRight, MemoMarginRight)
VX_PLAIN_PROP(double, MemoMarginBottom, MemoMarginBottom)
VX_PLAIN_PROP(bool, BitmapBorder, BitmapBorder)
VX_PLAIN_PROP(double, ArcStartingAngle, a1)
VX_PLAIN_PROP(double, ArcEndingAngle, a2)
#undef VX_PLAIN_PROP

int32_t TVexlaneVect::GetObjMemoFixedHeight(int32_t hobj) { return GetObjRecord(hobj)->MemoFixedHeight; }
void TVexlaneVect::SetObjMemoFixedHeight(int32_t hobj, int32_t Value) { GetObjRecord(hobj)->MemoFixedHeight = Value; }

// Returns the pointer as stored: either the application's own pointer or, after
// SetObjUserDataLength with a positive length, the data of the object's owned copy.
void* TVexlaneVect::GetObjUserData(int32_t hobj) { return GetObjRecord(hobj)->UserData; }

void TVexlaneVect::SetObjUserData(int32_t hobj, void* Value) {
  TVXVObject* o = GetObjRecord(hobj);
  // A new pointer is the application's again: any owned block is let go.
  if (o->UserDataLength > 0 && Value != o->UserDataBlock.data()) {
    o->UserDataBlock.clear();
    o->UserDataLength = 0;
  }
  // Passing the owned block's data keeps the block and its length; any other pointer is stored as
  // it is with length 0, so the object neither copies nor frees it.
  o->UserData = Value;
  Changed(hobj);
}

int32_t TVexlaneVect::GetObjUserDataLength(int32_t hobj) { return GetObjRecord(hobj)->UserDataLength; }

void TVexlaneVect::SetObjUserDataLength(int32_t hobj, int32_t Value) {
  TVXVObject* o = GetObjRecord(hobj);
  // The order is SetObjUserData with the application's buffer, then this call with its size: the
  // copy reads Value bytes from that pointer, so the buffer must hold at least that many.
  if (Value > 0 && o->UserData) {
    // The object takes the block: it keeps its own copy of Value bytes.
    if (o->UserData != o->UserDataBlock.data()) {
      const uint8_t* p = static_cast<const uint8_t*>(o->UserData);
      o->UserDataBlock.assign(p, p + Value);
    } else {
      // The pointer is already the owned block, so only its size changes: 8 bytes resized to 12
      // keep the 8 and gain 4 zero bytes.
      o->UserDataBlock.resize(size_t(Value));
    }
    // UserData is pointed at the block again because assign or resize may move the vector's
    // storage.
    o->UserData = o->UserDataBlock.data();
    o->UserDataLength = Value;
  } else {
    // A non-positive length or a null pointer drops the owned copy; UserData itself is not touched
    // here.
    o->UserDataBlock.clear();
    o->UserDataLength = 0;
  }
  Changed(hobj);
}

TVXVObjectKind TVexlaneVect::GetObjKind(int32_t hobj) { return GetObjRecord(hobj)->Kind; }

void TVexlaneVect::SetObjKind(int32_t hobj, TVXVObjectKind Value) {
  TVXVObject* o = GetObjRecord(hobj);
  o->Kind = Value;
  // Text, line label and extended objects count as text kinds. Together with rulers, angles and
  // memos they need a font to render, so a missing one is taken from the new-object template
  // fNewObj when it has one.
  const bool texts = Value == vxkTEXT || Value == vxkLINELABEL || Value == vxkEXTENDED;
  if ((texts || Value == vxkRULER || Value == vxkANGLE || Value == vxkMEMO) && !o->LogFont && fNewObj.LogFont)
    o->LogFont = fNewObj.LogFont;
  // Text kinds that hold no text get an empty one instead.
  if (texts && !o->Text) o->Text = std::u16string();
  Changed(hobj);
}

TVXVStyle TVexlaneVect::GetObjStyle(int32_t hobj) { return GetObjRecord(hobj)->Style; }

void TVexlaneVect::SetObjStyle(int32_t hobj, TVXVStyle Value) {
  TVXVObject* o = GetObjRecord(hobj);
  // Clearing the selectable bit deselects the object first; the template (-1) is skipped, and -2
  // is passed on as index ObjHeapCount() - 1.
  if (!(Value & VXVStyleOf(vxvsSelectable)) && hobj != -1) UnSelObject(hobj == -2 ? ObjHeapCount() - 1 : hobj);
  o->Style = Value;
  Changed(hobj);
}

void TVexlaneVect::GetObjRect(int32_t hobj, TRect& Rect) {
  const TVXVObject* o = GetObjRecord(hobj);
  // Corners are returned as stored and are not normalised, so Left may exceed Right.
  Rect = TRect{o->x1, o->y1, o->x2, o->y2};
}

void TVexlaneVect::SetObjRect(int32_t hobj, const TRect& Rect, bool bMaintainAspectRatio) {
  TVXVObject* o = GetObjRecord(hobj);
  TRect r = Rect;
  TVXBitmap* b = o->Kind == vxkBITMAP ? GetObjBitmap(hobj) : nullptr;
  // Only a bitmap object with a non-empty picture is fitted, with VXFitImageRectInRect writing
  // into r a rectangle derived from Rect and the picture's size; otherwise Rect is stored
  // unchanged.
  if (bMaintainAspectRatio && b && b->Width() > 0 && b->Height() > 0)
    VXFitImageRectInRect(b->Width(), b->Height(), Rect, true, true, true, true, 0, false, r);
  o->x1 = r.Left, o->y1 = r.Top, o->x2 = r.Right, o->y2 = r.Bottom;
  Changed(hobj);
}

int32_t TVexlaneVect::GetObjLeft(int32_t hobj) { return GetObjRecord(hobj)->x1; }
int32_t TVexlaneVect::GetObjTop(int32_t hobj) { return GetObjRecord(hobj)->y1; }

void TVexlaneVect::SetObjLeft(int32_t hobj, int32_t Value) {
  TVXVObject* o = GetObjRecord(hobj);
  // Moving keeps the width: with x1 = 10, x2 = 50 and Value 30, x2 becomes 70 and then x1 becomes
  // 30; the shift must use the old x1, hence this order.
  o->x2 += Value - o->x1;
  o->x1 = Value;
  Changed(hobj);
}

void TVexlaneVect::SetObjTop(int32_t hobj, int32_t Value) {
  TVXVObject* o = GetObjRecord(hobj);
  // Same shift as SetObjLeft, on the vertical edges.
  o->y2 += Value - o->y1;
  o->y1 = Value;
  Changed(hobj);
}

int32_t TVexlaneVect::GetObjWidth(int32_t hobj) {
  const TVXVObject* o = GetObjRecord(hobj);
  // Width counts pixels inclusively and ignores corner order: x1 = 10, x2 = 50 gives 41, as does
  // x1 = 50, x2 = 10.
  return std::abs(o->x2 - o->x1) + 1;
}

int32_t TVexlaneVect::GetObjHeight(int32_t hobj) {
  const TVXVObject* o = GetObjRecord(hobj);
  return std::abs(o->y2 - o->y1) + 1;
}

void TVexlaneVect::SetObjWidth(int32_t hobj, int32_t Value) {
  TVXVObject* o = GetObjRecord(hobj);
  // Inverse of GetObjWidth measured from x1: Value 41 with x1 = 10 sets x2 = 50, so for a positive
  // Value x2 ends at or right of x1 whatever order the corners had.
  o->x2 = o->x1 + Value - 1;
  Changed(hobj);
}

void TVexlaneVect::SetObjHeight(int32_t hobj, int32_t Value) {
  TVXVObject* o = GetObjRecord(hobj);
  // Same rule for the height: y2 = y1 + Value - 1.
  o->y2 = o->y1 + Value - 1;
  Changed(hobj);
}

std::string TVexlaneVect::GetObjName(int32_t hobj) {
  const TVXVObject* o = GetObjRecord(hobj);
  // Name is optional; an object without one reads as an empty string.
  return o->Name ? *o->Name : std::string();
}

void TVexlaneVect::SetObjName(int32_t hobj, std::string Value) {
  GetObjRecord(hobj)->Name = std::move(Value);
  Changed(hobj);
}

std::u16string TVexlaneVect::GetObjText(int32_t hobj) {
  const TVXVObject* o = GetObjRecord(hobj);
  return o->Text ? *o->Text : std::u16string();
}

void TVexlaneVect::SetObjText(int32_t hobj, std::u16string Value) {
  TVXVObject* o = GetObjRecord(hobj);
  // The object being edited: its edit ends first, or the editor would put
  // its own text back over this one when it ends.
  if (fTextEditing >= 0 && ResolveHandle(hobj) == fTextEditing) {
    EndTextEdit(false);
    fTextEditing = -1;
    Update();
  }
  // Plain text discards any per-character format, both TextFormatRef and TextFormat, so the new
  // text renders with the object's own font.
  o->TextFormatRef.reset();
  o->TextFormat.clear();
  // Carriage returns are stripped, so "a\r\nb" is stored as "a\nb" and lines are separated by line
  // feeds only.
  Value.erase(std::remove(Value.begin(), Value.end(), u'\r'), Value.end());
  o->Text = std::move(Value);
  // Auto-size stretches the rectangle to fit the new text before the repaint is requested.
  if (o->TextAutoSize) StretchTextRect(hobj);
  Changed(hobj);
}

void TVexlaneVect::SetObjFont(int32_t hobj, TFont* Font) {
  TVXVObject* o = GetObjRecord(hobj);
  LOGFONTW lf{};
  // GetObjectW returns the number of bytes it wrote; a null font or a short read leaves the object
  // unchanged and requests no repaint.
  if (!Font || GetObjectW(Font->Handle(), int(sizeof lf), &lf) < int(sizeof lf)) return;
  o->LogFont = lf;
  o->PenColor = Font->Color();
  Changed(hobj);
}

const LOGFONTW* TVexlaneVect::GetObjLogFont(int32_t hobj) {
  const TVXVObject* o = GetObjRecord(hobj);
  // The pointer refers to the LOGFONT inside the record, not a copy; null means the object has no
  // font.
  return o->LogFont ? &*o->LogFont : nullptr;
}

void TVexlaneVect::SetObjLogFont(int32_t hobj, const LOGFONTW* LogFont) {
  TVXVObject* o = GetObjRecord(hobj);
  // Null clears the font, after which the font getters below return zero or empty and their
  // setters do nothing.
  if (LogFont) o->LogFont = *LogFont;
  else o->LogFont.reset();
  Changed(hobj);
}

int32_t TVexlaneVect::GetObjFontHeight(int32_t hobj) {
  const TVXVObject* o = GetObjRecord(hobj);
  return o->LogFont ? o->LogFont->lfHeight : 0;
}

void TVexlaneVect::SetObjFontHeight(int32_t hobj, int32_t Value) {
  TVXVObject* o = GetObjRecord(hobj);
  if (!o->LogFont) return;
  o->LogFont->lfHeight = Value;
  Changed(hobj);
}

std::string TVexlaneVect::GetObjFontName(int32_t hobj) {
  const TVXVObject* o = GetObjRecord(hobj);
  if (!o->LogFont) return std::string();
  const char16_t* f = o->LogFont->lfFaceName;
  size_t n = 0;
  while (n < LF_FACESIZE && f[n]) ++n;
  return VXUTF16ToUTF8(std::u16string(f, n));
}

void TVexlaneVect::SetObjFontName(int32_t hobj, std::string Value) {
  TVXVObject* o = GetObjRecord(hobj);
  if (!o->LogFont) return;
  std::u16string w = VXUTF8ToUTF16(Value);
  // At most LF_FACESIZE - 1 UTF-16 units are kept so a terminator remains, and the array is zeroed
  // first so no tail of a longer old name survives.
  if (w.size() > LF_FACESIZE - 1) w.resize(LF_FACESIZE - 1);
  std::fill(std::begin(o->LogFont->lfFaceName), std::end(o->LogFont->lfFaceName), u'\0');
  std::copy(w.begin(), w.end(), o->LogFont->lfFaceName);
  Changed(hobj);
}

double TVexlaneVect::GetObjFontAngle(int32_t hobj) {
  const TVXVObject* o = GetObjRecord(hobj);
  // lfEscapement is in tenths of a degree: 455 reads as 45.5.
  return o->LogFont ? o->LogFont->lfEscapement / 10.0 : 0;
}

void TVexlaneVect::SetObjFontAngle(int32_t hobj, double Value) {
  TVXVObject* o = GetObjRecord(hobj);
  if (!o->LogFont) return;
  // The value is scaled to tenths, clamped to the int32 range and truncated toward zero: 12.34
  // becomes 123, which reads back as 12.3.
  o->LogFont->lfEscapement = int32_t(std::clamp(Value * 10, -2147483648.0, 2147483647.0));
  Changed(hobj);
}

TFontStyles TVexlaneVect::GetObjFontStyles(int32_t hobj) {
  const TVXVObject* o = GetObjRecord(hobj);
  return o->LogFont ? VXLogFontWStyles(&*o->LogFont) : TFontStyles(0);
}

void TVexlaneVect::SetObjFontStyles(int32_t hobj, TFontStyles Value) {
  TVXVObject* o = GetObjRecord(hobj);
  if (!o->LogFont) return;
  // The flags are bit positions given by the fs values. Bold maps only to weight 700 and plain to
  // 400, so any other weight set earlier is replaced.
  o->LogFont->lfWeight = (Value & (1u << fsBold)) ? 700 : 400;
  o->LogFont->lfItalic = (Value & (1u << fsItalic)) ? 1 : 0;
  o->LogFont->lfUnderline = (Value & (1u << fsUnderline)) ? 1 : 0;
  o->LogFont->lfStrikeOut = (Value & (1u << fsStrikeOut)) ? 1 : 0;
  Changed(hobj);
}

double TVexlaneVect::GetObjTextCurveCharRot(int32_t hobj) { return GetObjRecord(hobj)->CurvedCharRot / 10.0; }

void TVexlaneVect::SetObjTextCurveCharRot(int32_t hobj, double Value) {
  // Stored in tenths like the escapement; the stored value -10 (-1.0 degree) is the one
  // RenderCurvedText takes as following the path direction.
  GetObjRecord(hobj)->CurvedCharRot = int32_t(std::clamp(Value * 10, -2147483648.0, 2147483647.0));
  Changed(hobj);
}

// Returns a pointer into the record, so callers edit the shadow in place with no repaint.
TVXVSoftShadow* TVexlaneVect::GetObjSoftShadow(int32_t hobj) { return &GetObjRecord(hobj)->softShadow; }
TVXExtendedObject* TVexlaneVect::GetObjExtendedObject(int32_t hobj) {
  return GetObjRecord(hobj)->extendedObject.Ptr.get();
}
int32_t TVexlaneVect::GetObjPolylinePointsCount(int32_t hobj) { return GetObjRecord(hobj)->PolyPointsCount(); }

TPoint TVexlaneVect::GetObjPolylinePoints(int32_t hobj, int32_t index) {
  const TVXVObject* o = GetObjRecord(hobj);
  // An index outside 0 to count - 1 yields (-1, -1) instead of failing.
  if (index < 0 || index >= o->PolyPointsCount()) return TPoint{-1, -1};
  const TPoint p = o->PolyPoints[size_t(index)];
  // Points are stored in the PolyBase frame set with them and mapped linearly onto the current
  // rectangle: base X 0..100 and rectangle x1 10, x2 60 give sx = 0.5, so stored X 40 is returned
  // as 40 * 0.5 + 10 = 30.
  const double bw = double(o->PolyBaseX2) - o->PolyBaseX1, bh = double(o->PolyBaseY2) - o->PolyBaseY1;
  // A base of zero width cannot be scaled, so the scale is 1 and the point is only shifted.
  const double sx = bw != 0 ? (double(o->x2) - o->x1) / bw : 1;
  const double sy = bh != 0 ? (double(o->y2) - o->y1) / bh : 1;
  auto sat = [](double v) { return v == v ? int32_t(std::clamp(v, -2147483648.0, 2147483647.0)) : 0; };
  return TPoint{sat(std::nearbyint((double(p.X) - o->PolyBaseX1) * sx) + o->x1),
                sat(std::nearbyint((double(p.Y) - o->PolyBaseY1) * sy) + o->y1)};
}

void TVexlaneVect::SetObjPolylinePoints(int32_t hobj, const std::vector<TPoint>& Points) {
  TVXVObject* o = GetObjRecord(hobj);
  o->PolyPoints.clear();
  o->PolyPointsAllocated = 0;
  int32_t l = 1000000, t = 1000000, r = -1000000, b = -1000000;
  for (const TPoint& p : Points) {
    // Only adjacent repeats are dropped: [(0,0),(0,0),(5,5)] stores two points.
    if (!o->PolyPoints.empty() && o->PolyPoints.back() == p) continue;
    if (int32_t(o->PolyPoints.size()) >= o->PolyPointsAllocated)
      o->PolyPointsAllocated = (int32_t(o->PolyPoints.size()) + 1) * 2;
    o->PolyPoints.push_back(p);
    l = std::min(l, p.X), t = std::min(t, p.Y), r = std::max(r, p.X), b = std::max(b, p.Y);
  }
  // The rectangle and the base frame both take the points' bounds, so GetObjPolylinePoints returns
  // the points unchanged until the rectangle is moved or resized.
  o->x1 = l, o->y1 = t, o->x2 = r, o->y2 = b;
  o->PolyBaseX1 = l, o->PolyBaseY1 = t, o->PolyBaseX2 = r, o->PolyBaseY2 = b;
  Update();
}

TPoint TVexlaneVect::GetObjAnglePoints(int32_t hobj, int32_t index) {
  const TVXVObject* o = GetObjRecord(hobj);
  if (index < 0 || index > 2) throw EVXException("Invalid object index");
  return o->AnglePoints[index];
}

void TVexlaneVect::SetObjAnglePoints(int32_t hobj, const std::vector<TPoint>& Points) {
  TVXVObject* o = GetObjRecord(hobj);
  if (Points.size() != 3) throw EVXException("Invalid Points array size");
  for (int i = 0; i < 3; ++i) o->AnglePoints[i] = Points[size_t(i)];
  const TPoint m = Points[1];
  // The rectangle is centred on the middle point, with half sizes from it to the larger outer
  // coordinate: middle (50,50) and arms (10,80), (90,20) give hw 40, hh 30 and the rectangle
  // (10,20)-(90,80). The 64-bit differences cannot overflow before VXClampCoord.
  const int64_t hw = std::abs(int64_t(m.X) - std::max(Points[0].X, Points[2].X));
  const int64_t hh = std::abs(int64_t(m.Y) - std::max(Points[0].Y, Points[2].Y));
  o->x1 = VXClampCoord(m.X - hw), o->y1 = VXClampCoord(m.Y - hh);
  o->x2 = VXClampCoord(m.X + hw), o->y2 = VXClampCoord(m.Y + hh);
  Update();
}

// ---------------------------------------------------------------------------
// Pictures

TVXBitmap* TVexlaneVect::GetObjBitmap(int32_t hobj) {
  const TVXVObject* o = GetObjRecord(hobj);
  // BitmapIdx selects an entry of fBitmaps; a negative or out-of-range index means no picture and
  // gives null.
  if (o->BitmapIdx < 0 || o->BitmapIdx >= int32_t(fBitmaps.size())) return nullptr;
  return fBitmaps[size_t(o->BitmapIdx)].fBitmap.get();
}

void TVexlaneVect::SetObjBitmap(int32_t hobj, TVXBitmap* Value) {
  AssignBitmap(*GetObjRecord(hobj), Value);
  Changed(hobj);
}

void TVexlaneVect::ObjSetTBitmap(int32_t hobj, TBitmap* bmp) {
  if (!bmp) {
    SetObjBitmap(hobj, nullptr);
    return;
  }
  // The TBitmap is copied into a local TVXBitmap that is destroyed when this returns.
  TVXBitmap wrap;
  wrap.CopyFromTBitmap(bmp);
  SetObjBitmap(hobj, &wrap);
}

TVXBitmap* TVexlaneVect::GetObjBitmapAlpha(int32_t hobj) {
  TVXBitmap* b = GetObjBitmap(hobj);
  return b ? b->AlphaChannel() : nullptr;
}

void TVexlaneVect::SetObjBitmapAlpha(int32_t hobj, TVXBitmap* Value) {
  TVXBitmap* b = GetObjBitmap(hobj);
  // With no picture or a null source nothing changes and no repaint is requested.
  if (!b || !Value) return;
  b->AlphaChannel()->Assign(Value);
  Changed(hobj);
}

void TVexlaneVect::SetObjBitmapICO(int32_t hobj, int32_t ico, int32_t iwidth, int32_t iheight) {
  GetObjRecord(hobj);
  // Icons are built only for sizes 1 to 256 on each side; other sizes return with no change.
  if (iwidth <= 0 || iheight <= 0 || iwidth > 256 || iheight > 256) return;
  TVXBitmap b;
  SystemIconPicture(b, ico, iwidth, iheight);
  SetObjBitmap(hobj, &b);
}

bool TVexlaneVect::SetObjBitmapFromFile(int32_t hobj, const std::string& FileName) {
  GetObjRecord(hobj);
  TVXBitmap b;
  std::unique_ptr<TVexlaneIO> io = TVexlaneIO::CreateFromBitmap(&b);
  // Loader exceptions derived from std::exception become false, leaving the object's picture as it
  // was.
  try {
    io->LoadFromFile(FileName, int32_t(-1));
  } catch (const std::exception&) {
    return false;
  }
  // A load that was aborted or gave an empty picture also returns false without touching the
  // object.
  if (io->Aborting() || b.IsEmpty()) return false;
  AssignBitmap(*GetObjRecord(hobj), &b);
  return true;
}

bool TVexlaneVect::SetObjBitmapFromStream(int32_t hobj, TStream* Stream, int32_t FileFormat) {
  GetObjRecord(hobj);
  TVXBitmap b;
  std::unique_ptr<TVexlaneIO> io = TVexlaneIO::CreateFromBitmap(&b);
  // Same outcome rules as SetObjBitmapFromFile, with FileFormat passed to the loader.
  try {
    io->LoadFromStreamFormat(Stream, FileFormat);
  } catch (const std::exception&) {
    return false;
  }
  if (io->Aborting() || b.IsEmpty()) return false;
  AssignBitmap(*GetObjRecord(hobj), &b);
  return true;
}
