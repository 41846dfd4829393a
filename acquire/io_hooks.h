// The acquisition library's part of the I/O layer's hooks (io/acquire_hooks.h).
#pragma once

// Fills VXIOAcquireHooks (run by the library's start-up, acquire/register.cpp).
void VXRegisterIOAcquireHooks();
// The acquisition part of them, and the I/O components as owners of the
// front end (acquire/io_acquisition.cpp).
void VXRegisterIOAcquisition();
