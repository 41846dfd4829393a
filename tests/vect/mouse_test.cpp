// The vector layer's mouse interaction driven through window messages at
// zoom 100 and 200, scrolled and unscrolled: choosing the interaction,
// inserting every kind with clicks and drags, the constrain and aspect
// modifiers, polylines and angles, grips, polyline point editing, selecting
// by click and band, cursors, events and the undo snapshot of a gesture.
#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "core/geometry.h"
#include "io/vexlaneio.h"
#include "tests/vect/vect_fixture.h"
#include "vect/extended.h"
#include "winui/win_input.h"

inline std::ostream& operator<<(std::ostream& o, const TPoint& p) { return o << "(" << p.X << ", " << p.Y << ")"; }
inline std::ostream& operator<<(std::ostream& o, const TRect& r) {
  return o << "(" << r.Left << ", " << r.Top << ", " << r.Right << ", " << r.Bottom << ")";
}

namespace {

// VT turns a list of items into a bit set, one bit `1 << item` per item, and an empty list gives
// 0. Because OR ignores order, `VT({miPutBox, miPutLine})` and `VT({miPutLine, miPutBox})` are the
// same mask.
TVXMouseInteractVt VT(std::initializer_list<TVXMouseInteractVtItem> l) {
  TVXMouseInteractVt m = 0;
  for (auto i : l) m |= TVXMouseInteractVt(1u << i);
  return m;
}

// One parameterised view: the zoom in percent and the scroll offset given to SetViewXY.
struct TViewCase {
  double Zoom;
  int ViewX, ViewY;
};

// Builds the gtest name suffix from the zoom and from whether either offset is non-zero. For
// example, {200, 41, 37} gives "zoom200_scrolled". The four instantiated cases all get distinct
// names.
std::string CaseName(const ::testing::TestParamInfo<TViewCase>& i) {
  return "zoom" + std::to_string(int(i.param.Zoom)) + (i.param.ViewX || i.param.ViewY ? "_scrolled" : "_unscrolled");
}

// Shorthand for a TRect in Left, Top, Right, Bottom order, so expected rectangles read as four
// numbers.
TRect R4(int a, int b, int c, int d) { return TRect{a, b, c, d}; }

}  // namespace

// Each helper below posts one window message through VXHeadless and then runs the message loop
// until idle, so the layer has fully handled the event before the test reads any state.
class VectMouse : public VectTest, public ::testing::WithParamInterface<TViewCase> {
 protected:
  // A 600 x 450 grey image in the layer, at the case's zoom and view.
  TVexlaneVect* Make() {
    TVexlaneVect* v = NewVect();
    TVXBitmap* b = v->VXBitmap();
    b->Allocate(600, 450, vx24RGB);
    for (int y = 0; y < 450; ++y)
      for (int x = 0; x < 600; ++x) b->SetPixels(x, y, TRGB{uint8_t(200), uint8_t(200), uint8_t(200)});
    // The bitmap is filled and the layer updated before the zoom and view are set, so the view
    // works from the final image size.
    v->Update();
    v->SetZoom(GetParam().Zoom);
    v->SetViewXY(GetParam().ViewX, GetParam().ViewY);
    // Lets the zoom and scroll take effect before tests read the client-to-bitmap mapping that B,
    // C and BR rely on.
    VXHeadless::RunUntilIdle();
    // Record -1 is the template the tests edit to shape new objects. Here it gets a pen colour
    // before any insertion.
    v->GetObjRecord(-1)->PenColor = 0x0000FF;
    return v;
  }
  // Presses are spaced beyond the double-click time unless said.
  static void Down(TVexlaneVect* v, int x, int y, bool Double = false) {
    // The clock advances before the press, so the gap is counted from whatever event came last. A
    // 50 ms gap after an earlier press at the same spot makes the second press a double press.
    VXHeadless::Advance(Double ? 50 : 600);
    VXHeadless::MouseDown(v->Handle(), x, y, 0);
    VXHeadless::RunUntilIdle();
  }
  static void Move(TVexlaneVect* v, int x, int y) {
    VXHeadless::MouseMove(v->Handle(), x, y);
    VXHeadless::RunUntilIdle();
  }
  static void Up(TVexlaneVect* v, int x, int y) {
    VXHeadless::MouseUp(v->Handle(), x, y, 0);
    VXHeadless::RunUntilIdle();
  }
  static void Click(TVexlaneVect* v, int x, int y) {
    Down(v, x, y);
    Up(v, x, y);
  }
  // A drag in one-pixel steps along the longer axis.
  static void Drag(TVexlaneVect* v, int x0, int y0, int x1, int y1) {
    Down(v, x0, y0);
    // The step count is the longer axis span, so each Move shifts the longer axis by one client
    // pixel; the last step lands exactly on the end. For (101,81) to (102,81), n is 1 and one Move
    // is sent. Equal end points give n = 0, so the drag is only a press and a release.
    const int n = std::max(std::abs(x1 - x0), std::abs(y1 - y0));
    for (int i = 1; i <= n; ++i) Move(v, x0 + (x1 - x0) * i / n, y0 + (y1 - y0) * i / n);
    Up(v, x1, y1);
  }
  static void Key(int vk, bool down) {
    if (down) VXHeadless::KeyDown(vk);
    else VXHeadless::KeyUp(vk);
    VXHeadless::RunUntilIdle();
  }
  // Client point to bitmap pixels through the viewer's own mapping.
  static TPoint B(TVexlaneVect* v, int x, int y) { return TPoint{v->XScr2Bmp(x), v->YScr2Bmp(y)}; }
  // Orders the mapped corners, matching how boxes, ellipses and texts report their rectangles.
  static TRect BR(TVexlaneVect* v, int x1, int y1, int x2, int y2) {
    TRect r{v->XScr2Bmp(x1), v->YScr2Bmp(y1), v->XScr2Bmp(x2), v->YScr2Bmp(y2)};
    VXOrderCorners(r.Left, r.Top, r.Right, r.Bottom);
    return r;
  }
  // Keeps the mapped corners in press-then-release order, for lines, whose rectangle keeps the
  // drawing direction.
  static TRect RawR(TVexlaneVect* v, int x1, int y1, int x2, int y2) {
    return TRect{v->XScr2Bmp(x1), v->YScr2Bmp(y1), v->XScr2Bmp(x2), v->YScr2Bmp(y2)};
  }
  // Reads the rectangle of the object with handle h, in bitmap pixels.
  static TRect ObjR(TVexlaneVect* v, int h) {
    TRect r;
    v->GetObjRect(h, r);
    return r;
  }
  // Client point of a bitmap point.
  static TPoint C(TVexlaneVect* v, int bx, int by) { return TPoint{v->XBmp2Scr(bx), v->YBmp2Scr(by)}; }
};

// Both zoom levels, each without and with a scroll offset, so every mouse test runs under four
// client-to-bitmap mappings.
INSTANTIATE_TEST_SUITE_P(Views, VectMouse,
                         ::testing::Values(TViewCase{100, 0, 0}, TViewCase{200, 0, 0}, TViewCase{100, 13, 7},
                                           TViewCase{200, 41, 37}),
                         CaseName);

// ---------------------------------------------------------------------------
// Choosing the interaction

TEST_F(VectTest, MouseInteractVtKeepsOneItemByPriority) {
  TVexlaneVect* v = NewVect();
  v->SetMouseInteractVt(VT({miPutBox, miPutLine}));
  EXPECT_EQ(v->MouseInteractVt(), VT({miPutLine}));
  v->SetMouseInteractVt(VT({miPutLine, miPutBox}));
  EXPECT_EQ(v->MouseInteractVt(), VT({miPutBox}));
  // The stamp modifier goes with the chosen item.
  v->SetMouseInteractVt(VT({miPutBox, miPutEllipse, miUnStampMode}));
  EXPECT_EQ(v->MouseInteractVt(), VT({miPutEllipse, miUnStampMode}));
  // Choosing an item empties the viewer's set; measuring leaves it.
  v->SetMouseInteract(TVXMouseInteract(1u << miZoom));
  v->SetMouseInteractVt(VT({miArea}));
  EXPECT_EQ(v->MouseInteract(), TVXMouseInteract(1u << miZoom));
  v->SetMouseInteractVt(VT({miObjectSelect}));
  EXPECT_EQ(v->MouseInteract(), 0);
  // A set that adds nothing is taken as it is.
  v->SetMouseInteractVt(VT({miPutBox, miUnStampMode}));
  v->SetMouseInteractVt(VT({miUnStampMode}));
  EXPECT_EQ(v->MouseInteractVt(), VT({miUnStampMode}));
}

TEST_F(VectTest, ViewerInteractionLeavesOnlyMeasuringAndStampItems) {
  TVexlaneVect* v = NewVect();
  // Starts from a put item plus the stamp modifier, so the next step shows which of the two
  // survives a viewer interaction.
  v->SetMouseInteractVt(VT({miPutBox, miUnStampMode}));
  ASSERT_EQ(v->MouseInteractVt(), VT({miPutBox, miUnStampMode}));
  // A non-empty viewer set drops the layer's put item but keeps miUnStampMode.
  v->SetMouseInteract(TVXMouseInteract(1u << miScroll));
  EXPECT_EQ(v->MouseInteractVt(), VT({miUnStampMode}));
  // An empty viewer set leaves the layer's set alone.
  v->SetMouseInteractVt(VT({miPutLine}));
  v->SetMouseInteract(0);
  EXPECT_EQ(v->MouseInteractVt(), VT({miPutLine}));
}

// ---------------------------------------------------------------------------
// Clicks and drags

TEST_P(VectMouse, ClickStampsTheTemplate) {
  TVexlaneVect* v = Make();
  v->SetMouseInteractVt(VT({miPutBox}));
  TVXVObject* t = v->GetObjRecord(-1);
  // A 40 x 21 template; a plain click copies that size with its top-left at the click's bitmap
  // point.
  t->x1 = 0, t->y1 = 0, t->x2 = 40, t->y2 = 21;
  Click(v, 100, 80);
  ASSERT_EQ(v->ObjectsCount(), 1);
  const TPoint p = B(v, 100, 80);
  EXPECT_EQ(ObjR(v, 0), R4(p.X, p.Y, p.X + 40, p.Y + 21));
  EXPECT_EQ(v->GetObjKind(0), vxkBOX);
  // Centred on the click (halves truncated).
  v->SetCenterNewObjects(true);
  Click(v, 150, 90);
  ASSERT_EQ(v->ObjectsCount(), 2);
  const TPoint q = B(v, 150, 90);
  // With centring, the halves are truncated: 40 / 2 = 20 and 21 / 2 = 10. The box therefore runs
  // from q.X - 20 to q.X + 20 and from q.Y - 10 to q.Y + 11, keeping the full height of 21.
  EXPECT_EQ(ObjR(v, 1), R4(q.X - 20, q.Y - 10, q.X + 20, q.Y + 11));
  // Without stamping a click creates nothing, a drag still does.
  v->SetMouseInteractVt(VT({miPutBox, miUnStampMode}));
  Click(v, 60, 60);
  EXPECT_EQ(v->ObjectsCount(), 2);
  // Same start point as the click above; a 10 by 15 drag still inserts under miUnStampMode.
  Drag(v, 60, 60, 70, 75);
  EXPECT_EQ(v->ObjectsCount(), 3);
}

TEST_P(VectMouse, DragOfOnePixelSpansPressAndThatPixel) {
  TVexlaneVect* v = Make();
  v->SetMouseInteractVt(VT({miPutBox}));
  // A one-step drag. The expectation goes through the layer's own mapping, so at zoom 200 it holds
  // whether the two client pixels fall in one bitmap pixel or two.
  Drag(v, 101, 81, 102, 81);
  ASSERT_EQ(v->ObjectsCount(), 1);
  EXPECT_EQ(ObjR(v, 0), BR(v, 101, 81, 102, 81));
}

TEST_P(VectMouse, RandomDragsGiveTheirCorners) {
  TVexlaneVect* v = Make();
  // The seed mixes in the zoom and scroll, so each view case draws its own points. For zoom 200
  // scrolled it is 7 + 200 + 41 = 248, and each case is still reproducible.
  std::mt19937 rng(7 + int(GetParam().Zoom) + GetParam().ViewX);
  std::uniform_int_distribution<int> X(0, 370), Y(0, 270);
  const struct {
    TVXMouseInteractVtItem Item;
    TVXVObjectKind Kind;
  } kinds[] = {{miPutBox, vxkBOX}, {miPutEllipse, vxkELLIPSE}, {miPutLine, vxkLINE}, {miPutText, vxkTEXT}};
  // Text insertion would otherwise open an edit on release (see
  // NewTextIsEditedBeforeItIsAnnounced), which the next round's press would run into.
  v->SetObjEditOnNewText(false);
  int n = 0;
  for (int round = 0; round < 6; ++round)
    for (const auto& k : kinds) {
      v->SetMouseInteractVt(VT({k.Item}));
      int x0 = X(rng), y0 = Y(rng), x1 = X(rng), y1 = Y(rng);
      // Nudges the end so no drag has zero length, which would be a click and stamp the template
      // instead.
      if (x0 == x1 && y0 == y1) ++x1;
      Down(v, x0, y0);
      // A single midpoint move, then the end point. The final rectangle depends only on the press
      // and the last position.
      Move(v, (x0 + x1) / 2, (y0 + y1) / 2);
      Move(v, x1, y1);
      Up(v, x1, y1);
      ASSERT_EQ(v->ObjectsCount(), ++n);
      // The n-1 index is turned into a handle before querying. Handles are not assumed to equal
      // insertion indices here.
      const int h = v->GetObjFromIndex(n - 1);
      EXPECT_EQ(v->GetObjKind(h), k.Kind);
      // Lines keep their direction; the others are ordered.
      const TRect want = k.Kind == vxkLINE ? RawR(v, x0, y0, x1, y1) : BR(v, x0, y0, x1, y1);
      EXPECT_EQ(ObjR(v, h), want) << x0 << "," << y0 << " -> " << x1 << "," << y1;
      // Each inserted object becomes the only selected one, replacing the previous round's object.
      EXPECT_EQ(v->SelObjectsCount(), 1);
      EXPECT_EQ(v->GetSelObjects(0), h);
    }
}

// ---------------------------------------------------------------------------
// Modifiers

TEST_P(VectMouse, AltMakesSquaresAndCtrlConstrainsLines) {
  TVexlaneVect* v = Make();
  v->SetMouseInteractVt(VT({miPutBox}));
  const struct {
    TPoint To, Corner;
  } squares[] = {{{30, 15}, {30, 30}}, {{15, 40}, {40, 40}}, {{-10, 15}, {-10, -10}}, {{5, -25}, {-25, -25}}};
  int n = 0;
  for (const auto& s : squares) {
    const int bx = 60, by = 60;  // the press, then the offsets above
    Key(VK_MENU, true);
    Drag(v, bx + 10, by + 10, bx + s.To.X, by + s.To.Y);
    Key(VK_MENU, false);
    ASSERT_EQ(v->ObjectsCount(), ++n);
    EXPECT_EQ(ObjR(v, n - 1), BR(v, bx + 10, by + 10, bx + s.Corner.X, by + s.Corner.Y)) << s.To;
  }
  v->SetMouseInteractVt(VT({miPutLine}));
  const TPoint ends[] = {{180, 95}, {120, 170}, {190, 190}, {20, 150}};
  for (const TPoint& e : ends) {
    Key(VK_CONTROL, true);
    Drag(v, 100, 100, e.X, e.Y);
    Key(VK_CONTROL, false);
    // The expected end is VXConstrainAngle45 applied in client pixels around the press, then
    // mapped. The layer is checked against that same function at both zooms.
    int32_t x = e.X, y = e.Y;
    VXConstrainAngle45(100, 100, x, y);
    ASSERT_EQ(v->ObjectsCount(), ++n);
    EXPECT_EQ(ObjR(v, n - 1), RawR(v, 100, 100, x, y)) << e;
  }
}

TEST_P(VectMouse, AltKeepsThePictureRatioOfABitmap) {
  TVexlaneVect* v = Make();
  auto pic = Picture(40, 30, 3, false);
  v->SetObjBitmap(-1, pic.get());
  v->SetMouseInteractVt(VT({miPutBitmap}));
  Key(VK_MENU, true);
  // Alt held through a drag of 80 by 160 client pixels.
  Drag(v, 50, 40, 130, 200);
  Key(VK_MENU, false);
  ASSERT_EQ(v->ObjectsCount(), 1);
  // The corner's y follows the picture's 3:4 ratio in client pixels.
  EXPECT_EQ(ObjR(v, 0), BR(v, 50, 40, 130, 40 + 60));
  ASSERT_NE(v->GetObjBitmap(0), nullptr);
  // The object keeps the picture at its own width of 40, not stretched to the dragged box.
  EXPECT_EQ(v->GetObjBitmap(0)->Width(), 40);
}

// ---------------------------------------------------------------------------
// Polylines and angles

TEST_P(VectMouse, PolylineClosesNearItsStartOnly) {
  // A fresh layer per gap, deleted at the end of the loop, so the log and the object count start
  // empty each time.
  for (int gap : {3, 4, 5}) {
    TVexlaneVect* v = Make();
    v->SetMouseInteractVt(VT({miPutPolyLine}));
    v->SetPolylineClosingMode(vxcmOnNearFinish);
    std::vector<std::string> log;
    v->OnNewObject = [&](void*, int32_t h) { log.push_back("new " + std::to_string(h)); };
    v->OnSelectObject = [&](void*) { log.push_back("select"); };
    v->OnVectorialChanged = [&](void*) { log.push_back("changed"); };
    // Points at bitmap positions, the last `gap` pixels from the first.
    const TPoint bp[] = {{100, 60}, {160, 70}, {150, 120}, {100 + gap, 60 + gap}};
    for (const TPoint& p : bp) {
      const TPoint c = C(v, p.X, p.Y);
      Down(v, c.X, c.Y);
      Up(v, c.X, c.Y);
    }
    const TPoint last = C(v, bp[3].X, bp[3].Y);
    // The second press at the last point comes 50 ms after the first, which makes it a double
    // press. It ends insertion without adding a fifth point, as the count of 4 shows.
    Down(v, last.X, last.Y, true);
    Up(v, last.X, last.Y);
    ASSERT_EQ(v->ObjectsCount(), 1);
    EXPECT_EQ(v->ObjInserting(), vxkNONE);
    ASSERT_EQ(v->GetObjPolylinePointsCount(0), 4);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(v->GetObjPolylinePoints(0, i), bp[i]) << i;
    EXPECT_EQ(v->GetObjPolylineClosed(0), gap <= 4) << gap;
    EXPECT_EQ(v->SelObjectsCount(), 1);
    // The ending selects, tells the change, then the new object.
    EXPECT_EQ(log, (std::vector<std::string>{"select", "changed", "new 0"}));
    delete v;
  }
}

TEST_P(VectMouse, FreehandPolylineAndEndingModes) {
  TVexlaneVect* v = Make();
  v->SetMouseInteractVt(VT({miPutPolyLine}));
  // Dragging adds every position.
  Down(v, 50, 50);
  // Each step moves 3 client pixels right and 1 down, with the button held.
  for (int i = 1; i <= 10; ++i) Move(v, 50 + i * 3, 50 + i);
  // The release is at the last moved position (80,60). In the default ending mode the polyline is
  // still being inserted afterwards.
  Up(v, 80, 60);
  EXPECT_EQ(v->ObjInserting(), vxkPOLYLINE);
  // The expected points are the press plus each move's bitmap point, skipping a repeat of the
  // previous one, so the count check follows the view's mapping.
  std::vector<TPoint> want{B(v, 50, 50)};
  for (int i = 1; i <= 10; ++i)
    if (B(v, 50 + i * 3, 50 + i) != want.back()) want.push_back(B(v, 50 + i * 3, 50 + i));
  ASSERT_EQ(v->GetObjPolylinePointsCount(0), int(want.size()));
  for (size_t i = 0; i < want.size(); ++i) EXPECT_EQ(v->GetObjPolylinePoints(0, int(i)), want[i]);
  // A double press ends it.
  Down(v, 120, 90);
  Up(v, 120, 90);
  Down(v, 120, 90, true);
  Up(v, 120, 90);
  EXPECT_EQ(v->ObjInserting(), vxkNONE);
  EXPECT_EQ(v->GetObjPolylinePointsCount(0), int(want.size()) + 1);

  // Escape ends a polyline in every ending mode but the manual one.
  for (TVXPolylineEndingMode m : {vxemDoubleClick, vxemMouseUp, vxemManual}) {
    v->SetPolylineEndingMode(m);
    const int before = v->ObjectsCount();
    Down(v, 30, 30);
    // Each mode gets two points: two presses for the double-click and manual modes, and a press
    // plus a held move for the release mode.
    if (m != vxemMouseUp) {
      Up(v, 30, 30);
      Down(v, 90, 40);
    } else {
      Move(v, 60, 35);
    }
    if (m == vxemMouseUp) {
      // Escape while the button is down.
      Key(VK_ESCAPE, true);
      Key(VK_ESCAPE, false);
      EXPECT_EQ(v->ObjInserting(), vxkNONE);
      Up(v, 60, 35);
    } else {
      Up(v, 90, 40);
      Key(VK_ESCAPE, true);
      Key(VK_ESCAPE, false);
      EXPECT_EQ(v->ObjInserting(), m == vxemManual ? vxkPOLYLINE : vxkNONE) << int(m);
    }
    EXPECT_EQ(v->ObjectsCount(), before + 1);
    EXPECT_EQ(v->GetObjKind(before), vxkPOLYLINE);
    EXPECT_EQ(v->GetObjPolylinePointsCount(before), 2);
    // Clears any polyline still in progress, which the manual mode leaves, so the next round
    // starts a new object.
    v->CancelInteracts();
  }
  // With the release ending, each drag is one polyline.
  v->SetPolylineEndingMode(vxemMouseUp);
  const int before = v->ObjectsCount();
  Drag(v, 200, 100, 220, 130);
  EXPECT_EQ(v->ObjectsCount(), before + 1);
  EXPECT_EQ(v->ObjInserting(), vxkNONE);
  // The polyline just ended is selected, and its handle equals the count taken before the drag.
  EXPECT_EQ(v->GetSelObjects(0), before);
}

TEST_P(VectMouse, ThreePressesMakeAnAngle) {
  TVexlaneVect* v = Make();
  v->SetMouseInteractVt(VT({miPutAngle}));
  const TPoint p[3] = {{60, 40}, {120, 130}, {200, 90}};
  for (int i = 0; i < 3; ++i) {
    Down(v, p[i].X, p[i].Y);
    // Each press moves one pixel before its release. The object exists from the first press on,
    // and the count stays 1 through all three.
    Move(v, p[i].X + 1, p[i].Y);
    Up(v, p[i].X + 1, p[i].Y);
    EXPECT_EQ(v->ObjectsCount(), 1);
  }
  EXPECT_EQ(v->ObjInserting(), vxkNONE);
  EXPECT_EQ(v->GetObjKind(0), vxkANGLE);
  TPoint b[3];
  for (int i = 0; i < 3; ++i) {
    b[i] = B(v, p[i].X, p[i].Y);
    EXPECT_EQ(v->GetObjAnglePoints(0, i), b[i]) << i;
  }
  // Expected rectangle, centred on the vertex b[1], with half sizes from the vertex to the larger
  // coordinates of the two arm ends. For b = (60,40), (120,130), (200,90): mx = 200, my = 90, hw =
  // 80, hh = 40, giving (40, 90, 200, 170).
  const int mx = std::max(b[0].X, b[2].X), my = std::max(b[0].Y, b[2].Y);
  const int hw = std::abs(b[1].X - mx), hh = std::abs(b[1].Y - my);
  EXPECT_EQ(ObjR(v, 0), R4(b[1].X - hw, b[1].Y - hh, b[1].X + hw, b[1].Y + hh));
  EXPECT_EQ(v->SelObjectsCount(), 1);
}

// ---------------------------------------------------------------------------
// Grips

TEST_P(VectMouse, RightGripWithAltKeepsTheRatio) {
  TVexlaneVect* v = Make();
  const int h = v->AddNewObject(vxkBOX, TRect{50, 40, 150, 90}, 0x0000FF);
  v->AddSelObject(h);
  v->SetMouseInteractVt(VT({miObjectSelect}));
  // The middle of the right edge, where the right grip sits for a box 100 wide and 50 high.
  const TPoint g = C(v, 150, (40 + 90) / 2);
  // 20 bitmap pixels expressed in client pixels: 20 at zoom 100, 40 at zoom 200.
  const int dx = int(20 * GetParam().Zoom / 100);
  Key(VK_MENU, true);
  Drag(v, g.X, g.Y, g.X + dx, g.Y);
  Key(VK_MENU, false);
  // Alt keeps the 2:1 ratio. The width grows 100 to 120 and the height 50 to 60, both from the
  // fixed top-left corner.
  EXPECT_EQ(ObjR(v, h), R4(50, 40, 170, 100));
}

TEST_P(VectMouse, MovingGripAddsUpExactly) {
  TVexlaneVect* v = Make();
  const int a = v->AddNewObject(vxkBOX, TRect{100, 80, 140, 110}, 0x0000FF);
  const int b = v->AddNewObject(vxkLINE, TRect{160, 90, 200, 130}, 0x00FF00);
  v->AddSelObject(a);
  v->AddSelObject(b);
  v->SetMouseInteractVt(VT({miObjectSelect}));
  // Pressing on the edge of a selected object moves all selected objects, here the box and the
  // line together.
  const TPoint p = C(v, 100, 101);  // on the box's left edge, away from its grips
  const int steps = int(50 * GetParam().Zoom / 100);
  Down(v, p.X, p.Y);
  for (int i = 1; i <= steps; ++i) Move(v, p.X + i, p.Y);
  Up(v, p.X + steps, p.Y);
  // Bitmap distance for `steps` client pixels. At zoom 100: 50 * 100 / 100 * 50 / 50 = 50. At zoom
  // 200: 50 * 100 / 200 = 25, and 25 * 100 / 50 = 50. So d is 50 in every case, and the moves must
  // not lose pixels to rounding.
  const int d = 50 * 100 / int(GetParam().Zoom) * steps / 50;  // bitmap pixels moved
  EXPECT_EQ(ObjR(v, a), R4(100 + d, 80, 140 + d, 110));
  EXPECT_EQ(ObjR(v, b), R4(160 + d, 90, 200 + d, 130));
  EXPECT_EQ(v->SelObjectsCount(), 2);
}

TEST_F(VectTest, MovingGripAtDoubleZoomHasNoDrift) {
  TVexlaneVect* v = NewVect();
  v->VXBitmap()->Allocate(300, 300, vx24RGB);
  v->Update();
  v->SetZoom(200);
  v->SetViewXY(0, 0);
  VXHeadless::RunUntilIdle();
  const int a = v->AddNewObject(vxkBOX, TRect{20, 20, 40, 40}, 0x0000FF);
  const int b = v->AddNewObject(vxkBOX, TRect{50, 30, 60, 50}, 0x00FF00);
  v->AddSelObject(a);
  v->AddSelObject(b);
  v->SetMouseInteractVt(VT({miObjectSelect}));
  const int x = v->XBmp2Scr(20), y = v->YBmp2Scr(35);
  VXHeadless::Advance(600);
  VXHeadless::MouseDown(v->Handle(), x, y, 0);
  // The press is only processed by the first RunUntilIdle inside the loop. There are 100 one-pixel
  // moves at zoom 200, which is 50 bitmap pixels.
  for (int i = 1; i <= 100; ++i) {
    VXHeadless::MouseMove(v->Handle(), x + i, y);
    VXHeadless::RunUntilIdle();
  }
  VXHeadless::MouseUp(v->Handle(), x + 100, y, 0);
  VXHeadless::RunUntilIdle();
  TRect r;
  v->GetObjRect(a, r);
  // Both boxes moved by exactly 50: 20 to 70 and 50 to 100.
  EXPECT_EQ(r, (TRect{70, 20, 90, 40})) << r;
  v->GetObjRect(b, r);
  EXPECT_EQ(r, (TRect{100, 30, 110, 50})) << r;
}

TEST_P(VectMouse, SelectionStopsAtTheImageEdgeUnlessAllowed) {
  for (bool allow : {false, true}) {
    TVexlaneVect* v = Make();
    v->SetAllowOutOfBitmapMoving(allow);
    // Near the image's left edge: a drag to the left runs into it.
    const int h = v->AddNewObject(vxkBOX, TRect{12, 30, 40, 60}, 0x0000FF);
    v->AddSelObject(h);
    v->SetMouseInteractVt(VT({miObjectSelect}));
    // The view's left edge must show the box for the press.
    v->SetViewXY(0, v->ViewY());
    VXHeadless::RunUntilIdle();
    // Point (40,52) lies on the right edge, clear of the corner grips and the middle grip at y =
    // 45.
    const TPoint p = C(v, 40, 52);  // its right edge, away from its grips
    const int steps = int(30 * GetParam().Zoom / 100);
    Down(v, p.X, p.Y);
    for (int i = 1; i <= steps; ++i) Move(v, p.X - i, p.Y);
    Up(v, p.X - steps, p.Y);
    // A drag of 30 bitmap pixels. Without permission the 28-wide box stops with its left edge at
    // 0, having moved only 12. With permission it moves the full 30, from 12 to -18.
    EXPECT_EQ(ObjR(v, h), allow ? R4(-18, 30, 10, 60) : R4(0, 30, 28, 60)) << allow;
    delete v;
  }
}

TEST_P(VectMouse, GripCursors) {
  TVexlaneVect* v = Make();
  const int h = v->AddNewObject(vxkBOX, TRect{50, 40, 150, 90}, 0x0000FF);
  v->AddSelObject(h);
  v->SetMouseInteractVt(VT({miObjectSelect}));
  const struct {
    int bx, by;
    TCursor Cursor;
  } cases[] = {{50, 40, 1786},  {150, 90, 1786}, {100, 40, 1787}, {100, 90, 1787}, {150, 40, 1788},
               {50, 90, 1788},  {50, 65, 1789},  {150, 65, 1789}, {75, 40, 1790},  {75, 90, 1790}};
  for (const auto& c : cases) {
    const TPoint p = C(v, c.bx, c.by);
    Move(v, p.X, p.Y);
    EXPECT_EQ(v->CurrentCursor(), c.Cursor) << c.bx << "," << c.by;
  }
  // The box's centre is away from every grip and edge, so the layer's own cursor shows.
  Move(v, C(v, 100, 65).X, C(v, 100, 65).Y);
  EXPECT_EQ(v->CurrentCursor(), v->Cursor());
}

// ---------------------------------------------------------------------------
// Selection

TEST_P(VectMouse, ReleaseOnASelectedObjectReducesOrRemoves) {
  TVexlaneVect* v = Make();
  const int a = v->AddNewObject(vxkBOX, TRect{40, 40, 80, 80}, 0x0000FF);
  const int b = v->AddNewObject(vxkBOX, TRect{120, 40, 160, 80}, 0x0000FF);
  v->SetMouseInteractVt(VT({miObjectSelect}));
  v->SetMaxSelectionDistance(5);
  // Points on the left edges of the two boxes, within the selection distance of 5.
  const TPoint pa = C(v, 40, 70), pb = C(v, 120, 70);
  Click(v, pa.X, pa.Y);
  Key(VK_SHIFT, true);
  Click(v, pb.X, pb.Y);
  Key(VK_SHIFT, false);
  ASSERT_EQ(v->SelObjectsCount(), 2);
  // A plain release on an object that is already selected reduces the selection to that object.
  Click(v, pb.X, pb.Y);
  ASSERT_EQ(v->SelObjectsCount(), 1);
  EXPECT_EQ(v->GetSelObjects(0), b);
  Key(VK_SHIFT, true);
  Click(v, pa.X, pa.Y);
  ASSERT_EQ(v->SelObjectsCount(), 2);
  // With Shift still held, a release on a selected object removes it from the selection.
  Click(v, pa.X, pa.Y);
  Key(VK_SHIFT, false);
  ASSERT_EQ(v->SelObjectsCount(), 1);
  EXPECT_EQ(v->GetSelObjects(0), b);
  // A click beside every object empties the selection.
  Click(v, C(v, 100, 120).X, C(v, 100, 120).Y);
  EXPECT_EQ(v->SelObjectsCount(), 0);
  (void)a;
}

TEST_P(VectMouse, BandSelectsObjectsWhollyInside) {
  TVexlaneVect* v = Make();
  const TRect rects[] = {{40, 40, 60, 60}, {70, 45, 90, 70}, {95, 40, 130, 60}, {30, 80, 50, 100}, {80, 65, 100, 85}};
  for (const TRect& r : rects) v->AddNewObject(vxkBOX, r, 0x0000FF);
  v->SetMouseInteractVt(VT({miObjectSelect}));
  // The band from (22,25) to (110,80). Boxes 0 and 1 fit inside. Box 2's right edge of 130, box
  // 3's bottom of 100 and box 4's bottom of 85 lie outside, hence the asserted count of 2.
  const TPoint a = C(v, 22, 25), b = C(v, 110, 80);
  Drag(v, a.X, a.Y, b.X, b.Y);
  const TRect band = BR(v, a.X, a.Y, b.X, b.Y);
  std::vector<int> want;
  for (int h = 0; h < 5; ++h) {
    const TRect& r = rects[h];
    if (r.Left >= band.Left && r.Right <= band.Right && r.Top >= band.Top && r.Bottom <= band.Bottom) want.push_back(h);
  }
  ASSERT_EQ(want.size(), 2u);
  std::vector<int> got;
  for (int i = 0; i < v->SelObjectsCount(); ++i) got.push_back(v->GetSelObjects(i));
  // Selection order is expected to follow handle order.
  EXPECT_EQ(got, want);
}

// ---------------------------------------------------------------------------
// Events and undo

TEST_P(VectMouse, EventsComeInOrderAndUndoFollowsChanges) {
  TVexlaneVect* v = Make();
  std::vector<std::string> log;
  v->OnNewObject = [&](void*, int32_t h) { log.push_back("new " + std::to_string(h)); };
  v->OnSelectObject = [&](void*) { log.push_back("select"); };
  v->OnVectorialChanged = [&](void*) { log.push_back("changed"); };
  v->SetObjAutoUndo(true);
  v->SetObjUndoLimit(10);
  v->SetMouseInteractVt(VT({miPutBox}));
  Drag(v, 50, 50, 90, 80);
  // A drag insertion reports a change when it starts, then the new object, the selection and the
  // change again. Only one undo snapshot is kept for the whole gesture.
  EXPECT_EQ(log, (std::vector<std::string>{"changed", "new 0", "select", "changed"}));
  EXPECT_EQ(v->ObjUndoCount(), 1);
  // A click that changes nothing keeps no snapshot.
  v->SetMouseInteractVt(VT({miObjectSelect}));
  log.clear();
  // A point away from the box. The click deselects it but stores no snapshot.
  Click(v, 300, 250);
  EXPECT_EQ(v->ObjUndoCount(), 1);
  EXPECT_EQ(log, (std::vector<std::string>{"select"}));
  // A move keeps one.
  // On the top edge, away from the grips.
  const TPoint e{(C(v, v->GetObjLeft(0), 0).X * 3 + C(v, v->GetObjLeft(0) + v->GetObjWidth(0), 0).X) / 4,
                 C(v, 0, v->GetObjTop(0)).Y};
  Click(v, e.X, e.Y);
  Drag(v, e.X, e.Y, e.X + 6, e.Y + 4);
  EXPECT_EQ(v->ObjUndoCount(), 2);
  v->ObjUndo();
  // Undoing the move restores the rectangle from the original drag.
  EXPECT_EQ(ObjR(v, 0), BR(v, 50, 50, 90, 80));
}

TEST_P(VectMouse, NewTextIsEditedBeforeItIsAnnounced) {
  TVexlaneVect* v = Make();
  int changed = 0, news = 0;
  v->OnNewObject = [&](void*, int32_t) { ++news; };
  v->OnVectorialChanged = [&](void*) { ++changed; };
  v->SetMouseInteractVt(VT({miPutText}));
  Drag(v, 40, 40, 160, 70);
  EXPECT_EQ(news, 1);
  // Edit mode holds the handle of the text being edited, here handle 0, and -1 when no edit is
  // open.
  EXPECT_EQ(v->ObjTextEditMode(), 0);
  // Only the change's opening was told at the release.
  const int atRelease = changed;
  EXPECT_EQ(atRelease, 1);
  // The edit ends with Enter; the change is told then.
  Key(VK_RETURN, true);
  Key(VK_RETURN, false);
  EXPECT_EQ(v->ObjTextEditMode(), -1);
  EXPECT_GT(changed, atRelease);
  EXPECT_TRUE(v->VectorialChanged());
}

// ---------------------------------------------------------------------------
// Polyline points

TEST_P(VectMouse, PolylinePointsAreDraggedDeletedAndInserted) {
  TVexlaneVect* v = Make();
  const int h = v->AddNewObject(vxkPOLYLINE, TRect{0, 0, 0, 0}, 0x0000FF);
  v->SetObjPolylinePoints(h, {{60, 40}, {140, 40}, {140, 100}, {60, 100}});
  v->AddSelObject(h);
  v->SetMouseInteractVt(VT({miEditPolyline}));
  VXHeadless::RunUntilIdle();
  // A press within 3 pixels of point 1 drags it.
  const TPoint p1 = C(v, 140, 40);
  // 1 at zoom 100 and 2 at zoom 200, so 10 * z client pixels is 10 bitmap pixels.
  const int z = int(GetParam().Zoom / 100);
  Down(v, p1.X + 2, p1.Y - 3);
  for (int i = 1; i <= 10 * z; ++i) Move(v, p1.X + 2 + i, p1.Y - 3 + i);
  Up(v, p1.X + 2 + 10 * z, p1.Y - 3 + 10 * z);
  // The point moves by the mouse's displacement, not to the press position. (140,40) plus (10,10)
  // gives (150,50) despite the press being offset by (2,-3).
  EXPECT_EQ(v->GetObjPolylinePoints(h, 1), TPoint(150, 50));
  EXPECT_EQ(ObjR(v, h), R4(60, 40, 150, 100));
  // Ctrl and a release on a point deletes it.
  VXHeadless::RunUntilIdle();
  const TPoint p3 = C(v, 60, 100);
  Key(VK_CONTROL, true);
  Click(v, p3.X, p3.Y);
  Key(VK_CONTROL, false);
  ASSERT_EQ(v->GetObjPolylinePointsCount(h), 3);
  // A release on a segment inserts a point there.
  VXHeadless::RunUntilIdle();
  // After point 1 moved to (150,50), the segment from (60,40) passes x = 105 at y = 40 + 45 * 10 /
  // 90 = 45.
  const TPoint s = C(v, 105, 45);  // on the segment from point 0 to point 1
  Click(v, s.X, s.Y);
  ASSERT_EQ(v->GetObjPolylinePointsCount(h), 4);
  // The new point takes index 1, between the segment's ends, at the release's bitmap point.
  EXPECT_EQ(v->GetObjPolylinePoints(h, 1), B(v, s.X, s.Y));
  // Never fewer than two points.
  v->SetObjPolylinePoints(h, {{60, 40}, {140, 100}});
  VXHeadless::RunUntilIdle();
  Key(VK_CONTROL, true);
  // A Ctrl release on point 0 of a two-point polyline leaves both points in place.
  Click(v, C(v, 60, 40).X, C(v, 60, 40).Y);
  Key(VK_CONTROL, false);
  EXPECT_EQ(v->GetObjPolylinePointsCount(h), 2);
}

// ---------------------------------------------------------------------------
// Constrained line grips, measuring drags, cursors of polyline editing

TEST_P(VectMouse, CtrlTurnsADraggedLineEndAroundTheOtherEnd) {
  TVexlaneVect* v = Make();
  const int h = v->AddNewObject(vxkLINE, TRect{40, 40, 100, 60}, 0x0000FF);
  v->AddSelObject(h);
  v->SetMouseInteractVt(VT({miObjectSelect}));
  const struct {
    TVXVGripping Grip;
    TPoint To;  // bitmap point the mouse goes to
  } cases[] = {{vxgrBottomRight, {130, 47}}, {vxgrBottomRight, {70, 110}}, {vxgrBottomRight, {115, 95}},
               {vxgrTopLeft, {20, 20}},      {vxgrTopLeft, {90, 12}}};
  for (const auto& c : cases) {
    // Reread each round, because the previous case has already moved one end.
    TRect r0 = ObjR(v, h);
    // Line rectangles keep their direction, so the top-left grip is the (x1, y1) end and the
    // bottom-right grip the (x2, y2) end.
    const TPoint from = c.Grip == vxgrTopLeft ? C(v, r0.Left, r0.Top) : C(v, r0.Right, r0.Bottom);
    const TPoint to = C(v, c.To.X, c.To.Y);
    // Ctrl goes down before the press and stays held through the whole drag.
    Key(VK_CONTROL, true);
    Down(v, from.X, from.Y);
    const int n = std::max(std::abs(to.X - from.X), std::abs(to.Y - from.Y));
    for (int i = 1; i <= n; ++i) Move(v, from.X + (to.X - from.X) * i / n, from.Y + (to.Y - from.Y) * i / n);
    Up(v, to.X, to.Y);
    Key(VK_CONTROL, false);
    // The moved end is the mouse's bitmap point turned around the other end.
    int32_t bx = v->XScr2Bmp(to.X), by = v->YScr2Bmp(to.Y);
    if (c.Grip == vxgrTopLeft) {
      VXConstrainAngle45(r0.Right, r0.Bottom, bx, by);
      EXPECT_EQ(ObjR(v, h), R4(bx, by, r0.Right, r0.Bottom)) << c.To;
    } else {
      VXConstrainAngle45(r0.Left, r0.Top, bx, by);
      EXPECT_EQ(ObjR(v, h), R4(r0.Left, r0.Top, bx, by)) << c.To;
    }
  }
}

TEST_P(VectMouse, MeasuringDragCreatesNothingAndReportsItsLength) {
  TVexlaneVect* v = Make();
  double reported = -1;
  v->OnDragLenEnd = [&](void*, double Value) { reported = Value; };
  v->SetMouseInteractVt(VT({miDragLen}));
  Drag(v, 40, 50, 100, 130);
  EXPECT_EQ(v->ObjectsCount(), 0);
  // No hint remains shown after the release.
  EXPECT_FALSE(v->ShowHint());
  // The reported length equals GetDragLen over the same client points.
  EXPECT_DOUBLE_EQ(reported, v->GetDragLen(40, 50, 100, 130));
  EXPECT_GT(reported, 0);
}

TEST_P(VectMouse, PolylineEditingCursors) {
  TVexlaneVect* v = Make();
  const int h = v->AddNewObject(vxkPOLYLINE, TRect{0, 0, 0, 0}, 0x0000FF);
  v->SetObjPolylinePoints(h, {{60, 40}, {140, 40}, {140, 100}});
  v->AddSelObject(h);
  v->SetMouseInteractVt(VT({miEditPolyline}));
  VXHeadless::RunUntilIdle();
  // p is point 1, s the middle of the first segment, and off a point inside the shape but away
  // from every segment.
  const TPoint p = C(v, 140, 40), s = C(v, 100, 40), off = C(v, 100, 70);
  // One pixel right and two up still counts as on point 1.
  Move(v, p.X + 1, p.Y - 2);
  EXPECT_EQ(v->CurrentCursor(), 1790);
  Key(VK_CONTROL, true);
  Move(v, p.X, p.Y);
  EXPECT_EQ(v->CurrentCursor(), 1792);
  Key(VK_CONTROL, false);
  Move(v, s.X, s.Y);
  EXPECT_EQ(v->CurrentCursor(), 1791);
  Move(v, off.X, off.Y);
  EXPECT_EQ(v->CurrentCursor(), v->Cursor());
}

// ---------------------------------------------------------------------------
// Extended objects

namespace {

// Shared log for probe objects, which the layer creates by registered name, so the test holds no
// direct pointer to them.
std::vector<std::string> gExtLog;

class TProbeObject : public TVXExtendedObject {
 public:
  void MouseDown(TMouseButton, TShiftState, int32_t, int32_t) override { gExtLog.push_back("down"); }
  void MouseUp(TMouseButton, TShiftState, int32_t, int32_t) override { gExtLog.push_back("up"); }
  void MouseMove(TShiftState, int32_t, int32_t) override {
    // Consecutive moves collapse into one entry, so the log does not depend on how many move
    // messages arrive.
    if (gExtLog.empty() || gExtLog.back() != "move") gExtLog.push_back("move");
  }
  void MouseEnter() override {
    // The base handler runs before logging. The probe never sets fMouseOver itself, yet the test
    // reads it.
    TVXExtendedObject::MouseEnter();
    gExtLog.push_back("enter");
  }
  void MouseLeave() override {
    TVXExtendedObject::MouseLeave();
    gExtLog.push_back("leave");
  }
};

}  // namespace

TEST_P(VectMouse, ExtendedObjectsHearTheMouse) {
  // Registers the probe only when creating one by that name fails, so the four parameterised runs
  // register it once.
  if (!VXCreateExtendedObject("mouse probe")) VXRegisterExtendedObjectClass<TProbeObject>("mouse probe");
  TVexlaneVect* v = Make();
  v->SetExtendedObjectToPut("mouse probe");
  v->SetMouseInteractVt(VT({miPutExtendedObject}));
  // Alt during the drag squares the object. A drag of 60 by 30 client pixels gives a 60 by 60
  // square, (60,60) to (120,120).
  Key(VK_MENU, true);
  Drag(v, 60, 60, 120, 90);
  Key(VK_MENU, false);
  ASSERT_EQ(v->ObjectsCount(), 1);
  EXPECT_EQ(v->GetObjKind(0), vxkEXTENDED);
  ASSERT_NE(v->GetObjExtendedObject(0), nullptr);
  // The square of the constrain modifier.
  EXPECT_EQ(ObjR(v, 0), BR(v, 60, 60, 120, 120));
  v->SetMouseInteractVt(VT({miObjectSelect}));
  gExtLog.clear();
  // 10 and 12 pixels inside the object's top-left, and the same height 20 pixels left of it.
  const TPoint in = C(v, v->GetObjLeft(0) + 10, v->GetObjTop(0) + 12);
  const TPoint out = C(v, v->GetObjLeft(0) - 20, v->GetObjTop(0) + 12);
  Move(v, in.X, in.Y);
  EXPECT_TRUE(v->GetObjExtendedObject(0)->fMouseOver);
  Move(v, in.X + 1, in.Y);
  Move(v, out.X, out.Y);
  EXPECT_FALSE(v->GetObjExtendedObject(0)->fMouseOver);
  Click(v, in.X, in.Y);
  // The enter and the move at in.X + 1 give "enter" and one "move". Moving out gives "leave", and
  // the click adds "down" and "up".
  EXPECT_EQ(gExtLog, (std::vector<std::string>{"enter", "move", "leave", "down", "up"}));
}

// ---------------------------------------------------------------------------
// Rubber bands on the window

TEST_F(VectTest, RubberBandsInvertTheWindowUntilTheRelease) {
  TVexlaneVect* v = NewVect();
  TVXBitmap* b = v->VXBitmap();
  b->Allocate(300, 200, vx24RGB);
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 300; ++x) b->SetPixels(x, y, TRGB{200, 200, 200});
  v->Update();
  v->SetZoom(100);
  VXHeadless::RunUntilIdle();
  // Reads the surface pixel at the client point of a bitmap point, without its top byte.
  auto px = [&](int x, int y) {
    int w, h;
    const std::vector<uint32_t> s = VXHeadless::Surface(v->Handle(), w, h);
    const TPoint c{v->XBmp2Scr(x), v->YBmp2Scr(y)};
    return s[size_t(c.Y * w + c.X)] & 0xFFFFFF;
  };
  // The reference colours: the background, and the background with all 24 bits flipped.
  const uint32_t grey = px(150, 150), inverted = 0xFFFFFF ^ grey;
  v->SetMouseInteractVt(VT({miPutBox}));
  v->GetObjRecord(-1)->PenColor = 0x0000FF;
  v->SetObjAntialias(false);
  auto at = [&](int x, int y) { return TPoint{v->XBmp2Scr(x), v->YBmp2Scr(y)}; };
  VXHeadless::Advance(600);
  VXHeadless::MouseDown(v->Handle(), at(50, 50).X, at(50, 50).Y, 0);
  // No idle run between the press and the move; both are handled by the next RunUntilIdle.
  VXHeadless::MouseMove(v->Handle(), at(120, 100).X, at(120, 100).Y);
  VXHeadless::RunUntilIdle();
  // The band from (50,50) to (120,100): (80,50) is on its top edge and (120,80) on its right edge,
  // both inverted. (80,75) is inside it and untouched.
  EXPECT_EQ(px(80, 50), inverted);
  EXPECT_EQ(px(120, 80), inverted);
  EXPECT_EQ(px(80, 75), grey);
  // The band follows: the old edges come back.
  VXHeadless::MouseMove(v->Handle(), at(100, 90).X, at(100, 90).Y);
  VXHeadless::RunUntilIdle();
  EXPECT_EQ(px(110, 100), grey);
  EXPECT_EQ(px(120, 80), grey);
  EXPECT_EQ(px(100, 70), inverted);
  VXHeadless::MouseUp(v->Handle(), at(100, 90).X, at(100, 90).Y, 0);
  VXHeadless::RunUntilIdle();
  // The box is drawn with its pen; nothing of the band is left.
  EXPECT_EQ(px(80, 50), 0xFF0000u);
  EXPECT_EQ(px(80, 75), grey);
  EXPECT_EQ(px(110, 100), grey);

  // Rulers and angles are drawn while they are made.
  v->SetMouseInteractVt(VT({miPutRuler}));
  VXHeadless::Advance(600);
  VXHeadless::MouseDown(v->Handle(), at(30, 150).X, at(30, 150).Y, 0);
  VXHeadless::MouseMove(v->Handle(), at(200, 150).X, at(200, 150).Y);
  VXHeadless::RunUntilIdle();
  // (110,150) lies midway on the ruler being dragged along y = 150.
  EXPECT_NE(px(110, 150), grey);
  VXHeadless::MouseUp(v->Handle(), at(200, 150).X, at(200, 150).Y, 0);
  VXHeadless::RunUntilIdle();
  // The box from before and the ruler.
  EXPECT_EQ(v->ObjectsCount(), 2);
  EXPECT_EQ(v->GetObjKind(1), vxkRULER);
  v->SetMouseInteractVt(VT({miPutAngle}));
  for (TPoint p : {TPoint{200, 40}, TPoint{250, 120}}) {
    VXHeadless::Advance(600);
    VXHeadless::MouseDown(v->Handle(), at(p.X, p.Y).X, at(p.X, p.Y).Y, 0);
    VXHeadless::MouseUp(v->Handle(), at(p.X, p.Y).X, at(p.X, p.Y).Y, 0);
    VXHeadless::RunUntilIdle();
  }
  // Two presses placed the vertex at (250,120). Moving to (250,40) runs the second arm up through
  // (250,80), and the angle still waits for its third press.
  VXHeadless::MouseMove(v->Handle(), at(250, 40).X, at(250, 40).Y);
  VXHeadless::RunUntilIdle();
  // The second arm runs to the mouse.
  EXPECT_NE(px(250, 80), grey);
  EXPECT_EQ(v->ObjInserting(), vxkANGLE);
}

// ---------------------------------------------------------------------------
// A drawing session: several kinds inserted, grips dragged, a polyline
// point moved; the window is kept as a picture when VX_VECT_PICTURES names
// a folder.

TEST_F(VectTest, ADrawingSession) {
  TVexlaneVect* v = NewVect();
  // Gives the window its size for this session.
  v->SetBounds(10, 10, 520, 400);
  VXHeadless::RunUntilIdle();
  TVXBitmap* b = v->VXBitmap();
  b->Allocate(360, 260, vx24RGB);
  for (int y = 0; y < 260; ++y)
    for (int x = 0; x < 360; ++x) b->SetPixels(x, y, TRGB{uint8_t(230 - y / 4), uint8_t(235), uint8_t(240 - x / 6)});
  v->Update();
  // Zoom 140 maps bitmap pixels to a non-integer number of client pixels.
  v->SetZoom(140);
  v->SetViewXY(0, 0);
  v->SetObjEditOnNewText(false);
  VXHeadless::RunUntilIdle();
  auto at = [&](int x, int y) { return TPoint{v->XBmp2Scr(x), v->YBmp2Scr(y)}; };
  auto down = [&](TPoint p) {
    VXHeadless::Advance(600);
    VXHeadless::MouseDown(v->Handle(), p.X, p.Y, 0);
    VXHeadless::RunUntilIdle();
  };
  auto move = [&](TPoint p) {
    VXHeadless::MouseMove(v->Handle(), p.X, p.Y);
    VXHeadless::RunUntilIdle();
  };
  auto up = [&](TPoint p) {
    VXHeadless::MouseUp(v->Handle(), p.X, p.Y, 0);
    VXHeadless::RunUntilIdle();
  };
  // Like the fixture's Drag but always in 8 steps, given in client points.
  auto drag = [&](TPoint a, TPoint z) {
    down(a);
    for (int i = 1; i <= 8; ++i) move(TPoint{a.X + (z.X - a.X) * i / 8, a.Y + (z.Y - a.Y) * i / 8});
    up(z);
  };
  auto key = [](int vk, bool d) {
    if (d) VXHeadless::KeyDown(vk);
    else VXHeadless::KeyUp(vk);
    VXHeadless::RunUntilIdle();
  };
  // The template record; each style change below shapes only the objects inserted after it.
  TVXVObject* t = v->GetObjRecord(-1);
  // A box, an ellipse made round with Ctrl, an arrow line.
  t->PenColor = 0x0000C0, t->PenWidth = 3;
  v->SetMouseInteractVt(VT({miPutBox}));
  drag(at(20, 20), at(120, 80));
  t->PenColor = 0x008000, t->BrushColor = 0x80FF80, t->BrushStyle = bsSolid;
  v->SetMouseInteractVt(VT({miPutEllipse}));
  key(VK_CONTROL, true);
  drag(at(150, 20), at(210, 60));
  key(VK_CONTROL, false);
  t->BrushStyle = bsClear, t->PenColor = 0xC00000, t->EndShape = vxsOUTARROW;
  v->SetMouseInteractVt(VT({miPutLine}));
  drag(at(30, 120), at(150, 110));
  t->EndShape = vxsNONE;
  // A closed polyline of four presses, an angle, a ruler.
  t->PenColor = 0x800080, t->PenWidth = 2;
  v->SetPolylineClosingMode(vxcmOnNearFinish);
  v->SetMouseInteractVt(VT({miPutPolyLine}));
  // The last press is 2 and 1 pixels from the first, near enough to close in the near-finish mode.
  for (TPoint p : {TPoint{240, 120}, TPoint{330, 140}, TPoint{300, 220}, TPoint{242, 121}}) {
    down(at(p.X, p.Y));
    up(at(p.X, p.Y));
  }
  // A second press at the last point 50 ms later is a double press, which ends the polyline.
  VXHeadless::Advance(50);
  VXHeadless::MouseDown(v->Handle(), at(242, 121).X, at(242, 121).Y, 0);
  VXHeadless::MouseUp(v->Handle(), at(242, 121).X, at(242, 121).Y, 0);
  VXHeadless::RunUntilIdle();
  t->PenColor = 0x004080, t->PenWidth = 1;
  v->SetMouseInteractVt(VT({miPutAngle}));
  for (TPoint p : {TPoint{40, 240}, TPoint{90, 170}, TPoint{160, 230}}) {
    down(at(p.X, p.Y));
    up(at(p.X, p.Y));
  }
  t->PenColor = 0x000000;
  v->SetMouseInteractVt(VT({miPutRuler}));
  drag(at(180, 90), at(330, 90));
  ASSERT_EQ(v->ObjectsCount(), 6);
  const TVXVObjectKind kinds[] = {vxkBOX, vxkELLIPSE, vxkLINE, vxkPOLYLINE, vxkANGLE, vxkRULER};
  for (int h = 0; h < 6; ++h) EXPECT_EQ(v->GetObjKind(h), kinds[h]) << h;
  EXPECT_TRUE(v->GetObjPolylineClosed(3));
  // The box widened by its right grip, then box and line moved together.
  v->SetMouseInteractVt(VT({miObjectSelect}));
  TRect r;
  v->GetObjRect(0, r);
  // The right grip dragged 20 bitmap pixels widens the 100-wide box (20 to 120) to 120.
  drag(at(r.Right, (r.Top + r.Bottom) / 2), at(r.Right + 20, (r.Top + r.Bottom) / 2));
  v->GetObjRect(0, r);
  EXPECT_EQ(r.Right - r.Left, 120);
  key(VK_SHIFT, true);
  // At x = 90 the line from (30,120) to (150,110) has y = 120 - 60 * 10 / 120 = 115, one pixel
  // above this point.
  down(at(90, 116));  // on the line
  up(at(90, 116));
  key(VK_SHIFT, false);
  ASSERT_EQ(v->SelObjectsCount(), 2);
  // Starting on the box's top edge at x = 60, clear of its grips at 20, 80 and 140. The drag moves
  // both selected objects.
  drag(at(60, r.Top), at(70, r.Top + 10));
  TRect moved;
  v->GetObjRect(0, moved);
  // Both axes moved the same amount, 10 bitmap pixels before any rounding at zoom 140.
  EXPECT_EQ(moved.Left - r.Left, moved.Top - r.Top);
  EXPECT_GT(moved.Left, r.Left);
  // A point of the polyline dragged out.
  v->UnSelAllObjects();
  v->AddSelObject(3);
  v->SetMouseInteractVt(VT({miEditPolyline}));
  VXHeadless::RunUntilIdle();
  drag(at(330, 140), at(350, 170));
  // Point 1, originally at (330,140), ends at the release's bitmap point.
  EXPECT_EQ(v->GetObjPolylinePoints(3, 1), (TPoint{v->XScr2Bmp(at(350, 170).X), v->YScr2Bmp(at(350, 170).Y)}));
  // The surface below is read with nothing selected.
  v->UnSelAllObjects();
  VXHeadless::RunUntilIdle();
  int w, h;
  const std::vector<uint32_t> s = VXHeadless::Surface(v->Handle(), w, h);
  if (const char* dir = std::getenv("VX_VECT_PICTURES")) {
    TVXBitmap pic;
    pic.Allocate(w, h, vx24RGB);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const uint32_t c = s[size_t(y * w + x)];
        // Splits the surface pixel into its three bytes, low byte first.
        pic.SetPixels(x, y, TRGB{uint8_t(c), uint8_t(c >> 8), uint8_t(c >> 16)});
      }
    TVexlaneIO::CreateFromBitmap(&pic)->SaveToFilePNG(std::string(dir) + "/mouse_session.png");
  }
  // The box's pen shows on the window where its top edge now runs.
  const TPoint top = at((moved.Left + moved.Right) / 2, moved.Top);
  EXPECT_EQ(s[size_t(top.Y * w + top.X)] & 0xFFFFFF, 0xC00000u);
}

// ---------------------------------------------------------------------------
// Double presses, clicks, fixed-size templates and clamped polylines

TEST_P(VectMouse, DoublePressOnATextEditsItAndClicksAreTold) {
  TVexlaneVect* v = Make();
  const int box = v->AddNewObject(vxkBOX, TRect{40, 40, 80, 80}, 0x0000FF);
  const int text = v->AddNewObject(vxkTEXT, TRect{100, 40, 170, 60}, 0x0000FF);
  v->SetObjText(text, u"hello");
  v->AddSelObject(box);
  std::vector<std::string> log;
  v->OnObjectClick = [&](void*, int32_t h) { log.push_back("click " + std::to_string(h)); };
  v->OnObjectDblClick = [&](void*, int32_t h) { log.push_back("double " + std::to_string(h)); };
  v->OnUserSelectObject = [&](void*, int32_t h) { log.push_back("user select " + std::to_string(h)); };
  v->OnUserDeselectObject = [&](void*, int32_t h) { log.push_back("user deselect " + std::to_string(h)); };
  v->SetMouseInteractVt(VT({miObjectSelect}));
  const TPoint p = C(v, 130, 50);
  Down(v, p.X, p.Y);
  Up(v, p.X, p.Y);
  Down(v, p.X, p.Y, true);
  Up(v, p.X, p.Y);
  // The first press deselects the box and selects the text. Each release reports a click, and the
  // second press reports the double click before its release's click.
  EXPECT_EQ(log, (std::vector<std::string>{"user deselect 0", "user select 1", "click 1", "double 1", "click 1"}));
  EXPECT_EQ(v->ObjTextEditMode(), text);
  ASSERT_EQ(v->SelObjectsCount(), 1);
  EXPECT_EQ(v->GetSelObjects(0), text);
  // The next press ends the edit.
  Click(v, C(v, 60, 40).X + 3, C(v, 60, 40).Y);
  EXPECT_EQ(v->ObjTextEditMode(), -1);
}

TEST_P(VectMouse, FixedSizeTemplateIsStampedWhereTheMouseIsReleased) {
  TVexlaneVect* v = Make();
  TVXVObject* t = v->GetObjRecord(-1);
  // The template loses its sizeable flag, so a drag cannot size the new object.
  t->Style = TVXVStyle(VXVDefaultStyle & ~VXVStyleOf(vxvsSizeable));
  t->x1 = 0, t->y1 = 0, t->x2 = 30, t->y2 = 20;
  v->SetMouseInteractVt(VT({miPutEllipse}));
  Drag(v, 40, 40, 140, 120);
  ASSERT_EQ(v->ObjectsCount(), 1);
  const TPoint b = B(v, 140, 120);
  // The press is ignored. The 30 by 20 template is placed with its top-left at the release's
  // bitmap point.
  EXPECT_EQ(ObjR(v, 0), R4(b.X, b.Y, b.X + 30, b.Y + 20));
}

TEST_F(VectTest, PolylinePointsStayOnTheImageUnlessAllowed) {
  for (bool allow : {false, true}) {
    TVexlaneVect* v = NewVect();
    v->VXBitmap()->Allocate(200, 150, vx24RGB);
    v->Update();
    VXHeadless::RunUntilIdle();
    v->SetAllowOutOfBitmapPolylines(allow);
    v->SetMouseInteractVt(VT({miPutPolyLine}));
    // The bitmap's origin in client pixels. The asserts require a margin of more than 10 pixels so
    // the first press can fall outside the image.
    const int l = v->XBmp2Scr(0), t = v->YBmp2Scr(0);
    ASSERT_GT(l, 10);
    ASSERT_GT(t, 10);
    for (TPoint p : {TPoint{l - 10, t - 8}, TPoint{l + 50, t + 40}}) {
      VXHeadless::Advance(600);
      VXHeadless::MouseDown(v->Handle(), p.X, p.Y, 0);
      VXHeadless::MouseUp(v->Handle(), p.X, p.Y, 0);
      VXHeadless::RunUntilIdle();
    }
    // Escape ends the polyline with its two points; no key-up is sent.
    VXHeadless::KeyDown(VK_ESCAPE);
    VXHeadless::RunUntilIdle();
    ASSERT_EQ(v->GetObjPolylinePointsCount(0), 2);
    // Outside the image the first point is clamped to (0,0) unless out-of-image polylines are
    // allowed, in which case it keeps its mapped position.
    EXPECT_EQ(v->GetObjPolylinePoints(0, 0), allow ? (TPoint{v->XScr2Bmp(l - 10), v->YScr2Bmp(t - 8)}) : (TPoint{0, 0}));
    EXPECT_EQ(v->GetObjPolylinePoints(0, 1), (TPoint{50, 40}));
    delete v;
  }
}
