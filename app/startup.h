#pragma once

// What `serload [FILE]` asks for at start: an image to put into the file box, as if chosen with
// Browse. And what the program says instead of a window when it cannot open one.

#include <QList>
#include <QString>
#include <QStringList>
#include <QtGlobal>

struct StartupRequest {
    // Absolute; empty when none was given. As upload::ImagePath::toString() writes it when the
    // arguments came from upload::commandLineArguments(), so that a name that is no UTF-8 keeps
    // its bytes.
    QString fileName;
    QString error; // why the command line cannot be followed; empty when it can
    bool help = false;
    QString helpText;
    bool version = false; // print "serload VERSION" and end
    // --trace FOLDER: where each upload's trace goes (absolute; empty: none), and whether it
    // keeps the frames' data (not with --trace-no-data).
    QString traceFolder;
    bool traceData = true;
};

// `arguments` as QCoreApplication::arguments() gives them, the program first. A relative FILE is
// taken from the current folder. Needs no application object: --help and --version are answered
// before any GUI starts.
StartupRequest ParseStartupArguments(const QStringList &arguments);

// The exit code of a window that could not be opened.
constexpr int kExitNoDisplay = 1;

// Why no window can be opened here, or empty when one may be: no display is named (DISPLAY,
// WAYLAND_DISPLAY, -display) and no platform is chosen (QT_QPA_PLATFORM, -platform) that might
// need none. `arguments` as for ParseStartupArguments, before Qt has taken its own out.
QString MissingDisplayReason(const QStringList &arguments);
// Whether the system names a display for the window (startup_<platform>.cpp): DISPLAY or
// WAYLAND_DISPLAY on Linux; Windows always has its desktop.
bool SystemNamesADisplay();

// Says a start-up text (--help, --version, a usage error, no display) where its user sees it
// (startup_<platform>.cpp): stdout or stderr on Linux; on Windows, where the window has no console
// of its own, the console or pipe it was started from, else a message box.
enum class StartupStream { Out, Err };
void SayAtStartup(const QString &text, StartupStream stream);

// The one line serload says on stderr when it has no display for its window, for `reason`.
QString NoDisplayLine(const QString &reason);
// The same when the window system could not be started: `reason` is Qt's word on it.
QString NoWindowLine(const QString &reason);

// While it lives, the platform's fatal start-up failure (a display that cannot be reached, a
// platform plugin that cannot start) ends the program with NoWindowLine() and kExitNoDisplay
// instead of Qt's abort with a core and its advice to reinstall. Qt's platform warnings are held
// back meanwhile: the failure's line names the first of them; a start that succeeds passes them
// on as they came. Made around the application object's construction only.
class PlatformStartGuard {
public:
    PlatformStartGuard();
    ~PlatformStartGuard();
    PlatformStartGuard(const PlatformStartGuard &) = delete;
    PlatformStartGuard &operator=(const PlatformStartGuard &) = delete;

private:
    static void handle(QtMsgType type, const QMessageLogContext &context, const QString &message);

    struct Held {
        QtMsgType type;
        QByteArray category;
        QString message;
    };
    static inline QtMessageHandler s_previous = nullptr;
    static inline QList<Held> s_held;
};
