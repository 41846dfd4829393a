#pragma once
// The thumbnail the shell keeps of a file, through the shell port of the
// window layer (winui/win_shell.h): the file's folder must exist, the
// provider set there answers with a bitmap or none.

#include <cstdint>
#include <string>

class TBitmap;
class TVXBitmap;

// Bitmap takes the shell's thumbnail of FileName at about Width x Height,
// as a 24-bit bitmap; true then. False (Bitmap unchanged) when the folder
// does not exist, the shell has no thumbnail, or anything on the way raises.
bool VXGetExplorerThumbnail(const std::string& FileName, TBitmap* Bitmap, int32_t Width, int32_t Height);

// Whether FileName's thumbnail is taken from the shell instead of decoding
// the file: its extension matches a mask of the global settings'
// MViewExplorerThumbnailExts (the video types by default); never on the
// systems before NT 5 (OpSys).
bool UseExplorerThumbnail(const std::string& FileName);
// The shell's thumbnail of FileName at about Width x Height into Bitmap (24
// bits), with COM initialised for the calling thread around the call. True
// when a thumbnail was had and it is wider than 10 pixels; a narrower one
// is still copied into Bitmap, which is otherwise left as it was.
bool VXLoadExplorerThumbnail(TVXBitmap* Bitmap, const std::string& FileName, int32_t Width, int32_t Height);
