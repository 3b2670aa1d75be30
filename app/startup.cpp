/*
 * Turns the command line into a StartupRequest, words the reasons for having no window, and
 * watches Qt's messages while the application object is built. Parsing prints nothing and ends
 * nothing: the outcome, errors included, goes back in the request for the caller to act on. The
 * guard does end the program, from inside its message handler, when Qt reports a fatal error. Its
 * state is static because Qt takes a plain function as handler, so only one guard may live at a
 * time.
 */
#include "app/startup.h"

#include "texts/messages.h"
#include "upload/imagepath.h"
#include "util/filesystem.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>

namespace {

// The start's words follow the locale (texts/language.h), as serload-cli's do.
QString startupText(const char *source)
{
    // The source arrives in a variable, which the translation tools cannot read; hence
    // QT_TRANSLATE_NOOP with the same context around each literal at the callers.
    return QCoreApplication::translate("Startup", source);
}

// Why `folder` cannot take the traces; None when it can.
FileProblem traceFolderProblem(const QString &folder)
{
    int error = 0;
    // Creating comes first, since the write test needs a folder that exists.
    if (!makeFolder(folder, error))
        return {FileProblem::Kind::CannotCreateFolder, folder, error, {}, 0};
    // The test answers only yes or no, so EACCES is filled in as the error to report.
    if (!canCreateFilesIn(folder))
        return {FileProblem::Kind::FolderNotWritable, folder, EACCES, {}, 0};
    return {};
}

} // namespace

#include <cstdlib>
#include <utility>

// The first thing that settles the request returns at once and leaves the later fields at their
// defaults. The order is: a parse error, help, version, the number of files, then the trace
// options. A valid --trace can create its folder here, so parsing has an effect on disk, and
// parsing the same arguments again must find that folder acceptable.
StartupRequest ParseStartupArguments(const QStringList &arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(startupText(
        QT_TRANSLATE_NOOP("Startup", "Uploads a map image (IMG file) into a KORVAN GPS device.")));
    const QCommandLineOption help = parser.addHelpOption();
    const QCommandLineOption version = parser.addVersionOption();
    parser.addPositionalArgument(
        QStringLiteral("FILE"),
        startupText(QT_TRANSLATE_NOOP("Startup", "The image to put into the file box.")),
        QStringLiteral("[FILE]"));
    const QCommandLineOption trace(
        QStringLiteral("trace"),
        startupText(QT_TRANSLATE_NOOP(
            "Startup", "Write the trace of each upload into FOLDER: every byte sent and received "
                       "with its time, the frames' data (the whole map) included.")),
        QStringLiteral("FOLDER"));
    const QCommandLineOption traceNoData(
        QStringLiteral("trace-no-data"),
        startupText(QT_TRANSLATE_NOOP("Startup", "Leave the frames' data out of the traces: "
                                                 "addresses, answers and times only.")));
    parser.addOption(trace);
    parser.addOption(traceNoData);

    StartupRequest request;
    // parse() only reports a failure, where process() would print and exit by itself.
    if (!parser.parse(arguments)) {
        request.error = parser.errorText();
        return request;
    }
    if (parser.isSet(help)) {
        request.help = true;
        request.helpText = parser.helpText();
        // Without an application object Qt names no program in the usage line.
        if (!QCoreApplication::instance() && !arguments.isEmpty())
            request.helpText.replace(QStringLiteral("<executable_name>"), arguments.constFirst());
        return request;
    }
    if (parser.isSet(version)) {
        request.version = true;
        return request;
    }
    const QStringList files = parser.positionalArguments();
    // Checked before the trace options: with two files and --trace, the request fails and no
    // folder is made.
    if (files.size() > 1) {
        request.error = startupText(QT_TRANSLATE_NOOP("Startup", "one image file at a time"));
        return request;
    }
    // An empty argument, as from an unset shell variable in quotes, counts as no file.
    if (!files.isEmpty() && !files.constFirst().isEmpty())
        request.fileName = upload::ImagePath(files.constFirst()).absolute().toString();
    if (parser.isSet(trace)) {
        const QString folder = parser.value(trace);
        if (folder.isEmpty()) {
            request.error = startupText(QT_TRANSLATE_NOOP("Startup", "--trace needs a folder"));
            return request;
        }
        // Made absolute now, so that a later change of the current folder does not move the
        // traces.
        request.traceFolder = QFileInfo(folder).absoluteFilePath();
        // Found out now, not after the first upload: the traces go into a folder that is there
        // (or is made now) and takes new files.
        if (const FileProblem problem = traceFolderProblem(request.traceFolder);
            !problem.isNone()) {
            request.error =
                QStringLiteral("--trace: %1").arg(texts::Messages::fileProblem(problem));
            return request;
        }
    }
    request.traceData = !parser.isSet(traceNoData);
    // traceFolder is filled in by now if --trace was given, so an empty one means the option
    // stands alone.
    if (!request.traceData && request.traceFolder.isEmpty()) {
        request.error =
            startupText(QT_TRANSLATE_NOOP("Startup", "--trace-no-data goes with --trace FOLDER"));
        return request;
    }
    return request;
}

// Judges only by what is named, without trying to connect, so an empty answer does not promise
// that a window will open.
QString MissingDisplayReason(const QStringList &arguments)
{
    // Qt takes its own options with one dash or two.
    const auto given = [&arguments](const char *option) {
        const QString name = QLatin1String(option);
        return arguments.contains(QLatin1Char('-') + name) ||
               arguments.contains(QLatin1String("--") + name);
    };
    // A chosen platform may need no display (offscreen, vnc); if it does need one and fails, the
    // guard below says so.
    if (!qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") || given("platform"))
        return {};
    // An option counts when it stands as an argument of its own; its value is not looked at.
    if (SystemNamesADisplay() || given("display"))
        return {};
    return startupText(QT_TRANSLATE_NOOP("Startup", "DISPLAY is not set"));
}

QString NoDisplayLine(const QString &reason)
{
    return startupText(QT_TRANSLATE_NOOP("Startup",
                                         "serload: no display to open the window on (%1); run it "
                                         "from a desktop session, or use serload-cli"))
        .arg(reason);
}

QString NoWindowLine(const QString &reason)
{
    return startupText(QT_TRANSLATE_NOOP("Startup",
                                         "serload: cannot open the window (%1); run it from a "
                                         "desktop session, or use serload-cli"))
        .arg(reason);
}

// The handler must be in place before the application object is built, as the platform plugin is
// loaded during that construction.
PlatformStartGuard::PlatformStartGuard()
{
    s_held.clear();
    s_previous = qInstallMessageHandler(&PlatformStartGuard::handle);
}

PlatformStartGuard::~PlatformStartGuard()
{
    // The earlier handler goes back first, so that messages from here on are no longer held.
    qInstallMessageHandler(s_previous);
    // The list is emptied before the replay, which then works on its own copy.
    const QList<Held> held = std::exchange(s_held, {});
    for (const Held &message : held) {
        // Only type, category and text were kept; file, line and function are passed on as
        // unknown.
        const QMessageLogContext context(nullptr, 0, nullptr, message.category.constData());
        if (s_previous)
            s_previous(message.type, context, message.message);
    }
}

// A message takes one of three ways: a fatal one ends the program, a platform one is held, and any
// other goes straight to the earlier handler. Held messages can therefore come out after others
// that were logged later.
void PlatformStartGuard::handle(QtMsgType type, const QMessageLogContext &context,
                                const QString &message)
{
    // Copied, because the context's pointers need not outlast this call, and a null category
    // becomes an empty one.
    const QByteArray category(context.category ? context.category : "");
    // Tested before the category, so that a fatal platform message is acted on and not held.
    if (type == QtFatalMsg) {
        // Qt's last word is the advice to reinstall; the warning before it says what went wrong.
        const QString reason =
            s_held.isEmpty() ? message.section(QLatin1Char('\n'), 0, 0) : s_held.first().message;
        // With a held "could not connect to display" the line names that; with nothing held it
        // takes the first line of the fatal message.
        SayAtStartup(NoWindowLine(reason.trimmed()) + QLatin1Char('\n'), StartupStream::Err);
        // Nothing of the half-made application is worth tearing down; no abort, no core.
        std::_Exit(kExitNoDisplay);
    }
    // The prefix also covers subcategories such as qt.qpa.plugin.
    if (category.startsWith("qt.qpa")) {
        s_held.append({type, category, message});
        return;
    }
    if (s_previous)
        s_previous(type, context, message);
}
