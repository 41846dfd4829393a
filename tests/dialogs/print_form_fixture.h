// What the print dialogs' tests share: a virtual PDF printer writing into a
// folder of the test's own, poppler's tools to read its pages back, the
// comparison of two platform bitmaps, and a picture of a whole form.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "core/bitmap.h"
#include "core/startup.h"
#include "gui/formdriver.h"
#include "gui/forms.h"
#include "gui/graphics.h"
#include "gui/printers.h"
#include "io/vexlaneio.h"
#include "winui/headless.h"
#include "winui/win_paint.h"
#include "winui/win_window.h"

namespace vxprint_test {

namespace fs = std::filesystem;

inline bool Have(const char* Tool) { return ::access(Tool, X_OK) == 0; }

// What a shell command writes to its standard output.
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

// The page count pdfinfo reports; -1 when it reports none.
inline int PdfPages(const std::string& Pdf) {
  const std::string info = Shell("/usr/bin/pdfinfo '" + Pdf + "' 2>/dev/null");
  const size_t p = info.find("Pages:");
  return p == std::string::npos ? -1 : std::atoi(info.c_str() + p + 6);
}

// The lines of `pdfimages -list` after its two heading lines, as fields
// (page, num, type, width, height, ...).
inline std::vector<std::vector<std::string>> PdfImageRows(const std::string& Pdf) {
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

// Whether two 24-bit platform bitmaps hold the same pixels.
inline bool SamePixels(TBitmap* A, TBitmap* B) {
  if (!A || !B || A->Width() != B->Width() || A->Height() != B->Height()) return false;
  for (int y = 0; y < A->Height(); ++y)
    if (std::memcmp(A->ScanLine(y), B->ScanLine(y), size_t(A->Width()) * 3) != 0) return false;
  return true;
}

// The form as the screen shows it (each window's own pixels, parents before
// children, at their places) saved as the PNG file Path; false when no file
// of the form's size could be written.
inline bool SaveFormShot(TCustomForm* F, const std::string& Path) {
  RECT w;
  GetWindowRect(F->Handle(), &w);
  TBitmap b(w.right - w.left, w.bottom - w.top, pf24bit);
  std::function<void(TWinControl*)> put = [&](TWinControl* C) {
    if (!C->Showing()) return;
    POINT o{0, 0};
    ClientToScreen(C->Handle(), &o);
    HDC dc = GetDC(C->Handle());
    BitBlt(b.Canvas()->Handle(), o.x - w.left, o.y - w.top, C->ClientWidth(), C->ClientHeight(), dc, 0, 0, SRCCOPY);
    ReleaseDC(C->Handle(), dc);
    for (int i = 0; i < C->ControlCount(); ++i)
      if (auto* wc = dynamic_cast<TWinControl*>(C->Controls(i))) put(wc);
  };
  put(F);
  TVXBitmap out;
  out.Allocate(b.Width(), b.Height(), vx24RGB);
  for (int y = 0; y < out.Height(); ++y) std::memcpy(out.ScanLine(y), b.ScanLine(y), size_t(out.Width()) * 3);
  TVexlaneIO::CreateFromBitmap(&out)->SaveToFilePNG(Path);
  TVXBitmap back;
  auto io = TVexlaneIO::CreateFromBitmap(&back);
  return io->LoadFromFile(Path, -1) && back.Width() == out.Width() && back.Height() == out.Height();
}

// A headless run on the virtual clock with one virtual PDF printer, "Test
// PDF" (8.5 x 11 inches at Dpi), writing Pdf in a folder of the test's own
// (kept when VX_KEEP_PRINT is set).
class TPrintFormTest : public ::testing::Test {
 protected:
  TPrintFormTest(const char* FolderPrefix, int Dpi) : fPrefix(FolderPrefix), fDpi(Dpi) {}
  void SetUp() override {
    VXHeadless::Reset();
    VXHeadless::SetClock(0);
    VXFormDriver::Reset();
    Dir = fs::temp_directory_path() / (fPrefix + std::to_string(::getpid()) + "_" +
                                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(Dir);
    Pdf = (Dir / "out.pdf").string();
    VXHeadless::ClearPrinters();
    VXHeadless::UseCUPS(false);
    VXHeadless::AddPDFPrinter("Test PDF", Pdf, 8.5, 11, fDpi);
    SetPrinter(new TPrinter);
  }
  void TearDown() override {
    SetPrinter(nullptr);
    VXHeadless::ResetPrinters();
    VXFormDriver::Reset();
    VXHeadless::Reset();
    std::error_code ec;
    if (!std::getenv("VX_KEEP_PRINT")) fs::remove_all(Dir, ec);
  }

  TVXLibraryGuard library_;
  fs::path Dir;
  std::string Pdf;

 private:
  std::string fPrefix;
  int fDpi;
};

}  // namespace vxprint_test
