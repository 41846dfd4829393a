// The list of printers behind the printer functions of gdi_print.h.
#pragma once

#include <string>
#include <vector>

namespace vxgdi {

enum class TPrinterKind { PDFFile, PrintQueue };

// A paper a printer takes: its name (the print system's), its size and
// hardware margins in inches as it stands upright.
struct TPaperDef {
  std::string Name;
  double Width = 0, Height = 0;
  double MarginLeft = 0, MarginTop = 0, MarginRight = 0, MarginBottom = 0;
};

// A printer: its paper and hardware margins in inches as it stands upright,
// its resolution in dots per inch; the papers it takes and its paper
// sources (none listed: only its paper, from its one source).
struct TPrinterDef {
  std::string Name;
  TPrinterKind Kind = TPrinterKind::PDFFile;
  std::string FileName;  // PDF file printers: the output ("" = <title>.pdf)
  std::string URI;       // print queues reached by address ("" = by name)
  double PaperWidth = 8.27, PaperHeight = 11.69;
  double MarginLeft = 0, MarginTop = 0, MarginRight = 0, MarginBottom = 0;
  int Dpi = 600;
  std::vector<TPaperDef> Papers;
  std::vector<std::string> Sources;
  std::string PaperName;  // the print system's name of the paper in use
  std::string Source;     // the source in use ("" = the printer's choice)
  // Takes the paper of that size (tenths of a millimetre, upright) when
  // the printer lists it, else that size with no margins.
  void UsePaper(int WidthTenthsMM, int LengthTenthsMM);
};

// The usual papers of the PDF printer.
std::vector<TPaperDef> UsualPapers();
// A paper's name for a person: "A4 (210 x 297 mm)".
std::string PaperCaption(const TPaperDef& Paper);

// The printers, the default one first.
std::vector<TPrinterDef> PrinterList();
// The printer of that name ("" = the default); false when there is none.
bool FindPrinter(const std::string& Name, TPrinterDef& Out);
// Paper, printable area and resolution of a print queue from the print
// system (kept as they are when it does not answer).
void PrintQueueDetails(TPrinterDef& Printer);
// Hands a finished PDF document to a print queue; false when it was refused.
// The paper and source in use (PaperName, Source) go with the job.
bool SendToPrintQueue(const TPrinterDef& Printer, const std::string& Title, const std::string& Pdf, int Copies,
                      bool Landscape);

}  // namespace vxgdi
