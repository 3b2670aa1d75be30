#pragma once

// Colours as the tool's layouts give them: 32 bits laid out 0x00BBGGRR. A value whose top byte is
// set names an entry of the system colour table (0xFF0000nn) and is only resolved where a control
// says so; the painted controls use the three low bytes as they stand.

#include <QColor>
#include <cstdint>

using TColor = uint32_t;

inline constexpr TColor clBlack = 0x00000000;
inline constexpr TColor clRed = 0x000000FF;
inline constexpr TColor clYellow = 0x0000FFFF;
inline constexpr TColor clWhite = 0x00FFFFFF;
inline constexpr TColor clBtnFace = 0xFF00000F;
inline constexpr TColor clBtnShadow = 0xFF000010;
inline constexpr TColor clBtnHighlight = 0xFF000014;

inline constexpr int colorRed(TColor c) { return int(c & 0xFF); }
inline constexpr int colorGreen(TColor c) { return int((c >> 8) & 0xFF); }
inline constexpr int colorBlue(TColor c) { return int((c >> 16) & 0xFF); }
inline constexpr bool isSystemColor(TColor c) { return (c & 0xFF000000u) != 0; }
inline constexpr TColor rgbColor(int r, int g, int b)
{
    return TColor(r & 0xFF) | (TColor(g & 0xFF) << 8) | (TColor(b & 0xFF) << 16);
}

// The three low bytes taken literally, system colours not resolved.
inline QColor rawColor(TColor c) { return QColor(colorRed(c), colorGreen(c), colorBlue(c)); }

// A colour as the screen shows it: system colours resolved through the application palette.
QColor resolvedColor(TColor c);

// How well text of one colour reads on the other: the WCAG contrast ratio, from 1 (the same
// lightness) to 21 (black on white).
double contrastRatio(const QColor &a, const QColor &b);
// The least ratio at which text of the usual sizes counts as readable.
inline constexpr double kReadableContrast = 4.5;
