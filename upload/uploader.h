#pragma once

// The one place an upload is put together, for the window and serload-cli alike: the settings
// file, the COM-name table with its [Devices] entries, the port on the system's serial device,
// the link over that port and the run. Callers set the port up, start and cancel; what happens
// is reported by run()'s signals.

#include "serial/comport.h"
#include "serial/comportlink.h"
#include "serial/portnames.h"
#include "serial/systemserial.h"
#include "settings/inifile.h"
#include "settings/portsettingsfile.h"
#include "settings/settingspath.h"
#include "trace/tracinglink.h"
#include "upload/uploadrun.h"

#include <QObject>
#include <QString>
#include <memory>

namespace upload {

class Uploader : public QObject {
    Q_OBJECT
public:
    // This program's Settings.ini: beside the executable, or in the user's configuration folder
    // when the program is installed (settings/settingspath.h).
    static SettingsPath defaultSettingsPath();

    explicit Uploader(const SettingsPath &settingsPath = defaultSettingsPath(),
                      QObject *parent = nullptr);
    // A run in progress is ended without a word (see UploadRun), then the port is closed.
    ~Uploader() override;

    QString settingsPath() const { return m_settingsPath.path; }
    const SettingsPath &settingsFile() const { return m_settingsPath; }
    // [ComPort] into the port, as one grouped change, and [Devices] into the name table. A missing
    // file is no error; an unreadable one throws EComPort 17. Values that cannot be used take
    // their fallback and are kept as settingsWarnings() until the next load.
    void loadSettings();
    const QList<SettingsWarning> &settingsWarnings() const { return m_settingsWarnings; }
    // Reads the file again as at program start: the stored settings from their start values,
    // then [ComPort] and [Devices], so that a line deleted meanwhile takes effect as well. Throws
    // EComPort 17 as loadSettings().
    void reloadSettings();
    // Before the settings are used or shown for a change: reads the file again when it holds
    // something else than what was last read or saved (edited, replaced, created or deleted since:
    // by hand, by another window, by a first-start copy), and says whether it did. Throws EComPort
    // 17, naming the file and the cause, when the file cannot be read now, even when it could not
    // at the last reading either: settings that do not come from the file are not used silently.
    bool refreshSettings();
    // [ComPort] from the port, and with `devices` that one [Devices] line, in one atomic save;
    // throws EComPort 16 and leaves the old file as it was. With `changedFrom` (the settings
    // before the user changed them) only the keys that differ from it are written, over the file
    // as it is now. After a save that changed [Devices], the name table takes the section as
    // saved.
    void saveSettings(const std::optional<DevicesLineChange> &devices = std::nullopt,
                      const std::optional<ComPortSettings> &changedFrom = std::nullopt);

    TComPort &port() { return m_port; }
    const TComPort &port() const { return m_port; }
    // The system's COM names, and its [Devices] table where it binds names by path (Linux; null
    // on Windows, whose ports keep their own numbers).
    PortCatalogue &portNames() { return *m_catalogue; }
    PortNameTable *deviceTable() { return m_catalogue->deviceTable(); }
    UploadRun &run() { return m_run; }
    const UploadRun &run() const { return m_run; }

    // Starts uploading `image` over the port; false while a run is in progress. Every run's
    // exchange is recorded (see trace()).
    bool start(const ImagePath &image);
    bool start(const QString &fileName) { return start(ImagePath(fileName)); }
    void cancel() { m_run.cancel(); }
    bool isRunning() const { return m_run.isRunning(); }

    // The exchange of the run in progress or of the last one, complete once its finished() has
    // been emitted (the trace gets its verdict before any other receiver hears of it).
    const trace::Trace &trace() const { return m_tracing.trace(); }
    // What the system knew of the port's device when the last run started (its adapter's
    // description, USB ids and serial number).
    const PortInfo &portAtStart() const { return m_portAtStart; }
    // Whether the next runs' traces keep the frames' data (off unless a full trace is wanted).
    void setTraceData(bool keep) { m_tracing.setKeepData(keep); }

private:
    // The settings file as it is now; throws EComPort 17 when it cannot be read.
    IniFile readSettingsFile() const;
    // Loads what was read, from the start values or over the settings in force, and remembers it
    // as what is on disk.
    void takeSettings(const IniFile &ini, bool fromStartValues);

    // Declared in the order they depend on each other: each goes before what it is built on.
    const SettingsPath m_settingsPath;
    std::unique_ptr<PortCatalogue> m_catalogue;
    TComPort m_port;
    ComPortLink m_link;
    trace::TracingLink m_tracing;
    UploadRun m_run;
    QList<SettingsWarning> m_settingsWarnings;
    PortInfo m_portAtStart;
    // The file's bytes as last read or saved (its defaults' while it does not exist, empty while
    // neither does); none while they are unknown, after a reading that failed.
    std::optional<QByteArray> m_settingsOnDisk;
};

} // namespace upload
