// serload-icons OUTDIR SIZE...: writes the application icon for the desktop's icon theme, from the
// same drawing the window uses, as
//   OUTDIR/hicolor/NxN/apps/serload.png         for each SIZE N
//   OUTDIR/hicolor/scalable/apps/serload.svg
//   OUTDIR/serload.ico                           the Windows icon: 16, 24, 32, 48, 64 and 256
// A build step, not installed: `cmake --install` copies OUTDIR/hicolor into the icon theme; the
// Windows build puts serload.ico into serload.exe and its installer.

#include "resources/pictures.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QPainter>
#include <QSvgGenerator>
#include <QtEndian>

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

// A Windows icon file: the directory (ICONDIR, then one ICONDIRENTRY a size) and each size as a
// PNG, which Windows takes at every size since Vista.
bool writeIco(const QString &file)
{
    const int sizes[] = {16, 24, 32, 48, 64, 256};
    QList<QByteArray> images;
    for (const int size : sizes) {
        QByteArray png;
        QBuffer buffer(&png);
        if (!buffer.open(QIODevice::WriteOnly) || !applicationIcon(size).save(&buffer, "PNG")) {
            std::fprintf(stderr, "serload-icons: cannot draw the %d-pixel icon\n", size);
            return false;
        }
        images << png;
    }
    QByteArray ico;
    const auto put16 = [&ico](quint16 value) {
        const quint16 le = qToLittleEndian(value);
        ico.append(reinterpret_cast<const char *>(&le), 2);
    };
    const auto put32 = [&ico](quint32 value) {
        const quint32 le = qToLittleEndian(value);
        ico.append(reinterpret_cast<const char *>(&le), 4);
    };
    put16(0); // reserved
    put16(1); // an icon, not a cursor
    put16(quint16(images.size()));
    quint32 offset = 6 + 16 * quint32(images.size());
    for (qsizetype i = 0; i < images.size(); ++i) {
        const int size = sizes[i];
        ico.append(char(size >= 256 ? 0 : size)); // 0 stands for 256
        ico.append(char(size >= 256 ? 0 : size));
        ico.append(char(0)); // no palette
        ico.append(char(0)); // reserved
        put16(1);            // colour planes
        put16(32);           // bits per pixel
        put32(quint32(images[i].size()));
        put32(offset);
        offset += quint32(images[i].size());
    }
    for (const QByteArray &png : std::as_const(images))
        ico += png;
    QFile out(file);
    if (out.open(QIODevice::WriteOnly) && out.write(ico) == ico.size() && out.flush())
        return true;
    std::fprintf(stderr, "serload-icons: cannot write %s\n", qPrintable(file));
    return false;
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
    return writeSvg(theme) &&
                   writeIco(QString::fromLocal8Bit(argv[1]) + QStringLiteral("/serload.ico"))
               ? 0
               : 1;
}
