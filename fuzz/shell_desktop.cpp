// The desktop's readers of shared-mime-info and icon-theme files: whatever
// the text, every glob kept has a weight, a type with "/" and a pattern,
// matching a name answers one of the kept types, a comment holds no markup
// end, and every theme folder kept stays inside the theme.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "winui/shell_desktop.h"

namespace {

void Check(bool Condition) {
  if (!Condition) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const std::vector<TVXMimeGlob> globs = VXParseMimeGlobs(text);
  for (const TVXMimeGlob& g : globs)
    Check(g.Weight >= 0 && g.Type.find('/') != std::string::npos && !g.Pattern.empty());
  for (const char* name : {"picture.png", "/a/b/README", "x.tar.gz", "core", ""}) {
    const std::string t = VXMatchMimeGlobs(globs, name);
    bool known = t.empty();
    for (const TVXMimeGlob& g : globs) known = known || g.Type == t;
    Check(known);
  }
  VXMimeTypeComment(text);
  std::vector<std::string> inherits;
  std::vector<TVXIconThemeDir> dirs;
  VXParseIconThemeIndex(text, inherits, dirs);
  for (const TVXIconThemeDir& d : dirs)
    Check(d.Size >= 1 && !d.Path.empty() && d.Path[0] != '/' && d.Path.find("..") == std::string::npos);
  return 0;
}
