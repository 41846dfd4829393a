// The base control's bitmap-change callbacks, the viewer's life cycle, its
// cursors, image state, resolution and the module hooks.
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "core/canvas_tools.h"
#include "core/settings.h"
#include "core/startup.h"
#include "core/streams.h"
#include "gui/cursors.h"
#include "gui/extctrls.h"
#include "io/vexlaneio.h"
#include "proc/proc.h"
#include "tests/view/view_fixture.h"
#include "view/viewunit.h"

namespace {

// An empty subclass, giving these tests their own suite name with ViewTest's setup.
class ViewLife : public ViewTest {};

TEST_F(ViewLife, CallbacksRunOverASnapshotAndEachIsToldOnceAtDestruction) {
  std::vector<std::string> log;
  // Created without an owner; h1 is registered without one, so its sender is the view itself as
  // TVXView.
  auto* v = new TVexlaneView(nullptr);
  void* h1 = nullptr;
  void* h2 = nullptr;
  void* h3 = nullptr;
  int owner2 = 0;
  // h1 removes h2 during a change call. The log shows h2 is skipped in that same call, while h3
  // after it still runs.
  h1 = v->RegisterBitmapChangeEvent([&](void* s, bool d) {
    EXPECT_EQ(s, static_cast<void*>(static_cast<TVXView*>(v)));
    log.push_back(std::string("1 ") + (d ? "destroying" : "changed"));
    if (!d) v->RemoveBitmapChangeEvent(h2);  // removes a later one meanwhile
  });
  h2 = v->RegisterBitmapChangeEvent(
      [&](void* s, bool d) {
        EXPECT_EQ(s, &owner2);
        log.push_back(std::string("2 ") + (d ? "destroying" : "changed"));
      },
      &owner2);
  // h3 removes its own entry while being told of destruction; the log shows it is not called a
  // second time.
  h3 = v->RegisterBitmapChangeEvent([&](void*, bool d) {
    log.push_back(std::string("3 ") + (d ? "destroying" : "changed"));
    if (d) v->RemoveBitmapChangeEvent(h3);  // its own entry, while destroying
  });
  ASSERT_NE(h1, nullptr);
  v->CallBitmapChangeEvents();
  EXPECT_EQ(log, (std::vector<std::string>{"1 changed", "3 changed"}));
  // Removing null, or a pointer that is no handle, leaves both remaining entries.
  v->RemoveBitmapChangeEvent(nullptr);
  int unrelated;
  v->RemoveBitmapChangeEvent(&unrelated);
  EXPECT_EQ(v->BitmapChangeEventsCount(), 2);
  log.clear();
  // Destruction tells each remaining callback once, with d true, in registration order.
  delete v;
  EXPECT_EQ(log, (std::vector<std::string>{"1 destroying", "3 destroying"}));
}

TEST_F(ViewLife, DestroyingTellsTheAttachedComponentsOnce) {
  TVexlaneView* v = NewView(200, 150);
  SetImage(v, 30, 20);
  TVexlaneIO* io = v->IO();
  TVexlaneProc* proc = v->Proc();
  EXPECT_EQ(io, v->IO());
  EXPECT_EQ(io->AttachedVexlane(), v);
  EXPECT_EQ(proc->AttachedVexlane(), v);
  EXPECT_EQ(io->VXBitmap(), v->VXBitmap());
  // Components of others attached to the same viewer.
  TVexlaneIO outsideIO;
  TVexlaneProc outsideProc;
  outsideIO.SetAttachedVexlane(v);
  outsideProc.SetAttachedVexlane(v);
  // Four entries once the viewer's own IO and Proc and the two outside components are attached.
  EXPECT_EQ(v->BitmapChangeEventsCount(), 4);
  // The viewer's own components follow a new external bitmap.
  TVXBitmap external(12, 8, vx24RGB);
  // The viewer's components and the outside IO all switch to the external bitmap, and back to the
  // viewer's own when it is dropped.
  v->SetExternalBitmap(&external);
  EXPECT_EQ(io->VXBitmap(), &external);
  EXPECT_EQ(outsideIO.VXBitmap(), &external);
  v->SetExternalBitmap(nullptr);
  EXPECT_NE(v->VXBitmap(), &external);
  EXPECT_EQ(outsideIO.VXBitmap(), v->VXBitmap());
  EXPECT_EQ(external.Width(), 12);  // not freed by the viewer
  // Deleting the viewer detaches the outside components, which outlive it as locals.
  delete v;
  EXPECT_EQ(outsideIO.AttachedVexlane(), nullptr);
  EXPECT_EQ(outsideProc.AttachedVexlane(), nullptr);
}

TEST_F(ViewLife, EventsSetOnTheViewerReachItsComponents) {
  TVexlaneView* v = NewView(200, 150);
  int progress = 0, finished = 0, undo = 0;
  // Handlers are set both before and after IO() and Proc() are first called, and all reach the
  // components, so the order of setting handlers and taking components does not matter.
  v->SetOnProgress([&](void*, int32_t) { ++progress; });
  TVexlaneIO* io = v->IO();
  v->SetOnFinishWork([&](void*) { ++finished; });
  v->SetOnSaveUndo([&](void*, TVXUndoSource) { ++undo; });
  TVexlaneProc* proc = v->Proc();
  ASSERT_TRUE(io->OnProgress && io->OnFinishWork);
  ASSERT_TRUE(proc->OnProgress && proc->OnFinishWork && proc->OnSaveUndo);
  io->OnProgress(io, 5);
  proc->OnFinishWork(proc);
  proc->OnSaveUndo(proc, vxuImage);
  EXPECT_EQ(progress, 1);
  EXPECT_EQ(finished, 1);
  EXPECT_EQ(undo, 1);
}

TEST_F(ViewLife, CursorsAreRegisteredOnlyForAViewerWithAnOwner) {
  // Cursor 1785 is cleared first, so the checks show which viewer registers it again.
  Screen->SetCursors(1785, nullptr);
  {
    // Without an owner, AutoCursors stays off and nothing is registered, so 1785 still gives the
    // default cursor.
    TVexlaneView alone(nullptr);
    EXPECT_FALSE(alone.AutoCursors());
    EXPECT_EQ(Screen->Cursors(1785), Screen->Cursors(crDefault));
  }
  // With an owner, each checked id holds the cursor loaded from the named resource, and 1785
  // becomes the viewer's own cursor.
  TVexlaneView* v = NewView(100, 100);
  EXPECT_TRUE(v->AutoCursors());
  EXPECT_EQ(Screen->Cursors(1785), LoadCursorW(HInstance, "CROCE3"));
  EXPECT_NE(Screen->Cursors(1785), Screen->Cursors(crDefault));
  EXPECT_EQ(Screen->Cursors(1778), LoadCursorW(HInstance, "ZOOMMENO"));
  EXPECT_EQ(Screen->Cursors(1796), LoadCursorW(HInstance, "CROCE2-"));
  EXPECT_EQ(Screen->Cursors(1806), LoadCursorW(HInstance, "1803"));
  EXPECT_EQ(Screen->Cursors(1814), LoadCursorW(HInstance, "ROT4"));
  EXPECT_EQ(v->Cursor(), 1785);
}

TEST_F(ViewLife, ANewViewerHasThePartsDefaults) {
  TVexlaneView* v = NewView(100, 100);
  EXPECT_EQ(v->HostKind(), vxvhImageView);
  EXPECT_EQ(v->ZoomX(), 100);
  EXPECT_EQ(v->ViewX(), 0);
  EXPECT_TRUE(v->Center());
  EXPECT_EQ(v->ScrollBars(), ssBoth);
  EXPECT_EQ(v->MouseWheelParams()->Action, vxmwZoom);
  EXPECT_EQ(v->MouseWheelParams()->Value, 8);
  EXPECT_EQ(v->HScrollBarParams()->LineStep(), -1);
  EXPECT_TRUE(v->LegacyBitmap());
  EXPECT_EQ(v->LayersCount(), 1);
  EXPECT_EQ(v->LayersCurrent(), 0);
  EXPECT_EQ(v->Layers(0)->Bitmap(), v->VXBitmap());
  EXPECT_THROW(v->Layers(1), EVXException);
  EXPECT_EQ(v->SelectionBase(), vxsbClientArea);
  EXPECT_FALSE(v->Selected());
  EXPECT_EQ(v->VexlaneVersion(), "6.0.0");
  EXPECT_EQ(v->DpiX(), VXGetGlobalSettings()->DefaultDPIX());
  TVexlaneView alone(nullptr);
  EXPECT_EQ(alone.Width(), 105);
  EXPECT_EQ(alone.Height(), 105);
  EXPECT_EQ(alone.ClientWidth(), 50);  // no parent window
  // Selection defaults.
  EXPECT_EQ(v->SelectionOptions(),
            VXSelOpt(vxsoAnimated) | VXSelOpt(vxsoSizeable) | VXSelOpt(vxsoMoveable) | VXSelOpt(vxsoCanScroll));
  EXPECT_EQ(v->SelectionMaskDepth(), 1);
  EXPECT_EQ(v->SelectionIntensity(), 1);
  EXPECT_EQ(v->SelectionAspectRatio(), -1);
  EXPECT_EQ(v->MagicWandTolerance(), 15);
  EXPECT_EQ(v->SelColor1(), TColor(0));
  EXPECT_EQ(v->SelColor2(), TColor(0xFFFFFF));
  EXPECT_EQ(v->DelayTimer(), -20);
  ASSERT_NE(v->SelectionPolygon(), nullptr);
  EXPECT_TRUE(v->SelectionPolygon()->Animated);
  EXPECT_TRUE(v->SelectionPolygon()->Sizeable);
  ASSERT_NE(v->AnimPolyTimer(), nullptr);  // the viewer has an owner
  EXPECT_EQ(v->AnimPolyTimer()->Interval(), 210u);
  EXPECT_EQ(alone.AnimPolyTimer(), nullptr);  // no owner, no parent
  // Becoming a navigator switches alone's selection to bitmap coordinates and turns AutoFit on;
  // passing nullptr releases it.
  v->SetNavigator(&alone, 0);
  EXPECT_TRUE(alone.IsNavigator());
  EXPECT_EQ(alone.SelectionBase(), vxsbBitmap);
  EXPECT_TRUE(alone.AutoFit());
  v->SetNavigator(nullptr, 0);
  EXPECT_FALSE(alone.IsNavigator());
}

TEST_F(ViewLife, IsEmptyAndIsEmpty2FollowTheImageState) {
  TVexlaneView alone(nullptr);
  EXPECT_TRUE(alone.IsEmpty());  // no pixels yet
  EXPECT_TRUE(alone.IsEmpty2());
  TVexlaneView* v = NewView(120, 90);
  // TColor keeps red in its low byte: 0x00336699 gives r 0x99 and b 0x33, as the pixel checks
  // below show.
  v->SetBackground(0x00336699);
  // Cleared to the control's size with the background: empty until an
  // image is set.
  v->VXBitmap()->Allocate(v->Width(), v->Height(), vx24RGB);
  v->Clear();
  // IsEmpty is false once pixels exist. IsEmpty2 stays true while the bitmap has the control's
  // size, is cleared to the background and no image was set.
  EXPECT_FALSE(v->IsEmpty());
  EXPECT_TRUE(v->IsEmpty2());
  TRGB p = v->VXBitmap()->Pixels(5, 5);
  EXPECT_EQ(p.r, 0x99);
  EXPECT_EQ(p.b, 0x33);
  v->VXBitmap()->SetPixels(0, 0, TRGB{1, 2, 3});
  EXPECT_FALSE(v->IsEmpty2());  // the top-left pixel differs
  v->Clear();
  v->VXBitmap()->Allocate(40, 30, vx24RGB);
  EXPECT_FALSE(v->IsEmpty2());  // not the control's size
  // ImageChange marks an image as set, so IsEmpty2 stays false even after clearing to the
  // control's size.
  v->ImageChange();
  v->VXBitmap()->Allocate(v->Width(), v->Height(), vx24RGB);
  v->Clear();
  EXPECT_FALSE(v->IsEmpty2());  // an image was set
  // Blank shrinks the bitmap to 1 pixel wide, and both checks report empty again.
  v->Blank();
  EXPECT_EQ(v->VXBitmap()->Width(), 1);
  EXPECT_TRUE(v->IsEmpty());
  EXPECT_TRUE(v->IsEmpty2());
  // A change of the control's own stuff does not count as an image.
  v->SetBackground(0x00FFFFFF);
  EXPECT_TRUE(v->IsEmpty2());
}

TEST_F(ViewLife, ChangeResolutionResamplesAndSetsTheResolution) {
  TVexlaneView* v = NewView(120, 90);
  SetImage(v, 300, 300);
  v->SetDPI(300, 300);
  int changes = 0;
  void* counter = v->RegisterBitmapChangeEvent([&](void*, bool d) { changes += !d; });
  // Halving 300 dpi to 150 scales 300 x 300 pixels to 150 x 150 and sends exactly one change
  // event.
  v->ChangeResolution(150, rfNone);
  EXPECT_EQ(v->VXBitmap()->Width(), 150);
  EXPECT_EQ(v->VXBitmap()->Height(), 150);
  EXPECT_EQ(v->DpiX(), 150);
  EXPECT_EQ(v->DpiY(), 150);
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(v->MaxLayerWidth(), 150);
  // Unequal resolutions keep their ratio.
  v->SetDPI(200, 100);
  // With 200 x 100 dpi, changing to 50 sets DpiY to 50 and scales DpiX by the same factor 50/100,
  // from 200 to 100. The height follows as 150 * 50 / 100 = 75.
  v->ChangeResolution(50, rfNone);
  EXPECT_EQ(v->VXBitmap()->Height(), 75);
  EXPECT_EQ(v->DpiY(), 50);
  EXPECT_EQ(v->DpiX(), 100);
  // Nothing for a resolution of 0 or below.
  v->ChangeResolution(0, rfNone);
  v->ChangeResolution(-10, rfNone);
  EXPECT_EQ(v->VXBitmap()->Height(), 75);
  EXPECT_EQ(v->DpiY(), 50);
  // A horizontal resolution of 0 is ignored as well, keeping 100.
  v->SetDPIX(0);
  EXPECT_EQ(v->DpiX(), 100);
  v->RemoveBitmapChangeEvent(counter);  // the counter goes with the test
}

TEST_F(ViewLife, AnExternalBitmapIsNeverFreedByTheViewer) {
  TVexlaneView* v = NewView(120, 90);
  SetImage(v, 20, 10);
  TVXBitmap* own = v->VXBitmap();
  // The bitmap the layer already holds: kept, no longer owned.
  v->SetExternalBitmap(own);
  EXPECT_EQ(v->VXBitmap(), own);
  EXPECT_EQ(own->Width(), 20);
  std::unique_ptr<TVXBitmap> keep(own);  // the caller owns it now
  auto ext = std::make_unique<TVXBitmap>(64, 48, vx24RGB);
  v->SetExternalBitmap(ext.get());
  // MaxLayerWidth follows the external bitmap's 64, and GetBitmap gives no platform bitmap for it.
  EXPECT_EQ(v->MaxLayerWidth(), 64);
  EXPECT_EQ(v->GetBitmap(), nullptr);
  // Dropping the external bitmap gives the viewer a new empty one of its own; neither own nor ext
  // is freed.
  v->SetExternalBitmap(nullptr);
  EXPECT_NE(v->VXBitmap(), ext.get());
  EXPECT_TRUE(v->VXBitmap()->IsEmpty());
  EXPECT_EQ(ext->Width(), 64);
  delete v;  // frees only its own empty bitmap
  EXPECT_EQ(keep->Width(), 20);
}

TEST_F(ViewLife, BorderStyleRecreatesTheWindowOnlyWhenChanged) {
  TVexlaneView* v = NewView(120, 90);
  HWND first = v->Handle();
  // The first window has the client-edge extended style.
  EXPECT_NE(GetWindowLongW(first, GWL_EXSTYLE) & WS_EX_CLIENTEDGE, 0);
  // bsSingle keeps the same handle, so the window is not recreated.
  v->SetBorderStyle(bsSingle);
  EXPECT_EQ(v->Handle(), first);
  // bsNone recreates the window without the client edge, and the client area then spans the full
  // 120.
  v->SetBorderStyle(bsNone);
  EXPECT_NE(v->Handle(), first);
  EXPECT_EQ(GetWindowLongW(v->Handle(), GWL_EXSTYLE) & WS_EX_CLIENTEDGE, 0);
  EXPECT_EQ(v->ClientWidth(), 120);
  HWND second = v->Handle();
  // With Ctl3D off, bsSingle recreates the window with WS_BORDER set.
  v->SetCtl3D(false);
  v->SetBorderStyle(bsSingle);
  EXPECT_NE(v->Handle(), second);
  EXPECT_NE(GetWindowLongW(v->Handle(), GWL_STYLE) & WS_BORDER, 0);
}

TEST(ViewModule, TheHooksPrepareAndFreeTheGridPen) {
  EXPECT_EQ(VXLibraryHooks.ViewStartup, &StartUpViewUnit);
  EXPECT_EQ(VXLibraryHooks.ViewShutdown, &ShutDownViewUnit);
  TVXVexlaneGlobalSettings* s = VXGetGlobalSettings();
  ASSERT_NE(s->GridPen(), nullptr);
  // The pen's settings are changed so the start-up call shows it resets them to not-mode, solid,
  // width 1.
  s->GridPen()->SetMode(pmCopy);
  s->GridPen()->SetStyle(psDot);
  s->GridPen()->SetWidth(4);
  StartUpViewUnit();
  EXPECT_EQ(s->GridPen()->Mode(), pmNot);
  EXPECT_EQ(s->GridPen()->Style(), psSolid);
  EXPECT_EQ(s->GridPen()->Width(), 1);
  // Shutdown frees the pen; a second shutdown finds none and leaves it null.
  ShutDownViewUnit();
  EXPECT_EQ(s->GridPen(), nullptr);
  ShutDownViewUnit();
  EXPECT_EQ(s->GridPen(), nullptr);
  StartUpViewUnit();  // as a later start-up finds it
  ASSERT_NE(s->GridPen(), nullptr);
  EXPECT_EQ(s->GridPen()->Mode(), pmNot);
}

}  // namespace

namespace {

TEST_F(ViewLife, LegacyBitmapMovesTheImageOutOfAndIntoAPlatformBitmap) {
  TVexlaneView* v = NewView(120, 90);
  SetImage(v, 30, 20);
  const TRGB p = v->VXBitmap()->Pixels(7, 5);
  int changes = 0;
  void* counter = v->RegisterBitmapChangeEvent([&](void*, bool d) { changes += !d; });
  // Leaving legacy mode moves the pixels out of the platform bitmap: GetBitmap turns null, the
  // location changes and the pixel at (7, 5) is kept.
  v->SetLegacyBitmap(false);
  EXPECT_FALSE(v->LegacyBitmap());
  EXPECT_EQ(v->GetBitmap(), nullptr);
  EXPECT_NE(v->VXBitmap()->Location(), vxTBitmap);
  EXPECT_EQ(v->VXBitmap()->Pixels(7, 5), p);
  // An image a platform bitmap cannot hold now stays as it is.
  v->VXBitmap()->SetPixelFormat(vx48RGB);
  v->Update();
  EXPECT_EQ(v->VXBitmap()->PixelFormat(), vx48RGB);
  v->VXBitmap()->SetPixelFormat(vx24RGB);
  v->SetLegacyBitmap(true);
  ASSERT_NE(v->GetBitmap(), nullptr);
  EXPECT_EQ(v->GetBitmap()->Width(), 30);
  EXPECT_EQ(v->VXBitmap()->Pixels(7, 5), p);
  // One change event for each switch of the mode.
  EXPECT_EQ(changes, 2);
  v->RemoveBitmapChangeEvent(counter);  // the counter goes with the test
}

}  // namespace

namespace {

// Assign from another viewer: a viewer lets its own navigator go, and a
// copy of a navigator becomes the navigator of the viewer it copied from.
TEST_F(ViewLife, AssignLetsTheNavigatorGoAndACopyOfANavigatorTakesItsPlace) {
  TVexlaneView* plain = NewView(150, 120);
  SetImage(plain, 60, 40);
  TVexlaneView* dst = NewView(150, 120);
  SetImage(dst, 30, 20);
  TVexlaneView* dstNav = NewView(80, 60);
  // As navigator, dstNav shares dst's bitmap.
  dst->SetNavigator(dstNav, 0);
  ASSERT_EQ(dstNav->VXBitmap(), dst->VXBitmap());
  // Assigning from a plain viewer releases dst's navigator and copies the 60-wide image. The
  // former navigator then stops sharing the bitmap and loses its selection handler.
  dst->Assign(plain);
  EXPECT_EQ(dst->Navigator(), nullptr);
  EXPECT_FALSE(dstNav->IsNavigator());
  EXPECT_NE(dstNav->VXBitmap(), dst->VXBitmap());  // its bitmap let go
  EXPECT_EQ(dst->VXBitmap()->Width(), 60);
  EXPECT_FALSE(dstNav->OnSelectionChanging);

  // A viewer assigned from a navigator serves the navigator's source with
  // the navigator's options; the navigator is let go.
  TVexlaneView* source = NewView(200, 150);
  SetImage(source, 400, 300);
  TVexlaneView* nav = NewView(120, 100);
  source->SetNavigator(nav, TVXNavigatorOptions(1u << vxnoMouseWheelZoom));
  TVexlaneView* copy = NewView(120, 100);
  // Assigning from a navigator makes copy the navigator of source, with nav's options, and
  // releases nav.
  copy->Assign(nav);
  EXPECT_EQ(source->Navigator(), copy);
  EXPECT_TRUE(copy->IsNavigator());
  EXPECT_FALSE(nav->IsNavigator());
  EXPECT_EQ(copy->VXBitmap(), source->VXBitmap());
  // The copy marks the source's view and moves it.
  source->SetZoom(250);
  source->SetViewXY(300, 200);
  VXHeadless::RunUntilIdle();
  ASSERT_TRUE(copy->Selected());
  EXPECT_EQ(copy->SelX1(), source->XScr2Bmp(source->OffsetX()));
  EXPECT_EQ(copy->SelY1(), source->YScr2Bmp(source->OffsetY()));
  copy->MoveSelection(-40, -30);
  const int32_t sx = copy->SelX1(), sy = copy->SelY1();
  ASSERT_TRUE(copy->OnSelectionChanging);
  // The handler moves source so its view starts at the selection's corner times the zoom; a corner
  // x of 40 gives ViewX 100.
  copy->OnSelectionChanging(copy);
  EXPECT_EQ(source->ViewX(), int32_t(std::nearbyint(sx * 250 / 100.0)));
  EXPECT_EQ(source->ViewY(), int32_t(std::nearbyint(sy * 250 / 100.0)));
  // With the wheel-zoom option kept, the copy's wheel zooms the source.
  const double before = source->ZoomX();
  // The high word of wParam is the wheel delta, and 120 is one notch.
  SendMessageW(copy->Handle(), WM_MOUSEWHEEL, WPARAM(uint32_t(120) << 16), 0);
  EXPECT_NE(source->ZoomX(), before);
}

}  // namespace
