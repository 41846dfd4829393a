#include "io/acquire_hooks.h"

#include "core/vxdefs.h"

TVXIOAcquireHooks VXIOAcquireHooks;

std::unique_ptr<TVXIOMediaPlayer> VXIOCreateMediaPlayer() {
  if (!VXIOAcquireHooks.CreateMediaPlayer)
    throw EVXException("Media files need the acquisition library, which is not linked");
  return VXIOAcquireHooks.CreateMediaPlayer();
}
