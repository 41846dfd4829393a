// Printing through the print system to an IPP printer: ippeveprinter on a
// loopback port keeps what it receives in its spool folder. The jobs go to
// its address, so it announces nothing; it still opens its DNS-SD client at
// its start, which a private message bus answers. No mDNS daemon runs: the
// daemon keeps one pid file for the whole machine, so that of a second test
// running at the same time would stop at its start, and its printer with it.
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "core/bitmap.h"
#include "gui/printers.h"
#include "io/params.h"
#include "io/vexlaneio.h"
#include "winui/gdi_printers.h"
#include "winui/headless.h"
#include "winui/win_metrics.h"
#include "gui/graphics.h"

#include "../winui/poppler_pages.h"

namespace fs = std::filesystem;

namespace {

pid_t Spawn(const std::vector<std::string>& Args, const std::string& BusAddress, const std::string& Log) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::setenv("DBUS_SYSTEM_BUS_ADDRESS", BusAddress.c_str(), 1);
    if (FILE* f = std::freopen(Log.c_str(), "w", stdout)) (void)f;
    ::dup2(::fileno(stdout), 2);
    std::vector<char*> argv;
    for (const std::string& a : Args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  return pid;
}

void Stop(pid_t& Pid) {
  if (Pid > 0) {
    ::kill(Pid, SIGTERM);
    ::waitpid(Pid, nullptr, 0);
  }
  Pid = -1;
}

// Whether the process still runs; one that ended is reaped and forgotten,
// so that its number, free again, is never stopped.
bool Alive(pid_t& Pid) {
  if (Pid > 0 && ::waitpid(Pid, nullptr, WNOHANG) != 0) Pid = -1;
  return Pid > 0;
}

bool Accepts(int Port) {
  const int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(uint16_t(Port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool ok = ::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  ::close(s);
  return ok;
}

int FreePort() {
  const int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t n = sizeof a;
  ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &n);
  ::close(s);
  return ntohs(a.sin_port);
}

class PrintQueueTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* tool : {"/usr/sbin/ippeveprinter", "/usr/bin/ipptool", "/usr/bin/dbus-daemon",
                             "/usr/bin/pdfimages"})
      if (::access(tool, X_OK) != 0) GTEST_SKIP() << tool << " missing (bash scripts/setup --tests)";
    Dir = fs::temp_directory_path() / ("vx_ipp_" + std::to_string(::getpid()));
    fs::create_directories(Dir / "spool");
    const std::string socket = (Dir / "bus").string();
    Bus = "unix:path=" + socket;
    std::ofstream((Dir / "bus.conf").string())
        << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\" "
           "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
           "<busconfig><type>system</type><listen>" << Bus << "</listen><auth>EXTERNAL</auth>"
           "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
           "<allow receive_sender=\"*\"/><allow own=\"*\"/><allow user=\"*\"/>"
           "</policy></busconfig>\n";
    DBus = Spawn({"/usr/bin/dbus-daemon", "--config-file=" + (Dir / "bus.conf").string(), "--nofork", "--nopidfile"},
                 Bus, (Dir / "dbus.log").string());
    for (int i = 0; i < 200 && !fs::exists(socket); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // The printer on a free loopback port. Should another program take the
    // port before it, the printer ends, and it starts again on another.
    for (int attempt = 0; attempt < 5 && !Alive(Ipp); ++attempt) {
      Port = FreePort();
      Ipp = Spawn({"/usr/sbin/ippeveprinter", "-r", "off", "-k", "-d", (Dir / "spool").string(), "-f",
                   "application/pdf", "-p", std::to_string(Port), "-n", "localhost", "VX Queue Test"},
                  Bus, (Dir / "ipp.log").string());
      for (int i = 0; i < 300 && Alive(Ipp) && !Accepts(Port); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (!Alive(Ipp) || !Accepts(Port))
      GTEST_SKIP() << "ippeveprinter did not start: " << Shell("cat '" + (Dir / "ipp.log").string() + "'");
  }
  void TearDown() override {
    Stop(Ipp);
    Stop(DBus);
    SetPrinter(nullptr);
    VXHeadless::ResetPrinters();
    std::error_code ec;
    if (!Dir.empty() && !std::getenv("VX_KEEP_PRINT")) fs::remove_all(Dir, ec);
  }
  // The job's file once the printer has taken it (empty after 10 s).
  fs::path SpooledPdf() const {
    for (int i = 0; i < 100; ++i) {
      for (const auto& e : fs::recursive_directory_iterator(Dir / "spool"))
        if (e.path().extension() == ".pdf" && fs::file_size(e.path()) > 0) return e.path();
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return {};
  }
  fs::path Dir;
  std::string Bus;
  int Port = 0;
  pid_t DBus = -1, Ipp = -1;
};

}  // namespace

TEST_F(PrintQueueTest, TwoCopiesReachTheSpoolFolderAsPDF) {
  VXHeadless::ClearPrinters();
  VXHeadless::UseCUPS(false);
  VXHeadless::AddIPPPrinter("Queue", "ipp://localhost:" + std::to_string(Port) + "/ipp/print");
  SetPrinter(new TPrinter);
  ASSERT_EQ(Printer()->Printers(), std::vector<std::string>{"Queue"});
  // The printer's default media: Letter with quarter-inch margins.
  const int dpi = GetDeviceCaps(Printer()->Canvas()->Handle(), LOGPIXELSX);
  ASSERT_GT(dpi, 0);
  EXPECT_EQ(Printer()->PageWidth(), int(8 * dpi));
  EXPECT_EQ(Printer()->PageHeight(), int(10.5 * dpi));
  TVXBitmap bmp;
  bmp.Allocate(120, 60, vx24RGB);
  for (int y = 0; y < 60; ++y) {
    auto* row = static_cast<uint8_t*>(bmp.ScanLine(y));
    for (int x = 0; x < 360; ++x) row[x] = uint8_t(x + y);
  }
  auto io = TVexlaneIO::CreateFromBitmap(&bmp);
  io->SetPrintingFilterOnSubsampling(rfNone);
  Printer()->SetCopies(2);
  Printer()->SetTitle("Queue test");
  Printer()->BeginDoc();
  io->PrintImage(nullptr, 1, 1, 1, 1, vxvpCenter, vxhpCenter, vxsNormal, 0, 0, 1);
  ASSERT_NO_THROW(Printer()->EndDoc());
  const fs::path pdf = SpooledPdf();
  ASSERT_FALSE(pdf.empty()) << Shell("cat '" + (Dir / "ipp.log").string() + "'");
  const std::string list = Shell("/usr/bin/pdfimages -list '" + pdf.string() + "'");
  EXPECT_NE(list.find(" image     120    60  rgb "), std::string::npos) << list;
  // The job kept the copies asked for.
  const std::string query = (Dir / "job.test").string();
  std::ofstream(query) << "{\n OPERATION Get-Job-Attributes\n GROUP operation-attributes-tag\n"
                          " ATTR charset attributes-charset utf-8\n"
                          " ATTR naturalLanguage attributes-natural-language en\n"
                          " ATTR uri printer-uri $uri\n ATTR integer job-id 1\n"
                          " ATTR keyword requested-attributes copies\n DISPLAY copies\n}\n";
  const std::string job = Shell("/usr/bin/ipptool -t ipp://localhost:" + std::to_string(Port) + "/ipp/print '" +
                                query + "' 2>&1");
  EXPECT_NE(job.find("copies (integer) = 2"), std::string::npos) << job;
}

// The queue lists the papers it takes; the one chosen in the printer's
// settings, not its default, is the size of the job's pages.
TEST_F(PrintQueueTest, TheChosenPaperIsTheJobsPageSize) {
  if (::access("/usr/bin/pdfinfo", X_OK) != 0) GTEST_SKIP() << "pdfinfo missing";
  VXHeadless::ClearPrinters();
  VXHeadless::UseCUPS(false);
  VXHeadless::AddIPPPrinter("Queue", "ipp://localhost:" + std::to_string(Port) + "/ipp/print");
  vxgdi::TPrinterDef def;
  ASSERT_TRUE(vxgdi::FindPrinter("Queue", def));
  std::vector<std::string> names;
  for (const vxgdi::TPaperDef& p : def.Papers) names.push_back(p.Name);
  ASSERT_NE(std::find(names.begin(), names.end(), "iso_a4_210x297mm"), names.end()) << names.size();
  SetPrinter(new TPrinter);
  DEVMODEW dm;
  dm.dmFields = DM_PAPERWIDTH | DM_PAPERLENGTH;
  dm.dmPaperWidth = 2100;
  dm.dmPaperLength = 2970;
  HGLOBAL mode = GlobalAlloc(GHND, sizeof dm);
  std::memcpy(GlobalLock(mode), &dm, sizeof dm);
  GlobalUnlock(mode);
  Printer()->SetPrinter("Queue", "", "", mode);
  GlobalFree(mode);
  Printer()->SetTitle("Paper test");
  Printer()->BeginDoc();
  Printer()->Canvas()->TextOut(10, 10, "A4");
  ASSERT_NO_THROW(Printer()->EndDoc());
  const fs::path pdf = SpooledPdf();
  ASSERT_FALSE(pdf.empty()) << Shell("cat '" + (Dir / "ipp.log").string() + "'");
  const std::string info = Shell("/usr/bin/pdfinfo '" + pdf.string() + "'");
  EXPECT_NE(info.find("595.276 x 841.89"), std::string::npos) << info;
}
