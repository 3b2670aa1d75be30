// serload-cli: the window's upload from a terminal. The same Uploader as the window, with the
// port settings of its Settings.ini, overridable on the command line, and a progress line on
// stderr. See --help for the options and the exit codes.

#include "journal/uploadrecord.h"
#include "texts/language.h"
#include "texts/messages.h"
#include "tools/cliconsole.h"
#include "tools/clihelp.h"
#include "tools/clijournal.h"
#include "tools/cliports.h"
#include "upload/progresstext.h"
#include "upload/uploader.h"
#include "util/filesystem.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLocale>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

enum ExitCode {
    kExitSuccess = 0,
    kExitCommunication = 1,
    kExitUsage = 2,
    kExitPort = 3,
    kExitFile = 4,
    kExitCancelled = 5,
};

using texts::Messages;

[[noreturn]] void usageError(const QString &message)
{
    writeOutput(stderr, QStringLiteral("serload-cli: %1\n%2\n")
                            .arg(message, SerloadCli::tr("Try 'serload-cli --help'.")));
    std::exit(kExitUsage);
}

// The text of `value` among `texts` (any letter case); usage error when it is none of them.
QString pickText(const QString &option, const QString &value, const QStringList &texts)
{
    for (const QString &text : texts) {
        if (text.compare(value, Qt::CaseInsensitive) == 0)
            return text;
    }
    usageError(SerloadCli::tr("--%1 must be one of %2, not '%3'")
                   .arg(option, texts.join(QStringLiteral(", ")).toLower(), value));
}

// The stop bits this platform's serial drivers have, as texts ("1", "2" on Linux).
QStringList availableStopBits()
{
    QStringList texts;
    for (const QString &text : StopBitsTexts()) {
        if (StopBitsAvailable(StrToStopBits(text)))
            texts.append(text);
    }
    return texts;
}

// "1, 1.5 or 2"
QString choiceText(const QStringList &texts)
{
    if (texts.size() < 2)
        return texts.join(QString());
    return SerloadCli::tr("%1 or %2")
        .arg(texts.mid(0, texts.size() - 1).join(QStringLiteral(", ")), texts.constLast());
}

// The [ComPort] key an option stands in for, so that a warning about that key is not given
// when the option overrides it anyway.
bool overriddenByOption(const QCommandLineParser &parser, const SettingsWarning &warning)
{
    if (warning.section != QLatin1String("ComPort"))
        return false;
    static const QList<QPair<const char *, const char *>> keys = {
        {"Port", "port"},          {"BaudRate", "baud"},      {"CustomBaudRate", "baud"},
        {"StopBits", "stop-bits"}, {"DataBits", "data-bits"}, {"Parity", "parity"},
        {"FlowControl", "flow"}};
    for (const auto &[key, option] : keys) {
        if (warning.key == QLatin1String(key))
            return parser.isSet(QString::fromLatin1(option));
    }
    return false;
}

struct Options {
    // As ImagePath::toString() writes it: a name that is no UTF-8 is kept whole.
    QString fileName;
    int tickMs = 0; // 0: Timer1's own interval
    PortOptions ports;
    bool journal = false; // print the journal instead of uploading
    bool allEntries = false;
    journal::TraceRequest traces;
};

// Reads the settings, then applies the options on top. `arguments` from commandLineArguments().
Options configure(const QStringList &arguments, upload::Uploader &uploader)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(helpDescription());
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addPositionalArgument(QStringLiteral("FILE"), SerloadCli::tr("The image to upload."));
    const auto opt = [&parser](const char *name, const QString &help, const char *valueName) {
        parser.addOption(
            QCommandLineOption(QString::fromLatin1(name), help, QString::fromLatin1(valueName)));
    };
    // A device path stands in for a COM name only where names are bound to paths (Linux).
    PortNameTable *const devices = uploader.deviceTable();
    if (devices)
        opt("port", SerloadCli::tr("COM1..COM%1, or a device path.").arg(highestComPort()),
            "COMn|DEVICE");
    else
        opt("port", SerloadCli::tr("A COM name, COM1..COM%1.").arg(highestComPort()), "COMn");
    opt("baud", SerloadCli::tr("Line speed in bits per second."), "N");
    opt("data-bits", SerloadCli::tr("5, 6, 7 or 8."), "N");
    opt("parity", SerloadCli::tr("none, odd, even, mark or space."), "P");
    const QStringList stopBits = availableStopBits();
    parser.addOption(QCommandLineOption(
        QStringLiteral("stop-bits"), choiceText(stopBits) + QLatin1Char('.'), QStringLiteral("S")));
    opt("flow", SerloadCli::tr("none, hardware or software."), "F");
    addPortOptions(parser);
    parser.addOption(QCommandLineOption(QStringLiteral("journal"), journalHelp(kJournalEntries)));
    parser.addOption(QCommandLineOption(
        QStringLiteral("all"), SerloadCli::tr("With --journal: every upload the journal holds.")));
    opt("trace",
        SerloadCli::tr("Write this upload's trace to TRACE: every byte sent and received with its "
                       "time, the frames' data (the whole map) included. TRACE is a regular file "
                       "(replaced once the upload ends) or a new name in a folder that exists; "
                       "a device, a pipe or a folder is refused before the upload. A failed "
                       "upload's trace, without data, is kept beside the journal in any case."),
        "TRACE");
    parser.addOption(QCommandLineOption(
        QStringLiteral("trace-no-data"),
        SerloadCli::tr("Leave the frames' data out of the trace: addresses, the device's answers "
                       "and times only.")));
    // Testing aid: Timer1's interval in milliseconds, so that a run that gives a frame up after
    // ten ticks ends in a fraction of the usual eleven seconds. Not for users, hence hidden.
    QCommandLineOption tickOption(QStringLiteral("tick-ms"), QString(), QStringLiteral("MS"));
    tickOption.setFlags(QCommandLineOption::HiddenFromHelp);
    parser.addOption(tickOption);

    if (!parser.parse(arguments))
        usageError(parser.errorText());
    // Printed here rather than by the parser, which on Windows shows a message box in place of
    // the output when it finds no console window (a pipe, a script, Wine).
    if (parser.isSet(QStringLiteral("help"))) {
        writeOutput(stdout, parser.helpText());
        std::exit(finishOutput());
    }
    if (parser.isSet(QStringLiteral("version"))) {
        writeOutput(stdout, QCoreApplication::applicationName() + u' ' +
                                QCoreApplication::applicationVersion() + u'\n');
        std::exit(finishOutput());
    }
    // Said at each start, before anything that names the files: a portable copy that cannot write
    // its folder keeps them where an installed one does.
    if (const SettingsPlace place = currentSettingsPlace(); programFolderReadOnly(place)) {
        printLine(stderr,
                  SerloadCli::tr("serload-cli: note: the program's folder %1 cannot be written; "
                                 "settings are kept in %2, the upload journal in %3")
                      .arg(QDir::toNativeSeparators(place.executableDir),
                           QDir::toNativeSeparators(uploader.settingsPath()),
                           QDir::toNativeSeparators(
                               journal::uploadJournalPath(uploader.settingsFile()))));
    }
    Options options;
    const QStringList files = parser.positionalArguments();
    if (parser.isSet(QStringLiteral("journal"))) {
        // Nothing else is needed: not even a readable Settings.ini.
        if (!files.isEmpty())
            usageError(SerloadCli::tr("--journal takes no image file"));
        if (parser.isSet(QStringLiteral("list-ports")))
            usageError(SerloadCli::tr("--journal and --list-ports go one at a time"));
        options.journal = true;
        options.allEntries = parser.isSet(QStringLiteral("all"));
        options.ports.json = parser.isSet(QStringLiteral("json"));
        return options;
    }
    if (parser.isSet(QStringLiteral("all")))
        usageError(SerloadCli::tr("--all goes with --journal"));
    QString portOptionError;
    options.ports = readPortOptions(parser, portOptionError);
    if (!portOptionError.isEmpty())
        usageError(portOptionError);
    if (options.ports.list && !files.isEmpty())
        usageError(SerloadCli::tr("--list-ports takes no image file"));
    if (files.size() != 1 && !options.ports.list)
        usageError(files.isEmpty() ? SerloadCli::tr("no image file given")
                                   : SerloadCli::tr("one image file at a time"));

    options.fileName = files.value(0);
    if (parser.isSet(QStringLiteral("trace"))) {
        const QString file = parser.value(QStringLiteral("trace"));
        if (file.isEmpty() || options.ports.list)
            usageError(options.ports.list ? SerloadCli::tr("--trace goes with an upload")
                                          : SerloadCli::tr("--trace needs a file name"));
        options.traces.file = QFileInfo(file).absoluteFilePath();
        // Before the upload, never after it: nothing but a regular file is replaced, and a
        // folder that takes no file is known now.
        if (const FileProblem problem = newFileProblem(options.traces.file); !problem.isNone())
            usageError(SerloadCli::tr("--trace: %1").arg(Messages::fileProblem(problem)));
    }
    options.traces.withData = !parser.isSet(QStringLiteral("trace-no-data"));
    if (!options.traces.withData && options.traces.file.isEmpty())
        usageError(SerloadCli::tr("--trace-no-data goes with --trace TRACE"));
    if (parser.isSet(tickOption)) {
        bool ok = false;
        options.tickMs = parser.value(tickOption).toInt(&ok);
        if (!ok || options.tickMs < 1)
            usageError(QStringLiteral("--tick-ms needs a positive whole number"));
    }

    const auto value = [&parser](const char *name) {
        return parser.value(QString::fromLatin1(name));
    };
    const auto isSet = [&parser](const char *name) {
        return parser.isSet(QString::fromLatin1(name));
    };

    try {
        uploader.loadSettings();
    } catch (const EComPort &error) {
        // The hint names the file and the cause. A run that sets every setting itself needs
        // nothing from the file (the default COM table stands in for [Devices]).
        const bool allGiven = isSet("port") && isSet("baud") && isSet("data-bits") &&
                              isSet("parity") && isSet("stop-bits") && isSet("flow");
        if (!allGiven) {
            printLine(stderr, Messages::portError(error.number(), error.osError()));
            if (!error.hint().isNone())
                printLine(stderr, Messages::hint(error.hint()));
            std::exit(kExitPort);
        }
        printLine(stderr, SerloadCli::tr("serload-cli: warning: %1, going on with the options "
                                         "given: %2")
                              .arg(Messages::portError(error.number(), error.osError()),
                                   Messages::hint(error.hint())));
    }
    TComPort &port = uploader.port();
    if (isSet("port")) {
        const QString text = value("port").trimmed();
        if (StrictPortNumber(text) > 0) {
            port.setPort(text);
        } else if (!devices) {
            usageError(SerloadCli::tr("--port needs a COM name, COM1..COM%1, not '%2'")
                           .arg(highestComPort())
                           .arg(text));
        } else if (text.contains(QLatin1Char('/'))) {
            // The device stands in for the configured COM name, for this run only.
            devices->setOverride(port.Port(), QFileInfo(text).absoluteFilePath());
        } else {
            usageError(SerloadCli::tr("--port needs COM1..COM%1 or a device path, not '%2'")
                           .arg(highestComPort())
                           .arg(text));
        }
    }
    if (isSet("baud")) {
        bool ok = false;
        const int speed = value("baud").toInt(&ok);
        if (!ok || speed < 1)
            usageError(SerloadCli::tr("--baud needs a positive whole number, not '%1'")
                           .arg(value("baud")));
        const QString text = QString::number(speed);
        if (BaudRateTexts().contains(text)) {
            port.setBaudRate(StrToBaudRate(text));
        } else {
            port.setBaudRate(brCustom);
            port.setCustomBaudRate(speed);
        }
    }
    if (isSet("data-bits"))
        port.setDataBits(StrToDataBits(pickText("data-bits", value("data-bits"), DataBitsTexts())));
    if (isSet("parity"))
        port.setParityBits(StrToParity(pickText("parity", value("parity"), ParityTexts())));
    if (isSet("stop-bits")) {
        const TStopBits wanted =
            StrToStopBits(pickText("stop-bits", value("stop-bits"), StopBitsTexts()));
        if (!StopBitsAvailable(wanted))
            usageError(SerloadCli::tr("--stop-bits %1: Linux serial drivers have no %1 stop bits; "
                                      "use %2")
                           .arg(StopBitsToStr(wanted), choiceText(stopBits)));
        port.setStopBits(wanted);
    }
    if (isSet("flow")) {
        const QStringList modes{FlowControlToStr(fcNone), FlowControlToStr(fcHardware),
                                FlowControlToStr(fcSoftware)};
        port.setFlowControlMode(StrToFlowControl(pickText("flow", value("flow"), modes)));
    }
    // Said before the upload, so that a value the file got wrong is not taken for the tool's.
    for (const SettingsWarning &warning : uploader.settingsWarnings()) {
        if (!overriddenByOption(parser, warning))
            printLine(stderr,
                      SerloadCli::tr("serload-cli: warning: %1: %2")
                          .arg(uploader.settingsPath(), Messages::settingsWarning(warning)));
    }
    return options;
}

// The progress line on stderr: percent of the frames to send, frames done/total, payload rate
// and time left.
class ProgressLine {
public:
    explicit ProgressLine(const upload::UploadRun &run)
        : m_run(run), m_inPlace(outputIsTerminal(stderr))
    {
    }

    void update()
    {
        const upload::UploadCounters &c = m_run.counters();
        if (!m_clock.isValid())
            m_clock.start(); // from the port's opening: the file scan is not transfer time
        if (m_inPlace) {
            // At most ten redraws a second; the terminal is not the bottleneck we want.
            if (m_drawn && m_lastDraw.isValid() && m_lastDraw.elapsed() < 100 &&
                c.framesSent < c.framesToSend)
                return;
            draw();
            m_lastDraw.start();
        } else {
            const int tenth = percent() / 10;
            if (tenth > m_lastTenth) {
                m_lastTenth = tenth;
                draw();
            }
        }
    }

    // Leaves the line as it last stood and ends it, so that the verdict starts on a line of its
    // own.
    void end()
    {
        if (m_inPlace && m_drawn) {
            draw();
            writeOutput(stderr, QStringLiteral("\n"));
            flushOutput(stderr);
        }
    }

private:
    int percent() const
    {
        const upload::UploadCounters &c = m_run.counters();
        return c.framesToSend > 0 ? int(c.framesSent * 100 / c.framesToSend) : 100;
    }

    QString text() const
    {
        const upload::UploadCounters &c = m_run.counters();
        const upload::UploadPace pace = upload::uploadPace(c, m_clock.elapsed());
        const QString left =
            pace.secondsLeft < 0 ? QStringLiteral("--:--") : upload::durationText(pace.secondsLeft);
        return SerloadCli::tr("%1% %2/%3 frames %4 kB/s %5 left")
            .arg(percent(), 3)
            .arg(c.framesSent)
            .arg(c.framesToSend)
            .arg(QLocale().toString(pace.kBytesPerSecond, 'f', 1))
            .arg(left);
    }

    void draw()
    {
        QString line = text();
        if (m_inPlace) {
            // Blanks over what a longer previous line left behind, as many as it had UTF-8 bytes:
            // never fewer than the columns it took.
            const qsizetype width = line.toUtf8().size();
            line = u'\r' + line + QString(std::max<qsizetype>(m_width - width, 0), u' ');
            m_width = width;
        } else {
            line += u'\n';
        }
        writeOutput(stderr, line);
        flushOutput(stderr);
        m_drawn = true;
    }

    const upload::UploadRun &m_run;
    const bool m_inPlace;
    bool m_drawn = false;
    int m_lastTenth = -1;
    qsizetype m_width = 0;
    QElapsedTimer m_clock;
    QElapsedTimer m_lastDraw;
};

int exitCodeOf(upload::UploadOutcome::Kind kind)
{
    using Kind = upload::UploadOutcome::Kind;
    switch (kind) {
    case Kind::Success:
        return kExitSuccess;
    case Kind::CommunicationError:
        return kExitCommunication;
    case Kind::PortError:
        return kExitPort;
    case Kind::NoFileName:
    case Kind::FileOpenFailed:
    case Kind::FileReadFailed:
    case Kind::FileTooLarge:
        return kExitFile;
    case Kind::Cancelled:
        return kExitCancelled;
    }
    return kExitCommunication;
}

} // namespace

int main(int argc, char **argv)
{
    // A terminal tool needs no GLib main-loop integration, and Qt's own event dispatcher costs
    // about a third less CPU per frame.
    if (!qEnvironmentVariableIsSet("QT_NO_GLIB"))
        qputenv("QT_NO_GLIB", "1");
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("serload-cli"));
    QCoreApplication::setApplicationVersion(QStringLiteral(SERLOAD_VERSION));
    // One language for the whole run: the options' help, progress, warnings and the verdict.
    texts::installLanguage(texts::languageFromEnvironment());
    StopRequests stopRequests;
    if (!stopRequests.install()) {
        const int error = errno;
        writeOutput(stderr, QStringLiteral("serload-cli: signals: %1\n")
                                .arg(QString::fromLocal8Bit(std::strerror(error))));
        return kExitUsage;
    }

    upload::Uploader uploader;
    // From argv, not app.arguments(): a file name that is no UTF-8 must keep its bytes.
    const Options options = configure(upload::commandLineArguments(argc, argv), uploader);
    upload::UploadRun &run = uploader.run();
    if (options.tickMs > 0)
        run.setTickInterval(options.tickMs);

    const QString journalPath = journal::uploadJournalPath(uploader.settingsFile());
    if (options.journal)
        return printJournal(journalPath, options.allEntries ? -1 : kJournalEntries,
                            options.ports.json);
    if (options.ports.list)
        return listPorts(uploader.portNames(), uploader.port().Port(), options.ports.json);

    uploader.setTraceData(options.traces.wanted() && options.traces.withData);
    ProgressLine progress(run);
    QObject::connect(&run, &upload::UploadRun::countersChanged, &app,
                     [&progress] { progress.update(); });
    // The verdict is the last word: it is said once what is kept of the upload (its traces, its
    // journal line) is written or given up.
    journal::UploadKeeper keeper;
    upload::UploadOutcome ended;
    QObject::connect(
        &run, &upload::UploadRun::finished, &app, [&](const upload::UploadOutcome &outcome) {
            progress.end();
            ended = outcome;
            keeper.keep(uploader, upload::ImagePath(options.fileName), outcome, options.traces);
        });
    QObject::connect(&keeper, &journal::UploadKeeper::waiting, &app, [](const QString &lock) {
        printLine(stderr, SerloadCli::tr("serload-cli: another program holds the upload journal's "
                                         "lock %1; waiting for it up to %2 s (Ctrl-C gives the "
                                         "journal line up)")
                              .arg(lock)
                              .arg(journal::UploadKeeper::kLockPatienceMs / 1000));
    });
    QObject::connect(
        &keeper, &journal::UploadKeeper::kept, &app, [&](const journal::KeptUpload &kept) {
            warnOfKeptUpload(kept);
            std::FILE *out = ended.isSuccess() ? stdout : stderr;
            printLine(out, Messages::outcome(ended));
            if (!ended.hint.isNone())
                printLine(out, Messages::hint(ended.hint));
            // What the line showed, and what to check, on the port that was used.
            const QString port = uploader.port().Port();
            const QString cause =
                Messages::silenceHint(ended.silence, port, uploader.portNames().devicePath(port));
            if (!cause.isEmpty())
                printLine(out, cause);
            // A success that could not be said is still the upload's success.
            outputFailed();
            QCoreApplication::exit(exitCodeOf(ended.kind));
        });

    UploadStarter starter(uploader, options.ports.waitSeconds, kExitPort, kExitCancelled);
    QObject::connect(&stopRequests, &StopRequests::requested, &app, [&] {
        // Once the upload has ended, a stop gives up the journal line still waiting for the
        // journal's lock; the verdict and its exit status stay the upload's.
        if (keeper.isWaiting())
            keeper.giveUp();
        else if (!starter.cancelWait())
            uploader.cancel(); // closes the port at once; finished() reports Cancelled
    });

    starter.start(options.fileName);
    return app.exec();
}
