#pragma once

// COM1..COM16 on this platform. Users see and store only the COM names; each one stands for a
// device path: a default table (the first USB adapters first), single entries overridden by the
// [Devices] section of Settings.ini (COM2=/dev/serial/by-id/usb-FTDI_...), and in-memory
// overrides on top (the terminal uploader's --port, the tests). Discovery lists the COM names whose
// device is present (see portpresence.h), for the setup dialog.

#include "serial/comport.h"
#include "serial/portpresence.h"

#include <QList>
#include <QPair>
#include <QString>
#include <array>
#include <cstdint>

struct PortInfo {
    QString portName;   // "COM3"
    QString devicePath; // the path the table gives, e.g. /dev/ttyUSB2 or a by-id link
    PortPathSource source = PortPathSource::Default;

    // Presence by the rule of portpresence.h: the device node the path leads to (empty when it
    // leads nowhere) and, for an absent port, why (an errno and its kind).
    bool present = false;
    QString device;
    int absentCode = 0;
    PortAbsence absence;
    // The /dev/serial/by-id link that leads to the same device, when there is one.
    QString byIdLink;
    // What QSerialPortInfo knows of the device (empty / false when it knows nothing).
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

// Whether `port` is a present default entry whose device another port of `all` reaches by its
// /dev/serial/by-id link, given in [Devices] or as an override: the adapter is bound to that other
// name, and this one only happens to lead to the socket it is in now.
bool isShadowedDefault(const PortInfo &port, const QList<PortInfo> &all);

class PortNameTable {
public:
    // The default table under /dev.
    PortNameTable() = default;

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
    // case) followed by a number 1..16, a value when it is an absolute path; anything else is
    // left out, and returned so that the caller can say so. An empty value is no entry at all.
    QList<QPair<QString, QString>> setFileEntries(const QList<QPair<QString, QString>> &entries);

    // An in-memory override for one COM name (normalised by the port name rule); it wins over
    // the file and the default. An empty path removes it.
    void setOverride(const QString &portName, const QString &devicePath);
    void clearOverrides();

    // The device path of a port name (normalised by the port name rule first), and where it
    // comes from.
    QString devicePath(const QString &portName) const;
    PortPathSource pathSource(const QString &portName) const;

    // Where a port name's device path comes from, for a hint: the [Devices] entry, the built-in
    // default, or an override (the terminal uploader's --port).
    PortOrigin origin(const QString &portName) const;

    // Every COM name, in COM order, with its presence and what is known of its device: what
    // QSerialPortInfo reports for the device it leads to (matched by canonical path, so by-id links
    // find their adapter) and the by-id link to it.
    QList<PortInfo> ports() const;
    // The same for one COM name.
    PortInfo describe(const QString &portName) const;
    // The COM names whose device is present, in COM order, described as by ports(). An adapter
    // bound to a name (see isShadowedDefault) is listed under that name only.
    QList<PortInfo> discover() const;

private:
    QString defaultPath(int number) const;
    QList<PortInfo> describeNumbers(int first, int last) const;

    QString m_deviceRoot = QStringLiteral("/dev");
    QString m_sysRoot = QString::fromLatin1(kSysRoot);
    std::array<QString, kHighestComPort> m_fileEntries;
    std::array<QString, kHighestComPort> m_overrides;
};
