#include "serial/systemserial.h"

#include "serial/winline.h"
#include "serial/winports.h"

#include <algorithm>
#include <windows.h>
// After windows.h, which it builds on.
#include <setupapi.h>

// Windows' side of the serial ports: the catalogue read from the registry and SetupAPI, and our
// own line (winline) on the system's driver. Qt SerialPort is not used here: under Wine its reads
// never complete.

namespace {

// ---- The catalogue ----------------------------------------------------------------------------

QString registryString(const BYTE *data, DWORD bytes)
{
    QString text = QString::fromWCharArray(reinterpret_cast<const wchar_t *>(data),
                                           int(bytes / sizeof(wchar_t)));
    const qsizetype end = text.indexOf(QChar(0));
    return end < 0 ? text : text.left(end);
}

QList<winports::RegistryPort> readSerialComm()
{
    QList<winports::RegistryPort> ports;
    HKEY key = nullptr;
    if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, KEY_READ,
                        &key) != ERROR_SUCCESS)
        return ports; // no port at all: Windows makes the key with the first one
    for (DWORD i = 0;; ++i) {
        wchar_t name[256];
        DWORD nameLength = DWORD(std::size(name));
        BYTE data[512];
        DWORD dataBytes = sizeof(data);
        DWORD type = 0;
        const LONG result =
            ::RegEnumValueW(key, i, name, &nameLength, nullptr, &type, data, &dataBytes);
        if (result == ERROR_NO_MORE_ITEMS)
            break;
        if (result != ERROR_SUCCESS || type != REG_SZ)
            continue; // too long for a COM name, or no text: not a port
        ports.append(
            {QString::fromWCharArray(name, int(nameLength)), registryString(data, dataBytes)});
    }
    ::RegCloseKey(key);
    return ports;
}

QString deviceProperty(HDEVINFO set, SP_DEVINFO_DATA &info, DWORD property)
{
    BYTE data[1024];
    DWORD type = 0;
    DWORD bytes = 0;
    if (!::SetupDiGetDeviceRegistryPropertyW(set, &info, property, &type, data, sizeof(data),
                                             &bytes) ||
        type != REG_SZ)
        return {};
    return registryString(data, bytes);
}

QList<winports::DeviceRecord> readPortDevices()
{
    // GUID_DEVCLASS_PORTS: the Ports (COM & LPT) class.
    static const GUID kPortsClass = {
        0x4D36E978, 0xE325, 0x11CE, {0xBF, 0xC1, 0x08, 0x00, 0x2B, 0xE1, 0x03, 0x18}};
    QList<winports::DeviceRecord> records;
    const HDEVINFO set = ::SetupDiGetClassDevsW(&kPortsClass, nullptr, nullptr, DIGCF_PRESENT);
    if (set == INVALID_HANDLE_VALUE)
        return records;
    SP_DEVINFO_DATA info{};
    info.cbSize = sizeof(info);
    for (DWORD i = 0; ::SetupDiEnumDeviceInfo(set, i, &info); ++i) {
        winports::DeviceRecord record;
        const HKEY key =
            ::SetupDiOpenDevRegKey(set, &info, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_READ);
        if (key != INVALID_HANDLE_VALUE) {
            BYTE data[256];
            DWORD bytes = sizeof(data);
            DWORD type = 0;
            if (::RegQueryValueExW(key, L"PortName", nullptr, &type, data, &bytes) ==
                    ERROR_SUCCESS &&
                type == REG_SZ)
                record.portName = registryString(data, bytes);
            ::RegCloseKey(key);
        }
        record.friendlyName = deviceProperty(set, info, SPDRP_FRIENDLYNAME);
        record.manufacturer = deviceProperty(set, info, SPDRP_MFG);
        wchar_t id[512];
        if (::SetupDiGetDeviceInstanceIdW(set, &info, id, DWORD(std::size(id)), nullptr))
            record.instanceId = QString::fromWCharArray(id);
        if (!record.portName.isEmpty())
            records.append(record);
    }
    ::SetupDiDestroyDeviceInfoList(set);
    return records;
}

// Whether the registry's list of serial ports may have changed since it was last asked, by a
// notification on SERIALCOMM (on its parent while it is missing) that is looked at, never waited
// for. True whenever no notification could be armed.
class RegistryChanges {
public:
    RegistryChanges() : m_event(::CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}
    ~RegistryChanges()
    {
        closeKey();
        if (m_event)
            ::CloseHandle(m_event);
    }
    RegistryChanges(const RegistryChanges &) = delete;
    RegistryChanges &operator=(const RegistryChanges &) = delete;

    bool changedSinceLastAsked()
    {
        if (m_key && ::WaitForSingleObject(m_event, 0) == WAIT_TIMEOUT)
            return false;
        // Armed again before the list is read, so that no change after the reading is missed.
        arm();
        return true;
    }

private:
    void arm()
    {
        closeKey();
        if (!m_event)
            return;
        ::ResetEvent(m_event);
        static constexpr wchar_t kSerialComm[] = L"HARDWARE\\DEVICEMAP\\SERIALCOMM";
        static constexpr wchar_t kDeviceMap[] = L"HARDWARE\\DEVICEMAP";
        if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, kSerialComm, 0, KEY_NOTIFY, &m_key) !=
                ERROR_SUCCESS &&
            ::RegOpenKeyExW(HKEY_LOCAL_MACHINE, kDeviceMap, 0, KEY_NOTIFY, &m_key) !=
                ERROR_SUCCESS) {
            m_key = nullptr;
            return;
        }
        const DWORD filter = REG_NOTIFY_CHANGE_NAME | REG_NOTIFY_CHANGE_LAST_SET;
        if (::RegNotifyChangeKeyValue(m_key, TRUE, filter, m_event, TRUE) != ERROR_SUCCESS)
            closeKey();
    }

    void closeKey()
    {
        if (m_key)
            ::RegCloseKey(m_key);
        m_key = nullptr;
    }

    HANDLE m_event = nullptr;
    HKEY m_key = nullptr;
};

class WinPortCatalogue final : public PortCatalogue {
public:
    QString devicePath(const QString &portName) const override
    {
        const std::optional<int> number = winports::comNumber(portName, highestComPort());
        return number ? winports::devicePathOf(*number) : QString();
    }

    PortOrigin origin(const QString &portName) const override
    {
        return PortOrigin{PortPathSource::System, portName.trimmed().toUpper(),
                          devicePath(portName)};
    }

    QList<PortInfo> ports() const override
    {
        // SERIALCOMM changes when an adapter comes or goes; until it does, what was read stands.
        // SetupAPI is slow, and a Start must not walk it every time.
        if (m_changes.changedSinceLastAsked() || !m_cached) {
            m_cache = readPorts();
            m_cached = true;
        }
        return m_cache;
    }

    PortInfo describe(const QString &portName) const override
    {
        const std::optional<int> number = winports::comNumber(portName, highestComPort());
        if (!number) {
            PortInfo port;
            port.portName = portName;
            port.source = PortPathSource::System;
            port.absentCode = ERROR_FILE_NOT_FOUND;
            port.absence.kind = PortAbsence::Kind::Missing;
            return port;
        }
        return ports().at(*number - 1);
    }

    QList<PortInfo> discover() const override
    {
        QList<PortInfo> present;
        const QList<PortInfo> all = ports();
        std::copy_if(all.cbegin(), all.cend(), std::back_inserter(present),
                     [](const PortInfo &port) { return port.present; });
        return present;
    }

    // Without the per-COM lock: a trial must never make another serload's Start fail. Its open
    // holds the port for a moment only, and a Start refused meanwhile tries again.
    int tryOpen(const PortInfo &port) const override
    {
        // Opened as an upload opens it, by the same driver, and closed again at once.
        const std::unique_ptr<winline::Driver> driver = winline::makeSystemDriver();
        return int(driver->open(port.devicePath));
    }

    bool refusedForNow(int code) const override
    {
        return code == ERROR_ACCESS_DENIED || code == ERROR_SHARING_VIOLATION || code == ERROR_BUSY;
    }

    PortHint openHint(int code, const QString &portName) const override
    {
        const PortOrigin from = origin(portName);
        switch (code) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
            return PortHint::withPath(PortHint::Kind::NoDevice, from.path, from);
        case ERROR_ACCESS_DENIED:
        case ERROR_SHARING_VIOLATION:
        case ERROR_BUSY:
            return PortHint::withPath(PortHint::Kind::InUse, from.path);
        default:
            return {};
        }
    }
private:
    static QList<PortInfo> readPorts()
    {
        const QList<winports::RegistryPort> registry = readSerialComm();
        // SetupAPI is only asked when there is something to describe.
        const QList<winports::DeviceRecord> devices =
            registry.isEmpty() ? QList<winports::DeviceRecord>() : readPortDevices();
        QList<PortInfo> list = winports::portList(registry, devices, highestComPort());
        for (PortInfo &port : list)
            port.source = PortPathSource::System;
        return list;
    }

    mutable RegistryChanges m_changes;
    mutable QList<PortInfo> m_cache;
    mutable bool m_cached = false;
};

} // namespace

std::unique_ptr<PortCatalogue> makePortCatalogue()
{
    return std::make_unique<WinPortCatalogue>();
}

std::unique_ptr<SerialDevice> makeSerialDevice(const PortCatalogue &catalogue)
{
    return std::make_unique<winline::Device>(catalogue, winline::makeSystemDriver());
}
