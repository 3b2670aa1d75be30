// serload: the window. `serload FILE` starts with FILE in the file box.

#include "app/frmkorvan.h"
#include "app/serloadapplication.h"
#include "app/startup.h"
#include "controls/toolfonts.h"
#include "resources/pictures.h"

#include <cstdio>

int main(int argc, char **argv)
{
    SerloadApplication app(argc, argv);
    const StartupRequest request = ParseStartupArguments(QCoreApplication::arguments());
    if (request.help) {
        std::fputs(request.helpText.toLocal8Bit().constData(), stdout);
        return 0;
    }
    if (request.version) {
        std::printf("serload %s\n", SERLOAD_VERSION);
        return 0;
    }
    if (!request.error.isEmpty()) {
        std::fprintf(stderr, "serload: %s\nTry 'serload --help'.\n",
                     request.error.toLocal8Bit().constData());
        return 2;
    }

    // Installed, the icon theme holds the icon (drawn by the same code, see resources/); run from
    // the build tree, the window draws its own.
    QApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral("serload"), applicationIconSet()));
    QGuiApplication::setDesktopFileName(QStringLiteral("serload"));
    installFontSubstitutes();

    TfrmKorvan window;
    if (!request.fileName.isEmpty())
        window.chooseFile(request.fileName);
    window.show();
    return app.exec();
}
