// A scanner's own dialog: a form of the device's options (TVXScanDevice::
// Options), one section per group of options listed on the left, the
// options of the chosen section on the right: ranges as spin boxes (whole
// numbers) or edit boxes, lists as drop-down lists, switches as check boxes,
// buttons as buttons, texts as edit boxes. Every change goes to the device
// at once (a value typed when the box is left or the dialog confirmed), so
// the values shown are the device's; Cancel puts back the settings the
// device had when the dialog opened.
#pragma once
#include <string>
#include <vector>

#include "acquire/scan_device.h"
#include "gui/comctrls.h"
#include "gui/forms.h"
#include "gui/stdctrls.h"

class TVXScannerOptionsForm : public TForm {
 public:
  // SettingsOnly: the confirming button is "OK" (settings only), else "Scan".
  TVXScannerOptionsForm(TVXScanDevice& Device, bool SettingsOnly);
  ~TVXScannerOptionsForm() override;

  // The control of the option of that name (null when the form shows none).
  TControl* OptionControl(const std::string& Name) const;

  TListBox* lbxGroups;
  TPageControl* pgcOptions;
  TButton* btnOK;
  TButton* btnCancel;

 private:
  struct TRow {
    TVXScanOption Option;
    TControl* Control = nullptr;
    TLabel* Caption = nullptr;
    TUpDown* Spin = nullptr;
    bool Dirty = false;
  };
  void Build();
  void Refresh();
  void Apply(TRow& Row, const std::string& Value);
  void ApplyTyped();
  TVXScanDevice& fDevice;
  std::vector<TRow> fRows;
  bool fUpdating = false;
};

// Shows the device's own dialog modally; true when the person confirmed it
// (the device keeps the options chosen), false when cancelled (the device's
// settings are put back). False at once for a device without options.
bool VXShowScannerDialog(TVXScanDevice& Device, bool SettingsOnly);
