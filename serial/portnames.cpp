#include "serial/portnames.h"

#include "serial/comport.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QSerialPortInfo>

namespace {

// COM1-8 are USB-serial adapters, COM9-12 CDC-ACM devices, COM13-16 the on-board UARTs: the
// first adapter plugged in is COM1 out of the box.
struct DefaultRange {
    int first;
    const char *stem;
};
constexpr DefaultRange kDefaultRanges[] = {{1, "ttyUSB"}, {9, "ttyACM"}, {13, "ttyS"}};

} // namespace

QString PortInfo::usbIds() const
{
    if (!hasUsbIds)
        return {};
    return QStringLiteral("%1:%2")
        .arg(vendorId, 4, 16, QLatin1Char('0'))
        .arg(productId, 4, 16, QLatin1Char('0'));
}

QString PortNameTable::defaultPath(int number) const
{
    for (int i = int(std::size(kDefaultRanges)) - 1; i >= 0; --i) {
        const DefaultRange &range = kDefaultRanges[i];
        if (number >= range.first)
            return m_deviceRoot + QLatin1Char('/') + QLatin1String(range.stem) +
                   QString::number(number - range.first);
    }
    return {};
}

QList<QPair<QString, QString>>
PortNameTable::setFileEntries(const QList<QPair<QString, QString>> &entries)
{
    m_fileEntries = {};
    QList<QPair<QString, QString>> leftOut;
    for (const auto &entry : entries) {
        const auto &[key, value] = entry;
        if (value.isEmpty())
            continue;
        const int number = StrictPortNumber(key);
        // Only absolute paths: a relative one would depend on the folder serload was started in.
        if (number == 0 || !value.startsWith(QLatin1Char('/'))) {
            leftOut.append(entry);
            continue;
        }
        m_fileEntries[number - 1] = value;
    }
    return leftOut;
}

void PortNameTable::setOverride(const QString &portName, const QString &devicePath)
{
    const int number = NormalizePortName(portName).mid(3).toInt();
    m_overrides[number - 1] = devicePath;
}

void PortNameTable::clearOverrides()
{
    m_overrides = {};
}

QString PortNameTable::devicePath(const QString &portName) const
{
    const int number = NormalizePortName(portName).mid(3).toInt();
    if (!m_overrides[number - 1].isEmpty())
        return m_overrides[number - 1];
    if (!m_fileEntries[number - 1].isEmpty())
        return m_fileEntries[number - 1];
    return defaultPath(number);
}

QString PortNameTable::mappingText(const QString &portName) const
{
    const QString name = NormalizePortName(portName);
    const int number = name.mid(3).toInt();
    if (!m_overrides[number - 1].isEmpty())
        return QStringLiteral("given for %1 on the command line").arg(name);
    if (!m_fileEntries[number - 1].isEmpty())
        return QStringLiteral("%1=%2 under [Devices] in Settings.ini")
            .arg(name, m_fileEntries[number - 1]);
    return QStringLiteral("the default device of %1; a line %1=PATH under [Devices] in "
                          "Settings.ini names another")
        .arg(name);
}

QList<PortInfo> PortNameTable::discover() const
{
    QHash<QString, QSerialPortInfo> known;
    const QList<QSerialPortInfo> available = QSerialPortInfo::availablePorts();
    for (const QSerialPortInfo &info : available) {
        const QString canonical = QFileInfo(info.systemLocation()).canonicalFilePath();
        if (!canonical.isEmpty())
            known.insert(canonical, info);
    }

    QList<PortInfo> ports;
    for (int number = 1; number <= kHighestComPort; ++number) {
        PortInfo port;
        port.portName = QStringLiteral("COM%1").arg(number);
        port.devicePath = devicePath(port.portName);
        const QFileInfo file(port.devicePath);
        if (!file.exists()) // a dangling by-id link counts as missing too
            continue;
        const auto it = known.constFind(file.canonicalFilePath());
        if (it != known.cend()) {
            port.description = it->description();
            port.manufacturer = it->manufacturer();
            port.serialNumber = it->serialNumber();
            port.hasUsbIds = it->hasVendorIdentifier() && it->hasProductIdentifier();
            port.vendorId = it->vendorIdentifier();
            port.productId = it->productIdentifier();
        }
        ports.append(port);
    }
    return ports;
}
