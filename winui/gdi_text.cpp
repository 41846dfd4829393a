// Text on device contexts: glyphs of the DC's font (winui/font_face.h)
// rendered by cairo into a coverage mask and blended in the text colour
// onto the DC's surface inside its visible region.
#include "winui/gdi_text.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numeric>

#include "platform/utf.h"
#include "winui/font_face.h"
#include "winui/gdi_internal.h"
#include "winui/gdi_page.h"

using namespace vxgdi;

namespace {

// A null string gives empty text whatever c is; a negative count runs to the terminating null;
// otherwise exactly c units of the string are taken, nulls included.
std::string_view TextOf(LPCWSTR s, int c) {
  if (!s) return {};
  if (c < 0) return std::string_view(s);
  return std::string_view(s, size_t(c));
}

// The view is copied into a std::string because VXNextUTF8 reads from one; the loop relies on each
// call advancing i past the code point it returns, so it ends once the whole text is read.
std::vector<uint32_t> CodePoints(std::string_view t) {
  std::vector<uint32_t> out;
  std::string s(t);
  for (size_t i = 0; i < s.size();) out.push_back(VXNextUTF8(s, i));
  return out;
}

// Direction classes of the reading order: strong left-to-right, strong
// right-to-left (Hebrew, Arabic and their presentation forms, and the
// other right-to-left scripts of the Basic plane and beyond), and neutral
// (spaces and punctuation).
enum class Dir { L, R, N };

// The first matching test wins, so the right-to-left ranges are checked before the neutral ones.
// Digits (0x30..0x39) fall through every test and count as strong left-to-right. For example,
// 0x05D0 gives R, '5' gives L, and a space or 0xD7 gives N.
Dir DirOf(uint32_t c) {
  if ((c >= 0x0590 && c <= 0x08FF) || (c >= 0xFB1D && c <= 0xFDFF) || (c >= 0xFE70 && c <= 0xFEFF) ||
      (c >= 0x10800 && c <= 0x10FFF) || (c >= 0x1E800 && c <= 0x1EFFF))
    return Dir::R;
  if (c < 0x30 || (c >= 0x3A && c <= 0x40) || (c >= 0x5B && c <= 0x60) || (c >= 0x7B && c <= 0xBF) ||
      c == 0xD7 || c == 0xF7 || (c >= 0x2000 && c <= 0x206F) || (c >= 0x3000 && c <= 0x3003))
    return Dir::N;
  return Dir::L;
}

// Only these ASCII brackets and the two guillemets are paired; every other code point comes back
// unchanged. VisualOrder calls this only for characters resolved right-to-left.
uint32_t Mirror(uint32_t c) {
  switch (c) {
    case '(': return ')';
    case ')': return '(';
    case '[': return ']';
    case ']': return '[';
    case '{': return '}';
    case '}': return '{';
    case '<': return '>';
    case '>': return '<';
    case 0xAB: return 0xBB;
    case 0xBB: return 0xAB;
  }
  return c;
}

// The display order of a text (indexes into it) and its characters as
// shown: strong characters keep their direction, a run of neutrals takes
// the direction of the strong characters around it when both agree and the
// reading direction otherwise (the text's ends count as the reading
// direction); then runs are reversed from the deepest level up, as the
// bidirectional algorithm does for text without embeddings.
std::vector<size_t> VisualOrder(std::vector<uint32_t>& cps, bool rtl) {
  size_t n = cps.size();
  std::vector<Dir> d(n);
  // Every character starts from its own class; the loop below then replaces each N with L or R, so
  // no N is left when levels are assigned.
  for (size_t i = 0; i < n; ++i) d[i] = DirOf(cps[i]);
  Dir base = rtl ? Dir::R : Dir::L;
  for (size_t i = 0; i < n;) {
    if (d[i] != Dir::N) {
      ++i;
      continue;
    }
    size_t j = i;
    while (j < n && d[j] == Dir::N) ++j;
    // A run touching either end of the text compares against the reading direction. With "ab, אב"
    // read left to right, the run ", " lies between L and R, which differ, so it takes L.
    Dir before = i == 0 ? base : d[i - 1];
    Dir after = j == n ? base : d[j];
    Dir r = before == after ? before : base;
    for (size_t k = i; k < j; ++k) d[k] = r;
    i = j;
  }
  std::vector<int> level(n);
  // With right-to-left reading, R (including neutrals resolved to R) gets level 1 and L gets 2.
  // With left-to-right reading, R gets 1 and L gets 0. Each run is later reversed once per level
  // it reaches.
  for (size_t i = 0; i < n; ++i) level[i] = rtl ? (d[i] == Dir::R ? 1 : 2) : (d[i] == Dir::R ? 1 : 0);
  std::vector<size_t> order(n);
  std::iota(order.begin(), order.end(), size_t(0));
  // An empty text has no maximum, so top stays 0 and no reversal runs.
  int top = n ? *std::max_element(level.begin(), level.end()) : 0;
  for (int lv = top; lv >= 1; --lv) {
    for (size_t i = 0; i < n;) {
      // Levels are looked up through order, because earlier passes have already moved the
      // positions.
      if (level[order[i]] < lv) {
        ++i;
        continue;
      }
      size_t j = i;
      while (j < n && level[order[j]] >= lv) ++j;
      // Worked example, right-to-left "אב 12": the levels are 1 1 1 2 2. Level 2 reverses
      // positions 3..4, giving 0 1 2 4 3. Level 1 reverses the whole text, giving 3 4 2 1 0, which
      // reads "12 בא" from left to right.
      std::reverse(order.begin() + long(i), order.begin() + long(j));
      i = j;
    }
  }
  std::vector<uint32_t> shown(n);
  // Mirroring follows the resolved direction, so a bracket that sits between right-to-left
  // characters is shown turned round.
  for (size_t i = 0; i < n; ++i) shown[i] = d[order[i]] == Dir::R ? Mirror(cps[order[i]]) : cps[order[i]];
  // cps now holds the characters in display order. The returned order maps each display position
  // back to its original index, and ExtTextOutW uses it to pick each character's lpDx entry.
  cps = std::move(shown);
  return order;
}

std::string Utf8Of(const std::vector<uint32_t>& cps) {
  std::string s;
  // A zero code point is written as U+FFFD rather than as a zero byte.
  for (uint32_t c : cps) VXAppendUTF8(s, c == 0 ? 0xFFFD : c);
  return s;
}

// Rounded blend of the destination d toward the text colour t by coverage a out of 255. a=0 gives
// d and a=255 gives t. For example, d=0, t=255, a=128 gives (0+32640+127)/255 = 128.
uint8_t Mix(uint32_t d, uint32_t t, uint32_t a) { return uint8_t((d * (255 - a) + t * a + 127) / 255); }

// Text whose font has an escapement (tenths of a degree, counter-clockwise):
// the cell (offset by (dx, dy) from the reference point (x, y), the
// font's height high) and the glyphs turned about the reference point. An
// opaque background fills the turned cell.
BOOL TurnedText(DC& dc, const VXFontFace& f, Region& vis, std::vector<cairo_glyph_t>& glyphs, int x, int y, int dx,
                int dy, int width, int escapement, const Brush& bk) {
  const VXFontMetrics& m = f.Metrics();
  // Escapement is in tenths of a degree, so 900 gives a = π/2, with c = 0 and s = 1.
  const double a = escapement * M_PI / 1800, c = std::cos(a), s = std::sin(a);
  const double rx = DevX(dc, x), ry = DevY(dc, y);
  // Device point of an offset along the baseline (u) and down the cell (v).
  auto turn = [&](double u, double v, double& px, double& py) {
    // Device y grows downward, so turning counter-clockwise subtracts u·s from y. At 900, a point
    // u units along the baseline lands at (rx, ry − u): the text runs upward.
    px = rx + u * c + v * s;
    py = ry - u * s + v * c;
  };
  const int em = int(f.PixelSize());
  // The box of the turned cell is taken from its four corners after the cell is grown by an em on
  // every side, so that overhanging glyph parts fit inside it.
  double x0 = 1e18, y0 = 1e18, x1 = -1e18, y1 = -1e18;
  for (double u : {double(dx) - em, double(dx) + width + em})
    for (double v : {double(dy) - em, double(dy) + m.Height + em}) {
      double px, py;
      turn(u, v, px, py);
      x0 = std::min(x0, px), y0 = std::min(y0, py), x1 = std::max(x1, px), y1 = std::max(y1, py);
    }
  RECT box = vis.Box();
  // Clamping to ±1e9 before converting to int keeps a far-off or huge box from overflowing the
  // conversion; the result is then cut to the visible region's bounds.
  const int mx0 = std::max<int>(int(std::max(std::floor(x0), -1e9)), box.left);
  const int mx1 = std::min<int>(int(std::min(std::ceil(x1), 1e9)), box.right);
  const int my0 = std::max<int>(int(std::max(std::floor(y0), -1e9)), box.top);
  const int my1 = std::min<int>(int(std::min(std::ceil(y1), 1e9)), box.bottom);
  // Nothing of the cell can be seen. This still counts as success.
  if (mx1 <= mx0 || my1 <= my0) return TRUE;
  // vis is cut to the mask's box so that blend only indexes pixels the mask holds.
  vis.IntersectRect(mx0, my0, mx1, my1);
  Bitmap& bm = *dc.Surface;

  // Coverage of a drawing in the box, in the turned cell's coordinates
  // (pixel centres at half coordinates, as for unturned text).
  auto cover = [&](bool antialias, auto draw) -> cairo_surface_t* {
    cairo_surface_t* mask = cairo_image_surface_create(CAIRO_FORMAT_A8, mx1 - mx0, my1 - my0);
    if (cairo_surface_status(mask) != CAIRO_STATUS_SUCCESS) {
      cairo_surface_destroy(mask);
      return nullptr;
    }
    cairo_t* cr = cairo_create(mask);
    // The translate and the rotate by −a give the same mapping as the turn lambda above. Cell
    // coordinates relative to the reference point land on mask pixels whose origin is (mx0, my0).
    cairo_translate(cr, rx - mx0, ry - my0);
    cairo_rotate(cr, -a);
    cairo_set_source_rgba(cr, 0, 0, 0, 1);
    // The background cell is filled without antialiasing, so its edges are whole pixels.
    if (!antialias) cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
    draw(cr);
    cairo_destroy(cr);
    cairo_surface_flush(mask);
    return mask;
  };
  // With solid set, any nonzero coverage paints the full colour; the opaque background uses this.
  // Text blends partial coverage with Mix.
  auto blend = [&](cairo_surface_t* mask, COLORREF t, bool solid) {
    const uint8_t* cov = cairo_image_surface_get_data(mask);
    const int stride = cairo_image_surface_get_stride(mask);
    for (const RECT& r : vis.Rects())
      for (int yy = r.top; yy < r.bottom; ++yy) {
        const uint8_t* row = cov + size_t(yy - my0) * size_t(stride);
        for (int xx = r.left; xx < r.right; ++xx) {
          uint32_t cv = row[xx - mx0];
          if (!cv) continue;
          if (cv == 255 || solid) {
            bm.Set(xx, yy, t);
            continue;
          }
          COLORREF d = bm.Get(xx, yy);
          bm.Set(xx, yy, RGB(Mix(GetRValue(d), GetRValue(t), cv), Mix(GetGValue(d), GetGValue(t), cv),
                             Mix(GetBValue(d), GetBValue(t), cv)));
        }
      }
  };

  // The background is painted before the glyphs so that the ink blends over it.
  if (dc.S.BkMode == OPAQUE) {
    cairo_surface_t* cell = cover(false, [&](cairo_t* cr) {
      cairo_rectangle(cr, dx, dy, width, m.Height);
      cairo_fill(cr);
    });
    if (!cell) return FALSE;
    blend(cell, bk.Color, true);
    cairo_surface_destroy(cell);
  }
  // The glyphs follow the font's antialias option; the bars below never do.
  const bool antialias = cairo_font_options_get_antialias(f.Options()) != CAIRO_ANTIALIAS_NONE;
  cairo_surface_t* ink = cover(antialias, [&](cairo_t* cr) {
    cairo_set_font_face(cr, f.Face());
    cairo_set_font_size(cr, f.PixelSize());
    cairo_set_font_options(cr, f.Options());
    const double baseline = dy + m.Ascent;
    // This changes the caller's glyphs in place. Each layout x is shifted by the cell's offset,
    // and every y is replaced by the baseline, so the layout's own y is discarded.
    for (cairo_glyph_t& g : glyphs) {
      g.x += dx;
      g.y = baseline;
    }
    cairo_show_glyphs(cr, glyphs.data(), int(glyphs.size()));
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
    if (m.Underline) cairo_rectangle(cr, dx, baseline + m.UnderlinePosition, width, m.UnderlineSize);
    if (m.StrikeOut) cairo_rectangle(cr, dx, baseline + m.StrikeOutPosition, width, m.StrikeOutSize);
    // A single fill covers both bars, so where they overlap the coverage is not doubled.
    cairo_fill(cr);
  });
  // Failing to create the mask makes the call fail, even though the background may already be
  // painted.
  if (!ink) return FALSE;
  blend(ink, dc.S.TextColor, false);
  cairo_surface_destroy(ink);
  return TRUE;
}

}  // namespace

// The global GDI lock is held for the rest of the enclosing scope. It is recursive, so GDI calls
// made under it may take it again. The macro returns ret when hdc names no known DC.
#define VX_DC(ret)                                      \
  std::lock_guard<std::recursive_mutex> lock(Lock()); \
  DC* dc = FindDC(hdc);                               \
  if (!dc) return ret

// A text on a printer's page: its glyphs as text, in the frame of the
// reference point (x, y) turned by the font's escapement; the cell's left
// and top are at (left, top), logical coordinates.
static void PrintText(DC& dc, const VXFontFace& f, UINT options, const RECT* lprc, std::vector<cairo_glyph_t> glyphs,
               const std::string& shown, int x, int y, int left, int top, int width) {
  const VXFontMetrics& m = f.Metrics();
  // clip may be null. It is only intersected with when present.
  const Region* clip = PageClip(dc);
  Region cut;
  // The rectangle counts only together with ETO_OPAQUE or ETO_CLIPPED.
  if (lprc && (options & (ETO_OPAQUE | ETO_CLIPPED))) {
    RECT d = DevRect(dc, lprc->left, lprc->top, lprc->right, lprc->bottom);
    if (options & ETO_OPAQUE) {
      Region r;
      r.SetRect(d.left, d.top, d.right, d.bottom);
      // The rectangle is filled within the page's clip before ETO_CLIPPED narrows it, so the fill
      // is not limited to the cut.
      dc.Page->FillArea(r, dc.S.BkColor, clip);
    }
    if (options & ETO_CLIPPED) {
      cut.SetRect(d.left, d.top, d.right, d.bottom);
      if (clip) cut.Intersect(*clip);
      // clip now points at the local cut, which lives until the text is handed to the page.
      clip = &cut;
    }
  }
  int escapement = 0;
  // The modulo keeps the sign, so −900 stays −900 and 3700 becomes 100.
  if (auto o = Find(dc.S.Font, ObjKind::Font)) escapement = o->F->Log.lfEscapement % 3600;
  PageText t;
  t.Face = &f;
  t.Text = shown;
  t.Color = dc.S.TextColor;
  t.Back = dc.S.BkColor;
  t.Angle = escapement * M_PI / 1800;
  t.Ox = DevX(dc, x);
  t.Oy = DevY(dc, y);
  const int dx = left - x, dy = top - y;
  // In this case Ox and Oy are overwritten: the cell's device top-left becomes the origin and Cell
  // starts at (0, 0).
  if (escapement == 0) {
    // Unturned, the cell lies on whole device pixels as on a surface.
    const RECT cell = DevRect(dc, left, top, left + width, top + m.Height);
    t.Ox = cell.left;
    t.Oy = cell.top;
    t.Cell = RECT{0, 0, cell.right - cell.left, cell.bottom - cell.top};
  } else {
    // Turned, the cell stays as offsets from the reference point, just as TurnedText uses them.
    t.Cell = RECT{dx, dy, dx + width, dy + m.Height};
  }
  t.Opaque = dc.S.BkMode == OPAQUE;
  // Glyph x positions are moved into the cell's frame and every y is set to its baseline, as on a
  // surface.
  const int baseline = t.Cell.top + m.Ascent;
  for (cairo_glyph_t& g : glyphs) {
    g.x += t.Cell.left;
    g.y = baseline;
  }
  t.Glyphs = std::move(glyphs);
  if (m.Underline) t.Bars.push_back(RECT{t.Cell.left, baseline + m.UnderlinePosition, t.Cell.left + width,
                                         baseline + m.UnderlinePosition + m.UnderlineSize});
  if (m.StrikeOut) t.Bars.push_back(RECT{t.Cell.left, baseline + m.StrikeOutPosition, t.Cell.left + width,
                                         baseline + m.StrikeOutPosition + m.StrikeOutSize});
  dc.Page->Text(t, clip);
}

UINT SetTextAlign(HDC hdc, UINT align) {
  VX_DC(GDI_ERROR);
  UINT old = dc->S.TextAlign;
  // Any flag outside this mask is dropped. TA_CENTER also covers TA_RIGHT's bit, and TA_BASELINE
  // covers TA_BOTTOM's, so right and bottom alignment are kept too.
  dc->S.TextAlign = align & (TA_UPDATECP | TA_CENTER | TA_BASELINE | TA_RTLREADING);
  return old;
}

UINT GetTextAlign(HDC hdc) {
  VX_DC(GDI_ERROR);
  return dc->S.TextAlign;
}

BOOL GetTextMetricsW(HDC hdc, TEXTMETRICW* lptm) {
  if (!lptm) return FALSE;
  // The font is resolved before the lock is taken. The lock is then held only to read the selected
  // font's character set.
  VXFontFaceRef f = VXResolveDCFont(hdc);
  if (!f) return FALSE;
  const VXFontMetrics& m = f->Metrics();
  BYTE charset = 0;
  {
    std::lock_guard<std::recursive_mutex> lock(Lock());
    DC* dc = FindDC(hdc);
    if (!dc) return FALSE;
    if (auto o = Find(dc->S.Font, ObjKind::Font)) charset = o->F->Log.lfCharSet;
  }
  TEXTMETRICW tm;
  tm.tmHeight = m.Height;
  tm.tmAscent = m.Ascent;
  tm.tmDescent = m.Descent;
  tm.tmInternalLeading = m.InternalLeading;
  tm.tmExternalLeading = m.ExternalLeading;
  tm.tmAveCharWidth = m.AveCharWidth;
  tm.tmMaxCharWidth = m.MaxCharWidth;
  tm.tmWeight = m.Weight;
  tm.tmOverhang = 0;
  tm.tmDigitizedAspectX = tm.tmDigitizedAspectY = 96;
  tm.tmFirstChar = 0x20;
  tm.tmLastChar = 0xFFFC;
  tm.tmDefaultChar = 0x1F;
  tm.tmBreakChar = 0x20;
  tm.tmItalic = m.Italic;
  tm.tmUnderlined = m.Underline;
  tm.tmStruckOut = m.StrikeOut;
  // In TEXTMETRIC the TMPF_FIXED_PITCH bit means variable pitch, so it is set when the font is not
  // fixed-pitch. The family is 0x30 (modern) for fixed-pitch fonts and 0x20 (swiss) otherwise.
  tm.tmPitchAndFamily = BYTE((m.FixedPitch ? 0 : TMPF_FIXED_PITCH) | TMPF_VECTOR | TMPF_TRUETYPE |
                             (m.FixedPitch ? 0x30 : 0x20));
  // A font asking for DEFAULT_CHARSET reports ANSI_CHARSET.
  tm.tmCharSet = charset == DEFAULT_CHARSET ? ANSI_CHARSET : charset;
  *lptm = tm;
  return TRUE;
}

BOOL GetTextExtentPoint32W(HDC hdc, LPCWSTR lpString, int c, SIZE* psizl) {
  // A null string is accepted only with a count of 0, which gives an empty text of width 0.
  if (!psizl || (!lpString && c != 0)) return FALSE;
  VXFontFaceRef f = VXResolveDCFont(hdc);
  if (!f) return FALSE;
  psizl->cx = VXFontTextWidth(*f, TextOf(lpString, c));
  // The height is the font's cell height, whatever the text holds.
  psizl->cy = f->Metrics().Height;
  return TRUE;
}

BOOL TextOutW(HDC hdc, int x, int y, LPCWSTR lpString, int c) {
  return ExtTextOutW(hdc, x, y, 0, nullptr, lpString, c, nullptr);
}

BOOL ExtTextOutW(HDC hdc, int x, int y, UINT options, const RECT* lprc, LPCWSTR lpString, int c,
                 const INT* lpDx) {
  if (!lpString && c != 0) return FALSE;
  // The font is resolved before VX_DC takes the lock.
  VXFontFaceRef f = VXResolveDCFont(hdc);
  VX_DC(FALSE);
  if (!f) return FALSE;
  const VXFontMetrics& m = f->Metrics();

  // Characters in display order, with their distances.
  std::vector<uint32_t> cps = CodePoints(TextOf(lpString, c));
  bool rtl = (options & ETO_RTLREADING) || (dc->S.TextAlign & TA_RTLREADING);
  std::vector<size_t> order = VisualOrder(cps, rtl);
  std::string shown = Utf8Of(cps);
  int width = 0;
  // The layout starts at the origin and uses the display-order text; width receives its advance.
  std::vector<cairo_glyph_t> glyphs = VXFontLayout(*f, shown, 0, 0, &width);
  if (lpDx && !glyphs.empty()) {
    // Distances are summed in display order, each one the lpDx entry of the character's original
    // position. Right-to-left "אבג" with lpDx {10, 20, 30} has order 2 1 0, so at = 0 30 50 60:
    // the glyph x values become 0, 30, 50 and the width 60. The 64-bit sums avoid overflow, and
    // the width is clamped to half the int range before the left and right sums below.
    std::vector<int64_t> at(cps.size() + 1, 0);
    for (size_t i = 0; i < cps.size(); ++i) at[i + 1] = at[i] + lpDx[order[i]];
    // Glyph i is taken to be code point i; glyphs beyond the code points keep their layout x.
    for (size_t i = 0; i < glyphs.size() && i < cps.size(); ++i) glyphs[i].x = double(at[i]);
    width = int(std::clamp<int64_t>(at.back(), INT32_MIN / 2, INT32_MAX / 2));
  }

  // The reference point and the text's cell in logical coordinates.
  UINT align = dc->S.TextAlign;
  bool updateCP = align & TA_UPDATECP;
  // With TA_UPDATECP set, the current position replaces the x and y passed in.
  if (updateCP) {
    x = dc->S.CurPos.x;
    y = dc->S.CurPos.y;
  }
  int left = x;
  // Both bits are compared because TA_CENTER contains TA_RIGHT's bit. TA_RIGHT alone gives (2 & 6)
  // != 6 and falls to the right branch. The same reasoning applies to TA_BASELINE and TA_BOTTOM
  // below.
  if ((align & TA_CENTER) == TA_CENTER)
    left = x - width / 2;
  else if (align & TA_RIGHT)
    left = x - width;
  int top = y;
  if ((align & TA_BASELINE) == TA_BASELINE)
    top = y - m.Ascent;
  else if (align & TA_BOTTOM)
    top = y - m.Height;
  if (updateCP) {
    // The current position moves along the baseline, turned with the font.
    int esc = 0;
    if (auto o = Find(dc->S.Font, ObjKind::Font)) esc = o->F->Log.lfEscapement % 3600;
    int moved = 0;
    // Centred text leaves the current position where it is.
    if ((align & TA_CENTER) == TA_CENTER) {
    } else if (align & TA_RIGHT) {
      moved = -width;
    } else {
      moved = width;
    }
    if (esc == 0) {
      dc->S.CurPos.x = x + moved;
    } else {
      // The move is turned counter-clockwise. At 900 with a width of 50, left-aligned text leaves
      // x unchanged and takes y up by 50.
      const double a = esc * M_PI / 1800;
      dc->S.CurPos.x = x + int(std::lrint(moved * std::cos(a)));
      dc->S.CurPos.y = y - int(std::lrint(moved * std::sin(a)));
    }
  }

  // A printer page receives the text as text. The current position has already moved by this
  // point.
  if (dc->Page) {
    PrintText(*dc, *f, options, lprc, std::move(glyphs), shown, x, y, left, top, width);
    return TRUE;
  }
  Region vis;
  // With nothing visible the call succeeds and draws nothing; the current position has still
  // moved.
  if (!VisibleRegion(*dc, vis)) return TRUE;
  Bitmap& bm = *dc->Surface;
  Brush bk;
  bk.Style = BS_SOLID;
  bk.Color = dc->S.BkColor;
  // The rectangle is filled before ETO_CLIPPED narrows vis and before the empty-text check, so an
  // empty text still paints it.
  if (lprc && (options & ETO_OPAQUE)) {
    Region r;
    RECT d = DevRect(*dc, lprc->left, lprc->top, lprc->right, lprc->bottom);
    r.SetRect(d.left, d.top, d.right, d.bottom);
    FillRegion(*dc, r, bk, R2_COPYPEN);
  }
  if (lprc && (options & ETO_CLIPPED)) {
    RECT d = DevRect(*dc, lprc->left, lprc->top, lprc->right, lprc->bottom);
    vis.IntersectRect(d.left, d.top, d.right, d.bottom);
  }
  if (vis.Empty() || glyphs.empty()) return TRUE;
  int escapement = 0;
  if (auto o = Find(dc->S.Font, ObjKind::Font)) escapement = o->F->Log.lfEscapement % 3600;
  // Turned text takes its own path with a rotated mask.
  if (escapement != 0)
    return TurnedText(*dc, *f, vis, glyphs, x, y, left - x, top - y, width, escapement, bk);
  RECT cell = DevRect(*dc, left, top, left + width, top + m.Height);
  if (dc->S.BkMode == OPAQUE) {
    Region r;
    r.SetRect(cell.left, cell.top, cell.right, cell.bottom);
    // The cell background is limited to what can be seen, including an ETO_CLIPPED rectangle.
    r.Intersect(vis);
    FillRegion(*dc, r, bk, R2_COPYPEN);
  }

  // Coverage of the glyphs (and of underline and strike-out) in a mask
  // over the cell grown by an em each way for overhangs, cut to what can
  // be seen.
  int em = int(f->PixelSize());
  RECT box = vis.Box();
  // min and max allow for a mapping that puts cell.left to the right of cell.right.
  int mx0 = std::max<int>(int(std::min<int64_t>(cell.left, cell.right)) - em, box.left);
  int mx1 = std::min<int>(int(std::max<int64_t>(cell.left, cell.right)) + em, box.right);
  int my0 = std::max<int>(cell.top - em, box.top);
  int my1 = std::min<int>(cell.bottom + em, box.bottom);
  if (mx1 <= mx0 || my1 <= my0) return TRUE;
  // The mask is an 8-bit coverage image over the cut box; failing to create it makes the call
  // fail.
  cairo_surface_t* mask = cairo_image_surface_create(CAIRO_FORMAT_A8, mx1 - mx0, my1 - my0);
  if (cairo_surface_status(mask) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(mask);
    return FALSE;
  }
  // ox and baseline are in mask coordinates. For example, cell.left = 100 and mx0 = 90 give ox =
  // 10.
  double ox = double(cell.left) - mx0, baseline = double(cell.top) + m.Ascent - my0;
  for (cairo_glyph_t& g : glyphs) {
    g.x += ox;
    g.y = baseline;
  }
  cairo_t* cr = cairo_create(mask);
  // Unturned text draws with the face's scaled font, whereas TurnedText sets face, size and
  // options itself.
  cairo_set_scaled_font(cr, f->ScaledFont());
  cairo_set_source_rgba(cr, 0, 0, 0, 1);
  cairo_show_glyphs(cr, glyphs.data(), int(glyphs.size()));
  cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
  if (m.Underline) cairo_rectangle(cr, ox, baseline + m.UnderlinePosition, width, m.UnderlineSize);
  if (m.StrikeOut) cairo_rectangle(cr, ox, baseline + m.StrikeOutPosition, width, m.StrikeOutSize);
  cairo_fill(cr);
  cairo_destroy(cr);
  cairo_surface_flush(mask);
  const uint8_t* cov = cairo_image_surface_get_data(mask);
  int stride = cairo_image_surface_get_stride(mask);
  COLORREF t = dc->S.TextColor;
  // vis is cut to the mask so that the row and column offsets below stay inside it.
  vis.IntersectRect(mx0, my0, mx1, my1);
  for (const RECT& r : vis.Rects())
    for (int yy = r.top; yy < r.bottom; ++yy) {
      const uint8_t* row = cov + size_t(yy - my0) * size_t(stride);
      for (int xx = r.left; xx < r.right; ++xx) {
        uint32_t a = row[xx - mx0];
        if (!a) continue;
        if (a == 255) {
          bm.Set(xx, yy, t);
          continue;
        }
        COLORREF d = bm.Get(xx, yy);
        COLORREF o = RGB(Mix(GetRValue(d), GetRValue(t), a), Mix(GetGValue(d), GetGValue(t), a),
                         Mix(GetBValue(d), GetBValue(t), a));
        bm.Set(xx, yy, o);
      }
    }
  cairo_surface_destroy(mask);
  return TRUE;
}
