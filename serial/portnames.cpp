#include "serial/portnames.h"

#include "serial/comport.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QSerialPortInfo>

#include <algorithm>
#include <cerrno>

namespace {

// The number of a port name after the port name rule: 1..16.
int portNumber(const QString &portName)
{
    return NormalizePortName(portName).mid(3).toInt();
}

// COM1-8 are USB-serial adapters, COM9-12 CDC-ACM devices, COM13-16 the on-board UARTs: the
// first adapter plugged in is COM1 out of the box.
struct DefaultRange {
    int first;
    const char *stem;
};
constexpr DefaultRange kDefaultRanges[] = {{1, "ttyUSB"}, {9, "ttyACM"}, {13, "ttyS"}};

} // namespace

PortNameTable::PortNameTable() : m_fileEntries(highestComPort()), m_overrides(highestComPort()) {}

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
    m_fileEntries.fill(QString());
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
    m_overrides[portNumber(portName) - 1] = devicePath;
}

void PortNameTable::clearOverrides()
{
    m_overrides.fill(QString());
}

PortPathSource PortNameTable::pathSource(const QString &portName) const
{
    const int number = portNumber(portName);
    if (!m_overrides[number - 1].isEmpty())
        return PortPathSource::Override;
    if (!m_fileEntries[number - 1].isEmpty())
        return PortPathSource::DevicesSection;
    return PortPathSource::Default;
}

QString PortNameTable::devicePath(const QString &portName) const
{
    const int number = portNumber(portName);
    switch (pathSource(portName)) {
    case PortPathSource::Override:
        return m_overrides[number - 1];
    case PortPathSource::DevicesSection:
        return m_fileEntries[number - 1];
    case PortPathSource::Default:
        break;
    }
    return defaultPath(number);
}

PortOrigin PortNameTable::origin(const QString &portName) const
{
    const QString name = NormalizePortName(portName);
    return PortOrigin{pathSource(name), name, devicePath(name)};
}

QString PortNameTable::byIdFolder() const
{
    return m_deviceRoot + QStringLiteral("/serial/by-id");
}

QList<PortInfo> PortNameTable::describeNumbers(int first, int last) const
{
    QList<PortInfo> ports;
    for (int number = first; number <= last; ++number) {
        PortInfo port;
        port.portName = QStringLiteral("COM%1").arg(number);
        port.devicePath = devicePath(port.portName);
        port.source = pathSource(port.portName);
        const PortPresence presence = probePresence(port.devicePath, m_sysRoot);
        port.present = presence.present;
        port.device = presence.device;
        port.absentCode = presence.code;
        port.absence = presence.absence;
        ports.append(port);
    }
    const bool anyPresent =
        std::any_of(ports.cbegin(), ports.cend(), [](const PortInfo &p) { return p.present; });
    if (!anyPresent)
        return ports; // nothing to describe: spare the look-ups

    QHash<QString, QSerialPortInfo> known;
    const QList<QSerialPortInfo> available = QSerialPortInfo::availablePorts();
    for (const QSerialPortInfo &info : available) {
        const QString canonical = QFileInfo(info.systemLocation()).canonicalFilePath();
        if (!canonical.isEmpty())
            known.insert(canonical, info);
    }
    // by-id links are named after the adapter (vendor, product, serial number): the name that
    // stays the same whichever ttyUSB the adapter gets.
    QHash<QString, QString> byId;
    const QFileInfoList links =
        QDir(byIdFolder()).entryInfoList(QDir::System | QDir::Files, QDir::Name);
    for (const QFileInfo &link : links) {
        const QString target = link.canonicalFilePath();
        if (link.isSymLink() && !target.isEmpty() && !byId.contains(target))
            byId.insert(target, link.absoluteFilePath());
    }

    for (PortInfo &port : ports) {
        if (!port.present)
            continue;
        port.byIdLink = byId.value(port.device);
        const auto it = known.constFind(port.device);
        if (it == known.cend())
            continue;
        port.description = it->description();
        port.manufacturer = it->manufacturer();
        port.serialNumber = it->serialNumber();
        port.hasUsbIds = it->hasVendorIdentifier() && it->hasProductIdentifier();
        port.vendorId = it->vendorIdentifier();
        port.productId = it->productIdentifier();
    }
    return ports;
}

QList<PortInfo> PortNameTable::ports() const
{
    return describeNumbers(1, highestComPort());
}

PortInfo PortNameTable::describe(const QString &portName) const
{
    const int number = portNumber(portName);
    return describeNumbers(number, number).constFirst();
}

int PortNameTable::tryOpen(const PortInfo &port) const
{
    return tryOpenPort(port.devicePath);
}

bool PortNameTable::refusedForNow(int code) const
{
    return code == EACCES || code == EPERM || code == EBUSY || code == EWOULDBLOCK;
}

QList<PortInfo> PortNameTable::discover() const
{
    const QList<PortInfo> all = ports();
    QList<PortInfo> present;
    for (const PortInfo &port : all)
        if (port.present && !isShadowedDefault(port, all))
            present.append(port);
    return present;
}

bool isShadowedDefault(const PortInfo &port, const QList<PortInfo> &all)
{
    if (!port.present || port.source != PortPathSource::Default)
        return false;
    return std::any_of(all.cbegin(), all.cend(), [&port](const PortInfo &other) {
        return other.present && other.source != PortPathSource::Default &&
               !other.byIdLink.isEmpty() && other.devicePath == other.byIdLink &&
               other.device == port.device;
    });
}
