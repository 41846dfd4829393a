// DXF import: the lines, circles and arcs of a drawing (the text form of the
// exchange format) as objects, its extents fitted to the viewer's bitmap and
// its y axis turned to point up.
#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/bitmap.h"
#include "core/textutils.h"
#include "vect/vexlanevect.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

// The lines of a text file, each without its line end (LF or CR LF).
class TDXFLines {
 public:
  explicit TDXFLines(std::string Text) : fText(std::move(Text)) {}
  bool Next(std::string& Line) {
    if (fPos >= fText.size()) return false;
    size_t e = fText.find('\n', fPos);
    if (e == std::string::npos) e = fText.size();
    Line.assign(fText, fPos, e - fPos);
    if (!Line.empty() && Line.back() == '\r') Line.pop_back();
    fPos = e + 1;
    return true;
  }

 private:
  std::string fText;
  size_t fPos = 0;
};

std::string Trimmed(const std::string& s) {
  size_t a = 0, b = s.size();
  while (a < b && (s[a] == ' ' || s[a] == '\t')) ++a;
  while (b > a && (s[b - 1] == ' ' || s[b - 1] == '\t')) --b;
  return s.substr(a, b - a);
}

// A group code: an integer after optional blanks; -1 when the line is none.
int32_t GroupCode(const std::string& Line) {
  const std::string t = Trimmed(Line);
  if (t.empty()) return -1;
  size_t i = 0;
  bool neg = false;
  if (t[0] == '-' || t[0] == '+') neg = t[0] == '-', i = 1;
  if (i >= t.size()) return -1;
  int64_t v = 0;
  for (; i < t.size(); ++i) {
    if (t[i] < '0' || t[i] > '9') return -1;
    v = v * 10 + (t[i] - '0');
    if (v > 2147483647) return -1;
  }
  return int32_t(neg ? -v : v);
}

// Trunc of a value in image pixels, held to the 32-bit range.
int32_t Trunc32(long double v) {
  if (!(v == v)) return 0;
  return int32_t(std::clamp<long double>(std::trunc(v), -2147483648.0L, 2147483647.0L));
}

class TDXFReader {
 public:
  TDXFReader(TDXFLines& Lines, int32_t W, int32_t H) : fLines(Lines), fW(W), fH(H) { Fit(); }

  // The next pair; false at the end of the file.
  bool Pair(int32_t& Code, std::string& Value) {
    std::string c;
    if (!fLines.Next(c) || !fLines.Next(Value)) return false;
    Code = GroupCode(c);
    return true;
  }

  // Reads pairs until each of Codes has appeared or the file ends; a value
  // that is not a number fails. Values not met keep what Out holds.
  bool Values(std::initializer_list<int32_t> Codes, long double* Out) {
    std::vector<bool> seen(Codes.size(), false);
    size_t left = Codes.size();
    int32_t code;
    std::string value;
    while (left > 0 && Pair(code, value)) {
      size_t i = 0;
      for (int32_t want : Codes) {
        if (code == want) {
          if (!VXTryStrToFloat(value, Out[i])) return false;
          if (!seen[i]) seen[i] = true, --left;
        }
        ++i;
      }
    }
    return true;
  }

  void Fit() {
    fS = std::min(fH / (fMaxY - fMinY + 1), fW / (fMaxX - fMinX + 1));
    fYOff = fH - int64_t(Trunc32((fMaxY - fMinY) * fS));
  }
  int32_t X(long double x) const { return Trunc32((x - fMinX) * fS); }
  int32_t Y(long double y) const { return VXClampCoord(fH - int64_t(Trunc32((y - fMinY) * fS)) - fYOff); }

  TDXFLines& fLines;
  long double fW, fH;
  long double fMinX = 0, fMinY = 0, fMaxX = 1000, fMaxY = 1000;
  long double fS = 1;
  int64_t fYOff = 0;
};

enum TDXFSection { dsNone, dsHeader, dsClasses, dsTables, dsBlocks, dsEntities, dsObjects };

TDXFSection SectionOf(const std::string& Name) {
  static const char* const names[] = {"HEADER", "CLASSES", "TABLES", "BLOCKS", "ENTITIES", "OBJECTS"};
  for (int i = 0; i < 6; ++i)
    if (Name == names[i]) return TDXFSection(i + 1);
  return dsNone;
}

}  // namespace

bool TVexlaneVect::ImportDXF(const std::string& FileName) {
  const char separator = VXGetDecimalSeparator();
  VXSetDecimalSeparator('.');
  bool ok = false;
  try {
    ok = [&]() -> bool {
      std::ifstream f(FileName, std::ios::binary);
      if (!f) return false;
      std::string text((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
      if (f.bad()) return false;
      TDXFLines lines(std::move(text));
      TDXFReader r(lines, VXBitmap()->Width(), VXBitmap()->Height());
      // The working record: the template with the import's own line settings.
      TVXVObject work = fNewObj;
      work.BeginShape = vxsNONE, work.EndShape = vxsNONE;
      work.ShapeWidth = 10, work.ShapeHeight = 20;
      work.PenWidth = 1;
      work.LabelPosition = vxlEnd;
      work.LabelBorder = vxlRectangle;
      work.DrawnLabelBox = TRect{0, 0, 0, 0};
      work.UserData = nullptr, work.UserDataLength = 0, work.UserDataBlock.clear();
      auto add = [&](TVXVObjectKind Kind, int32_t x1, int32_t y1, int32_t x2, int32_t y2, double a1 = 0,
                     double a2 = 2 * kPi) {
        TVXVObject o = work;
        o.Kind = Kind;
        o.x1 = x1, o.y1 = y1, o.x2 = x2, o.y2 = y2;
        if (Kind == vxkARC) o.a1 = a1, o.a2 = a2;
        AddRecord(o, false);
      };
      TDXFSection section = dsNone;
      int32_t code;
      std::string value;
      while (r.Pair(code, value)) {
        const std::string v = Trimmed(value);
        if (code == 0 && v == "SECTION") {
          std::string c, name;
          if (!lines.Next(c) || !lines.Next(name)) break;
          section = GroupCode(c) == 2 ? SectionOf(Trimmed(name)) : dsNone;
        } else if (code == 9 && section == dsHeader) {
          if (v == "$EXTMIN") {
            long double m[2] = {r.fMinX, r.fMinY};
            if (!r.Values({10, 20}, m)) return false;
            r.fMinX = m[0], r.fMinY = m[1];
          } else if (v == "$EXTMAX") {
            long double m[2] = {r.fMaxX, r.fMaxY};
            if (!r.Values({10, 20}, m)) return false;
            r.fMaxX = m[0], r.fMaxY = m[1];
            // Unset extents (maximum below minimum) leave the default ones.
            if (!(r.fMaxX >= r.fMinX && r.fMaxY >= r.fMinY)) r.fMinX = r.fMinY = 0, r.fMaxX = r.fMaxY = 1000;
            r.Fit();
          }
        } else if (code == 0 && section == dsEntities) {
          if (v == "LINE") {
            long double p[4] = {0, 0, 0, 0};
            if (!r.Values({10, 20, 11, 21}, p)) return false;
            add(vxkLINE, r.X(p[0]), r.Y(p[1]), r.X(p[2]), r.Y(p[3]));
          } else if (v == "CIRCLE" || v == "ARC") {
            const bool arc = v == "ARC";
            long double p[5] = {0, 0, 0, 0, 0};
            if (arc ? !r.Values({10, 20, 40, 50, 51}, p) : !r.Values({10, 20, 40}, p)) return false;
            const long double cx = p[0] - r.fMinX, cy = p[1] - r.fMinY, rad = p[2];
            const int32_t ax = Trunc32((cx - rad) * r.fS), ay = VXClampCoord(int64_t(r.fH) - Trunc32((cy - rad) * r.fS) - r.fYOff);
            const int32_t bx = Trunc32((cx + rad) * r.fS), by = VXClampCoord(int64_t(r.fH) - Trunc32((cy + rad) * r.fS) - r.fYOff);
            if (!arc) {
              add(vxkELLIPSE, ax, ay, bx, by);
            } else {
              add(vxkARC, bx, by, ax, ay, double(2 * kPi - p[3] * kPi / 180), double(2 * kPi - p[4] * kPi / 180));
            }
          }
        }
      }
      return true;
    }();
  } catch (const std::exception&) {
    ok = false;
  }
  VXSetDecimalSeparator(separator);
  Update();
  return ok;
}
