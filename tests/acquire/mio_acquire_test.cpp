// The thumbnail viewer's multi-frame component acquiring pages over
// simulated TWAIN sources, simulated WIA scanners and SANE's test scanner:
// where the pages go, their delays and resolutions (also against a model of
// the insertion rules over seeded page scripts), the modeless acquisition
// through the viewer's window, and the WIA progress relay.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/acquire/device_dialog_answers.h"
#include "acquire/acquire_params.h"
#include "acquire/twain_params.h"
#include "acquire/twain_sim.h"
#include "acquire/vxwia.h"
#include "acquire/wia_sim.h"
#include "core/bitmap.h"
#include "core/settings.h"
#include "core/startup.h"
#include "gui/forms.h"
#include "io/params.h"
#include "io/vexlaneio.h"
#include "mview/vexlanemio.h"
#include "mview/vexlanemview.h"
#include "platform/win_sysdir.h"
#include "tests/acquire/sane_child.h"
#include "winui/headless.h"
#include "winui/win_window.h"

namespace {

// A w x h colour page as PNM; pixel (x, y) is (x * 9 + Seed, y * 7, (x ^ y) + Seed * 30).
void WritePage(const fs::path& File, int w, int h, int Seed) {
  std::ofstream f(File, std::ios::binary);
  f << "P6\n" << w << " " << h << "\n255\n";
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) f << char(x * 9 + Seed) << char(y * 7) << char((x ^ y) + Seed * 30);
}

// Whether the bitmap holds the page WritePage made.
bool IsPage(TVXBitmap& b, int w, int h, int Seed) {
  if (b.Width() != w || b.Height() != h || b.PixelFormat() != vx24RGB) return false;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const TRGB p = b.Pixels_vx24RGB(x, y);
      if (p.r != uint8_t(x * 9 + Seed) || p.g != uint8_t(y * 7) || p.b != uint8_t((x ^ y) + Seed * 30)) return false;
    }
  return true;
}

void Pump() {
  MSG m;
  while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&m);
    DispatchMessageW(&m);
  }
}

struct TPage {
  int W, H, Seed;
};

class MIOAcquire : public ::testing::Test {
 protected:
  void SetUp() override {
    VXTwainSim::Reset();
    VXWiaSim::Reset();
    VXSetWindowsDirectory("");
    VXGetGlobalSettings()->SetReleaseTwainResources(false);
    VXGetGlobalSettings()->SetIsInsideTwain(false);
    fTemp = fs::temp_directory_path() / ("vxmioacq-" + std::to_string(::getpid()) + "-" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(fTemp);
  }
  void TearDown() override {
    fView = nullptr;
    fForm.reset();
    VXTwainSim::Reset();
    VXWiaSim::Reset();
    std::error_code ec;
    fs::remove_all(fTemp, ec);
  }
  // A thumbnail viewer on a shown headless form, its window made, with
  // Count images tagged 100, 101, ...
  TVexlaneMView* View(int Count = 0) {
    if (!fView) {
      fForm = std::make_unique<TForm>();
      fForm->SetBounds(0, 0, 500, 400);
      fForm->Show();
      fView = new TVexlaneMView(fForm.get());
      fView->SetParent(fForm.get());
      fView->SetBounds(0, 0, 400, 300);
      fView->Handle();
      VXHeadless::RunUntilIdle();
      for (int i = 0; i < Count; ++i) fView->SetImageTag(fView->AppendImage(), 100 + i);
    }
    return fView;
  }
  // The PNM files of the pages, as a JSON list.
  std::string PageList(const std::vector<TPage>& Pages) {
    std::string list = "[";
    for (const TPage& p : Pages) {
      const fs::path file = fTemp / ("page" + std::to_string(p.Seed) + ".ppm");
      WritePage(file, p.W, p.H, p.Seed);
      list += (list.size() > 1 ? ", \"" : "\"") + file.string() + "\"";
    }
    return list + "]";
  }
  // A new simulated TWAIN source with the pages at the resolution, selected
  // in the component without its dialog.
  void SelectTwain(TVexlaneMIO* MIO, const std::vector<TPage>& Pages, int XRes = 300, int YRes = 300) {
    VXTwainSim::Reset();
    VXTwainSim::AddSource(R"({"ProductName": "Twain Sim", "XResolution": )" + std::to_string(XRes) +
                          R"(, "YResolution": )" + std::to_string(YRes) + R"(, "Pages": )" + PageList(Pages) + "}");
    ASSERT_TRUE(MIO->SetAcquireSource(vxaTwain, TVXVariant(std::string("Twain Sim"))));
    MIO->AcquireParams()->SetVisibleDialog(false);
  }
  // Whether image idx holds the page.
  bool Holds(int idx, const TPage& p) {
    TVXBitmap* b = fView->GetTVXBitmap(idx);
    const bool same = b && IsPage(*b, p.W, p.H, p.Seed);
    if (b) fView->ReleaseBitmap(idx, false);
    return same;
  }

  TVXLibraryGuard fLibrary;
  fs::path fTemp;
  std::unique_ptr<TForm> fForm;
  TVexlaneMView* fView = nullptr;
};

}  // namespace

// Image 2 of five selected: three pages go to 2, 3 and 4 in their order, the
// old images 2 to 4 move to 5 to 7; each new image has a delay of 100 ms and
// its page's resolution; OnAfterAcquireBitmap tells each index.
TEST_F(MIOAcquire, ModalPagesAreInsertedAtTheSelectedImageInTheirOrder) {
  TVexlaneMIO* mio = View(5)->GetMIO();
  const std::vector<TPage> pages = {{10, 6, 1}, {11, 7, 2}, {12, 8, 3}};
  SelectTwain(mio, pages, 200, 100);
  View()->SetSelectedImage(2);
  std::vector<int32_t> after;
  mio->OnAfterAcquireBitmap = [&](void* Sender, int32_t idx) {
    EXPECT_EQ(Sender, mio);
    after.push_back(idx);
  };
  ASSERT_TRUE(mio->Acquire()) << mio->TwainParams()->LastErrorStr;
  EXPECT_EQ(after, (std::vector<int32_t>{2, 3, 4}));
  ASSERT_EQ(View()->ImageCount(), 8);
  ASSERT_EQ(mio->ParamsCount(), 8);
  for (int i : {0, 1}) EXPECT_EQ(View()->ImageTag(i), 100 + i);
  for (int i : {5, 6, 7}) EXPECT_EQ(View()->ImageTag(i), 100 + i - 3);
  for (int k = 0; k < 3; ++k) {
    SCOPED_TRACE(k);
    EXPECT_TRUE(Holds(2 + k, pages[size_t(k)]));
    EXPECT_EQ(View()->ImageDelayTime(2 + k), 100);
    EXPECT_EQ(mio->GetParams(2 + k)->DpiX(), 200);
    EXPECT_EQ(mio->GetParams(2 + k)->DpiY(), 100);
    EXPECT_EQ(mio->GetParams(2 + k)->Width(), pages[size_t(k)].W);
  }
  EXPECT_EQ(mio->TwainNextToInsert(), 5);
  // Without a selection the pages go to the end.
  View()->DeSelect();
  const std::vector<TPage> more = {{5, 4, 7}};
  SelectTwain(mio, more);
  ASSERT_TRUE(mio->Acquire());
  ASSERT_EQ(View()->ImageCount(), 9);
  EXPECT_TRUE(Holds(8, more[0]));
}

// What each page's resolution makes of its image: the image's parameters
// as DoAcquireBitmap leaves them (seen from OnAfterAcquireBitmap, before
// the engine writes the page's own values) and the stored image's size.
TEST_F(MIOAcquire, ResolutionOfEachPage) {
  TVexlaneMIO* mio = View()->GetMIO();
  const TIOParamsVals fresh;
  struct Case {
    int XRes, YRes;
    bool Adjust, Filtered;
    int DpiX, DpiY;  // 0: the fresh parameters' own
    int W, H;
  };
  const Case cases[] = {
      {300, 0, false, false, 0, 0, 10, 6},       // keeps the default resolution
      {0, 300, true, false, 0, 0, 10, 6},        // nothing to square up
      {300, 150, false, false, 300, 150, 10, 6},
      {300, 150, true, false, 300, 300, 10, 12},  // square pixels: the short side grows
      {300, 150, true, true, 300, 300, 10, 12},
      {150, 600, true, false, 150, 150, 10, 1},  // the short side shrinks
      {72, 72, true, false, 72, 72, 10, 6},
  };
  int seed = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.XRes) + " x " + std::to_string(c.YRes) + (c.Adjust ? " adjusted" : ""));
    View()->Clear();
    mio->SetAutoAdjustDPI(c.Adjust);
    mio->SetFilteredAdjustDPI(c.Filtered);
    SelectTwain(mio, {{10, 6, seed++}}, c.XRes, c.YRes);
    int seen = 0;
    mio->OnAfterAcquireBitmap = [&](void*, int32_t idx) {
      ++seen;
      TIOParamsVals* p = mio->GetParams(idx);
      ASSERT_NE(p, nullptr);
      EXPECT_EQ(p->DpiX(), c.DpiX ? c.DpiX : fresh.DpiX());
      EXPECT_EQ(p->DpiY(), c.DpiY ? c.DpiY : fresh.DpiY());
    };
    ASSERT_TRUE(mio->Acquire());
    EXPECT_EQ(seen, 1);
    ASSERT_EQ(View()->ImageCount(), 1);
    TVXBitmap* b = View()->GetTVXBitmap(0);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->Width(), c.W);
    EXPECT_EQ(b->Height(), c.H);
    View()->ReleaseBitmap(0, false);
  }
}

// A handler that takes a page (Handled) leaves the viewer as it was, and
// OnAfterAcquireBitmap is not called for that page. The page's values do not
// land in the image of the page before it.
TEST_F(MIOAcquire, HandledPagesLeaveTheViewer) {
  TVexlaneMIO* mio = View(2)->GetMIO();
  View()->DeSelect();
  const std::vector<TPage> pages = {{10, 6, 1}, {11, 7, 2}, {12, 8, 3}};
  SelectTwain(mio, pages);
  int offered = 0, after = 0;
  mio->OnAcquireBitmap = [&](void* Sender, TVXBitmap* b, int32_t DpiX, int32_t, bool& Handled) {
    EXPECT_EQ(Sender, mio);
    EXPECT_TRUE(IsPage(*b, pages[size_t(offered)].W, pages[size_t(offered)].H, pages[size_t(offered)].Seed));
    EXPECT_EQ(DpiX, 300);
    Handled = offered++ != 0;  // the first page is left to the viewer
  };
  mio->OnAfterAcquireBitmap = [&](void*, int32_t) { ++after; };
  ASSERT_TRUE(mio->Acquire());
  EXPECT_EQ(offered, 3);
  EXPECT_EQ(after, 1);
  ASSERT_EQ(View()->ImageCount(), 3);
  EXPECT_TRUE(Holds(2, pages[0]));
  EXPECT_EQ(mio->GetParams(2)->Width(), 10);
  EXPECT_EQ(mio->GetParams(2)->Height(), 6);
}

// Failures inside answer false and raise nothing: no source, a handler that
// raises, a source that cannot be enabled, a cancelled source dialog.
TEST_F(MIOAcquire, FailuresGiveFalseNeverAnException) {
  TVexlaneMIO* mio = View(1)->GetMIO();
  struct Case {
    const char* Name;
    std::function<void()> Arrange;
  };
  const Case cases[] = {
      {"no source", [&] { mio->SetAcquireSource(vxaNone, TVXVariant()); }},
      {"handler raises",
       [&] {
         SelectTwain(mio, {{4, 4, 1}});
         mio->OnAcquireBitmap = [](void*, TVXBitmap*, int32_t, int32_t, bool&) {
           throw std::runtime_error("handler");
         };
       }},
      {"source fails",
       [&] {
         SelectTwain(mio, {{4, 4, 1}});
         VXTwainSim::SetFault("DG_CONTROL DAT_USERINTERFACE MSG_ENABLEDS", 1, 1);
       }},
      {"user cancels",
       [&] {
         VXTwainSim::Reset();
         VXTwainSim::AddSource(R"({"ProductName": "Twain Sim", "UI": "cancel", "Pages": )" +
                               PageList({{4, 4, 1}}) + "}");
         ASSERT_TRUE(mio->SetAcquireSource(vxaTwain, TVXVariant(std::string("Twain Sim"))));
         mio->AcquireParams()->SetVisibleDialog(true);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    mio->OnAcquireBitmap = nullptr;
    c.Arrange();
    bool result = true;
    EXPECT_NO_THROW(result = mio->Acquire());
    EXPECT_FALSE(result);
    EXPECT_EQ(View()->ImageCount(), 1);
  }
}

// Seeded page scripts (a viewer of some images with or without a
// selection, then one or two acquisitions of pages of random sizes and
// resolutions, squared or not) against a model of the insertion rules:
// where each image ends, its delay, the resolution its parameters get from
// DoAcquireBitmap, and its stored size.
TEST_F(MIOAcquire, SeededScriptsFollowTheModel) {
  const TIOParamsVals fresh;
  const int dpis[] = {0, 72, 100, 150, 300};
  for (uint32_t seed = 1; seed <= 16; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 rng(seed);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    fView = nullptr;
    fForm.reset();
    const int initial = pick(0, 5);
    TVexlaneMView* view = View(initial);
    TVexlaneMIO* mio = view->GetMIO();
    // The model: each entry an original tag (>= 100) or a page seed (< 100).
    struct TEntry {
      int Tag;
      TPage Page;
      int DpiX, DpiY;  // from DoAcquireBitmap
      int W, H;        // stored
    };
    std::vector<TEntry> model;
    for (int i = 0; i < initial; ++i) model.push_back({100 + i, {}, 0, 0, 0, 0});
    int pageSeed = 1;
    for (int run = pick(1, 2); run > 0; --run) {
      const int selected = pick(-1, int(model.size()) - 1);
      if (selected < 0)
        view->DeSelect();
      else
        view->SetSelectedImage(selected);
      const int xres = dpis[pick(0, 4)], yres = dpis[pick(0, 4)];
      const bool adjust = pick(0, 1) == 1;
      mio->SetAutoAdjustDPI(adjust);
      std::vector<TPage> pages;
      for (int n = pick(1, 4); n > 0; --n) pages.push_back({pick(3, 24), pick(3, 24), pageSeed++});
      SelectTwain(mio, pages, xres, yres);
      // Model of DoAcquireBitmap.
      size_t at = selected >= 0 ? size_t(selected) : model.size();
      for (const TPage& p : pages) {
        TEntry e{p.Seed, p, fresh.DpiX(), fresh.DpiY(), p.W, p.H};
        if (xres != 0 && yres != 0) {
          e.DpiX = xres;
          e.DpiY = yres;
        }
        if (adjust && e.DpiX != e.DpiY && e.DpiX > 0 && e.DpiY > 0) {
          if (p.H < p.W) {
            const int h = int(double(p.H) / e.DpiY * e.DpiX);
            if (h >= 1) {
              e.H = h;
              e.DpiY = e.DpiX;
            }
          } else {
            const int w = int(double(p.W) / e.DpiX * e.DpiY);
            if (w >= 1) {
              e.W = w;
              e.DpiX = e.DpiY;
            }
          }
        }
        model.insert(model.begin() + ptrdiff_t(at++), e);
      }
      std::vector<std::pair<int, int>> seen;  // (DpiX, DpiY) per inserted page, in order
      std::vector<int32_t> indexes;
      mio->OnAfterAcquireBitmap = [&](void*, int32_t idx) {
        indexes.push_back(idx);
        seen.emplace_back(mio->GetParams(idx)->DpiX(), mio->GetParams(idx)->DpiY());
      };
      ASSERT_TRUE(mio->Acquire());
      std::vector<int32_t> wantIndexes;
      for (size_t k = 0; k < pages.size(); ++k)
        wantIndexes.push_back(int32_t((selected >= 0 ? size_t(selected) : at - pages.size()) + k));
      EXPECT_EQ(indexes, wantIndexes);
      for (size_t k = 0; k < seen.size() && k < wantIndexes.size(); ++k) {
        const TEntry& e = model[size_t(wantIndexes[k])];
        EXPECT_EQ(seen[k], std::make_pair(e.DpiX, e.DpiY)) << "page " << k;
      }
    }
    ASSERT_EQ(view->ImageCount(), int(model.size()));
    ASSERT_EQ(mio->ParamsCount(), int(model.size()));
    for (size_t i = 0; i < model.size(); ++i) {
      SCOPED_TRACE("image " + std::to_string(i));
      const TEntry& e = model[i];
      if (e.Tag >= 100) {
        EXPECT_EQ(view->ImageTag(int32_t(i)), e.Tag);
        continue;
      }
      EXPECT_EQ(view->ImageDelayTime(int32_t(i)), 100);
      TVXBitmap* b = view->GetTVXBitmap(int32_t(i));
      ASSERT_NE(b, nullptr);
      EXPECT_EQ(b->Width(), e.W);
      EXPECT_EQ(b->Height(), e.H);
      if (e.W == e.Page.W && e.H == e.Page.H) {
        EXPECT_TRUE(IsPage(*b, e.W, e.H, e.Page.Seed));
      }
      view->ReleaseBitmap(int32_t(i), false);
    }
  }
}

// Modeless TWAIN: one open at a time; Acquire meanwhile answers true and
// does nothing; the pages arrive through the viewer's message loop at the
// selected image; the source's own close fires OnAcquireClose once, and the
// caller's close ends it too.
TEST_F(MIOAcquire, ModelessPagesArriveThroughTheViewersLoop) {
  TVexlaneMIO lone(nullptr);
  EXPECT_FALSE(lone.TwainAcquireOpen());  // no viewer
  TVexlaneMIO* mio = View(3)->GetMIO();
  const std::vector<TPage> pages = {{10, 6, 1}, {11, 7, 2}, {12, 8, 3}};
  SelectTwain(mio, pages);
  mio->TwainParams()->SetVisibleDialog(false);
  View()->SetSelectedImage(1);
  int closes = 0;
  mio->OnAcquireClose = [&](void* Sender) {
    EXPECT_EQ(Sender, mio);
    ++closes;
  };
  ASSERT_TRUE(mio->AcquireOpen()) << mio->TwainParams()->LastErrorStr;
  EXPECT_FALSE(mio->TwainAcquireOpen());
  EXPECT_TRUE(mio->Acquire());
  EXPECT_EQ(View()->ImageCount(), 3);
  Pump();
  ASSERT_EQ(View()->ImageCount(), 6);
  for (int k = 0; k < 3; ++k) {
    EXPECT_TRUE(Holds(1 + k, pages[size_t(k)])) << k;
    EXPECT_EQ(View()->ImageDelayTime(1 + k), 100);
  }
  EXPECT_EQ(View()->ImageTag(0), 100);
  EXPECT_EQ(View()->ImageTag(4), 101);
  EXPECT_EQ(closes, 0);
  ASSERT_TRUE(VXTwainSim::RequestClose());
  Pump();
  EXPECT_EQ(closes, 1);
  Pump();
  EXPECT_EQ(closes, 1);
  // Open again; the caller closes.
  ASSERT_TRUE(mio->TwainAcquireOpen());
  mio->TwainAcquireClose();
  EXPECT_EQ(closes, 2);
  EXPECT_FALSE(VXTwainSim::RequestClose());
  ASSERT_TRUE(mio->TwainAcquireOpen());
  mio->AcquireClose();
  EXPECT_EQ(closes, 3);
}

// A page taken by the handler during a modeless acquisition goes nowhere,
// and a component freed while its acquisition is open closes it first.
TEST_F(MIOAcquire, ModelessHandledPagesAndFreedComponent) {
  View(1);
  auto mio = std::make_unique<TVexlaneMIO>(nullptr);
  mio->SetAttachedMView(View());
  const std::vector<TPage> pages = {{10, 6, 1}, {11, 7, 2}};
  SelectTwain(mio.get(), pages);
  mio->TwainParams()->SetVisibleDialog(false);
  int offered = 0, closes = 0;
  mio->OnAcquireBitmap = [&](void*, TVXBitmap*, int32_t, int32_t, bool& Handled) {
    Handled = true;
    ++offered;
  };
  mio->OnAcquireClose = [&](void*) { ++closes; };
  ASSERT_TRUE(mio->TwainAcquireOpen());
  Pump();
  EXPECT_EQ(offered, 2);
  EXPECT_EQ(View()->ImageCount(), 1);
  mio.reset();
  EXPECT_EQ(closes, 1);
  EXPECT_FALSE(VXTwainSim::RequestClose());
  Pump();
  EXPECT_EQ(View()->ImageCount(), 1);
}

// The source selection goes through the component's own acquisition
// objects, which the front end finds as the component's: selecting a TWAIN
// source directly serves TWAIN, and InitializeAcquireSource attaches the
// WIA client.
TEST_F(MIOAcquire, SourceSelectionThroughTheComponentsObjects) {
  TVexlaneMIO* mio = View()->GetMIO();
  VXTwainSim::AddSource(R"({"ProductName": "Twain Sim"})");
  EXPECT_FALSE(mio->SetAcquireSource(vxaNone, TVXVariant()));
  EXPECT_EQ(mio->SelectedAcquireSource().Api, vxaNone);
  ASSERT_TRUE(mio->TwainParams()->SelectSourceByName("Twain Sim"));
  EXPECT_EQ(mio->SelectedAcquireSource().Api, vxaTwain);
  EXPECT_EQ(mio->SelectedAcquireSource().Name, "Twain Sim");
  mio->InitializeAcquireSource(true);
  EXPECT_EQ(mio->AcquireParams()->AttachedWIAParams(), mio->WIAParams());
  EXPECT_EQ(mio->AcquireParams()->AttachedTwainParams(), mio->TwainParams());
  EXPECT_EQ(mio->AcquireParams()->AttachedDCIMParams(), mio->DCIMParams());
  // The TWAIN source manager's dialog picks the source.
  VXChooseDeviceNamed("Twain Sim");
  mio->SetAcquireSource(vxaNone, TVXVariant());
  EXPECT_TRUE(mio->SelectAcquireSource(VXAcquireApiBit(vxaTwain)));
  EXPECT_EQ(mio->SelectedAcquireSource().Api, vxaTwain);
}

// The WIA client is one object; its progress reaches OnProgress, and
// setting Aborting there stops the transfer: false, nothing inserted.
TEST_F(MIOAcquire, WiaProgressRelayStopsTheTransferWhenAborting) {
  TVexlaneMIO* mio = View(1)->GetMIO();
  const std::vector<TPage> pages = {{40, 30, 1}, {40, 30, 2}};
  VXWiaSim::AddScanner(R"({"Name": "Wia Sim", "Pages": )" + PageList(pages) + "}");
  VXWiaSim::SetBandSize(512);
  TVXWia* wia = mio->WIAParams();
  ASSERT_NE(wia, nullptr);
  EXPECT_EQ(mio->GetWIAParams(), wia);
  ASSERT_TRUE(mio->SetAcquireSource(vxaWIA, TVXVariant(int32_t(0))));
  mio->AcquireParams()->SetVisibleDialog(false);
  std::vector<int32_t> percents;
  mio->OnProgress = [&](void* Sender, int32_t per) {
    EXPECT_EQ(Sender, mio);
    percents.push_back(per);
    if (per > 0 && per < 100) mio->SetAborting(true);
  };
  EXPECT_FALSE(mio->Acquire());
  ASSERT_FALSE(percents.empty());
  EXPECT_EQ(View()->ImageCount(), 1);
  EXPECT_EQ(mio->WIAParams(), wia);
}

// The same scanner without aborting: every page of the feeder is inserted.
TEST_F(MIOAcquire, WiaFeederPagesAreInserted) {
  TVexlaneMIO* mio = View(1)->GetMIO();
  View()->DeSelect();
  const std::vector<TPage> pages = {{10, 6, 1}, {11, 7, 2}};
  VXWiaSim::AddScanner(R"({"Name": "Wia Sim", "Pages": )" + PageList(pages) + "}");
  ASSERT_TRUE(mio->SetAcquireSource(vxaWIA, TVXVariant(int32_t(0))));
  mio->AcquireParams()->SetVisibleDialog(false);
  int progress = 0;
  mio->OnProgress = [&](void*, int32_t) { ++progress; };
  ASSERT_TRUE(mio->Acquire());
  EXPECT_GT(progress, 0);
  ASSERT_EQ(View()->ImageCount(), 3);
  EXPECT_TRUE(Holds(1, pages[0]));
  EXPECT_TRUE(Holds(2, pages[1]));
  EXPECT_EQ(mio->GetParams(2)->Width(), 11);
}

// A scanner with a feeder that can be switched off and a page on its
// glass. The multi-frame component's TWAIN parameters start with the feeder,
// automatic feeding and duplex on (a single-image component's with the
// flatbed); once read, they mirror what the source reports. Its scan brings
// every sheet of the feeder; with the feeder switched off, the glass.
TEST_F(MIOAcquire, FeederScannerGivesEverySheetToTheMultiFrameComponent) {
  TVexlaneMIO* mio = View()->GetMIO();
  VXGetGlobalSettings()->SetIsInsideTwain(true);  // no source reached: the defaults
  EXPECT_TRUE(mio->TwainParams()->FeederEnabled());
  EXPECT_TRUE(mio->TwainParams()->AutoFeed());
  EXPECT_TRUE(mio->TwainParams()->DuplexEnabled());
  TVexlaneIO io(nullptr);
  EXPECT_FALSE(io.TwainParams()->FeederEnabled());
  EXPECT_FALSE(io.TwainParams()->AutoFeed());
  EXPECT_FALSE(io.TwainParams()->DuplexEnabled());
  VXGetGlobalSettings()->SetIsInsideTwain(false);
  const std::vector<TPage> sheets = {{10, 6, 1}, {11, 7, 2}, {12, 8, 3}};
  const TPage glass{9, 5, 4};
  const std::string glassList = PageList({glass});
  const std::string on = R"({"ConType": "ONEVALUE", "ItemType": "BOOL", "Value": 1})";
  VXTwainSim::AddSource(R"({"ProductName": "Feeder Sim", "Pages": )" + PageList(sheets) + R"(, "Glass": )" +
                        glassList.substr(1, glassList.size() - 2) + R"(, "Caps": {"4098": {"Get": )" + on +
                        R"(, "Set": ["ONEVALUE"]}, "4103": {"Get": )" + on + R"(, "Set": ["ONEVALUE"]}}})");
  ASSERT_TRUE(mio->SetAcquireSource(vxaTwain, TVXVariant(std::string("Feeder Sim"))));
  mio->AcquireParams()->SetVisibleDialog(false);
  ASSERT_TRUE(mio->Acquire()) << mio->TwainParams()->LastErrorStr;
  ASSERT_EQ(View()->ImageCount(), 3);
  for (int k = 0; k < 3; ++k) EXPECT_TRUE(Holds(k, sheets[size_t(k)])) << k;
  // The feeder switched off: the page on the glass, once.
  mio->AcquireParams()->SetFeederEnabled(false);
  ASSERT_TRUE(mio->Acquire()) << mio->TwainParams()->LastErrorStr;
  ASSERT_EQ(View()->ImageCount(), 4);
  EXPECT_TRUE(Holds(3, glass));
}

// Over SANE's test scanner (in a child process, see sane_child.h): the
// inserted page is the one scanimage gives for the same options, at the
// same resolution.
class MIOAcquireSane : public MIOAcquire {
 protected:
  void SetUp() override {
    if (!InChild()) return;
    if (!HaveProgram("scanimage")) GTEST_SKIP() << "scanimage (sane-utils) is not installed";
    MIOAcquire::SetUp();
  }
  void TearDown() override {
    if (InChild()) MIOAcquire::TearDown();
  }
};

TEST_F(MIOAcquireSane, PageEqualsScanimages) {
  if (RanInChild("pattern")) return;
  TPnm want;
  ASSERT_TRUE(ReadPnm(Oracle("--mode Color --resolution 75", fTemp.string())[0], want));
  TVexlaneMIO* mio = View(2)->GetMIO();
  ASSERT_TRUE(mio->SetAcquireSource(vxaTwain, TVXVariant(std::string("frontend-tester (test:0)"))));
  TVXAcquireParams* p = mio->AcquireParams();
  p->SetVisibleDialog(false);
  p->SetPixelType(vxapFullColor);
  p->SetXResolution(75);
  p->SetYResolution(75);
  View()->SetSelectedImage(1);
  ASSERT_TRUE(mio->Acquire()) << mio->TwainParams()->LastErrorStr;
  ASSERT_EQ(View()->ImageCount(), 3);
  EXPECT_EQ(View()->ImageTag(2), 101);
  TVXBitmap* b = View()->GetTVXBitmap(1);
  ASSERT_NE(b, nullptr);
  ExpectSame(want, *b);
  View()->ReleaseBitmap(1, false);
  EXPECT_EQ(mio->GetParams(1)->DpiX(), 75);
  EXPECT_EQ(mio->GetParams(1)->DpiY(), 75);
  EXPECT_EQ(View()->ImageDelayTime(1), 100);
}
