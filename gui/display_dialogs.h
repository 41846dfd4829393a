// The platform's dialogs as windows a person answers on a display: the
// message box and the file dialogs. The library's start-up installs them;
// they are used while a display is open and no test handler is installed.
#pragma once
#include <functional>
#include <string>
#include <vector>

#include "gui/dialogs.h"

// Installs the display's message box and file dialog windows.
void VXInstallDisplayDialogs();

// TOpenDialog's and TSaveDialog's request through the platform's file
// dialog (GetOpenFileNameW, GetSaveFileNameW), which a person answers on a
// display; true when the person confirmed names (Answer filled).
bool VXRunPlatformFileDialog(const TVXFileDialogRequest& Request, TVXFileDialogAnswer& Answer);

// The lines of Text broken between words to fit Width pixels as Measure
// gives a text's width: a line break in the text starts a new line, runs of
// spaces between words become one, and a word wider than Width is broken
// between its characters.
std::vector<std::string> VXWrapText(const std::string& Text, int Width,
                                    const std::function<int(const std::string&)>& Measure);
