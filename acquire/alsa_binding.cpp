// libasound bound at run time.
#include "acquire/alsa_binding.h"

#include <dlfcn.h>

#include <mutex>

namespace {

std::mutex gLock;
// Set before binding, so a failed bind is never retried and VXAlsaSetSoname refuses any change
// from the first call of VXAlsa on.
bool gTried = false;
const TVXAlsaApi* gApi = nullptr;
std::string gSoname = "libasound.so.2";

void Quiet(const char*, int, const char*, int, const char*, ...) {}

const TVXAlsaApi* Bind() {
  void* h = dlopen(gSoname.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!h) return nullptr;
  // The table lives for the whole program, so the pointer VXAlsa hands out stays valid.
  static TVXAlsaApi api;
#define VX_ALSA_BIND(name)                                            \
  api.name = reinterpret_cast<decltype(api.name)>(dlsym(h, #name)); \
  if (!api.name) return nullptr;
  VX_ALSA_FUNCTIONS(VX_ALSA_BIND)
#undef VX_ALSA_BIND
  api.snd_lib_error_set_handler(&Quiet);
  return &api;
}

}  // namespace

const TVXAlsaApi* VXAlsa() {
  std::lock_guard<std::mutex> guard(gLock);
  if (!gTried) {
    gTried = true;
    gApi = Bind();
  }
  return gApi;
}

bool VXAlsaSetSoname(const std::string& Name) {
  std::lock_guard<std::mutex> guard(gLock);
  if (gTried) return false;
  gSoname = Name;
  return true;
}
