#include "app/startup.h"

#include <QCommandLineParser>
#include <QFileInfo>

StartupRequest ParseStartupArguments(const QStringList &arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Uploads a map image (IMG file) into a KORVAN GPS device."));
    const QCommandLineOption help = parser.addHelpOption();
    const QCommandLineOption version = parser.addVersionOption();
    parser.addPositionalArgument(QStringLiteral("FILE"),
                                 QStringLiteral("The image to put into the file box."),
                                 QStringLiteral("[FILE]"));

    StartupRequest request;
    if (!parser.parse(arguments)) {
        request.error = parser.errorText();
        return request;
    }
    if (parser.isSet(help)) {
        request.help = true;
        request.helpText = parser.helpText();
        return request;
    }
    if (parser.isSet(version)) {
        request.version = true;
        return request;
    }
    const QStringList files = parser.positionalArguments();
    if (files.size() > 1) {
        request.error = QStringLiteral("one image file at a time");
        return request;
    }
    if (!files.isEmpty() && !files.constFirst().isEmpty())
        request.fileName = QFileInfo(files.constFirst()).absoluteFilePath();
    return request;
}
