#include "serial/portnames.h"

#include <cerrno>

// Windows keeps a COM number per adapter, so its catalogue is the system's own list
// (systemserial_win.cpp) and the [Devices] table is never asked for a device here. Its paths
// still resolve, so that a table built anyway describes them as absent.

QList<PortInfo> PortNameTable::describeNumbers(int first, int last) const
{
    QList<PortInfo> ports;
    for (int number = first; number <= last; ++number) {
        PortInfo port = pathInfo(number);
        port.absentCode = ENOSYS;
        port.absence.kind = PortAbsence::Kind::OsError;
        port.absence.osError = ENOSYS;
        ports.append(port);
    }
    return ports;
}

int PortNameTable::tryOpen(const PortInfo &) const
{
    return ENOSYS;
}

bool PortNameTable::refusedForNow(int) const
{
    return false;
}

PortHint PortNameTable::openHint(int, const QString &) const
{
    return {};
}
