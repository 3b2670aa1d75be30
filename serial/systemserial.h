#pragma once

// This system's serial ports: its catalogue of COM names and the device an open goes through
// (systemserial_<platform>.cpp). On Linux they are the PortNameTable with [Devices] and
// QtSerialDevice; on Windows the system's own list of COM ports and our overlapped Win32 line.

#include "serial/comport.h"
#include "serial/portcatalogue.h"

#include <memory>

std::unique_ptr<PortCatalogue> makePortCatalogue();
// The device that opens `catalogue`'s ports; `catalogue` must outlive it.
std::unique_ptr<SerialDevice> makeSerialDevice(const PortCatalogue &catalogue);
