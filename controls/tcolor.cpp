#include "controls/tcolor.h"

#include <QGuiApplication>
#include <QPalette>

QColor resolvedColor(TColor c)
{
    if (!isSystemColor(c))
        return rawColor(c);
    const QPalette palette = QGuiApplication::palette();
    switch (c & 0xFF) {
    case 0x0F: // button face
        return palette.color(QPalette::Button);
    case 0x10: // button shadow
        return palette.color(QPalette::Dark);
    case 0x14: // button highlight
        return palette.color(QPalette::Light);
    case 0x05: // window
        return palette.color(QPalette::Window);
    case 0x08: // window text
        return palette.color(QPalette::WindowText);
    default:
        return palette.color(QPalette::Button);
    }
}
