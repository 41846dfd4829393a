// The settings an object offers to its property pages: a camera's controls
// (brightness, contrast, saturation, hue, gain, exposure, white balance and
// whatever else its driver lists), a codec's options. Each is a whole number
// in a range, a switch, or a choice among named values; a page sets each at
// once. IVXControlSet is our interface (filters answer it through
// QueryInterface); TVXControlTable keeps simple settings in memory; the
// video4linux2 set reads and writes a camera node's controls.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/win_com.h"
#include "winui/win_types.h"

enum TVXControlKind : uint8_t { vxckRange, vxckSwitch, vxckChoice };

struct TVXControlInfo {
  std::string Name;
  TVXControlKind Kind = vxckRange;
  int32_t Min = 0, Max = 0, Step = 1, Default = 0;
  // A choice's values and their names.
  std::vector<std::pair<int32_t, std::string>> Choices;
  // A range's values are the setting's times ten to this power (a setting
  // with decimals); a page shows them with the decimals.
  int32_t Decimals = 0;
  // What the setting does, in a sentence (a page's hint), or empty.
  std::string Hint{};
};

struct IVXControlSet : IUnknown {
  static constexpr GUID kIID{0x7D1F3A52, 0x4C2E, 0x4B8A, {0x9E, 0x61, 0x3F, 0x0C, 0x52, 0xA8, 0x17, 0xD4}};
  using TVXBase = IUnknown;
  virtual HRESULT GetControlCount(LONG* Count) = 0;
  virtual HRESULT GetControlInfo(LONG Index, TVXControlInfo* Info) = 0;
  virtual HRESULT GetControlValue(LONG Index, LONG* Value) = 0;
  // E_INVALIDARG for a value the control does not take; the device's own
  // refusal (a control that automatic mode holds) as it comes.
  virtual HRESULT SetControlValue(LONG Index, LONG Value) = 0;
};

// Settings kept in memory: values outside a control's range, off its step
// or not among its choices are refused.
class TVXControlTable {
 public:
  struct TControl {
    TVXControlInfo Info;
    int32_t Value = 0;
  };
  std::vector<TControl> Controls;

  HRESULT Count(LONG* Count) const;
  HRESULT Info(LONG Index, TVXControlInfo* Info) const;
  HRESULT Get(LONG Index, LONG* Value) const;
  HRESULT Set(LONG Index, LONG Value);
  // The value of the control named Name (false when there is none).
  bool ValueOf(const std::string& Name, int32_t& Value) const;
};

// Whether Value is one the control takes.
bool VXControlAccepts(const TVXControlInfo& Info, int32_t Value);

// The controls of a video4linux2 node (brightness, contrast, ...: every
// control its driver lists that is an integer, a switch or a menu and is
// not disabled); each read and write opens the node for the moment.
class TVXV4L2Controls {
 public:
  explicit TVXV4L2Controls(std::string Path);
  HRESULT Count(LONG* Count);
  HRESULT Info(LONG Index, TVXControlInfo* Info);
  HRESULT Get(LONG Index, LONG* Value);
  HRESULT Set(LONG Index, LONG Value);

 private:
  void List();
  std::string fPath;
  bool fListed = false;
  std::vector<std::pair<uint32_t, TVXControlInfo>> fControls;  // the driver's ID and what it is
};
