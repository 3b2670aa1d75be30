#include "upload/uploader.h"

#include "serial/qtserialdevice.h"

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

IniFile Uploader::readSettingsFile() const
{
    IniFile ini;
    ReadPortSettingsFile(ini, m_settingsPath);
    return ini;
}

void Uploader::takeSettings(const IniFile &ini, bool fromStartValues)
{
    if (fromStartValues) {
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
    }
    m_settingsWarnings.clear();
    m_settingsOnDisk.reset(); // unknown until taken whole
    LoadPortSettings(m_port, ini, &m_settingsWarnings, &m_names);
    m_settingsOnDisk = ini.contents();
}

void Uploader::loadSettings()
{
    m_settingsWarnings.clear();
    takeSettings(readSettingsFile(), false);
}

void Uploader::reloadSettings()
{
    takeSettings(readSettingsFile(), true);
}

bool Uploader::refreshSettings()
{
    const IniFile ini = readSettingsFile();
    if (ini.contents() == m_settingsOnDisk)
        return false;
    takeSettings(ini, true);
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
    // A file that cannot be read back reads as empty: no [Devices] entries, its bytes unknown.
    IniFile ini;
    const bool read = loadSettingsFile(ini, m_settingsPath);
    m_settingsOnDisk = read ? std::optional<QByteArray>(ini.contents()) : std::nullopt;
    if (devices)
        LoadDevicesSection(m_names, ini);
}

} // namespace upload
