// The printer list: the print system's queues, then the virtual PDF printer
// (or, under the test driver, the printers it added).
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "winui/gdi_printers.h"
#include "winui/headless.h"

namespace vxgdi {
// The print system's queues (gdi_printqueue.cpp).
std::vector<TPrinterDef> PrintQueues(std::string& DefaultName);
}  // namespace vxgdi

namespace {

using vxgdi::TPrinterDef;
using vxgdi::TPrinterKind;

// Builds the printer list: the print system's queues, when they are in use, plus a virtual PDF
// printer, or else the printers the VXHeadless calls added. Those calls change gCustom, gUseCUPS
// and gAdded under gLock. PrinterList copies the three under the lock and then asks for the queues
// without holding it. FindPrinter rebuilds the list on every call, so settings take effect at
// once. The paper helpers convert between inches, millimetres and tenths of a millimetre, with
// tolerances for rounding.
std::mutex gLock;
bool gCustom = false;   // the test driver set the list
bool gUseCUPS = true;
std::vector<TPrinterDef> gAdded;

// The system's paper (/etc/papersize), else A4; in inches.
void SystemPaper(double& W, double& H) {
  // A4 unless the file names another paper. The first line that is not blank or a comment decides,
  // with whitespace removed and case folded, so "Letter" matches but an unknown name keeps A4. A
  // missing file also keeps A4.
  W = 210 / 25.4;
  H = 297 / 25.4;
  std::ifstream f("/etc/papersize");
  std::string line;
  while (std::getline(f, line)) {
    std::string s;
    for (char c : line)
      if (!std::isspace(static_cast<unsigned char>(c))) s += char(std::tolower(static_cast<unsigned char>(c)));
    if (s.empty() || s[0] == '#') continue;
    if (s == "letter") W = 8.5, H = 11;
    else if (s == "legal") W = 8.5, H = 14;
    else if (s == "executive") W = 7.25, H = 10.5;
    else if (s == "a3") W = 297 / 25.4, H = 420 / 25.4;
    else if (s == "a5") W = 148 / 25.4, H = 210 / 25.4;
    break;
  }
}

TPrinterDef VirtualPDF() {
  TPrinterDef p;
  p.Name = "PDF";
  p.Kind = TPrinterKind::PDFFile;
  SystemPaper(p.PaperWidth, p.PaperHeight);
  p.Dpi = 600;
  p.Papers = vxgdi::UsualPapers();
  for (const vxgdi::TPaperDef& d : p.Papers)
    if (std::abs(d.Width - p.PaperWidth) < 0.02 && std::abs(d.Height - p.PaperHeight) < 0.02) p.PaperName = d.Name;
  return p;
}

// 8.5 in is 2159.
int TenthsMM(double Inches) { return int(std::llrint(Inches * 254)); }

}  // namespace

namespace vxgdi {

std::vector<TPaperDef> UsualPapers() {
  auto mm = [](const char* Name, double W, double H) { return TPaperDef{Name, W / 25.4, H / 25.4}; };
  return {mm("iso_a3_297x420mm", 297, 420), mm("iso_a4_210x297mm", 210, 297), mm("iso_a5_148x210mm", 148, 210),
          TPaperDef{"na_letter_8.5x11in", 8.5, 11}, TPaperDef{"na_legal_8.5x14in", 8.5, 14},
          TPaperDef{"na_executive_7.25x10.5in", 7.25, 10.5}};
}

std::string PaperCaption(const TPaperDef& Paper) {
  // Sizes round to whole millimetres and match within 1 mm, so 8.5 x 11 in is 216 x 279 and reads
  // "Letter (216 x 279 mm)".
  const int w = int(std::lround(Paper.Width * 25.4)), h = int(std::lround(Paper.Height * 25.4));
  std::string name;
  if (std::abs(w - 210) <= 1 && std::abs(h - 297) <= 1) name = "A4";
  if (std::abs(w - 148) <= 1 && std::abs(h - 210) <= 1) name = "A5";
  if (std::abs(w - 297) <= 1 && std::abs(h - 420) <= 1) name = "A3";
  if (std::abs(w - 216) <= 1 && std::abs(h - 279) <= 1) name = "Letter";
  if (std::abs(w - 216) <= 1 && std::abs(h - 356) <= 1) name = "Legal";
  if (std::abs(w - 184) <= 1 && std::abs(h - 267) <= 1) name = "Executive";
  // Another paper by the print system's name ("om_photo_100x150mm": the
  // part before the size).
  if (name.empty() && !Paper.Name.empty()) {
    std::string n = Paper.Name;
    const size_t a = n.find('_'), b = n.rfind('_');
    // A name with fewer than two underscores is kept whole, apart from the dash and underscore
    // replacement.
    if (a != std::string::npos && b != std::string::npos && b > a) n = n.substr(a + 1, b - a - 1);
    for (char& c : n)
      if (c == '-' || c == '_') c = ' ';
    if (!n.empty()) n[0] = char(std::toupper(static_cast<unsigned char>(n[0])));
    name = n;
  }
  const std::string size = std::to_string(w) + " x " + std::to_string(h) + " mm";
  return name.empty() ? size : name + " (" + size + ")";
}

void TPrinterDef::UsePaper(int WidthTenthsMM, int LengthTenthsMM) {
  // Sizes within 2 tenths of a millimetre count as equal. A listed paper brings its own margins
  // and name; any other size gets zero margins and no name.
  if (WidthTenthsMM <= 0 || LengthTenthsMM <= 0) return;
  // The paper in use keeps its margins.
  if (std::abs(TenthsMM(PaperWidth) - WidthTenthsMM) <= 2 && std::abs(TenthsMM(PaperHeight) - LengthTenthsMM) <= 2)
    return;
  for (const TPaperDef& d : Papers)
    if (std::abs(TenthsMM(d.Width) - WidthTenthsMM) <= 2 && std::abs(TenthsMM(d.Height) - LengthTenthsMM) <= 2) {
      PaperWidth = d.Width;
      PaperHeight = d.Height;
      MarginLeft = d.MarginLeft;
      MarginTop = d.MarginTop;
      MarginRight = d.MarginRight;
      MarginBottom = d.MarginBottom;
      PaperName = d.Name;
      return;
    }
  PaperWidth = WidthTenthsMM / 254.0;
  PaperHeight = LengthTenthsMM / 254.0;
  MarginLeft = MarginTop = MarginRight = MarginBottom = 0;
  PaperName.clear();
}

std::vector<TPrinterDef> PrinterList() {
  bool custom, cups;
  std::vector<TPrinterDef> added;
  {
    std::lock_guard<std::mutex> lock(gLock);
    custom = gCustom;
    cups = gUseCUPS;
    added = gAdded;
  }
  std::string queueDefault;
  std::vector<TPrinterDef> queues;
  if (cups) queues = PrintQueues(queueDefault);
  std::vector<TPrinterDef> list;
  // Once test printers are added, they come first, followed by the queues, and there is no PDF
  // printer. After ClearPrinters with nothing added, only the queues remain, so with
  // UseCUPS(false) the list is empty and FindPrinter fails.
  if (custom && !added.empty()) {
    list = added;
    for (const TPrinterDef& q : queues) list.push_back(q);
    return list;
  }
  // The print system's default first, then its other queues, then "PDF".
  for (const TPrinterDef& q : queues)
    if (q.Name == queueDefault) list.push_back(q);
  for (const TPrinterDef& q : queues)
    if (q.Name != queueDefault) list.push_back(q);
  if (!custom) list.push_back(VirtualPDF());
  return list;
}

// An empty name takes the first printer; otherwise the first exact match wins when names repeat.
bool FindPrinter(const std::string& Name, TPrinterDef& Out) {
  const std::vector<TPrinterDef> list = PrinterList();
  if (list.empty()) return false;
  if (Name.empty()) {
    Out = list.front();
    return true;
  }
  for (const TPrinterDef& p : list)
    if (p.Name == Name) {
      Out = p;
      return true;
    }
  return false;
}

}  // namespace vxgdi

namespace VXHeadless {

void ClearPrinters() {
  std::lock_guard<std::mutex> lock(gLock);
  gCustom = true;
  gAdded.clear();
}

void AddPDFPrinter(const std::string& Name, const std::string& FileName, double PaperWidthInches,
                   double PaperHeightInches, int Dpi) {
  TPrinterDef p;
  p.Name = Name;
  p.Kind = TPrinterKind::PDFFile;
  p.FileName = FileName;
  p.PaperWidth = PaperWidthInches;
  p.PaperHeight = PaperHeightInches;
  p.Dpi = std::max(1, Dpi);
  // The usual papers, its own among them.
  p.Papers = vxgdi::UsualPapers();
  bool listed = false;
  for (const vxgdi::TPaperDef& d : p.Papers)
    if (std::abs(d.Width - p.PaperWidth) < 0.02 && std::abs(d.Height - p.PaperHeight) < 0.02) {
      p.PaperName = d.Name;
      listed = true;
    }
  // An unlisted size goes first in Papers, so UsePaper can return to it with its margins.
  if (!listed) p.Papers.insert(p.Papers.begin(), vxgdi::TPaperDef{"", p.PaperWidth, p.PaperHeight});
  std::lock_guard<std::mutex> lock(gLock);
  gCustom = true;
  gAdded.push_back(p);
}

void UseCUPS(bool On) {
  std::lock_guard<std::mutex> lock(gLock);
  gUseCUPS = On;
}

void AddIPPPrinter(const std::string& Name, const std::string& URI) {
  TPrinterDef p;
  p.Name = Name;
  p.Kind = TPrinterKind::PrintQueue;
  p.URI = URI;
  // Fills in the queue's details before the lock is taken.
  vxgdi::PrintQueueDetails(p);
  std::lock_guard<std::mutex> lock(gLock);
  gCustom = true;
  gAdded.push_back(p);
}

void ResetPrinters() {
  std::lock_guard<std::mutex> lock(gLock);
  gCustom = false;
  // Restores the defaults: queues on and no test printers, so the PDF printer comes back.
  gUseCUPS = true;
  gAdded.clear();
}

}  // namespace VXHeadless
