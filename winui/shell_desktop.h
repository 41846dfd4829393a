// The desktop's shell answers, from the freedesktop files: a file's MIME
// type by shared-mime-info's globs2, the type's English comment as its type
// name, its icon from the Adwaita icon theme (hicolor as fallback) at the
// theme's nearest size, resampled; video thumbnails from a frame decoded
// through the FFmpeg binding (winui/ffmpeg.h). The files are looked for
// under $XDG_DATA_DIRS (default /usr/local/share:/usr/share; /usr/share is
// always searched last) and read once.
#pragma once
#include <string>
#include <vector>

#include "winui/win_icon.h"
#include "winui/win_types.h"

// One line of globs2: "weight:type:pattern[:flags]".
struct TVXMimeGlob {
  int Weight = 50;
  std::string Type;
  std::string Pattern;
  bool CaseSensitive = false;
};
// The lines of a globs2 text that have a weight, a type and a pattern;
// comments and damaged lines are skipped.
std::vector<TVXMimeGlob> VXParseMimeGlobs(const std::string& Text);
// The type of a file name by the globs: literal names first, then the
// highest weight, then the longest pattern; "" when none matches.
std::string VXMatchMimeGlobs(const std::vector<TVXMimeGlob>& Globs, const std::string& FileName);
// The first <comment> without a language of a shared-mime-info type file,
// its XML entities decoded; "" when there is none.
std::string VXMimeTypeComment(const std::string& Xml);

// One directory of an icon theme's index.theme.
struct TVXIconThemeDir {
  std::string Path;  // relative to the theme, "48x48/mimetypes"
  int Size = 0;
  int Scale = 1;
};
// The theme's inherited themes and directories (those with a Size of 1 or
// more); damaged lines are skipped.
void VXParseIconThemeIndex(const std::string& Text, std::vector<std::string>& Inherits,
                           std::vector<TVXIconThemeDir>& Dirs);

// The MIME type of a file by its name ("" when the database has none that
// matches); "inode/directory" for a folder.
std::string VXDesktopMimeType(const std::string& FileName, bool Folder);
// The English comment of a MIME type ("" when unknown).
std::string VXDesktopTypeComment(const std::string& MimeType);
// The names an icon of the type is looked for by: the type with "/" as "-",
// its generic-icons entry, "<media>-x-generic".
std::vector<std::string> VXDesktopIconNames(const std::string& MimeType);
// The first of Names that a theme has (Adwaita, then what it inherits, then
// hicolor), or "" when none.
std::string VXDesktopFindIcon(const std::vector<std::string>& Names);
// The icon Name at Size x Size: the theme's picture nearest in size (by
// ratio, the larger one on a tie), resampled. False when it is not found or
// not readable.
bool VXDesktopIcon(const std::string& Name, int Size, vxwin::IconImage& Out);
// The file of the picture VXDesktopIcon would take ("" when none).
std::string VXDesktopIconFile(const std::string& Name, int Size);
// A video's thumbnail of at most Width x Height (the frame's aspect kept):
// its first frame decoded through FFmpeg, as a 24-bit bitmap the caller
// deletes. Null when the file cannot be decoded; FFmpegMissing tells when
// FFmpeg itself was not available.
HBITMAP VXDesktopVideoThumbnail(const std::string& FileName, int Width, int Height, bool& FFmpegMissing);
// The desktop's thumbnail of a file: video types give a frame, or without
// FFmpeg the type's icon fitted into Width x Height over white; other files
// have none (null).
HBITMAP VXDesktopThumbnail(const std::string& FileName, int Width, int Height);
