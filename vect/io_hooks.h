#pragma once
// Fills the I/O layer's hooks (io/vect_hooks.h) with the vector-object
// library's loads of library files and its annotation conversions.
void VXRegisterIOVectHooks();
// The annotation part (vect/io_annot.cpp).
void VXRegisterIOAnnotHooks();
