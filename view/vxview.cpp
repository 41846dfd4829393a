#include "view/vxview.h"

#include <algorithm>

#include "core/startup.h"
#include "winui/win_window.h"
#include "winui/synchronize.h"

TVXView::TVXView(TComponent* Owner) : TCustomControl(Owner), fBackGround(clBtnFace) {
  TControlStyle style = ControlStyle() | VXStyleBit(csAcceptsControls) | VXStyleBit(csOpaque) |
                        VXStyleBit(csReplicatable) | VXStyleBit(csNeedsBorderPaint);
  if (!NewStyleControls) style |= VXStyleBit(csFramed);
  SetControlStyle(style);
}

TVXView::~TVXView() { CallBitmapDestroyEvents(); }

void TVXView::CallBitmapDestroyEvents() {
  // Each callback only forgets the viewer; one that removes its own entry
  // meanwhile finds it still registered and is not freed twice.
  while (!fBmpChange.empty()) {
    std::shared_ptr<TBmpChangeRecord> r = fBmpChange.front();
    if (r->Method && !r->Removed) r->Method(CallerOwner(*r), true);
    r->Removed = true;
    auto it = std::find(fBmpChange.begin(), fBmpChange.end(), r);
    if (it != fBmpChange.end()) fBmpChange.erase(it);
  }
}

void TVXView::SetBackground(TColor Value) { fBackGround = Value; }

void TVXView::SetBorderStyle(TBorderStyle Value) {
  if (Value == FBorderStyle) return;
  FBorderStyle = Value;
  if (HandleAllocated()) RecreateWnd();
}

void TVXView::SetDPIX(int32_t dpiX) {
  if (dpiX != 0) fDPIX = dpiX;
}

void TVXView::SetDPIY(int32_t dpiY) {
  if (dpiY != 0) fDPIY = dpiY;
}

void TVXView::SetDPI(int32_t dpiX, int32_t dpiY) {
  SetDPIX(dpiX);
  SetDPIY(dpiY);
}

void* TVXView::RegisterBitmapChangeEvent(TVXBitmapChangeEvent Handler, void* Owner) {
  auto r = std::make_shared<TBmpChangeRecord>();
  r->Method = std::move(Handler);
  r->Owner = Owner;
  r->Number = fNextRegistrationNumber++;
  fBmpChange.push_back(r);
  return r.get();
}

void TVXView::RemoveBitmapChangeEvent(void* Handle) {
  if (Handle == nullptr) return;
  auto it = std::find_if(fBmpChange.begin(), fBmpChange.end(),
                         [Handle](const std::shared_ptr<TBmpChangeRecord>& r) { return r.get() == Handle; });
  if (it == fBmpChange.end()) return;
  (*it)->Removed = true;
  fBmpChange.erase(it);
}

void TVXView::CallBitmapChangeEvents() {
  // A snapshot: callbacks may add or remove registrations while they run.
  std::vector<std::shared_ptr<TBmpChangeRecord>> snapshot = fBmpChange;
  for (const auto& r : snapshot)
    if (!r->Removed && r->Method) r->Method(CallerOwner(*r), false);
}

void TVXView::HandleNeededOnMainThread() {
  if (HandleAllocated()) return;
  // The window belongs to the thread that started the library: another
  // thread has it made there and waits.
  if (std::this_thread::get_id() == VXMainThreadId())
    HandleNeeded();
  else if (VXMainThreadId() != std::thread::id())
    VXSynchronize([this] {
      if (!HandleAllocated() && !InState(csDestroying)) HandleNeeded();
    });
}

void TVXView::PostMessage(uint32_t Msg, uintptr_t WParam, void* Registration) {
  // The record lives as long as the caller stays registered; its number is
  // fixed at registration, so reading it here races with nothing.
  const uint64_t number = Registration != nullptr ? static_cast<TBmpChangeRecord*>(Registration)->Number : 0;
  if (HandleAllocated()) PostMessageW(Handle(), Msg, WParam, LPARAM(number));
}

std::shared_ptr<TVXView::TBmpChangeRecord> TVXView::FindRegistration(void* Handle) const {
  for (const auto& r : fBmpChange)
    if (r.get() == Handle && !r->Removed) return r;
  return nullptr;
}

std::shared_ptr<TVXView::TBmpChangeRecord> TVXView::FindRegistrationNumber(uint64_t Number) const {
  for (const auto& r : fBmpChange)
    if (r->Number == Number && !r->Removed) return r;
  return nullptr;
}

void TVXView::SetPostedMessageHandler(void* Registration, TVXPostedMessageHandler Handler) {
  if (auto r = FindRegistration(Registration)) r->Posted = std::move(Handler);
}

void TVXView::WndProc(TMessage& Message) {
  if ((Message.Msg == VXM_VIEW_PROGRESS || Message.Msg == VXM_VIEW_FINISHWORK ||
       Message.Msg == VXM_VIEW_COMPONENT_DPI) &&
      Message.LParam != 0) {
    // A component that detached or went since it posted hears nothing, nor
    // does one registered since.
    std::shared_ptr<TBmpChangeRecord> r = FindRegistrationNumber(uint64_t(Message.LParam));
    if (r && r->Posted) r->Posted(Message.Msg, uintptr_t(Message.WParam));
    return;
  }
  TCustomControl::WndProc(Message);
}

void TVXView::CreateParams(TCreateParams& Params) {
  TCustomControl::CreateParams(Params);
  if (FBorderStyle == bsSingle) {
    if (NewStyleControls && Ctl3D())
      Params.ExStyle |= WS_EX_CLIENTEDGE;
    else
      Params.Style |= WS_BORDER;
  }
  Params.ClassStyle &= ~(CS_HREDRAW | CS_VREDRAW);
}

void TVXView::CMCtl3DChanged(TMessage& Message) {
  if (HandleAllocated()) RecreateWnd();
  TCustomControl::CMCtl3DChanged(Message);
}
