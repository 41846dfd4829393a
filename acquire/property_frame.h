// The platform's property frame (OleCreatePropertyFrame): a modal form with
// one tab per property page of an object. A page is a list of settings,
// each a track bar, a check box or a list of choices that sets the object
// at once: a camera's controls (through IVXControlSet, acquire/
// control_set.h), a capture pin's stream format, a codec's quality, key
// frames and options, a crossbar's routing, a tuner's channel. OK keeps
// what was set and answers S_OK; Cancel (or the close box) sets back what
// the object had when the frame opened and answers S_FALSE.
#pragma once
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "acquire/control_set.h"
#include "acquire/dshow_api.h"
#include "gui/comctrls.h"
#include "gui/forms.h"
#include "gui/stdctrls.h"

// The pages by class, as filters list them through ISpecifyPropertyPages.
constexpr GUID CLSID_VideoProcAmpPropertyPage{0x71F96464, 0x78F3, 0x11D0, {0xA1, 0x8C, 0x00, 0xA0, 0xC9, 0x11, 0x89, 0x56}};
constexpr GUID CLSID_VideoStreamConfigPropertyPage{0x71F96467, 0x78F3, 0x11D0, {0xA1, 0x8C, 0x00, 0xA0, 0xC9, 0x11, 0x89, 0x56}};
constexpr GUID CLSID_CrossbarFilterPropertyPage{0x71F96461, 0x78F3, 0x11D0, {0xA1, 0x8C, 0x00, 0xA0, 0xC9, 0x11, 0x89, 0x56}};
constexpr GUID CLSID_TVTunerFilterPropertyPage{0x266EEE41, 0x6C63, 0x11CF, {0x8A, 0x03, 0x00, 0xAA, 0x00, 0x6E, 0xCB, 0x65}};
constexpr GUID CLSID_VideoCompressionPropertyPage{0xC9076CE2, 0xFB56, 0x11CF, {0x90, 0x6C, 0x00, 0xAA, 0x00, 0xA5, 0x9F, 0x69}};

// One setting of a page: what it is, and how it is read and written.
struct TVXPageSetting {
  TVXControlInfo Info;
  std::function<bool(int32_t& Value)> Get;
  std::function<bool(int32_t Value)> Set;
};

// A page: its tab's title and its settings. Empty settings leave the page
// out of the frame.
struct TVXPropertyPage {
  std::string Title;
  std::vector<TVXPageSetting> Settings;
};

// The page of that class for the object; an unknown class, or an object
// that offers nothing the page shows, gives a page without settings.
TVXPropertyPage VXMakePropertyPage(const GUID& Page, IUnknown* Object);

class TVXPropertyFrameForm : public TForm {
 public:
  TVXPropertyFrameForm(const std::string& Caption, std::vector<TVXPropertyPage> Pages);
  ~TVXPropertyFrameForm() override;
  // Sets every setting back to the value it had when the frame opened.
  void Revert();

  // One row of a page: its setting's control (the other two are null) and
  // the label showing a track bar's value.
  struct TRow {
    TVXPageSetting Setting;
    int32_t Original = 0;
    bool HasOriginal = false;
    TLabel* Caption = nullptr;
    TTrackBar* Slider = nullptr;
    TLabel* Value = nullptr;
    TCheckBox* Switch = nullptr;
    TComboBox* Choice = nullptr;
  };
  // The rows of page Page (in the tabs' order), by the settings' names.
  TRow* FindRow(int Page, const std::string& Name);

  TPageControl* pgcPages;
  TButton* btnOK;
  TButton* btnCancel;

 private:
  void AddPage(TVXPropertyPage& Page);
  void Changed(TRow& Row);
  void Show(TRow& Row);
  std::vector<std::vector<std::unique_ptr<TRow>>> fRows;
  bool fFilling = false;
};
