#include "serial/portchanges.h"

#include <QWinEventNotifier>

#include <windows.h>

namespace {

// SERIALCOMM is volatile: Windows makes it with the first port and it may be missing on a machine
// without any. Its parent always exists and sees the key come and go, so while it is missing the
// parent is watched.
constexpr wchar_t kDeviceMap[] = L"HARDWARE\\DEVICEMAP";
constexpr wchar_t kSerialComm[] = L"HARDWARE\\DEVICEMAP\\SERIALCOMM";

class RegistryPortChanges final : public PortChanges {
public:
    RegistryPortChanges()
    {
        m_event = ::CreateEventW(nullptr, FALSE, FALSE, nullptr);
        if (!m_event)
            return;
        m_notifier = new QWinEventNotifier(m_event, this);
        connect(m_notifier, &QWinEventNotifier::activated, this, [this] {
            // A notification fires once; the next arm() asks for the next one.
            m_armed = false;
            emit changed();
        });
    }

    ~RegistryPortChanges() override
    {
        delete m_notifier;
        closeKey();
        if (m_event)
            ::CloseHandle(m_event);
    }

    void arm() override
    {
        if (!m_event)
            return;
        // The key may have come or gone since: watch the one that exists now.
        const bool exists = keyExists(kSerialComm);
        if (m_armed && exists == m_watchingSerialComm)
            return;
        closeKey();
        m_watchingSerialComm = exists;
        if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, exists ? kSerialComm : kDeviceMap, 0, KEY_NOTIFY,
                            &m_key) != ERROR_SUCCESS) {
            m_key = nullptr;
            return;
        }
        // Values added, changed or removed (ports), and keys made or removed (SERIALCOMM itself).
        const DWORD filter = REG_NOTIFY_CHANGE_NAME | REG_NOTIFY_CHANGE_LAST_SET;
        m_armed = ::RegNotifyChangeKeyValue(m_key, TRUE, filter, m_event, TRUE) == ERROR_SUCCESS;
    }

    QStringList wanted() const override
    {
        return {QStringLiteral("HKLM\\") + QString::fromWCharArray(kSerialComm)};
    }

    QStringList watched() const override
    {
        if (!m_armed)
            return {};
        return {QStringLiteral("HKLM\\") +
                QString::fromWCharArray(m_watchingSerialComm ? kSerialComm : kDeviceMap)};
    }

private:
    static bool keyExists(const wchar_t *path)
    {
        HKEY key = nullptr;
        if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, path, 0, KEY_READ, &key) != ERROR_SUCCESS)
            return false;
        ::RegCloseKey(key);
        return true;
    }

    void closeKey()
    {
        // Closing the key ends a notification still pending on it.
        if (m_key)
            ::RegCloseKey(m_key);
        m_key = nullptr;
        m_armed = false;
    }

    HANDLE m_event = nullptr;
    QWinEventNotifier *m_notifier = nullptr;
    HKEY m_key = nullptr;
    bool m_armed = false;
    bool m_watchingSerialComm = false;
};

} // namespace

std::unique_ptr<PortChanges> watchPortChanges(const PortCatalogue &)
{
    return std::make_unique<RegistryPortChanges>();
}
