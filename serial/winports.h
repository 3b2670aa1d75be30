#pragma once

// What Windows says of its serial ports, turned into the catalogue's PortInfo list. The system
// calls that read it live in systemserial_win.cpp; this part is plain logic, built everywhere, so
// that it is tested on recorded data (Wine's SetupAPI lists nothing and its list never changes).
//
// Windows names the ports itself: HKLM\HARDWARE\DEVICEMAP\SERIALCOMM holds one value per present
// port (\Device\Serial0 = COM1, \Device\VCP0 = COM23), and SetupAPI describes the devices of the
// Ports class: a friendly name ("USB Serial Port (COM23)"), a manufacturer, and an instance id
// that carries the USB ids and, where the adapter has one, its serial number.

#include "serial/portcatalogue.h"

#include <QList>
#include <QString>
#include <optional>

namespace winports {

// One value of SERIALCOMM: the kernel's device name and the COM name it was given.
struct RegistryPort {
    QString device; // \Device\VCP0
    QString portName;
};

// One device of SetupAPI's Ports class.
struct DeviceRecord {
    QString portName;     // its PortName registry value: "COM23"
    QString friendlyName; // "USB Serial Port (COM23)"
    QString manufacturer; // "FTDI"
    QString instanceId;   // USB\VID_0403&PID_6001\A12345, FTDIBUS\VID_0403+PID_6001+A12345A\0000
};

// USB ids and serial number read from a device's instance id.
struct UsbIds {
    uint16_t vendorId = 0;
    uint16_t productId = 0;
    QString serialNumber; // empty when Windows made the last part up (it holds '&') or has none
};

// The number n of "COMn" for n in 1..highest, any letter case; nothing otherwise. Windows never
// folds a name: COM0, COM257 or "COMX" name no port.
std::optional<int> comNumber(const QString &portName, int highest);

// USB\VID_xxxx&PID_yyyy[&MI_zz][\serial] and the FTDI driver's FTDIBUS\VID_xxxx+PID_yyyy+serialA\n;
// nothing for any other bus or a malformed id.
std::optional<UsbIds> parseInstanceId(const QString &instanceId);

// The friendly name without Windows' " (COMn)" at its end.
QString plainDescription(const QString &friendlyName);

// COM1..COMhighest in COM order: present where SERIALCOMM lists the name, described from the
// device record with the same PortName; \\.\COMn as the path an open takes. A present port whose
// record is missing is present without a description; a record without SERIALCOMM's word is not
// present (a device that was plugged in once and is gone keeps its record).
QList<PortInfo> portList(const QList<RegistryPort> &registry, const QList<DeviceRecord> &devices,
                         int highest);

// The path an open of COM number n takes.
QString devicePathOf(int number);

} // namespace winports
