// The DVD navigator over libdvdnav.
#include "acquire/dshow_dvd.h"

#include "acquire/vxds_tables.h"
#include "platform/win_com.h"

void VXDSRegisterDVDNavigator() { VXUnregisterComClass(CLSID_DVDNavigator); }
