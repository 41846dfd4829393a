// The DVD navigator of the graph layer: a disc (a folder holding VIDEO_TS,
// or the first optical drive) read through libdvdnav, bound at run time.
#pragma once

// Registers the navigator's class (CLSID_DVDNavigator) when libdvdnav is
// there, and takes the class out when it is not.
void VXDSRegisterDVDNavigator();
