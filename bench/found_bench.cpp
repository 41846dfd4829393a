// What each file of a folder of small, costly inputs costs to open: for
// every file, in a child process of its own, the load through the I/O
// component (TVexlaneIO::LoadFromFile) and then every frame through the
// thumbnail viewer (LoadFromFileOnDemand, then LoadImageNow for each entry).
// Prints per file and path its size, what happened (loaded W x H, the
// number of frames, refused by the load limit, or not read), the processor
// time (user + system) and the peak resident memory of the child; the peer is
// the child's own start-up, measured on an empty run first and taken off.
// Then, for every family of the folder (names that differ only in their
// numbers, as "costly-dicom-16sq-10000-frames" and "-20000-"), the growth of
// the time from each file to the next larger one against the growth of its
// bytes. The last lines give the worst time and peak. A child still at work
// after a minute is stopped and reported so.
//
// Every path runs three times and the fastest run counts: the kernel's time
// to clear fresh pages (large pages above all) swings by a factor of five
// from one run to the next with the state of the machine's memory, and would
// otherwise decide the growth lines.
//
//   bench_found DIR [limit]   limit: MaxLoadPixels for the run (the default
//                             when not given)
#include <dirent.h>
#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <tuple>
#include <memory>
#include <string>
#include <vector>

#include "core/bitmap.h"
#include "core/limits.h"
#include "core/settings.h"
#include "core/startup.h"
#include "gui/forms.h"
#include "io/vexlaneio.h"
#include "mview/vexlanemview.h"
#include "winui/headless.h"

namespace {

// A child that runs longer than this (wall time) is stopped.
constexpr unsigned kTimeout = 60;

struct TCost {
  double Seconds = 0;  // user + system
  double System = 0;   // of which system
  int64_t PeakMiB = 0;
  std::string What;
};

// Runs Job in a child process; its processor time, peak and one line of
// what happened (written by the child to a pipe).
template <class F>
TCost InChild(F&& Job) {
  int fd[2];
  if (pipe(fd) != 0) std::exit(1);
  const pid_t pid = fork();
  if (pid == 0) {
    close(fd[0]);
    alarm(kTimeout);
    std::string what;
    try {
      what = Job();
    } catch (const EVXLoadLimitExceeded& e) {
      what = std::string("refused: ") + e.what();
    } catch (const std::exception& e) {
      what = std::string("error: ") + e.what();
    }
    if (write(fd[1], what.data(), what.size()) < 0) _exit(3);
    _exit(0);
  }
  close(fd[1]);
  std::string what;
  char buf[512];
  for (ssize_t n; (n = read(fd[0], buf, sizeof buf)) > 0;) what.append(buf, size_t(n));
  close(fd[0]);
  int status = 0;
  rusage ru{};
  wait4(pid, &status, 0, &ru);
  TCost c;
  c.System = double(ru.ru_stime.tv_sec) + ru.ru_stime.tv_usec / 1e6;
  c.Seconds = double(ru.ru_utime.tv_sec) + ru.ru_utime.tv_usec / 1e6 + c.System;
  c.PeakMiB = ru.ru_maxrss / 1024;
  if (WIFSIGNALED(status) && WTERMSIG(status) == SIGALRM)
    c.What = "stopped after " + std::to_string(kTimeout) + " s";
  else if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    c.What = "crashed (status " + std::to_string(status) + ")";
  else
    c.What = what;
  return c;
}

// The fastest of three runs of Job; a run that was stopped or crashed is
// reported at once.
template <class F>
TCost BestOfThree(F&& Job) {
  TCost best = InChild(Job);
  for (int i = 1; i < 3; ++i) {
    if (best.Seconds > kTimeout / 4) break;  // no point waiting three times
    const TCost c = InChild(Job);
    if (c.What != best.What) return c;
    if (c.Seconds < best.Seconds) best = c;
  }
  return best;
}

std::string LoadThroughIO(const std::string& File) {
  TVXBitmap bmp;
  TVexlaneIO io;
  io.SetAttachedVXBitmap(&bmp);
  if (!io.LoadFromFile(File, -9)) return "not read";
  return "loaded " + std::to_string(bmp.Width()) + " x " + std::to_string(bmp.Height());
}

std::string LoadThroughViewer(const std::string& File) {
  VXHeadless::Reset();
  auto form = std::make_unique<TForm>();
  form->SetBounds(0, 0, 800, 600);
  form->Show();
  auto* v = new TVexlaneMView(form.get());
  v->SetParent(form.get());
  v->SetBounds(10, 10, 400, 300);
  v->Handle();
  VXHeadless::RunUntilIdle();
  v->LoadFromFileOnDemand(File);
  int32_t loaded = 0;
  for (int32_t i = 0; i < v->ImageCount(); ++i) loaded += v->LoadImageNow(i) ? 1 : 0;
  return std::to_string(loaded) + " of " + std::to_string(v->ImageCount()) + " frames";
}

// The family of a file: its name with every run of digits made "#".
std::string Family(const std::string& Name) {
  std::string f;
  for (size_t i = 0; i < Name.size(); ++i) {
    if (std::isdigit(static_cast<unsigned char>(Name[i]))) {
      if (f.empty() || f.back() != '#') f += '#';
    } else {
      f += Name[i];
    }
  }
  return f;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: bench_found DIR [limit]\n");
    return 2;
  }
  const std::string dir = argv[1];
  const int64_t limit = argc > 2 ? std::atoll(argv[2]) : 0;
  TVXLibraryGuard library;
  if (limit > 0) VXGetGlobalSettings()->SetMaxLoadPixels(limit);
  std::printf("MaxLoadPixels %lld\n", static_cast<long long>(VXGetGlobalSettings()->MaxLoadPixels()));

  std::vector<std::string> files;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d)) {
      const std::string n = e->d_name;
      if (n.rfind("costly-", 0) == 0) files.push_back(n);
    }
    closedir(d);
  }
  std::sort(files.begin(), files.end());

  const TCost base = InChild([] { return std::string("nothing"); });
  struct TRow {
    std::string Name;
    int64_t Bytes;
    TCost IO, Viewer;
  };
  std::vector<TRow> rows;
  TCost worst;
  std::string worstName;
  for (const std::string& n : files) {
    const std::string path = dir + "/" + n;
    struct stat st {};
    stat(path.c_str(), &st);
    TRow r{n, int64_t(st.st_size), BestOfThree([&] { return LoadThroughIO(path); }),
           BestOfThree([&] { return LoadThroughViewer(path); })};
    for (TCost* c : {&r.IO, &r.Viewer}) {
      c->Seconds = std::max(0.0, c->Seconds - base.Seconds);
      if (c->Seconds > worst.Seconds) {
        worst.Seconds = c->Seconds;
        worstName = n;
      }
      worst.PeakMiB = std::max(worst.PeakMiB, c->PeakMiB);
    }
    std::printf("%-48s %7lld B  io     %7.3f s (sys %5.3f) %5lld MiB  %s\n", n.c_str(), static_cast<long long>(r.Bytes),
                r.IO.Seconds, r.IO.System, static_cast<long long>(r.IO.PeakMiB), r.IO.What.substr(0, 90).c_str());
    std::printf("%-48s %9s  viewer %7.3f s (sys %5.3f) %5lld MiB  %s\n", "", "", r.Viewer.Seconds, r.Viewer.System,
                static_cast<long long>(r.Viewer.PeakMiB), r.Viewer.What.substr(0, 90).c_str());
    std::fflush(stdout);
    rows.push_back(r);
  }

  std::map<std::string, std::vector<const TRow*>> families;
  for (const TRow& r : rows) families[Family(r.Name)].push_back(&r);
  std::printf("\ngrowth of the time against the growth of the bytes, per family (times under 50 ms not compared):\n");
  for (auto& [fam, members] : families) {
    if (members.size() < 2) continue;
    std::sort(members.begin(), members.end(), [](const TRow* a, const TRow* b) { return a->Bytes < b->Bytes; });
    for (size_t i = 1; i < members.size(); ++i) {
      const TRow& a = *members[i - 1];
      const TRow& b = *members[i];
      const double bytes = double(b.Bytes) / double(std::max<int64_t>(1, a.Bytes));
      for (const auto& [label, ca, cb] : {std::tuple{"io", a.IO, b.IO}, std::tuple{"viewer", a.Viewer, b.Viewer}}) {
        if (cb.Seconds < 0.05) continue;
        std::printf("  %-44s %-6s bytes x%.2f time x%.2f\n", fam.c_str(), label, bytes,
                    cb.Seconds / std::max(0.001, ca.Seconds));
      }
    }
  }
  std::printf("found: worst %.3f s (%s), largest peak %lld MiB\n", worst.Seconds, worstName.c_str(),
              static_cast<long long>(worst.PeakMiB));
  return 0;
}
