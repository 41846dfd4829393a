// Small helpers the dialog forms share while building their controls in
// code: a guard that runs a step however a scope is left, and a caption
// label placed on its parent.
#pragma once

#include <string>

#include "dialogs/previews_controls.h"

// Runs f when the scope ends (restoring a cursor, unlocking an update).
template <class F>
struct VXScopeEnd {
  F f;
  ~VXScopeEnd() { f(); }
};
template <class F>
VXScopeEnd(F) -> VXScopeEnd<F>;

// A transparent one-line label of the given caption.
inline TLabel* VXFormLabel(TComponent* Owner, TWinControl* Parent, const char* Name, int L, int T, int W,
                           const std::string& Caption) {
  TLabel* l = VXPreviewControl<TLabel>(Owner, Parent, Name, L, T, W, 13);
  l->SetCaption(Caption);
  l->SetTransparent(true);
  return l;
}
