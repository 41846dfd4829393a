// Drawing the objects: over the viewer's rendering (in client coordinates,
// per layer when objects are anchored to layers) and into bitmaps (in image
// coordinates). An object that needs blending (transparency of a text or
// memo, a blend operation, a highlight box, a target with an alpha channel)
// is drawn into an off-screen bitmap with a grey mask of its coverage and
// merged; every other object is drawn straight onto the target.
#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <cstring>

#include "core/bitmap.h"
#include "core/canvas.h"
#include "core/gdiplus.h"
#include "core/geometry.h"
#include "core/settings.h"
#include "gui/extctrls.h"
#include "proc/filters.h"
#include "vect/extended.h"
#include "vect/vexlanevect.h"
#include "winui/gdi.h"
#include "winui/win_input.h"

namespace {

// Toward zero, saturated to 32 bits; not a number gives 0.
int32_t Trunc(double v) { return v == v ? int32_t(std::clamp(v, -2147483648.0, 2147483647.0)) : 0; }

// Extends R to take in (x, y). A plim reset to the inverted 2000000000/-2000000000 rectangle
// becomes exactly the point on its first Grow.
void Grow(TRect& R, int32_t x, int32_t y) {
  R.Left = std::min(R.Left, x), R.Top = std::min(R.Top, y);
  R.Right = std::max(R.Right, x), R.Bottom = std::max(R.Bottom, y);
}

// R grown by G on every side, in 64 bits and held to 32-bit coordinates.
TRect Grown(const TRect& R, int64_t G) {
  // Example: Left INT32_MIN+1 grown by 4 stays at INT32_MIN.
  auto c = [](int64_t v) { return int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); };
  return TRect{c(int64_t(R.Left) - G), c(int64_t(R.Top) - G), c(int64_t(R.Right) + G), c(int64_t(R.Bottom) + G)};
}

// The same level in all three channels: 128 gives 0x808080. In mask mode the level is the object's
// transparency, so it records coverage.
TColor Grey(int32_t T) {
  const int32_t g = std::clamp(T, 0, 255);
  return TColor(g | (g << 8) | (g << 16));
}

}  // namespace

TVexlaneVect::TVXCanvasPair::TVXCanvasPair() = default;
TVexlaneVect::TVXCanvasPair::~TVXCanvasPair() = default;

// ---------------------------------------------------------------------------
// Line ends

bool VXLineEndShape(TVXShape Shape, TPoint P, TPoint Q, int32_t BaseWidth, int32_t Length, TPoint Out[3]) {
  // Only the two arrow shapes give a triangle; any other shape returns false and Out is left
  // untouched.
  if (Shape != vxsINARROW && Shape != vxsOUTARROW) return false;
  const double dx = double(Q.X) - P.X, dy = double(Q.Y) - P.Y, len = std::hypot(dx, dy);
  if (len == 0) return false;  // ends that coincide have no direction
  // (ux, uy) is the unit direction from P to Q, and (nx, ny) its normal.
  const double ux = dx / len, uy = dy / len, nx = -uy, ny = ux;
  auto at = [](TPoint From, double k, double vx, double vy) {
    return TPoint{From.X + Trunc(k * vx), From.Y + Trunc(k * vy)};
  };
  const TPoint A = at(P, Length, ux, uy);
  // BaseWidth / 2 is integer division before the conversion: 7 gives 3.0.
  const double half = BaseWidth / 2;
  // Example: P(0,0), Q(100,0), BaseWidth 10, Length 20 give A(20,0). An in-arrow gives
  // (0,5),(0,-5),(20,0): base at P, tip inside the line. An out-arrow gives (20,5),(20,-5),(0,0):
  // tip at P.
  if (Shape == vxsINARROW) {
    Out[0] = at(P, half, nx, ny), Out[1] = at(P, -half, nx, ny), Out[2] = A;
  } else {
    Out[0] = at(A, half, nx, ny), Out[1] = at(A, -half, nx, ny), Out[2] = P;
  }
  return true;
}

// ---------------------------------------------------------------------------

bool TVexlaneVect::DrawOneObject(int32_t h, TVXBitmap* Target, bool Screen, int32_t Layer, bool AntiAlias,
                                 bool MaskMode, TVXCanvasPair* Canvas, bool Clip) {
  // Returns false when nothing is drawn: all objects hidden, another layer's object, invisible, or
  // off the target. Callers skip the coverage pass and merging on false.
  if (fAllObjectsHidden) return false;
  TVXVObject& o = *fObjHeap[size_t(h)];
  // Layer -1 draws objects of every layer.
  if (fObjAnchorToLayers && Layer >= 0 && o.Layer != Layer) return false;
  if (!(o.Style & VXVStyleOf(vxvsVisible))) return false;
  const int32_t e = fDrawFactor;  // the supersampling factor
  // Zoom percent over 100, times the factor. Zoom 200 with factor 2 gives 4; an image target uses
  // the factor alone.
  const double zx = (Screen ? ZoomX() / 100 : 1) * e, zy = (Screen ? ZoomY() / 100 : 1) * e;
  const TVXLayer* L = nullptr;
  if (Screen && fObjAnchorToLayers && o.Layer >= 0 && o.Layer < LayersCount()) L = Layers(o.Layer);
  // Coordinates one past the edge of 32 bits (x2 + 1) and their multiples
  // by the supersampling factor stay at the edge.
  auto at32 = [](int64_t v) { return int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); };
  // Clamped to 32 bits, mapped through the object's layer or the viewer when on screen, multiplied
  // by the factor, and clamped again.
  auto mx = [&](int64_t x) {
    const int32_t b = at32(x);
    return at32(int64_t(e) * (!Screen ? b : L ? ConvXBmp2Scr(L, b) : XBmp2Scr(b)));
  };
  auto my = [&](int64_t y) {
    const int32_t b = at32(y);
    return at32(int64_t(e) * (!Screen ? b : L ? ConvYBmp2Scr(L, b) : YBmp2Scr(b)));
  };
  int32_t X1 = mx(o.x1), Y1 = my(o.y1), X2 = mx(o.x2), Y2 = my(o.y2);
  // A zoomed picture's right and bottom edges end one pixel before the next source pixel's screen
  // position. If pixel 10 maps to 40 and pixel 11 to 44, X2 becomes 43.
  if ((o.Kind == vxkBITMAP) && (zx != 1 || zy != 1)) {
    if (zx != 1) X2 = mx(int64_t(o.x2) + 1) - 1;
    if (zy != 1) Y2 = my(int64_t(o.y2) + 1) - 1;
  }
  const int32_t pen = o.BoxHighlight ? 1 : o.PenWidth;
  // With fZoomObjectsWidth the pen scales by the smaller zoom, rounded up and at least 1. Pen 3 at
  // zoom 0.5 gives 2; pen 1 at 0.25 gives 1.
  const int32_t pw =
      fZoomObjectsWidth ? int32_t(std::min(std::ceil(std::max(std::min(zx, zy) * pen, 1.0)), double(INT32_MAX))) : pen;
  // Only what meets the target is drawn.
  if (Screen && o.Kind != vxkPOLYLINE && o.Kind != vxkANGLE) {
    // Polylines and angles are never culled here, as their points can lie outside the corner box.
    // The box grows by twice the pen so edge strokes still count.
    const TRect g = Grown(TRect{std::min(X1, X2), std::min(Y1, Y2), std::max(X1, X2), std::max(Y1, Y2)}, 2 * int64_t(pw));
    if (g.Right < 0 || g.Bottom < 0 || g.Left >= Target->Width() || g.Top >= Target->Height()) return false;
  }
  const TColor penColor = MaskMode ? Grey(o.Transparency) : o.PenColor;
  const TColor brushColor = MaskMode ? Grey(o.Transparency) : o.BrushColor;
  // In mask mode everything is drawn opaque in the grey of its transparency, so the grey itself is
  // the coverage.
  const int32_t transparency = MaskMode ? 255 : o.Transparency;
  const double zoom = std::min(zx, zy);
  // A polyline's points mapped into its box.
  auto polyPoints = [&]() {
    std::vector<TPoint> r;
    // No points for an empty list, or a base box whose corners coincide.
    if (o.PolyPoints.empty() || (o.PolyBaseX1 == o.PolyBaseX2 && o.PolyBaseY1 == o.PolyBaseY2)) return r;
    const double bw = double(o.PolyBaseX2) - o.PolyBaseX1, bh = double(o.PolyBaseY2) - o.PolyBaseY1;
    // Each base axis maps onto the object's box; a zero-width axis keeps scale 1. Example: base x
    // 0..100, object x 50..250 give sx 2, so q.X 30 lands at 50 + 60 = 110 before mapping.
    const double sx = bw != 0 ? (double(o.x2) - o.x1) / bw : 1, sy = bh != 0 ? (double(o.y2) - o.y1) / bh : 1;
    for (const TPoint& q : o.PolyPoints)
      r.push_back(TPoint{mx(Trunc(o.x1 + std::nearbyint((double(q.X) - o.PolyBaseX1) * sx))),
                         my(Trunc(o.y1 + std::nearbyint((double(q.Y) - o.PolyBaseY1) * sy)))});
    return r;
  };
  // The triangles of a line's ends.
  auto lineEnds = [&](std::vector<std::array<TPoint, 3>>& Out) {
    // The arrow's base width and length scale with zoom.
    const int32_t bw = Trunc(o.ShapeWidth * zx), bl = Trunc(o.ShapeHeight * zy);
    std::array<TPoint, 3> tri;
    const TPoint a{X1, Y1}, b{X2, Y2};
    if (VXLineEndShape(o.BeginShape, a, b, bw, bl, tri.data())) Out.push_back(tri);
    // The end shape is built from b toward a, so its direction runs back along the line.
    if (VXLineEndShape(o.EndShape, b, a, bw, bl, tri.data())) Out.push_back(tri);
  };

  // The canvas: one of each kind serves a whole drawing loop on a target,
  // through GDI+ for antialiased or transparent drawing, else through GDI.
  const bool smooth = AntiAlias && fObjAntialias && !fFastDrawing;
  // GDI+ serves smooth or transparent drawing. The pair keeps one canvas of each kind. Without a
  // Canvas argument, own lives only for this call.
  const bool gdiplus = smooth || transparency < 255;
  TVXCanvasPair own;
  TVXCanvasPair& pair = Canvas ? *Canvas : own;
  std::unique_ptr<TVXCanvas>& holder = gdiplus ? pair.GDIPlus : pair.GDI;
  // A canvas is bound to the target's canvas when it is made, so a pair must serve only one
  // target. DrawObjectsLoop keeps a pair per bitmap and resets them when its caches are
  // reallocated.
  if (!holder) holder = std::make_unique<TVXCanvas>(Target->Canvas(), smooth, gdiplus);
  TVXCanvas& c = *holder;
  TVXPen* p = c.Pen();
  TVXBrush* br = c.Brush();
  auto setPenAndBrush = [&]() {
    p->SetStyle(o.PenStyle);
    p->SetWidth(float(pw));
    p->SetMode(pmCopy);
    p->SetColor(penColor);
    p->SetTransparency(transparency);
    br->SetColor(brushColor);
    br->SetStyle(o.BrushStyle);
    br->SetTransparency(transparency);
  };
  setPenAndBrush();

  // The clipping canvas: drawing (the handlers' too) reaches only the
  // object's bounds grown by twice its pen width. The bounds are its
  // corners and whatever its kind draws beyond them: the measured box of a
  // text, a line label, a ruler or an angle, a polyline's points, the
  // shapes at a line's ends.
  HDC dc = Target->Canvas()->Handle();
  // Restores the DC's clip on every exit, exceptions from handlers included. HadClip tells a saved
  // region apart from having none, which is restored by selecting null.
  struct TClipState {
    HDC DC = nullptr;
    HRGN Saved = nullptr;
    bool HadClip = false;
    ~TClipState() {
      if (!DC) return;
      SelectClipRgn(DC, HadClip ? Saved : nullptr);
      DeleteObject(Saved);
    }
  } clipState;
  if (Clip) {
    TRect b{std::min(X1, X2), std::min(Y1, Y2), std::max(X1, X2), std::max(Y1, Y2)};
    auto add = [&](int32_t x, int32_t y) { Grow(b, x, y); };
    // The next-pixel corner is included, since boxes, ellipses and arcs are drawn out to x2+1,
    // y2+1.
    add(mx(int64_t(o.x2) + 1), my(int64_t(o.y2) + 1));
    if (o.Kind == vxkPOLYLINE)
      for (const TPoint& q : polyPoints()) add(q.X, q.Y);
    if (o.Kind == vxkLINE || o.Kind == vxkLINELABEL) {
      std::vector<std::array<TPoint, 3>> ends;
      lineEnds(ends);
      for (const auto& tri : ends)
        for (const TPoint& q : tri) add(q.X, q.Y);
    }
    if (o.Kind == vxkTEXT || o.Kind == vxkLINELABEL || o.Kind == vxkRULER || o.Kind == vxkANGLE) {
      // Measured: the renderer run on a canvas that draws nothing.
      const TRect keepPlim = o.plim, keepLabel = o.DrawnLabelBox;
      o.plim = TRect{2000000000, 2000000000, -2000000000, -2000000000};
      TVXEmptyCanvas m;
      m.Pen()->SetStyle(o.PenStyle);
      m.Pen()->SetWidth(float(pw));
      HDC mdc = m.Handle();
      if (o.Kind == vxkTEXT) RenderText(o, m, mdc, X1, Y1, X2, Y2, zoom, penColor);
      if (o.Kind == vxkLINELABEL) RenderLineLabel(o, m, mdc, X1, Y1, X2, Y2, zoom, penColor, Screen);
      if (o.Kind == vxkRULER) RenderRuler(o, m, mdc, X1, Y1, X2, Y2, zoom, zx, zy, penColor);
      if (o.Kind == vxkANGLE) RenderAngle(o, m, mdc, [&](TPoint q) { return TPoint{mx(q.X), my(q.Y)}; }, zoom, penColor);
      // A plim still inverted means the renderer grew nothing, and nothing is added.
      if (o.plim.Left <= o.plim.Right) add(o.plim.Left, o.plim.Top), add(o.plim.Right, o.plim.Bottom);
      o.plim = keepPlim, o.DrawnLabelBox = keepLabel;
    }
    // r may come out empty when the grown bounds lie wholly off the target.
    const TRect r = ClipToTarget(Grown(b, 2 * int64_t(pw)), Target);
    clipState.DC = dc;
    clipState.Saved = CreateRectRgn(0, 0, 0, 0);
    // GetClipRgn returns 1 only when the DC has a clip region.
    clipState.HadClip = GetClipRgn(dc, clipState.Saved) == 1;
    // The right and bottom of IntersectClipRect are exclusive, hence +1. An empty r clips to
    // nothing, so nothing is drawn.
    if (r.Left <= r.Right && r.Top <= r.Bottom) IntersectClipRect(dc, r.Left, r.Top, r.Right + 1, r.Bottom + 1);
    else IntersectClipRect(dc, 0, 0, 0, 0);
    // DrawObjectsLoop reads this after the coverage pass to widen the area it clears.
    fClipBounds = r;
  }

  // plim grows to the bounds of what is drawn. The caller merges and clears by it, so every
  // drawing step below grows it too.
  o.plim = TRect{2000000000, 2000000000, -2000000000, -2000000000};
  o.pwidth = pw;
  bool handled = false;
  const TRect box{X1, Y1, X2, Y2};
  if (OnBeforeDrawObject) {
    OnBeforeDrawObject(this, h, Target, &c, box, MaskMode, handled);
    setPenAndBrush();  // whatever the handler drew with
  }
  // The corners always count, even when a handler drew the object.
  Grow(o.plim, X1, Y1);
  Grow(o.plim, X2, Y2);
  if (!handled) {
    // A memo's picture is left out of the coverage pass, while a bitmap object's coverage comes
    // from DrawObjectBitmap.
    if (o.Kind == vxkBITMAP || (o.Kind == vxkMEMO && o.MemoHasBitmap && !MaskMode))
      DrawObjectBitmap(o, Target, X1, Y1, X2, Y2, pw, MaskMode, penColor);
    switch (o.Kind) {
      case vxkLINE:
      case vxkLINELABEL: {
        p->SetLineJoin(vxljRound);
        c.DrawLine(X1, Y1, X2, Y2);
        std::vector<std::array<TPoint, 3>> ends;
        lineEnds(ends);
        for (const auto& tri : ends) {
          c.Polygon(tri);
          for (const TPoint& q : tri) Grow(o.plim, q.X, q.Y);
        }
        break;
      }
      case vxkBOX:
        p->SetLineJoin(vxljMiter);
        if (o.BoxHighlight) {
          HighlightBox(Target, X1, Y1, X2, Y2, MaskMode ? Grey(o.Transparency) : o.BrushColor, MaskMode);
        } else {
          // The far corner passed is the start of the next pixel, so the box covers x2 and y2
          // themselves.
          c.Rectangle(X1, Y1, mx(int64_t(o.x2) + 1), my(int64_t(o.y2) + 1));
          Grow(o.plim, mx(int64_t(o.x2) + 1), my(int64_t(o.y2) + 1));
        }
        break;
      case vxkELLIPSE:
        c.Ellipse(X1, Y1, mx(int64_t(o.x2) + 1), my(int64_t(o.y2) + 1));
        Grow(o.plim, mx(int64_t(o.x2) + 1), my(int64_t(o.y2) + 1));
        break;
      case vxkARC: {
        // Start and end lie on the ellipse at angles a1 and a2, in radians. With X 0..100 and Y
        // 0..50, angle 0 gives (100,25).
        const double rx = (double(X2) - X1) / 2, ry = (double(Y2) - Y1) / 2;
        auto P = [&](double a) { return TPoint{X1 + Trunc(rx + std::cos(a) * rx), Y1 + Trunc(ry + std::sin(a) * ry)}; };
        const TPoint s = P(o.a1), f = P(o.a2);
        c.Arc(X1, Y1, mx(int64_t(o.x2) + 1), my(int64_t(o.y2) + 1), s.X, s.Y, f.X, f.Y);
        Grow(o.plim, mx(int64_t(o.x2) + 1), my(int64_t(o.y2) + 1));
        break;
      }
      case vxkPOLYLINE: {
        p->SetLineJoin(vxljRound);
        std::vector<TPoint> pts = polyPoints();
        if (pts.empty()) break;
        // DrawnPoints are kept for point editing. After drawing they are divided by the factor, so
        // PaintToEx marks them in target pixels.
        o.DrawnPoints = std::move(pts);
        for (const TPoint& d : o.DrawnPoints) Grow(o.plim, d.X, d.Y);
        if (int32_t(o.DrawnPoints.size()) > o.DrawnPointsAllocated)
          o.DrawnPointsAllocated = int32_t(o.DrawnPoints.size()) * 2;
        if (o.PolyClosed) c.Polygon(o.DrawnPoints);
        else c.Polyline(o.DrawnPoints);
        if (e > 1)
          for (TPoint& d : o.DrawnPoints) d = TPoint{d.X / e, d.Y / e};
        break;
      }
      case vxkTEXT:
        p->SetLineJoin(vxljMiter);
        if (h == fTextEditing && Screen) {
          // The editor stands there: a frame marks its place.
          br->SetStyle(bsClear);
          c.Rectangle(X1 - 1, Y1 - 1, X2 + 1, Y2 + 1);
        } else {
          RenderText(o, c, dc, X1, Y1, X2, Y2, zoom, penColor);
        }
        break;
      case vxkMEMO:
        p->SetLineJoin(vxljMiter);
        // A memo being edited is not drawn.
        if (h != fTextEditing) RenderMemo(o, c, X1, Y1, zy, MaskMode);
        break;
      case vxkRULER:
        p->SetLineJoin(vxljMiter);
        RenderRuler(o, c, dc, X1, Y1, X2, Y2, zoom, zx, zy, penColor);
        break;
      case vxkANGLE:
        p->SetLineJoin(vxljMiter);
        RenderAngle(o, c, dc, [&](TPoint q) { return TPoint{mx(q.X), my(q.Y)}; }, zoom, penColor);
        break;
      case vxkEXTENDED:
        // Extended objects draw straight onto Target, not through the canvas c.
        if (o.extendedObject.Ptr) o.extendedObject.Ptr->Draw(Target, X1, Y1, X2, Y2, MaskMode, zx, zy);
        break;
      default:
        break;
    }
    // The label is drawn after the line and its ends, over them.
    if (o.Kind == vxkLINELABEL) RenderLineLabel(o, c, dc, X1, Y1, X2, Y2, zoom, penColor, Screen);
  }
  // Runs even when the before-handler took over the drawing.
  if (OnAfterDrawObject) OnAfterDrawObject(this, h, Target, &c, box, MaskMode, handled);
  // Callers reset this count before a drawing run and restore it around coverage passes, so each
  // object counts once.
  ++fObjDrawed;
  return true;
}

// An R wholly outside the target comes back with Left > Right or Top > Bottom; callers test for
// that.
TRect TVexlaneVect::ClipToTarget(TRect R, const TVXBitmap* Target) {
  const int32_t W = Target->Width(), H = Target->Height();
  R.Left = std::max(R.Left, 0), R.Top = std::max(R.Top, 0);
  R.Right = std::min(R.Right, W - 1), R.Bottom = std::min(R.Bottom, H - 1);
  return R;
}

// Set (mask mode) writes Color over the box. Otherwise each channel is ANDed with it, so white
// leaves pixels as they are. Example: colour bytes b 0, g 255, r 255 turn (b200,g100,r50) into
// (0,100,50).
void TVexlaneVect::HighlightBox(TVXBitmap* Target, int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, TColor Color,
                                bool Set) {
  const int32_t l = std::max(0, std::min(X1, X2)), r = std::min(Target->Width() - 1, std::max(X1, X2));
  const int32_t t = std::max(0, std::min(Y1, Y2)), b = std::min(Target->Height() - 1, std::max(Y1, Y2));
  // TRGB holds b, g, r in that order; TColor keeps red in its low byte and blue in its third.
  const TRGB c{uint8_t(Color >> 16), uint8_t(Color >> 8), uint8_t(Color)};
  for (int32_t y = t; y <= b; ++y)
    for (int32_t x = l; x <= r; ++x) {
      TRGB p = Target->Pixels_vx24RGB(x, y);
      p = Set ? c : TRGB{uint8_t(p.b & c.b), uint8_t(p.g & c.g), uint8_t(p.r & c.r)};
      Target->SetPixels_vx24RGB(x, y, p);
    }
}

void TVexlaneVect::DrawObjectBitmap(TVXVObject& o, TVXBitmap* Target, int32_t X1, int32_t Y1, int32_t X2, int32_t Y2,
                                    int32_t pw, bool MaskMode, TColor PenColor) {
  // A bad index or a null bitmap draws nothing.
  if (o.BitmapIdx < 0 || o.BitmapIdx >= int32_t(fBitmaps.size()) || !fBitmaps[size_t(o.BitmapIdx)].fBitmap) return;
  TVXBitmap* b = fBitmaps[size_t(o.BitmapIdx)].fBitmap.get();
  // Sizes are inclusive: X1 10, X2 19 give w 10.
  const int32_t l = std::min(X1, X2), t = std::min(Y1, Y2), w = std::abs(X2 - X1) + 1, hgt = std::abs(Y2 - Y1) + 1;
  if (MaskMode) {
    // The coverage: the picture's alpha weighted by the transparency.
    TVXBitmap cover;
    cover.Allocate(b->Width(), b->Height(), vx24RGB);
    for (int32_t y = 0; y < b->Height(); ++y)
      for (int32_t x = 0; x < b->Width(); ++x) {
        const int32_t a = b->HasAlphaChannel() ? static_cast<uint8_t*>(b->AlphaChannelOpt()->Scanline(y))[x] : 255;
        // Coverage is alpha (255 without a channel) times transparency over 255: alpha 255 at 128
        // gives 128.
        const uint8_t g = uint8_t(a * std::clamp(o.Transparency, 0, 255) / 255);
        cover.SetPixels_vx24RGB(x, y, TRGB{g, g, g});
      }
    cover.RenderToTVXBitmapEx(Target, l, t, w, hgt, 0, 0, b->Width(), b->Height(), false, 255, rfNone, vxlNormal, 1.0);
  } else {
    b->RenderToTVXBitmapEx(Target, l, t, w, hgt, 0, 0, b->Width(), b->Height(), true,
                           std::clamp(o.Transparency, 0, 255), fBitmapResampleFilter, vxlNormal, 1.0);
  }
  if (o.BitmapBorder) {
    const TRGB c = MaskMode ? TRGB{255, 255, 255} : TRGB{uint8_t(PenColor >> 16), uint8_t(PenColor >> 8), uint8_t(PenColor)};
    // The border is drawn pw rings deep, inward, stopping before rings meet. With w 5, hgt 20 and
    // pw 4, rings k 0 to 2 are drawn.
    for (int32_t k = 0; k < pw && 2 * k < std::min(w, hgt); ++k) {
      auto put = [&](int32_t x, int32_t y) {
        if (x < 0 || y < 0 || x >= Target->Width() || y >= Target->Height()) return;
        Target->SetPixels_vx24RGB(x, y, c);
        // Border pixels become opaque in a target's alpha.
        if (Target->HasAlphaChannel()) static_cast<uint8_t*>(Target->AlphaChannel()->Scanline(y))[x] = 255;
      };
      for (int32_t x = l + k; x <= l + w - 1 - k; ++x) put(x, t + k), put(x, t + hgt - 1 - k);
      for (int32_t y = t + k; y <= t + hgt - 1 - k; ++y) put(l + k, y), put(l + w - 1 - k, y);
    }
  }
}

bool TVexlaneVect::NeedsCompositing(const TVXVObject& o, const TVXBitmap* Target) const {
  // Fast drawing always draws straight onto the target. Transparency of non-text kinds is left to
  // the GDI+ canvas instead.
  if (fFastDrawing) return false;
  const bool textual = o.Kind == vxkTEXT || o.Kind == vxkMEMO;
  return o.softShadow.Enabled || o.BoxHighlight || (o.Transparency < 255 && textual) || o.BlendOperation != vxlNormal ||
         Target->HasAlphaChannel();
}

void TVexlaneVect::DrawObjectsLoop(TVXBitmap* Target, bool Screen, int32_t Layer, int32_t hobj, bool AntiAlias) {
  if (fAllObjectsHidden) return;
  std::vector<int32_t> handles;
  // -3 gives all objects and -9 the selection; any other value is resolved to one handle. The
  // handles are copied into a local list before drawing.
  if (hobj == -3) handles = fObj;
  else if (hobj == -9) handles = fSelObj;
  else handles.push_back(ResolveHandle(hobj));
  // This path is taken when GDI+ is unavailable and the target has no alpha.
  if (fObjGraphicRender && !fObj.empty() && !VXGDIPlusEnabled() && !Target->HasAlphaChannel()) {
    SupersampleLoop(Target, Screen, Layer, handles, AntiAlias);
    return;
  }
  // One canvas of each kind per bitmap serves the whole loop: the target,
  // and the off-screen colour and coverage of objects merged.
  TVXCanvasPair direct, cached, masked;
  for (int32_t h : handles) {
    TVXVObject& o = *fObjHeap[size_t(h)];
    if (!NeedsCompositing(o, Target)) {
      DrawOneObject(h, Target, Screen, Layer, AntiAlias, false, &direct);
      continue;
    }
    // Off-screen: the object in colour, then its coverage in grey. Both
    // bitmaps are black wherever no object is being drawn: each object
    // clears the rectangle it used, so the cost follows the object.
    const int32_t W = Target->Width(), H = Target->Height();
    // The caches follow the target's size. On reallocation the canvas pairs bound to the old
    // bitmaps are dropped, and the new ones start black with zero alpha.
    if (!fCacheBitmap || fCacheBitmap->Width() != W || fCacheBitmap->Height() != H) {
      for (TVXCanvasPair* p : {&cached, &masked}) p->GDI.reset(), p->GDIPlus.reset();
      fCacheBitmap = std::make_unique<TVXBitmap>();
      fCacheBitmap->Allocate(W, H, vx24RGB);
      fCacheBitmap->Fill(0);
      fCacheBitmap->AlphaChannel()->Fill(0);
      fCacheMask = std::make_unique<TVXBitmap>();
      fCacheMask->Allocate(W, H, vx24RGB);
      fCacheMask->Fill(0);
    }
    auto clip = [&](TRect r) {
      r.Left = std::clamp(r.Left, 0, W - 1), r.Right = std::clamp(r.Right, 0, W - 1);
      r.Top = std::clamp(r.Top, 0, H - 1), r.Bottom = std::clamp(r.Bottom, 0, H - 1);
      return r;
    };
    TRect hl{};
    // The target under a highlight box is copied into the cache first. HighlightBox then ANDs over
    // the real pixels, and the merged colour already holds them.
    if (o.BoxHighlight) {
      hl = clip(MappedBox(o, Screen));
      if (hl.Left <= hl.Right && hl.Top <= hl.Bottom)
        Target->CopyRectTo(fCacheBitmap.get(), hl.Left, hl.Top, hl.Left, hl.Top, hl.Right - hl.Left + 1,
                           hl.Bottom - hl.Top + 1);
    }
    const int32_t savedT = o.Transparency;
    // The colour pass is opaque: transparency reaches the result only through the coverage's grey,
    // used as alpha.
    o.Transparency = 255;
    bool drawn = false;
    TRect used{};
    auto clean = [&](const TRect& r) {
      if (r.Left > r.Right || r.Top > r.Bottom) return;
      fCacheBitmap->FillRect(r.Left, r.Top, r.Right, r.Bottom, 0);
      fCacheMask->FillRect(r.Left, r.Top, r.Right, r.Bottom, 0);
      TVXBitmap* ca = fCacheBitmap->AlphaChannel();
      for (int32_t y = r.Top; y <= r.Bottom; ++y)
        std::memset(static_cast<uint8_t*>(ca->Scanline(y)) + r.Left, 0, size_t(r.Right - r.Left + 1));
    };
    try {
      // On clipping canvases: nothing that the object or a handler of its
      // drawing events draws lies beyond what is cleaned afterwards.
      drawn = DrawOneObject(h, fCacheBitmap.get(), Screen, Layer, AntiAlias, false, &cached, true);
    } catch (...) {
      o.Transparency = savedT;
      // After an exception the drawn area is unknown, so the whole cache is cleared.
      clean(TRect{0, 0, W - 1, H - 1});
      throw;
    }
    o.Transparency = savedT;
    if (!drawn) {
      // Only the highlight's copy needs clearing.
      clean(hl);
      continue;
    }
    // The coverage pass must not count the object again or change the plim of the colour pass, so
    // both are restored.
    const int32_t savedDrawed = fObjDrawed;
    const TRect plim = o.plim;
    try {
      DrawOneObject(h, fCacheMask.get(), Screen, Layer, AntiAlias, true, &masked, true);
    } catch (...) {
      // As for the colour pass: both bitmaps go back to black, so that no
      // later object merges what this one left.
      fObjDrawed = savedDrawed;
      o.plim = plim;
      clean(TRect{0, 0, W - 1, H - 1});
      throw;
    }
    const TRect bounds = fClipBounds;
    fObjDrawed = savedDrawed;
    o.plim = plim;
    // The rectangle the object covers, grown by its pen width.
    TRect r = clip(Grown(plim, o.pwidth));
    // What to clear afterwards: that rectangle with a margin for strokes
    // that reach past it, and the highlight's copy.
    used = clip(Grown(r, 2 * int64_t(o.pwidth) + 2));
    if (o.BoxHighlight)
      used = TRect{std::min(used.Left, hl.Left), std::min(used.Top, hl.Top), std::max(used.Right, hl.Right),
                   std::max(used.Bottom, hl.Bottom)};
    if (bounds.Left <= bounds.Right && bounds.Top <= bounds.Bottom)
      used = TRect{std::min(used.Left, bounds.Left), std::min(used.Top, bounds.Top), std::max(used.Right, bounds.Right),
                   std::max(used.Bottom, bounds.Bottom)};
    // Nothing to merge; only the cleanup runs.
    if (r.Left > r.Right || r.Top > r.Bottom) {
      clean(used);
      continue;
    }
    TVXBitmap* a = fCacheBitmap->AlphaChannel();
    for (int32_t y = r.Top; y <= r.Bottom; ++y) {
      uint8_t* ar = static_cast<uint8_t*>(a->Scanline(y));
      const TRGB* mr = static_cast<const TRGB*>(fCacheMask->Scanline(y));
      for (int32_t x = r.Left; x <= r.Right; ++x) {
        const uint8_t g = mr[x].r;
        // The coverage is the mask's red level; levels up to 7 count as none. 5 gives 0, 8 stays
        // 8.
        ar[x] = g <= 7 ? 0 : g;
      }
    }
    if (o.softShadow.Enabled) {
      // The shadow spreads the merged rectangle by its growth, and what is
      // cleared afterwards with it.
      r = ShadowRect(fCacheBitmap.get(), o.softShadow, r, 1);
      used = TRect{std::min(used.Left, r.Left), std::min(used.Top, r.Top), std::max(used.Right, r.Right),
                   std::max(used.Bottom, r.Bottom)};
    }
    a->SetFull(false);
    const int32_t rw = r.Right - r.Left + 1, rh = r.Bottom - r.Top + 1;
    // On a target with alpha, the part is merged and then the target's alpha is set source-over:
    // sa + before × (255 − sa) / 255, rounded. With sa 128, before 255 gives 255; before 0 gives
    // 128.
    if (Target->HasAlphaChannel()) {
      TVXBitmap part;
      part.Allocate(rw, rh, vx24RGB);
      fCacheBitmap->CopyRectTo(&part, r.Left, r.Top, 0, 0, rw, rh);
      TVXBitmap* pa = part.AlphaChannel();
      for (int32_t y = 0; y < rh; ++y)
        std::memcpy(pa->Scanline(y), static_cast<uint8_t*>(a->Scanline(r.Top + y)) + r.Left, size_t(rw));
      pa->SetFull(false);
      // The target's coverage as the object's over it, exactly: opaque
      // where the object is opaque.
      std::vector<uint8_t> before(size_t(rw) * size_t(rh));
      TVXBitmap* ta = Target->AlphaChannel();
      for (int32_t y = 0; y < rh; ++y)
        std::memcpy(&before[size_t(y) * size_t(rw)], static_cast<uint8_t*>(ta->Scanline(r.Top + y)) + r.Left, size_t(rw));
      Target->MergeWithAlpha(&part, r.Left, r.Top, rw, rh, 255, rfNone, o.BlendOperation, false, 0, 0, 1.0);
      for (int32_t y = 0; y < rh; ++y) {
        const uint8_t* sa = static_cast<uint8_t*>(a->Scanline(r.Top + y)) + r.Left;
        uint8_t* da = static_cast<uint8_t*>(ta->Scanline(r.Top + y)) + r.Left;
        for (int32_t x = 0; x < rw; ++x)
          da[x] = uint8_t(sa[x] + (before[size_t(y) * size_t(rw) + size_t(x)] * (255 - sa[x]) + 127) / 255);
      }
      ta->SetFull(false);
    } else {
      // Without target alpha the cache is merged at the same place, by its alpha and the object's
      // blend operation.
      fCacheBitmap->RenderToTVXBitmapEx(Target, r.Left, r.Top, rw, rh, r.Left, r.Top, rw, rh, true, 255, rfNone,
                                        o.BlendOperation, 1.0);
    }
    // This keeps both caches black outside the object being drawn, as the next object expects.
    clean(used);
  }
}

// Without GDI+ the objects are drawn at twice the size (antialiased) or at
// their size into an off-screen bitmap, with their coverage, and merged, so
// that edges are smooth and transparency holds.
void TVexlaneVect::SupersampleLoop(TVXBitmap* Target, bool Screen, int32_t Layer, const std::vector<int32_t>& Handles,
                                   bool AntiAlias) {
  // Factor 2 when antialiasing, else 1. The caches are made afresh on each call, at the target's
  // size times the factor.
  const int32_t e = AntiAlias ? 2 : 1;
  const int32_t W = Target->Width(), H = Target->Height();
  auto cache = std::make_unique<TVXBitmap>(), mask = std::make_unique<TVXBitmap>();
  cache->Allocate(W * e, H * e, vx24RGB);
  mask->Allocate(W * e, H * e, vx24RGB);
  const TResampleFilter filter = e > 1 ? VXGetGlobalSettings()->DefaultResampleFilter() : rfNone;
  struct TFactor {
    int32_t& F;
    explicit TFactor(int32_t& f, int32_t v) : F(f) { F = v; }
    ~TFactor() { F = 1; }
  } factor(fDrawFactor, e);
  for (int32_t h : Handles) {
    TVXVObject& o = *fObjHeap[size_t(h)];
    cache->Fill(0);
    if (e > 1) {
      // The edges fade into the pen's colour.
      const TRGB pc{uint8_t(o.PenColor >> 16), uint8_t(o.PenColor >> 8), uint8_t(o.PenColor)};
      // The whole cache is set to the pen colour, so downsampled edges fade toward the pen rather
      // than toward black.
      for (int32_t y = 0; y < cache->Height(); ++y)
        for (int32_t x = 0; x < cache->Width(); ++x) cache->SetPixels_vx24RGB(x, y, pc);
    }
    mask->Fill(0);
    // The target is scaled up into the cache under a highlight box, so the highlight ANDs over it.
    if (o.BoxHighlight) Target->RenderToTVXBitmapEx(cache.get(), 0, 0, W * e, H * e, 0, 0, W, H, false, 255, rfNone, vxlNormal, 1.0);
    const int32_t savedT = o.Transparency;
    o.Transparency = 255;
    bool drawn = false;
    try {
      // Smoothing comes from downsampling, so the canvas is not antialiased. With no pair, each
      // call builds its own canvases.
      drawn = DrawOneObject(h, cache.get(), Screen, Layer, false, false, nullptr, true);
    } catch (...) {
      o.Transparency = savedT;
      throw;
    }
    o.Transparency = savedT;
    if (!drawn) continue;
    const TRect plim = o.plim;
    const int32_t count = fObjDrawed;
    try {
      DrawOneObject(h, mask.get(), Screen, Layer, false, true, nullptr, true);
    } catch (...) {
      fObjDrawed = count;
      o.plim = plim;
      throw;
    }
    fObjDrawed = count;
    o.plim = plim;
    TRect r = Grown(plim, o.pwidth);
    r.Left = std::clamp(r.Left, 0, W * e - 1), r.Right = std::clamp(r.Right, 0, W * e - 1);
    r.Top = std::clamp(r.Top, 0, H * e - 1), r.Bottom = std::clamp(r.Bottom, 0, H * e - 1);
    // Whole target pixels: an even start and an odd end at factor 2.
    r.Left -= r.Left % e, r.Top -= r.Top % e;
    r.Right += e - 1 - r.Right % e, r.Bottom += e - 1 - r.Bottom % e;
    r.Right = std::min(r.Right, W * e - 1), r.Bottom = std::min(r.Bottom, H * e - 1);
    if (r.Left > r.Right || r.Top > r.Bottom) continue;
    TVXBitmap* a = cache->AlphaChannel();
    // Alpha outside r stays 0, so only r carries coverage.
    a->Fill(0);
    for (int32_t y = r.Top; y <= r.Bottom; ++y) {
      uint8_t* ar = static_cast<uint8_t*>(a->Scanline(y));
      for (int32_t x = r.Left; x <= r.Right; ++x) {
        const uint8_t g = mask->Pixels_vx24RGB(x, y).r;
        ar[x] = g <= 7 ? 0 : g;
      }
    }
    if (o.softShadow.Enabled) {
      r = ShadowRect(cache.get(), o.softShadow, r, e);
      r.Left -= r.Left % e, r.Top -= r.Top % e;
      r.Right += e - 1 - r.Right % e, r.Bottom += e - 1 - r.Bottom % e;
      r.Right = std::min(r.Right, W * e - 1), r.Bottom = std::min(r.Bottom, H * e - 1);
    }
    a->SetFull(false);
    const int32_t rw = r.Right - r.Left + 1, rh = r.Bottom - r.Top + 1;
    // rw and rh are multiples of the factor, so the division is exact; the region is downsampled
    // with the default filter.
    cache->RenderToTVXBitmapEx(Target, r.Left / e, r.Top / e, rw / e, rh / e, r.Left, r.Top, rw, rh, true, 255, filter,
                               o.BlendOperation, 1.0);
    // plim is given back in target pixels.
    o.plim = TRect{plim.Left / e, plim.Top / e, plim.Right / e, plim.Bottom / e};
  }
}

TRect TVexlaneVect::ShadowRect(TVXBitmap* Cache, const TVXVSoftShadow& Shadow, const TRect& R, int32_t Factor) {
  // The shadow is laid into the cache's colours and coverage around the
  // object; the rectangle to merge grows by the shadow's reach.
  const uint32_t colour = (uint32_t(Shadow.ShadowColor.r) << 16) | (uint32_t(Shadow.ShadowColor.g) << 8) |
                          uint32_t(Shadow.ShadowColor.b);
  // g is how far the shadow reaches. Offsets and radius are scaled by the factor, and the
  // rectangle grows by g on each side, held to the cache.
  const int32_t g = VXAddSoftShadowRect(Cache, Shadow.OffsetX * Factor, Shadow.OffsetY * Factor, R.Left, R.Top, R.Right,
                                        R.Bottom, colour, Shadow.Intensity, Shadow.Radius * Factor);
  const int32_t W = Cache->Width(), H = Cache->Height();
  return TRect{std::clamp(R.Left - g, 0, W - 1), std::clamp(R.Top - g, 0, H - 1), std::clamp(R.Right + g, 0, W - 1),
               std::clamp(R.Bottom + g, 0, H - 1)};
}

// The same mapping as DrawOneObject, without the factor, out to the next-pixel corner and ordered.
// It gives the highlight copy's area.
TRect TVexlaneVect::MappedBox(const TVXVObject& o, bool Screen) {
  const TVXLayer* L = Screen && fObjAnchorToLayers && o.Layer >= 0 && o.Layer < LayersCount() ? Layers(o.Layer) : nullptr;
  auto mx = [&](int32_t x) { return !Screen ? x : L ? ConvXBmp2Scr(L, x) : XBmp2Scr(x); };
  auto my = [&](int32_t y) { return !Screen ? y : L ? ConvYBmp2Scr(L, y) : YBmp2Scr(y); };
  const int32_t a = mx(o.x1), b = my(o.y1), c = mx(int64_t(o.x2) + 1), d = my(int64_t(o.y2) + 1);
  return TRect{std::min(a, c), std::min(b, d), std::max(a, c), std::max(b, d)};
}

void TVexlaneVect::DrawObjectsToBitmap(TVXBitmap* Target, bool Antialias, bool AdaptBitmapPixelFormat) {
  DrawOneObjectToBitmap(-3, Target, Antialias, AdaptBitmapPixelFormat);
}

void TVexlaneVect::DrawOneObjectToBitmap(int32_t hobj, TVXBitmap* Target, bool Antialias, bool AdaptBitmapPixelFormat) {
  // Drawing into a bitmap is never fast. Antialiasing turns on the graphic render path, and both
  // flags are put back on exit, exceptions included.
  const bool fast = fFastDrawing, render = fObjGraphicRender;
  fFastDrawing = false;
  if (Antialias) fObjGraphicRender = true;
  try {
    // Only a non-empty target is converted; an empty one is allocated in 24-bit below.
    if (AdaptBitmapPixelFormat && !Target->IsEmpty() && Target->PixelFormat() != vx24RGB)
      Target->SetPixelFormat(vx24RGB);
    if (Target->IsEmpty()) {
      const TRect e = ObjectsExtents();
      // An empty target is sized to the objects' extents plus one, as Right is inclusive, without
      // passing INT32_MAX, and is at least 1×1. Right 99 gives width 100.
      const int32_t w = e.Right == INT32_MAX ? e.Right : e.Right + 1, h = e.Bottom == INT32_MAX ? e.Bottom : e.Bottom + 1;
      if (!Target->Allocate(std::max(1, w), std::max(1, h), vx24RGB)) throw EVXException("Not enough memory");
      Target->Fill(0);
    }
    fObjDrawed = 0;
    // In image coordinates, objects of every layer.
    DrawObjectsLoop(Target, false, -1, hobj, Antialias);
  } catch (...) {
    fFastDrawing = fast;
    fObjGraphicRender = render;
    throw;
  }
  fFastDrawing = fast;
  fObjGraphicRender = render;
}

void TVexlaneVect::CopyObjectsToBack(bool Antialias, bool AdaptBitmapPixelFormat) {
  CopyObjectToBack(-3, Antialias, AdaptBitmapPixelFormat);
}

void TVexlaneVect::CopyObjectToBack(int32_t hobj, bool Antialias, bool AdaptBitmapPixelFormat) {
  // Each non-empty layer bitmap gets its own layer's objects. This path calls DrawObjectsLoop
  // directly: the fast-drawing and render flags keep their values, and the count is not reset.
  if (fObjAnchorToLayers) {
    for (int32_t i = 0; i < LayersCount(); ++i) {
      TVXBitmap* b = Layers(i)->Bitmap();
      if (!b || b->IsEmpty()) continue;
      if (AdaptBitmapPixelFormat && b->PixelFormat() != vx24RGB) b->SetPixelFormat(vx24RGB);
      DrawObjectsLoop(b, false, i, hobj, Antialias);
    }
  } else if (TVXBitmap* b = VXBitmap()) {
    DrawOneObjectToBitmap(hobj, b, Antialias, AdaptBitmapPixelFormat);
  }
  Update();
  ImageChange();
}

// ---------------------------------------------------------------------------
// Over the viewer

void TVexlaneVect::PaintToEx(TVXBitmap* ABitmap, uint8_t** ABitmapScanline, const TRect* UpdRect, bool DrawBackground,
                             bool DrawGadgets) {
  // Objects are drawn over the viewer's rendering here only when they are not anchored to layers;
  // anchored objects are drawn in AfterDrawLayer.
  TVexlaneView::PaintToEx(ABitmap, ABitmapScanline, UpdRect, DrawBackground, DrawGadgets);
  if (fObjLockPaint > 0 || !ABitmap || ABitmap->IsEmpty()) return;
  if (!fObjAnchorToLayers) {
    fObjDrawed = 0;
    DrawObjectsLoop(ABitmap, true, -1, -3, fObjAntialias);
  }
  // Grips are drawn over the objects.
  DrawSelectionGrips(ABitmap);
  // Editing a polyline's points: each drawn point marked.
  if ((fMouseInteractVt & (1u << miEditPolyline)) && fSelObj.size() == 1) {
    const TVXVObject& o = *fObjHeap[size_t(fSelObj[0])];
    if (o.Kind == vxkPOLYLINE && !o.DrawnPoints.empty()) {
      TVXCanvas c(ABitmap->Canvas(), false, false);
      c.Pen()->SetColor(clBlack);
      c.Pen()->SetWidth(1);
      c.Pen()->SetStyle(psSolid);
      c.Brush()->SetColor(TColor(0x0000FF));
      c.Brush()->SetStyle(bsSolid);
      for (const TPoint& p : o.DrawnPoints) c.Ellipse(p.X - 3, p.Y - 3, p.X + 3, p.Y + 3);
    }
  }
}

void TVexlaneVect::AfterDrawLayer(int32_t LayerIndex, TVXBitmap* Dest, const TRect* UpdRect) {
  TVexlaneView::AfterDrawLayer(LayerIndex, Dest, UpdRect);
  if (fObjLockPaint > 0 || !fObjAnchorToLayers || !Dest || Dest->IsEmpty()) return;
  // The count restarts at the first layer, so it covers all layers of one paint.
  if (LayerIndex == 0) fObjDrawed = 0;
  DrawObjectsLoop(Dest, true, LayerIndex, -3, fObjAntialias);
}

// ---------------------------------------------------------------------------
// Grips

void TVexlaneVect::DrawObjGrips(TVXBitmap* Target, int32_t hobj) {
  // Screen positions mapped as in DrawOneObject, without the supersampling factor.
  const TVXVObject& o = *GetObjRecord(hobj);
  if (o.Style & VXVStyleOf(vxvsHideGrips)) return;
  const TVXLayer* L = fObjAnchorToLayers && o.Layer >= 0 && o.Layer < LayersCount() ? Layers(o.Layer) : nullptr;
  auto at32 = [](int64_t v) { return int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); };
  auto mx = [&](int64_t x) { return L ? ConvXBmp2Scr(L, at32(x)) : XBmp2Scr(at32(x)); };
  auto my = [&](int64_t y) { return L ? ConvYBmp2Scr(L, at32(y)) : YBmp2Scr(at32(y)); };
  int32_t x1 = mx(o.x1), y1 = my(o.y1), x2 = mx(o.x2), y2 = my(o.y2);
  // A zoomed picture's grips end one pixel before the next source pixel, matching its drawn edge.
  if (o.Kind == vxkBITMAP && fZoomObjectsWidth) {
    if (ZoomX() != 100) x2 = mx(int64_t(o.x2) + 1) - 1;
    if (ZoomY() != 100) y2 = my(int64_t(o.y2) + 1) - 1;
  }
  if (std::max(x1, x2) < 0 || std::max(y1, y2) < 0 || std::min(x1, x2) >= Target->Width() ||
      std::min(y1, y2) >= Target->Height())
    return;
  if (!(o.Style & VXVStyleOf(vxvsSelectable))) return;
  std::vector<TPoint> grips;
  // An angle gets a grip per point; lines, rulers and labels get their two ends. Every other kind
  // gets eight: corners and edge midpoints.
  if (o.Kind == vxkANGLE) {
    for (const TPoint& p : o.AnglePoints) grips.push_back(TPoint{mx(p.X), my(p.Y)});
  } else {
    grips = {{x1, y1}, {x2, y2}};
    if (o.Kind != vxkLINE && o.Kind != vxkRULER && o.Kind != vxkLINELABEL) {
      const int32_t cx = (x1 + x2) / 2, cy = (y1 + y2) / 2;
      grips.insert(grips.end(), {{x2, y1}, {x1, y2}, {x1, cy}, {x2, cy}, {cx, y1}, {cx, y2}});
    }
  }
  // A grip picture takes the place of the boxes or circles, centred on each
  // grip, its transparent pixels letting what lies under it show.
  std::unique_ptr<TVXBitmap> picture = GripPicture();
  // A picture sets the grip size to half its larger side: 11×9 gives 5.
  if (picture) fObjGripSize = std::max(picture->Width(), picture->Height()) / 2;
  TVXCanvas c(Target->Canvas(), true, true);
  c.Pen()->SetWidth(float(fObjGripPen->Width()));
  c.Pen()->SetColor(fObjGripPen->Color());
  c.Pen()->SetStyle(fObjGripPen->Style());
  c.Pen()->SetMode(fObjGripPen->Mode());
  c.Pen()->SetTransparency(180);
  c.Brush()->SetColor(fObjGripBrush->Color());
  c.Brush()->SetStyle(fObjGripBrush->Style());
  c.Brush()->SetTransparency(180);
  const int32_t s = fObjGripSize;
  for (const TPoint& g : grips) {
    // A target that is not 24-bit takes the picture through RenderToTVXBitmapEx; a 24-bit one is
    // blended by hand below, clipped to the target.
    if (picture && Target->PixelFormat() != vx24RGB) {
      const int32_t w = picture->Width(), h = picture->Height();
      picture->RenderToTVXBitmapEx(Target, g.X - w / 2, g.Y - h / 2, w, h, 0, 0, w, h, true, 255, rfNone, vxlNormal,
                                   1.0);
    } else if (picture) {
      // Over the target pixel by pixel: an opaque pixel replaces it exactly.
      const int32_t w = picture->Width(), h = picture->Height(), l = g.X - w / 2, t = g.Y - h / 2;
      TVXBitmap* a = picture->AlphaChannel();
      for (int32_t y = std::max(0, -t); y < h && t + y < Target->Height(); ++y) {
        const auto* ar = static_cast<const uint8_t*>(a->Scanline(y));
        for (int32_t x = std::max(0, -l); x < w && l + x < Target->Width(); ++x) {
          const TRGB p = picture->Pixels_vx24RGB(x, y), q = Target->Pixels_vx24RGB(l + x, t + y);
          const int32_t k = ar[x];
          // k 255 gives the picture exactly and k 0 leaves the target. k 128 with s 255 over d 0
          // gives 128.
          auto mix = [k](uint8_t s, uint8_t d) { return uint8_t((s * k + d * (255 - k) + 127) / 255); };
          Target->SetPixels_vx24RGB(l + x, t + y, TRGB{mix(p.b, q.b), mix(p.g, q.g), mix(p.r, q.r)});
        }
      }
    } else if (fObjGripShape == vxgsBox) {
      c.Rectangle(g.X - s, g.Y - s, g.X + s, g.Y + s);
    } else {
      c.Ellipse(g.X - s, g.Y - s, g.X + s, g.Y + s);
    }
  }
  if (fUseCentralGrip) {
    int32_t a = x1, b = y1, d = x2, e = y2;
    VXOrderCorners(a, b, d, e);
    // The diamond sits at the centre of the ordered corners: a 10, d 20 give 15.
    const int32_t gx = a + (d - a + 1) / 2, gy = b + (e - b + 1) / 2;
    c.Pen()->SetWidth(1);
    // The first point is repeated to close the outline.
    const TPoint diamond[5] = {{gx, gy - s}, {gx + s, gy}, {gx, gy + s}, {gx - s, gy}, {gx, gy - s}};
    c.Polyline(diamond);
  }
}

std::unique_ptr<TVXBitmap> TVexlaneVect::GripPicture() const {
  // No picture unless the grip image is a non-empty TBitmap.
  auto* g = dynamic_cast<TBitmap*>(fObjGripImage->Graphic());
  if (!g || g->Empty()) return nullptr;
  auto b = std::make_unique<TVXBitmap>();
  const int32_t w = g->Width(), h = g->Height();
  if (g->PixelFormat() == pf32bit) {
    // The fourth bytes are the picture's alpha, unless none is set: a
    // picture drawn without them is opaque.
    bool alpha = false;
    for (int32_t y = 0; y < h && !alpha; ++y) {
      const auto* row = static_cast<const uint8_t*>(g->ScanLine(y));
      // The search stops at the first non-zero fourth byte.
      for (int32_t x = 0; x < w && !alpha; ++x) alpha = row[4 * x + 3] != 0;
    }
    b->Allocate(w, h, vx24RGB);
    TVXBitmap* a = b->AlphaChannel();
    for (int32_t y = 0; y < h; ++y) {
      const auto* row = static_cast<const uint8_t*>(g->ScanLine(y));
      auto* ar = static_cast<uint8_t*>(a->Scanline(y));
      for (int32_t x = 0; x < w; ++x) {
        // Rows are 4 bytes a pixel, in TRGB's b, g, r order, then alpha.
        b->SetPixels_vx24RGB(x, y, TRGB{row[4 * x], row[4 * x + 1], row[4 * x + 2]});
        ar[x] = alpha ? row[4 * x + 3] : 255;
      }
    }
    a->SyncFull();
  } else {
    b->CopyFromTBitmap(g);
    if (b->PixelFormat() != vx24RGB) b->SetPixelFormat(vx24RGB);
    // Pictures of any other format are fully opaque.
    b->AlphaChannel()->Fill(255);
  }
  return b;
}

void TVexlaneVect::DrawSelectionGrips(TVXBitmap* Target) {
  // The loop walks a copy of fSelObj, not the member itself.
  for (int32_t h : std::vector<int32_t>(fSelObj)) DrawObjGrips(Target, h);
}

// ---------------------------------------------------------------------------
// Painting and fast drawing

void TVexlaneVect::Paint() {
  // Fast drawing starts when a paint happens with the left button down and the timer idle.
  // MouseStableTimer ends it once the button is released.
  if (!fMouseStableTimer->Enabled() && !fFastDrawing && fObjEnableFastDrawing &&
      (GetAsyncKeyState(VK_LBUTTON) & 0x8000) != 0) {
    fFastDrawing = true;
    fMouseStableTimer->SetEnabled(true);
  }
  TVexlaneView::Paint();
  // The window under the measure hint was painted again: what the hint kept
  // of it is stale, and the hint goes back over the new picture.
  fHintSaveBitmap->SetWidth(1);
  PaintInteraction();
  if (fStable2 == 0) DrawMeasureHint(-1000000, -1000000);
}

void TVexlaneVect::MouseStableTimer() {
  // While the button is held the timer keeps running, so fast drawing lasts.
  if ((GetAsyncKeyState(VK_LBUTTON) & 0x8000) != 0) return;
  fMouseStableTimer->SetEnabled(false);
  // Fast drawing ends and a full repaint follows.
  fFastDrawing = false;
  Update();
}

void TVexlaneVect::Update() {
  TVexlaneView::Update();
  // The text editor is placed again after every update.
  PlaceTextEditor();
}

void TVexlaneVect::DoViewChange(int32_t Change) {
  TVexlaneView::DoViewChange(Change);
  // Placed only while a text is being edited.
  if (fTextEditing != -1) PlaceTextEditor();
}

void TVexlaneVect::WMSize(TMessage& Message) {
  TVexlaneView::WMSize(Message);
  // A resize cancels any interaction under way before repainting.
  CancelInteracts();
  Update();
}
