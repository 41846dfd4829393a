// Regions, clip regions and filling with brushes.
#include <algorithm>
#include <cstring>
#include <utility>

#include "winui/gdi_internal.h"
#include "winui/gdi_page.h"

namespace vxgdi {

// Replaces the region with the rectangle between two corners given in any order, right and bottom
// edges excluded; a zero width or height gives the empty region. Example: (10, 20, 0, 5) becomes x
// 0..10, y 5..20.
void Region::SetRect(int x1, int y1, int x2, int y2) {
  // The old region's storage is released first; initialising over a live pixman region would lose
  // its rectangles.
  pixman_region32_fini(&R);
  if (x1 > x2) std::swap(x1, x2);
  if (y1 > y2) std::swap(y1, y2);
  if (x1 == x2 || y1 == y2) {
    pixman_region32_init(&R);
  } else {
    // From the corners: a width from one end of the coordinates to the
    // other does not fit an int.
    const pixman_box32_t box{x1, y1, x2, y2};
    pixman_region32_init_with_extents(&R, &box);
  }
}

// Goes through SetRect, so reversed corners are accepted here.
void Region::IntersectRect(int x1, int y1, int x2, int y2) {
  Region r;
  r.SetRect(x1, y1, x2, y2);
  Intersect(r);
}

void Region::UnionRect(int x1, int y1, int x2, int y2) {
  // Unlike SetRect, reversed or empty corners add nothing.
  if (x1 >= x2 || y1 >= y2) return;
  Region r;
  r.SetRect(x1, y1, x2, y2);
  pixman_region32_union(&R, &R, &r.R);
}

// Replaces the region with the union of the boxes; an empty list gives the empty region.
void Region::SetBoxes(const std::vector<pixman_box32_t>& Boxes) {
  pixman_region32_fini(&R);
  if (Boxes.empty())
    pixman_region32_init(&R);
  else
    pixman_region32_init_rects(&R, Boxes.data(), int(Boxes.size()));
}

// Bounding box; an empty region gives an all-zero RECT rather than its stored extents. The
// const_cast is there because pixman's query takes a non-const pointer.
RECT Region::Box() const {
  if (Empty()) return RECT{};
  const pixman_box32_t* b = pixman_region32_extents(const_cast<pixman_region32_t*>(&R));
  return RECT{b->x1, b->y1, b->x2, b->y2};
}

// The region's rectangles in pixman's order; an empty region gives an empty vector.
std::vector<RECT> Region::Rects() const {
  int n = 0;
  const pixman_box32_t* b = pixman_region32_rectangles(const_cast<pixman_region32_t*>(&R), &n);
  std::vector<RECT> out;
  out.reserve(size_t(n));
  for (int i = 0; i < n; ++i) out.push_back(RECT{b[i].x1, b[i].y1, b[i].x2, b[i].y2});
  return out;
}

// No rectangles is NULLREGION, one is SIMPLEREGION, more is COMPLEXREGION.
int Region::Kind() const {
  int n = pixman_region32_n_rects(const_cast<pixman_region32_t*>(&R));
  return n == 0 ? NULLREGION : n == 1 ? SIMPLEREGION : COMPLEXREGION;
}

// Applies a binary raster operation to pen or brush value P and destination D bit by bit. Rop − 1
// is a truth table: bit 0 is the result where P and D are 0, bit 1 where P is 0 and D 1, bit 2
// where P is 1 and D 0, bit 3 where both are 1. R2_COPYPEN (13) gives idx 12, bits 2 and 3, so P;
// R2_NOT (6) gives idx 5, bits 0 and 2, so ~D. Mask trims to the pixel's bits.
uint32_t Rop2(int Rop, uint32_t P, uint32_t D, uint32_t Mask) {
  // & 15 keeps any Rop inside the table: 0 is read as 16.
  uint32_t idx = uint32_t(Rop - 1) & 15;
  uint32_t r = 0;
  if (idx & 1) r |= ~P & ~D;
  if (idx & 2) r |= ~P & D;
  if (idx & 4) r |= P & ~D;
  if (idx & 8) r |= P & D;
  return r & Mask;
}

// The bits a raw pixel value occupies: 24 and 32 bpp keep three bytes, 16 keeps two, lower depths
// keep Bpp bits, e.g. 4 bpp gives 0xF.
uint32_t RawMask(const Bitmap& b) {
  if (b.Bpp >= 24) return 0xFFFFFF;
  if (b.Bpp == 16) return 0xFFFF;
  return (1u << b.Bpp) - 1;
}

// The 8 x 8 hatch patterns: bit 7 of row 0 is the pixel at the brush origin.
static const uint8_t kHatch[6][8] = {
    {0x00, 0x00, 0x00, 0xFF, 0x00, 0x00, 0x00, 0x00},  // HS_HORIZONTAL
    {0x08, 0x08, 0x08, 0x08, 0x08, 0x08, 0x08, 0x08},  // HS_VERTICAL
    {0x80, 0x40, 0x20, 0x10, 0x08, 0x04, 0x02, 0x01},  // HS_FDIAGONAL
    {0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80},  // HS_BDIAGONAL
    {0x08, 0x08, 0x08, 0xFF, 0x08, 0x08, 0x08, 0x08},  // HS_CROSS
    {0x81, 0x42, 0x24, 0x18, 0x18, 0x24, 0x42, 0x81},  // HS_DIAGCROSS
};

// Row y & 7 and column x & 7 of the pattern, column 0 being the row's bit 7; callers pass
// coordinates relative to the brush origin.
bool HatchBit(int Hatch, int x, int y) {
  return (kHatch[Hatch][y & 7] >> (7 - (x & 7))) & 1;
}

namespace {

// A brush's fill of rectangles of a surface, each pixel once.
struct BrushFill {
  // References to the DC, its brush and its surface; a BrushFill must not outlive the call that
  // made it.
  DC& dc;
  const Brush& B;
  int Rop;
  Bitmap& bm;
  // Computed once per fill: fg from the brush colour and bg from the DC's background colour, both
  // as raw values of the surface's format.
  uint32_t mask, fg, bg;
  // With opaque set, a hatch's gaps are painted with bg; otherwise they keep the destination.
  bool hatched, opaque;
  std::unique_ptr<PatternSampler> tile;
  BrushFill(DC& d, const Brush& b, int rop)
      : dc(d), B(b), Rop(rop), bm(*d.Surface), mask(RawMask(bm)), fg(bm.RawFromColor(b.Color)),
        bg(bm.RawFromColor(d.S.BkColor)), hatched(b.Style == BS_HATCHED), opaque(d.S.BkMode == OPAQUE) {
    // A patterned brush is sampled through one PatternSampler built per fill.
    if (B.Pat) tile = std::make_unique<PatternSampler>(dc, *B.Pat);
  }
  // Three paths: a plain solid copy writes the rectangle's raw value directly, surfaces of 8 bpp
  // or more go through Rows, and lower depths compute each pixel with Rop2.
  void Box(const RECT& r) {
    if (!tile && !hatched && Rop == R2_COPYPEN) {
      bm.SetRawRect(r.left, r.right, r.top, r.bottom, fg & mask);
      return;
    }
    if (bm.Bpp >= 8) {
      Rows(r);
      return;
    }
    if (tile) {
      for (int y = r.top; y < r.bottom; ++y)
        for (int x = r.left; x < r.right; ++x) bm.SetRaw(x, y, Rop2(Rop, tile->At(x, y), bm.GetRaw(x, y), mask));
      return;
    }
    for (int y = r.top; y < r.bottom; ++y) {
      for (int x = r.left; x < r.right; ++x) {
        uint32_t src = fg;
        if (hatched) {
          // Subtracting in 64 bits keeps coordinates far from the origin from overflowing; & 7
          // then yields 0..7 even for negative differences, e.g. −3 gives 5.
          if (!HatchBit(B.Hatch, int((int64_t(x) - dc.S.BrushOrg.x) & 7), int((int64_t(y) - dc.S.BrushOrg.y) & 7))) {
            if (!opaque) continue;
            src = bg;
          }
        }
        uint32_t d = bm.GetRaw(x, y);
        bm.SetRaw(x, y, Rop2(Rop, src, d, mask));
      }
    }
  }

  // Surfaces of whole bytes a pixel: a row at a time. For a given source
  // pixel P every bit of Rop2(Rop, P, D) is 0, 1, D's bit or its inverse, so
  // the row becomes (D & A) ^ B with A and B worked out once for a stretch
  // of the fill's pixels (a hatch's or a tile's period, whole 64-bit words)
  // and repeated along the row; a hatch's gaps in transparent mode leave D
  // as it is (A all ones, B zero).
  void Rows(const RECT& r) {
    const int bytes = bm.Bpp / 8;
    const int64_t width = int64_t(r.right) - r.left;
    // An empty or reversed rectangle writes nothing.
    if (width <= 0) return;
    const uint32_t idx = uint32_t(Rop - 1) & 15;
    // For a source bit of 0 the result is (D & a0) ^ b0: b0 is the result when D is 0 (table bit
    // 0), a0 whether D = 1 gives the other answer (bits 0 and 1 differ). a1 and b1 do the same for
    // a source bit of 1 with table bits 2 and 3. R2_NOT makes all four all ones, giving D ^ ~0;
    // R2_COPYPEN gives a0 = a1 = 0, b0 = 0, b1 = ~0, so the result is P.
    const uint32_t a0 = ((idx ^ (idx >> 1)) & 1) ? ~0u : 0u, b0 = (idx & 1) ? ~0u : 0u;
    const uint32_t a1 = (((idx >> 2) ^ (idx >> 3)) & 1) ? ~0u : 0u, b1 = (idx & 4) ? ~0u : 0u;
    // The bytes of the raw value a pixel holds (a 32-bit surface's fourth
    // byte becomes 0, as SetRaw leaves it).
    const uint32_t keep = mask;
    // The stretch: whole periods of the fill, at least 8 bytes and a
    // multiple of 8, at most the row.
    int64_t period = tile ? int64_t(TileWidth()) : hatched ? 8 : 1;
    // Grows by whole periods until the stretch is a multiple of 8 bytes and at least 256 bytes,
    // then is cut to the row. A hatch on a 24-bit surface stops at 88 pixels (264 bytes); a solid
    // 32-bit fill at 64 pixels (256 bytes).
    int64_t count = period;
    while ((count * bytes) % 8 != 0 || count * bytes < 256) count += period;
    count = std::min(count, width);
    const size_t len = size_t(count) * size_t(bytes);
    std::vector<uint8_t> andMask(len), xorMask(len);
    for (int y = r.top; y < r.bottom; ++y) {
      // The pattern of this row (solid fills have one for every row).
      if (y == r.top || tile || hatched) {
        bool copy = true;
        for (int64_t i = 0; i < count; ++i) {
          const int x = int(r.left + i);
          uint32_t a = ~0u, b = 0;
          bool skip = false;
          uint32_t p = fg;
          if (tile) {
            p = tile->At(x, y);
          } else if (hatched &&
                     !HatchBit(B.Hatch, int((int64_t(x) - dc.S.BrushOrg.x) & 7), int((int64_t(y) - dc.S.BrushOrg.y) & 7))) {
            if (opaque)
              p = bg;
            else
              skip = true;
          }
          if (!skip) {
            // Each bit picks a1/b1 or a0/b0 by the source bit; keep zeroes both masks outside the
            // pixel's bits, so those bytes come out 0.
            a = ((p & a1) | (~p & a0)) & keep;
            b = ((p & b1) | (~p & b0)) & mask & keep;
          }
          for (int k = 0; k < bytes; ++k) {
            andMask[size_t(i) * bytes + k] = uint8_t(a >> (8 * k));
            xorMask[size_t(i) * bytes + k] = uint8_t(b >> (8 * k));
            // A stretch whose and-mask is all zero never reads D, so the row can be written by
            // copying the xor-mask alone.
            if (uint8_t(a >> (8 * k))) copy = false;
          }
        }
        rowIsCopy = copy;
      }
      // d starts at the rectangle's first byte in row y; the stretch is laid down repeatedly from
      // there, the last piece possibly shorter.
      uint8_t* d = bm.Row(y) + size_t(r.left) * bytes;
      size_t left = size_t(width) * bytes;
      while (left > 0) {
        const size_t n = std::min(left, len);
        if (rowIsCopy) {
          std::memcpy(d, xorMask.data(), n);
        } else {
          size_t i = 0;
          // Eight bytes at a time through memcpy, which allows unaligned rows; the leftover bytes
          // go one by one.
          for (; i + 8 <= n; i += 8) {
            uint64_t v, am, xm;
            std::memcpy(&v, d + i, 8);
            std::memcpy(&am, andMask.data() + i, 8);
            std::memcpy(&xm, xorMask.data() + i, 8);
            v = (v & am) ^ xm;
            std::memcpy(d + i, &v, 8);
          }
          for (; i < n; ++i) d[i] = uint8_t((d[i] & andMask[i]) ^ xorMask[i]);
        }
        d += n;
        left -= n;
      }
    }
  }
  // A tile's period in pixels: the pattern bitmap's width, at least 1, or 1 without a bitmap.
  int TileWidth() const { return B.Pat && B.Pat->Bmp ? std::max(1, B.Pat->Bmp->Width) : 1; }
  // Set by Rows for the masks of the row being written.
  bool rowIsCopy = false;
};

}  // namespace

// Fills Area, in device coordinates, with B under Rop. On a page only solid unpatterned brushes
// leave a mark, as a plain area fill; on a bitmap the area is cut to the visible region, whose
// rectangles do not overlap, so no pixel is painted twice.
void FillRegion(DC& dc, const Region& Area, const Brush& B, int Rop) {
  if (B.Style == BS_NULL) return;
  if (dc.Page) {
    // Paper takes solid colours; hatches and patterns stay off the page.
    if (B.Style == BS_SOLID && !B.Pat) dc.Page->FillArea(Area, B.Color, PageClip(dc));
    return;
  }
  Region vis;
  // Nothing is drawn when VisibleRegion reports no visible area.
  if (!VisibleRegion(dc, vis)) return;
  vis.Intersect(Area);
  BrushFill fill(dc, B, Rop);
  int n = 0;
  const pixman_box32_t* boxes = pixman_region32_rectangles(&vis.R, &n);
  for (int i = 0; i < n; ++i) fill.Box(RECT{boxes[i].x1, boxes[i].y1, boxes[i].x2, boxes[i].y2});
}

// Fills the boxes; when the visible region is one rectangle, each box is clipped to it and filled
// directly without building a region. Page DCs, a failed VisibleRegion and complex clips merge the
// boxes into a region and go through FillRegion.
void FillBoxes(DC& dc, const std::vector<pixman_box32_t>& Boxes, const Brush& B, int Rop) {
  if (B.Style == BS_NULL) return;
  Region vis;
  if (dc.Page || !VisibleRegion(dc, vis) || pixman_region32_n_rects(&vis.R) > 1) {
    Region area;
    area.SetBoxes(Boxes);
    FillRegion(dc, area, B, Rop);
    return;
  }
  const RECT v = vis.Box();
  BrushFill fill(dc, B, Rop);
  for (const pixman_box32_t& b : Boxes) {
    const RECT r{std::max<LONG>(b.x1, v.left), std::max<LONG>(b.y1, v.top), std::min<LONG>(b.x2, v.right),
                 std::min<LONG>(b.y2, v.bottom)};
    // Boxes clipped away entirely are skipped.
    if (r.left < r.right && r.top < r.bottom) fill.Box(r);
  }
}

}  // namespace vxgdi

using namespace vxgdi;

// Registers the region as a new handle object; the handle shares ownership of r.
static HRGN AddRegion(std::shared_ptr<Region> r) {
  auto o = std::make_shared<Object>();
  o->Kind = ObjKind::Region;
  o->Rgn = std::move(r);
  return reinterpret_cast<HRGN>(AddObject(o));
}

// Corners in any order; a degenerate rectangle makes an empty region, not an error.
HRGN CreateRectRgn(int x1, int y1, int x2, int y2) {
  auto r = std::make_shared<Region>();
  r->SetRect(x1, y1, x2, y2);
  return AddRegion(r);
}

HRGN CreateRectRgnIndirect(const RECT* lprect) {
  if (!lprect) return nullptr;
  return CreateRectRgn(lprect->left, lprect->top, lprect->right, lprect->bottom);
}

BOOL SetRectRgn(HRGN hrgn, int left, int top, int right, int bottom) {
  std::lock_guard<std::recursive_mutex> lock(Lock());
  Region* r = FindRgn(hrgn);
  if (!r) return FALSE;
  r->SetRect(left, top, right, bottom);
  return TRUE;
}

// Returns the new kind of the destination, or ERROR. The result is built in a separate region
// before assignment, so hrgnDst may also be a source; RGN_COPY needs no second source.
int CombineRgn(HRGN hrgnDst, HRGN hrgnSrc1, HRGN hrgnSrc2, int iMode) {
  std::lock_guard<std::recursive_mutex> lock(Lock());
  Region* d = FindRgn(hrgnDst);
  Region* a = FindRgn(hrgnSrc1);
  if (!d || !a) return ERROR;
  if (iMode == RGN_COPY) {
    *d = *a;
    return d->Kind();
  }
  Region* b = FindRgn(hrgnSrc2);
  if (!b) return ERROR;
  Region out;
  switch (iMode) {
    case RGN_AND:
      pixman_region32_intersect(&out.R, &a->R, &b->R);
      break;
    case RGN_OR:
      pixman_region32_union(&out.R, &a->R, &b->R);
      break;
    case RGN_DIFF:
      pixman_region32_subtract(&out.R, &a->R, &b->R);
      break;
    // XOR as (A − B) ∪ (B − A).
    case RGN_XOR: {
      Region ab, ba;
      pixman_region32_subtract(&ab.R, &a->R, &b->R);
      pixman_region32_subtract(&ba.R, &b->R, &a->R);
      pixman_region32_union(&out.R, &ab.R, &ba.R);
      break;
    }
    default:
      return ERROR;
  }
  *d = out;
  return d->Kind();
}

int OffsetRgn(HRGN hrgn, int x, int y) {
  std::lock_guard<std::recursive_mutex> lock(Lock());
  Region* r = FindRgn(hrgn);
  if (!r) return ERROR;
  r->Translate(x, y);
  return r->Kind();
}

BOOL PtInRegion(HRGN hrgn, int x, int y) {
  std::lock_guard<std::recursive_mutex> lock(Lock());
  Region* r = FindRgn(hrgn);
  return r && pixman_region32_contains_point(&r->R, x, y, nullptr);
}

// TRUE when any part of the rectangle, corners in any order, lies in the region.
BOOL RectInRegion(HRGN hrgn, const RECT* lprect) {
  std::lock_guard<std::recursive_mutex> lock(Lock());
  Region* r = FindRgn(hrgn);
  if (!r || !lprect) return FALSE;
  Region t;
  t.SetRect(lprect->left, lprect->top, lprect->right, lprect->bottom);
  t.Intersect(*r);
  return !t.Empty();
}

// An empty region gives the zero RECT and NULLREGION.
int GetRgnBox(HRGN hrgn, RECT* lprc) {
  std::lock_guard<std::recursive_mutex> lock(Lock());
  Region* r = FindRgn(hrgn);
  if (!r || !lprc) return ERROR;
  *lprc = r->Box();
  return r->Kind();
}

BOOL EqualRgn(HRGN hrgn1, HRGN hrgn2) {
  std::lock_guard<std::recursive_mutex> lock(Lock());
  Region* a = FindRgn(hrgn1);
  Region* b = FindRgn(hrgn2);
  if (!a || !b) return ERROR;
  // Empty regions are equal wherever an offset left their (empty) extents.
  const bool emptyA = !pixman_region32_not_empty(&a->R), emptyB = !pixman_region32_not_empty(&b->R);
  if (emptyA || emptyB) return emptyA && emptyB ? TRUE : FALSE;
  return pixman_region32_equal(&a->R, &b->R) ? TRUE : FALSE;
}

// The size in bytes of the header plus the rectangles. With a null buffer, or nCount below that
// size, only the size is returned and nothing is written; otherwise the rectangles follow the
// header in Buffer.
DWORD GetRegionData(HRGN hrgn, DWORD nCount, RGNDATA* lpRgnData) {
  std::lock_guard<std::recursive_mutex> lock(Lock());
  Region* r = FindRgn(hrgn);
  if (!r) return 0;
  std::vector<RECT> rects = r->Rects();
  DWORD need = DWORD(sizeof(RGNDATAHEADER) + rects.size() * sizeof(RECT));
  if (!lpRgnData) return need;
  if (nCount < need) return need;
  lpRgnData->rdh.dwSize = sizeof(RGNDATAHEADER);
  lpRgnData->rdh.iType = RDH_RECTANGLES;
  lpRgnData->rdh.nCount = DWORD(rects.size());
  lpRgnData->rdh.nRgnSize = DWORD(rects.size() * sizeof(RECT));
  lpRgnData->rdh.rcBound = r->Box();
  if (!rects.empty()) std::memcpy(lpRgnData->Buffer, rects.data(), rects.size() * sizeof(RECT));
  return need;
}

HRGN ExtCreateRegion(const XFORM* lpx, DWORD nCount, const RGNDATA* lpData) {
  // nCount is the byte size of lpData; each read below is first checked against it.
  if (!lpData || nCount < sizeof(RGNDATAHEADER)) return nullptr;
  const RGNDATAHEADER h = lpData->rdh;
  if (h.dwSize < sizeof(RGNDATAHEADER) || h.iType != RDH_RECTANGLES) return nullptr;
  if (h.dwSize > nCount) return nullptr;
  // Summed in 64 bits so a huge rectangle count cannot wrap below the buffer size.
  uint64_t need = uint64_t(h.dwSize) + uint64_t(h.nCount) * sizeof(RECT);
  if (need > nCount) return nullptr;
  int dx = 0, dy = 0;
  if (lpx) {
    // Only translations are kept.
    if (lpx->eM11 != 1 || lpx->eM22 != 1 || lpx->eM12 != 0 || lpx->eM21 != 0) return nullptr;
    // The offsets are truncated to int.
    dx = int(lpx->eDx);
    dy = int(lpx->eDy);
  }
  // Rectangles start dwSize bytes in, which may be past the end of the header struct.
  const uint8_t* p = reinterpret_cast<const uint8_t*>(lpData) + h.dwSize;
  auto r = std::make_shared<Region>();
  std::vector<pixman_box32_t> boxes;
  boxes.reserve(h.nCount);
  int64_t limit = PixelLimit();
  for (DWORD i = 0; i < h.nCount; ++i) {
    RECT rc;
    // Copied out with memcpy because the byte position need not be aligned for a RECT.
    std::memcpy(&rc, p + size_t(i) * sizeof(RECT), sizeof rc);
    int64_t l = std::min(rc.left, rc.right), rr = std::max(rc.left, rc.right);
    int64_t t = std::min(rc.top, rc.bottom), b = std::max(rc.top, rc.bottom);
    l += dx;
    rr += dx;
    t += dy;
    b += dy;
    // Any edge beyond half the int range rejects the whole data, keeping later widths and offsets
    // inside int32.
    if (l < INT32_MIN / 2 || rr > INT32_MAX / 2 || t < INT32_MIN / 2 || b > INT32_MAX / 2) return nullptr;
    // Zero-size rectangles are dropped without failing.
    if (l == rr || t == b) continue;
    // When PixelLimit is positive, a single rectangle with more pixels rejects the data: with a
    // limit of 1000000, 2000 × 1000 = 2000000 returns nullptr.
    if (limit > 0 && (rr - l) * (b - t) > limit) return nullptr;
    boxes.push_back(pixman_box32_t{int32_t(l), int32_t(t), int32_t(rr), int32_t(b)});
  }
  // Rectangles may overlap and come in any order.
  r->SetBoxes(boxes);
  return AddRegion(r);
}

// Clipping. The clip region is kept in device coordinates.

int SelectClipRgn(HDC hdc, HRGN hrgn) { return ExtSelectClipRgn(hdc, hrgn, RGN_COPY); }

// The kind of the visible region, which VisibleRegion derives from the clip and the DC, so it can
// differ from the clip's own kind.
static int ClipKind(DC& dc) {
  Region vis;
  VisibleRegion(dc, vis);
  return vis.Kind();
}

// A null hrgn is taken only with RGN_COPY and removes the clip; RGN_COPY stores a copy, so later
// changes to hrgn do not reach the DC.
int ExtSelectClipRgn(HDC hdc, HRGN hrgn, int mode) {
  std::lock_guard<std::recursive_mutex> lock(Lock());
  DC* dc = FindDC(hdc);
  if (!dc) return ERROR;
  if (!hrgn) {
    if (mode != RGN_COPY) return ERROR;
    dc->S.HasClip = false;
    dc->S.Clip.Clear();
    return ClipKind(*dc);
  }
  Region* r = FindRgn(hrgn);
  if (!r) return ERROR;
  if (mode == RGN_COPY) {
    dc->S.Clip = *r;
    dc->S.HasClip = true;
    return ClipKind(*dc);
  }
  if (!dc->S.HasClip) {
    // Without a clip region the other modes combine with the whole surface.
    if (!dc->Surface) return ERROR;
    // Starts from the surface's whole area, so RGN_DIFF with no earlier clip gives the surface
    // minus the region.
    dc->S.Clip.SetRect(0, 0, dc->Surface->Width, dc->Surface->Height);
    dc->S.HasClip = true;
  }
  switch (mode) {
    case RGN_AND:
      dc->S.Clip.Intersect(*r);
      break;
    case RGN_OR:
      dc->S.Clip.Union(*r);
      break;
    case RGN_DIFF:
      dc->S.Clip.Subtract(*r);
      break;
    case RGN_XOR: {
      // XOR as union minus intersection, the intersection taken before the clip changes.
      Region both = dc->S.Clip;
      both.Intersect(*r);
      dc->S.Clip.Union(*r);
      dc->S.Clip.Subtract(both);
      break;
    }
    default:
      return ERROR;
  }
  return ClipKind(*dc);
}

// −1 for a bad handle, 0 when the DC has no clip (hrgn unchanged), 1 after copying the clip into
// hrgn.
int GetClipRgn(HDC hdc, HRGN hrgn) {
  std::lock_guard<std::recursive_mutex> lock(Lock());
  DC* dc = FindDC(hdc);
  Region* r = FindRgn(hrgn);
  if (!dc || !r) return -1;
  if (!dc->S.HasClip) return 0;
  *r = dc->S.Clip;
  return 1;
}

// Answers the visible region's bounding box, mapped back with LogicalRect; an empty region gives
// the zero RECT and NULLREGION.
int GetClipBox(HDC hdc, RECT* lprect) {
  std::lock_guard<std::recursive_mutex> lock(Lock());
  DC* dc = FindDC(hdc);
  if (!dc || !lprect) return ERROR;
  Region vis;
  VisibleRegion(*dc, vis);
  RECT b = vis.Box();
  // Answered in logical coordinates.
  if (vis.Empty()) {
    *lprect = RECT{};
    return NULLREGION;
  }
  *lprect = LogicalRect(*dc, b);
  return vis.Kind();
}

// The rectangle is converted to device coordinates first. With no clip yet, the start is the
// surface intersected with SysClip when the DC has one.
static int ClipRectOp(HDC hdc, int left, int top, int right, int bottom, bool exclude) {
  std::lock_guard<std::recursive_mutex> lock(Lock());
  DC* dc = FindDC(hdc);
  if (!dc) return ERROR;
  Region rect;
  RECT d = DevRect(*dc, left, top, right, bottom);
  rect.SetRect(d.left, d.top, d.right, d.bottom);
  if (!dc->S.HasClip) {
    if (!dc->Surface) return ERROR;
    dc->S.Clip.SetRect(0, 0, dc->Surface->Width, dc->Surface->Height);
    if (dc->HasSysClip) dc->S.Clip.Intersect(dc->SysClip);
    dc->S.HasClip = true;
  }
  if (exclude)
    dc->S.Clip.Subtract(rect);
  else
    dc->S.Clip.Intersect(rect);
  return ClipKind(*dc);
}

int ExcludeClipRect(HDC hdc, int left, int top, int right, int bottom) {
  return ClipRectOp(hdc, left, top, right, bottom, true);
}
int IntersectClipRect(HDC hdc, int left, int top, int right, int bottom) {
  return ClipRectOp(hdc, left, top, right, bottom, false);
}

// x and y are added to the device-coordinate clip as they are; with no clip nothing moves, but the
// visible kind is still returned.
int OffsetClipRgn(HDC hdc, int x, int y) {
  std::lock_guard<std::recursive_mutex> lock(Lock());
  DC* dc = FindDC(hdc);
  if (!dc) return ERROR;
  if (dc->S.HasClip) dc->S.Clip.Translate(x, y);
  return ClipKind(*dc);
}

BOOL PtVisible(HDC hdc, int x, int y) {
  std::lock_guard<std::recursive_mutex> lock(Lock());
  DC* dc = FindDC(hdc);
  if (!dc) return FALSE;
  Region vis;
  if (!VisibleRegion(*dc, vis)) return FALSE;
  // The logical point goes through DevX and DevY before the test.
  return pixman_region32_contains_point(&vis.R, DevX(*dc, x), DevY(*dc, y), nullptr) ? TRUE : FALSE;
}

// Filling.

static Region DeviceRect(const DC& dc, const RECT& r) {
  // A logical rectangle as a device-coordinate region, through DevRect.
  Region out;
  RECT d = DevRect(dc, r.left, r.top, r.right, r.bottom);
  out.SetRect(d.left, d.top, d.right, d.bottom);
  return out;
}

int FillRect(HDC hDC, const RECT* lprc, HBRUSH hbr) {
  std::lock_guard<std::recursive_mutex> lock(Lock());
  DC* dc = FindDC(hDC);
  Brush b;
  if (!dc || !lprc || !ResolveBrush(*dc, hbr, b)) return 0;
  // A reversed or empty rectangle succeeds without painting.
  if (lprc->left >= lprc->right || lprc->top >= lprc->bottom) return 1;
  FillRegion(*dc, DeviceRect(*dc, *lprc), b, R2_COPYPEN);
  return 1;
}

int FrameRect(HDC hDC, const RECT* lprc, HBRUSH hbr) {
  std::lock_guard<std::recursive_mutex> lock(Lock());
  DC* dc = FindDC(hDC);
  Brush b;
  if (!dc || !lprc || !ResolveBrush(*dc, hbr, b)) return 0;
  RECT r = *lprc;
  if (r.left >= r.right || r.top >= r.bottom) return 1;
  Region frame = DeviceRect(*dc, r);
  // The inner rectangle is one unit inside each edge in lprc's coordinates; a rectangle two or
  // fewer units across either way is filled whole.
  Region inner = DeviceRect(*dc, RECT{r.left + 1, r.top + 1, r.right - 1, r.bottom - 1});
  if (r.right - r.left > 2 && r.bottom - r.top > 2) frame.Subtract(inner);
  FillRegion(*dc, frame, b, R2_COPYPEN);
  return 1;
}

BOOL InvertRect(HDC hDC, const RECT* lprc) {
  std::lock_guard<std::recursive_mutex> lock(Lock());
  DC* dc = FindDC(hDC);
  if (!dc || !lprc) return FALSE;
  // R2_NOT gives ~D whatever the brush value, so any solid brush serves.
  Brush b{BS_SOLID, 0, 0, -1, nullptr};
  FillRegion(*dc, DeviceRect(*dc, *lprc), b, R2_NOT);
  return TRUE;
}

// A region in logical coordinates, mapped with ToDevice.
static Region DeviceRegion(const DC& dc, const Region& r) { return ToDevice(dc, r); }

BOOL FillRgn(HDC hdc, HRGN hrgn, HBRUSH hbr) {
  std::lock_guard<std::recursive_mutex> lock(Lock());
  DC* dc = FindDC(hdc);
  Region* r = FindRgn(hrgn);
  Brush b;
  if (!dc || !r || !ResolveBrush(*dc, hbr, b)) return FALSE;
  FillRegion(*dc, DeviceRegion(*dc, *r), b, R2_COPYPEN);
  return TRUE;
}

BOOL PaintRgn(HDC hdc, HRGN hrgn) {
  std::lock_guard<std::recursive_mutex> lock(Lock());
  DC* dc = FindDC(hdc);
  Region* r = FindRgn(hrgn);
  Brush b;
  // Uses the DC's selected brush and its current ROP2, not R2_COPYPEN.
  if (!dc || !r || !ResolveBrush(*dc, dc->S.Brush, b)) return FALSE;
  FillRegion(*dc, DeviceRegion(*dc, *r), b, dc->S.Rop2);
  return TRUE;
}

BOOL InvertRgn(HDC hdc, HRGN hrgn) {
  std::lock_guard<std::recursive_mutex> lock(Lock());
  DC* dc = FindDC(hdc);
  Region* r = FindRgn(hrgn);
  if (!dc || !r) return FALSE;
  Brush b{BS_SOLID, 0, 0, -1, nullptr};
  FillRegion(*dc, DeviceRegion(*dc, *r), b, R2_NOT);
  return TRUE;
}

BOOL FrameRgn(HDC hdc, HRGN hrgn, HBRUSH hbr, int w, int h) {
  std::lock_guard<std::recursive_mutex> lock(Lock());
  DC* dc = FindDC(hdc);
  Region* r = FindRgn(hrgn);
  Brush b;
  if (!dc || !r || !ResolveBrush(*dc, hbr, b) || w <= 0 || h <= 0) return FALSE;
  // The frame is the region minus the points whose neighbours w across and
  // h down, on each side, are in it too.
  Region inner2 = *r;
  // Example: r the box 0..10 × 0..10 with w = h = 1: the four shifted copies meet in 1..9 × 1..9,
  // leaving a frame one unit wide.
  for (auto [dx, dy] : {std::pair{w, 0}, std::pair{-w, 0}, std::pair{0, h}, std::pair{0, -h}}) {
    Region s = *r;
    s.Translate(dx, dy);
    inner2.Intersect(s);
  }
  Region frame = *r;
  frame.Subtract(inner2);
  FillRegion(*dc, DeviceRegion(*dc, frame), b, R2_COPYPEN);
  return TRUE;
}

// ---------------------------------------------------------------------------
// Logical and device coordinates under the world transform

namespace vxgdi {

// Maps a logical rectangle, corners in any order, to device coordinates. When FlipsY, rows run the
// other way: were DevY(y) = 100 − y, top 10 and bottom 20 would give device rows 81..91, i.e.
// DevY(19)..DevY(10).
RECT DevRect(const DC& dc, int left, int top, int right, int bottom) {
  if (left > right) std::swap(left, right);
  if (top > bottom) std::swap(top, bottom);
  RECT r{DevX(dc, left), DevY(dc, top), DevX(dc, right), DevY(dc, bottom)};
  if (FlipsY(dc)) {
    // Rows top .. bottom - 1 land on DevY(bottom - 1) .. DevY(top).
    r.top = DevY(dc, bottom) + 1;
    r.bottom = DevY(dc, top) + 1;
  }
  return r;
}

// ox and py are the offsets added to device x and y. When flipped, rows mirror about XDy: with r
// 81..91, py 0 and XDy 100, top = 100 − 90 = 10 and bottom = 100 − 81 + 1 = 20.
RECT LogicalRect(const DC& dc, const RECT& r) {
  const int ox = dc.S.WindowOrg.x - dc.S.ViewportOrg.x - dc.S.XDx;
  const int py = dc.S.WindowOrg.y - dc.S.ViewportOrg.y;  // device to page
  if (!FlipsY(dc)) return RECT{r.left + ox, r.top + py - dc.S.XDy, r.right + ox, r.bottom + py - dc.S.XDy};
  // Page row p shows logical row XDy - p.
  const int top = dc.S.XDy - (r.bottom - 1 + py);
  const int bottom = dc.S.XDy - (r.top + py) + 1;
  return RECT{r.left + ox, top, r.right + ox, bottom};
}

// Without a flip the whole region is translated by DevX(0), DevY(0); with one, each rectangle goes
// through DevRect, empty results are dropped and SetBoxes merges the rest.
Region ToDevice(const DC& dc, const Region& r) {
  if (!FlipsY(dc)) {
    Region out = r;
    out.Translate(DevX(dc, 0), DevY(dc, 0));
    return out;
  }
  std::vector<pixman_box32_t> boxes;
  for (const RECT& q : r.Rects()) {
    RECT d = DevRect(dc, q.left, q.top, q.right, q.bottom);
    if (d.left < d.right && d.top < d.bottom) boxes.push_back(pixman_box32_t{d.left, d.top, d.right, d.bottom});
  }
  Region out;
  out.SetBoxes(boxes);
  return out;
}

}  // namespace vxgdi
