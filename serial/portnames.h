#pragma once

// Linux's port catalogue: COM1..COM16. Users see and store only the COM names; each one stands
// for a device path: a default table (the first USB adapters first), single entries overridden by
// the [Devices] section of Settings.ini (COM2=/dev/serial/by-id/usb-FTDI_...), and in-memory
// overrides on top (the terminal uploader's --port, the tests). Discovery lists the COM names whose
// device is present (see portpresence.h), for the setup dialog. The table itself is plain logic;
// its presence, descriptions and trial opens are Linux's (portnames_unix.cpp).

#include "serial/comport.h"
#include "serial/portcatalogue.h"

#include <QList>
#include <QPair>
#include <QString>

// Whether `port` is a present default entry whose device another port of `all` reaches by its
// /dev/serial/by-id link, given in [Devices] or as an override: the adapter is bound to that other
// name, and this one only happens to lead to the socket it is in now.
bool isShadowedDefault(const PortInfo &port, const QList<PortInfo> &all);

// Whether `text` holds a control byte (below 0x20, or 0x7f), which no device path has: the system
// would cut the path at a NUL and open what stands before it.
bool hasControlChar(const QString &text);

class PortNameTable final : public PortCatalogue {
public:
    // The default table under /dev.
    PortNameTable();

    // The folder the default entries live in; tests point it at a temporary folder.
    void setDeviceRoot(const QString &root) { m_deviceRoot = root; }
    QString deviceRoot() const { return m_deviceRoot; }
    // The folder of the by-id links: serial/by-id under the device root.
    QString byIdFolder() const;
    // The folder sysfs is mounted on, for the presence rule; tests point it elsewhere.
    void setSysRoot(const QString &root) { m_sysRoot = root; }
    QString sysRoot() const { return m_sysRoot; }

    // Takes the [Devices] entries of a settings file (key, value, in file order, the first of
    // duplicate keys only), replacing the ones taken before. A key counts when it is "COM" (any
    // case) followed by a number 1..16, a value when it is an absolute path without a control
    // byte (below 0x20, or 0x7f); anything else, an empty value included, is left out, and
    // returned so that the caller can say so.
    QList<QPair<QString, QString>> setFileEntries(const QList<QPair<QString, QString>> &entries);

    // An in-memory override for one COM name (normalised by the port name rule); it wins over
    // the file and the default. An empty path removes it.
    void setOverride(const QString &portName, const QString &devicePath);
    void clearOverrides();

    // The device path of a port name (normalised by the port name rule first), and where it
    // comes from.
    QString devicePath(const QString &portName) const override;
    PortPathSource pathSource(const QString &portName) const;

    // Where a port name's device path comes from, for a hint: the [Devices] entry, the built-in
    // default, or an override (the terminal uploader's --port).
    PortOrigin origin(const QString &portName) const override;

    // Every COM name, in COM order, with its presence and what is known of its device: what
    // QSerialPortInfo reports for the device it leads to (matched by canonical path, so by-id links
    // find their adapter) and the by-id link to it.
    QList<PortInfo> ports() const override;
    // The same for one COM name.
    PortInfo describe(const QString &portName) const override;
    // The COM names whose device is present, in COM order, described as by ports(). An adapter
    // bound to a name (see isShadowedDefault) is listed under that name only.
    QList<PortInfo> discover() const override;

    // An open as the upload does it (openPortLocked), let go at once: the errno, or 0.
    int tryOpen(const PortInfo &port) const override;
    // EACCES (udev has not set the permissions yet) and EBUSY (another program holds the port).
    bool refusedForNow(int code) const override;
    // QtSerialDevice::openHint() for the name's path and origin.
    PortHint openHint(int code, const QString &portName) const override;

    PortNameTable *deviceTable() override { return this; }
    const PortNameTable *deviceTable() const override { return this; }

private:
    QString defaultPath(int number) const;
    // COM number n with its path and where it comes from, nothing known of its device yet.
    PortInfo pathInfo(int number) const;
    QList<PortInfo> describeNumbers(int first, int last) const;

    QString m_deviceRoot = QStringLiteral("/dev");
    QString m_sysRoot = QStringLiteral("/sys");
    QList<QString> m_fileEntries; // one per COM name, empty where none is given
    QList<QString> m_overrides;
};
