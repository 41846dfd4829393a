// A scanner's own dialog over a small device of options, answered headless
// by the forms driver: the changes made reach the device, a value typed and
// confirmed with OK is taken, and Cancel puts the device's settings back.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "acquire/scanner_dialog.h"
#include "gui/formdriver.h"
#include "core/startup.h"

namespace {

namespace D = VXFormDriver;

// A device of four options in one group; its settings are "name=value" lines.
class TOptionsDevice : public TVXScanDevice {
public:
  // Values is the device's whole state: Settings writes it out, ApplySettings and SetOption change
  // it, and each case compares it at the end. The starting mode Gray, resolution 100 and preview 0
  // are what the cancelled case expects back.
  std::map<std::string, std::string> Values{{"mode", "Gray"}, {"resolution", "100"}, {"preview", "0"}};
  // Counts SetOption calls on index 4, the button, which changes no value.
  int Presses = 0;

  std::string ProductName() const override { return "Options Device"; }
  std::string Manufacturer() const override { return "Test"; }
  std::string ProductFamily() const override { return "Test"; }
  bool OwnsSettings() const override { return true; }
  std::vector<uint8_t> Settings() override {
    std::string t;
    for (const auto& [k, v] : Values) t += k + "=" + v + "\n";
    return std::vector<uint8_t>(t.begin(), t.end());
  }
  // Parses "name=value" lines that each end in a newline. For "mode=Gray\n", eq is 4 and end is 9,
  // so the key is "mode" and the value is substr(5, 4), "Gray". Keys not named stay as they were.
  uint16_t ApplySettings(const uint8_t* Data, size_t Size) override {
    const std::string t(reinterpret_cast<const char*>(Data), Size);
    size_t at = 0;
    while (at < t.size()) {
      const size_t end = t.find('\n', at), eq = t.find('=', at);
      Values[t.substr(at, eq - at)] = t.substr(eq + 1, end - eq - 1);
      at = end + 1;
    }
    return 0;
  }
  // Index 0 is only a group header. Indices 1 to 4 match the indices SetOption receives. Each
  // option's Value is read from Values when Options is called, so the dialog shows the device's
  // current settings.
  std::vector<TVXScanOption> Options() override {
    std::vector<TVXScanOption> o(5);
    o[0].Kind = TVXScanOption::okGroup;
    o[0].Title = "Main";
    o[1] = Option(1, TVXScanOption::okText, "mode");
    o[1].List = {"Gray", "Color"};
    o[2] = Option(2, TVXScanOption::okInt, "resolution");
    o[2].HasRange = true;
    o[2].Min = 50;
    o[2].Max = 600;
    o[3] = Option(3, TVXScanOption::okBool, "preview");
    o[4] = Option(4, TVXScanOption::okButton, "calibrate");
    return o;
  }
  // Index 4 only counts a press. Index 2 is clamped: "900" is stored as 600 and "30" as 50. Any
  // other index stores its text under the name at that index.
  uint16_t SetOption(int Index, const std::string& Value) override {
    if (Index == 4) return ++Presses, 0;
    const char* names[] = {"", "mode", "resolution", "preview"};
    if (Index == 2) {  // clamped to the range, as a device does
      const int v = std::stoi(Value);
      Values["resolution"] = std::to_string(v < 50 ? 50 : v > 600 ? 600 : v);
      return 0;
    }
    Values[names[Index]] = Value;
    return 0;
  }
  // Capabilities and the frame answer with nonzero codes; these cases touch only options and
  // settings.
  uint16_t GetCapability(uint16_t, uint16_t&, std::vector<uint8_t>&) override { return 13; }
  uint16_t SetCapability(uint16_t, uint16_t, const uint8_t*, size_t) override { return 13; }
  uint16_t GetFrame(double[4]) override { return 1; }
  uint16_t SetFrame(const double[4]) override { return 1; }
  int32_t PagesWaiting() override { return 0; }
  bool ScanPage(TVXScanFrame&) override { return false; }
  void DropPages() override {}

private:
  // A button gets an empty Value and never reads Values. The other kinds copy the current value,
  // and the title is the same as the name.
  TVXScanOption Option(int Index, TVXScanOption::TKind Kind, const std::string& Name) {
    TVXScanOption o;
    o.Index = Index;
    o.Kind = Kind;
    o.Name = o.Title = Name;
    o.Value = Kind == TVXScanOption::okButton ? "" : Values[Name];
    return o;
  }
};

}  // namespace

// Each case starts with a reset driver and a fresh device. The modal handler checks that OK reads
// "Scan", then runs the case. It clicks OK only if the form is still modal, so a case that closed
// the form itself is left alone.
TEST(ScannerDialog, ChangesReachTheDeviceAndCancelPutsThemBack) {
  struct Case {
    const char* Name;
    std::function<void(TVXScannerOptionsForm*)> Act;
    bool OK;
    std::map<std::string, std::string> Values;
    int Presses;
  };
  const Case cases[] = {
      {"a list value", [](TVXScannerOptionsForm* f) { D::Select(dynamic_cast<TComboBox*>(f->OptionControl("mode")), 1); },
       true, {{"mode", "Color"}, {"resolution", "100"}, {"preview", "0"}}, 0},
      {"a number typed, then Enter",
       [](TVXScannerOptionsForm* f) {
         D::Type(dynamic_cast<TEdit*>(f->OptionControl("resolution")), "300");
         // With no control named, Enter must take the typed 300 and close the form; the device is
         // expected to hold 300.
         D::Key(nullptr, VK_RETURN);
       },
       true, {{"mode", "Gray"}, {"resolution", "300"}, {"preview", "0"}}, 0},
      {"a number past the range, shown as the device took it",
       [](TVXScannerOptionsForm* f) {
         auto* e = dynamic_cast<TEdit*>(f->OptionControl("resolution"));
         D::Type(e, "900");
         D::Click(f->OptionControl("preview"));
         // Moving to preview hands 900 to the device, which stores 600; the edit must then show
         // the device's value.
         EXPECT_EQ(e->Text(), "600");
       },
       true, {{"mode", "Gray"}, {"resolution", "600"}, {"preview", "1"}}, 0},
      {"a switch and a button",
       [](TVXScannerOptionsForm* f) {
         D::Click(f->OptionControl("preview"));
         D::Click(f->OptionControl("calibrate"));
       },
       true, {{"mode", "Gray"}, {"resolution", "100"}, {"preview", "1"}}, 1},
      {"changed, then cancelled",
       [](TVXScannerOptionsForm* f) {
         D::Select(dynamic_cast<TComboBox*>(f->OptionControl("mode")), 1);
         D::Click(f->OptionControl("preview"));
         // After Cancel the expected values equal the device's starting ones, though mode and
         // preview were changed first.
         D::Click(f->btnCancel);
       },
       false, {{"mode", "Gray"}, {"resolution", "100"}, {"preview", "0"}}, 0},
  };
  TVXLibraryGuard library;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    D::Reset();
    TOptionsDevice dev;
    D::OnModal<TVXScannerOptionsForm>([&](TVXScannerOptionsForm* f) {
      EXPECT_EQ(f->btnOK->Caption(), "Scan");
      c.Act(f);
      if (f->ModalRunning()) D::Click(f->btnOK);
    });
    EXPECT_EQ(VXShowScannerDialog(dev, false), c.OK);
    EXPECT_EQ(dev.Values, c.Values);
    EXPECT_EQ(dev.Presses, c.Presses);
  }
  // Resets the forms driver once more after the last case.
  D::Reset();
}
