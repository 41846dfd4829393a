// The dialogs that the platform's device services show a person: the TWAIN
// source manager's source selection and the image-acquisition device
// manager's device selection, both a list of devices with a picture of
// each kind, OK and Cancel. They are modal forms: on the desktop display a
// person answers them, headless the forms driver does.
#pragma once
#include <string>
#include <vector>

#include "gui/forms.h"
#include "gui/imglist.h"
#include "gui/makecontrol.h"
#include "gui/stdctrls.h"

// The OK (default) and Cancel buttons of a dialog, 75 x 25 each, in the
// bottom right corner of its client area.
void VXAddDialogButtons(TCustomForm* Form, TButton*& OK, TButton*& Cancel, const std::string& OKCaption = "OK");

// One line of the list: the device's name and its picture (0 scanner,
// 1 camera, 2 drive, 3 device; -1 none).
struct TVXDeviceChoice {
  std::string Name;
  int Picture = 0;
};

class TVXDeviceChoiceForm : public TForm {
 public:
  // Lists the devices with line Selected chosen (none when outside them).
  TVXDeviceChoiceForm(const std::string& Caption, const std::string& Prompt,
                      const std::vector<TVXDeviceChoice>& Devices, int Selected);
  ~TVXDeviceChoiceForm() override;
  // The chosen line, -1 for none.
  int Chosen() const { return lbxDevices->ItemIndex(); }

  TLabel* lblPrompt;
  TListBox* lbxDevices;
  TButton* btnOK;
  TButton* btnCancel;
  TImageList* imlDevices;

 private:
  void Update();
  std::vector<int> fPictures;
};

// Shows the form modally: the chosen line, or -1 when the person cancelled
// (or there was nothing to choose).
int VXChooseDevice(const std::string& Caption, const std::string& Prompt, const std::vector<TVXDeviceChoice>& Devices,
                   int Selected);
