#include "upload/uploader.h"

#include <QCoreApplication>

namespace upload {

SettingsPath Uploader::defaultSettingsPath()
{
    return settingsPathFor(currentSettingsPlace());
}

Uploader::Uploader(const SettingsPath &settingsPath, QObject *parent)
    : QObject(parent), m_settingsPath(settingsPath), m_catalogue(makePortCatalogue()),
      m_port(nullptr, makeSerialDevice(*m_catalogue)), m_link(m_port), m_tracing(m_link)
{
    // Connected before anyone else can be: the trace is whole when the others hear the verdict.
    connect(&m_run, &UploadRun::imageTaken, this,
            [this](const QByteArray &image) { m_tracing.imageTaken(image, m_run.snapshot()); });
    connect(&m_run, &UploadRun::finished, this,
            [this](const UploadOutcome &outcome) { m_tracing.finish(outcome); });
}

bool Uploader::start(const ImagePath &image)
{
    if (m_run.isRunning())
        return false;
    const ComPortSettings &settings = m_port.settings();
    trace::LineSettings line;
    line.speed = settings.lineSpeed();
    line.dataBits = DataBitsToStr(settings.DataBits);
    line.parity = ParityToStr(settings.Parity.Bits);
    line.stopBits = StopBitsToStr(settings.StopBits);
    line.flow = FlowControlToStr(settings.FlowControl.mode());
    m_tracing.begin(QCoreApplication::applicationName(), QStringLiteral(SERLOAD_VERSION),
                    settings.Port, m_catalogue->devicePath(settings.Port), line);
    m_portAtStart = m_catalogue->describe(settings.Port);
    return m_run.start(image, m_tracing);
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
        if (PortNameTable *table = deviceTable())
            table->setFileEntries({});
    }
    m_settingsWarnings.clear();
    m_settingsOnDisk.reset(); // unknown until taken whole
    LoadPortSettings(m_port, ini, &m_settingsWarnings, deviceTable());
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
    if (devices && deviceTable())
        LoadDevicesSection(*deviceTable(), ini);
}

} // namespace upload
