#pragma once
// A GIF frame drawn onto the canvas a player composes the animation on.

#include <cstdint>

class TVXBitmap;

// Draws Frame on the vx24RGB Canvas with its top left corner at (X, Y),
// clipped to the canvas: where the frame's alpha channel is transparent
// (below 128) the canvas keeps its pixels. A GIF frame's alpha is 0 or 255,
// so the opaque pixels are copied exactly (a weighted blend would move them
// only 255/256 of the way). The canvas's alpha channel is left alone.
void VXDrawGIFFrame(TVXBitmap* Frame, TVXBitmap* Canvas, int32_t X, int32_t Y);
