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

void Uploader::loadSettings()
{
    m_settingsWarnings.clear();
    LoadPortSettings(m_port, m_settingsPath, &m_settingsWarnings, &m_names);
}

void Uploader::saveSettings(const std::optional<DevicesLineChange> &devices)
{
    SavePortSettings(m_port, m_settingsPath, devices);
    if (devices)
        LoadDevicesSection(m_names, m_settingsPath);
}

} // namespace upload
