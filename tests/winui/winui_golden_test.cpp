// The GDI call script against the platform's own pixels and rectangles,
// recorded once under Wine (tests/winui/golden/make-goldens).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "winui/gdi.h"

#include "golden/gdi_scenes.inc"
#include "golden/gdi_goldens.h"

namespace {

using vxgolden::Golden;
using vxgolden::ReadGoldens;

std::string Join(const std::vector<int>& v) {
  std::string s;
  for (int x : v) s += (s.empty() ? "" : " ") + std::to_string(x);
  return s;
}

// The pixels of a box's runs (BoxRuns of the call script: width, height,
// whether the box stands, then per line the count of runs and each run's
// first and end, one past the box's start) as (x, y) within the box.
std::set<std::pair<int, int>> BoxPixels(const std::vector<int>& v) {
  std::set<std::pair<int, int>> out;
  if (v.size() < 3) return out;
  const bool standing = v[2] != 0;
  const int lines = (standing ? v[0] : v[1]) + 2;
  size_t p = 3;
  for (int line = -1; line < lines - 1 && p < v.size(); ++line) {
    const int runs = v[p++];
    for (int k = 0; k < runs && p + 1 < v.size(); ++k, p += 2)
      for (int i = v[p] - 1; i < v[p + 1] - 1; ++i) out.insert(standing ? std::make_pair(line, i) : std::make_pair(i, line));
  }
  return out;
}

// The platform draws a penless ellipse tall for its width from rows it
// works out from the middle down; rows it does not reach it leaves unset
// and reads them from whatever memory it was given. Those are mostly empty,
// but now and then they paint a row reaching past the box on both sides,
// which no shape of the box can: such rows of the platform's are not
// compared, and ours must leave them empty.
void DropUnsetRows(std::set<std::pair<int, int>>& Want, int W) {
  std::set<int> unset;
  for (const auto& [x, y] : Want)
    if (x < 0 || x >= W) unset.insert(y);
  for (auto it = Want.begin(); it != Want.end();) it = unset.count(it->second) ? Want.erase(it) : std::next(it);
}

struct CompareSink : SceneSink {
  std::vector<Golden> Want;
  size_t Next = 0;
  void Pixels(const char* Name, bool Exact, int W, int H, const unsigned* Px) override {
    ASSERT_LT(Next, Want.size()) << Name;
    const Golden& g = Want[Next++];
    ASSERT_EQ(g.Name, Name);
    ASSERT_EQ(g.W, W);
    ASSERT_EQ(g.H, H);
    size_t bytes = 0, pixels = 0;
    std::string map;
    for (int y = 0; y < H; ++y) {
      for (int x = 0; x < W; ++x) {
        uint32_t a = Px[y * W + x] & 0xFFFFFF, b = g.Px[size_t(y) * size_t(W) + size_t(x)] & 0xFFFFFF;
        int d = 0;
        for (int k = 0; k < 3; ++k) d += ((a >> (8 * k)) & 255) != ((b >> (8 * k)) & 255);
        bytes += size_t(d);
        pixels += d != 0;
        map += d ? 'x' : '.';
      }
      map += '\n';
    }
    if (const char* dir = std::getenv("VX_GOLDEN_DUMP")) {
      // Both pictures, for looking at a difference.
      for (int k = 0; k < 2; ++k) {
        std::ofstream o(std::string(dir) + "/" + Name + (k ? ".want" : ".ours"));
        for (int y = 0; y < H; ++y) {
          for (int x = 0; x < W; ++x) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "%06x ", k ? g.Px[size_t(y) * size_t(W) + size_t(x)] & 0xFFFFFF : Px[y * W + x] & 0xFFFFFF);
            o << hex;
          }
          o << "\n";
        }
      }
    }
    if (Exact) {
      EXPECT_EQ(pixels, 0u) << Name << ": pixels that differ from the platform's\n" << map;
    } else {
      EXPECT_LE(bytes * 100, size_t(W) * size_t(H) * 3 * 2) << Name << ": " << pixels << " pixels differ\n" << map;
    }
  }
  std::vector<sweepcodec::Sweep> WantSweeps;
  size_t NextSweep = 0;
  void Sweep(const char* Name, const std::vector<std::vector<int>>& Items,
             const std::vector<std::string>& Labels) override {
    ASSERT_LT(NextSweep, WantSweeps.size()) << Name;
    const sweepcodec::Sweep& w = WantSweeps[NextSweep++];
    ASSERT_EQ(w.Name, Name);
    ASSERT_EQ(w.Items.size(), Items.size()) << Name;
    // The shapes' runs as pixels; the stretches' picked source pixels as
    // they are.
    const bool shapes = std::string(Name).find("nopen") != std::string::npos ||
                        std::string(Name).find("penless") != std::string::npos;
    size_t differ = 0;
    std::string shown;
    for (size_t i = 0; i < Items.size(); ++i) {
      bool same = Items[i] == w.Items[i];
      if (shapes && !same && w.Items[i].size() >= 3) {
        std::set<std::pair<int, int>> want = BoxPixels(w.Items[i]), got = BoxPixels(Items[i]);
        DropUnsetRows(want, w.Items[i][0]);
        same = want == got;
      }
      if (same) continue;
      if (++differ <= 12) shown += Labels[i] + ": ours " + Join(Items[i]) + "; the platform's " + Join(w.Items[i]) + "\n";
    }
    EXPECT_EQ(differ, 0u) << Name << ": " << differ << " of " << Items.size() << " calls differ from the platform's\n"
                          << shown;
  }
  void Rects(const char* Name, const RECT* R, int N) override {
    ASSERT_LT(Next, Want.size()) << Name;
    const Golden& g = Want[Next++];
    ASSERT_EQ(g.Name, Name);
    std::string got, want;
    for (int i = 0; i < N; ++i)
      got += std::to_string(R[i].left) + "," + std::to_string(R[i].top) + "," + std::to_string(R[i].right) + "," +
             std::to_string(R[i].bottom) + " ";
    for (const RECT& r : g.Rects)
      want += std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + "," +
              std::to_string(r.bottom) + " ";
    EXPECT_EQ(got, want) << Name;
  }
};

TEST(WinUIGolden, TheCallScriptGivesThePlatformsPixelsAndRectangles) {
  CompareSink sink;
  sink.Want = ReadGoldens();
  sink.WantSweeps = vxgolden::ReadSweeps();
  ASSERT_FALSE(sink.Want.empty()) << "tests/data/winui/gdi_goldens.bin is missing";
  ASSERT_FALSE(sink.WantSweeps.empty()) << "tests/data/winui/gdi_sweeps.bin is missing";
  RunGdiScenes(sink);
  EXPECT_EQ(sink.Next, sink.Want.size());
  EXPECT_EQ(sink.NextSweep, sink.WantSweeps.size());
}

}  // namespace
