// The page of a printer DC. Pens, solid brushes and text drawn on a printer
// DC go onto its PDF page as vector drawing and text, in device pixels, with
// the geometry they have on a DIB section: a fill covers the pixels of its
// region, a one-pixel line the pixels of its walk, a wide pen follows the
// same path with round ends and joins, and glyphs sit where GDI sets them.
// Shared by the GDI drawing files and gdi_print.cpp, which implements it.
#pragma once
#include <cairo.h>

#include <string>
#include <vector>

#include "winui/gdi_internal.h"

class VXFontFace;

namespace vxgdi {

// A text as set on the page: glyph positions and the rectangles (cell and
// bars) are in the text's own frame, whose origin is the device point
// (Ox, Oy) and whose x axis is turned by Angle (radians, counter-clockwise).
struct PageText {
  const VXFontFace* Face = nullptr;
  std::vector<cairo_glyph_t> Glyphs;  // one per character of Text
  std::string Text;                   // the characters shown, in display order
  COLORREF Color = 0;
  double Ox = 0, Oy = 0, Angle = 0;
  bool Opaque = false;  // the cell filled with Back first
  RECT Cell{};
  COLORREF Back = 0;
  std::vector<RECT> Bars;  // underline and strike-out, in Color
};

class PageSink {
 public:
  virtual ~PageSink() = default;
  // Color over the pixels of Area (device coordinates).
  virtual void FillArea(const Region& Area, COLORREF Color, const Region* Clip) = 0;
  // The pixels of a one-pixel pen's walk from (x0, y0) to (x1, y1), both
  // ends drawn.
  virtual void Run(int x0, int y0, int x1, int y1, COLORREF Color, const Region* Clip) = 0;
  // A pen Width pixels wide along paths of device points (closed ones join
  // their last point to the first).
  virtual void Stroke(const std::vector<std::vector<POINT>>& Paths, const std::vector<bool>& Closed, int Width,
                      COLORREF Color, const Region* Clip) = 0;
  virtual void Text(const PageText& T, const Region* Clip) = 0;
};

// The clip region of a DC for its page (null: none).
inline const Region* PageClip(const DC& dc) { return dc.S.HasClip ? &dc.S.Clip : nullptr; }

}  // namespace vxgdi
