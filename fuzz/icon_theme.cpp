// Icon-theme images: the bytes as the picture of an icon in a theme of the
// target's own data folder (XDG_DATA_DIRS names it before the first look-up),
// read at the size the first byte picks and at the theme's own sizes. An
// icon that reads is exactly the size asked for, with a mask pixel for each
// pixel.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "fuzz_tree.h"
#include "winui/shell_desktop.h"

namespace {

void Check(bool Condition) {
  if (!Condition) __builtin_trap();
}

// The theme: "Adwaita" with a 16, a 48 and a 256-pixel folder, each holding
// the icon; answers the icon's files.
const std::vector<std::string>& IconFiles() {
  static const std::vector<std::string> files = [] {
    const std::string data = VXFuzzScratchFolder("icon-data");
    const std::string theme = data + "/icons/Adwaita";
    std::vector<std::string> out;
    for (const char* dir : {"16x16/mimetypes", "48x48/mimetypes", "256x256/mimetypes"}) {
      std::filesystem::create_directories(theme + "/" + dir);
      out.push_back(theme + "/" + dir + "/vx-fuzz-icon.png");
    }
    std::ofstream(theme + "/index.theme")
        << "[Icon Theme]\nName=Adwaita\nDirectories=16x16/mimetypes,48x48/mimetypes,256x256/mimetypes\n\n"
           "[16x16/mimetypes]\nSize=16\n\n[48x48/mimetypes]\nSize=48\n\n[256x256/mimetypes]\nSize=256\n";
    setenv("XDG_DATA_DIRS", data.c_str(), 1);
    return out;
  }();
  return files;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  for (const std::string& f : IconFiles())
    std::ofstream(f, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data + 1), std::streamsize(size - 1));
  for (int want : {1 + data[0], 16, 48}) {
    vxwin::IconImage icon;
    if (!VXDesktopIcon("vx-fuzz-icon", want, icon)) continue;
    Check(icon.Width == want && icon.Height == want);
    Check(icon.Pixels.size() == size_t(want) * size_t(want) && icon.AndMask.size() == icon.Pixels.size());
  }
  return 0;
}
