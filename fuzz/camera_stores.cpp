// The camera stores over a folder tree made from the input (fuzz_tree.h):
// the folder-tree store, a camera of libgphoto2's "Directory Browse" model on
// the same folder (its listings, storage information and file data as
// libgphoto2 reports them), and the DCIM acquisition over the tree as a
// portable device, every image decoded for the callback. Every object a
// store lists has an entry whose parent lists it, and every file reads to
// its end.
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "acquire/camera_store.h"
#include "acquire/gphoto2_store.h"
#include "acquire/vxxdcim.h"
#include "acquire/wpd_sim.h"
#include "core/bitmap.h"
#include "fuzz_library.h"
#include "fuzz_tree.h"
#include "winui/win_msgbox.h"

namespace {

void Check(bool Condition) {
  if (!Condition) __builtin_trap();
}

// Walks the store from the device object: at most 200 objects, each listed
// once (a store that lists an object twice or below itself still ends).
void Walk(TVXCameraStore& Store) {
  std::vector<std::string> todo{"DEVICE"};
  std::set<std::string> met{"DEVICE"};
  for (size_t i = 0; i < todo.size() && i < 200; ++i) {
    TVXStoreEntry e;
    if (FAILED(Store.Entry(todo[i], e))) continue;
    if (e.Kind == vxskFile) {
      IStream* s = nullptr;
      if (SUCCEEDED(Store.OpenRead(todo[i], &s)) && s) {
        char buf[4096];
        ULONG got = 0;
        uint64_t total = 0;
        while (SUCCEEDED(s->Read(buf, sizeof buf, &got)) && got > 0 && total < (uint64_t(1) << 24)) total += got;
        s->Release();
      }
      continue;
    }
    std::vector<std::string> children;
    if (FAILED(Store.Children(todo[i], children))) continue;
    for (const std::string& c : children) {
      TVXStoreEntry ce;
      if (SUCCEEDED(Store.Entry(c, ce))) Check(ce.ParentID == todo[i] || todo[i] == "DEVICE");
      if (met.insert(c).second) todo.push_back(c);
    }
  }
}

// libgphoto2 reads its camera drivers' lists once per process, the first
// time a camera is added or looked for: under the sanitizers that takes
// longer than the fuzzer allows an input, so the fuzzer does it before the
// first input. (The suite's replay, which renames the entry point, has no
// such limit and reads them on its first input.)
void LoadCameraLists() {
  VXWPDSim::Reset();
  VXWPDSim::AddGPhotoCamera("Directory Browse", "disk:/");
  VXListStoreDevices();
  VXGPhoto2RemoveCameras();
  VXWPDSim::Reset();
}

}  // namespace

#ifndef LLVMFuzzerTestOneInput
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  VXFuzzStartLibrary(true, int64_t(1) << 16);
  LoadCameraLists();
  return 0;
}
#endif

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  VXFuzzStartLibrary(true, int64_t(1) << 16);
  static const bool quiet = [] {
    SetMessageBoxHandler([](HWND, const std::string&, const std::string&, UINT) { return IDOK; });
    return true;
  }();
  (void)quiet;
  const std::string root = VXFuzzScratchFolder("camera");
  VXFuzzMakeTree(root, data, size);

  // The folder tree, its top-level folders as storages.
  Walk(*VXCreateFolderTreeStore(root, true, "Fuzz"));

  // libgphoto2's folder camera on the same tree.
  VXWPDSim::Reset();
  const std::string id = VXWPDSim::AddGPhotoCamera("Directory Browse", "disk:" + root);
  TVXStoreDevice device;
  if (!id.empty() && VXFindStoreDevice(id, device) && device.Store) Walk(*device.Store);
  VXGPhoto2RemoveCameras();

  // The tree as a portable device: its DCIM folders are the sources.
  VXWPDSim::Reset();
  VXWPDSim::AddFolderDevice("FUZZ", "Fuzz", root, true);
  {
    TVXDcimAcquire a;
    for (int i = 0; i < a.SourceCount() && i < 4; ++i) {
      a.SetSelectedSource(i);
      a.Acquire([](TVXBitmap* b, TIOParamsVals*&, int32_t, int32_t) { Check(b != nullptr); }, {});
    }
  }
  VXWPDSim::Reset();
  return 0;
}
