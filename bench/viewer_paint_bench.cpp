// Frames per second of the single-image viewer: a 4000 x 3000 image in a
// 1920 x 1080 viewer, each frame a property change (a scroll step or a zoom
// step) and the repaint onto the window surface, the picture rendered anew
// each time. In the same run pixman draws the same visible source rectangle
// of the same image, scaled with the nearest filter, into a 1920 x 1080
// x8r8g8b8 image. Each case takes its passes in turns with pixman's and
// keeps the best of each; times are the process's processor time, so that
// the other work of a busy machine does not decide the figures (threads the
// viewer might start would count against it). A last, untimed pass of each
// case hashes the window surface after every frame (the "pictures" column),
// so that two builds can be seen to show the same pixels. The last line
// reads "viewer_paint: <ratio>x pixman", the geometric mean of the ratios.
//
//   bench_viewer_paint [frames per case (40)] [passes (5)]
#include <pixman.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_util.h"
#include "core/startup.h"
#include "gui/forms.h"
#include "view/vexlaneview.h"
#include "winui/display.h"
#include "winui/headless.h"
#include "winui/win_paint.h"

namespace {

constexpr int32_t kImageW = 4000, kImageH = 3000, kViewW = 1920, kViewH = 1080;

struct Frame {
  double zoom;
  int32_t viewX, viewY;
};

// A 32-bit pixman copy of the image.
struct PixmanSource {
  std::vector<uint32_t> bits;
  pixman_image_t* img = nullptr;
  explicit PixmanSource(TVXBitmap* from) {
    bits.resize(size_t(from->Width()) * from->Height());
    for (int32_t y = 0; y < from->Height(); ++y) {
      const auto* p = static_cast<const uint8_t*>(from->ScanLine(y));
      for (int32_t x = 0; x < from->Width(); ++x)
        bits[size_t(y) * from->Width() + x] = uint32_t(p[3 * x]) | (uint32_t(p[3 * x + 1]) << 8) |
                                              (uint32_t(p[3 * x + 2]) << 16);
    }
    img = pixman_image_create_bits(PIXMAN_x8r8g8b8, from->Width(), from->Height(), bits.data(), from->Width() * 4);
    pixman_image_set_filter(img, PIXMAN_FILTER_NEAREST, nullptr, 0);
  }
  ~PixmanSource() { pixman_image_unref(img); }
};

double CpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// v folded into 0..limit back and forth (0 when there is no range).
int32_t Fold(int32_t v, int32_t limit) {
  if (limit <= 0) return 0;
  const int32_t p = v % (2 * limit);
  return p <= limit ? p : 2 * limit - p;
}

}  // namespace

int main(int argc, char** argv) {
  const int frames = argc > 1 ? std::max(4, std::atoi(argv[1])) : 40;
  const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
  TVXLibraryGuard library;
  auto form = std::make_unique<TForm>();
  form->SetBounds(0, 0, kViewW + 100, kViewH + 100);
  form->Show();
  auto* v = new TVexlaneView(form.get());
  v->SetParent(form.get());
  v->SetBorderStyle(bsNone);
  v->SetScrollBars(ssNone);
  v->SetBounds(0, 0, kViewW, kViewH);
  v->VXBitmap()->Allocate(kImageW, kImageH, vx24RGB);
  vxbench::PaintPhoto(*v->VXBitmap());
  int64_t paints = 0, renders = 0;
  v->OnDrawCanvas = [&paints](void*, TCanvas*, const TRect&) { ++paints; };
  v->OnDrawBackBuffer = [&renders](void*) { ++renders; };
  v->Update();
  VXHeadless::RunUntilIdle();
  PixmanSource src(v->VXBitmap());
  std::vector<uint32_t> dstBits(size_t(kViewW) * kViewH);
  pixman_image_t* dst =
      pixman_image_create_bits(PIXMAN_x8r8g8b8, kViewW, kViewH, dstBits.data(), kViewW * 4);

  struct Case {
    std::string name;
    double zoom;  // of a scroll case
    bool sweep;
  };
  std::vector<Case> cases;
  for (double z : {100.0, 50.0, 25.0, 250.0})
    cases.push_back(Case{"scroll at " + std::to_string(int(z)) + "%", z, false});
  cases.push_back(Case{"zoom 12.5..400%", 0, true});

  std::printf("%-18s %10s %10s %8s  %-16s\n", "case", "viewer fps", "pixman fps", "ratio", "pictures");
  double logSum = 0;
  for (const Case& c : cases) {
    // The frames: scroll steps of (40, 23) client pixels, turned back at the
    // ends of the scrolling range so that each one moves the view where it
    // can; or zoom steps from 12.5 to 400 % at the origin.
    std::vector<Frame> fr;
    if (c.sweep) {
      for (int i = 0; i < frames; ++i) fr.push_back(Frame{12.5 * std::pow(32.0, double(i) / (frames - 1)), 0, 0});
    } else {
      v->SetZoom(c.zoom);
      int32_t mx = 0, my = 0;
      v->GetMaxViewXY(mx, my);
      for (int i = 0; i < frames; ++i) fr.push_back(Frame{c.zoom, Fold(40 * i, mx), Fold(23 * i, my)});
    }
    // The viewer: the property change, which repaints the window surface
    // itself, then whatever else it queued. A zoom step sets the zoom and the
    // view origin together under the paint lock, as a program does, and is
    // painted once on unlocking. A change that moves nothing (the first step,
    // or any step of an image smaller than the window) has the picture
    // rendered again and put on the window instead, so that every frame
    // renders the picture and puts it on the surface once.
    struct Shown {
      double zoom;
      int32_t viewX, viewY, w, h;
    };
    std::vector<Shown> shown(fr.size());
    // Pictures: when given, each frame's window surface folded into it
    // (FNV-1a over the pixels).
    auto viewer = [&](uint64_t* Pictures) {
      v->LockPaint();
      v->SetZoom(fr[0].zoom);
      v->SetViewXY(0, 0);
      v->UnLockPaint();
      VXHeadless::RunUntilIdle();
      const int64_t renders0 = renders;
      const double t0 = CpuSeconds();
      for (size_t k = 0; k < fr.size(); ++k) {
        const Frame& f = fr[k];
        const int64_t before = paints;
        if (f.zoom != v->ZoomX()) {
          v->LockPaint();
          v->SetZoom(f.zoom);
          v->SetViewXY(f.viewX, f.viewY);
          v->UnLockPaint();
        } else {
          v->SetViewXY(f.viewX, f.viewY);
        }
        VXHeadless::RunUntilIdle();
        if (paints == before) {
          v->UpdateRect(TRect{0, 0, kViewW, kViewH});
          VXHeadless::RunUntilIdle();
        }
        shown[k] = Shown{v->ZoomX(), v->ViewX(), v->ViewY(), v->ExtentX(), v->ExtentY()};
        if (Pictures != nullptr) {
          int w = 0, h = 0;
          std::vector<uint32_t> px;
          if (!VXReadSurface(v->Handle(), w, h, px) || w != kViewW || h != kViewH) {
            std::fprintf(stderr, "%s: no %dx%d window surface\n", c.name.c_str(), kViewW, kViewH);
            std::exit(1);
          }
          for (uint32_t p : px)
            for (int b = 0; b < 3; ++b) *Pictures = (*Pictures ^ ((p >> (8 * b)) & 0xFF)) * 1099511628211ull;
        }
      }
      const double t = CpuSeconds() - t0;
      if (renders - renders0 < int64_t(fr.size())) {
        std::fprintf(stderr, "%s: %lld renders for %zu frames\n", c.name.c_str(), (long long)(renders - renders0),
                     fr.size());
        std::exit(1);
      }
      return t;
    };
    // pixman: the visible source rectangle of each frame, nearest filter.
    auto peer = [&]() {
      const double t0 = CpuSeconds();
      for (const Shown& f : shown) {
        const double s = 100 / f.zoom;
        pixman_transform_t t;
        pixman_transform_init_scale(&t, pixman_double_to_fixed(s), pixman_double_to_fixed(s));
        pixman_transform_translate(&t, nullptr, pixman_double_to_fixed(f.viewX * s),
                                   pixman_double_to_fixed(f.viewY * s));
        pixman_image_set_transform(src.img, &t);
        pixman_image_composite32(PIXMAN_OP_SRC, src.img, nullptr, dst, 0, 0, 0, 0, 0, 0, f.w, f.h);
      }
      return CpuSeconds() - t0;
    };
    // Taken in turns, the best pass of each side.
    double tv = 1e30, tp = 1e30;
    for (int run = 0; run < runs; ++run) {
      tv = std::min(tv, viewer(nullptr));
      tp = std::min(tp, peer());
    }
    uint64_t pictures = 14695981039346656037ull;
    (void)viewer(&pictures);
    const double fv = fr.size() / tv, fp = fr.size() / tp, ratio = fv / fp;
    logSum += std::log(ratio);
    std::printf("%-18s %10.1f %10.1f %8.2f  %016llx\n", c.name.c_str(), fv, fp, ratio, (unsigned long long)pictures);
    std::fflush(stdout);
  }
  pixman_image_unref(dst);
  std::printf("viewer_paint: %.2fx pixman\n", std::exp(logSum / cases.size()));
  form.reset();
  return 0;
}
