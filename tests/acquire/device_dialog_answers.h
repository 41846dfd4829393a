// Answers for the platform's device dialogs (acquire/device_dialogs.h,
// acquire/wia_device_dialog.h), given through the forms driver as a person
// would give them.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "acquire/device_dialogs.h"
#include "acquire/wia_device_dialog.h"
#include "gui/formdriver.h"

// The next device list: the line named Name is clicked and OK pressed (a
// failed check when it is not listed). Shown receives the lines and
// Selected the line chosen when the dialog opened.
inline void VXChooseDeviceNamed(const std::string& Name, std::vector<std::string>* Shown = nullptr,
                                int* Selected = nullptr) {
  VXFormDriver::OnModal<TVXDeviceChoiceForm>([=](TVXDeviceChoiceForm* F) {
    std::vector<std::string> lines;
    for (int i = 0; i < F->lbxDevices->Items()->Count(); ++i) lines.push_back(F->lbxDevices->Items()->Strings(i));
    if (Shown) *Shown = lines;
    if (Selected) *Selected = F->Chosen();
    const int at = F->lbxDevices->Items()->IndexOf(Name);
    EXPECT_GE(at, 0) << Name << " is not listed";
    if (at >= 0) {
      VXFormDriver::Select(F->lbxDevices, at);
      VXFormDriver::Click(F->btnOK);
    } else {
      VXFormDriver::Click(F->btnCancel);
    }
  });
}

// The next modal form is cancelled with its Cancel button (its close box
// for a form without one).
inline void VXCancelNextDialog() {
  VXFormDriver::OnModal([](TCustomForm* F) {
    if (auto* c = dynamic_cast<TVXDeviceChoiceForm*>(F))
      VXFormDriver::Click(c->btnCancel);
    else if (auto* w = dynamic_cast<TVXWiaAcquireForm*>(F))
      VXFormDriver::Click(w->btnCancel);
    else
      VXFormDriver::CloseBox(F);
  });
}

// The next acquisition dialog is taken as it opens (a scanner's first
// source), or with a camera's first picture.
inline void VXTakeAcquireDialog() {
  VXFormDriver::OnModal<TVXWiaAcquireForm>([](TVXWiaAcquireForm* F) {
    if (!F->IsScanner()) VXFormDriver::Select(F->lbxPictures, 0);
    VXFormDriver::Click(F->btnOK);
  });
}
