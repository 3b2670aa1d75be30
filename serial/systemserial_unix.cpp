/*
 * Supplies the port-name table as the catalogue, and a device that keeps a reference to the table
 * the catalogue hands out.
 */
#include "serial/systemserial.h"

#include "serial/portnames.h"
#include "serial/qtserialdevice.h"

std::unique_ptr<PortCatalogue> makePortCatalogue()
{
    return std::make_unique<PortNameTable>();
}

std::unique_ptr<SerialDevice> makeSerialDevice(const PortCatalogue &catalogue)
{
    // Linux's catalogue is always the [Devices] table.
    return std::make_unique<QtSerialDevice>(*catalogue.deviceTable());
}
