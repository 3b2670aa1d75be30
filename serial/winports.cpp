/*
 * Joins two lists Windows gives of its serial ports into one entry per COM number. portList() is
 * where they meet: it reduces the port names of both lists to numbers through comNumber(), so that
 * spelling and order don't matter, then walks the numbers upwards. For a present port it takes the
 * wording from plainDescription() and the USB ids from parseInstanceId(). Nothing is kept between
 * calls but the compiled patterns.
 */
#include "serial/winports.h"

#include <QHash>
#include <QRegularExpression>

namespace winports {

// Blanks around the name are trimmed first, so " com7 " gives 7, while "COM07" is refused for its
// leading zero.
std::optional<int> comNumber(const QString &portName, int highest)
{
    static const QRegularExpression pattern(QStringLiteral("^COM([1-9][0-9]{0,2})$"),
                                            QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = pattern.match(portName.trimmed());
    if (!match.hasMatch())
        return std::nullopt;
    // At most three digits were matched, so the conversion cannot overflow.
    const int number = match.captured(1).toInt();
    if (number < 1 || number > highest)
        return std::nullopt;
    return number;
}

std::optional<UsbIds> parseInstanceId(const QString &instanceId)
{
    // The bus, then the ids joined by '&' (USB) or '+' (FTDIBUS, which puts the serial number
    // third, followed by the channel letter), then the instance part.
    static const QRegularExpression usb(
        QStringLiteral("^USB\\\\VID_([0-9A-F]{4})&PID_([0-9A-F]{4})(?:&[^\\\\]*)?(?:\\\\(.*))?$"),
        QRegularExpression::CaseInsensitiveOption);
    // The third group stops at the backslash, so "FTDIBUS\VID_0403+PID_6001+A12345A\0000" yields
    // "A12345A", its channel letter still on.
    static const QRegularExpression ftdi(
        QStringLiteral(
            "^FTDIBUS\\\\VID_([0-9A-F]{4})\\+PID_([0-9A-F]{4})\\+([^\\\\]*)(?:\\\\.*)?$"),
        QRegularExpression::CaseInsensitiveOption);
    UsbIds ids;
    QString serial;
    if (const QRegularExpressionMatch m = usb.match(instanceId); m.hasMatch()) {
        // Exactly four hex digits were matched, so the value fits 16 bits.
        ids.vendorId = uint16_t(m.captured(1).toUShort(nullptr, 16));
        ids.productId = uint16_t(m.captured(2).toUShort(nullptr, 16));
        serial = m.captured(3);
        // Windows makes up an instance part ("6&2c0a7b2&0&2") for a device without a serial
        // number, and a composite device's interface (MI_xx) has none of its own.
        if (serial.contains(u'&') || serial.contains(u'\\'))
            serial.clear();
    } else if (const QRegularExpressionMatch f = ftdi.match(instanceId); f.hasMatch()) {
        ids.vendorId = uint16_t(f.captured(1).toUShort(nullptr, 16));
        ids.productId = uint16_t(f.captured(2).toUShort(nullptr, 16));
        serial = f.captured(3);
        if (serial.size() > 1 && serial.back() >= u'A' && serial.back() <= u'D')
            serial.chop(1); // the channel letter
        else
            serial.clear();
    } else {
        return std::nullopt;
    }
    ids.serialNumber = serial;
    return ids;
}

QString plainDescription(const QString &friendlyName)
{
    // Anchored at the end: "USB Serial Port (COM23)" becomes "USB Serial Port", but a "(COM3)" in
    // mid-name stays.
    static const QRegularExpression suffix(QStringLiteral("\\s*\\(COM[0-9]+\\)\\s*$"),
                                           QRegularExpression::CaseInsensitiveOption);
    QString text = friendlyName;
    text.remove(suffix);
    return text.trimmed();
}

QString devicePathOf(int number)
{
    return QStringLiteral("\\\\.\\COM%1").arg(number);
}

QList<PortInfo> portList(const QList<RegistryPort> &registry, const QList<DeviceRecord> &devices,
                         int highest)
{
    // Points into `devices`, which outlives the call. When two records name the same port, the
    // later one wins.
    QHash<int, const DeviceRecord *> records;
    for (const DeviceRecord &record : devices)
        if (const std::optional<int> number = comNumber(record.portName, highest))
            records.insert(*number, &record);
    QHash<int, const RegistryPort *> present;
    for (const RegistryPort &port : registry)
        if (const std::optional<int> number = comNumber(port.portName, highest))
            present.insert(*number, &port);

    QList<PortInfo> ports;
    ports.reserve(highest);
    // Every number gets an entry, absent or not, so COMn is at index n - 1.
    for (int number = 1; number <= highest; ++number) {
        PortInfo port;
        port.portName = QStringLiteral("COM%1").arg(number);
        port.devicePath = devicePathOf(number);
        port.present = present.contains(number);
        if (!port.present) {
            port.absentCode = 2; // ERROR_FILE_NOT_FOUND, what an open would say
            port.absence.kind = PortAbsence::Kind::Missing;
            ports.append(port);
            continue;
        }
        port.device = present.value(number)->device;
        // value() gives a null pointer for a number without a record.
        if (const DeviceRecord *record = records.value(number)) {
            port.description = plainDescription(record->friendlyName);
            port.manufacturer = record->manufacturer;
            // An id that doesn't parse, such as one of another bus, leaves the USB fields at their
            // defaults; the description stays.
            if (const std::optional<UsbIds> ids = parseInstanceId(record->instanceId)) {
                port.hasUsbIds = true;
                port.vendorId = ids->vendorId;
                port.productId = ids->productId;
                port.serialNumber = ids->serialNumber;
            }
        }
        ports.append(port);
    }
    return ports;
}

} // namespace winports
