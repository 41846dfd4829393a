// Thumbnails of a folder of photos: every JPEG of a folder (bench/thumbs
// makes 300 of 3000 x 2000) in a vxtThumb viewer of 100 x 100 cells with all
// cells on view, timed from filling the viewer until OnAllDisplayed, with the
// process's peak resident memory. In the same run vipsthumbnail (--size
// 100x100) makes thumbnails of the same files in five processes of one fifth
// each. The last line reads "thumbs: <ratio>x vipsthumbnail" (their time over
// ours: above 1 we are faster).
//
//   bench_thumbs <folder> <output folder for vipsthumbnail> [runs]
#include <dirent.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_util.h"
#include "core/startup.h"
#include "gui/forms.h"
#include "mview/vexlanemview.h"
#include "winui/headless.h"

namespace {

constexpr int32_t kCell = 100, kColumns = 20;

std::vector<std::string> JpegFiles(const std::string& Folder) {
  std::vector<std::string> out;
  if (DIR* d = opendir(Folder.c_str())) {
    while (dirent* e = readdir(d)) {
      const std::string n = e->d_name;
      if (n.size() > 4 && n.compare(n.size() - 4, 4, ".jpg") == 0) out.push_back(Folder + "/" + n);
    }
    closedir(d);
  }
  std::sort(out.begin(), out.end());
  return out;
}

// The peak resident memory of this process (VmHWM), in MiB.
int64_t PeakMiB() {
  std::ifstream f("/proc/self/status");
  std::string line;
  while (std::getline(f, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::atoll(line.c_str() + 6) / 1024;
  return -1;
}

std::string Quoted(const std::string& s) { return "'" + s + "'"; }

// The bench's viewer on Form, Width x Height.
TVexlaneMView* MakeViewer(TForm* Form, int32_t Width, int32_t Height) {
  auto* v = new TVexlaneMView(Form);
  v->SetParent(Form);
  v->SetBounds(0, 0, Width, Height);
  v->Handle();
  v->SetStyle(vxmsFlat);
  v->SetShowText(false);
  v->SetThumbnailSize(kCell, kCell);
  v->SetGridWidth(kColumns);
  v->SetStoreType(vxtThumb);
  VXHeadless::RunUntilIdle();
  return v;
}

// One run of the viewer: seconds from the first appended file until
// OnAllDisplayed; a negative value when a cell was not on view.
double ViewerRun(TForm* Form, const std::vector<std::string>& Files, int32_t Width, int32_t Height) {
  TVexlaneMView* v = MakeViewer(Form, Width, Height);
  bool displayed = false;
  v->OnAllDisplayed = [&displayed](void*) { displayed = true; };
  const auto t0 = vxbench::Clock::now();
  v->LockUpdate();
  for (const std::string& f : Files) v->AppendImage(f, true, vxdtNone, vxdtNone, vxdtNone, false);
  v->UnLockUpdate();
  for (int32_t i = 0; i < v->ImageCount(); ++i)
    if (!v->IsVisible(i)) {
      std::fprintf(stderr, "thumbs: cell %d is not on view\n", i);
      delete v;
      return -1;
    }
  // The window's messages (each finished load invalidates it) until the
  // paint that finds every cell drawn.
  while (!displayed) {
    VXHeadless::RunUntilIdle();
    if (!displayed) std::this_thread::sleep_for(std::chrono::microseconds(500));
  }
  const double t = vxbench::Seconds(t0, vxbench::Clock::now());
  delete v;
  VXHeadless::RunUntilIdle();
  return t;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: bench_thumbs <folder> <output folder> [runs]\n");
    return 2;
  }
  const std::string folder = argv[1], outFolder = argv[2];
  const int runs = argc > 3 ? std::max(1, std::atoi(argv[3])) : 3;
  const std::vector<std::string> files = JpegFiles(folder);
  if (files.empty()) {
    std::fprintf(stderr, "thumbs: no JPEG in %s\n", folder.c_str());
    return 1;
  }
  TVXLibraryGuard library;
  // Room for every cell and no more (the window's surfaces are most of the
  // memory): the columns side by side, the rows one below the other, with
  // the viewer's gaps between and around the cells, as a first viewer on a
  // small form reports them.
  auto form = std::make_unique<TForm>();
  form->SetBounds(0, 0, 400, 300);
  form->Show();
  VXHeadless::RunUntilIdle();
  const int32_t rows = int32_t((files.size() + kColumns - 1) / kColumns);
  int32_t width = 0, height = 0;
  {
    TVexlaneMView* probe = MakeViewer(form.get(), 300, 200);
    width = kColumns * (probe->ThumbWidth() + probe->HorizBorder()) + probe->HorizBorder() + 8;
    height = rows * (probe->ThumbHeight() + probe->VertBorder()) + probe->VertBorder() + 8;
    delete probe;
    VXHeadless::RunUntilIdle();
  }
  form->SetBounds(0, 0, width, height);
  VXHeadless::RunUntilIdle();

  double ours = 1e30;
  for (int r = 0; r < runs; ++r) {
    const double t = ViewerRun(form.get(), files, width, height);
    if (t < 0) return 1;
    ours = std::min(ours, t);
  }
  const int64_t peak = PeakMiB();

  // vipsthumbnail: five processes, one fifth of the files each.
  std::string cmd;
  const size_t parts = 5;
  for (size_t p = 0; p < parts; ++p) {
    cmd += "/usr/bin/vipsthumbnail --size 100x100 -o " + Quoted(outFolder + "/%s.jpg");
    for (size_t i = p * files.size() / parts; i < (p + 1) * files.size() / parts; ++i) cmd += " " + Quoted(files[i]);
    cmd += " & ";
  }
  cmd += "wait";
  // What the processes made is counted below (wait does not pass on their
  // exit codes).
  double theirs = 1e30;
  for (int r = 0; r < runs; ++r) theirs = std::min(theirs, vxbench::RunCommand(cmd));
  const size_t made = JpegFiles(outFolder).size();
  if (made != files.size()) {
    std::fprintf(stderr, "thumbs: vipsthumbnail made %zu of %zu thumbnails\n", made, files.size());
    return 1;
  }

  std::printf("%zu JPEGs, 100 x 100 cells, best of %d\n", files.size(), runs);
  std::printf("viewer: %.3f s until OnAllDisplayed, peak %lld MiB\n", ours, static_cast<long long>(peak));
  std::printf("vipsthumbnail (5 processes): %.3f s\n", theirs);
  std::printf("thumbs: %.2fx vipsthumbnail\n", theirs / ours);
  return 0;
}
