#pragma once

// The tool's pictures, drawn in code so the build needs no binary assets and every run yields the
// same pixels. Each picture is drawn once and then handed out as a shared copy.

#include <QIcon>
#include <QImage>

class QPainter;

// Width and height of one state picture of a pattern strip; a strip holds three side by side:
// normal, pressed, hot.
inline constexpr int kPatternCellWidth = 180;
inline constexpr int kPatternCellHeight = 60;

// PATTERN1 (blue, pattern 1) or PATTERN2 (green marble, pattern 2): an opaque 540 x 60 strip.
// Any other number gives a null image.
QImage patternStrip(int pattern);
// The same strip drawn afresh, bypassing the cache.
QImage drawPatternStrip(int pattern);

// The Start button's 32 x 32 flame, on a transparent background.
QImage flameIcon();

// MAINICON: a folded map with a position pin, at the given edge length (32 is the designed size).
QImage applicationIcon(int size = 32);
// The same drawing on any paint device (the SVG of the desktop's icon theme, for one), filling
// the square from (0, 0) to (size, size). The painter's state is left as it was.
void paintApplicationIcon(QPainter &painter, int size);

// The application icon in the usual sizes, for the window and the desktop.
QIcon applicationIconSet();
