#include "controls/toolfonts.h"

#include <QStringList>

QFont layoutFont(const QString &face, int pixelSize, bool bold)
{
    // Windows still has "MS Sans Serif", but as a bitmap face cut at a few sizes only: at 125 %
    // or 150 % the 19 px instruction lines need 24 or 28 px, and the nearest cut is drawn in their
    // place, too small or too large for the scaled window. "Microsoft Sans Serif" is its outline
    // face, with its letters and widths at every size, on every Windows since 2000.
    QFont font(face == QLatin1String("MS Sans Serif") ? QStringLiteral("Microsoft Sans Serif")
                                                      : face);
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    return font;
}

void installFontSubstitutes()
{
    // A Windows without Microsoft Sans Serif is in practice Wine, which also sees the Linux
    // host's fonts: there FreeSans, the face the Linux build sets these lines in, keeps them as
    // clear of the boxes as on Linux. Wine's Tahoma comes last: its bold runs wider, and puts
    // line 1 against the file box.
    QFont::insertSubstitutions(QStringLiteral("Microsoft Sans Serif"),
                               {QStringLiteral("FreeSans"), QStringLiteral("Tahoma")});
}
