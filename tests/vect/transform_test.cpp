// Objects as a whole: rotation, the measurement scale, curves of curved
// texts, copying to another layer and assignment.
#include <cmath>

#include "core/rowops.h"
#include "vect_fixture.h"

namespace {

// The rotation of a point as the layer defines it: counter-clockwise on
// the screen, each coordinate rounded to the nearest integer.
TPoint Turned(TPoint p, double cx, double cy, double deg) {
  // Degrees become radians here; the cosine and sine fill the turn matrix below, which on a y-down
  // screen turns counter-clockwise.
  const double a = deg * 3.14159265358979323846 / 180, c = std::cos(a), s = std::sin(a);
  // Only each offset from the centre is rounded, to nearest under the default rounding mode with
  // halves going to even, so whole-number centres give whole-number results; the y offset is -s*dx
  // + c*dy written with cx - p.X.
  return TPoint{int32_t(cx + std::nearbyint(c * (p.X - cx) + s * (p.Y - cy))),
                int32_t(cy + std::nearbyint(s * (cx - p.X) + c * (p.Y - cy)))};
}

TEST_F(VectTest, RotationBringsTheAngleIntoOneTurn) {
  TVexlaneVect* v = NewVect();
  struct Case {
    double angle, effective;
  } cases[] = {{450, 90}, {-90, 270}, {30, 30}, {-400, 320}, {720, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.angle);
    // Fresh objects in every case, so each check turns the original box once and turns never pile
    // up.
    const int32_t h = v->AddNewObject(vxkLINE, TRect{10, 20, 70, 45}, 0, true);
    const int32_t a = v->AddNewObject(vxkANGLE, TRect{}, 0, true);
    v->SetObjAnglePoints(a, {{10, 10}, {40, 40}, {90, 15}});
    // Copied before the turn because the angle object's box before turning gives the centre its
    // three points turn about.
    const TVXVObject before = *v->GetObjRecord(a);
    v->RotateObject(h, c.angle, vxrObject);
    v->RotateObject(a, c.angle, vxrObject);
    const TVXVObject& o = *v->GetObjRecord(h);
    // The centre of the box (10, 20)-(70, 45) is passed as (40, 32), the halves taken in whole
    // numbers.
    const TPoint p1 = Turned({10, 20}, 40, 32, c.effective), p2 = Turned({70, 45}, 40, 32, c.effective);
    EXPECT_EQ(o.x1, p1.X);
    EXPECT_EQ(o.y1, p1.Y);
    EXPECT_EQ(o.x2, p2.X);
    EXPECT_EQ(o.y2, p2.Y);
    const double cx = (before.x1 + before.x2) / 2, cy = (before.y1 + before.y2) / 2;
    for (int k = 0; k < 3; ++k) {
      const TPoint q = Turned(before.AnglePoints[k], cx, cy, c.effective);
      EXPECT_EQ(v->GetObjAnglePoints(a, k).X, q.X);
      EXPECT_EQ(v->GetObjAnglePoints(a, k).Y, q.Y);
    }
  }
  // 90 degrees counter-clockwise: the far end of a line to the right goes up.
  const int32_t h = v->AddNewObject(vxkLINE, TRect{0, 0, 20, 0}, 0, true);
  // The centre is (10, 0); the end (20, 0) is 10 to the right and turns to 10 above, (10, -10).
  v->RotateObject(h, 90, vxrObject);
  EXPECT_EQ(v->GetObjRecord(h)->x2, 10);
  EXPECT_EQ(v->GetObjRecord(h)->y2, -10);
  // An angle that is not a number changes nothing.
  const TVXVObject keep = *v->GetObjRecord(h);
  // Neither NaN nor infinity moves the line; the object keeps its coordinates.
  v->RotateObject(h, std::nan(""), vxrObject);
  v->RotateObject(h, INFINITY, vxrObject);
  EXPECT_EQ(v->GetObjRecord(h)->x1, keep.x1);
  EXPECT_EQ(v->GetObjRecord(h)->y2, keep.y2);
}

TEST_F(VectTest, RotatedBoxesAndPictures) {
  TVexlaneVect* v = NewVect();
  const int32_t box = v->AddNewObject(vxkBOX, TRect{10, 20, 50, 40}, 0, true);
  v->RotateObject(box, 90, vxrObject);
  TRect r;
  v->GetObjRect(box, r);
  // Around the centre (30, 30) a quarter turn swaps the 40 x 20 box to 20 x 40: corner (10, 20)
  // lands on (20, 50) and (50, 40) on (40, 10).
  EXPECT_EQ(r, (TRect{20, 10, 40, 50}));

  const int32_t bmp = v->AddNewObject(vxkBITMAP, TRect{0, 0, 11, 7}, 0, true);
  auto pic = Picture(12, 8, 50, false);
  v->SetObjBitmap(bmp, pic.get());
  const int32_t twin = v->AddNewObject(vxkBITMAP, TRect{100, 0, 111, 7}, 0, true);
  // Both objects get the same picture, so the check at the end of this block proves the turn works
  // on the turned object's own picture only.
  v->SetObjBitmap(twin, pic.get());  // shares the picture
  v->RotateObject(bmp, 90, vxrObject);
  TVXBitmap* t = v->GetObjBitmap(bmp);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->Width(), 8);
  // The 12 x 8 picture comes out 8 x 12.
  EXPECT_EQ(t->Height(), 12);
  // Counter-clockwise: the top-right pixel comes to the top-left.
  const TRGB want = pic->Pixels_vx24RGB(11, 0), got = t->Pixels_vx24RGB(0, 0);
  EXPECT_EQ(got.r, want.r);
  EXPECT_EQ(got.g, want.g);
  EXPECT_EQ(got.b, want.b);
  EXPECT_TRUE(VXBitmapsEqual(v->GetObjBitmap(twin), pic.get())) << "the other object keeps its picture";
  // Half a right angle: the corners the turn uncovers are transparent.
  v->RotateObject(twin, 45, vxrObject);
  TVXBitmap* d = v->GetObjBitmap(twin);
  ASSERT_TRUE(d->HasAlphaChannel());
  EXPECT_EQ(static_cast<const uint8_t*>(d->AlphaChannel()->Scanline(0))[0], 0);
  // After 45 degrees the top-left corner lies outside the turned picture and is fully transparent;
  // the centre stays fully opaque.
  EXPECT_EQ(static_cast<const uint8_t*>(d->AlphaChannel()->Scanline(d->Height() / 2))[d->Width() / 2], 255);

  // A text turns its font and keeps its alignment.
  const int32_t text = v->AddNewObject(vxkTEXT, TRect{0, 0, 50, 20}, 0, true);
  v->SetObjFontAngle(text, 10);
  v->RotateObject(text, 30.05, vxrObject);
  // The escapement counts tenths of a degree: the font's 10 degrees give 100 and the 30.05-degree
  // turn adds 300.
  EXPECT_EQ(v->GetObjLogFont(text)->lfEscapement, 100 + 300);
  EXPECT_TRUE(v->GetObjTextMaintainAlignmentOnRotate(text));

  // About the image: a quarter turn of a 200 x 100 image turns around (100, 100).
  v->VXBitmap()->Allocate(200, 100, vx24RGB);
  const int32_t line = v->AddNewObject(vxkLINE, TRect{0, 0, 199, 99}, 0, true);
  v->RotateAllObjects(90, vxrImage);
  // Worked through: (0, 0) is 100 left and 100 above the centre and lands at (0, 200); (199, 99)
  // lands at (99, 1).
  const TPoint a = Turned({0, 0}, 100, 100, 90), b = Turned({199, 99}, 100, 100, 90);
  EXPECT_EQ(v->GetObjRecord(line)->x1, a.X);
  EXPECT_EQ(v->GetObjRecord(line)->y1, a.Y);
  EXPECT_EQ(v->GetObjRecord(line)->x2, b.X);
  EXPECT_EQ(v->GetObjRecord(line)->y2, b.Y);
  // A polyline turns its points with its box.
  const int32_t poly = v->AddNewObject(vxkPOLYLINE, TRect{}, 0, true);
  v->SetObjPolylinePoints(poly, {{10, 10}, {30, 10}, {30, 20}});
  // Around the box centre (20, 15) a half turn sends (10, 10) to (30, 20), (30, 10) to (10, 20)
  // and (30, 20) to (10, 10).
  v->RotateObject(poly, 180, vxrObject);
  EXPECT_EQ(v->GetObjPolylinePoints(poly, 0), (TPoint{30, 20}));
  EXPECT_EQ(v->GetObjPolylinePoints(poly, 1), (TPoint{10, 20}));
  EXPECT_EQ(v->GetObjPolylinePoints(poly, 2), (TPoint{10, 10}));
}

TEST_F(VectTest, ScaleFromAKnownLength) {
  TVexlaneVect* v = NewVect();
  v->SetDPIX(96);
  v->SetDPIY(96);
  v->SetMUnit(vxuMILLIMETERS);
  // 100 pixels are declared to measure 25 millimetres, so one pixel counts 0.25 mm and the
  // 100-pixel polyline 25.
  v->SetScaleFromPixels(100, 25);
  const int32_t poly = v->AddNewObject(vxkPOLYLINE, TRect{}, 0, true);
  v->SetObjPolylinePoints(poly, {{0, 0}, {100, 0}});
  EXPECT_NEAR(v->GetPolylineLen(poly), 25, 1e-9);
  EXPECT_NEAR(100 * v->MeasureCoefX(), 25, 1e-9);
  // Again from another scale: the result does not depend on it.
  v->SetScaleFromPixels(50, 40);
  // Now 50 pixels measure 40, 0.8 per pixel, so the same 100 pixels measure 80 whatever scale was
  // set before.
  EXPECT_NEAR(v->GetPolylineLen(poly), 80, 1e-9);
  // No pixels, or a scale of 0: nothing changes.
  const double s = v->ScaleFactor();
  v->SetScaleFromPixels(0, 25);
  v->SetScaleFromPixels(-4, 25);
  EXPECT_EQ(v->ScaleFactor(), s);
  v->SetScaleFactor(0);
  v->SetScaleFromPixels(100, 25);
  // With a scale factor of 0 a known length gives no new scale; the factor stays 0.
  EXPECT_EQ(v->ScaleFactor(), 0);

  // From the selection's length.
  v->SetScaleFactor(1);
  v->SetMUnit(vxuPIXELS);
  v->VXBitmap()->Allocate(300, 200, vx24RGB);
  v->Update();
  v->SetSelectionBase(vxsbBitmap);
  v->Select(10, 10, 110, 60);
  const double pixels = v->GetSelectionLen();
  ASSERT_GT(pixels, 0);
  v->SetMUnit(vxuCENTIMETERS);
  v->SetScaleFromSelectionLen(30);
  // The scale is derived from the selection length rounded to whole pixels, so a length of, say,
  // 111.8 pixels then measures 30 * 111.8 / 112 rather than exactly 30.
  EXPECT_NEAR(v->GetSelectionLen(), 30 * pixels / std::nearbyint(pixels), 1e-9);
}

TEST_F(VectTest, CurvesOfCurvedTexts) {
  TVexlaneVect* v = NewVect();
  const int32_t t = v->AddNewObject(vxkTEXT, TRect{0, 0, 100, 100}, 0, true);
  auto curve = [&]() { return v->GetObjRecord(t)->CurvedPos; };
  v->SetObjTextCurveShape(t, vxcEllipse, 0, false);
  // One point per degree from 0 to 360 inclusive, in fractions of the box: the first point is the
  // bottom centre (0.5, 1).
  ASSERT_EQ(curve().size(), 361u);
  EXPECT_NEAR(curve()[0].X, 0.5, 1e-12);
  EXPECT_NEAR(curve()[0].Y, 1, 1e-12);
  EXPECT_NEAR(curve()[90].X, 1, 1e-9);  // a quarter turn on
  EXPECT_NEAR(curve()[360].Y, 1, 1e-9);
  v->SetObjTextCurveShape(t, vxcEllipse, 0, true);
  ASSERT_EQ(curve().size(), 361u);
  EXPECT_NEAR(curve()[90].X, 0, 1e-9);  // the other way round
  v->SetObjTextCurveShape(t, vxcArc, 90, false);  // from 0 to 180 degrees
  // An arc of 90 keeps 181 points, one per degree of the half turn.
  ASSERT_EQ(curve().size(), 181u);
  EXPECT_NEAR(curve()[0].Y, 1, 1e-9);
  EXPECT_NEAR(curve()[180].Y, 0, 1e-9);
  v->SetObjTextCurveShape(t, vxcCosine, 0, false);
  ASSERT_EQ(curve().size(), 361u);
  EXPECT_NEAR(curve()[0].X, 1 / 360.0, 1e-12);
  // The cosine curve steps across the box in 1/360 of its width, starting one step in.
  EXPECT_NEAR(curve()[1].X - curve()[0].X, 1 / 360.0, 1e-12);
  v->SetObjTextCurveShape(t, vxcVertical, 0, true);
  EXPECT_EQ(curve(), (std::vector<TVXDPoint>{{0.5, 0}, {0.5, 1}}));
  v->SetObjTextCurveShape(t, vxcHorizontal, 0, false);
  EXPECT_EQ(curve(), (std::vector<TVXDPoint>{{1, 0.5}, {0, 0.5}}));
  v->SetObjTextCurve(t, 0.25, 0.75);
  // The curve's last point becomes the one given.
  EXPECT_EQ(curve().back(), (TVXDPoint{0.25, 0.75}));
  v->SetObjTextCurveShape(t, vxcNone, 0, false);
  EXPECT_TRUE(curve().empty());

  // From a polyline, in its base box; a flat one counts its height as 1.
  const int32_t poly = v->AddNewObject(vxkPOLYLINE, TRect{}, 0, true);
  v->SetObjPolylinePoints(poly, {{10, 20}, {30, 20}, {50, 60}});
  v->SetObjTextCurveFromPolyline(t, poly);
  // The polyline's box is 40 x 40 from (10, 20), so (30, 20) maps to (0.5, 0) and (50, 60) to (1,
  // 1).
  EXPECT_EQ(curve(), (std::vector<TVXDPoint>{{0, 0}, {0.5, 0}, {1, 1}}));
  v->SetObjPolylinePoints(poly, {{10, 20}, {30, 20}});
  v->SetObjTextCurveFromPolyline(t, poly);
  // A flat polyline has height 0; counted as 1, its y fractions stay 0 instead of dividing by
  // zero.
  EXPECT_EQ(curve(), (std::vector<TVXDPoint>{{0, 0}, {1, 0}}));
}

TEST_F(VectTest, CopiesAndAssignmentCarryPicturesAndTheScale) {
  TVexlaneVect* a = NewVect();
  auto pic = Picture(9, 6, 10, true);
  const int32_t b = a->AddNewObject(vxkBITMAP, TRect{1, 2, 30, 40}, 0, true);
  a->SetObjBitmap(b, pic.get());
  const int32_t m = a->AddNewObject(vxkMEMO, TRect{5, 5, 50, 50}, 0, true);
  a->SetObjMemoHasBitmap(m, true);
  a->SetObjBitmap(m, pic.get());
  a->AddNewObject(vxkELLIPSE, TRect{3, 3, 9, 9}, 0xFF, true);
  a->SetScaleFactor(2.5);

  TVexlaneVect* c = NewVect();
  c->AddNewObject(vxkLINE, TRect{0, 0, 1, 1}, 0, true);
  const int32_t h = a->CopyObjectTo(b, c);
  EXPECT_EQ(c->ObjectsCount(), 2);
  // The copy is added after the line already in c, at index 1, and its handle is returned.
  EXPECT_EQ(c->GetObjFromIndex(1), h);
  ASSERT_NE(c->GetObjBitmap(h), nullptr);
  EXPECT_TRUE(VXBitmapsEqual(c->GetObjBitmap(h), pic.get()));
  // The alpha channel travels with the picture.
  EXPECT_TRUE(VXBitmapsEqual(c->GetObjBitmap(h)->AlphaChannel(), pic->AlphaChannel()));
  a->UnSelAllObjects();
  a->AddSelObject(2);
  a->AddSelObject(m);
  a->CopySelectedObjectsTo(c);
  ASSERT_EQ(c->ObjectsCount(), 4);
  EXPECT_EQ(c->GetObjKind(c->GetObjFromIndex(2)), vxkELLIPSE);
  // The two selected objects arrive after the two already there, the ellipse first, each with its
  // picture.
  EXPECT_EQ(c->GetObjKind(c->GetObjFromIndex(3)), vxkMEMO);
  EXPECT_TRUE(VXBitmapsEqual(c->GetObjBitmap(c->GetObjFromIndex(3)), pic.get()));

  TVexlaneVect* d = NewVect();
  d->AddNewObject(vxkLINE, TRect{0, 0, 1, 1}, 0, true);
  // Assign drops d's line and takes a's three objects in order together with the scale factor.
  d->Assign(a);
  EXPECT_EQ(d->ScaleFactor(), 2.5);
  ASSERT_EQ(d->ObjectsCount(), 3);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(d->GetObjKind(d->GetObjFromIndex(i)), a->GetObjKind(a->GetObjFromIndex(i)));
    EXPECT_EQ(d->GetObjLeft(d->GetObjFromIndex(i)), a->GetObjLeft(a->GetObjFromIndex(i)));
  }
  EXPECT_TRUE(VXBitmapsEqual(d->GetObjBitmap(d->GetObjFromIndex(1)), pic.get()));
  // The copies are independent of the source.
  a->RemoveAllObjects();
  // Emptying the source leaves d's pictures intact.
  EXPECT_TRUE(VXBitmapsEqual(d->GetObjBitmap(d->GetObjFromIndex(0)), pic.get()));
  d->Assign(static_cast<TVexlaneVect*>(nullptr));
  // Assigning from null empties the layer.
  EXPECT_EQ(d->ObjectsCount(), 0);
}

TEST_F(VectTest, VisibilityOfObjects) {
  TVexlaneVect* v = NewVect();
  v->VXBitmap()->Allocate(100, 80, vx24RGB);
  v->Update();
  const int32_t in = v->AddNewObject(vxkBOX, TRect{10, 10, 20, 20}, 0, true);
  const int32_t out = v->AddNewObject(vxkBOX, TRect{500, 500, 520, 520}, 0, true);
  VXHeadless::RunUntilIdle();
  EXPECT_TRUE(v->ObjIsVisible(in));
  // A box far outside the 100 x 80 image is not visible.
  EXPECT_FALSE(v->ObjIsVisible(out));
  v->SetObjStyle(in, TVXVStyle(VXVDefaultStyle & ~VXVStyleOf(vxvsVisible)));
  EXPECT_FALSE(v->ObjIsVisible(in));
  v->SetObjStyle(in, VXVDefaultStyle);
  // Hiding all objects overrides the restored visible style.
  v->SetAllObjectsHidden(true);
  EXPECT_FALSE(v->ObjIsVisible(in));
}

}  // namespace
