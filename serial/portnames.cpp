/*
 * Resolves a COM name to a device path in three layers: an override wins over a settings file
 * entry, which wins over the built-in default. Both lists hold one slot per COM number, at number
 * - 1, and an empty string there means that the layer says nothing. Listing and describing build
 * on these paths, while the presence of the devices comes from describeNumbers().
 */
#include "serial/portnames.h"

#include "serial/comport.h"

#include <QDir>

#include <algorithm>

namespace {

// The number of a port name after the port name rule: 1..16.
int portNumber(const QString &portName)
{
    // The table's own rule folds on every platform: it has a slot for COM1..highest only.
    const int number = PortNameNumber(portName).value_or(1);
    // A number out of range becomes 1, as does a name without one, so that number - 1 is always an
    // index into both lists.
    return number >= 1 && number <= highestComPort() ? number : 1;
}

// COM1-8 are USB-serial adapters, COM9-12 CDC-ACM devices, COM13-16 the on-board UARTs: the
// first adapter plugged in is COM1 out of the box.
struct DefaultRange {
    int first;
    const char *stem;
};
// Must stay in ascending order of `first`: defaultPath() searches from the end.
constexpr DefaultRange kDefaultRanges[] = {{1, "ttyUSB"}, {9, "ttyACM"}, {13, "ttyS"}};

} // namespace

bool hasControlChar(const QString &text)
{
    return std::any_of(text.begin(), text.end(),
                       [](QChar c) { return c.unicode() < 0x20 || c.unicode() == 0x7f; });
}

PortNameTable::PortNameTable() : m_fileEntries(highestComPort()), m_overrides(highestComPort()) {}

QString PortNameTable::defaultPath(int number) const
{
    // The last range that starts at or below the number wins: COM10 is below 13 but not below 9,
    // so it gives ttyACM1 (10 - 9).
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
    // Cleared first, so a name that the new entries no longer mention falls back to its default.
    m_fileEntries.fill(QString());
    QList<QPair<QString, QString>> leftOut;
    for (const auto &entry : entries) {
        const auto &[key, value] = entry;
        // The strict rule gives 0 for a bad key; portNumber() would turn it into 1 and bind COM1
        // by mistake.
        const int number = StrictPortNumber(key);
        // Only absolute paths: a relative one would depend on the folder serload was started in.
        if (number == 0 || !value.startsWith(QLatin1Char('/')) || hasControlChar(value)) {
            leftOut.append(entry);
            continue;
        }
        m_fileEntries[number - 1] = value;
    }
    return leftOut;
}

void PortNameTable::setOverride(const QString &portName, const QString &devicePath)
{
    // The path is stored unchecked, unlike a settings file entry, and a name without a usable
    // number lands on COM1.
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
    case PortPathSource::System: // not one of the table's
        break;
    }
    return defaultPath(number);
}

PortInfo PortNameTable::pathInfo(int number) const
{
    PortInfo port;
    port.portName = QStringLiteral("COM%1").arg(number);
    port.devicePath = devicePath(port.portName);
    port.source = pathSource(port.portName);
    return port;
}

PortOrigin PortNameTable::origin(const QString &portName) const
{
    // The hint carries the normalised name, the one the path was really looked up under, not the
    // caller's spelling.
    const QString name = NormalizePortName(portName);
    return PortOrigin{pathSource(name), name, devicePath(name)};
}

QString PortNameTable::byIdFolder() const
{
    return m_deviceRoot + QStringLiteral("/serial/by-id");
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

QList<PortInfo> PortNameTable::discover() const
{
    // The whole list is needed before filtering, as the name that shadows a default may come later
    // in COM order.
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
    // With COM1 at its default /dev/ttyUSB0 and COM3 bound to a by-id link leading there, COM1 is
    // shadowed. An entry naming /dev/ttyUSB0 directly shadows nothing, since its path is not the
    // link.
    return std::any_of(all.cbegin(), all.cend(), [&port](const PortInfo &other) {
        return other.present && other.source != PortPathSource::Default &&
               !other.byIdLink.isEmpty() && other.devicePath == other.byIdLink &&
               other.device == port.device;
    });
}
