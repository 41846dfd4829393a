// The thumbnail viewer's records and stores: defaults, storing bitmaps with
// and without reduction, the locks, list operations, selection after inserts
// and deletes, texts and file details.
#include <filesystem>
#include <fstream>

#include "core/virtualimagelist.h"
#include "gui/graphics.h"
#include "io/vexlaneio.h"
#include "io/params.h"
#include "mview/vexlanemio.h"
#include "mview_fixture.h"
#include "proc/proc.h"
#include "winui/win_types.h"

namespace fs = std::filesystem;

// Checks the control's defaults, then the fields of a record appended with no bitmap, then what
// the getters return for indexes outside the list.
TEST_F(MViewTest, NewRecordsAndTheControlStartWithTheirDefaults) {
  TVexlaneMView* v = NewMView();
  EXPECT_EQ(v->HostKind(), vxvhMView);
  EXPECT_EQ(v->ThumbWidth(), 100);
  EXPECT_EQ(v->ThumbHeight(), 100);
  EXPECT_EQ(v->HorizBorder(), 4);
  EXPECT_EQ(v->StoreType(), vxtNormal);
  EXPECT_EQ(v->Style(), vxmsACD);
  EXPECT_EQ(v->SelectedImage(), -1);
  EXPECT_EQ(v->SelectionColor(), TColor(RGB(160, 160, 255)));
  EXPECT_EQ(v->ThumbnailsBackground(), clBtnFace);
  EXPECT_EQ(v->ImageCacheSize(), 10);
  EXPECT_EQ(v->ImageList()->MaxImagesInMemory(), 10);
  EXPECT_TRUE(v->ImageCacheUseDisk());
  EXPECT_EQ(v->ThumbnailOptionsEx(), VXThumbOpt(vxtxShowIconForUnknownFormat) |
                                         VXThumbOpt(vxtxShowIconWhileLoading) |
                                         VXThumbOpt(vxtxEnableInternalIcons) | VXThumbOpt(vxtxStretchSmallImages));
  EXPECT_EQ(v->SoftShadow().OffsetX, 3);
  EXPECT_FALSE(v->SoftShadow().Enabled);
  EXPECT_EQ(v->MouseWheelParams().Action, vxmwVScroll);
  EXPECT_EQ(v->ThreadPoolSize(), 5);
  EXPECT_EQ(v->MaintainInvisibleImages(), 15);

  v->SetBackground(TColor(RGB(1, 2, 3)));
  const int i = v->AppendImage();
  const TVXImageInfo* r = v->ImageInfo(i);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->parent, v);
  EXPECT_EQ(r->ID, -1);
  EXPECT_EQ(r->FileSize, 0);
  EXPECT_EQ(r->CreateDate, 0);
  EXPECT_EQ(r->EditDate, 0);
  EXPECT_EQ(r->SourceType, vxstDefault);
  EXPECT_EQ(r->Background, TColor(RGB(1, 2, 3)));
  EXPECT_EQ(r->image, nullptr);
  EXPECT_EQ(v->ImageFileSize(i), 0);
  // Out of range: the getters' defaults.
  EXPECT_EQ(v->ImageTag(5), -1);
  EXPECT_EQ(v->ImageID(-1), -1);
  EXPECT_EQ(v->ImageFileSize(5), -1);
  EXPECT_EQ(v->ImageTopText(9), "");
  EXPECT_EQ(v->GetImageWidth(9), 0);
  EXPECT_EQ(v->GetImageKind(9), 0);
}

// With two images, indexes -1 and 2 are both outside the list.
TEST_F(MViewTest, OutOfRangeBitmapAccessReturnsNothing) {
  TVexlaneMView* v = NewMView();
  Fill(v, 2);
  TVXBitmap b(3, 3, vx24RGB);
  v->CopyToVXBitmap(-1, &b);
  v->CopyToVXBitmap(2, &b);
  // The destination is left alone on a bad index: it keeps the width of 3 it was created with.
  EXPECT_EQ(b.Width(), 3);
  EXPECT_EQ(v->GetTVXBitmap(2), nullptr);
  EXPECT_EQ(v->GetTVXBitmap(-3), nullptr);
  EXPECT_EQ(v->GetBitmap(7), nullptr);
  // Releasing at a bad index must neither throw nor change the list, whichever flag is passed.
  v->ReleaseBitmap(7, true);
  v->ReleaseBitmap(-1, false);
  EXPECT_EQ(v->ImageCount(), 2);
}

// Each case gives a store type, whether images smaller than the 100 x 100 cell are resampled, a
// source size and the stored size. For 300 x 150 in vxtThumb the scale is min(100/300, 100/150) =
// 1/3, giving 100 x 50. For 50 x 40 with resampling the scale is min(2, 2.5) = 2, giving 100 x 80.
// vxtNormal and vxtFastThumb keep the full size.
TEST_F(MViewTest, ThumbStoreReducesOnlyWhatItMust) {
  struct Case {
    TVXStoreType Store;
    bool Minor;
    int W, H;
    int StoredW, StoredH;
  } cases[] = {
      {vxtThumb, false, 50, 40, 50, 40},     // small: stored as given
      {vxtThumb, true, 50, 40, 100, 80},     // enlarged to fit the cell
      {vxtThumb, false, 300, 150, 100, 50},  // reduced into the cell
      {vxtThumb, false, 100, 100, 100, 100},
      {vxtNormal, false, 300, 150, 300, 150},
      {vxtFastThumb, true, 300, 150, 300, 150},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.Store << " minor " << c.Minor << " " << c.W << "x" << c.H);
    TVexlaneMView* v = NewMView();
    v->SetStoreType(c.Store);
    v->SetEnableResamplingOnMinor(c.Minor);
    auto src = MViewSolid(c.W, c.H, TRGB{10, 200, 30});
    const int i = v->AppendImage(src.get());
    EXPECT_EQ(v->GetImageWidth(i), c.StoredW);
    EXPECT_EQ(v->GetImageHeight(i), c.StoredH);
    // The original size is kept apart from the stored one, so it is still 300 x 150 after a
    // reduction.
    EXPECT_EQ(v->GetImageOriginalWidth(i), c.W);
    EXPECT_EQ(v->GetImageOriginalHeight(i), c.H);
    TVXBitmap out;
    v->CopyToVXBitmap(i, &out);
    ASSERT_EQ(out.Width(), c.StoredW);
    // The centre pixel of a solid source must keep its exact colour through any resampling.
    EXPECT_EQ(out.Pixels(c.StoredW / 2, c.StoredH / 2), (TRGB{10, 200, 30}));
    delete v;
  }
}

// A 200 x 200 source whose left half has alpha 0 is reduced to 100 x 100; the transparent half's
// colour becomes grey while its alpha is kept.
TEST_F(MViewTest, ReductionPaintsGreyUnderTransparentPixelsOfAWorkingCopy) {
  TVexlaneMView* v = NewMView();
  v->SetStoreType(vxtThumb);
  auto src = MViewSolid(200, 200, TRGB{255, 0, 0});
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 200; ++x) src->SetAlpha(x, y, x < 100 ? 0 : 255);
  const int i = v->AppendImage(src.get());
  // The caller's bitmap is as it was.
  EXPECT_EQ(src->Pixels(10, 10), (TRGB{255, 0, 0}));
  EXPECT_EQ(src->Alpha(10, 10), 0);
  TVXBitmap out;
  v->CopyToVXBitmap(i, &out);
  ASSERT_EQ(out.Width(), 100);
  ASSERT_EQ(out.Height(), 100);
  // Output x = 10 comes from source x = 20, which is transparent, so it is grey; x = 90 comes from
  // source x = 180, which is opaque, so it stays red.
  EXPECT_EQ(out.Pixels(10, 50), (TRGB{128, 128, 128}));
  EXPECT_EQ(out.Pixels(90, 50), (TRGB{255, 0, 0}));
  ASSERT_TRUE(out.HasAlphaChannel());
  EXPECT_EQ(out.Alpha(10, 50), 0);
  EXPECT_EQ(out.Alpha(90, 50), 255);
}

// Paint locks are counted: the layout change and UpdateEx made under two locks are held back until
// the count reaches 0.
TEST_F(MViewTest, LayoutUpdatesWaitForThePaintAndUpdateLocks) {
  TVexlaneMView* v = NewMView();
  int calls = 0;
  void* h = v->RegisterBitmapChangeEvent([&](void*, bool) { ++calls; });
  const int before = v->UpdateCount();
  v->LockPaint();
  v->LockPaint();
  v->SetThumbnailSize(80, 60);
  v->UpdateEx(true, false);
  EXPECT_EQ(v->UpdateCount(), before);
  EXPECT_EQ(calls, 0);
  // The first unlock returns the remaining count, 1, and runs nothing; the second returns 0, runs
  // the pending update once and fires the bitmap change event once.
  EXPECT_EQ(v->UnLockPaint(), 1);
  EXPECT_EQ(v->UpdateCount(), before);
  EXPECT_EQ(v->UnLockPaint(), 0);
  EXPECT_EQ(v->UpdateCount(), before + 1);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(v->UnLockPaint(), 0);  // never below 0

  // An update lock holds Update back the same way; UnLockUpdate then runs it, which brings the
  // count to before + 2.
  v->LockUpdate();
  v->Update();
  EXPECT_EQ(v->UpdateCount(), before + 1);
  v->UnLockUpdate();
  EXPECT_EQ(v->UpdateCount(), before + 2);
  // NPUnLockPaint lowers the lock without an update.
  v->LockPaint();
  EXPECT_EQ(v->NPUnLockPaint(), 0);
  EXPECT_EQ(v->UpdateCount(), before + 2);

  // A viewer without a window never updates.
  TVexlaneMView loose(nullptr);
  loose.Update();
  EXPECT_EQ(loose.UpdateCount(), 0);
  v->RemoveBitmapChangeEvent(h);  // before the test's locals go
}

// The selection is cleared first to show that GetProc itself selects image 0 and binds the
// processor to that image.
TEST_F(MViewTest, GetProcSelectsTheFirstImageAndWorksOnIt) {
  TVexlaneMView* v = NewMView();
  auto a = MViewSolid(8, 6, TRGB{1, 2, 3});
  v->AppendImage(a.get());
  v->AppendImage(a.get());
  v->DeSelect();
  ASSERT_EQ(v->SelectedImage(), -1);
  TVexlaneProc* p = v->GetProc();
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(v->SelectedImage(), 0);
  EXPECT_EQ(p->MViewIndex(), 0);
  ASSERT_NE(v->VXBitmap(), nullptr);
  // VXBitmap now gives the selected image, so its width is the 8 of the source.
  EXPECT_EQ(v->VXBitmap()->Width(), 8);
  // A second call returns the same processor object.
  EXPECT_EQ(v->GetProc(), p);
}

// Five images with image 4 selected. InsertImage(2) returns 2 and selects it. InsertImageEx(2)
// also inserts at 2 and leaves the selected index at 2, so that index now names the newer record,
// and the count reaches 7.
TEST_F(MViewTest, InsertSelectsTheNewImageAndInsertExKeepsTheIndex) {
  TVexlaneMView* v = NewMView();
  Fill(v, 5);
  v->SetSelectedImage(4);
  std::vector<int> created;
  v->OnCreateImage = [&](void*, int idx) { created.push_back(idx); };
  EXPECT_EQ(v->InsertImage(2), 2);
  EXPECT_EQ(v->SelectedImage(), 2);
  EXPECT_EQ(v->InsertImageEx(2), 2);
  EXPECT_EQ(v->SelectedImage(), 2);  // now another image
  EXPECT_EQ(v->ImageCount(), 7);
  // Beyond the end the record's own index is reported.
  EXPECT_EQ(v->InsertImageEx(50), 7);
  // Not selected, with image 0 selected: the selection stays.
  v->SetSelectedImage(0);
  const int i = v->InsertImage(3, "", true, vxdtNone, vxdtNone, vxdtNone, false);
  EXPECT_EQ(i, 3);
  EXPECT_EQ(v->SelectedImage(), 0);
  // OnCreateImage gets each new record's index, including 7 for the insertion asked at 50.
  EXPECT_EQ(created, (std::vector<int>{2, 2, 7, 3}));
}

// Fill tags image i with 100 + i. Each deletion is followed by the tag of the selected image to
// show which image stays selected.
TEST_F(MViewTest, DeletingMovesTheSelectionAsTheListShrinks) {
  TVexlaneMView* v = NewMView();
  Fill(v, 5);
  v->SetSelectedImage(4);
  std::vector<int> destroyed;
  v->OnDestroyImage = [&](void*, int idx) { destroyed.push_back(idx); };
  ASSERT_TRUE(v->DeleteImage(4));  // the selected last image
  // The selected last image is gone, so the selection moves to the new last image, index 3, tag
  // 103.
  EXPECT_EQ(v->SelectedImage(), 3);
  EXPECT_EQ(v->ImageTag(v->SelectedImage()), 103);
  v->SetSelectedImage(2);
  ASSERT_TRUE(v->DeleteImage(0));  // before the selection: same image
  // Deleting index 0 shifts the selection from 2 to 1 so that it stays on tag 102.
  EXPECT_EQ(v->SelectedImage(), 1);
  EXPECT_EQ(v->ImageTag(1), 102);
  // The list is 101, 102, 103, so this removes 103 and the selection stays on 102.
  ASSERT_TRUE(v->DeleteImage(2));  // after it
  EXPECT_EQ(v->ImageTag(v->SelectedImage()), 102);
  EXPECT_FALSE(v->DeleteImage(2));
  EXPECT_FALSE(v->DeleteImage(-1));
  EXPECT_EQ(Tags(v), (std::vector<int>{101, 102}));
  v->DeleteImage(1);
  v->DeleteImage(0);
  // Once the list is empty nothing is selected.
  EXPECT_EQ(v->SelectedImage(), -1);
  EXPECT_EQ(destroyed, (std::vector<int>{4, 0, 2, 1, 0}));
  EXPECT_EQ(v->ImageList()->ImageCount(), 0);
  v->OnDestroyImage = nullptr;  // before the test's locals go
}

// Between Begin and End the selections 4, 1 and 2 build the list; the last one, 2, becomes the
// current image.
TEST_F(MViewTest, DeletingTheSelectionRemovesEverySelectedImage) {
  TVexlaneMView* v = NewMView();
  Fill(v, 6);
  v->SetEnableMultiSelect(true);
  v->BeginSelectImages();
  v->SetSelectedImage(4);
  v->SetSelectedImage(1);
  v->SetSelectedImage(2);
  v->EndSelectImages();
  EXPECT_EQ(v->SelectedImage(), 2);
  EXPECT_EQ(v->MultiSelectedImagesCount(), 3);
  v->DeleteSelectedImages();
  // Removing tags 101, 102 and 104 leaves 100, 103 and 105.
  EXPECT_EQ(Tags(v), (std::vector<int>{100, 103, 105}));
}

TEST_F(MViewTest, SelectionCalls) {
  TVexlaneMView* v = NewMView();
  Fill(v, 5);
  std::vector<std::string> ev;
  v->OnImageSelect = [&](void*, int i) { ev.push_back("+" + std::to_string(i)); };
  v->OnImageDeselect = [&](void*, int i) { ev.push_back("-" + std::to_string(i)); };
  // Without a user action no event fires.
  v->SetSelectedImage(1);
  EXPECT_TRUE(ev.empty());
  v->SetUserAction(true);
  v->SetSelectedImage(3);
  EXPECT_EQ(ev, (std::vector<std::string>{"+3"}));
  // With multi-select off, the list holds only the current image, and any index past it gives -1.
  EXPECT_EQ(v->MultiSelectedImagesCount(), 1);
  EXPECT_EQ(v->GetMultiSelectedImages(0), 3);
  EXPECT_EQ(v->GetMultiSelectedImages(1), -1);
  ev.clear();

  v->SetEnableMultiSelect(true);
  v->DeSelect();
  v->SelectImage(4);
  v->SelectImage(0);
  v->SelectImage(2);
  EXPECT_EQ(v->SelectedImage(), 2);
  // With multi-select on, SelectImage adds images in call order, not sorted.
  EXPECT_EQ(v->MultiSelectedImagesList(), (std::vector<int>{4, 0, 2}));
  v->UnSelectImage(0);
  EXPECT_EQ(v->MultiSelectedImagesList(), (std::vector<int>{4, 2}));
  v->ToggleSelectImage(2);  // the current one: nothing is current then
  EXPECT_EQ(v->SelectedImage(), -1);
  EXPECT_FALSE(v->IsSelected(2));
  EXPECT_TRUE(v->IsSelected(4));
  v->ToggleSelectImage(1);
  // Sorting turns the toggled list {4, 1} into ascending order.
  v->MultiSelectSortList();
  EXPECT_EQ(v->MultiSelectedImagesList(), (std::vector<int>{1, 4}));
  EXPECT_EQ(ev.back(), "-2");

  // Ctrl-selecting the only listed image with "leave one selected" keeps it.
  v->DeSelect();
  v->SetMultiSelectionOptions(VXMultiOpt(vxmoLeaveOneSelected));
  v->SetMultiSelecting(true);
  // A second click on 3 while multi-selecting would take it out of the list; vxmoLeaveOneSelected
  // keeps it, since it is the only one listed.
  v->SetSelectedImage(3);
  v->SetSelectedImage(3);
  EXPECT_EQ(v->MultiSelectedImagesList(), (std::vector<int>{3}));
  v->SetMultiSelecting(false);

  v->SelectAll();
  EXPECT_EQ(v->MultiSelectedImagesCount(), 5);
  // SelectAll makes the last image, 4, the current one.
  EXPECT_EQ(v->SelectedImage(), 4);
  TVexlaneMView* w = NewMView();
  Fill(w, 5);
  w->SetEnableMultiSelect(true);
  v->DeSelect();
  v->SelectImage(3);
  v->SelectImage(1);
  // The copy comes out in ascending order, {1, 3}, although v selected 3 before 1.
  w->CopySelection(v);
  EXPECT_EQ(w->MultiSelectedImagesList(), (std::vector<int>{1, 3}));
  // The extra image gives w six images against v's five.
  w->AppendImage();
  w->DeSelect();
  w->CopySelection(v);  // other sizes: nothing
  EXPECT_EQ(w->MultiSelectedImagesCount(), 0);
}

// Setting an identifier clears the file name, and setting a file name resets the identifier to -1.
TEST_F(MViewTest, IdentifierAndFileNameExcludeEachOther) {
  TVexlaneMView* v = NewMView();
  Fill(v, 1);
  v->SetImageFileName(0, "/tmp/a.png");
  v->SetImageID(0, 7);
  EXPECT_EQ(v->ImageID(0), 7);
  EXPECT_EQ(v->ImageFileName(0), "");
  v->SetImageFileName(0, "/tmp/b.png");
  EXPECT_EQ(v->ImageID(0), -1);
  EXPECT_EQ(v->ImageFileName(0), "/tmp/b.png");
}

// No top text means no upper gap. A 30-point font raises the gap past 30 pixels, and a later
// smaller font and text leave that gap as it was.
TEST_F(MViewTest, TextGapsOnlyGrow) {
  TVexlaneMView* v = NewMView();
  Fill(v, 1);
  EXPECT_EQ(v->UpperGap(), 0);
  v->TopTextFont()->SetSize(30);
  v->SetImageTopText(0, "Large");
  const int big = v->UpperGap();
  EXPECT_GT(big, 30);
  v->TopTextFont()->SetSize(8);
  v->SetImageTopText(0, "small");
  EXPECT_EQ(v->UpperGap(), big);
  EXPECT_EQ(v->ImageTopText(0), "small");
  // The bottom gap in the default style has 4 pixels beside the text.
  v->BottomTextFont()->SetSize(12);
  v->SetImageBottomText(0, "Bottom");
  // A 1 x 1 bitmap whose canvas takes the same font measures the expected text height.
  TBitmap m(1, 1);
  m.Canvas()->Font()->Assign(v->BottomTextFont());
  EXPECT_EQ(v->BottomGap(), m.Canvas()->TextHeight("Bottom") + 4);
}

// Each case shows how VXGetDisplayName treats a path. It drops the folders. It drops a .lnk ending
// in any letter case, but only when asked to. It returns roots and paths ending in a separator
// unchanged. It maps vxf_drives_folder to "This PC", and it keeps what follows a colon.
TEST_F(MViewTest, DisplayNames) {
  struct Case {
    const char* Text;
    bool StripLnk;
    const char* Name;
  } cases[] = {
      {"Photo.LNK", true, "Photo"},
      {"/home/u/Photo.lnk", true, "Photo"},
      {"/home/u/Photo.lnk", false, "Photo.lnk"},
      {"C:\\x\\Photo.LnK", true, "Photo"},
      {"/", true, "/"},
      {"D:\\", true, "D:\\"},
      {"/data/pics/", false, "/data/pics/"},
      {"vxf_drives_folder", true, "This PC"},
      {"a:b", false, "b"},
      {"", true, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(VXGetDisplayName(c.Text, c.StripLnk), c.Name) << c.Text;
}

TEST_F(MViewTest, DefaultTextsOfAnInsertionByName) {
  TVexlaneMView* v = NewMView();
  // A filename top text gives the display name without .LNK. The info and bottom text kinds are
  // stored as $VXM_...$ macros rather than expanded text.
  const int i = v->AppendImage("/data/pics/Holiday.LNK", true, vxdtFilename, vxdtImageDimAndSize, vxdtFileType, true);
  EXPECT_EQ(v->ImageTopText(i), "Holiday");
  EXPECT_EQ(v->ImageInfoText(i), "$VXM_IMAGE_DIM_AND_SIZE$");
  EXPECT_EQ(v->ImageBottomText(i), "$VXM_FILETYPE$");
  EXPECT_EQ(v->ImageFileName(i), "/data/pics/Holiday.LNK");
  EXPECT_EQ(v->GetImageKind(i), 1);
  EXPECT_EQ(v->ImageInfo(i)->image, nullptr);  // on demand: not loaded
}

// The red channel is x / 100 * 80 + 10, so columns 0-99 give 10, columns 100-199 give 90 and
// columns 200-249 give 170. Cutting into 100 x 100 cells yields three cells, the last with only 50
// source columns.
TEST_F(MViewTest, AppendSplitCutsAGridIntoCells) {
  TVexlaneMView* v = NewMView();
  TVXBitmap grid(250, 100, vx24RGB);
  for (int y = 0; y < 100; ++y)
    for (int x = 0; x < 250; ++x) grid.SetPixels(x, y, TRGB{uint8_t(x / 100 * 80 + 10), uint8_t(y), 7});
  EXPECT_EQ(v->AppendSplit(&grid, 100, 100, 0), 3);
  ASSERT_EQ(v->ImageCount(), 3);
  TVXBitmap last;
  v->CopyToVXBitmap(2, &last);
  ASSERT_EQ(last.Width(), 100);  // columns 200..299
  EXPECT_EQ(last.Pixels(0, 5), (TRGB{170, 5, 7}));
  // Pixel (49, 99) of the last cell comes from source (249, 99).
  EXPECT_EQ(last.Pixels(49, 99), (TRGB{170, 99, 7}));
  TVXBitmap first;
  v->CopyToVXBitmap(0, &first);
  EXPECT_EQ(first.Pixels(99, 3), (TRGB{10, 3, 7}));

  // The last argument is 4 here, and only 4 cells are appended of the 5 x 2 = 10 cells of 50 x 50
  // that fit the grid.
  EXPECT_EQ(v->AppendSplit(&grid, 50, 50, 4), 4);
  EXPECT_EQ(v->ImageCount(), 7);
  // A zero or negative cell side appends nothing.
  EXPECT_EQ(v->AppendSplit(&grid, 0, 50, 0), 0);
  EXPECT_EQ(v->AppendSplit(&grid, 50, -2, 0), 0);
  EXPECT_EQ(v->ImageCount(), 7);
}

TEST_F(MViewTest, FileDetailsAreLookedUpOnTheFirstDateQuery) {
  const std::string f = MViewTempPath("details.bin");
  std::ofstream(f, std::ios::binary) << std::string(1234, 'x');
  TVexlaneMView* v = NewMView();
  Fill(v, 2);
  v->SetImageFileName(0, f);
  // The size stays 0 until a date is asked for; the first date query fills in both the dates and
  // the size of 1234 bytes.
  EXPECT_EQ(v->ImageFileSize(0), 0);
  EXPECT_GT(v->ImageCreateDate(0), 30000.0);
  EXPECT_EQ(v->ImageFileSize(0), 1234);
  EXPECT_GT(v->ImageEditDate(0), 30000.0);
  // No file: the lookup fails once and is not repeated.
  v->SetImageFileName(1, MViewTempPath("missing.bin"));
  EXPECT_EQ(v->ImageCreateDate(1), 0);
  EXPECT_EQ(v->ImageFileSize(1), -1);
  // The file is created only after the failed lookup, so the query that follows can show that no
  // second lookup is made.
  std::ofstream(MViewTempPath("missing.bin")) << "now";
  EXPECT_EQ(v->ImageCreateDate(1), 0);
  std::remove(MViewTempPath("missing.bin").c_str());
  std::remove(f.c_str());
}

// A rectangle at (10, 5) asking 99 x 99 is clipped to the 30 x 20 bitmap, giving 30 - 10 = 20 by
// 20 - 5 = 15; the original size is the whole bitmap.
TEST_F(MViewTest, ImageRectsOfPlatformBitmapsAreClippedAndKeepTheWholeSize) {
  TVexlaneMView* v = NewMView();
  Fill(v, 1);
  TBitmap pic(30, 20, pf24bit);
  pic.Canvas()->Brush()->SetColor(TColor(RGB(0, 0, 255)));
  pic.Canvas()->FillRect(TRect{0, 0, 30, 20});
  v->SetImageRect(0, &pic, 10, 5, 99, 99);
  EXPECT_EQ(v->GetImageWidth(0), 20);
  EXPECT_EQ(v->GetImageHeight(0), 15);
  EXPECT_EQ(v->GetImageOriginalWidth(0), 30);
  EXPECT_EQ(v->GetImageOriginalHeight(0), 20);
  v->SetImageRect(5, &pic, 0, 0, 1, 1);  // beyond the list: nothing
  EXPECT_EQ(v->ImageCount(), 1);
}

TEST_F(MViewTest, ClearEmptiesTheListAndTheStores) {
  TVexlaneMView* v = NewMView();
  auto a = MViewSolid(4, 4, TRGB{9, 9, 9});
  for (int i = 0; i < 4; ++i) v->AppendImage(a.get());
  v->Clear();
  EXPECT_EQ(v->ImageCount(), 0);
  EXPECT_EQ(v->SelectedImage(), -1);
  EXPECT_EQ(v->ImageList()->ImageCount(), 0);
  v->SetImageCacheSize(3);
  EXPECT_EQ(v->ImageList()->MaxImagesInMemory(), 3);
  // After the list is refilled, changing the disk setting empties it again.
  v->AppendImage(a.get());
  v->SetImageCacheUseDisk(false);
  EXPECT_EQ(v->ImageCount(), 0);
}

// Handlers of the insertion and deletion events that delete images: the
// operation goes on with its own record, and the multi-frame component's
// parameter sets stay with their images wherever the insertion happens.
TEST_F(MViewTest, HandlersThatDeleteImagesKeepRecordsAndParametersInStep) {
  struct Case {
    const char* name;
    int insertAt;           // -1: no insertion, the deletion below instead
    bool deleteNew;         // the creation handler deletes the new image
    int deleteAt;           // the image deleted (when insertAt is -1)
    int handlerDeletes;     // the image the destruction handler deletes
    std::vector<int> tags;  // the tags left (the new image is tagged 999)
  };
  const Case cases[] = {
      {"new image deleted, inserted at the start", 0, true, 0, 0, {100, 101, 102, 103}},
      {"new image deleted, inserted in the middle", 2, true, 0, 0, {100, 101, 102, 103}},
      {"new image deleted, appended", 4, true, 0, 0, {100, 101, 102, 103}},
      {"first image deleted, inserted in the middle", 2, false, 0, 0, {101, 999, 102, 103}},
      {"a deletion whose handler deletes an earlier image", -1, false, 2, 0, {101, 103}},
      {"a deletion whose handler deletes a later image", -1, false, 1, 3, {100, 102}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TVexlaneMView* v = NewMView();
    TVexlaneMIO* mio = v->GetMIO();
    Fill(v, 4);
    ASSERT_EQ(mio->ParamsCount(), 4);
    for (int i = 0; i < 4; ++i) mio->GetParams(i)->SetGIF_DelayTime(100 + i);
    // The flag makes each handler act once; without it, the destruction handler would be fired
    // again by its own nested DeleteImage.
    bool armed = true;
    if (c.insertAt >= 0) {
      v->OnCreateImage = [&](void*, int idx) {
        if (!armed) return;
        armed = false;
        v->DeleteImage(c.deleteNew ? idx : 0);
      };
      const int i = v->InsertImage(c.insertAt);
      v->OnCreateImage = nullptr;
      // When the handler deletes the new image, InsertImage returns -1. When it deletes image 0
      // instead, the new record's index drops by one, so an insertion at 2 is reported at 1.
      EXPECT_EQ(i, c.deleteNew ? -1 : c.insertAt - 1);
      if (i >= 0) {
        v->SetImageTag(i, 999);
        mio->GetParams(i)->SetGIF_DelayTime(999);
      }
    } else {
      v->OnDestroyImage = [&](void*, int) {
        if (!armed) return;
        armed = false;
        v->DeleteImage(c.handlerDeletes);
      };
      // The destruction handler runs while the record is still listed. In the last case, deleting
      // index 1 (tag 101) with the handler deleting index 3 removes tag 103, leaving 100 and 102.
      EXPECT_TRUE(v->DeleteImage(c.deleteAt));
      v->OnDestroyImage = nullptr;
    }
    EXPECT_EQ(Tags(v), c.tags);
    // Whatever the handlers deleted, there is still one parameter set for each image.
    EXPECT_EQ(mio->ParamsCount(), v->ImageCount());
    for (int i = 0; i < std::min(v->ImageCount(), mio->ParamsCount()); ++i) EXPECT_EQ(mio->GetParams(i)->GIF_DelayTime(), v->ImageTag(i)) << i;
    delete v;
  }
}
