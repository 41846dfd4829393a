// The platform's device-selection dialogs.
#include "acquire/device_dialogs.h"

#include "acquire/acquire_form.h"
#include "core/sysutils.h"

// Positions come from the form's client size at the time of the call: OK's left edge is 166 in
// from the right and Cancel's 85, so the 75-wide buttons leave a 6-pixel gap between them and a
// 10-pixel margin at the right and bottom. In the 340 x 260 device dialog, OK sits at (174, 225)
// and Cancel at (255, 225).
void VXAddDialogButtons(TCustomForm* Form, TButton*& OK, TButton*& Cancel, const std::string& OKCaption) {
  const int w = Form->ClientWidth(), h = Form->ClientHeight();
  // Positions are computed only once, so these anchors are what keep both buttons in the corner
  // when the form is resized.
  const TAnchors corner = VXAnchorBit(akRight) | VXAnchorBit(akBottom);
  OK = VXMakeControl<TButton>(Form, Form, "btnOK", w - 166, h - 35, 75, 25);
  OK->SetCaption(OKCaption);
  OK->SetDefault(true);
  OK->SetModalResult(mrOk);
  OK->SetAnchors(corner);
  Cancel = VXMakeControl<TButton>(Form, Form, "btnCancel", w - 85, h - 35, 75, 25);
  Cancel->SetCaption("Cancel");
  Cancel->SetCancel(true);
  Cancel->SetModalResult(mrCancel);
  Cancel->SetAnchors(corner);
}

TVXDeviceChoiceForm::TVXDeviceChoiceForm(const std::string& Caption, const std::string& Prompt,
                                         const std::vector<TVXDeviceChoice>& Devices, int Selected)
    : TForm(nullptr) {
  SetName("VXDeviceChoiceForm");
  SetCaption(Caption);
  SetBorderIcons(VXBorderIconBit(biSystemMenu));
  SetPosition(poScreenCenter);
  SetColor(clBtnFace);
  SetClientSize(340, 260);
  lblPrompt = VXMakeControl<TLabel>(this, this, "lblPrompt", 12, 10, 316, 13);
  lblPrompt->SetCaption(Prompt);
  imlDevices = new TImageList(this);
  imlDevices->SetName("imlDevices");
  VXAddAcquireDevicePictures(imlDevices);
  lbxDevices = VXMakeControl<TListBox>(this, this, "lbxDevices", 12, 30, 316, 180);
  lbxDevices->SetStyle(lbOwnerDrawFixed);
  lbxDevices->SetItemHeight(20);
  lbxDevices->SetTabStop(true);
  lbxDevices->SetAnchors(VXAnchorBit(akLeft) | VXAnchorBit(akTop) | VXAnchorBit(akRight) | VXAnchorBit(akBottom));
  // Names and pictures are stored in the same order, so list line i is drawn with fPictures[i].
  for (const TVXDeviceChoice& d : Devices) {
    lbxDevices->Items()->Add(d.Name);
    fPictures.push_back(d.Picture);
  }
  lbxDevices->OnDrawItem = [this](void*, int Index, const TRect& R, TOwnerDrawState) {
    // Skips indexes that have no picture entry, such as -1.
    if (Index < 0 || size_t(Index) >= fPictures.size()) return;
    VXDrawListItemWithImage(lbxDevices, RECT{R.Left, R.Top, R.Right, R.Bottom}, lbxDevices->Items()->Strings(Index),
                            fPictures[size_t(Index)], imlDevices);
  };
  // Each click re-reads Chosen, so OK is enabled only while a line is selected.
  lbxDevices->OnClick = [this](void*) { Update(); };
  // A double click takes the device at once.
  lbxDevices->OnDblClick = [this](void*) {
    if (Chosen() >= 0) SetModalResult(mrOk);
  };
  VXAddDialogButtons(this, btnOK, btnCancel);
  // An out-of-range Selected, such as 5 with three devices, leaves no line chosen. Update then
  // disables OK until the person picks a line.
  lbxDevices->SetItemIndex(Selected >= 0 && Selected < int(Devices.size()) ? Selected : -1);
  Update();
}

TVXDeviceChoiceForm::~TVXDeviceChoiceForm() { DoDestroy(); }

void TVXDeviceChoiceForm::Update() { btnOK->SetEnabled(Chosen() >= 0); }

int VXChooseDevice(const std::string& Caption, const std::string& Prompt, const std::vector<TVXDeviceChoice>& Devices,
                   int Selected) {
  // With nothing to choose, the form is never shown.
  if (Devices.empty()) return -1;
  TVXDeviceChoiceForm form(Caption, Prompt, Devices, Selected);
  // Chosen is read while the form still exists. Any result other than mrOk, including closing
  // through the system menu, gives -1.
  return form.ShowModal() == mrOk ? form.Chosen() : -1;
}
