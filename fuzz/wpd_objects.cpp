// The portable devices' client over a device made from the input: the
// folder tree of fuzz_tree.h behind the simulated device driver, listed
// whole, searched by type and by name, every object's properties read and
// every file copied into memory and into a file, with the device's data
// streams failing after a number of bytes the input's first byte picks.
// Every listed object has its properties, and a copy that succeeds holds
// the file's bytes.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "acquire/vxxwpd.h"
#include "acquire/wpd_sim.h"
#include "core/streams.h"
#include "fuzz_devices.h"
#include "fuzz_library.h"
#include "fuzz_tree.h"

namespace {

void Check(bool Condition) {
  if (!Condition) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  VXFuzzWithoutMachineDevices();
  VXFuzzStartLibrary(true, int64_t(1) << 16);
  if (size < 1) return 0;
  const std::string root = VXFuzzScratchFolder("wpd");
  VXFuzzMakeTree(root, data + 1, size - 1);
  VXWPDSim::Reset();
  VXWPDSim::AddFolderDevice("FUZZ", "Fuzz", root, false);
  if (data[0] & 0x80) VXWPDSim::SetReadErrorAfter("FUZZ", int64_t(data[0] & 0x7F) * 97);
  {
    TVXPortableDevices p;
    p.RefreshDevices();
    const TVXWPDObjectTypes all = VXWPDTypes(vxwFile, vxwFolder);
    if (p.NavigateToFolderID("FUZZ", "", true, all)) {
      const std::string copy = VXFuzzScratchFolder("wpd-copy");
      for (int i = 0; i < p.ObjectCount() && i < 64; ++i) {
        const TVXWPDObject o = p.GetObjects(i);
        TVXWPDObjectAdvancedProps props;
        Check(p.GetObjectAdvancedProps("FUZZ", o.ID, props));
        p.LookupObjectFriendlyName("FUZZ", o.ID);
        if (o.ObjectType != vxwFile) continue;
        std::unique_ptr<TMemoryStream> mem;
        // The store's IDs are the paths below the device's folder.
        std::error_code ec;
        const auto bytes = std::filesystem::file_size(root + "/" + o.ID, ec);
        if (p.CopyStreamFromDevice("FUZZ", o.ID, mem) && !ec) Check(mem && uint64_t(mem->Size()) == bytes);
        try {
          p.CopyFileFromDevice("FUZZ", o.ID, copy);
        } catch (const std::exception&) {
          // The file system's errors raise.
        }
      }
    }
    p.FindFilesOfType("FUZZ", "", "JPG;PNG;", -1);
    p.FindFilesByName("FUZZ", "", "*A", all, 3);
    // A path of friendly names, resolved and listed.
    p.NavigateToFolderPath("FUZZ", p.LookupDeviceFriendlyName("FUZZ") + "\\_\\DCIM", false, all);
    p.PathToFolderID("FUZZ", "_\\DCIM");
  }
  VXWPDSim::Reset();
  return 0;
}
