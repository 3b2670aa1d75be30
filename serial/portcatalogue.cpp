/*
 * Formats port details as text, empty where they do not apply.
 */
#include "serial/portcatalogue.h"

QString PortInfo::devicesLine() const
{
    if (source != PortPathSource::DevicesSection)
        return {};
    return portName + QLatin1Char('=') + devicePath;
}

QString PortInfo::usbIds() const
{
    if (!hasUsbIds)
        return {};
    // Pads to four hex digits: 0x1A and 0x2B give "001a:002b".
    return QStringLiteral("%1:%2")
        .arg(vendorId, 4, 16, QLatin1Char('0'))
        .arg(productId, 4, 16, QLatin1Char('0'));
}
