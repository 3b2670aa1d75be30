#include "controls/toolfonts.h"

#include <QStringList>

QFont layoutFont(const QString &face, int pixelSize, bool bold)
{
    QFont font;
    if (face == QLatin1String("MS Sans Serif")) {
        // Windows still has "MS Sans Serif", but as a bitmap face cut at a few sizes only: at
        // 125 % or 150 % the 19 px instruction lines need 24 or 28 px, and the nearest cut is
        // drawn in their place, too small or too large for the scaled window. "Microsoft Sans
        // Serif" is its outline face, the same letters at every size, on every Windows since
        // 2000; Tahoma, its close kin, stands in where it is missing (Wine has none).
        font.setFamilies({QStringLiteral("Microsoft Sans Serif"), QStringLiteral("Tahoma")});
    } else {
        font.setFamily(face);
    }
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    return font;
}

void installFontSubstitutes()
{
    // Windows has Tahoma and Microsoft Sans Serif (or Tahoma in its place, see above).
}
