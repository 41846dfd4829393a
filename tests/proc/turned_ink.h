// The ink of text drawn on white and the box it covers when turned, for
// the tests of turned text (the processing component's and the viewer's
// text layers).
#pragma once
#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "core/bitmap.h"
#include "gui/graphics.h"

namespace turned_ink {

// The pixels that differ from white, as pixel centres.
inline std::vector<std::pair<double, double>> InkPoints(TVXBitmap* b) {
  std::vector<std::pair<double, double>> r;
  for (int32_t y = 0; y < b->Height(); ++y)
    for (int32_t x = 0; x < b->Width(); ++x) {
      TRGB p = b->Pixels(x, y);
      if (p.r != 255 || p.g != 255 || p.b != 255) r.push_back({x + 0.5, y + 0.5});
    }
  return r;
}

// Points turned by Angle degrees, counter-clockwise on the screen (rows
// downwards): the width and height of the box they then cover, each point a
// pixel.
inline std::pair<double, double> TurnedSpan(const std::vector<std::pair<double, double>>& Points, double Angle) {
  const double t = Angle * 3.14159265358979323846 / 180, c = std::cos(t), s = std::sin(t);
  double x0 = 1e9, x1 = -1e9, y0 = 1e9, y1 = -1e9;
  for (auto [x, y] : Points) {
    const double tx = c * x + s * y, ty = c * y - s * x;
    x0 = std::min(x0, tx), x1 = std::max(x1, tx), y0 = std::min(y0, ty), y1 = std::max(y1, ty);
  }
  return {x1 - x0 + 1, y1 - y0 + 1};
}

// The box the text's cell (its extent) covers turned by Angle.
inline TSize TurnedCell(TSize Cell, double Angle) {
  const double t = Angle * 3.14159265358979323846 / 180;
  const double c = std::fabs(std::cos(t)), s = std::fabs(std::sin(t));
  return TSize{int32_t(std::ceil(Cell.cx * c + Cell.cy * s - 1e-9)),
               int32_t(std::ceil(Cell.cx * s + Cell.cy * c - 1e-9))};
}

}  // namespace turned_ink
