#include "upload/uploader.h"

#include "serial/qtserialdevice.h"
#include "settings/inifile.h"

namespace upload {

SettingsPath Uploader::defaultSettingsPath()
{
    return settingsPathFor(currentSettingsPlace());
}

Uploader::Uploader(const SettingsPath &settingsPath, QObject *parent)
    : QObject(parent), m_settingsPath(settingsPath),
      m_port(nullptr, std::make_unique<QtSerialDevice>(m_names)), m_link(m_port)
{
}

Uploader::~Uploader() = default;

namespace {

// What the settings file holds now, as a reading sees it; none when it cannot be read, with the
// cause in `error`.
std::optional<QByteArray> settingsOnDisk(const SettingsPath &where, QString *error = nullptr)
{
    IniFile ini;
    if (!loadSettingsFile(ini, where)) {
        if (error)
            *error = ini.errorString();
        return std::nullopt;
    }
    return ini.contents();
}

} // namespace

void Uploader::loadSettings()
{
    m_settingsWarnings.clear();
    // Taken before the reading: a change that lands while the file is read shows as a change
    // at the next look, never as the state of what was read.
    m_settingsOnDisk = settingsOnDisk(m_settingsPath);
    try {
        LoadPortSettings(m_port, m_settingsPath, &m_settingsWarnings, &m_names);
    } catch (...) {
        m_settingsOnDisk.reset();
        throw;
    }
}

void Uploader::reloadSettings()
{
    // The stored settings back to their start values; the rest was never read from the file.
    const ComPortSettings start;
    m_port.BeginUpdate();
    m_port.setPort(start.Port);
    m_port.setBaudRate(start.BaudRate);
    m_port.setCustomBaudRate(start.CustomBaudRate);
    m_port.setStopBits(start.StopBits);
    m_port.setDataBits(start.DataBits);
    m_port.setParity(start.Parity);
    m_port.setFlowControl(start.FlowControl);
    m_port.EndUpdate();
    m_names.setFileEntries({});
    loadSettings();
}

bool Uploader::settingsChangedOnDisk() const
{
    return !m_settingsOnDisk || settingsOnDisk(m_settingsPath) != m_settingsOnDisk;
}

bool Uploader::refreshSettings()
{
    QString error;
    const std::optional<QByteArray> now = settingsOnDisk(m_settingsPath, &error);
    if (!now)
        throw EComPort(CError_LoadFailed, -1, error + u'.');
    if (m_settingsOnDisk && *now == *m_settingsOnDisk)
        return false;
    reloadSettings();
    return true;
}

void Uploader::saveSettings(const std::optional<DevicesLineChange> &devices,
                            const std::optional<ComPortSettings> &changedFrom)
{
    SavePortSettings(m_port, m_settingsPath, devices, changedFrom);
    if (changedFrom) {
        // The file now holds the user's change over whatever else it held: that is what is used.
        reloadSettings();
        return;
    }
    m_settingsOnDisk = settingsOnDisk(m_settingsPath);
    if (devices)
        LoadDevicesSection(m_names, m_settingsPath);
}

} // namespace upload
