// Part of the system demo step: the disk identity the library could read.
#include <windows.h>

#include <cstdio>
#include <string>

#include "hddfetcher.h"

// Prints the serial, model and revision of a physical drive, or a line saying none answered, and
// whether C: is on a USB bus. The result is 0 either way, so a machine without a readable drive
// does not fail.
int DemoDiskIdentity() {
    std::string serial, model, revision;
    if (CHddFetcher::GetPhysicsDriveIdentify(serial, model, revision)) {
        std::printf("system: %-28s serial \"%s\", model \"%s\", revision \"%s\"\n", "disk identity", serial.c_str(),
                    model.c_str(), revision.c_str());
    } else {
        std::printf("system: %-28s none: no physical drive answered SMART, SCSI miniport or the property query\n",
                    "disk identity");
    }
    std::printf("system: %-28s %d\n", "drive C: on a USB bus", CHddFetcher::IsUsbDriver(L'C'));
    return 0;
}
