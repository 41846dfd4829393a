#pragma once
// Reading back what the virtual PDF printer wrote, with poppler's tools:
// shared by the printing tests of several libraries. Every tool is called by
// its full path; a test checks Have() first and skips without it.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

inline bool Have(const char* Tool) { return ::access(Tool, X_OK) == 0; }

// What Cmd writes to its standard output.
inline std::string Shell(const std::string& Cmd) {
  std::string out;
  if (FILE* f = ::popen(Cmd.c_str(), "r")) {
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
    ::pclose(f);
  }
  return out;
}

// A picture as pdftoppm and pdfimages write it, as 0xRRGGBB row by row.
struct TPpmImage {
  int W = 0, H = 0;
  std::vector<uint32_t> P;
  uint32_t At(int x, int y) const { return P[size_t(y) * W + x]; }
  // Channel 0 red, 1 green, 2 blue.
  uint8_t Channel(int x, int y, int c) const { return uint8_t(At(x, y) >> (16 - 8 * c)); }
};

// A binary PPM (P6, maxval 255); empty when the file is missing or another
// kind.
inline TPpmImage ReadPPM(const std::string& Name) {
  TPpmImage img;
  std::ifstream f(Name, std::ios::binary);
  std::string magic;
  int maxval = 0;
  f >> magic >> img.W >> img.H >> maxval;
  f.get();
  if (!f || magic != "P6" || maxval != 255 || img.W <= 0 || img.H <= 0) return TPpmImage{};
  std::vector<uint8_t> rgb(size_t(img.W) * img.H * 3);
  f.read(reinterpret_cast<char*>(rgb.data()), std::streamsize(rgb.size()));
  img.P.resize(size_t(img.W) * img.H);
  for (size_t i = 0; i < img.P.size(); ++i)
    img.P[i] = uint32_t(rgb[3 * i]) << 16 | uint32_t(rgb[3 * i + 1]) << 8 | rgb[3 * i + 2];
  return img;
}

// The page count pdfinfo reports; -1 when it reports none.
inline int PdfPages(const std::string& Pdf) {
  const std::string info = Shell("/usr/bin/pdfinfo '" + Pdf + "' 2>/dev/null");
  const size_t at = info.find("Pages:");
  return at == std::string::npos ? -1 : std::atoi(info.c_str() + at + 6);
}

// The lines of `pdfimages -list` after its two heading lines, as fields.
inline std::vector<std::vector<std::string>> ImageList(const std::string& Pdf) {
  std::istringstream in(Shell("/usr/bin/pdfimages -list '" + Pdf + "' 2>/dev/null"));
  std::vector<std::vector<std::string>> rows;
  std::string line;
  int n = 0;
  while (std::getline(in, line)) {
    if (n++ < 2) continue;
    std::istringstream l(line);
    std::vector<std::string> f;
    std::string s;
    while (l >> s) f.push_back(s);
    if (!f.empty()) rows.push_back(f);
  }
  return rows;
}
