#include "controls/toolfonts.h"

#include <QStringList>

QFont layoutFont(const QString &face, int pixelSize, bool bold)
{
    // Asked by the layout's name; the substitutes below stand in for it.
    QFont font(face);
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    return font;
}

void installFontSubstitutes()
{
    // "MS Sans Serif" sets the instruction lines, whose places on the window were drawn around
    // their widths. Of the free sans faces Debian ships, FreeSans bold comes closest to them: at
    // 19 px the seven lines run 0.4 % to 3.2 % narrower than drawn, so none reaches a group box,
    // the Start button or the window's edge. (DejaVu Sans Condensed runs up to 7 % wider and puts
    // line 1 against the file box; Liberation Sans and Arimo run up to 5 % narrower.)
    QFont::insertSubstitutions(QStringLiteral("MS Sans Serif"),
                               {QStringLiteral("FreeSans"), QStringLiteral("Liberation Sans"),
                                QStringLiteral("Arimo"), QStringLiteral("DejaVu Sans Condensed"),
                                QStringLiteral("DejaVu Sans")});
    // "Tahoma" sets the file box, the position label and the status line, which have room to
    // spare; DejaVu Sans Condensed is close to Tahoma's narrow letters.
    QFont::insertSubstitutions(QStringLiteral("Tahoma"),
                               {QStringLiteral("DejaVu Sans Condensed"),
                                QStringLiteral("DejaVu Sans"), QStringLiteral("FreeSans"),
                                QStringLiteral("Liberation Sans")});
}
