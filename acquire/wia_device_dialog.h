// The image-acquisition device manager's acquisition dialog (DeviceDlg of a
// device's root item), a modal form over the device's items. For a scanner
// a person chooses the paper source (its image items: flatbed, feeder), the
// kind of picture, the resolution and the area to scan, which OK writes
// into the chosen item's properties; for a camera, the pictures to take.
// Cancel writes nothing.
#pragma once
#include <vector>

#include "acquire/wia_api.h"
#include "gui/forms.h"
#include "gui/stdctrls.h"

// WIA_DEVICE_DIALOG_SINGLE_IMAGE: one picture at most.
constexpr LONG WIA_DEVICE_DIALOG_SINGLE_IMAGE = 0x2;
// The intents that choose the kind of picture shown first.
constexpr LONG WIA_INTENT_IMAGE_TYPE_COLOR = 0x1, WIA_INTENT_IMAGE_TYPE_GRAYSCALE = 0x2,
               WIA_INTENT_IMAGE_TYPE_TEXT = 0x4;

class TVXWiaAcquireForm : public TForm {
 public:
  TVXWiaAcquireForm(IWiaItem* Root, LONG Flags, LONG Intent);
  ~TVXWiaAcquireForm() override;
  // A scanner's image items or a camera's pictures were found.
  bool IsScanner() const { return fScanner; }
  // There is a source or a picture to choose.
  bool HasChoices() const { return !fEntries.empty(); }
  // After OK: writes the scanner settings into the chosen source; the chosen
  // items (each with a reference of its own for the caller).
  std::vector<IWiaItem*> TakeChoice();

  TLabel* lblSource;
  TComboBox* cbxSource;    // scanner: the paper sources
  TListBox* lbxPictures;   // camera: the pictures
  TLabel* lblKind;
  TComboBox* cbxKind;      // colour, greyscale, black and white
  TLabel* lblResolution;
  TComboBox* cbxResolution;
  TGroupBox* grpArea;      // the area to scan, in inches
  TEdit* edtLeft;
  TEdit* edtTop;
  TEdit* edtWidth;
  TEdit* edtHeight;
  TButton* btnOK;
  TButton* btnCancel;

 private:
  struct TEntry {
    IWiaItem* Item;
    std::string Name;
  };
  void ShowSource();
  void UpdateOK();
  bool PictureChosen(int Index) const;
  std::vector<TEntry> fEntries;  // referenced; released by the destructor
  std::vector<LONG> fKinds;      // WIA_DATA_* of cbxKind's lines
  std::vector<LONG> fResolutions;
  double fBedWidth = 0, fBedHeight = 0;  // inches; 0 without an area
  bool fScanner = false;
  LONG fIntent;
};

// DeviceDlg of a device: shows the form modally; S_OK with the chosen items
// (an array in task memory, each item referenced), S_FALSE when cancelled
// or nothing could be chosen.
HRESULT VXWiaDeviceDialog(HWND Parent, IWiaItem* Root, LONG Flags, LONG Intent, LONG* Count, IWiaItem*** Items);
