/*
 * Turns a TColor into a QColor, looking system colours up in the application palette at each call,
 * and separately computes the contrast between two QColors.
 */
#include "controls/tcolor.h"

#include <QGuiApplication>
#include <QPalette>
#include <algorithm>
#include <cmath>

QColor resolvedColor(TColor c)
{
    if (!isSystemColor(c))
        return rawColor(c);
    const QPalette palette = QGuiApplication::palette();
    // Only the low byte picks the role; an unlisted code gets the button colour.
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

namespace {

// WCAG relative luminance of an sRGB colour.
double relativeLuminance(const QColor &c)
{
    auto linear = [](double channel) {
        return channel <= 0.03928 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
    };
    const QColor rgb = c.toRgb();
    // The weights add up to 1, so white gives 1 and black 0; alpha is ignored.
    return 0.2126 * linear(rgb.redF()) + 0.7152 * linear(rgb.greenF()) +
           0.0722 * linear(rgb.blueF());
}

} // namespace

double contrastRatio(const QColor &a, const QColor &b)
{
    const double la = relativeLuminance(a);
    const double lb = relativeLuminance(b);
    // Lighter over darker makes argument order irrelevant: black and white give 1.05 / 0.05 = 21,
    // equal colours 1.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}
