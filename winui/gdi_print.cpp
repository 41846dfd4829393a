// Printers and printer DCs over a cairo PDF surface.
#include "winui/gdi_print.h"

#include <cairo-pdf.h>
#include <cairo.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "winui/font_face.h"
#include "winui/gdi_internal.h"
#include "winui/gdi_page.h"
#include "winui/win_metrics.h"
#include "winui/gdi_printers.h"
#include "winui/headless.h"

namespace {

using vxgdi::TPrinterDef;

// Turns a printer DC into a PDF document. CreateDCW builds a PrintJob, hangs it on a memory DC's
// Page so pens, brushes and text reach it through the PageSink methods, and files it in a table
// keyed by the HDC. StartDocW opens a cairo PDF surface whose bytes stream into the job. Each
// StartPage sets up device-pixel drawing and each EndPage emits the page. EndDoc either writes the
// bytes to a file or hands them to the print queue, and AbortDoc drops them. Calls must follow
// CreateDCW, StartDocW, StartPage and EndPage pairs, EndDoc or AbortDoc, then ReleasePrinterDC;
// out-of-order calls return SP_ERROR.
void SetColor(cairo_t* Cr, COLORREF C) {
  cairo_set_source_rgb(Cr, (C & 0xFF) / 255.0, ((C >> 8) & 0xFF) / 255.0, ((C >> 16) & 0xFF) / 255.0);
}

// A document on its way: the PDF bytes so far and the page being drawn.
struct PrintJob : vxgdi::PageSink {
  // A copy of the listed printer, so CreateDCW can change its paper and source without touching
  // the printer list.
  TPrinterDef Printer;
  // Only portrait or landscape is ever stored; landscape swaps the paper sides and turns the
  // margins below.
  short Orientation = DMORIENT_PORTRAIT;
  int Copies = 1;
  std::string Title;
  std::string Output;  // a file named by StartDocW
  // The PDF so far, appended by AppendBytes as cairo writes and swapped out by EndDoc.
  std::string Bytes;
  // Surface and Cr exist only between a successful StartDocW and EndDoc, AbortDoc or Drop.
  cairo_surface_t* Surface = nullptr;
  cairo_t* Cr = nullptr;
  bool InDoc = false;
  bool InPage = false;
  // Counted by EndPage; EndDoc refuses a document with no pages.
  int Pages = 0;

  ~PrintJob() { Drop(); }
  // Destroys the context before its surface and discards the partial document; Title, Output and
  // Pages are left as they are.
  void Drop() {
    if (Cr) cairo_destroy(Cr);
    if (Surface) cairo_surface_destroy(Surface);
    Cr = nullptr;
    Surface = nullptr;
    InDoc = InPage = false;
    Bytes.clear();
  }
  // A quarter turn: in landscape the page's left margin is the paper's top one, and so on round.
  // For example, 8.5 x 11 in with MarginTop 0.5 gives PaperW 11 and MarginL 0.5.
  bool Landscape() const { return Orientation == DMORIENT_LANDSCAPE; }
  // Paper and margins as the page lies, in inches.
  double PaperW() const { return Landscape() ? Printer.PaperHeight : Printer.PaperWidth; }
  double PaperH() const { return Landscape() ? Printer.PaperWidth : Printer.PaperHeight; }
  double MarginL() const { return Landscape() ? Printer.MarginTop : Printer.MarginLeft; }
  double MarginT() const { return Landscape() ? Printer.MarginRight : Printer.MarginTop; }
  double MarginR() const { return Landscape() ? Printer.MarginBottom : Printer.MarginRight; }
  double MarginB() const { return Landscape() ? Printer.MarginLeft : Printer.MarginBottom; }
  // Rounded to the nearest pixel: 0.25 in at 600 dpi is 150.
  int Px(double Inches) const { return int(std::llrint(Inches * Printer.Dpi)); }

  // ---- the page's vector drawing (device pixels) ----
  // Starts a drawing: false when no page is open; with a clip region, what
  // follows is cut to it until End.
  bool Begin(const vxgdi::Region* Clip) {
    // The save lets End undo the clip and any transform, and the new path drops anything left from
    // earlier drawing. The clip rectangles are in device pixels, since StartPage set that as user
    // space.
    if (!InPage || !Cr) return false;
    cairo_save(Cr);
    cairo_new_path(Cr);
    if (Clip) {
      for (const RECT& r : Clip->Rects()) cairo_rectangle(Cr, r.left, r.top, r.right - r.left, r.bottom - r.top);
      cairo_clip(Cr);
    }
    return true;
  }
  // Must pair with each Begin that returned true.
  void End() { cairo_restore(Cr); }

  void FillArea(const vxgdi::Region& Area, COLORREF Color, const vxgdi::Region* Clip) override {
    // An empty area returns before Begin, so no save is left unmatched.
    if (Area.Empty() || !Begin(Clip)) return;
    for (const RECT& r : Area.Rects()) cairo_rectangle(Cr, r.left, r.top, r.right - r.left, r.bottom - r.top);
    SetColor(Cr, Color);
    cairo_fill(Cr);
    End();
  }

  void Run(int x0, int y0, int x1, int y1, COLORREF Color, const vxgdi::Region* Clip) override {
    if (!Begin(Clip)) return;
    SetColor(Cr, Color);
    // Both ends are inclusive: (3,5) to (7,5) fills x 3..8 by y 5..6, five pixels.
    if (x0 == x1 || y0 == y1) {
      // A row or a column of pixels: exactly its rectangle.
      cairo_rectangle(Cr, std::min(x0, x1), std::min(y0, y1), std::abs(x1 - x0) + 1, std::abs(y1 - y0) + 1);
      cairo_fill(Cr);
    } else {
      // From the first pixel's centre to the last one's, half a pixel beyond
      // each.
      cairo_set_line_width(Cr, 1);
      cairo_set_line_cap(Cr, CAIRO_LINE_CAP_SQUARE);
      cairo_move_to(Cr, x0 + 0.5, y0 + 0.5);
      cairo_line_to(Cr, x1 + 0.5, y1 + 0.5);
      cairo_stroke(Cr);
    }
    End();
  }

  void Stroke(const std::vector<std::vector<POINT>>& Paths, const std::vector<bool>& Closed, int Width,
              COLORREF Color, const vxgdi::Region* Clip) override {
    if (!Begin(Clip)) return;
    // The pen's dot reaches Width / 2 (rounded down) above and left of its
    // point: an odd width is centred on the pixel's middle, an even one on
    // its corner.
    const double c = Width % 2 ? 0.5 : 0;
    for (size_t i = 0; i < Paths.size(); ++i) {
      const auto& p = Paths[i];
      if (p.empty()) continue;
      cairo_move_to(Cr, p[0].x + c, p[0].y + c);
      for (size_t k = 1; k < p.size(); ++k) cairo_line_to(Cr, p[k].x + c, p[k].y + c);
      // A lone point becomes a zero-length segment, which round caps draw as a dot of the pen's
      // width.
      if (p.size() == 1) cairo_line_to(Cr, p[0].x + c, p[0].y + c);
      // Paths beyond the end of Closed count as open, and closing needs at least three points.
      if (i < Closed.size() && Closed[i] && p.size() > 2) cairo_close_path(Cr);
    }
    SetColor(Cr, Color);
    cairo_set_line_width(Cr, Width);
    cairo_set_line_cap(Cr, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_join(Cr, CAIRO_LINE_JOIN_ROUND);
    // All paths go in one stroke, so where they overlap the color is the same as elsewhere.
    cairo_stroke(Cr);
    End();
  }

  void Text(const vxgdi::PageText& T, const vxgdi::Region* Clip) override {
    if (!T.Face || !Begin(Clip)) return;
    // Device y runs down, so rotating by -Angle turns the text frame counter-clockwise on the
    // page.
    cairo_translate(Cr, T.Ox, T.Oy);
    if (T.Angle != 0) cairo_rotate(Cr, -T.Angle);
    // The cell is filled first so the glyphs and bars land on top of it.
    if (T.Opaque) {
      cairo_rectangle(Cr, T.Cell.left, T.Cell.top, T.Cell.right - T.Cell.left, T.Cell.bottom - T.Cell.top);
      SetColor(Cr, T.Back);
      cairo_fill(Cr);
    }
    SetColor(Cr, T.Color);
    if (!T.Glyphs.empty()) {
      cairo_set_font_face(Cr, T.Face->Face());
      // The size is in device pixels, because user space is device pixels here.
      cairo_set_font_size(Cr, T.Face->PixelSize());
      // Outlines as the face draws them; the positions are GDI's.
      cairo_font_options_t* o = cairo_font_options_create();
      // With hinting off, cairo does not snap outlines or advances; the glyphs carry GDI's
      // positions.
      cairo_font_options_set_hint_style(o, CAIRO_HINT_STYLE_NONE);
      cairo_font_options_set_hint_metrics(o, CAIRO_HINT_METRICS_OFF);
      cairo_set_font_options(Cr, o);
      cairo_font_options_destroy(o);
      // One cluster per character, so that the page's text reads back.
      std::vector<cairo_text_cluster_t> clusters;
      size_t at = 0;
      // The byte length of each UTF-8 character comes from its lead byte, and each character maps
      // to one glyph. For example, "é" (lead 0xC3) is two bytes. A stray continuation byte counts
      // as one, and a sequence cut short by the end of Text is clamped.
      while (at < T.Text.size() && clusters.size() < T.Glyphs.size()) {
        const unsigned char b = static_cast<unsigned char>(T.Text[at]);
        size_t n = b < 0x80 ? 1 : b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
        n = std::min(n, T.Text.size() - at);
        clusters.push_back(cairo_text_cluster_t{int(n), 1});
        at += n;
      }
      // Text is attached only when each glyph got exactly one character and every byte is used.
      // "ab" with three glyphs falls back to plain glyphs.
      if (clusters.size() == T.Glyphs.size() && at == T.Text.size())
        cairo_show_text_glyphs(Cr, T.Text.data(), int(T.Text.size()), T.Glyphs.data(), int(T.Glyphs.size()),
                               clusters.data(), int(clusters.size()), cairo_text_cluster_flags_t(0));
      else
        cairo_show_glyphs(Cr, T.Glyphs.data(), int(T.Glyphs.size()));
    }
    // The bars use T.Color, set above; when there are no bars the fill has an empty path and draws
    // nothing.
    for (const RECT& r : T.Bars) cairo_rectangle(Cr, r.left, r.top, r.right - r.left, r.bottom - r.top);
    cairo_fill(Cr);
    End();
  }
};

// The documents of the printer DCs. Never destroyed: a printer object held
// in a static (the application's printer object of the GUI layer) deletes
// its DC when the program ends, after the statics of this file may be gone.
struct TJobTable {
  std::mutex Lock;
  // The table and each printer DC's Page share the job; either may hold the last reference.
  std::map<HDC, std::shared_ptr<PrintJob>> Jobs;
};
TJobTable& JobTable() {
  static auto* table = new TJobTable();
  return *table;
}

// Returns a copy of the pointer so the job stays alive while the caller uses it, even if
// ReleasePrinterDC runs meanwhile. Null for DCs that are not printers.
std::shared_ptr<PrintJob> FindJob(HDC hdc) {
  TJobTable& t = JobTable();
  std::lock_guard<std::mutex> lock(t.Lock);
  auto it = t.Jobs.find(hdc);
  return it == t.Jobs.end() ? nullptr : it->second;
}

// cairo's write callback; Closure is the job given to cairo_pdf_surface_create_for_stream. It
// always reports success.
cairo_status_t AppendBytes(void* Closure, const unsigned char* Data, unsigned int Length) {
  static_cast<PrintJob*>(Closure)->Bytes.append(reinterpret_cast<const char*>(Data), Length);
  return CAIRO_STATUS_SUCCESS;
}

// The file appears whole or not at all: a temporary name in its folder,
// renamed when written.
bool WriteWhole(const std::string& FileName, const std::string& Bytes) {
  // The temporary file sits next to the target so that rename can replace it. The process id keeps
  // two processes from sharing the same temporary name.
  const std::string tmp = FileName + ".~" + std::to_string(::getpid()) + ".tmp";
  {
    std::ofstream f(tmp, std::ios::binary | std::ios::trunc);
    if (!f) return false;
    f.write(Bytes.data(), std::streamsize(Bytes.size()));
    f.flush();
    if (!f) {
      f.close();
      std::remove(tmp.c_str());
      return false;
    }
  }
  if (std::rename(tmp.c_str(), FileName.c_str()) != 0) {
    std::remove(tmp.c_str());
    return false;
  }
  return true;
}

// A title as a file name: no folder separators or control characters.
std::string FileTitle(const std::string& Title) {
  std::string s;
  // Bytes of 128 and above are kept, so UTF-8 titles survive: "a/b" becomes "a_b".
  for (char c : Title) s += (c == '/' || (unsigned char)c < 32) ? '_' : c;
  // Names that are empty or refer to a folder become "Document".
  if (s.empty() || s == "." || s == "..") s = "Document";
  return s;
}

}  // namespace

// Driver and Port are ignored, and a null Device looks up the empty name, which FindPrinter
// answers with the first printer. DEVMODE fields count only when their dmFields bit is set. Paper
// needs both the width and length bits, and the source is a 1-based index: with 3 sources, 2 picks
// Sources[1], while 0 or 4 keeps the printer's own.
HDC CreateDCW(LPCWSTR /*Driver*/, LPCWSTR Device, LPCWSTR /*Port*/, const DEVMODEW* DevMode) {
  TPrinterDef def;
  if (!vxgdi::FindPrinter(Device ? std::string(Device) : std::string(), def)) return nullptr;
  auto job = std::make_shared<PrintJob>();
  job->Printer = def;
  if (DevMode) {
    if ((DevMode->dmFields & DM_ORIENTATION) &&
        (DevMode->dmOrientation == DMORIENT_PORTRAIT || DevMode->dmOrientation == DMORIENT_LANDSCAPE))
      job->Orientation = DevMode->dmOrientation;
    if ((DevMode->dmFields & DM_COPIES) && DevMode->dmCopies > 0) job->Copies = DevMode->dmCopies;
    if ((DevMode->dmFields & DM_PAPERWIDTH) && (DevMode->dmFields & DM_PAPERLENGTH))
      job->Printer.UsePaper(DevMode->dmPaperWidth, DevMode->dmPaperLength);
    if ((DevMode->dmFields & DM_DEFAULTSOURCE) && DevMode->dmDefaultSource > 0 &&
        size_t(DevMode->dmDefaultSource) <= job->Printer.Sources.size())
      job->Printer.Source = job->Printer.Sources[size_t(DevMode->dmDefaultSource) - 1];
  }
  // A memory DC carries ordinary GDI drawing; the job is attached under the GDI lock and then
  // filed. If the DC cannot be made, the job is discarded.
  HDC dc = CreateCompatibleDC(nullptr);
  if (!dc) return nullptr;
  {
    // Pens, brushes and text go to the job's pages.
    std::lock_guard<std::recursive_mutex> gdi(vxgdi::Lock());
    if (vxgdi::DC* d = vxgdi::FindDC(dc)) d->Page = job;
  }
  TJobTable& t = JobTable();
  std::lock_guard<std::mutex> lock(t.Lock);
  t.Jobs[dc] = job;
  return dc;
}

// Fails on a non-printer DC or while a document is already open. The surface is sized in points
// (inches times 72), and the job's raw pointer is the stream closure, which is valid because Drop
// or EndDoc destroys the surface before the job goes.
int StartDocW(HDC hdc, const DOCINFOW* DocInfo) {
  auto job = FindJob(hdc);
  if (!job || job->InDoc) return SP_ERROR;
  job->Title = DocInfo && DocInfo->lpszDocName ? DocInfo->lpszDocName : "";
  job->Output = DocInfo && DocInfo->lpszOutput ? DocInfo->lpszOutput : "";
  job->Bytes.clear();
  job->Surface = cairo_pdf_surface_create_for_stream(AppendBytes, job.get(), job->PaperW() * 72, job->PaperH() * 72);
  if (cairo_surface_status(job->Surface) != CAIRO_STATUS_SUCCESS) {
    job->Drop();
    return SP_ERROR;
  }
  // The title becomes PDF metadata only when non-empty.
  if (!job->Title.empty()) cairo_pdf_surface_set_metadata(job->Surface, CAIRO_PDF_METADATA_TITLE, job->Title.c_str());
  job->Cr = cairo_create(job->Surface);
  job->InDoc = true;
  job->Pages = 0;
  return 1;
}

int StartPage(HDC hdc) {
  auto job = FindJob(hdc);
  if (!job || !job->InDoc || job->InPage) return SP_ERROR;
  // The page size is set before anything is drawn on the new page.
  cairo_pdf_surface_set_size(job->Surface, job->PaperW() * 72, job->PaperH() * 72);
  // Device pixels from the printable area's corner.
  cairo_identity_matrix(job->Cr);
  const double k = 72.0 / job->Printer.Dpi;
  cairo_scale(job->Cr, k, k);
  cairo_translate(job->Cr, job->Px(job->MarginL()), job->Px(job->MarginT()));
  job->InPage = true;
  return 1;
}

int EndPage(HDC hdc) {
  auto job = FindJob(hdc);
  if (!job || !job->InPage) return SP_ERROR;
  // Emits the page; the next StartPage resets the transform anyway.
  cairo_show_page(job->Cr);
  job->InPage = false;
  ++job->Pages;
  return 1;
}

// An open page is ended first, and the context goes before the surface is finished. Finishing
// flushes the last bytes through AppendBytes, so the status is read after it.
int EndDoc(HDC hdc) {
  auto job = FindJob(hdc);
  if (!job || !job->InDoc) return SP_ERROR;
  if (job->InPage) EndPage(hdc);
  cairo_destroy(job->Cr);
  job->Cr = nullptr;
  cairo_surface_finish(job->Surface);
  const bool ok = cairo_surface_status(job->Surface) == CAIRO_STATUS_SUCCESS;
  cairo_surface_destroy(job->Surface);
  job->Surface = nullptr;
  job->InDoc = false;
  std::string bytes;
  bytes.swap(job->Bytes);
  // The bytes are already moved out of the job, so a failure here loses the document and leaves
  // the DC ready for a new StartDocW.
  if (!ok || job->Pages == 0) return SP_ERROR;
  // The file is lpszOutput if given, else the printer's FileName, else the sanitised title plus
  // ".pdf" in the current folder. Any lpszOutput writes a file even for a queue printer.
  if (!job->Output.empty() || job->Printer.Kind == vxgdi::TPrinterKind::PDFFile) {
    std::string name = job->Output;
    if (name.empty()) name = job->Printer.FileName;
    if (name.empty()) name = FileTitle(job->Title) + ".pdf";
    return WriteWhole(name, bytes) ? 1 : SP_ERROR;
  }
  return vxgdi::SendToPrintQueue(job->Printer, job->Title, bytes, job->Copies,
                                 job->Orientation == DMORIENT_LANDSCAPE)
             ? 1
             : SP_ERROR;
}

int AbortDoc(HDC hdc) {
  auto job = FindJob(hdc);
  if (!job || !job->InDoc) return SP_ERROR;
  // Nothing is written or sent.
  job->Drop();
  return 1;
}

// Returns -1 for an unknown printer. Without DM_OUT_BUFFER, or with no Output, it returns 1 and
// writes nothing. Defaults come from the printer: 8.5 in is 2159 tenths of a millimetre. The
// device name keeps at most 31 bytes, and the zeroed array terminates it. The source is the
// 1-based position of the printer's current Source, or 0 if it matches none. Unlike CreateDCW,
// Input may set source 0 here.
LONG DocumentPropertiesW(HWND, HANDLE, LPCWSTR DeviceName, DEVMODEW* Output, const DEVMODEW* Input, DWORD fMode) {
  TPrinterDef def;
  if (!vxgdi::FindPrinter(DeviceName ? std::string(DeviceName) : std::string(), def)) return -1;
  if (fMode == 0) return LONG(sizeof(DEVMODEW));
  if (!(fMode & DM_OUT_BUFFER) || !Output) return 1;
  DEVMODEW dm;
  std::strncpy(dm.dmDeviceName, def.Name.c_str(), CCHDEVICENAME - 1);
  dm.dmFields = DM_ORIENTATION | DM_PAPERLENGTH | DM_PAPERWIDTH | DM_COPIES | DM_PRINTQUALITY | DM_YRESOLUTION;
  dm.dmPaperWidth = short(std::llrint(def.PaperWidth * 254));
  dm.dmPaperLength = short(std::llrint(def.PaperHeight * 254));
  dm.dmPrintQuality = short(def.Dpi);
  dm.dmYResolution = short(def.Dpi);
  for (size_t i = 0; i < def.Sources.size(); ++i)
    if (def.Sources[i] == def.Source) dm.dmDefaultSource = short(i + 1);
  if (!def.Sources.empty()) dm.dmFields |= DM_DEFAULTSOURCE;
  if ((fMode & DM_IN_BUFFER) && Input) {
    if ((Input->dmFields & DM_ORIENTATION) &&
        (Input->dmOrientation == DMORIENT_PORTRAIT || Input->dmOrientation == DMORIENT_LANDSCAPE))
      dm.dmOrientation = Input->dmOrientation;
    if ((Input->dmFields & DM_COPIES) && Input->dmCopies > 0) dm.dmCopies = Input->dmCopies;
    if ((Input->dmFields & DM_PAPERWIDTH) && (Input->dmFields & DM_PAPERLENGTH) && Input->dmPaperWidth > 0 &&
        Input->dmPaperLength > 0) {
      dm.dmPaperWidth = Input->dmPaperWidth;
      dm.dmPaperLength = Input->dmPaperLength;
    }
    if ((Input->dmFields & DM_DEFAULTSOURCE) && Input->dmDefaultSource >= 0 &&
        size_t(Input->dmDefaultSource) <= def.Sources.size()) {
      dm.dmDefaultSource = Input->dmDefaultSource;
      dm.dmFields |= DM_DEFAULTSOURCE;
    }
  }
  *Output = dm;
  return 1;
}

// Flags and Name are ignored. Need covers the records plus each name and its zero, so "PDF" and
// "Lab" need two records plus 8 bytes. *pcbNeeded is set even when the buffer is too small.
BOOL EnumPrintersW(DWORD, LPCWSTR, DWORD Level, BYTE* Buffer, DWORD cbBuf, DWORD* pcbNeeded, DWORD* pcReturned) {
  if (Level != 4 || !pcbNeeded || !pcReturned) return FALSE;
  const std::vector<TPrinterDef> list = vxgdi::PrinterList();
  size_t need = list.size() * sizeof(PRINTER_INFO_4W);
  for (const TPrinterDef& p : list) need += p.Name.size() + 1;
  *pcbNeeded = DWORD(need);
  *pcReturned = 0;
  if (!Buffer || cbBuf < need) return FALSE;
  auto* rec = reinterpret_cast<PRINTER_INFO_4W*>(Buffer);
  // Names go right after the record array, and each record points into Buffer, so Buffer must
  // outlive them.
  char* text = reinterpret_cast<char*>(Buffer + list.size() * sizeof(PRINTER_INFO_4W));
  for (size_t i = 0; i < list.size(); ++i) {
    std::memcpy(text, list[i].Name.c_str(), list[i].Name.size() + 1);
    rec[i].pPrinterName = text;
    rec[i].pServerName = nullptr;
    rec[i].Attributes = 0;
    text += list[i].Name.size() + 1;
  }
  *pcReturned = DWORD(list.size());
  return TRUE;
}

// The default is the first printer of the list. The count includes the terminator: "PDF" needs 4.
BOOL GetDefaultPrinterW(LPWSTR Buffer, DWORD* pcchBuffer) {
  if (!pcchBuffer) return FALSE;
  TPrinterDef def;
  if (!vxgdi::FindPrinter("", def)) return FALSE;
  const DWORD need = DWORD(def.Name.size() + 1);
  if (!Buffer || *pcchBuffer < need) {
    *pcchBuffer = need;
    return FALSE;
  }
  std::memcpy(Buffer, def.Name.c_str(), need);
  *pcchBuffer = need;
  return TRUE;
}

namespace vxgdi {

// Answers come from the job's settings, so they hold before StartDocW too. The printable area is
// paper minus margins as the page lies: A4 portrait with 0.25 in side margins at 600 dpi gives
// 7.77 in, HORZRES 4661 and HORZSIZE 197. Unknown indices give 0 but still return true.
bool PrinterDeviceCaps(HDC hdc, int Index, int& Value) {
  auto job = FindJob(hdc);
  if (!job) return false;
  const PrintJob& j = *job;
  const double aw = j.PaperW() - j.MarginL() - j.MarginR(), ah = j.PaperH() - j.MarginT() - j.MarginB();
  switch (Index) {
    case HORZRES: Value = j.Px(aw); break;
    case VERTRES: Value = j.Px(ah); break;
    case HORZSIZE: Value = int(std::llrint(aw * 25.4)); break;
    case VERTSIZE: Value = int(std::llrint(ah * 25.4)); break;
    case LOGPIXELSX:
    case LOGPIXELSY: Value = j.Printer.Dpi; break;
    case PHYSICALWIDTH: Value = j.Px(j.PaperW()); break;
    case PHYSICALHEIGHT: Value = j.Px(j.PaperH()); break;
    case PHYSICALOFFSETX: Value = j.Px(j.MarginL()); break;
    case PHYSICALOFFSETY: Value = j.Px(j.MarginT()); break;
    case BITSPIXEL: Value = 24; break;
    case PLANES: Value = 1; break;
    case NUMCOLORS: Value = -1; break;
    default: Value = 0; break;
  }
  return true;
}

bool PrinterStretchDIBits(HDC hdc, int xDest, int yDest, int DestWidth, int DestHeight, int xSrc, int ySrc,
                          int SrcWidth, int SrcHeight, const Bitmap& Src, BOOL& Ok) {
  auto job = FindJob(hdc);
  if (!job) return false;
  Ok = FALSE;
  // With no page open, or a zero extent, nothing is drawn and Ok stays FALSE; true still says the
  // DC was a printer.
  if (!job->InPage || SrcWidth == 0 || SrcHeight == 0 || DestWidth == 0 || DestHeight == 0) return true;
  // The source rectangle, normalised and cut to the DIB.
  int sx = std::min(xSrc, xSrc + SrcWidth), sy = std::min(ySrc, ySrc + SrcHeight);
  int sw = std::abs(SrcWidth), sh = std::abs(SrcHeight);
  const int cx1 = std::max(sx, 0), cy1 = std::max(sy, 0);
  const int cx2 = std::min(sx + sw, Src.Width), cy2 = std::min(sy + sh, Src.Height);
  if (cx1 >= cx2 || cy1 >= cy2) {
    Ok = TRUE;
    return true;
  }
  cairo_surface_t* img = cairo_image_surface_create(CAIRO_FORMAT_RGB24, cx2 - cx1, cy2 - cy1);
  if (cairo_surface_status(img) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(img);
    return true;
  }
  cairo_surface_flush(img);
  unsigned char* data = cairo_image_surface_get_data(img);
  const int stride = cairo_image_surface_get_stride(img);
  for (int y = cy1; y < cy2; ++y) {
    auto* row = reinterpret_cast<uint32_t*>(data + size_t(y - cy1) * size_t(stride));
    for (int x = cx1; x < cx2; ++x) {
      const COLORREF c = Src.Get(x, y);
      // COLORREF keeps red in the low byte, while cairo's RGB24 keeps it in bits 16-23, so red and
      // blue swap.
      row[x - cx1] = (uint32_t(c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF);
    }
  }
  cairo_surface_mark_dirty(img);
  // Source pixels onto the destination rectangle; a negative extent on one
  // side mirrors.
  const double kx = double(DestWidth) / SrcWidth, ky = double(DestHeight) / SrcHeight;
  cairo_t* cr = job->Cr;
  cairo_save(cr);
  cairo_rectangle(cr, std::min(xDest, xDest + DestWidth), std::min(yDest, yDest + DestHeight), std::abs(DestWidth),
                  std::abs(DestHeight));
  cairo_clip(cr);
  cairo_translate(cr, xDest, yDest);
  cairo_scale(cr, kx, ky);
  cairo_translate(cr, -xSrc, -ySrc);
  // The image is placed at its own corner in source coordinates, and nearest filtering keeps
  // scaled pixels square.
  cairo_set_source_surface(cr, img, cx1, cy1);
  cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_NEAREST);
  cairo_rectangle(cr, cx1, cy1, cx2 - cx1, cy2 - cy1);
  cairo_fill(cr);
  cairo_restore(cr);
  cairo_surface_destroy(img);
  Ok = TRUE;
  return true;
}

// The job leaves the table under the lock, and the local pointer keeps it until after the lock is
// released. So if this was the last reference, Drop's cairo calls run outside the table lock.
void ReleasePrinterDC(HDC hdc) {
  std::shared_ptr<PrintJob> job;
  {
    TJobTable& t = JobTable();
    std::lock_guard<std::mutex> lock(t.Lock);
    auto it = t.Jobs.find(hdc);
    if (it == t.Jobs.end()) return;
    job = it->second;
    t.Jobs.erase(it);
  }
}

}  // namespace vxgdi
