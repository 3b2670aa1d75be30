/*
 * Lists the serial ports and holds an upload back until its port can be opened. The options are
 * registered and read first, the reader handing usage errors back as text rather than exiting. A
 * listing goes to stdout through the buffer and ends with a flush whose result becomes the exit
 * status, while the starter's messages go to stderr line by line. The starter needs a running
 * event loop: it hands control to the waiter, whose signals later start the upload or end the loop
 * with the given status.
 */
#include "tools/cliports.h"

#include "texts/messages.h"
#include "tools/cliconsole.h"
#include "upload/outcomenames.h"
#include "upload/uploader.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cerrno>
#include <cstdio>

namespace {

QString listLine(const PortInfo &port, bool configured)
{
    // The name is padded on the right to five characters, so COM1 and COM12 line up: COM1 at
    // /dev/ttyUSB0 gives "COM1   /dev/ttyUSB0  present". A six-character name such as COM256
    // pushes its path one column on.
    QString line = QStringLiteral("%1  %2  ").arg(port.portName, -5).arg(port.devicePath);
    line += port.present ? SerloadCli::tr("present")
                         : SerloadCli::tr("absent: %1").arg(texts::Messages::absence(port.absence));
    QStringList details;
    // Shown only when it differs, so a path that is the device itself is not printed twice; the
    // by-id link below follows the same rule.
    if (port.present && port.device != port.devicePath)
        details << SerloadCli::tr("device %1").arg(port.device);
    if (!port.description.isEmpty())
        details << port.description;
    if (!port.manufacturer.isEmpty())
        details << SerloadCli::tr("manufacturer %1").arg(port.manufacturer);
    if (port.hasUsbIds)
        details << QStringLiteral("USB ") + port.usbIds();
    if (!port.serialNumber.isEmpty())
        details << SerloadCli::tr("serial number %1").arg(port.serialNumber);
    if (!port.byIdLink.isEmpty() && port.byIdLink != port.devicePath)
        details << QStringLiteral("by-id ") + port.byIdLink;
    if (port.source == PortPathSource::DevicesSection)
        details << QStringLiteral("[Devices] ") + port.devicesLine();
    else if (port.source == PortPathSource::Override)
        details << QStringLiteral("--port");
    if (configured)
        details << SerloadCli::tr("configured port");
    if (!details.isEmpty())
        line += QStringLiteral("; ") + details.join(QStringLiteral("; "));
    return line;
}

// An unknown text becomes JSON null, so a reader can test for it without treating an empty string
// as a value.
QJsonValue textOrNull(const QString &text)
{
    return text.isEmpty() ? QJsonValue() : QJsonValue(text);
}

QJsonObject listObject(const PortInfo &port, bool configured)
{
    // The keys are the same for each port, with null where a text is unknown. QJsonObject keeps
    // its keys sorted, so the order written here is not the order printed.
    return QJsonObject{
        {QStringLiteral("port"), port.portName},
        {QStringLiteral("path"), port.devicePath},
        {QStringLiteral("source"), upload::portPathSourceName(port.source)},
        {QStringLiteral("devicesLine"), textOrNull(port.devicesLine())},
        {QStringLiteral("configured"), configured},
        {QStringLiteral("present"), port.present},
        {QStringLiteral("device"), textOrNull(port.device)},
        {QStringLiteral("absentReason"), textOrNull(texts::Messages::absence(port.absence))},
        {QStringLiteral("description"), textOrNull(port.description)},
        {QStringLiteral("manufacturer"), textOrNull(port.manufacturer)},
        {QStringLiteral("usbIds"), textOrNull(port.usbIds())},
        {QStringLiteral("serialNumber"), textOrNull(port.serialNumber)},
        {QStringLiteral("byIdLink"), textOrNull(port.byIdLink)},
    };
}

// Why a port is not ready, for the waiting line.
QString notReadyText(const PortInfo &port, int code)
{
    // Absence comes first: with no device there, its reason says more than the error of a failed
    // open.
    if (!port.present)
        return texts::Messages::absence(port.absence);
    switch (code) {
    case EACCES:
    case EPERM:
        return SerloadCli::tr("no permission to open it (yet)");
    // Linux answers EBUSY when a terminal is held exclusively, and EWOULDBLOCK when a non-blocking
    // lock is refused; both mean another holder.
    case EBUSY:
    case EWOULDBLOCK:
        return SerloadCli::tr("in use by another program");
    default:
        return texts::Messages::osError(code);
    }
}

} // namespace

void printLine(std::FILE *out, const QString &text)
{
    writeOutput(out, text + u'\n');
    flushOutput(out);
}

bool outputFailed()
{
    static bool told = false;
    // Cleared so that an errno left by an earlier call is not reported. When an earlier write
    // failed and this flush finds nothing to do, ferror() still tells, errno can stay 0 and the
    // text is then "unknown error".
    errno = 0;
    if (flushOutput(stdout) && !std::ferror(stdout))
        return false;
    const int error = errno;
    if (!told)
        printLine(stderr, SerloadCli::tr("serload-cli: the output cannot be written: %1")
                              .arg(error != 0 ? texts::Messages::osError(error)
                                              : SerloadCli::tr("unknown error")));
    told = true;
    return true;
}

int finishOutput()
{
    return outputFailed() ? kOutputFailedExit : 0;
}

void addPortOptions(QCommandLineParser &parser)
{
    parser.addOption(QCommandLineOption(
        QStringLiteral("list-ports"),
        SerloadCli::tr("List COM1..COM%1: device path, present or absent, and what is known of "
                       "the device (no FILE needed).")
            .arg(highestComPort())));
    parser.addOption(QCommandLineOption(
        QStringLiteral("json"),
        SerloadCli::tr(
            "With --list-ports: a JSON array; with --journal: the entries as stored, one "
            "JSON object a line.")));
    parser.addOption(QCommandLineOption(
        QStringLiteral("wait"),
        SerloadCli::tr("Wait up to N seconds for the port to be plugged in and free before "
                       "uploading; exit status 3 when it is not."),
        QStringLiteral("N")));
}

// `error` is written only on a fault and not cleared, so it must come in empty and be checked
// before the options are used. With two faults the --wait text replaces the --json one.
PortOptions readPortOptions(const QCommandLineParser &parser, QString &error)
{
    PortOptions options;
    options.list = parser.isSet(QStringLiteral("list-ports"));
    options.json = parser.isSet(QStringLiteral("json"));
    if (options.json && !options.list)
        error = SerloadCli::tr("--json goes with --list-ports or --journal");
    if (parser.isSet(QStringLiteral("wait"))) {
        bool ok = false;
        const QString text = parser.value(QStringLiteral("wait"));
        // toInt() gives 0 for text such as "5s", so `ok` tells that from a real 0, which is
        // accepted. A negative number is refused because -1 stands for no wait.
        options.waitSeconds = text.toInt(&ok);
        if (!ok || options.waitSeconds < 0)
            error = SerloadCli::tr("--wait needs a whole number of seconds, not '%1'").arg(text);
    }
    return options;
}

int listPorts(const PortCatalogue &names, const QString &configuredPort, bool json)
{
    QList<PortInfo> ports = names.ports();
    // With COM3 configured but absent, COM7 present and COM4 absent, COM3 and COM7 stay. `ports`
    // is this function's own list, so the catalogue keeps them all.
    if (!names.deviceTable()) {
        // Where the system numbers its ports (COM1..COM256), the absent ones are no news: the
        // present ones and the configured one are listed.
        ports.removeIf(
            [&](const PortInfo &port) { return !port.present && port.portName != configuredPort; });
    }
    if (json) {
        QJsonArray array;
        for (const PortInfo &port : ports)
            array.append(listObject(port, port.portName == configuredPort));
        writeOutput(stdout,
                    QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Indented)));
    } else {
        // Buffered, unlike printLine(), so that the flush below reports a failed write.
        for (const PortInfo &port : ports)
            writeOutput(stdout, listLine(port, port.portName == configuredPort) + u'\n');
    }
    return finishOutput();
}

UploadStarter::UploadStarter(upload::Uploader &uploader, int waitSeconds, int portExit,
                             int cancelledExit)
    : m_uploader(uploader), m_waitSeconds(waitSeconds), m_portExit(portExit),
      m_cancelledExit(cancelledExit)
{
}

UploadStarter::~UploadStarter() = default;

void UploadStarter::start(const QString &fileName)
{
    // Zero is still a wait: it goes through the waiter, with a limit of 0 s.
    if (m_waitSeconds < 0) {
        m_uploader.start(fileName);
        return;
    }
    const QString portName = m_uploader.port().Port();
    m_waiter = std::make_unique<PortWaiter>(m_uploader.portNames(), portName);
    // The signals are connected before the waiter starts, so one emitted from within its start()
    // is not lost.
    connect(m_waiter.get(), &PortWaiter::waiting, this, [this](const PortInfo &port, int code) {
        m_waited = true;
        printLine(stderr, SerloadCli::tr("Waiting for %1 at %2 (up to %3 s): %4")
                              .arg(port.portName, port.devicePath)
                              .arg(m_waitSeconds)
                              .arg(notReadyText(port, code)));
    });
    // `fileName` is captured by value, since start() may have returned long before the port is
    // ready. Without an earlier waiting line nothing is printed, and the upload simply begins.
    connect(m_waiter.get(), &PortWaiter::ready, this, [this, fileName](const PortInfo &port) {
        if (m_waited) {
            const QString adapter = port.description.isEmpty()
                                        ? QString()
                                        : QStringLiteral(" (%1)").arg(port.description);
            printLine(stderr, SerloadCli::tr("%1 at %2 is ready%3.")
                                  .arg(port.portName, port.devicePath, adapter));
        }
        m_uploader.start(fileName);
    });
    connect(m_waiter.get(), &PortWaiter::timedOut, this, [this](const PortInfo &port, int code) {
        // The error the upload would have met, with its hint: where the open gave none, the
        // absence says what is wrong.
        PortHint hint = m_uploader.portNames().openHint(code, port.portName);
        if (hint.isNone() && !port.present) {
            hint = PortHint::withPath(PortHint::Kind::PortAbsent, port.devicePath);
            hint.absence = port.absence;
        }
        printLine(
            stderr,
            SerloadCli::tr("%1 was not ready within %2 s.").arg(port.portName).arg(m_waitSeconds));
        printLine(stderr, texts::Messages::portError(CError_OpenFailed, code));
        if (!hint.isNone())
            printLine(stderr, texts::Messages::hint(hint));
        // exit() acts on a running event loop only; called before exec() it has no effect.
        QCoreApplication::exit(m_portExit);
    });
    m_waiter->start(m_waitSeconds);
}

bool UploadStarter::cancelWait()
{
    if (!m_waiter || !m_waiter->isWaiting())
        return false;
    m_waiter->cancel();
    printLine(stderr, texts::Messages::verdict(upload::UploadOutcome::Kind::Cancelled));
    QCoreApplication::exit(m_cancelledExit);
    return true;
}
