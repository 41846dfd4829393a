// The desktop's shell answers over shared-mime-info and the icon themes.
#include "winui/shell_desktop.h"

#include <cairo.h>
#include <fnmatch.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>

#include "winui/gdi.h"

namespace {

// Lowers ASCII letters only; every other byte, including those of UTF-8 sequences, is kept as it
// is.
std::string Lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return s;
}

// Strips spaces, tabs and carriage returns, so files with CRLF line ends parse like LF ones;
// newlines are not stripped because callers split on '\n' first.
std::string Trim(const std::string& s) {
  size_t a = 0, b = s.size();
  while (a < b && (s[a] == ' ' || s[a] == '\t' || s[a] == '\r')) ++a;
  while (b > a && (s[b - 1] == ' ' || s[b - 1] == '\t' || s[b - 1] == '\r')) --b;
  return s.substr(a, b - a);
}

// Always yields at least one piece: "" gives {""}, and neighbouring separators give empty pieces,
// so "a::b" gives {"a", "", "b"}.
std::vector<std::string> Split(const std::string& s, char sep) {
  std::vector<std::string> out;
  size_t start = 0;
  for (;;) {
    const size_t at = s.find(sep, start);
    out.push_back(s.substr(start, at == std::string::npos ? std::string::npos : at - start));
    if (at == std::string::npos) break;
    start = at + 1;
  }
  return out;
}

// A decimal number of at most 6 digits; false otherwise.
bool SmallNumber(const std::string& s, int& v) {
  if (s.empty() || s.size() > 6) return false;
  v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  return true;
}

// Reads in 64 KiB chunks; the loop also runs once for a final partial chunk, whose read fails but
// leaves a nonzero gcount. Out is assigned only on success, so a file over Limit (16 MiB by
// default) leaves it untouched.
bool ReadText(const std::string& Path, std::string& Out, size_t Limit = 16u << 20) {
  std::ifstream f(Path, std::ios::binary);
  if (!f) return false;
  std::string s;
  char buf[65536];
  while (f.read(buf, sizeof buf) || f.gcount() > 0) {
    s.append(buf, size_t(f.gcount()));
    if (s.size() > Limit) return false;
  }
  Out = std::move(s);
  return true;
}

// stat follows symbolic links, so a link to a regular file counts as a file.
bool IsFile(const std::string& Path) {
  struct stat st {};
  return ::stat(Path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Empty and relative entries are dropped and trailing slashes cut, so "/usr/share/" compares equal
// to "/usr/share"; for example "/opt/share/:rel" gives {"/opt/share", "/usr/share"}.
std::vector<std::string> DataDirs() {
  const char* env = std::getenv("XDG_DATA_DIRS");
  std::string list = env && *env ? env : "/usr/local/share:/usr/share";
  std::vector<std::string> out;
  for (std::string d : Split(list, ':'))
    if (!d.empty() && d[0] == '/') {
      while (d.size() > 1 && d.back() == '/') d.pop_back();
      out.push_back(d);
    }
  // The system's own data stays the last resort of a list that leaves it out.
  if (std::find(out.begin(), out.end(), "/usr/share") == out.end()) out.push_back("/usr/share");
  return out;
}

// The database, read once per process.
struct TMimeData {
  std::vector<TVXMimeGlob> Globs;
  std::map<std::string, std::string> GenericIcons;
  std::map<std::string, std::string> Comments;  // looked up on demand
  std::vector<std::string> Dirs;                // the "mime" folders found
};

struct TTheme {
  std::string Root;  // the folder of the theme
  std::vector<std::string> Inherits;
  std::vector<TVXIconThemeDir> Dirs;
};

// Guards the caches behind Mime, Theme and FindIconFile; the public functions take it before
// touching them, and the helpers expect it to be held.
std::mutex gLock;

// Built on the first call and never deleted. Only folders with a readable globs2 are kept, so a
// generic-icons file beside no globs2 is ignored; globs are appended in data-folder order, and
// emplace keeps the first folder's entry for a repeated type.
TMimeData& Mime() {
  static TMimeData* data = [] {
    auto* d = new TMimeData();
    for (const std::string& base : DataDirs()) {
      const std::string dir = base + "/mime";
      std::string text;
      if (!ReadText(dir + "/globs2", text)) continue;
      d->Dirs.push_back(dir);
      for (TVXMimeGlob& g : VXParseMimeGlobs(text)) d->Globs.push_back(std::move(g));
      if (ReadText(dir + "/generic-icons", text))
        for (const std::string& line : Split(text, '\n')) {
          const size_t at = line.find(':');
          if (line.empty() || line[0] == '#' || at == std::string::npos) continue;
          d->GenericIcons.emplace(Trim(line.substr(0, at)), Trim(line.substr(at + 1)));
        }
    }
    return d;
  }();
  return *data;
}

// A theme by name, read once (nullptr when no data folder has it).
const TTheme* Theme(const std::string& Name) {
  static auto* themes = new std::map<std::string, std::unique_ptr<TTheme>>();
  auto it = themes->find(Name);
  if (it != themes->end()) return it->second.get();
  std::unique_ptr<TTheme> t;
  for (const std::string& base : DataDirs()) {
    std::string text;
    const std::string root = base + "/icons/" + Name;
    if (!ReadText(root + "/index.theme", text)) continue;
    t = std::make_unique<TTheme>();
    t->Root = root;
    VXParseIconThemeIndex(text, t->Inherits, t->Dirs);
    break;
  }
  // Stores the result, found or null, under Name and returns what is now stored.
  return (*themes)[Name] = std::move(t), (*themes)[Name].get();
}

// The themes searched, in order: Adwaita, what it inherits, hicolor.
std::vector<const TTheme*> Themes() {
  std::vector<const TTheme*> out;
  std::vector<std::string> names = {"Adwaita"};
  for (size_t i = 0; i < names.size() && i < 16; ++i) {
    const TTheme* t = Theme(names[i]);
    if (!t) continue;
    if (std::find(out.begin(), out.end(), t) == out.end()) out.push_back(t);
    for (const std::string& n : t->Inherits)
      if (std::find(names.begin(), names.end(), n) == names.end()) names.push_back(n);
  }
  if (const TTheme* h = Theme("hicolor"))
    if (std::find(out.begin(), out.end(), h) == out.end()) out.push_back(h);
  return out;
}

// The picture of Name nearest to Size in the first theme that has one
// (looked up once per name and size).
std::string FindIconFile(const std::string& Name, int Size) {
  if (Name.empty() || Name.find('/') != std::string::npos) return std::string();
  static auto* found = new std::map<std::pair<std::string, int>, std::string>();
  auto it = found->find({Name, Size});
  if (it != found->end()) return it->second;
  // A reference into a std::map stays valid while other entries are added, so the answer can be
  // filled in below.
  std::string& answer = (*found)[{Name, Size}];
  for (const TTheme* t : Themes()) {
    std::string best;
    double bestDistance = 0;
    int bestSize = 0;
    for (const TVXIconThemeDir& d : t->Dirs) {
      if (d.Scale != 1) continue;
      const std::string file = t->Root + "/" + d.Path + "/" + Name + ".png";
      if (!IsFile(file)) continue;
      // Distance is the absolute log of the size ratio, so for Size 64 folders of 32 and 128 are
      // equally far (ratio 2) and the tie rule below picks 128; max(Size, 1) keeps the divisor
      // nonzero.
      const double distance = std::fabs(std::log(double(d.Size) / double(std::max(Size, 1))));
      if (best.empty() || distance < bestDistance - 1e-9 ||
          (std::fabs(distance - bestDistance) <= 1e-9 && d.Size > bestSize)) {
        best = file;
        bestDistance = distance;
        bestSize = d.Size;
      }
    }
    if (!best.empty()) return answer = best;
  }
  return answer;
}

// Rounds to nearest and clamps at 255; for example c = 64, a = 128 gives (16320 + 64) / 128 = 128.
// Fully transparent gives 0.
uint8_t Unpremultiply(uint32_t c, uint32_t a) { return a == 0 ? 0 : uint8_t(std::min<uint32_t>(255, (c * 255 + a / 2) / a)); }

}  // namespace

// A line is kept only when its weight parses, its type has a '/' and its pattern is non-empty; NUL
// bytes are refused because fnmatch takes C strings. Only the "cs" flag of the fourth field is
// read, and further fields are ignored.
std::vector<TVXMimeGlob> VXParseMimeGlobs(const std::string& Text) {
  std::vector<TVXMimeGlob> out;
  for (const std::string& raw : Split(Text, '\n')) {
    const std::string line = Trim(raw);
    if (line.empty() || line[0] == '#') continue;
    const std::vector<std::string> f = Split(line, ':');
    if (f.size() < 3) continue;
    TVXMimeGlob g;
    if (!SmallNumber(f[0], g.Weight) || f[1].empty() || f[1].find('/') == std::string::npos) continue;
    g.Type = f[1];
    g.Pattern = f[2];
    if (g.Pattern.empty() || g.Pattern.find('\0') != std::string::npos || g.Type.find('\0') != std::string::npos)
      continue;
    if (f.size() > 3)
      for (const std::string& flag : Split(f[3], ','))
        if (flag == "cs") g.CaseSensitive = true;
    out.push_back(std::move(g));
  }
  return out;
}

// Matches the base name after the last '/'. Literal patterns beat wildcard ones whatever their
// weight; then higher weight wins, then the longer pattern, so for "a.tar.gz" "*.tar.gz" beats
// "*.gz" at equal weight. On a full tie the earlier glob stays, since the tests are strict.
std::string VXMatchMimeGlobs(const std::vector<TVXMimeGlob>& Globs, const std::string& FileName) {
  const size_t cut = FileName.find_last_of('/');
  const std::string name = cut == std::string::npos ? FileName : FileName.substr(cut + 1);
  if (name.empty() || name.find('\0') != std::string::npos) return std::string();
  const std::string lower = Lower(name);
  const TVXMimeGlob* best = nullptr;
  bool bestLiteral = false;
  for (const TVXMimeGlob& g : Globs) {
    const bool literal = g.Pattern.find_first_of("*?[") == std::string::npos;
    bool match;
    if (literal)
      match = g.CaseSensitive ? g.Pattern == name : Lower(g.Pattern) == lower;
    else
      match = g.CaseSensitive ? fnmatch(g.Pattern.c_str(), name.c_str(), 0) == 0
                              : fnmatch(Lower(g.Pattern).c_str(), lower.c_str(), 0) == 0;
    if (!match) continue;
    const bool better = !best || (literal && !bestLiteral) ||
                        (literal == bestLiteral &&
                         (g.Weight > best->Weight ||
                          (g.Weight == best->Weight && g.Pattern.size() > best->Pattern.size())));
    if (better) {
      best = &g;
      bestLiteral = literal;
    }
  }
  return best ? best->Type : std::string();
}

// The tag text runs from "<comment" up to, not including, '>'; the character after the eighth must
// be a space, tab or newline, which tells "<comment" from an element such as "<comments". Tags
// with xml:lang or ending in '/' are skipped, and a missing '>' or "</comment>" ends the search
// with "".
std::string VXMimeTypeComment(const std::string& Xml) {
  size_t at = 0;
  while ((at = Xml.find("<comment", at)) != std::string::npos) {
    const size_t close = Xml.find('>', at);
    if (close == std::string::npos) break;
    const std::string tag = Xml.substr(at, close - at);
    at = close + 1;
    if (tag.size() > 8 && tag[8] != ' ' && tag[8] != '\t' && tag[8] != '\n') continue;  // another element
    if (tag.find("xml:lang") != std::string::npos || (!tag.empty() && tag.back() == '/')) continue;
    const size_t end = Xml.find("</comment>", at);
    if (end == std::string::npos) break;
    std::string text = Xml.substr(at, end - at), out;
    for (size_t i = 0; i < text.size(); ++i) {
      if (text[i] != '&') {
        out += text[i];
        continue;
      }
      // Only these five named entities are decoded; any other '&', such as a numeric reference, is
      // copied with the text after it.
      static const std::pair<const char*, char> kEntities[] = {
          {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}};
      bool known = false;
      for (const auto& [e, c] : kEntities)
        if (text.compare(i, std::strlen(e), e) == 0) {
          out += c;
          // One less than the entity's length, because the loop's ++i steps past its last
          // character.
          i += std::strlen(e) - 1;
          known = true;
          break;
        }
      if (!known) out += '&';
    }
    return Trim(out);
  }
  return std::string();
}

// Keys before any section, or under a header without a closing ']', are ignored. The "Icon Theme"
// section feeds Inherits and the folder list; any other section may set Size and Scale, a later
// value overwriting an earlier one, and Scale stays 1 when not given.
void VXParseIconThemeIndex(const std::string& Text, std::vector<std::string>& Inherits,
                           std::vector<TVXIconThemeDir>& Dirs) {
  Inherits.clear();
  Dirs.clear();
  std::vector<std::string> listed;
  std::map<std::string, TVXIconThemeDir> sections;
  std::string section;
  for (const std::string& raw : Split(Text, '\n')) {
    const std::string line = Trim(raw);
    if (line.empty() || line[0] == '#') continue;
    if (line[0] == '[') {
      // line is non-empty here (it starts with '['), so back() is valid; "[x" yields an empty
      // section.
      section = line.back() == ']' ? line.substr(1, line.size() - 2) : std::string();
      continue;
    }
    const size_t eq = line.find('=');
    if (eq == std::string::npos || section.empty()) continue;
    const std::string key = Trim(line.substr(0, eq)), value = Trim(line.substr(eq + 1));
    if (section == "Icon Theme") {
      if (key == "Inherits" || key == "Directories" || key == "ScaledDirectories")
        for (const std::string& item : Split(value, ','))
          if (!Trim(item).empty()) (key == "Inherits" ? Inherits : listed).push_back(Trim(item));
      continue;
    }
    int v = 0;
    if (key == "Size" && SmallNumber(value, v)) sections[section].Size = v;
    if (key == "Scale" && SmallNumber(value, v)) sections[section].Scale = v;
  }
  for (const std::string& p : listed) {
    auto it = sections.find(p);
    // A folder of the list must stay inside the theme.
    if (it == sections.end() || it->second.Size < 1 || p.find("..") != std::string::npos || p[0] == '/') continue;
    if (std::any_of(Dirs.begin(), Dirs.end(), [&](const TVXIconThemeDir& d) { return d.Path == p; })) continue;
    TVXIconThemeDir d = it->second;
    d.Path = p;
    Dirs.push_back(d);
  }
}

// A folder is answered without the lock or the database.
std::string VXDesktopMimeType(const std::string& FileName, bool Folder) {
  if (Folder) return "inode/directory";
  std::lock_guard<std::mutex> guard(gLock);
  return VXMatchMimeGlobs(Mime().Globs, FileName);
}

// Exactly one '/' and no ".." are required, so "text/plain" reads "<mime folder>/text/plain.xml"
// and no path above it. Empty answers are cached as well, and the first folder giving a non-empty
// comment wins.
std::string VXDesktopTypeComment(const std::string& MimeType) {
  const size_t slash = MimeType.find('/');
  if (slash == std::string::npos || MimeType.find("..") != std::string::npos ||
      MimeType.find('/', slash + 1) != std::string::npos)
    return std::string();
  std::lock_guard<std::mutex> guard(gLock);
  TMimeData& m = Mime();
  auto it = m.Comments.find(MimeType);
  if (it != m.Comments.end()) return it->second;
  std::string comment, xml;
  for (const std::string& dir : m.Dirs)
    if (ReadText(dir + "/" + MimeType + ".xml", xml, 4u << 20)) {
      comment = VXMimeTypeComment(xml);
      if (!comment.empty()) break;
    }
  m.Comments[MimeType] = comment;
  return comment;
}

// For example "image/png" gives "image-png", its generic-icons entry when one is present and
// non-empty, then "image-x-generic"; repeated names are not removed.
std::vector<std::string> VXDesktopIconNames(const std::string& MimeType) {
  std::vector<std::string> names;
  const size_t slash = MimeType.find('/');
  if (slash == std::string::npos) return names;
  std::string own = MimeType;
  own[slash] = '-';
  names.push_back(own);
  {
    std::lock_guard<std::mutex> guard(gLock);
    auto it = Mime().GenericIcons.find(MimeType);
    if (it != Mime().GenericIcons.end() && !it->second.empty()) names.push_back(it->second);
  }
  names.push_back(MimeType.substr(0, slash) + "-x-generic");
  return names;
}

// Probes at 256 only to learn whether a theme has the name; a picture of any size counts, since
// FindIconFile returns the nearest one.
std::string VXDesktopFindIcon(const std::vector<std::string>& Names) {
  std::lock_guard<std::mutex> guard(gLock);
  for (const std::string& n : Names)
    if (!FindIconFile(n, 256).empty()) return n;
  return std::string();
}

std::string VXDesktopIconFile(const std::string& Name, int Size) {
  std::lock_guard<std::mutex> guard(gLock);
  return FindIconFile(Name, Size);
}

// The file is looked up under the lock, and the decoding and drawing below run without it.
bool VXDesktopIcon(const std::string& Name, int Size, vxwin::IconImage& Out) {
  if (Size < 1 || Size > 1024) return false;
  const std::string file = VXDesktopIconFile(Name, Size);
  if (file.empty()) return false;
  cairo_surface_t* src = cairo_image_surface_create_from_png(file.c_str());
  if (cairo_surface_status(src) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(src);
    return false;
  }
  const int sw = cairo_image_surface_get_width(src), sh = cairo_image_surface_get_height(src);
  cairo_surface_t* dst = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, Size, Size);
  bool ok = sw > 0 && sh > 0 && cairo_surface_status(dst) == CAIRO_STATUS_SUCCESS;
  if (ok) {
    // The picture fitted into the square, centred.
    const double scale = std::min(double(Size) / sw, double(Size) / sh);
    cairo_t* cr = cairo_create(dst);
    cairo_translate(cr, (Size - sw * scale) / 2, (Size - sh * scale) / 2);
    cairo_scale(cr, scale, scale);
    cairo_set_source_surface(cr, src, 0, 0);
    // A better filter when shrinking, bilinear when enlarging; padding keeps the edges from fading
    // to transparent where the filter samples past them.
    cairo_pattern_set_filter(cairo_get_source(cr), scale < 1 ? CAIRO_FILTER_GOOD : CAIRO_FILTER_BILINEAR);
    cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
    cairo_rectangle(cr, 0, 0, sw, sh);
    cairo_fill(cr);
    ok = cairo_status(cr) == CAIRO_STATUS_SUCCESS;
    cairo_destroy(cr);
  }
  if (ok) {
    // Flushes pending drawing before the pixel data is read directly.
    cairo_surface_flush(dst);
    const unsigned char* data = cairo_image_surface_get_data(dst);
    const int stride = cairo_image_surface_get_stride(dst);
    vxwin::IconImage img;
    img.Width = img.Height = Size;
    img.Icon = true;
    img.OwnAlpha = true;
    img.Pixels.resize(size_t(Size) * size_t(Size));
    img.AndMask.resize(img.Pixels.size());
    for (int y = 0; y < Size; ++y) {
      // ARGB32 is premultiplied and native-endian, so reading 32-bit words puts alpha in the top
      // byte.
      const uint32_t* row = reinterpret_cast<const uint32_t*>(data + size_t(y) * size_t(stride));
      for (int x = 0; x < Size; ++x) {
        const uint32_t p = row[x], a = p >> 24;
        const size_t i = size_t(y) * size_t(Size) + size_t(x);
        img.Pixels[i] = (a << 24) | (uint32_t(Unpremultiply((p >> 16) & 255, a)) << 16) |
                        (uint32_t(Unpremultiply((p >> 8) & 255, a)) << 8) | Unpremultiply(p & 255, a);
        // Pixels are stored unpremultiplied, and the mask is 1 exactly where a pixel is fully
        // transparent.
        img.AndMask[i] = a == 0 ? 1 : 0;
      }
    }
    Out = std::move(img);
  }
  cairo_surface_destroy(dst);
  cairo_surface_destroy(src);
  return ok;
}

// Non-video types give null without decoding, and so does a video that FFmpeg is present but
// cannot decode; only FFmpeg's absence leads to the icon.
HBITMAP VXDesktopThumbnail(const std::string& FileName, int Width, int Height) {
  if (Width < 1 || Height < 1) return nullptr;
  const std::string type = VXDesktopMimeType(FileName, false);
  if (type.rfind("video/", 0) != 0) return nullptr;
  bool missing = false;
  if (HBITMAP frame = VXDesktopVideoThumbnail(FileName, Width, Height, missing)) return frame;
  if (!missing) return nullptr;
  // Without FFmpeg the type's icon stands for the video, over white.
  const int side = std::min(Width, Height);
  vxwin::IconImage icon;
  // A square of the smaller side, not Width x Height; if no icon name is found, VXDesktopIcon gets
  // "" and fails.
  if (!VXDesktopIcon(VXDesktopFindIcon(VXDesktopIconNames(type)), side, icon)) return nullptr;
  BITMAPINFO bi{};
  bi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  bi.bmiHeader.biWidth = side;
  bi.bmiHeader.biHeight = side;
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 24;
  bi.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HBITMAP bmp = CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (!bmp) return nullptr;
  // Rows of a 24-bit DIB are padded to 4 bytes: side 10 gives 30 bytes, rounded up to 32.
  const size_t stride = (size_t(side) * 3 + 3) & ~size_t(3);
  for (int y = 0; y < side; ++y) {
    // The bitmap is bottom-up, so icon row y goes to row side - 1 - y.
    uint8_t* row = static_cast<uint8_t*>(bits) + size_t(side - 1 - y) * stride;
    for (int x = 0; x < side; ++x) {
      const uint32_t p = icon.Pixels[size_t(y) * size_t(side) + size_t(x)], a = p >> 24;
      for (int c = 0; c < 3; ++c) {
        const uint32_t v = (p >> (8 * c)) & 255;
        // Composites over white with rounding: alpha 0 gives 255, alpha 255 keeps v, and v = 0
        // with alpha 128 gives (32385 + 127) / 255 = 127. Channel c = 0 is the low byte, blue,
        // which is the DIB's first byte.
        row[3 * x + c] = uint8_t((v * a + 255 * (255 - a) + 127) / 255);
      }
    }
  }
  return bmp;
}
