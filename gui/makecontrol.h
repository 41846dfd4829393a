// Forms built in code make their controls through one helper.
#pragma once

#include <string>

#include "gui/controls.h"

// A control of a form built in code: named, placed on its parent at the
// given bounds, owned by Owner.
template <class T>
T* VXMakeControl(TComponent* Owner, TWinControl* Parent, const std::string& Name, int X, int Y, int W, int H) {
  T* c = new T(Owner);
  c->SetName(Name);
  c->SetParent(Parent);
  c->SetBounds(X, Y, W, H);
  return c;
}
