// FFmpeg bound at run time.
#include "winui/ffmpeg.h"

#include <dlfcn.h>

#include <map>
#include <mutex>

#include "winui/ffmpeg_api.h"

namespace {

// gLock guards gTried, gAvailable, gApi and gSonames: VXFFmpeg and VXFFmpegSetSoname each hold it,
// so the first binding runs once even when threads race to it.
std::mutex gLock;
// Set before Bind runs, so a failed binding is not tried again and VXFFmpegSetSoname is refused
// from then on.
bool gTried = false;
bool gAvailable = false;
TVXFFmpegApi gApi;
// Keys are the library names that VX_FFMPEG_FUNCTIONS gives each function; Bind looks each
// function up in the handle of its key.
std::map<std::string, std::string> gSonames = {{"avformat", "libavformat.so.59"},
                                               {"avcodec", "libavcodec.so.59"},
                                               {"swscale", "libswscale.so.6"},
                                               {"swresample", "libswresample.so.4"},
                                               {"avutil", "libavutil.so.57"},
                                               {"avdevice", "libavdevice.so.59"}};

// Opens the libraries (they stay loaded) and fills the table.
bool Bind() {
  std::map<std::string, void*> handles;
  for (const auto& [lib, soname] : gSonames) {
    void* h = dlopen(soname.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!h) return false;
    handles[lib] = h;
  }
  // Filled in a local table and copied to gApi only after every lookup succeeded, so on failure
  // gApi keeps its null members.
  TVXFFmpegApi api;
#define VX_FFMPEG_BIND(lib, name)                                               \
  api.name = reinterpret_cast<decltype(api.name)>(dlsym(handles[#lib], #name)); \
  if (!api.name) return false;
  VX_FFMPEG_FUNCTIONS(VX_FFMPEG_BIND)
#undef VX_FFMPEG_BIND
  gApi = api;
  // Calls go through gApi only once it is complete: FFmpeg's logging is silenced and its devices
  // registered before any caller gets the table.
  gApi.av_log_set_level(AV_LOG_QUIET);
  gApi.avdevice_register_all();
  return true;
}

}  // namespace

const TVXFFmpegApi* VXFFmpeg() {
  std::lock_guard<std::mutex> guard(gLock);
  if (!gTried) {
    gTried = true;
    gAvailable = Bind();
  }
  return gAvailable ? &gApi : nullptr;
}

bool VXFFmpegAvailable() { return VXFFmpeg() != nullptr; }

bool VXFFmpegSetSoname(const std::string& Library, const std::string& Name) {
  std::lock_guard<std::mutex> guard(gLock);
  auto it = gSonames.find(Library);
  // A library not in gSonames is refused, as is any change once binding was tried, whether it
  // succeeded or not.
  if (gTried || it == gSonames.end()) return false;
  it->second = Name;
  return true;
}
