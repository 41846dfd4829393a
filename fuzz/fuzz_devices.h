// For the device targets: the machine's own scanners (SANE), cameras
// (libgphoto2) and memory cards (its mount table) stay out, so that a target
// sees only the devices its input makes, and no probe of the machine's buses
// runs under the fuzzer's time-out. Called before the first use of either
// binding.
#pragma once
#include "acquire/gphoto2_store.h"
#include "acquire/mount_table.h"
#include "acquire/sane_binding.h"

inline void VXFuzzWithoutMachineDevices() {
  static const bool done = [] {
    VXSaneSetSoname("libvx-no-such-sane.so.1");
    VXGPhoto2SetSoname("libvx-no-such-gphoto2.so.6");
    VXSetMountTableLocation("", "");
    return true;
  }();
  (void)done;
}
