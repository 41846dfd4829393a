/*
 * Defines the shared hook table and two factories that hand creation to whatever the acquisition
 * library stored there, raising EVXException while the needed slot is still empty.
 */
#include "io/acquire_hooks.h"

#include "core/vxdefs.h"

TVXIOAcquireHooks VXIOAcquireHooks;

std::unique_ptr<TVXIOMediaPlayer> VXIOCreateMediaPlayer() {
  if (!VXIOAcquireHooks.CreateMediaPlayer)
    throw EVXException("Media files need the acquisition library, which is not linked");
  return VXIOAcquireHooks.CreateMediaPlayer();
}

std::unique_ptr<TVXIOAcquisition> VXIOCreateAcquisition(TComponent* Owner) {
  if (!VXIOAcquireHooks.CreateAcquisition)
    throw EVXException("Scanners and cameras need the acquisition library, which is not linked");
  return VXIOAcquireHooks.CreateAcquisition(Owner);
}
