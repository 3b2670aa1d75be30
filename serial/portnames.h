#pragma once

// COM1..COM16 on this platform. Users see and store only the COM names; each one stands for a
// device path: a default table (the first USB adapters first), single entries overridden by the
// [Devices] section of Settings.ini (COM2=/dev/serial/by-id/usb-FTDI_...), and in-memory
// overrides on top (the terminal uploader's --port, the tests). Discovery lists the COM names whose
// device exists, for the setup dialog.

#include "serial/comport.h"

#include <QList>
#include <QPair>
#include <QString>
#include <array>
#include <cstdint>

struct PortInfo {
    QString portName;   // "COM3"
    QString devicePath; // the path the table gives, e.g. /dev/ttyUSB2 or a by-id link
    // What QSerialPortInfo knows of the device (empty / false when it knows nothing).
    QString description;
    QString manufacturer;
    QString serialNumber;
    bool hasUsbIds = false;
    uint16_t vendorId = 0;
    uint16_t productId = 0;

    // "0403:6001", or empty without USB ids.
    QString usbIds() const;
};

class PortNameTable {
public:
    // The default table under /dev.
    PortNameTable() = default;

    // The folder the default entries live in; tests point it at a temporary folder.
    void setDeviceRoot(const QString &root) { m_deviceRoot = root; }
    QString deviceRoot() const { return m_deviceRoot; }

    // Takes the [Devices] entries of a settings file (key, value, in file order, the first of
    // duplicate keys only), replacing the ones taken before. A key counts when it is "COM" (any
    // case) followed by a number 1..16, a value when it is an absolute path; anything else is
    // left out, and returned so that the caller can say so. An empty value is no entry at all.
    QList<QPair<QString, QString>> setFileEntries(const QList<QPair<QString, QString>> &entries);

    // An in-memory override for one COM name (normalised by the port name rule); it wins over
    // the file and the default. An empty path removes it.
    void setOverride(const QString &portName, const QString &devicePath);
    void clearOverrides();

    // The device path of a port name (normalised by the port name rule first).
    QString devicePath(const QString &portName) const;

    // Where a port name's device path comes from, in words for a hint line: the [Devices] entry
    // ("COM2=/dev/serial/by-id/... under [Devices] in Settings.ini"), the built-in default, or an
    // override (the terminal uploader's --port).
    QString mappingText(const QString &portName) const;

    // Every COM name whose device path exists, in COM order, with what QSerialPortInfo reports for
    // the device it leads to (matched by canonical path, so by-id links find their adapter).
    QList<PortInfo> discover() const;

private:
    QString defaultPath(int number) const;

    QString m_deviceRoot = QStringLiteral("/dev");
    std::array<QString, kHighestComPort> m_fileEntries;
    std::array<QString, kHighestComPort> m_overrides;
};
