// The acquisition front end over simulated TWAIN sources, simulated WIA
// scanners, folder devices with camera folders and SANE's test scanner:
// the one source list and its order, raw device strings (against a Python
// version of the decoding rules), selection by string, name and location,
// the device parameters per interface, acquisitions, and the
// source-selection dialog driven headless.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "tests/acquire/device_dialog_answers.h"
#include "acquire/acquire_form.h"
#include "acquire/acquire_params.h"
#include "acquire/twain_dsm.h"
#include "acquire/twain_params.h"
#include "acquire/twain_sim.h"
#include "acquire/twain_types.h"
#include "acquire/vxwia.h"
#include "acquire/vxxdcim.h"
#include "acquire/wia_api.h"
#include "acquire/wia_sim.h"
#include "acquire/wpd_sim.h"
#include "core/bitmap.h"
#include "core/vxdefs.h"
#include "core/settings.h"
#include "core/startup.h"
#include "gui/classes.h"
#include "gui/formdriver.h"
#include "io/params.h"
#include "platform/win_sysdir.h"
#include "tests/acquire/sane_child.h"
#include "winui/headless.h"
#include "words/words.h"

namespace {

namespace D = VXFormDriver;

// An I/O component as the front end sees one: its parameters and the three
// interface objects, the WIA client made on first use.
class TTestOwner : public TComponent {
 public:
  // The three interface objects get this component as their owner; the WIA client is not made here
  // but by the hook's InitializeAcquireSource, and only when that is asked to include WIA.
  TTestOwner() : Params(this), Twain(this), Dcim(this) {}
  // The WIA client is freed in the destructor's body, so it goes before any other member and
  // before the TComponent base is torn down, while the owner it was made with is still whole.
  ~TTestOwner() override { Wia.reset(); }
  TVXAcquireParams Params;
  TVXTwainParams Twain;
  TVXDcimAcquire Dcim;
  std::unique_ptr<TVXWia> Wia;
  // Counts the calls to the InitializeAcquireSource hook installed in SetUp; each call adds one.
  int Attached = 0;
};

// Builds one member of the simulated source's "Caps" object: OneCap(5, "X") gives "5": {"Get": X,
// "Set": ["ONEVALUE"]}. Get is pasted in as JSON text, and Set defaults to a list holding only the
// one-value container.
std::string OneCap(int Cap, const std::string& Get, const std::string& Set = R"(["ONEVALUE"])") {
  return "\"" + std::to_string(Cap) + "\": {\"Get\": " + Get + ", \"Set\": " + Set + "}";
}

// kAll is the Set list for capabilities that take every container type; kBool0 is a one-value
// boolean that reads false, used for the feeder and duplex switches.
const std::string kAll = R"(["ONEVALUE", "ENUMERATION", "RANGE"])";
const std::string kBool0 = R"({"ConType": "ONEVALUE", "ItemType": "BOOL", "Value": 0})";

// A scanner with the settings the device parameters reach: 100 dpi, colour
// at 8 bits, a bed of 8.5 x 11 inches, a feeder and duplex.
std::string ScannerJson(const std::string& NameKey, const std::string& Name, const std::string& Extra = "") {
  // One FIX32 range from -1000 to 1000 standing at 0, shared by rotation, brightness, contrast and
  // threshold so that any value the device parameters write is in range.
  const std::string fix = R"({"ConType": "RANGE", "ItemType": "FIX32", "Min": -1000, "Max": 1000, "Step": 1, "Default": 0, "Current": 0})";
  // The resolution ranges stand at 100 so that pixel sizes work out as whole numbers: the 8.5 x 11
  // inch bed at 100 dpi is 850 x 1100 pixels.
  const std::vector<std::string> caps = {
      OneCap(ICAP_XRESOLUTION, R"({"ConType": "RANGE", "ItemType": "FIX32", "Min": 50, "Max": 600, "Step": 1, "Default": 100, "Current": 100})", kAll),
      OneCap(ICAP_YRESOLUTION, R"({"ConType": "RANGE", "ItemType": "FIX32", "Min": 50, "Max": 600, "Step": 1, "Default": 100, "Current": 100})", kAll),
      OneCap(ICAP_PIXELTYPE, R"({"ConType": "ENUMERATION", "ItemType": "UINT16", "Items": [0, 1, 2], "Current": 2, "Default": 2})", kAll),
      OneCap(ICAP_BITDEPTH, R"({"ConType": "ENUMERATION", "ItemType": "UINT16", "Items": [1, 8, 16], "Current": 1, "Default": 1})", kAll),
      OneCap(ICAP_PHYSICALWIDTH, R"({"ConType": "ONEVALUE", "ItemType": "FIX32", "Value": 8.5})"),
      OneCap(ICAP_PHYSICALHEIGHT, R"({"ConType": "ONEVALUE", "ItemType": "FIX32", "Value": 11})"),
      OneCap(ICAP_ORIENTATION, R"({"ConType": "ENUMERATION", "ItemType": "UINT16", "Items": [0, 1, 2, 3], "Current": 0, "Default": 0})", kAll),
      OneCap(ICAP_ROTATION, fix, kAll),
      OneCap(ICAP_BRIGHTNESS, fix, kAll),
      OneCap(ICAP_CONTRAST, fix, kAll),
      OneCap(ICAP_THRESHOLD, fix, kAll),
      OneCap(CAP_FEEDERENABLED, kBool0, kAll),
      OneCap(CAP_DUPLEXENABLED, kBool0, kAll),
  };
  // The name goes under NameKey ("ProductName" for the TWAIN simulator, "Name" for the WIA one).
  // Extra is pasted after the closing brace of "Caps", so it must begin with a comma, as in ",
  // \"Pages\": []".
  std::string s = "{\"" + NameKey + "\": \"" + Name + "\", \"Layout\": [0, 0, 8.5, 11], \"Caps\": {";
  // A separator goes before every entry but the first, so the caps object has no trailing comma.
  for (size_t i = 0; i < caps.size(); ++i) s += (i ? ", " : "") + caps[i];
  return s + "}" + Extra + "}";
}

// A w x h colour page as PNM.
void WritePnm(const fs::path& File, int w, int h, int Seed) {
  // Binary mode keeps the pixel bytes from any newline translation. The P6 header is the magic,
  // width and height, and a maximum of 255; then three bytes per pixel follow, row by row. Seed
  // shifts the red and blue bytes, so pages written with different seeds differ in content as well
  // as size.
  std::ofstream f(File, std::ios::binary);
  f << "P6\n" << w << " " << h << "\n255\n";
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) f << char(x * 9 + Seed) << char(y * 7) << char((x ^ y) + Seed * 30);
}

// Copies a TStrings into a vector so that whole lists can be compared with EXPECT_EQ and printed
// when they differ.
std::vector<std::string> Lines(TStrings& s) {
  std::vector<std::string> out;
  for (int i = 0; i < s.Count(); ++i) out.push_back(s.Strings(i));
  return out;
}

class AcquireFrontEnd : public ::testing::Test {
 protected:
  // Each test starts from empty TWAIN, WIA and folder-device simulators, reset global settings and
  // a reset form driver, so that sources and queued dialog answers never leak from one test into
  // the next.
  void SetUp() override {
    VXTwainSim::Reset();
    VXWiaSim::Reset();
    VXWPDSim::Reset();
    VXSetWindowsDirectory("");
    VXGetGlobalSettings()->SetReleaseTwainResources(false);
    VXGetGlobalSettings()->SetIsInsideTwain(false);
    D::Reset();
    // The owner hook recognises only TTestOwner through dynamic_cast; any other component gets
    // false and so no parameters, which is what the foreign-owner checks rely on.
    fKey = VXAcquireOwnerHooks.Add([](TComponent* Owner, TVXAcquireOwner& Found) {
      auto* o = dynamic_cast<TTestOwner*>(Owner);
      if (!o) return false;
      Found.AcquireParams = &o->Params;
      // Each call attaches the TWAIN and camera-folder objects again; the WIA client is made on
      // the first call that includes WIA and reused by every later one.
      Found.InitializeAcquireSource = [o](bool IncludeWIA) {
        ++o->Attached;
        o->Params.SetAttachedTwainParams(&o->Twain);
        o->Params.SetAttachedDCIMParams(&o->Dcim);
        if (IncludeWIA) {
          if (!o->Wia) o->Wia = std::make_unique<TVXWia>(o);
          o->Params.SetAttachedWIAParams(o->Wia.get());
        }
      };
      return true;
    });
    // The scratch folder's name joins the process id and the test's name, so concurrent runs and
    // consecutive tests never share files; TearDown removes it.
    fTemp = fs::temp_directory_path() / ("vxacqfe-" + std::to_string(::getpid()) + "-" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(fTemp);
  }
  // The owner is freed first, while the hook that attached its interfaces is still registered;
  // then the language and glyph settings some tests change are put back and the simulators
  // emptied.
  void TearDown() override {
    fOwner.reset();
    VXAcquireOwnerHooks.Remove(fKey);
    D::Reset();
    VXGetGlobalSettings()->SetMsgLanguage(msEnglish);
    VXGetGlobalSettings()->SetUseButtonGlyphsInDialogs(false);
    VXTwainSim::Reset();
    VXWiaSim::Reset();
    VXWPDSim::Reset();
    // The error_code overload keeps remove_all from throwing if the folder is already gone or
    // partly in use.
    std::error_code ec;
    fs::remove_all(fTemp, ec);
  }
  // A folder device named Name whose storage holds a DCIM folder.
  void AddCameraFolder(const std::string& Name) {
    // The folder device's storage is Name/Internal, which holds a DCIM folder with one camera
    // subfolder; that layout is what lets the device count as a camera folder.
    fs::create_directories(fTemp / Name / "Internal" / "DCIM" / "100CAM");
    VXWPDSim::AddFolderDevice(Name, Name, (fTemp / Name).string(), false);
  }
  // The owner and its parameters are made on first use, so a test that never calls P() never runs
  // the hook.
  TTestOwner& Owner() {
    if (!fOwner) fOwner = std::make_unique<TTestOwner>();
    return *fOwner;
  }
  TVXAcquireParams& P() { return Owner().Params; }

  TVXLibraryGuard fLibrary;
  int fKey = 0;
  fs::path fTemp;
  std::unique_ptr<TTestOwner> fOwner;
};

// ---- raw device strings ----

TEST(RawDeviceString, WrittenAndReadBack) {
  // Each source is written to its raw form, Name||Location||interface token||type token, and read
  // back; the empty source writes an empty name, location -1 and "---" for both tokens.
  const struct {
    TVXAcquireSource Source;
    const char* Text;
  } cases[] = {
      {{}, "||-1||---||---"},
      {{vxaTwain, 0, "Flatbed Scanner", vxadScanner}, "Flatbed Scanner||0||TWN||SCN"},
      {{vxaWIA, 12, "Camera", vxadCamera}, "Camera||12||WIA||CAM"},
      {{vxaDCIM, 3, "E:\\", vxadDrive}, "E:\\||3||DCM||DRV"},
      {{vxaDCIM, -1, "", vxadDevice}, "||-1||DCM||DEV"},
      {{vxaWIA, 1, "Grey", vxadUnknown}, "Grey||1||WIA||---"},
  };
  // Three checks per case: the text written, that it has the raw shape, and that decoding gives
  // the same source again.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Text);
    EXPECT_EQ(AcquireSourceToRawString(c.Source), c.Text);
    EXPECT_TRUE(IsRawDeviceString(c.Text));
    EXPECT_EQ(RawStringToAcquireSource(c.Text), c.Source);
  }
  // Values outside the tables write "---"; tokens are read in any case.
  EXPECT_EQ(AcquireSourceToRawString({TVXAcquireApi(9), 2, "x", TVXAcquireDeviceType(7)}), "x||2||---||---");
  // The location may carry a sign ("+5" reads as 5) and the tokens may be lower case.
  EXPECT_EQ(RawStringToAcquireSource("a||+5||twn||cam"), (TVXAcquireSource{vxaTwain, 5, "a", vxadCamera}));
  // A foreign interface token is the empty source, whatever the rest.
  EXPECT_EQ(RawStringToAcquireSource("Name||notanumber||XYZ||SCN"), TVXAcquireSource());
  EXPECT_EQ(RawStringToAcquireSource(""), TVXAcquireSource());
  // A name holding "||" splits at its first "||": the location is no number.
  const std::string twoBars = AcquireSourceToRawString({vxaTwain, 0, "A||B", vxadScanner});
  // The name "A||B" is written as it stands, so the text still has the raw shape, but decoding
  // splits at the first "||" and finds "B" where the location should be.
  EXPECT_TRUE(IsRawDeviceString(twoBars));
  // Each of these has the raw shape but raises EVXException with the same message: the bad name, a
  // plain name, an empty location, a location one past INT32_MAX, and a location with a leading
  // space.
  for (const std::string& bad : {twoBars, std::string("Plain name"), std::string("x||||TWN||SCN"),
                                 std::string("x||2147483648||WIA||SCN"), std::string("x|| 1||DCM||DEV")}) {
    SCOPED_TRACE(bad);
    try {
      RawStringToAcquireSource(bad);
      ADD_FAILURE() << "decoded";
    } catch (const EVXException& e) {
      EXPECT_STREQ(e.what(), "Invalid Raw Device String");
    }
  }
  // None of these has the raw shape: empty text, a type token of one letter, an interface token of
  // four letters, a plain name, and a single bar between fields.
  for (const char* notRaw : {"", "||1||TWN||S", "abc||1||TWNx|SCN", "Scanner", "||1|TWN||SCN"})
    EXPECT_FALSE(IsRawDeviceString(notRaw)) << notRaw;
}

// Turns the oracle's hex column back into bytes, two digits per byte, so "4a" gives one byte 0x4a;
// a lone "-" stands for empty text, and an odd last digit is dropped by the loop condition.
std::string FromHex(const std::string& h) {
  std::string out;
  if (h == "-") return out;
  for (size_t i = 0; i + 1 < h.size(); i += 2) out += char(std::stoi(h.substr(i, 2), nullptr, 16));
  return out;
}

// The Python script prints one line per text it makes, tab-separated: the text in hex, 1 or 0 for
// whether it has the raw shape, then either the decoded interface, location, type and name in hex,
// or RAISE.
TEST(RawDeviceString, RandomTextsDecodeAsThePythonRulesSay) {
  const std::string script = std::string(VX_SOURCE_DIR) + "/tests/acquire/raw_device_oracle.py";
  FILE* f = ::popen(("/usr/bin/python3 '" + script + "' 111 3000").c_str(), "r");
  ASSERT_NE(f, nullptr);
  std::string out;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
  // pclose gives 0 only when the script exited with status 0, so a script that failed part-way
  // fails the test rather than leaving a short list.
  ASSERT_EQ(::pclose(f), 0);
  std::istringstream lines(out);
  std::string line;
  int count = 0, raised = 0, bad = 0;
  // Checking stops after five mismatches so a wholesale difference does not flood the output; the
  // count below then also fails.
  while (std::getline(lines, line) && bad < 5) {
    std::vector<std::string> cols;
    std::istringstream cs(line);
    std::string c;
    while (std::getline(cs, c, '\t')) cols.push_back(c);
    ASSERT_GE(cols.size(), 3u) << line;
    const std::string text = FromHex(cols[0]);
    ++count;
    if (IsRawDeviceString(text) != (cols[1] == "1")) {
      ++bad;
      ADD_FAILURE() << "shape of " << cols[0];
    }
    std::string got;
    try {
      const TVXAcquireSource s = RawStringToAcquireSource(text);
      std::string nameHex;
      for (unsigned char ch : s.Name) {
        char h[3];
        std::snprintf(h, sizeof h, "%02x", ch);
        nameHex += h;
      }
      // The decoded source is written in the oracle's own format, with an empty name written as
      // "-" to match FromHex.
      got = std::to_string(int(s.Api)) + "\t" + std::to_string(s.Location) + "\t" +
            std::to_string(int(s.DeviceType)) + "\t" + (nameHex.empty() ? "-" : nameHex);
    } catch (const EVXException&) {
      got = "RAISE";
    }
    // The expected result is everything after the first two columns and their two tabs, so it
    // keeps its inner tabs; with a 4-digit hex text and a 1-character shape flag it starts at
    // offset 7.
    const std::string want = line.substr(cols[0].size() + cols[1].size() + 2);
    raised += want == "RAISE";
    if (got != want) {
      ++bad;
      ADD_FAILURE() << cols[0] << ": " << got << " instead of " << want;
    }
  }
  // 3000 is the number of lines the script is asked for; a count short of it means the script
  // printed fewer lines or checking stopped at five mismatches.
  EXPECT_EQ(count, 3000);
  // Both outcomes are well represented.
  EXPECT_GT(raised, 300);
  EXPECT_LT(raised, 2700);
}

// ---- the source list ----

TEST_F(AcquireFrontEnd, OneListInInterfaceOrderOrSorted) {
  VXTwainSim::AddSource(R"({"ProductName": "Zeta Scanner"})");
  VXTwainSim::AddSource(R"({"ProductName": "alpha Cam"})");
  VXTwainSim::AddSource(R"({"ProductName": "Scan-o-Cam"})");
  VXWiaSim::AddScanner(R"({"Name": "Beta WIA"})");
  VXWiaSim::AddScanner(R"({"Name": "Apex WIA"})");
  AddCameraFolder("Gamma Phone");
  // Sets of interfaces are bit masks, one bit per interface, combined with |.
  const TVXAcquireApis T = VXAcquireApiBit(vxaTwain), W = VXAcquireApiBit(vxaWIA), C = VXAcquireApiBit(vxaDCIM);
  // TWAIN locations follow the order the sources were added; the type tokens come from the
  // simulator.
  const std::vector<std::string> twain = {"Zeta Scanner||0||TWN||SCN", "alpha Cam||1||TWN||CAM",
                                          "Scan-o-Cam||2||TWN||SCN"};
  TStringList sl;
  P().FillListWithSources(&sl, T, false);
  EXPECT_EQ(Lines(sl), twain);
  // The folder device also shows as a WIA camera, after the scanners.
  P().FillListWithSources(&sl, W, true);
  EXPECT_EQ(Lines(sl), (std::vector<std::string>{"Beta WIA", "Apex WIA", "Gamma Phone"}));
  P().FillListWithSources(&sl, W, false);
  EXPECT_EQ(sl.Strings(2), "Gamma Phone||2||WIA||CAM");
  P().FillListWithSources(&sl, C, false);
  EXPECT_EQ(Lines(sl), std::vector<std::string>{"Gamma Phone||0||DCM||DEV"});
  // A mixture sorts without case in a standalone list; the empty set is all.
  const std::vector<std::string> sortedNames = {"alpha Cam",   "Apex WIA",     "Beta WIA",    "Gamma Phone",
                                                "Gamma Phone", "Scan-o-Cam", "Zeta Scanner"};
  // Passing the empty set behaves like passing every interface. "Gamma Phone" appears twice, once
  // as a WIA camera and once as a camera-folder device.
  for (TVXAcquireApis apis : {TVXAcquireApis(0), TVXAcquireApis(T | W | C)}) {
    P().FillListWithSources(&sl, apis, true);
    EXPECT_EQ(Lines(sl), sortedNames);
  }
  P().FillListWithSources(&sl, T | C, true);
  EXPECT_EQ(Lines(sl), (std::vector<std::string>{"alpha Cam", "Gamma Phone", "Scan-o-Cam", "Zeta Scanner"}));
  // A list box's items keep TWAIN, WIA, camera folders.
  TListBox box(nullptr);
  P().FillListWithSources(box.Items(), 0, true);
  EXPECT_EQ(Lines(*box.Items()), (std::vector<std::string>{"Zeta Scanner", "alpha Cam", "Scan-o-Cam", "Beta WIA",
                                                           "Apex WIA", "Gamma Phone", "Gamma Phone"}));

  // Every listed source round-trips through its raw device string.
  P().FillListWithSources(&sl, 0, false);
  for (const std::string& raw : Lines(sl)) {
    SCOPED_TRACE(raw);
    EXPECT_TRUE(P().SetSourceByStr(raw));
    EXPECT_EQ(AcquireSourceToRawString(P().SelectedSource()), raw);
  }
}

// The name "Twin" exists in both TWAIN and WIA; TWAIN is looked up first and wins, with an unknown
// device type. Lookup ignores case, as "only wia" shows.
TEST_F(AcquireFrontEnd, NamesAreFoundThroughTwainThenWiaThenCameraFolders) {
  VXTwainSim::AddSource(R"({"ProductName": "Twin"})");
  VXWiaSim::AddScanner(R"({"Name": "Twin"})");
  VXWiaSim::AddScanner(R"({"Name": "Only WIA"})");
  AddCameraFolder("Only Folder");
  EXPECT_EQ(P().FindSourceByName("Twin"), (TVXAcquireSource{vxaTwain, 0, "Twin", vxadUnknown}));
  EXPECT_EQ(P().FindSourceByName("only wia"), (TVXAcquireSource{vxaWIA, 1, "Only WIA", vxadScanner}));
  // The folder device is a WIA camera too; the WIA lookup comes first.
  EXPECT_EQ(P().FindSourceByName("Only Folder").Api, vxaWIA);
  EXPECT_EQ(P().FindSourceByName("Nobody"), TVXAcquireSource());
  EXPECT_EQ(P().FindSourceByName(""), TVXAcquireSource());
  // A raw string given as a name is decoded directly; no listed device needs to match it.
  EXPECT_EQ(P().FindSourceByName("X||4||DCM||DRV"), (TVXAcquireSource{vxaDCIM, 4, "X", vxadDrive}));

  // SetSourceByStr: a plain name, a raw string, a foreign token, a bad one.
  EXPECT_TRUE(P().SetSourceByStr("Only WIA"));
  EXPECT_EQ(P().SelectedSourceApi(), vxaWIA);
  EXPECT_EQ(P().SelectedSource().Name, "Only WIA");
  EXPECT_TRUE(P().SetSourceByStr("Only Folder||0||DCM||DEV"));
  EXPECT_EQ(P().SelectedSource(), (TVXAcquireSource{vxaDCIM, 0, "Only Folder", vxadDevice}));
  // A raw string with a foreign interface token returns false and clears the selection to no
  // interface, as an unknown name does.
  EXPECT_FALSE(P().SetSourceByStr("Twin||0||ABC||SCN"));
  EXPECT_EQ(P().SelectedSourceApi(), vxaNone);
  EXPECT_EQ(P().SelectedSource(), TVXAcquireSource());
  EXPECT_FALSE(P().SetSourceByStr("Nobody at all"));
  EXPECT_EQ(P().SelectedSourceApi(), vxaNone);
  // A string with an extra field has the raw shape but fails to decode, and that raises rather
  // than returning false.
  EXPECT_THROW(P().SetSourceByStr("A||B||0||TWN||SCN"), EVXException);
}

TEST_F(AcquireFrontEnd, LocationsAndTheInterfacesOwnSelection) {
  VXTwainSim::AddSource(R"({"ProductName": "First"})");
  VXTwainSim::AddSource(R"({"ProductName": "Second"})");
  VXWiaSim::AddScanner(R"({"Name": "W0"})");
  VXWiaSim::AddScanner(R"({"Name": "W1"})");
  AddCameraFolder("F0");
  AddCameraFolder("F1");
  TVXAcquireParams& p = P();
  // A fresh owner starts with TWAIN as its interface.
  EXPECT_EQ(p.SelectedSourceApi(), vxaTwain);
  struct TCase {
    TVXAcquireApi Api;
    TVXVariant Location;
    bool Result;
    std::string Name;
  };
  // The cases run in order on one parameters object, so a failing case leaves the previous name
  // selected. Locations may be an index, a name in any case or a UTF-16 string; an int16, an empty
  // variant, a negative index and a fractional number are each read as the case shows.
  const TCase cases[] = {
      {vxaTwain, TVXVariant(int32_t(1)), true, "Second"},
      {vxaTwain, TVXVariant("first"), true, "First"},
      {vxaTwain, TVXVariant(std::u16string(u"Second")), true, "Second"},
      {vxaTwain, TVXVariant(int16_t(1)), true, "First"},  // the default source
      {vxaTwain, TVXVariant(), true, "First"},
      {vxaTwain, TVXVariant(int32_t(-1)), false, "First"},
      {vxaWIA, TVXVariant(int32_t(1)), true, "W1"},
      {vxaWIA, TVXVariant::OleStr(u"W1"), true, "W0"},  // device 0
      {vxaWIA, TVXVariant("w1"), true, "W1"},
      {vxaWIA, TVXVariant("nobody"), false, ""},
      {vxaDCIM, TVXVariant(int32_t(1)), true, "F1"},
      {vxaDCIM, TVXVariant(2.5), true, "F0"},
      {vxaDCIM, TVXVariant("F1"), true, "F1"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::to_string(int(c.Api)) + " " + c.Name);
    EXPECT_EQ(p.SetSource(c.Api, c.Location), c.Result);
    EXPECT_EQ(p.SelectedSourceApi(), c.Api);
    // An empty expected name skips the name check for the case that fails to find a WIA device.
    if (!c.Name.empty()) {
      EXPECT_EQ(p.SelectedSource().Name, c.Name);
    }
  }
  // A camera-folder name not found keeps the interface; vxaNone selects none.
  ASSERT_TRUE(p.SetSource(vxaWIA, TVXVariant(int32_t(0))));
  EXPECT_FALSE(p.SetSource(vxaDCIM, TVXVariant("nobody")));
  EXPECT_EQ(p.SelectedSourceApi(), vxaWIA);
  EXPECT_FALSE(p.SetSource(vxaNone, TVXVariant(int32_t(0))));
  EXPECT_EQ(p.SelectedSourceApi(), vxaNone);

  // The interface objects' own selection switches the owner's interface.
  Owner().Twain.SelectSourceByName("Second");
  EXPECT_EQ(p.SelectedSourceApi(), vxaTwain);
  ASSERT_TRUE(Owner().Wia->ConnectTo(int32_t(1)));
  EXPECT_EQ(p.SelectedSourceApi(), vxaWIA);
  Owner().Dcim.SetSelectedSource(0);
  EXPECT_EQ(p.SelectedSourceApi(), vxaDCIM);
  Owner().Twain.SetSelectedSource(0);
  EXPECT_EQ(p.SelectedSourceApi(), vxaTwain);

  // An owner that no lookup knows gets nothing attached.
  TComponent stranger;
  TVXAcquireParams foreign(&stranger);
  TStringList sl;
  foreign.FillListWithSources(&sl, 0, false);
  EXPECT_EQ(sl.Count(), 0);
  EXPECT_EQ(foreign.SelectedSource(), TVXAcquireSource());
  EXPECT_FALSE(foreign.SetSource(vxaTwain, TVXVariant(int32_t(0))));
  EXPECT_EQ(foreign.FindSourceByName("First"), TVXAcquireSource());
}

// With no folder devices, choosing camera folders still succeeds but yields an empty device record
// with location -1.
TEST_F(AcquireFrontEnd, CameraFoldersWithoutSourceGiveAnEmptyDeviceRecord) {
  ASSERT_TRUE(P().SetSource(vxaDCIM, TVXVariant(int32_t(0))));
  EXPECT_EQ(P().SelectedSource(), (TVXAcquireSource{vxaDCIM, -1, "", vxadDevice}));
  EXPECT_EQ(AcquireSourceToRawString(P().SelectedSource()), "||-1||DCM||DEV");
}

// ---- device parameters ----

TEST_F(AcquireFrontEnd, DeviceParametersOverTwain) {
  VXTwainSim::AddSource(ScannerJson("ProductName", "Sim Scanner"));
  TVXAcquireParams& p = P();
  ASSERT_TRUE(p.SetSourceByStr("Sim Scanner"));
  TVXTwainParams& t = Owner().Twain;
  EXPECT_EQ(p.XResolution(), 100);
  EXPECT_EQ(p.PhysicalWidth(), 8.5);
  // Pixel sizes are inches times the current resolution: 8.5 x 100 gives 850, and 11 x 100 gives
  // 1100.
  EXPECT_EQ(p.PhysicalWidthPixels(), 850);
  EXPECT_EQ(p.PhysicalHeightPixels(), 1100);
  // The TWAIN resolution is a FIX32 value and receives 150.9 without rounding; over WIA the same
  // write becomes 150.
  p.SetXResolution(150.9);
  EXPECT_DOUBLE_EQ(t.XResolution()->CurrentValue(), 150.9);
  // Orientation codes both ways.
  const int32_t orientation[] = {0, 3, 1, 2};
  for (int o = vxaoPortrait; o <= vxaoRotate180; ++o) {
    p.SetOrientation(TVXAcquireOrientation(o));
    EXPECT_EQ(t.Orientation()->CurrentValue(), orientation[o]);
    EXPECT_EQ(p.Orientation(), o);
  }
  // A TWAIN code the table does not hold reads as portrait.
  t.Orientation()->SetCurrentValue(7);
  EXPECT_EQ(p.Orientation(), vxaoPortrait);
  // Rotation: written in degrees, read from any signed angle.
  for (int r = vxarNone; r <= vxar270CW; ++r) {
    p.SetRotation(TVXAcquireRotation(r));
    EXPECT_EQ(t.Rotation()->CurrentValue(), 90.0 * r);
    EXPECT_EQ(p.Rotation(), r);
  }
  const struct {
    double Degrees;
    TVXAcquireRotation Rotation;
  } angles[] = {{-270, vxar90CW}, {-90, vxar270CW}, {-180, vxar180CW}, {180.7, vxar180CW}, {45, vxarNone}};
  for (const auto& a : angles) {
    t.Rotation()->SetCurrentValue(a.Degrees);
    EXPECT_EQ(p.Rotation(), a.Rotation) << a.Degrees;
  }
  // Pixel-type pairs; monochrome keeps the depth.
  const struct {
    TVXAcquirePixelType Type;
    int32_t TwainType, Depth;
  } pairs[] = {{vxap8BitGrayScale, 1, 8}, {vxap16BitGrayScale, 1, 16}, {vxapFullColor, 2, 8},
               {vxapFullColor16, 2, 16}, {vxapMonochrome, 0, 16}};
  for (const auto& c : pairs) {
    p.SetPixelType(c.Type);
    EXPECT_EQ(t.PixelType()->CurrentValue(), c.TwainType) << int(c.Type);
    EXPECT_EQ(t.BitDepth()->CurrentValue(), c.Depth) << int(c.Type);
    EXPECT_EQ(p.PixelType(), c.Type);
  }
  // Reading: TWAIN type 0 is monochrome at any depth, and type 2 at depth 24 matches no pair and
  // reads as other; writing other then leaves both values unchanged.
  t.PixelType()->SetCurrentValue(0);
  t.BitDepth()->SetCurrentValue(8);
  EXPECT_EQ(p.PixelType(), vxapMonochrome);
  t.PixelType()->SetCurrentValue(2);
  t.BitDepth()->SetCurrentValue(24);
  EXPECT_EQ(p.PixelType(), vxapOther);
  p.SetPixelType(vxapOther);
  EXPECT_EQ(t.PixelType()->CurrentValue(), 2);
  EXPECT_EQ(t.BitDepth()->CurrentValue(), 24);
  // Switches and frame go to the TWAIN parameters as they are.
  p.SetFeederEnabled(true);
  p.SetDuplexEnabled(true);
  p.SetAcquireFrameEnabled(true);
  p.SetAcquireFrameLeft(1.25);
  p.SetAcquireFrameBottom(4);
  p.SetVisibleDialog(false);
  p.SetBrightness(12);
  EXPECT_TRUE(t.FeederEnabled());
  EXPECT_TRUE(t.DuplexEnabled());
  EXPECT_TRUE(p.AcquireFrameEnabled());
  EXPECT_EQ(t.AcquireFrameLeft(), 1.25);
  EXPECT_EQ(p.AcquireFrameBottom(), 4);
  EXPECT_FALSE(t.VisibleDialog());
  EXPECT_EQ(t.Brightness()->CurrentValue(), 12);
}

TEST_F(AcquireFrontEnd, DeviceParametersOverWia) {
  VXWiaSim::AddScanner(ScannerJson("Name", "Sim WIA"));
  VXWiaSim::AddScanner(R"({"Name": "Plain"})");
  TVXAcquireParams& p = P();
  ASSERT_TRUE(p.SetSourceByStr("Sim WIA"));
  ASSERT_EQ(p.SelectedSourceApi(), vxaWIA);
  TVXWia& w = *Owner().Wia;
  // Both helpers read the property anew on each call, so every check sees the scanner's current
  // value.
  auto item = [&](PROPID id) { return w.GetItemProperty(id, nullptr).AsInteger(); };
  auto select = [&] { return w.GetDeviceProperty(WIA_DPS_DOCUMENT_HANDLING_SELECT).AsInteger(); };
  EXPECT_EQ(p.XResolution(), 100);
  EXPECT_EQ(p.PhysicalWidth(), 8.5);
  EXPECT_EQ(p.PhysicalHeightPixels(), 1100);
  p.SetXResolution(150.9);
  // The WIA resolution is an integer property, so 150.9 is truncated to 150. Resetting to 100
  // afterwards keeps the frame arithmetic below at 100 dpi.
  EXPECT_EQ(item(WIA_IPS_XRES), 150);
  p.SetXResolution(100);
  // Orientation and rotation codes both ways.
  const int32_t orientation[] = {0, 1, 3, 2};
  for (int o = vxaoPortrait; o <= vxaoRotate180; ++o) {
    p.SetOrientation(TVXAcquireOrientation(o));
    EXPECT_EQ(item(WIA_IPS_ORIENTATION), orientation[o]);
    EXPECT_EQ(p.Orientation(), o);
  }
  const int32_t rotation[] = {0, 3, 2, 1};
  for (int r = vxarNone; r <= vxar270CW; ++r) {
    p.SetRotation(TVXAcquireRotation(r));
    EXPECT_EQ(item(WIA_IPS_ROTATION), rotation[r]);
    EXPECT_EQ(p.Rotation(), r);
  }
  // Pixel types as (bits per channel, channels per pixel).
  const struct {
    TVXAcquirePixelType Type;
    int32_t Bits, Channels, Depth;
  } pairs[] = {{vxapMonochrome, 1, 1, 1}, {vxap8BitGrayScale, 8, 1, 8}, {vxap16BitGrayScale, 16, 1, 16},
               {vxapFullColor, 8, 3, 24}, {vxapFullColor16, 16, 3, 48}};
  for (const auto& c : pairs) {
    p.SetPixelType(c.Type);
    EXPECT_EQ(item(WIA_IPA_BITS_PER_CHANNEL), c.Bits) << int(c.Type);
    EXPECT_EQ(item(WIA_IPA_CHANNELS_PER_PIXEL), c.Channels) << int(c.Type);
    EXPECT_EQ(p.BitDepth(), c.Depth) << int(c.Type);
    EXPECT_EQ(p.PixelType(), c.Type);
  }
  // The feeder flag switches the flatbed; duplex rides along.
  EXPECT_EQ(select(), FLATBED);
  const struct {
    bool Duplex, Feeder;
    const char* Written;
  } flags[] = {{false, true, "3088=1"}, {false, false, "3088=2"}, {true, true, "3088=5"}, {true, false, "3088=6"}};
  for (const auto& f : flags) {
    p.SetDuplexEnabled(f.Duplex);
    p.SetFeederEnabled(f.Feeder);
    EXPECT_EQ(VXWiaSim::DeviceWrites().back(), f.Written);
    EXPECT_EQ(p.FeederEnabled(), f.Feeder);
    EXPECT_EQ(p.DuplexEnabled(), f.Duplex);
  }
  // After the last row duplex is on and the feeder off; the simulator reports duplex support and a
  // loaded feeder but no paper detection.
  EXPECT_TRUE(p.DuplexSupported());
  EXPECT_TRUE(p.FeederLoaded());
  EXPECT_FALSE(p.PaperDetectable());
  // The frame: offsets from the left and top, margins to the right and
  // bottom, in inches.
  p.SetAcquireFrameLeft(1);
  p.SetAcquireFrameTop(2);
  p.SetAcquireFrameRight(0.5);
  p.SetAcquireFrameBottom(3.25);
  EXPECT_EQ(item(WIA_IPS_XPOS), 100);
  EXPECT_EQ(item(WIA_IPS_YPOS), 200);
  EXPECT_EQ(item(WIA_IPS_XEXTENT), 700);
  EXPECT_EQ(item(WIA_IPS_YEXTENT), 575);
  EXPECT_EQ(p.AcquireFrameLeft(), 1);
  EXPECT_EQ(p.AcquireFrameTop(), 2);
  EXPECT_EQ(p.AcquireFrameRight(), 0.5);
  EXPECT_EQ(p.AcquireFrameBottom(), 3.25);
  // The frame cannot be switched off over WIA; tone controls pass through.
  p.SetAcquireFrameEnabled(false);
  EXPECT_TRUE(p.AcquireFrameEnabled());
  p.SetContrast(-20.7);
  EXPECT_EQ(item(WIA_IPS_CONTRAST), -20);
  EXPECT_EQ(p.Contrast(), -20);
  p.SetVisibleDialog(false);
  EXPECT_FALSE(p.VisibleDialog());
  EXPECT_TRUE(Owner().Twain.VisibleDialog());

  // A scanner without resolutions: every frame edge reads 0.
  ASSERT_TRUE(p.SetSourceByStr("Plain"));
  EXPECT_EQ(p.XResolution(), 0);
  EXPECT_EQ(p.AcquireFrameLeft(), 0);
  EXPECT_EQ(p.AcquireFrameTop(), 0);
  EXPECT_EQ(p.AcquireFrameRight(), 0);
  EXPECT_EQ(p.AcquireFrameBottom(), 0);
}

TEST_F(AcquireFrontEnd, CameraFoldersReadFixedValuesAndRememberOnlyDuplex) {
  // The WIA scanner has an empty page list, so the acquisition at the end delivers nothing and
  // only its device writes matter.
  VXWiaSim::AddScanner(ScannerJson("Name", "Sim WIA", R"(, "Pages": [])"));
  AddCameraFolder("Phone");
  TVXAcquireParams& p = P();
  ASSERT_TRUE(p.SetSource(vxaDCIM, TVXVariant(int32_t(0))));
  // Two rounds: the second repeats every read after every setter has been called once, proving the
  // writes left the fixed camera-folder values alone.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    EXPECT_FALSE(p.VisibleDialog());
    EXPECT_EQ(p.XResolution(), 0);
    EXPECT_EQ(p.YResolution(), 0);
    EXPECT_EQ(p.PixelType(), vxapFullColor);
    EXPECT_EQ(p.BitDepth(), 8);
    EXPECT_EQ(p.PhysicalHeight(), 0);
    EXPECT_EQ(p.PhysicalWidth(), 0);
    EXPECT_EQ(p.PhysicalHeightPixels(), 0);
    EXPECT_EQ(p.PhysicalWidthPixels(), 0);
    EXPECT_FALSE(p.FeederEnabled());
    EXPECT_FALSE(p.AutoFeed());
    EXPECT_FALSE(p.FeederLoaded());
    EXPECT_FALSE(p.PaperDetectable());
    EXPECT_EQ(p.Orientation(), vxaoPortrait);
    EXPECT_EQ(p.AcquireFrameLeft(), 0);
    EXPECT_EQ(p.AcquireFrameTop(), 0);
    EXPECT_EQ(p.AcquireFrameRight(), 0);
    EXPECT_EQ(p.AcquireFrameBottom(), 0);
    EXPECT_FALSE(p.DuplexEnabled());
    EXPECT_FALSE(p.DuplexSupported());
    EXPECT_TRUE(p.AcquireFrameEnabled());
    EXPECT_EQ(p.Contrast(), 0);
    EXPECT_EQ(p.Brightness(), 0);
    EXPECT_EQ(p.Threshold(), 0);
    EXPECT_EQ(p.Rotation(), vxarNone);
    // Writes change nothing (the reads above run again).
    p.SetVisibleDialog(true);
    p.SetXResolution(300);
    p.SetYResolution(300);
    p.SetPixelType(vxapMonochrome);
    p.SetBitDepth(1);
    p.SetFeederEnabled(true);
    p.SetAutoFeed(true);
    p.SetOrientation(vxaoLandscape);
    p.SetAcquireFrameLeft(1);
    p.SetAcquireFrameTop(1);
    p.SetAcquireFrameRight(1);
    p.SetAcquireFrameBottom(1);
    p.SetDuplexEnabled(true);
    p.SetAcquireFrameEnabled(false);
    p.SetContrast(5);
    p.SetBrightness(5);
    p.SetThreshold(5);
    p.SetRotation(vxar90CW);
  }
  EXPECT_EQ(p.SelectedSourceApi(), vxaDCIM);
  // Duplex was remembered: the multi-image WIA acquisition asks for it.
  ASSERT_TRUE(p.SetSourceByStr("Sim WIA"));
  p.SetVisibleDialog(false);
  p.Acquire([](TVXBitmap*, TIOParamsVals*&, int32_t, int32_t) {}, {}, false);
  EXPECT_EQ(VXWiaSim::DeviceWrites(), (std::vector<std::string>{"3088=5", "3096=0"}));
}

// ---- acquisitions ----

TEST_F(AcquireFrontEnd, AcquiresThroughEachInterface) {
  // Three pages of 10 x 6, 11 x 7 and 12 x 8 pixels, each with its own seed, so each page can be
  // told apart by width.
  std::vector<std::string> pages;
  for (int i = 0; i < 3; ++i) {
    pages.push_back((fTemp / ("p" + std::to_string(i) + ".ppm")).string());
    WritePnm(pages.back(), 10 + i, 6 + i, i);
  }
  const std::string list = "[\"" + pages[0] + "\", \"" + pages[1] + "\", \"" + pages[2] + "\"]";
  VXTwainSim::AddSource(R"({"ProductName": "Twain Sim", "Pages": )" + list + "}");
  VXWiaSim::AddScanner(R"({"Name": "Wia Sim", "Pages": )" + list + "}");
  TVXAcquireParams& p = P();

  // TWAIN, one image: the first page; a progress handler sees the owner.
  ASSERT_TRUE(p.SetSourceByStr("Twain Sim||0||TWN||---"));
  p.SetVisibleDialog(false);
  p.SetAborting(true);
  TVXBitmap b;
  TIOParamsVals io;
  EXPECT_TRUE(p.Acquire(&b, &io, {}, false)) << Owner().Twain.LastErrorStr;
  EXPECT_FALSE(p.Aborting());
  EXPECT_EQ(b.Width(), 10);
  EXPECT_EQ(b.Height(), 6);

  // WIA, many images: every page handed on.
  ASSERT_TRUE(p.SetSourceByStr("Wia Sim"));
  p.SetVisibleDialog(false);
  std::vector<int32_t> widths;
  // The multi-image callback receives each page in order, so widths 10, 11 and 12 show that all
  // three pages came through.
  const TVXMultiCallBack cb = [&](TVXBitmap* bmp, TIOParamsVals*&, int32_t, int32_t) { widths.push_back(bmp->Width()); };
  EXPECT_TRUE(p.Acquire(cb, {}, false));
  EXPECT_EQ(widths, (std::vector<int32_t>{10, 11, 12}));
  EXPECT_EQ(Owner().Wia->ProcessingBitmap, nullptr);  // the scratch bitmap is gone

  // The WIA dialog cancelled: nothing happens, the page handler stays.
  p.SetVisibleDialog(true);
  VXCancelNextDialog();
  TVXBitmap other;
  EXPECT_FALSE(p.Acquire(&other, &io, {}, false));
  EXPECT_EQ(Owner().Wia->ProcessingBitmap, nullptr);
  EXPECT_TRUE(bool(Owner().Wia->OnGetPage()));

  // No source: false.
  p.SetSource(vxaNone, TVXVariant());
  EXPECT_FALSE(p.Acquire(&other, &io, {}, false));
}

// The WIA acquisition dialog, shown by default: Cancel ends the
// acquisition with false and leaves the scanner's settings as they were;
// taken, the kind of picture, the resolution and the area chosen reach the
// scanner and the page arrives.
TEST_F(AcquireFrontEnd, WiaAcquisitionDialogChoosesWhatIsScanned) {
  // The scanner's glass holds a 12 x 9 page; the bed is 8.5 x 11 inches at 100 dpi.
  const fs::path page = fTemp / "page.ppm";
  WritePnm(page, 12, 9, 1);
  VXWiaSim::AddScanner(ScannerJson("Name", "Wia Dlg", ", \"Glass\": \"" + page.string() + "\""));
  TVXAcquireParams& p = P();
  ASSERT_TRUE(p.SetSourceByStr("Wia Dlg"));
  EXPECT_TRUE(p.VisibleDialog());
  TVXWia& wia = *Owner().Wia;
  TIOParamsVals io;
  TVXBitmap b;
  // Cancelling leaves the resolution at 100, the data type at colour and the width at 850 pixels,
  // the whole bed at 100 dpi.
  VXCancelNextDialog();
  EXPECT_FALSE(p.Acquire(&b, &io, {}, false));
  EXPECT_EQ(b.Width(), 0);
  EXPECT_EQ(wia.GetItemProperty(WIA_IPS_XRES, nullptr).AsInteger(), 100);
  EXPECT_EQ(wia.GetItemProperty(WIA_IPA_DATATYPE, nullptr).AsInteger(), WIA_DATA_COLOR);
  EXPECT_EQ(wia.GetItemProperty(WIA_IPS_XEXTENT, nullptr).AsInteger(), 850);
  // The handler answers the next modal form of this type. The resolution list shows 100 at index
  // 2; choosing index 4 picks 200. At 200 dpi left 0.5 gives 100 pixels, top 1 gives 200, width 2
  // gives 400, and height 20 is cut to the bed's remaining 10 inches, 2000 pixels.
  D::OnModal<TVXWiaAcquireForm>([](TVXWiaAcquireForm* F) {
    EXPECT_TRUE(F->IsScanner());
    EXPECT_EQ(F->Caption(), "Scan using Wia Dlg");
    EXPECT_EQ(Lines(*F->cbxSource->Items()), (std::vector<std::string>{"Flatbed", "Feeder"}));
    EXPECT_EQ(Lines(*F->cbxKind->Items()),
              (std::vector<std::string>{"Black and white picture or text", "Greyscale picture", "Colour picture"}));
    EXPECT_EQ(F->cbxKind->ItemIndex(), 2);
    EXPECT_EQ(Lines(*F->cbxResolution->Items()),
              (std::vector<std::string>{"50", "75", "100", "150", "200", "240", "300", "400", "600"}));
    EXPECT_EQ(F->cbxResolution->ItemIndex(), 2);
    EXPECT_EQ(F->edtWidth->Text(), "8.50");
    EXPECT_EQ(F->edtHeight->Text(), "11.00");
    D::Select(F->cbxKind, 1);
    D::Select(F->cbxResolution, 4);
    D::Type(F->edtLeft, "0.5");
    D::Type(F->edtTop, "1");
    D::Type(F->edtWidth, "2");
    D::Type(F->edtHeight, "20");  // past the bed: to its edge
    D::Click(F->btnOK);
  });
  ASSERT_TRUE(p.Acquire(&b, &io, {}, false));
  EXPECT_EQ(b.Width(), 12);
  EXPECT_EQ(b.Height(), 9);
  EXPECT_EQ(wia.GetItemProperty(WIA_IPA_ITEM_NAME, nullptr).AsString(), "Flatbed");
  EXPECT_EQ(wia.GetItemProperty(WIA_IPS_XRES, nullptr).AsInteger(), 200);
  EXPECT_EQ(wia.GetItemProperty(WIA_IPS_YRES, nullptr).AsInteger(), 200);
  EXPECT_EQ(wia.GetItemProperty(WIA_IPA_DATATYPE, nullptr).AsInteger(), WIA_DATA_GRAYSCALE);
  EXPECT_EQ(wia.GetItemProperty(WIA_IPS_XPOS, nullptr).AsInteger(), 100);
  EXPECT_EQ(wia.GetItemProperty(WIA_IPS_YPOS, nullptr).AsInteger(), 200);
  EXPECT_EQ(wia.GetItemProperty(WIA_IPS_XEXTENT, nullptr).AsInteger(), 400);
  EXPECT_EQ(wia.GetItemProperty(WIA_IPS_YEXTENT, nullptr).AsInteger(), 2000);
  // No handler is left over, so the dialog really was shown and answered.
  EXPECT_EQ(D::PendingModalHandlers(), 0);
}

// ---- the dialog ----

TEST_F(AcquireFrontEnd, SelectSourceListsEverySourceAndSelectsThePick) {
  VXTwainSim::AddSource(R"({"ProductName": "Twain Scanner"})");
  VXWiaSim::AddScanner(R"({"Name": "Wia Scanner"})");
  AddCameraFolder("Phone");
  TVXAcquireParams& p = P();
  ASSERT_TRUE(p.SetSourceByStr("Wia Scanner"));
  // German is selected to show that this form's captions come from its resource, not the word
  // table.
  VXGetGlobalSettings()->SetMsgLanguage(msGerman);
  std::vector<std::string> shown;
  D::OnModal<TvxxAcquireForm>([&](TvxxAcquireForm* F) {
    shown = Lines(*F->lbxSources->Items());
    // The form resource's captions, whatever the language.
    EXPECT_EQ(F->Caption(), "Select Acquire Device");
    EXPECT_EQ(F->lblCaption->Caption(), "Select an acquisition device:");
    // The current source is pre-selected and can be taken at once.
    EXPECT_EQ(F->SelectedSource(), "Wia Scanner||0||WIA||SCN");
    EXPECT_TRUE(F->btnOK->Enabled());
    D::Select(F->lbxSources, 0);
    D::Click(F->btnOK);
  });
  // The pick at index 0 is the TWAIN scanner. "Phone" is listed twice, as WIA camera at location 1
  // and as camera-folder device at location 0.
  EXPECT_TRUE(p.SelectSource(0));
  // The list box keeps the interfaces' order.
  EXPECT_EQ(shown, (std::vector<std::string>{"Twain Scanner||0||TWN||SCN", "Wia Scanner||0||WIA||SCN",
                                             "Phone||1||WIA||CAM", "Phone||0||DCM||DEV"}));
  EXPECT_EQ(p.SelectedSource(), (TVXAcquireSource{vxaTwain, 0, "Twain Scanner", vxadScanner}));
  // Cancel keeps the selection.
  D::OnModal([](TCustomForm* F) { F->SetModalResult(mrCancel); });
  EXPECT_FALSE(p.SelectSource(VXAcquireApiBit(vxaWIA) | VXAcquireApiBit(vxaDCIM)));
  EXPECT_EQ(p.SelectedSourceApi(), vxaTwain);
}

// With no sources anywhere a message box is logged instead of the form, no modal handler is
// consumed, and the selection stays at the default TWAIN interface.
TEST_F(AcquireFrontEnd, SelectSourceWithoutSourcesSaysSo) {
  TVXAcquireParams& p = P();
  EXPECT_FALSE(p.SelectSource(0));
  ASSERT_EQ(D::SystemDialogLog().size(), 1u);
  EXPECT_EQ(D::SystemDialogLog()[0].Kind, "MessageBox");
  EXPECT_EQ(D::SystemDialogLog()[0].Text, "No acquisition devices could be located on your computer.");
  EXPECT_EQ(D::PendingModalHandlers(), 0);
  EXPECT_EQ(p.SelectedSourceApi(), vxaTwain);
}

// With a single interface asked for, that interface's own chooser runs, answered by
// VXChooseDeviceNamed or cancelled by VXCancelNextDialog; the library's form is never shown.
TEST_F(AcquireFrontEnd, SelectSourceOfOneInterfaceRunsItsOwnDialog) {
  VXTwainSim::AddSource(R"({"ProductName": "One"})");
  VXTwainSim::AddSource(R"({"ProductName": "Two"})");
  VXWiaSim::AddScanner(R"({"Name": "Wia Two"})");
  TVXAcquireParams& p = P();
  VXChooseDeviceNamed("Two");
  EXPECT_TRUE(p.SelectSource(VXAcquireApiBit(vxaTwain)));
  EXPECT_EQ(p.SelectedSource().Name, "Two");
  VXChooseDeviceNamed("Wia Two");
  EXPECT_TRUE(p.SelectSource(VXAcquireApiBit(vxaWIA)));
  EXPECT_EQ(p.SelectedSource(), (TVXAcquireSource{vxaWIA, 0, "Wia Two", vxadScanner}));
  VXCancelNextDialog();
  EXPECT_FALSE(p.SelectSource(VXAcquireApiBit(vxaWIA)));
  EXPECT_EQ(D::PendingModalHandlers(), 0);
}

// Each pass builds a fresh form with three sources. An unlisted selection selects nothing and
// leaves OK disabled, so clicking it keeps the dialog running until a line is picked.
TEST_F(AcquireFrontEnd, DialogLayoutGlyphsLanguageAndSelection) {
  for (bool glyphs : {false, true}) {
    SCOPED_TRACE(glyphs);
    VXGetGlobalSettings()->SetUseButtonGlyphsInDialogs(glyphs);
    TvxxAcquireForm form;
    for (const char* s : {"Flat||0||TWN||SCN", "Cam||0||WIA||CAM", "Card||0||DCM||DRV"}) form.lbxSources->Items()->Add(s);
    form.SetSelectedSource("not||9||TWN||SCN");
    D::OnModal<TvxxAcquireForm>([&](TvxxAcquireForm* F) {
      // Not listed: nothing selected, OK waits for a click.
      EXPECT_EQ(F->SelectedSource(), "");
      EXPECT_FALSE(F->btnOK->Enabled());
      D::Click(F->btnOK);  // disabled: the dialog stays
      EXPECT_TRUE(F->ModalRunning());
      for (TBitBtn* b : {F->btnOK, F->btnCancel}) {
        EXPECT_EQ(b->Glyph() && !b->Glyph()->Empty(), glyphs);
      }
      // At both sizes the button panel stays at the bottom-right corner and the list keeps 12
      // pixels at each side and ends 5 pixels above the panel; at a client width of 500 the list
      // is 476 wide.
      for (const auto& size : {std::pair{500, 400}, std::pair{360, 300}}) {
        D::ResizeForm(F, size.first, size.second);
        EXPECT_EQ(F->pnlButtons->Left() + F->pnlButtons->Width(), F->ClientWidth());
        EXPECT_EQ(F->pnlButtons->Top() + F->pnlButtons->Height(), F->ClientHeight());
        EXPECT_EQ(F->lbxSources->Left(), 12);
        EXPECT_EQ(F->lbxSources->Width(), F->ClientWidth() - 24);
        EXPECT_EQ(F->lbxSources->Top() + F->lbxSources->Height(), F->pnlButtons->Top() - 5);
      }
      D::Select(F->lbxSources, 1);
      EXPECT_TRUE(F->btnOK->Enabled());
      D::Click(F->btnOK);
    });
    EXPECT_EQ(form.ShowModal(), mrOk);
    EXPECT_EQ(form.SelectedSource(), "Cam||0||WIA||CAM");
    // Writing ignores case; empty selects nothing.
    form.SetSelectedSource("card||0||dcm||drv");
    EXPECT_EQ(form.lbxSources->ItemIndex(), 2);
    form.SetSelectedSource("");
    EXPECT_EQ(form.lbxSources->ItemIndex(), -1);
  }
  // The captions in German.
  VXGetGlobalSettings()->SetMsgLanguage(msGerman);
  // UpdateLanguage takes the four captions from the German word table; the last check makes sure
  // they differ from the resource's English caption.
  TvxxAcquireForm form;
  form.UpdateLanguage();
  EXPECT_EQ(form.Caption(), VXWordTable[msGerman][151]);
  EXPECT_EQ(form.lblCaption->Caption(), VXWordTable[msGerman][152]);
  EXPECT_EQ(form.btnOK->Caption(), VXWordTable[msGerman][3]);
  EXPECT_EQ(form.btnCancel->Caption(), VXWordTable[msGerman][4]);
  EXPECT_NE(form.Caption(), "Select Acquire Device");
}

TEST_F(AcquireFrontEnd, DialogBackgroundFollowsTheLibrarySetting) {
  // The global background kind is saved and put back afterwards so other tests see the setting
  // they expect.
  const uint8_t old = VXDialogBackgroundKind;
  for (uint8_t kind : {0, 1, 2}) {
    SCOPED_TRACE(int(kind));
    VXDialogBackgroundKind = kind;
    TvxxAcquireForm form;
    TBitmap* picture = form.Image1->Picture()->Bitmap();
    if (kind == 0) {
      EXPECT_TRUE(picture->Empty());
      continue;
    }
    // The picture fills the image, grey in either style.
    ASSERT_EQ(picture->Width(), form.Image1->Width());
    ASSERT_EQ(picture->Height(), form.Image1->Height());
    // A grey pixel has equal low, middle and high bytes in its TColor; the pixel at (5, 5) is
    // checked.
    const TColor c = picture->Canvas()->Pixels(5, 5);
    EXPECT_EQ(c & 0xFF, (c >> 8) & 0xFF);
    EXPECT_EQ(c & 0xFF, (c >> 16) & 0xFF);
  }
  VXDialogBackgroundKind = old;
}

TEST_F(AcquireFrontEnd, DeviceLinesShowTheirTypesPicture) {
  TvxxAcquireForm form;
  for (const char* s : {"Flat||0||TWN||SCN", "Cam||0||WIA||CAM", "Card||0||DCM||DRV", "Phone||0||DCM||DEV",
                        "Odd||0||WIA||---", "no raw string"})
    form.lbxSources->Items()->Add(s);
  D::OnModal<TvxxAcquireForm>([&](TvxxAcquireForm* F) {
    D::Settle();
    int w = 0, h = 0;
    const std::vector<uint32_t> px = VXHeadless::Surface(F->lbxSources->Handle(), w, h);
    ASSERT_GT(w, 40);
    // The picture of each line: its pixels at the left of the line, compared
    // with the image list's picture.
    std::vector<std::vector<uint32_t>> seen;
    for (int line = 0; line < 6; ++line) {
      std::vector<uint32_t> cell;
      for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) cell.push_back(px[size_t(2 + line * 18 + 1 + y) * size_t(w) + size_t(4 + x)]);
      seen.push_back(cell);
    }
    EXPECT_NE(seen[0], seen[1]);
    EXPECT_NE(seen[1], seen[2]);
    EXPECT_NE(seen[2], seen[3]);
    // A line that is no raw string draws a single colour across its picture cell, compared on the
    // low 24 bits only.
    EXPECT_EQ(seen[4], seen[0]);  // an unknown type has the scanner's picture
    for (uint32_t c : seen[5]) EXPECT_EQ(c & 0xFFFFFF, seen[5][0] & 0xFFFFFF);  // no picture, no text
    F->SetModalResult(mrCancel);
  });
  form.ShowModal();
}

// ---- SANE's test scanner ----

class AcquireFrontEndSane : public AcquireFrontEnd {
 protected:
  // The fixture's setup runs only where InChild() is true, and the test is skipped when scanimage
  // is not installed; TearDown mirrors that.
  void SetUp() override {
    if (!InChild()) return;
    if (!HaveProgram("scanimage")) GTEST_SKIP() << "scanimage (sane-utils) is not installed";
    AcquireFrontEnd::SetUp();
  }
  void TearDown() override {
    if (InChild()) AcquireFrontEnd::TearDown();
  }
};

TEST_F(AcquireFrontEndSane, OneListThroughEveryInterfaceAndAWiaScanEqualToScanimage) {
  // RanInChild returns true where the body has nothing more to do here; otherwise the reference
  // scan made by scanimage at 75 dpi in colour is read first.
  if (RanInChild("pattern")) return;
  TPnm want;
  ASSERT_TRUE(ReadPnm(Oracle("--mode Color --resolution 75", fTemp.string())[0], want));
  VXTwainSim::AddSource(R"({"ProductName": "Simulated Scanner"})");
  AddCameraFolder("Phone");
  TVXAcquireParams& p = P();
  std::vector<std::string> shown;
  D::OnModal<TvxxAcquireForm>([&](TvxxAcquireForm* F) {
    shown = Lines(*F->lbxSources->Items());
    EXPECT_EQ(F->SelectedSource(), "Simulated Scanner||0||TWN||SCN");
    EXPECT_TRUE(F->btnOK->Enabled());
    // Every line naming the SANE test device through WIA is selected in turn, so the last such
    // line is the one taken.
    for (int i = 0; i < F->lbxSources->Items()->Count(); ++i)
      if (F->lbxSources->Items()->Strings(i).find("(test:0)||") != std::string::npos &&
          F->lbxSources->Items()->Strings(i).find("||WIA||") != std::string::npos)
        D::Select(F->lbxSources, i);
    D::Click(F->btnOK);
  });
  ASSERT_TRUE(p.SelectSource(0));
  auto has = [&](const std::string& s) { return std::find(shown.begin(), shown.end(), s) != shown.end(); };
  EXPECT_TRUE(has("Simulated Scanner||0||TWN||SCN")) << ::testing::PrintToString(shown);
  EXPECT_TRUE(has("frontend-tester (test:0)||1||TWN||---"));
  EXPECT_TRUE(has("frontend-tester (test:0)||0||WIA||SCN"));
  EXPECT_TRUE(has("Phone||0||DCM||DEV"));
  ASSERT_EQ(p.SelectedSource(), (TVXAcquireSource{vxaWIA, 0, "frontend-tester (test:0)", vxadScanner}));
  // The settings match the scanimage options of the reference, colour at 75 dpi both ways, so the
  // acquired page must equal it pixel for pixel.
  p.SetVisibleDialog(false);
  p.SetPixelType(vxapFullColor);
  p.SetXResolution(75);
  p.SetYResolution(75);
  TVXBitmap b;
  TIOParamsVals io;
  ASSERT_TRUE(p.Acquire(&b, &io, {}, false));
  ExpectSame(want, b);
}

TEST_F(AcquireFrontEndSane, MultiImageOverWiaTakesTheTenFeederPages) {
  if (RanInChild("pattern")) return;
  // The reference run over the feeder must yield ten pages; the callback compares each delivered
  // page with the next file, and ASSERT_LT stops it reading past the list.
  const std::vector<std::string> files =
      Oracle("--source 'Automatic Document Feeder' --mode Color", fTemp.string(), true);
  ASSERT_EQ(files.size(), 10u);
  TVXAcquireParams& p = P();
  ASSERT_TRUE(p.SetSourceByStr("frontend-tester (test:0)||0||WIA||SCN"));
  p.SetVisibleDialog(false);
  p.SetPixelType(vxapFullColor);
  size_t calls = 0;
  TPnm want;
  const TVXMultiCallBack cb = [&](TVXBitmap* bmp, TIOParamsVals*&, int32_t, int32_t) {
    ASSERT_LT(calls, files.size());
    ASSERT_TRUE(ReadPnm(files[calls++], want));
    ExpectSame(want, *bmp);
  };
  EXPECT_TRUE(p.Acquire(cb, {}, false));
  EXPECT_EQ(calls, 10u);
  // The feeder is written without duplex, then a page count of 0.
  EXPECT_EQ(VXWiaSim::DeviceWrites(), (std::vector<std::string>{"3088=1", "3096=0"}));
}

}  // namespace
