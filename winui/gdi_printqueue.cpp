// The print system's queues (CUPS): listed with their default media,
// printable area and resolution; documents go to them as PDF jobs.
//
// The print system's library is opened at the first call that needs it, not
// at start-up: a program that never prints does not load it and the twenty
// libraries it needs. Without it there are no queues and nothing is sent.
#include <cups/cups.h>
#include <dlfcn.h>

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

#include "winui/gdi_printers.h"

namespace {

// Each connect and each enumeration waits at most this many milliseconds, so a queue that does not
// answer delays a listing or a job by seconds, not indefinitely.
constexpr int kTimeoutMs = 2000;

// One list of every print-system function this file calls, expanded twice below: once to declare a
// pointer member of the function's own type, once to look it up by name; a function not listed
// here has no member to call through.
#define VX_CUPS_FUNCTIONS(X)                                                                                      \
  X(cupsCopyDest) X(cupsGetDestWithURI) X(cupsAddOption) X(cupsGetNamedDest) X(cupsConnectDest)                   \
  X(cupsCopyDestInfo) X(cupsGetDestMediaDefault) X(cupsFindDestDefault) X(ippGetResolution) X(cupsFreeDestInfo)  \
  X(httpClose) X(cupsEnumDests) X(cupsFreeDests) X(cupsCreateDestJob) X(cupsStartDestDocument)                   \
  X(cupsWriteRequestData) X(cupsFinishDestDocument) X(cupsCancelDestJob) X(cupsFreeOptions)                    \
  X(cupsGetDestMediaCount) X(cupsGetDestMediaByIndex) X(cupsFindDestSupported) X(ippGetCount) X(ippGetString)

// The library's functions, all of them or none.
struct TCupsLibrary {
#define VX_CUPS_MEMBER(Name) decltype(&::Name) Name = nullptr;
  VX_CUPS_FUNCTIONS(VX_CUPS_MEMBER)
#undef VX_CUPS_MEMBER
  bool Loaded = false;

  // Binds every listed symbol from the shared library; if the library is missing or any one symbol
  // is absent, the handle is closed and Loaded stays false, so callers check only Loaded, never
  // single pointers.
  TCupsLibrary() {
    // RTLD_NOW resolves all symbols before dlopen returns, so a missing dependency fails here;
    // RTLD_LOCAL keeps the library's symbols out of the global namespace.
    void* h = dlopen("libcups.so.2", RTLD_NOW | RTLD_LOCAL);
    if (h == nullptr) return;
    bool ok = true;
#define VX_CUPS_BIND(Name)                                                  \
  Name = reinterpret_cast<decltype(&::Name)>(dlsym(h, #Name)); \
  ok = ok && Name != nullptr;
    VX_CUPS_FUNCTIONS(VX_CUPS_BIND)
#undef VX_CUPS_BIND
    if (!ok) {
      dlclose(h);
      return;
    }
    Loaded = true;  // kept open until the process ends
  }
};

#undef VX_CUPS_FUNCTIONS

// Opened once, by the first caller.
const TCupsLibrary& Cups() {
  // A function-local static is built once, on first use, and C++ makes that initialisation
  // thread-safe, so concurrent first callers wait for a single dlopen.
  static const TCupsLibrary library;
  return library;
}

// Accumulator for cupsEnumDests: Dests is the array cupsCopyDest grows and Count its length; the
// two are freed together with cupsFreeDests.
struct TEnum {
  int Count = 0;
  cups_dest_t* Dests = nullptr;
};

// Called once per destination found; removed ones are skipped, the rest are copied in with
// cupsCopyDest, which returns the new count, and returning 1 lets the enumeration go on.
int CollectDest(void* UserData, unsigned Flags, cups_dest_t* Dest) {
  auto* e = static_cast<TEnum*>(UserData);
  if (!(Flags & CUPS_DEST_FLAGS_REMOVED)) e->Count = Cups().cupsCopyDest(Dest, e->Count, &e->Dests);
  return 1;
}

// The destination of a printer: by address, else by name.
cups_dest_t* DestOf(const vxgdi::TPrinterDef& P) {
  if (!P.URI.empty()) {
    cups_dest_t* d = Cups().cupsGetDestWithURI(P.Name.c_str(), P.URI.c_str());
    // Connecting goes to the printer's own address.
    if (d) d->num_options = Cups().cupsAddOption("printer-uri-supported", P.URI.c_str(), d->num_options, &d->options);
    return d;
  }
  // Looked up on the default server; null when no queue has that name. Either way the caller frees
  // a non-null result with cupsFreeDests(1, d).
  return Cups().cupsGetNamedDest(CUPS_HTTP_DEFAULT, P.Name.c_str(), nullptr);
}

// Fills P from the queue's own answers; each field changes only when the queue reports a usable
// value, so values the caller set beforehand survive a queue that is silent, and a failed
// connection leaves P untouched.
void Details(cups_dest_t* Dest, vxgdi::TPrinterDef& P) {
  char resource[256];
  http_t* http = Cups().cupsConnectDest(Dest, CUPS_DEST_FLAGS_NONE, kTimeoutMs, nullptr, resource, sizeof resource,
                                 nullptr, nullptr);
  if (!http) return;
  cups_dinfo_t* info = Cups().cupsCopyDestInfo(http, Dest);
  if (info) {
    cups_size_t size;
    if (Cups().cupsGetDestMediaDefault(http, Dest, info, 0, &size) && size.width > 0 && size.length > 0) {
      // Hundredths of a millimetre.
      P.PaperWidth = size.width / 2540.0;
      P.PaperHeight = size.length / 2540.0;
      P.MarginLeft = size.left / 2540.0;
      P.MarginRight = size.right / 2540.0;
      P.MarginTop = size.top / 2540.0;
      P.MarginBottom = size.bottom / 2540.0;
      // The name is kept so that a job later asks for this same medium by name.
      P.PaperName = size.media;
    }
    // The papers it takes, each once.
    P.Papers.clear();
    const int media = Cups().cupsGetDestMediaCount(http, Dest, info, 0);
    // At most 500 entries are read, whatever count the queue reports; entries without a positive
    // size are skipped.
    for (int i = 0; i < media && i < 500; ++i) {
      cups_size_t m;
      if (!Cups().cupsGetDestMediaByIndex(http, Dest, info, i, 0, &m) || m.width <= 0 || m.length <= 0) continue;
      // A name already listed is dropped, so the first entry of each name wins.
      const std::string name = m.media;
      if (std::any_of(P.Papers.begin(), P.Papers.end(), [&](const vxgdi::TPaperDef& d) { return d.Name == name; }))
        continue;
      P.Papers.push_back(vxgdi::TPaperDef{name, m.width / 2540.0, m.length / 2540.0, m.left / 2540.0, m.top / 2540.0,
                                          m.right / 2540.0, m.bottom / 2540.0});
    }
    // Its sources, and the one it uses unless told.
    P.Sources.clear();
    // The IPP keywords of the sources the queue supports; an empty list means it reported none.
    if (ipp_attribute_t* a = Cups().cupsFindDestSupported(http, Dest, info, "media-source"))
      for (int i = 0; i < Cups().ippGetCount(a); ++i)
        if (const char* v = Cups().ippGetString(a, i, nullptr)) P.Sources.push_back(v);
    // Source is overwritten only when the queue reports a default.
    if (ipp_attribute_t* a = Cups().cupsFindDestDefault(http, Dest, info, "media-source"))
      if (const char* v = Cups().ippGetString(a, 0, nullptr)) P.Source = v;
    if (ipp_attribute_t* a = Cups().cupsFindDestDefault(http, Dest, info, "printer-resolution")) {
      int yres = 0;
      ipp_res_t units = IPP_RES_PER_INCH;
      int xres = Cups().ippGetResolution(a, 0, &yres, &units);
      // Dots per centimetre become dots per inch, rounded: 118 × 2.54 + 0.5 = 300.22, so 300.
      if (units == IPP_RES_PER_CM) xres = int(xres * 2.54 + 0.5);
      if (xres > 0) P.Dpi = xres;
    }
    Cups().cupsFreeDestInfo(info);
  }
  Cups().httpClose(http);
}

// The queue list is gathered at most once per process and later calls get copies, so queues added
// or removed afterwards are not seen; the mutex guards these three variables.
std::mutex gCacheLock;
bool gCached = false;
std::vector<vxgdi::TPrinterDef> gQueues;
std::string gDefault;

}  // namespace

namespace vxgdi {

// Returns a copy of the cached queues and sets DefaultName to the default queue's name, or "" when
// no queue is marked default or the library is absent.
std::vector<TPrinterDef> PrintQueues(std::string& DefaultName) {
  std::lock_guard<std::mutex> lock(gCacheLock);
  // gCached is set before enumerating, so an enumeration that finds nothing is not retried; while
  // the library is not loaded nothing is cached.
  if (!gCached && Cups().Loaded) {
    gCached = true;
    TEnum e;
    Cups().cupsEnumDests(CUPS_DEST_FLAGS_NONE, kTimeoutMs, nullptr, 0, 0, CollectDest, &e);
    for (int i = 0; i < e.Count; ++i) {
      TPrinterDef p;
      p.Name = e.Dests[i].name;
      p.Kind = TPrinterKind::PrintQueue;
      // A4 at 300 dpi unless the queue's details replace them.
      p.PaperWidth = 210 / 25.4;
      p.PaperHeight = 297 / 25.4;
      p.Dpi = 300;
      Details(&e.Dests[i], p);
      // If more than one destination is marked default, the last one seen wins.
      if (e.Dests[i].is_default) gDefault = p.Name;
      gQueues.push_back(p);
    }
    // The TPrinterDef values hold their own std::string copies of the names, so the enumerated
    // array can go.
    Cups().cupsFreeDests(e.Count, e.Dests);
  }
  DefaultName = gDefault;
  return gQueues;
}

void PrintQueueDetails(TPrinterDef& Printer) {
  // A non-positive resolution becomes 300 even when the library is missing, and Details only
  // stores positive ones, so Dpi is positive on return.
  if (Printer.Dpi <= 0) Printer.Dpi = 300;
  if (!Cups().Loaded) return;
  if (cups_dest_t* d = DestOf(Printer)) {
    Details(d, Printer);
    Cups().cupsFreeDests(1, d);
  }
}

// Order: connect, fetch the destination info, create the job, start one PDF document marked as the
// last, write the bytes, finish; everything obtained is freed on every path, in reverse order.
bool SendToPrintQueue(const TPrinterDef& Printer, const std::string& Title, const std::string& Pdf, int Copies,
                      bool Landscape) {
  if (!Cups().Loaded) return false;
  cups_dest_t* dest = DestOf(Printer);
  if (!dest) return false;
  bool ok = false;
  char resource[256];
  http_t* http = Cups().cupsConnectDest(dest, CUPS_DEST_FLAGS_NONE, kTimeoutMs, nullptr, resource, sizeof resource,
                                 nullptr, nullptr);
  cups_dinfo_t* info = http ? Cups().cupsCopyDestInfo(http, dest) : nullptr;
  if (info) {
    cups_option_t* options = nullptr;
    int n = 0;
    // Copies below 1 become 1.
    n = Cups().cupsAddOption("copies", std::to_string(std::max(1, Copies)).c_str(), n, &options);
    // IPP orientation-requested values: 4 is landscape, 3 is portrait.
    n = Cups().cupsAddOption("orientation-requested", Landscape ? "4" : "3", n, &options);
    if (!Printer.PaperName.empty()) n = Cups().cupsAddOption("media", Printer.PaperName.c_str(), n, &options);
    if (!Printer.Source.empty()) n = Cups().cupsAddOption("media-source", Printer.Source.c_str(), n, &options);
    int job = 0;
    // An empty title becomes "Document", used for both the job and the document name.
    const std::string title = Title.empty() ? "Document" : Title;
    if (Cups().cupsCreateDestJob(http, dest, info, &job, title.c_str(), n, options) == IPP_STATUS_OK && job > 0) {
      if (Cups().cupsStartDestDocument(http, dest, info, job, title.c_str(), CUPS_FORMAT_PDF, 0, nullptr, 1) ==
          HTTP_STATUS_CONTINUE) {
        // The write result is only recorded; the document is finished regardless, so the request
        // is closed before the job is judged.
        const bool sent = Cups().cupsWriteRequestData(http, Pdf.data(), Pdf.size()) == HTTP_STATUS_CONTINUE;
        ok = Cups().cupsFinishDestDocument(http, dest, info) == IPP_STATUS_OK && sent;
      }
      // A job that was created but did not get its whole document is cancelled.
      if (!ok) Cups().cupsCancelDestJob(http, dest, job);
    }
    Cups().cupsFreeOptions(n, options);
    Cups().cupsFreeDestInfo(info);
  }
  if (http) Cups().httpClose(http);
  Cups().cupsFreeDests(1, dest);
  return ok;
}

}  // namespace vxgdi
