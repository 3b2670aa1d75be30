// serload-icons OUTDIR SIZE...: writes the application icon for the desktop's icon theme, from the
// same drawing the window uses, as
//   OUTDIR/hicolor/NxN/apps/serload.png         for each SIZE N
//   OUTDIR/hicolor/scalable/apps/serload.svg
// A build step, not installed: `cmake --install` copies OUTDIR/hicolor into the icon theme.

#include "resources/pictures.h"

#include <QDir>
#include <QGuiApplication>
#include <QPainter>
#include <QSvgGenerator>

#include <cstdio>

namespace {

// The SVG's own grid: fine enough that the generator's rounding of coordinates stays invisible.
constexpr int kSvgGrid = 256;

bool makeFolder(const QString &path)
{
    if (QDir().mkpath(path))
        return true;
    std::fprintf(stderr, "serload-icons: cannot create %s\n", qPrintable(path));
    return false;
}

bool writePng(const QString &theme, int size)
{
    const QString folder = QStringLiteral("%1/%2x%2/apps").arg(theme).arg(size);
    if (!makeFolder(folder))
        return false;
    const QString file = folder + QStringLiteral("/serload.png");
    if (applicationIcon(size).save(file, "PNG"))
        return true;
    std::fprintf(stderr, "serload-icons: cannot write %s\n", qPrintable(file));
    return false;
}

bool writeSvg(const QString &theme)
{
    const QString folder = theme + QStringLiteral("/scalable/apps");
    if (!makeFolder(folder))
        return false;
    const QString file = folder + QStringLiteral("/serload.svg");
    QSvgGenerator svg;
    svg.setFileName(file);
    svg.setSize(QSize(kSvgGrid, kSvgGrid));
    svg.setViewBox(QRect(0, 0, kSvgGrid, kSvgGrid));
    svg.setTitle(QStringLiteral("serload"));
    svg.setDescription(QStringLiteral("A folded map with a position pin"));
    QPainter painter;
    if (!painter.begin(&svg)) {
        std::fprintf(stderr, "serload-icons: cannot write %s\n", qPrintable(file));
        return false;
    }
    paintApplicationIcon(painter, kSvgGrid);
    return painter.end();
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 2) {
        std::fputs("usage: serload-icons OUTDIR SIZE...\n", stderr);
        return 2;
    }
    // The SVG takes the application's font into its attributes, even with no text to draw.
    QGuiApplication app(argc, argv);
    const QString theme = QString::fromLocal8Bit(argv[1]) + QStringLiteral("/hicolor");
    for (int i = 2; i < argc; ++i) {
        bool number = false;
        const int size = QString::fromLatin1(argv[i]).toInt(&number);
        if (!number || size <= 0 || size > 1024) {
            std::fprintf(stderr, "serload-icons: not an icon size: %s\n", argv[i]);
            return 2;
        }
        if (!writePng(theme, size))
            return 1;
    }
    return writeSvg(theme) ? 0 : 1;
}
