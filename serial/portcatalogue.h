#pragma once

// The COM names this system offers and what stands behind each: the path an open takes, whether
// the device is there, and what the system knows of it. Everything that lists, describes, waits
// for or opens a port asks here, never the system itself.
//
// On Linux the catalogue is the PortNameTable: COM names mapped to device paths, with the
// [Devices] lines of Settings.ini binding a name to one adapter. Windows numbers its ports itself
// and keeps a number per adapter, so its catalogue reads the system's own list and binds nothing.

#include "serial/porthint.h"

#include <QList>
#include <QString>
#include <cstdint>

class PortNameTable;

struct PortInfo {
    QString portName;   // "COM3"
    QString devicePath; // what an open takes: /dev/ttyUSB2, a by-id link, \\.\COM3
    PortPathSource source = PortPathSource::Default;

    // Whether the device is there: the device node the path leads to (empty when it leads
    // nowhere) and, for an absent port, why (the system's error number and its kind).
    bool present = false;
    QString device;
    int absentCode = 0;
    PortAbsence absence;
    // The /dev/serial/by-id link that leads to the same device, when there is one (Linux).
    QString byIdLink;
    // What the system knows of the device (empty / false when it knows nothing).
    QString description;
    QString manufacturer;
    QString serialNumber;
    bool hasUsbIds = false;
    uint16_t vendorId = 0;
    uint16_t productId = 0;

    // "0403:6001", or empty without USB ids.
    QString usbIds() const;
    // The [Devices] line that gave the path ("COM2=/dev/serial/by-id/..."), or empty.
    QString devicesLine() const;
};

class PortCatalogue {
public:
    virtual ~PortCatalogue() = default;

    // The path an open of a COM name takes (the name normalised by the port name rule first),
    // and where it comes from, for a hint.
    virtual QString devicePath(const QString &portName) const = 0;
    virtual PortOrigin origin(const QString &portName) const = 0;

    // Every COM name, in COM order, with its presence and what is known of its device.
    virtual QList<PortInfo> ports() const = 0;
    // The same for one COM name.
    virtual PortInfo describe(const QString &portName) const = 0;
    // The COM names whose device is present, in COM order, each adapter under one name only.
    virtual QList<PortInfo> discover() const = 0;

    // Opens a present port as an upload does, without changing its settings, and lets go of it
    // at once: 0 when it could be taken, otherwise the system's error number.
    virtual int tryOpen(const PortInfo &port) const = 0;
    // What to tell the user about an open of a COM name refused with `code` (none where nothing
    // helps): the path and where it came from, since a wrong mapping looks like a missing adapter.
    virtual PortHint openHint(int code, const QString &portName) const = 0;
    // Whether an open refused with `code` may well succeed a moment later without any change a
    // watcher could see (no permission yet, held by another program).
    virtual bool refusedForNow(int code) const = 0;

    // The [Devices] table where this system binds COM names to adapters by path (Linux); null
    // where the system keeps its own numbers (Windows), and then [Devices] is neither read nor
    // written.
    virtual PortNameTable *deviceTable() { return nullptr; }
    virtual const PortNameTable *deviceTable() const { return nullptr; }
};
