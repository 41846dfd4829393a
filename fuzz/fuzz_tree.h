// A folder tree made from a fuzz input, for the targets whose reader walks a
// device's folders (camera stores, portable devices, DCIM folders): the
// input is a list of records, each adding a folder, a file or a link below
// one of the folders made so far.
//
// Record: a kind byte, a parent byte (which folder made so far, modulo
// their count), a name length byte and the name; a file then has a 16-bit
// length and that many bytes of content (as many as are left). Kinds:
// 0 a folder, 1 a file, 2 a folder named "DCIM", 3 a symbolic link to an
// earlier folder (a loop when it points above itself). A name is the bytes
// with "/" and NUL made "_"; "", "." and ".." become "_". At most 64
// records; a record whose name exists already in its folder is skipped.
#pragma once
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

// A fresh folder below the temporary folder, made once per process and
// emptied for each input.
inline const std::string& VXFuzzScratchFolder(const char* Name) {
  static const std::string base = [] {
    const char* t = std::getenv("TMPDIR");
    std::string tmpl = std::string(t && *t ? t : "/tmp") + "/vxfuzz-XXXXXX";
    if (!mkdtemp(tmpl.data())) std::abort();
    return tmpl;
  }();
  static std::string path;
  path = base + "/" + Name;
  return path;
}

// Empties Root and makes the tree of the input below it; answers the files
// made (their paths).
inline std::vector<std::string> VXFuzzMakeTree(const std::string& Root, const uint8_t* Data, size_t Size) {
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::remove_all(Root, ec);
  fs::create_directories(Root, ec);
  std::vector<std::string> folders{Root}, files;
  size_t at = 0;
  for (int n = 0; n < 64 && Size - at >= 3; ++n) {
    const uint8_t kind = Data[at] % 4;
    const std::string& parent = folders[Data[at + 1] % folders.size()];
    const size_t len = Data[at + 2];
    at += 3;
    std::string name(reinterpret_cast<const char*>(Data + at), std::min(len, Size - at));
    at += name.size();
    for (char& c : name)
      if (c == '/' || c == '\0') c = '_';
    if (name.empty() || name == "." || name == "..") name = "_";
    if (kind == 2) name = "DCIM";
    const std::string path = parent + "/" + name;
    std::string content;
    if (kind == 1 && Size - at >= 2) {
      const size_t bytes = std::min<size_t>(size_t(Data[at]) | size_t(Data[at + 1]) << 8, Size - at - 2);
      content.assign(reinterpret_cast<const char*>(Data + at + 2), bytes);
      at += 2 + bytes;
    }
    if (fs::symlink_status(path, ec).type() != fs::file_type::not_found) continue;
    if (kind == 0 || kind == 2) {
      if (::mkdir(path.c_str(), 0700) == 0) folders.push_back(path);
    } else if (kind == 1) {
      std::ofstream(path, std::ios::binary) << content;
      files.push_back(path);
    } else {
      const std::string& target = folders[name.size() % folders.size()];
      if (::symlink(target.c_str(), path.c_str()) != 0) continue;
    }
  }
  return files;
}
