/*
 * Holds the one hook table and an accessor that throws while its LoadFile slot is empty.
 */
#include "io/vect_hooks.h"

#include "core/vxdefs.h"

TVXIOVectHooks VXIOVectHooks;

const TVXIOVectHooks& VXIOVectHooksOrRaise() {
  if (!VXIOVectHooks.LoadFile)
    throw EVXException("Library files and annotation objects need the vector-object library, which is not linked");
  return VXIOVectHooks;
}
