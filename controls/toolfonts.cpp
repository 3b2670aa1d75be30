#include "controls/toolfonts.h"

#include <QFont>
#include <QStringList>

void installFontSubstitutes()
{
    // DejaVu Sans Condensed keeps the instruction lines within the window's 680 px; the plain
    // DejaVu Sans runs about 10 % wider than the Windows fonts the layout was drawn with.
    const QStringList substitutes = {QStringLiteral("DejaVu Sans Condensed"),
                                     QStringLiteral("DejaVu Sans"),
                                     QStringLiteral("Liberation Sans"), QStringLiteral("Arial")};
    QFont::insertSubstitutions(QStringLiteral("MS Sans Serif"), substitutes);
    QFont::insertSubstitutions(QStringLiteral("Tahoma"), substitutes);
}
