// serload: the window. `serload FILE` starts with FILE in the file box.

#include "app/frmkorvan.h"
#include "app/serloadapplication.h"
#include "app/startup.h"
#include "controls/toolfonts.h"
#include "resources/pictures.h"
#include "settings/settingspath.h"
#include "texts/language.h"
#include "upload/imagepath.h"

#include <cstdio>
#include <memory>
#include <optional>

namespace {

// Says what `request` asks for instead of a window, and returns the exit code; nothing when it
// asks for the window.
std::optional<int> answerInstead(const StartupRequest &request)
{
    if (request.help) {
        SayAtStartup(request.helpText, StartupStream::Out);
        return 0;
    }
    if (request.version) {
        SayAtStartup(QStringLiteral("serload %1\n").arg(QLatin1String(SERLOAD_VERSION)),
                     StartupStream::Out);
        return 0;
    }
    if (!request.error.isEmpty()) {
        SayAtStartup(QStringLiteral("serload: %1\n%2\n")
                         .arg(request.error,
                              QCoreApplication::translate("Startup", "Try 'serload --help'.")),
                     StartupStream::Err);
        return 2;
    }
    return std::nullopt;
}

} // namespace

int main(int argc, char **argv)
{
    // --help and --version need no display, and the manual page is made from them: answered
    // before any GUI starts. From argv, not QCoreApplication::arguments(): a file name that is no
    // UTF-8 keeps its bytes.
    const QStringList arguments = upload::commandLineArguments(argc, argv);
    // A usage error waits for the second reading: it may be one of Qt's options. What is said
    // here speaks the locale's language, as serload-cli does, through an application object of
    // its own (a translation needs one).
    if (const StartupRequest early = ParseStartupArguments(arguments);
        early.help || early.version) {
        const QCoreApplication core(argc, argv);
        texts::installLanguage(texts::languageFromEnvironment());
        return *answerInstead(ParseStartupArguments(arguments));
    }
    if (const QString reason = MissingDisplayReason(arguments); !reason.isEmpty()) {
        const QCoreApplication core(argc, argv);
        texts::installLanguage(texts::languageFromEnvironment());
        // Asked again, so that the reason speaks the language too.
        SayAtStartup(NoDisplayLine(MissingDisplayReason(arguments)) + u'\n', StartupStream::Err);
        return kExitNoDisplay;
    }

    std::unique_ptr<SerloadApplication> app;
    {
        const PlatformStartGuard guard;
        app = std::make_unique<SerloadApplication>(argc, argv);
    }
    texts::installLanguage(texts::languageFromEnvironment());
    // Read again with Qt's own options (-platform, -style, …) taken out of argv.
    const StartupRequest request = ParseStartupArguments(upload::commandLineArguments(argc, argv));
    if (const std::optional<int> exitCode = answerInstead(request))
        return *exitCode;

    // Installed, the icon theme holds the icon (drawn by the same code, see resources/); run from
    // the build tree, the window draws its own.
    QApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral("serload"), applicationIconSet()));
    QGuiApplication::setDesktopFileName(QStringLiteral("serload"));
    installFontSubstitutes();

    TfrmKorvan window;
    if (!request.traceFolder.isEmpty())
        window.setTraceRequest({QString(), request.traceFolder, request.traceData});
    if (const SettingsPlace place = currentSettingsPlace(); programFolderReadOnly(place))
        window.showFolderNotice(place.executableDir);
    if (!request.fileName.isEmpty())
        window.chooseFile(request.fileName);
    window.show();
    return app->exec();
}
