/*
 * Holds one process-wide binding record behind a mutex: the soname, whether a load was tried, the
 * dlopen handle, the function table and the cached device list. VXSaneApi and VXSaneLocalDevices
 * both go through Load, which opens the library, binds every function by name and runs sane_init,
 * and closes the library again when any step fails. VXSaneExit runs sane_exit and clears the tried
 * and device flags but keeps the handle open, so the next call runs sane_init again on the same
 * library.
 */
#include "acquire/sane_binding.h"

#include <dlfcn.h>

#include <mutex>

namespace {

struct TBinding {
  std::mutex M;
  std::string Soname = "libsane.so.1";
  bool Tried = false;
  void* Library = nullptr;
  TVXSaneApi Api;
  bool Available = false;
  bool DevicesRead = false;
  std::vector<TVXSaneDeviceInfo> Devices;
};

// Allocated once and never deleted, so the record is still there for calls made while the program
// shuts down.
TBinding& B() {
  static auto* b = new TBinding();
  return *b;
}

template <typename F>
bool Bind(void* Library, const char* Name, F& Slot) {
  // A missing symbol leaves the slot null and makes the bind fail.
  Slot = reinterpret_cast<F>(dlsym(Library, Name));
  return Slot != nullptr;
}

// Callers hold b.M. Because Tried stays set, a failed load is not retried until VXSaneExit clears
// it.
const TVXSaneApi* Load(TBinding& b) {
  if (b.Tried) return b.Available ? &b.Api : nullptr;
  b.Tried = true;
  // Started again after VXSaneExit, the library is still open.
  if (!b.Library) b.Library = dlopen(b.Soname.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!b.Library) return nullptr;
  TVXSaneApi& a = b.Api;
  // The && chain stops at the first missing function, leaving the later slots null.
  const bool all = Bind(b.Library, "sane_init", a.init) && Bind(b.Library, "sane_exit", a.exit) &&
                   Bind(b.Library, "sane_get_devices", a.get_devices) && Bind(b.Library, "sane_open", a.open) &&
                   Bind(b.Library, "sane_close", a.close) &&
                   Bind(b.Library, "sane_get_option_descriptor", a.get_option_descriptor) &&
                   Bind(b.Library, "sane_control_option", a.control_option) &&
                   Bind(b.Library, "sane_get_parameters", a.get_parameters) && Bind(b.Library, "sane_start", a.start) &&
                   Bind(b.Library, "sane_read", a.read) && Bind(b.Library, "sane_cancel", a.cancel);
  SANE_Int version = 0;
  if (!all || a.init(&version, nullptr) != SANE_STATUS_GOOD) {
    dlclose(b.Library);
    b.Library = nullptr;
    // The table is cleared so that no slot points into the closed library.
    b.Api = TVXSaneApi();
    return nullptr;
  }
  b.Available = true;
  return &b.Api;
}

}  // namespace

const TVXSaneApi* VXSaneApi() {
  TBinding& b = B();
  std::lock_guard<std::mutex> l(b.M);
  return Load(b);
}

void VXSaneSetSoname(const std::string& Name) {
  TBinding& b = B();
  std::lock_guard<std::mutex> l(b.M);
  // Once a load was tried, or a library is still open after VXSaneExit, the soname no longer
  // changes.
  if (!b.Tried && !b.Library) b.Soname = Name;
}

const std::vector<TVXSaneDeviceInfo>& VXSaneLocalDevices() {
  TBinding& b = B();
  std::lock_guard<std::mutex> l(b.M);
  if (b.DevicesRead) return b.Devices;
  // Set before probing, so a failed probe is not repeated: its empty list stays cached.
  b.DevicesRead = true;
  const TVXSaneApi* a = Load(b);
  const SANE_Device** list = nullptr;
  if (!a || a->get_devices(&list, SANE_TRUE) != SANE_STATUS_GOOD || !list) return b.Devices;
  auto text = [](const char* s) { return std::string(s ? s : ""); };
  // The SANE list ends with a null entry.
  for (size_t i = 0; list[i]; ++i)
    b.Devices.push_back(
        TVXSaneDeviceInfo{text(list[i]->name), text(list[i]->vendor), text(list[i]->model), text(list[i]->type)});
  return b.Devices;
}

void VXSaneExit() {
  TBinding& b = B();
  std::lock_guard<std::mutex> l(b.M);
  // sane_exit runs only after a successful sane_init; the library itself stays open.
  if (b.Available) b.Api.exit();
  b.Available = false;
  b.Tried = false;
  b.DevicesRead = false;
  b.Devices.clear();
}
