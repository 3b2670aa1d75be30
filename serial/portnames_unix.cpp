/*
 * Supplies what the table needs from Linux: presence, descriptions, trial opens and hints.
 * describeNumbers() first probes each path, then joins the present ports with Qt's port list and
 * the by-id links, using the resolved device node as the common key.
 */
#include "serial/portnames.h"

#include "serial/portpresence.h"
#include "serial/qtserialdevice.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QSerialPortInfo>

#include <algorithm>
#include <cerrno>

QList<PortInfo> PortNameTable::describeNumbers(int first, int last) const
{
    QList<PortInfo> ports;
    for (int number = first; number <= last; ++number) {
        PortInfo port = pathInfo(number);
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

    // Keyed by canonical path because probePresence() reports the device with its links resolved;
    // any other spelling would not match.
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
    // QDir::System is needed because the links lead to device nodes, which QDir::Files alone
    // leaves out.
    const QFileInfoList links =
        QDir(byIdFolder()).entryInfoList(QDir::System | QDir::Files, QDir::Name);
    for (const QFileInfo &link : links) {
        const QString target = link.canonicalFilePath();
        // With several links to one device the first by name is kept, so the choice does not
        // depend on directory order.
        if (link.isSymLink() && !target.isEmpty() && !byId.contains(target))
            byId.insert(target, link.absoluteFilePath());
    }

    for (PortInfo &port : ports) {
        // An absent port can still have a device, such as a node that is no terminal, and must not
        // be described.
        if (!port.present)
            continue;
        port.byIdLink = byId.value(port.device);
        const auto it = known.constFind(port.device);
        // A present device that Qt does not list, such as a pseudo-terminal, keeps its empty
        // description.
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

int PortNameTable::tryOpen(const PortInfo &port) const
{
    // Opens the configured path, not the resolved device, so a link is followed afresh.
    return tryOpenPort(port.devicePath);
}

bool PortNameTable::refusedForNow(int code) const
{
    // EWOULDBLOCK comes from the lock, when another process holds it; an error such as ENOENT
    // gives false, as a device that appears is a change the watcher sees.
    return code == EACCES || code == EPERM || code == EBUSY || code == EWOULDBLOCK;
}

PortHint PortNameTable::openHint(int code, const QString &portName) const
{
    return QtSerialDevice::openHint(code, devicePath(portName), origin(portName));
}
