/*
 * Draws the button strips, the flame and the application icon with QPainter and hands them out as
 * images or icons. A pattern strip is built cell by cell: the face first, then a glow on the third
 * cell, then the bevel on top; the green strip takes its face from a noise-made marble tile. The
 * application icon has one drawing routine on a 32-unit grid, which serves any painter and size.
 * Finished strips, the flame, the 32-pixel icon and the icon set stay in function-local statics,
 * so they are drawn on first use and shared afterwards.
 */
#include "resources/pictures.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QTransform>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

namespace {

constexpr int kStripWidth = 3 * kPatternCellWidth;
constexpr double kPi = 3.14159265358979323846;

// A bevel ring by ring from the outside in; each ring's top and left edges take the first colour,
// its bottom and right edges the second, the way a 3-D frame has always been drawn on Windows.
struct BevelRing {
    QColor topLeft;
    QColor bottomRight;
};

using Bevel = std::array<BevelRing, 3>;

// Each ring is one pixel wide and lies one pixel further in than the last, so the three rings take
// the outer 3 pixels of the cell. Antialiasing is switched off to keep the lines on whole pixels;
// restore() gives the caller its own hint back.
void drawBevel(QPainter &p, const QRect &cell, const Bevel &rings)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing, false);
    int i = 0;
    for (const BevelRing &ring : rings) {
        const int l = cell.left() + i, t = cell.top() + i;
        // QRect::right() and bottom() name the last pixel inside: for the first cell they are 179
        // and 59, so the outer ring stays within its own cell.
        const int r = cell.right() - i, b = cell.bottom() - i;
        p.setPen(ring.topLeft);
        // The light lines stop one pixel short, leaving the top-right and bottom-left corners to
        // the second colour.
        p.drawLine(l, t, r - 1, t);
        p.drawLine(l, t, l, b - 1);
        p.setPen(ring.bottomRight);
        p.drawLine(l, b, r, b);
        p.drawLine(r, t, r, b);
        ++i;
    }
    p.restore();
}

QRect cellRect(int index)
{
    return QRect(index * kPatternCellWidth, 0, kPatternCellWidth, kPatternCellHeight);
}

// A soft elliptic glow centred in the cell.
void drawGlow(QPainter &p, const QRect &cell, const QColor &core, const QColor &rim, double rx,
              double ry)
{
    p.save();
    // Set before translate() and scale(), while coordinates are still those of the strip. The
    // 3-pixel inset matches the bevel. It matters for the green glow: its radii of 92 and 30
    // exceed the 87 and 27 left from the centre, and 92 would even reach the neighbouring cell.
    p.setClipRect(cell.adjusted(3, 3, -3, -3));
    p.translate(QRectF(cell).center());
    // Squashing the y axis turns a circular gradient into an elliptic one: with radii 78 and 22 a
    // circle of radius 78 comes out 22 high on each side of the centre. rx must not be zero.
    p.scale(1.0, ry / rx);
    QRadialGradient glow(QPointF(0, 0), rx);
    QColor rimClear = rim;
    // The last stop keeps the rim's hue and loses only its opacity, so the glow fades out at the
    // ellipse's edge instead of ending in a line.
    rimClear.setAlpha(0);
    glow.setColorAt(0.0, core);
    glow.setColorAt(0.45, rim);
    glow.setColorAt(1.0, rimClear);
    p.setPen(Qt::NoPen);
    p.setBrush(glow);
    p.drawEllipse(QPointF(0, 0), rx, rx);
    p.restore();
}

// ---- pattern 1: blue -------------------------------------------------------------------------

void fillBlueFace(QPainter &p, const QRect &cell, bool sunken)
{
    QLinearGradient face(cell.topLeft(), cell.bottomLeft());
    if (!sunken) {
        face.setColorAt(0.0, QColor(104, 150, 240));
        // The stops at 0.48 and 0.52 lie little more than two pixels apart on a 60-pixel cell,
        // which gives the raised face a crease across its middle. The sunken face below runs from
        // dark to light instead, as if lit from the other side.
        face.setColorAt(0.48, QColor(48, 92, 214));
        face.setColorAt(0.52, QColor(36, 76, 196));
        face.setColorAt(1.0, QColor(22, 48, 150));
    } else {
        face.setColorAt(0.0, QColor(16, 36, 120));
        face.setColorAt(0.5, QColor(30, 64, 176));
        face.setColorAt(1.0, QColor(52, 96, 208));
    }
    p.fillRect(cell, face);
}

const Bevel &blueRaised()
{
    static const Bevel rings = {{
        {QColor(196, 218, 255), QColor(0, 8, 56)},
        {QColor(150, 184, 250), QColor(10, 26, 100)},
        {QColor(118, 160, 244), QColor(18, 40, 130)},
    }};
    return rings;
}

const Bevel &blueSunken()
{
    // The pressed frame puts the dark colours at the top left and the light ones at the bottom
    // right, the reverse of blueRaised(), which makes the face look pushed in.
    static const Bevel rings = {{
        {QColor(0, 8, 56), QColor(196, 218, 255)},
        {QColor(8, 22, 90), QColor(120, 160, 240)},
        {QColor(14, 32, 108), QColor(70, 112, 220)},
    }};
    return rings;
}

QImage drawPattern1()
{
    // A new QImage has undefined pixels. No fill is needed here because the three opaque faces
    // cover the whole strip.
    QImage strip(kStripWidth, kPatternCellHeight, QImage::Format_RGB32);
    QPainter p(&strip);
    p.setRenderHint(QPainter::Antialiasing);

    fillBlueFace(p, cellRect(0), false);
    drawBevel(p, cellRect(0), blueRaised());

    fillBlueFace(p, cellRect(1), true);
    drawBevel(p, cellRect(1), blueSunken());

    fillBlueFace(p, cellRect(2), false);
    // The glow goes between face and bevel: earlier it would be painted over, later it would lie
    // on the frame.
    drawGlow(p, cellRect(2), QColor(225, 255, 255), QColor(40, 240, 255, 210), 78, 22);
    drawBevel(p, cellRect(2), blueRaised());
    return strip;
}

// ---- pattern 2: green marble -----------------------------------------------------------------

uint32_t latticeHash(int x, int y, uint32_t seed)
{
    uint32_t h = seed;
    h ^= uint32_t(x) * 0x27d4eb2du;
    h ^= uint32_t(y) * 0x165667b1u;
    h = (h ^ (h >> 15)) * 0x2c1b3c6du;
    h = (h ^ (h >> 12)) * 0x297a2d39u;
    return h ^ (h >> 15);
}

// Takes a hash value at the four lattice points around (x, y) and blends them, first along x, then
// along y. On a lattice point the result is exactly that point's value, so neighbouring squares
// meet without a seam.
double valueNoise(double x, double y, uint32_t seed)
{
    const double fx = std::floor(x), fy = std::floor(y);
    const int ix = int(fx), iy = int(fy);
    // Flattens the blend near the lattice points, where plain linear blending would show creases:
    // 0.25 becomes 0.0625 * 2.5 = 0.156, while 0, 0.5 and 1 stay as they are.
    auto smooth = [](double t) { return t * t * (3.0 - 2.0 * t); };
    const double tx = smooth(x - fx), ty = smooth(y - fy);
    auto at = [&](int dx, int dy) {
        return double(latticeHash(ix + dx, iy + dy, seed) & 0xFFFFu) / 65535.0;
    };
    const double top = at(0, 0) + (at(1, 0) - at(0, 0)) * tx;
    const double bottom = at(0, 1) + (at(1, 1) - at(0, 1)) * tx;
    return top + (bottom - top) * ty;
}

// Fractal noise in [0, 1).
double fractalNoise(double x, double y, uint32_t seed, int octaves)
{
    double sum = 0.0, amplitude = 0.5, norm = 0.0;
    for (int i = 0; i < octaves; ++i) {
        // Each octave doubles the frequency and halves the weight, and its own seed keeps it from
        // repeating the coarser pattern.
        sum += amplitude * valueNoise(x, y, seed + uint32_t(i) * 101u);
        norm += amplitude;
        x *= 2.0;
        y *= 2.0;
        amplitude *= 0.5;
    }
    // Dividing by the summed weights keeps the range independent of the octave count; four octaves
    // add up to 0.9375. At least one octave is required, since none would divide zero by zero.
    return sum / norm;
}

QColor mix(const QColor &a, const QColor &b, double t)
{
    // The clamp lets callers pass weights outside 0 to 1, as marbleCell() does for its cloud term.
    // The result is opaque whatever the alpha of the two colours.
    t = std::clamp(t, 0.0, 1.0);
    return QColor::fromRgbF(float(a.redF() + (b.redF() - a.redF()) * t),
                            float(a.greenF() + (b.greenF() - a.greenF()) * t),
                            float(a.blueF() + (b.blueF() - a.blueF()) * t));
}

// One cell of green marble: cloudy dark and mid greens crossed by thin pale veins. The same seed
// gives the same stone every time.
QImage marbleCell()
{
    constexpr uint32_t kSeed = 0x4b4f5256u; // fixed: the strip must come out identical every run
    const QColor dark(14, 74, 34), mid(44, 128, 62), vein(176, 226, 170), deepVein(6, 44, 18);
    QImage cell(kPatternCellWidth, kPatternCellHeight, QImage::Format_RGB32);
    for (int y = 0; y < kPatternCellHeight; ++y) {
        auto *line = reinterpret_cast<QRgb *>(cell.scanLine(y));
        for (int x = 0; x < kPatternCellWidth; ++x) {
            const double cloud = fractalNoise(x / 26.0, y / 26.0, kSeed, 4);
            const double warp = fractalNoise(x / 40.0, y / 40.0, kSeed + 7u, 5);
            // The phase rises slowly along x and faster along y, which makes slanting bands; the
            // warp noise pushes it by up to 3.2 and so bends them into irregular veins.
            const double phase = x * 0.018 + y * 0.05 + 3.2 * warp;
            const double band = std::fabs(std::sin(phase * kPi));
            const double grain = fractalNoise(x / 3.0, y / 3.0, kSeed + 13u, 2);
            // Stretches the middle of the cloud noise over the full range: 0.25 gives the dark
            // green and 0.75 the mid green, before the fine grain shifts the weight by at most
            // 0.125 either way.
            QColor c = mix(dark, mid, (cloud - 0.25) * 2.0 + (grain - 0.5) * 0.25);
            // Pale veins run where the phase is near a whole number and band is near 0. The fifth
            // power keeps them thin: the weight is 0.75 at band 0 but only about 0.02 at band 0.5.
            c = mix(c, vein, std::pow(1.0 - band, 5.0) * 0.75);
            // The opposite case, a faint dark line where band is close to 1: at 0.95 the 40th
            // power has already fallen to about 0.13, before the factor 0.2.
            c = mix(c, deepVein, std::pow(band, 40.0) * 0.2);
            line[x] = c.rgb();
        }
    }
    return cell;
}

const Bevel &greenRaised()
{
    static const Bevel rings = {{
        {QColor(200, 240, 196), QColor(0, 30, 8)},
        {QColor(130, 200, 130), QColor(8, 54, 20)},
        {QColor(88, 164, 96), QColor(16, 76, 32)},
    }};
    return rings;
}

const Bevel &greenSunken()
{
    static const Bevel rings = {{
        {QColor(0, 30, 8), QColor(200, 240, 196)},
        {QColor(6, 46, 16), QColor(110, 184, 112)},
        {QColor(12, 62, 26), QColor(70, 140, 76)},
    }};
    return rings;
}

// Light from above on the raised face, from below on the sunken one.
void shadeFace(QPainter &p, const QRect &cell, bool sunken)
{
    QLinearGradient shade(cell.topLeft(), cell.bottomLeft());
    const QColor light(255, 255, 255, sunken ? 0 : 46), dark(0, 0, 0, sunken ? 70 : 40);
    shade.setColorAt(0.0, sunken ? dark : light);
    // Fully transparent halfway down, so the stone keeps its own colour there and only the upper
    // and lower parts are tinted.
    shade.setColorAt(0.5, QColor(0, 0, 0, 0));
    shade.setColorAt(1.0, sunken ? QColor(255, 255, 255, 30) : dark);
    p.fillRect(cell, shade);
}

QImage drawPattern2()
{
    // One tile serves all three cells, so the veins stay in place when the picture changes from
    // one state to another.
    const QImage marble = marbleCell();
    QImage strip(kStripWidth, kPatternCellHeight, QImage::Format_RGB32);
    QPainter p(&strip);
    p.setRenderHint(QPainter::Antialiasing);

    p.drawImage(cellRect(0), marble);
    shadeFace(p, cellRect(0), false);
    drawBevel(p, cellRect(0), greenRaised());

    p.drawImage(cellRect(1), marble);
    // An extra dark tint, about a quarter opaque, sets the pressed stone apart from the normal
    // one; the other two cells do without it.
    p.fillRect(cellRect(1), QColor(0, 20, 0, 60));
    shadeFace(p, cellRect(1), true);
    drawBevel(p, cellRect(1), greenSunken());

    p.drawImage(cellRect(2), marble);
    shadeFace(p, cellRect(2), false);
    drawGlow(p, cellRect(2), QColor(200, 255, 170), QColor(80, 230, 70, 225), 92, 30);
    drawBevel(p, cellRect(2), greenRaised());
    return strip;
}

// ---- flame -----------------------------------------------------------------------------------

QPainterPath outerFlame()
{
    QPainterPath f;
    f.moveTo(16, 31);
    f.cubicTo(8.5, 31, 4.5, 25.5, 5.8, 19.5);
    f.cubicTo(6.8, 15, 10, 13, 10.2, 8.5);
    f.cubicTo(12.8, 10.5, 13.6, 13.2, 13.2, 15.8);
    f.cubicTo(15.4, 12, 17.2, 7, 15, 1);
    f.cubicTo(20.8, 4.6, 24, 9.6, 23, 15.2);
    f.cubicTo(24.4, 13.8, 25, 12, 24.8, 9.8);
    f.cubicTo(28, 14.6, 28.2, 21, 26.2, 25);
    f.cubicTo(24.2, 29, 20.4, 31, 16, 31);
    f.closeSubpath();
    return f;
}

QPainterPath middleFlame()
{
    QPainterPath f;
    f.moveTo(16, 30.5);
    f.cubicTo(11, 30.5, 8.8, 27, 9.8, 23);
    f.cubicTo(10.6, 20, 13, 18, 13.8, 13.5);
    f.cubicTo(16.8, 16.4, 17.4, 19, 17.2, 21.2);
    f.cubicTo(18.6, 19.6, 19.6, 17.6, 19.4, 15.4);
    f.cubicTo(22.4, 18.6, 23.4, 23.2, 21.8, 26.8);
    f.cubicTo(20.8, 29.4, 18.6, 30.5, 16, 30.5);
    f.closeSubpath();
    return f;
}

QPainterPath flameCore()
{
    QPainterPath f;
    f.moveTo(16, 30.2);
    f.cubicTo(13.4, 30.2, 12.6, 28.4, 13.4, 26);
    f.cubicTo(14.1, 24, 15.4, 22.6, 15.9, 20.2);
    f.cubicTo(17.2, 22.6, 19, 24.6, 18.8, 27);
    f.cubicTo(18.6, 29.2, 17.6, 30.2, 16, 30.2);
    f.closeSubpath();
    return f;
}

QImage drawFlame()
{
    QImage icon(32, 32, QImage::Format_ARGB32_Premultiplied);
    // Needed because the new image's pixels are undefined and the flame leaves much of the square
    // uncovered.
    icon.fill(Qt::transparent);
    QPainter p(&icon);
    p.setRenderHint(QPainter::Antialiasing);

    // Each of the three gradients spans roughly the height of its own flame, so its colours are
    // used in full. The flames are painted from the outside in, and only the outer one gets an
    // outline.
    QLinearGradient outer(0, 1, 0, 31);
    outer.setColorAt(0.0, QColor(255, 110, 0));
    outer.setColorAt(0.6, QColor(236, 50, 0));
    outer.setColorAt(1.0, QColor(190, 16, 0));
    p.setPen(QPen(QColor(104, 8, 0), 1.0));
    p.setBrush(outer);
    p.drawPath(outerFlame());

    QLinearGradient middle(0, 13, 0, 31);
    middle.setColorAt(0.0, QColor(255, 200, 0));
    middle.setColorAt(1.0, QColor(255, 128, 0));
    p.setPen(Qt::NoPen);
    p.setBrush(middle);
    p.drawPath(middleFlame());

    QLinearGradient core(0, 20, 0, 31);
    core.setColorAt(0.0, QColor(255, 255, 210));
    core.setColorAt(1.0, QColor(255, 236, 80));
    p.setBrush(core);
    p.drawPath(flameCore());
    return icon;
}

// ---- application icon ------------------------------------------------------------------------

// The part of `path` that lies on `area`. Path intersections come back with their curves cut into
// straight pieces about half a unit long, which would show as corners on the icon's 32-unit grid:
// they are made on a grid 32 times finer.
QPainterPath cutTo(const QPainterPath &path, const QPainterPath &area)
{
    // Pieces half a unit long on the fine grid shrink to 1/64 unit on the way back, an eighth of a
    // pixel on a 256-pixel icon.
    const QTransform fine = QTransform::fromScale(32, 32);
    return fine.inverted().map(fine.map(path).intersected(fine.map(area)));
}

QImage drawApplicationIcon(int size)
{
    QImage icon(size, size, QImage::Format_ARGB32_Premultiplied);
    icon.fill(Qt::transparent);
    QPainter p(&icon);
    paintApplicationIcon(p, size);
    return icon;
}

} // namespace

// Drawn on a 32-unit grid and scaled to the requested size: a map folded in three with a river,
// fields and a dashed route, and a red pin marking the position.
void paintApplicationIcon(QPainter &p, int size)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    // The floating-point divisor matters: size 16 scales by 0.5, where integer division would give
    // 0 and draw nothing.
    p.scale(size / 32.0, size / 32.0);

    // Corners and folds from left to right: entries 1 and 2 of both arrays are the ends of the two
    // folds, which the middle panel and the fold lines below use again.
    const std::array<QPointF, 4> top = {QPointF(2, 8), QPointF(11, 5), QPointF(20, 8),
                                        QPointF(29, 5)};
    const std::array<QPointF, 4> bottom = {QPointF(2, 29), QPointF(11, 26), QPointF(20, 29),
                                           QPointF(29, 26)};
    QPainterPath sheet;
    sheet.moveTo(top[0]);
    for (int i = 1; i < 4; ++i)
        sheet.lineTo(top[i]);
    // The lower edge is walked backwards so that the outline runs round the sheet without crossing
    // itself.
    for (int i = 3; i >= 0; --i)
        sheet.lineTo(bottom[i]);
    sheet.closeSubpath();

    // Drop shadow under the sheet.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, 60));
    p.drawPath(sheet.translated(1, 1));

    // What lies on the sheet is cut to its outline as a path rather than by clipping, so that
    // the drawing comes out the same in an SVG, which keeps no clip.
    p.fillPath(sheet, QColor(238, 230, 180));
    QPainterPath fields;
    fields.addEllipse(QPointF(6, 12), 5, 3.5);
    fields.addEllipse(QPointF(25, 24), 6, 3.5);
    fields.addEllipse(QPointF(13, 25), 3.5, 2.5);
    p.fillPath(cutTo(fields, sheet), QColor(150, 200, 110));
    QPainterPath river;
    // Starts and ends beyond the sheet, which reaches from x = 2 to 29, so the cut edge falls on
    // the paper's border and the round caps vanish.
    river.moveTo(0, 20);
    river.cubicTo(8, 15, 12, 24, 19, 18);
    river.cubicTo(23, 15, 26, 17, 32, 13);
    // cutTo() works on areas, so the river's line is first turned into the outline of a band 2.2
    // units wide.
    QPainterPathStroker riverBanks;
    riverBanks.setWidth(2.2);
    riverBanks.setCapStyle(Qt::RoundCap);
    p.fillPath(cutTo(riverBanks.createStroke(river), sheet), QColor(50, 120, 220));
    QPainterPath route;
    route.moveTo(4, 25);
    // The route stays inside the sheet and needs no cutting; its end at (21, 14.5) disappears
    // under the pin drawn later.
    route.cubicTo(9, 21, 11, 16, 16, 15);
    route.lineTo(21, 14.5);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor(200, 20, 20), 1.1, Qt::DashLine, Qt::FlatCap));
    p.drawPath(route);
    // The fold: the middle panel faces away from the light.
    QPainterPath middle;
    middle.moveTo(top[1]);
    middle.lineTo(top[2]);
    middle.lineTo(bottom[2]);
    middle.lineTo(bottom[1]);
    middle.closeSubpath();
    // Translucent and laid over fields, river and route, so that everything on the middle panel
    // darkens alike. The outline and folds follow afterwards and keep their full colour.
    p.fillPath(middle, QColor(60, 40, 0, 46));

    p.setPen(QPen(QColor(96, 74, 30), 0.9));
    p.setBrush(Qt::NoBrush);
    p.drawPath(sheet);
    p.drawLine(top[1], bottom[1]);
    p.drawLine(top[2], bottom[2]);

    // The pin: shadow, head, highlight, hole.
    const QPointF head(21, 9.5);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, 70));
    p.drawEllipse(QPointF(22.5, 21), 3, 1.2);
    QPainterPath pin;
    pin.moveTo(21, 21);
    pin.cubicTo(19.5, 17, 15.5, 14, 15.5, 9.5);
    // The rectangle's circle has its centre at (21, 9.5) and radius 5.5. The arc begins at 180
    // degrees, exactly where the curve before it ended, and the negative sweep carries it
    // clockwise over the top to (26.5, 9.5).
    pin.arcTo(QRectF(15.5, 4, 11, 11), 180, -180);
    pin.cubicTo(26.5, 14, 22.5, 17, 21, 21);
    pin.closeSubpath();
    QRadialGradient red(QPointF(19.5, 7.5), 7.5);
    red.setColorAt(0.0, QColor(255, 120, 110));
    red.setColorAt(0.5, QColor(224, 28, 28));
    red.setColorAt(1.0, QColor(150, 0, 0));
    p.setPen(QPen(QColor(90, 0, 0), 0.9));
    p.setBrush(red);
    p.drawPath(pin);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 250, 240));
    p.drawEllipse(head, 2.4, 2.4);
    p.restore();
}

QImage drawPatternStrip(int pattern)
{
    switch (pattern) {
    case 1:
        return drawPattern1();
    case 2:
        return drawPattern2();
    default:
        return {};
    }
}

QImage patternStrip(int pattern)
{
    // Both strips are drawn on the first call, whichever number is asked for. Returning a QImage
    // by value shares its pixels; a caller that changes its copy detaches it and leaves the cached
    // one alone.
    static const QImage blue = drawPatternStrip(1);
    static const QImage marble = drawPatternStrip(2);
    switch (pattern) {
    case 1:
        return blue;
    case 2:
        return marble;
    default:
        return {};
    }
}

QImage flameIcon()
{
    static const QImage flame = drawFlame();
    return flame;
}

QImage applicationIcon(int size)
{
    // A size of zero or less gives a null image, so no painter is ever opened on an empty one.
    if (size <= 0)
        return {};
    if (size == 32) {
        static const QImage designed = drawApplicationIcon(32);
        return designed;
    }
    // Other sizes are not cached: each call draws again, at the true size rather than by scaling
    // the 32-pixel picture.
    return drawApplicationIcon(size);
}

// QPixmap needs a running QGuiApplication, so the first call must come after that has been
// created.
QIcon applicationIconSet()
{
    static const QIcon icons = [] {
        QIcon set;
        for (int size : {16, 24, 32, 48, 64, 128, 256})
            set.addPixmap(QPixmap::fromImage(applicationIcon(size)));
        return set;
    }();
    return icons;
}
