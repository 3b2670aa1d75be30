/*
 * Builds images in memory with two drawing methods that meet in the public functions at the end.
 * The message pictures are layered from back to front: a shape is decided as a pixel mask, painted
 * as shadow, outline and face on the key colour, then lettered with pixel art; msgIconOn
 * afterwards swaps the key colour for the caller's. The button glyphs are mostly drawn with a
 * QPainter on a transparent image, and bitBtnGlyph derives the disabled half from the alpha of the
 * normal one. No image is cached, so a call draws its result afresh.
 */
#include "dialogs/msgicons.h"

#include <QPainter>
#include <QPolygonF>
#include <array>
#include <cmath>
#include <functional>
#include <initializer_list>

namespace {

constexpr QRgb kWhite = 0xFFFFFFFF;
constexpr QRgb kBlack = 0xFF000000;
constexpr QRgb kBlue = 0xFF0000FF;
constexpr QRgb kGrey = 0xFF808080;
constexpr QRgb kRed = 0xFFFF0000;

constexpr int kSize = kMsgIconSize;

// A shape as a set of pixels. Shapes are decided on pixel centres, and outlines and rims are
// peeled off by erosion, so every edge is pixel-exact and the pictures stay symmetric.
class Mask {
public:
    static Mask of(const std::function<bool(double, double)> &inside)
    {
        Mask m;
        // Testing at x + 0.5 means a shape centred on 18.5 is symmetric about pixel 18, whose own
        // centre lies at distance 0.
        for (int y = 0; y < kSize; ++y)
            for (int x = 0; x < kSize; ++x)
                m.m_px[y][x] = inside(x + 0.5, y + 0.5);
        return m;
    }

    // Coordinates outside the grid count as not in the shape. The shifting and eroding below rely
    // on this: they ask for neighbours beyond the edge without bounds checks of their own, and a
    // shape touching the border is peeled there too.
    bool at(int x, int y) const { return x >= 0 && y >= 0 && x < kSize && y < kSize && m_px[y][x]; }

    Mask shifted(int dx, int dy) const
    {
        // Pulls from the source position, so with an offset of (3, 3) pixel (10, 10) takes the
        // value of (7, 7). Vacated pixels become empty and those pushed past the edge are dropped.
        Mask m;
        for (int y = 0; y < kSize; ++y)
            for (int x = 0; x < kSize; ++x)
                m.m_px[y][x] = at(x - dx, y - dy);
        return m;
    }

    // Keeps the pixels whose four direct neighbours are inside too: peels a one-pixel layer whose
    // diagonal steps touch only at corners, the thin line classic icons have.
    Mask eroded() const
    {
        // The result needs a mask of its own, because the tests must read the unpeeled shape. Done
        // in place, clearing one pixel would make its right neighbour fail as well, and the whole
        // row would vanish.
        Mask m;
        for (int y = 0; y < kSize; ++y)
            for (int x = 0; x < kSize; ++x)
                m.m_px[y][x] =
                    at(x, y) && at(x - 1, y) && at(x + 1, y) && at(x, y - 1) && at(x, y + 1);
        return m;
    }

    Mask operator|(const Mask &o) const
    {
        Mask m;
        for (int y = 0; y < kSize; ++y)
            for (int x = 0; x < kSize; ++x)
                m.m_px[y][x] = m_px[y][x] || o.m_px[y][x];
        return m;
    }

    // Pixels outside the mask keep what they had, which is what lets the layers stack. There is no
    // bounds check, so the image must be at least kSize in both directions.
    void paint(QImage &image, QRgb colour) const
    {
        for (int y = 0; y < kSize; ++y)
            for (int x = 0; x < kSize; ++x)
                if (m_px[y][x])
                    image.setPixel(x, y, colour);
    }

private:
    // Indexed row first, then column.
    std::array<std::array<bool, kSize>, kSize> m_px{};
};

// Pixel art: '#' marks a pixel of the colour, anything else is left alone.
void paintArt(QImage &image, int left, int top, std::initializer_list<const char *> rows,
              QRgb colour)
{
    int y = top;
    for (const char *row : rows) {
        // Rows may differ in length, since each ends at its own terminator. Marks that fall
        // outside the image are skipped.
        for (int x = 0; row[x] != '\0'; ++x)
            if (row[x] == '#' && image.valid(left + x, y))
                image.setPixel(left + x, y, colour);
        ++y;
    }
}

QImage blankIcon()
{
    QImage image(kSize, kSize, QImage::Format_RGB32);
    // The fill value is fully opaque, as are the colours painted later, so msgIconOn can compare
    // whole 32-bit pixels.
    image.fill(kMsgIconKeyColor);
    return image;
}

// A shape with a grey drop shadow, a black outline and a white face.
void paintOutlinedShape(QImage &image, const Mask &shape, int shadowOffset)
{
    // The order matters: black covers the shadow except where it sticks out to the lower right,
    // and the eroded white face leaves just a one-pixel black outline.
    shape.shifted(shadowOffset, shadowOffset).paint(image, kGrey);
    shape.paint(image, kBlack);
    shape.eroded().paint(image, kWhite);
}

QImage attentionIcon()
{
    QImage image = blankIcon();
    // The disc covers columns 1 to 35. Its shadow, moved by 3, ends at column 38 and still fits
    // the 40-pixel picture; a larger radius or offset soon gets clipped.
    const Mask disc =
        Mask::of([](double x, double y) { return std::hypot(x - 18.5, y - 18.5) <= 17.2; });
    paintOutlinedShape(image, disc, 3);
    paintArt(image, 16, 7,
             {
                 ".###.", "#####", "#####", "#####", "#####", "#####", ".###.",
                 ".###.", ".###.", ".###.", ".###.", "..#..", "..#..", ".....",
                 ".....", ".###.", "#####", "#####", ".###.",
             },
             kBlue);
    return image;
}

QImage questionIcon()
{
    QImage image = blankIcon();
    const Mask body = Mask::of([](double x, double y) {
        const double dx = (x - 18.5) / 16.6;
        const double dy = (y - 15.5) / 13.6;
        return dx * dx + dy * dy <= 1.0;
    });
    // The bubble's tail points down to the lower left.
    const QPolygonF tailShape({QPointF(8, 22), QPointF(17, 27), QPointF(4, 35.5)});
    const Mask tail = Mask::of([&tailShape](double x, double y) {
        return tailShape.containsPoint(QPointF(x, y), Qt::OddEvenFill);
    });
    // Body and tail are joined before painting, so the outline runs round the whole bubble.
    // Painted separately, a black line would cut across where they meet.
    paintOutlinedShape(image, body | tail, 3);
    paintArt(image, 13, 6,
             {
                 "...#####...",
                 ".#########.",
                 "###.....###",
                 "###.....###",
                 "........###",
                 ".......####",
                 "......####.",
                 ".....####..",
                 "....###....",
                 "....###....",
                 "....###....",
                 "...........",
                 "...........",
                 "....###....",
                 "....###....",
                 "....###....",
             },
             kBlue);
    return image;
}

QImage stopIcon()
{
    QImage image = blankIcon();
    // A regular octagon: half width a, side s = 2a / (1 + sqrt 2).
    constexpr double kCentre = 18.5;
    constexpr double kHalf = 17.5;
    // The bound on dx + dy that cuts the corners is a + s/2, here 17.5 + 7.25 = 24.75. Distances
    // from the centre are whole numbers at pixel centres, so at the outermost column (dx = 17) dy
    // may reach 7, which makes a straight side of 15 pixels.
    const double diagonal = kHalf + kHalf / (1.0 + std::sqrt(2.0));
    const Mask octagon = Mask::of([diagonal](double x, double y) {
        const double dx = std::abs(x - kCentre);
        const double dy = std::abs(y - kCentre);
        return dx <= kHalf && dy <= kHalf && dx + dy <= diagonal;
    });
    octagon.shifted(2, 2).paint(image, kGrey);
    octagon.paint(image, kBlack);
    const Mask rim = octagon.eroded();
    rim.paint(image, kWhite);
    // Two more erosions leave a white ring two pixels wide. Along the middle row, column 1 is
    // black, 2 and 3 are white, and red runs from 4 to 32; the lettering in columns 5 to 31 just
    // fits inside.
    rim.eroded().eroded().paint(image, kRed);
    paintArt(image, 5, 15,
             {
                 ".####..######..####..#####.",
                 "##..##...##...##..##.##..##",
                 "##.......##...##..##.##..##",
                 ".####....##...##..##.#####.",
                 "....##...##...##..##.##....",
                 "##..##...##...##..##.##....",
                 ".####....##....####..##....",
             },
             kWhite);
    return image;
}

// Glyphs are drawn with a hard-edged pen on a transparent 18 x 18 image.
QImage glyphImage(const std::function<void(QPainter &)> &draw)
{
    QImage image(kGlyphImageSize, kGlyphImageSize, QImage::Format_ARGB32);
    // A new QImage has undefined contents, and disabledGlyph takes any pixel with non-zero alpha
    // as part of the shape, so the background must be cleared first.
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing, false);
    draw(p);
    return image;
}

QPen glyphPen(QColor colour, int width)
{
    return QPen(colour, width, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin);
}

const QColor kGlyphGreen(0, 128, 0);
const QColor kGlyphRed(192, 0, 0);
const QColor kGlyphBlue(0, 0, 160);
const QColor kGlyphDoor(128, 96, 0);

void tick(QPainter &p, int dx)
{
    // Sets its own pen, so it does not depend on what was drawn before. The offset moves the tick
    // sideways: bkAll uses -2 and 3, which puts the two ticks 5 pixels apart, with points from x =
    // 1 to 16 inside the 18-pixel image.
    p.setPen(glyphPen(kGlyphGreen, 2));
    p.drawPolyline(QPolygon({QPoint(3 + dx, 9), QPoint(6 + dx, 12), QPoint(13 + dx, 5)}));
}

void cross(QPainter &p)
{
    p.setPen(glyphPen(kGlyphRed, 2));
    p.drawLine(4, 4, 13, 13);
    p.drawLine(13, 4, 4, 13);
}

QImage normalGlyph(TBitBtnKind kind)
{
    switch (kind) {
    case bkOK:
    case bkYes:
        return glyphImage([](QPainter &p) { tick(p, 0); });
    case bkAll:
        return glyphImage([](QPainter &p) {
            tick(p, -2);
            tick(p, 3);
        });
    case bkCancel:
        return glyphImage(cross);
    case bkAbort:
        return glyphImage([](QPainter &p) {
            p.setPen(glyphPen(kGlyphRed, 1));
            // No brush is set, so the circle stays hollow. It is drawn first because cross
            // replaces the thin pen with its own two-pixel one.
            p.drawEllipse(1, 1, 15, 15);
            cross(p);
        });
    case bkNo:
        return glyphImage([](QPainter &p) {
            p.setPen(glyphPen(kGlyphRed, 2));
            p.drawEllipse(3, 3, 11, 11);
            p.drawLine(5, 12, 12, 5);
        });
    case bkHelp: {
        // Starts from an empty transparent image, as the question mark is pixel art and needs no
        // painter. The colour passed below comes from rgb(), which is fully opaque, so the
        // disabled copy picks these pixels up.
        QImage image = glyphImage([](QPainter &) {});
        paintArt(image, 5, 2,
                 {
                     "..####..",
                     ".######.",
                     "###..###",
                     "##....##",
                     ".....###",
                     "....###.",
                     "...###..",
                     "...##...",
                     "...##...",
                     "........",
                     "...##...",
                     "...##...",
                 },
                 kGlyphBlue.rgb());
        return image;
    }
    case bkClose:
        // An open door in its frame.
        return glyphImage([](QPainter &p) {
            p.setPen(glyphPen(Qt::black, 1));
            p.drawRect(4, 1, 10, 15);
            // The brush is set only after the frame is drawn, which keeps the frame hollow while
            // the door leaf is filled. The handle comes last so that the leaf does not cover it.
            p.setPen(glyphPen(kGlyphDoor, 1));
            p.setBrush(kGlyphDoor);
            p.drawPolygon(QPolygon({QPoint(5, 2), QPoint(9, 4), QPoint(9, 17), QPoint(5, 15)}));
            p.setPen(glyphPen(Qt::black, 1));
            p.drawPoint(8, 10);
        });
    case bkRetry:
        // A circling arrow, clockwise, its head at the top.
        return glyphImage([](QPainter &p) {
            p.setPen(glyphPen(kGlyphGreen, 2));
            // Qt counts arc angles in sixteenths of a degree, anticlockwise from three o'clock.
            // From 70 degrees a span of 290 ends at 360, leaving a gap at the upper right that the
            // arrow head below points into.
            p.drawArc(3, 3, 11, 11, 70 * 16, 290 * 16);
            p.setPen(Qt::NoPen);
            p.setBrush(kGlyphGreen);
            p.drawPolygon(QPolygon({QPoint(9, 0), QPoint(13, 3), QPoint(9, 6)}));
        });
    case bkIgnore:
        // An arrow leaping over a bar.
        return glyphImage([](QPainter &p) {
            p.setPen(Qt::NoPen);
            p.setBrush(Qt::black);
            p.drawRect(8, 10, 2, 7);
            p.setPen(glyphPen(kGlyphBlue, 2));
            // The upper half of an ellipse whose right end lies near (14, 10), which is where the
            // head starts, pointing down to (14, 14).
            p.drawArc(2, 3, 12, 14, 0, 180 * 16);
            p.setPen(Qt::NoPen);
            p.setBrush(kGlyphBlue);
            p.drawPolygon(QPolygon({QPoint(11, 10), QPoint(17, 10), QPoint(14, 14)}));
        });
    // Ends in the null image below, as does a value outside the enumeration. glyphStripWidth in
    // the header gives 0 for the same kinds, and ShowMsgForm sizes its buttons by it, so a new
    // kind has to be added in both places.
    case bkCustom:
        break;
    }
    return {};
}

// The disabled look: the shape embossed, a white copy one pixel down-right under a grey one.
QImage disabledGlyph(const QImage &normal)
{
    QImage image(normal.size(), QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    // White goes first so that the grey pass covers it wherever the two overlap; a light edge
    // remains only at the lower right of the strokes. A shape pixel at (5, 5) gives white at (6,
    // 6) and grey at (5, 5). White that would land past the last row or column is dropped.
    for (int pass = 0; pass < 2; ++pass) {
        const int offset = pass == 0 ? 1 : 0;
        const QRgb colour = pass == 0 ? kWhite : kGrey;
        for (int y = 0; y < normal.height(); ++y)
            for (int x = 0; x < normal.width(); ++x)
                if (qAlpha(normal.pixel(x, y)) != 0 && image.valid(x + offset, y + offset))
                    image.setPixel(x + offset, y + offset, colour);
    }
    return image;
}

} // namespace

QImage msgIcon(TMsgIconType type)
{
    switch (type) {
    case itAttention:
        return attentionIcon();
    case itQuestion:
        return questionIcon();
    case itStop:
        return stopIcon();
    }
    return {};
}

QImage msgIconOn(TMsgIconType type, QRgb background)
{
    QImage image = msgIcon(type);
    // A null picture has height 0, so the loop is skipped and the null image is returned.
    for (int y = 0; y < image.height(); ++y) {
        // Reading a row as QRgb values works because the picture is RGB32, four bytes a pixel. The
        // replacement hits any pixel of the key colour, so the drawings themselves must not use
        // pure yellow.
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x)
            if (line[x] == kMsgIconKeyColor)
                line[x] = background;
    }
    return image;
}

QImage bitBtnGlyph(TBitBtnKind kind)
{
    const QImage normal = normalGlyph(kind);
    // Returning here keeps the null result for kinds without a glyph; going on would give an empty
    // but non-null strip.
    if (normal.isNull())
        return {};
    QImage strip(kGlyphStripWidth, kGlyphImageSize, QImage::Format_ARGB32);
    strip.fill(Qt::transparent);
    QPainter p(&strip);
    p.drawImage(0, 0, normal);
    // The disabled copy takes columns 18 to 35. Since disabledGlyph clips at its own image size,
    // its white edge cannot run out of its half.
    p.drawImage(kGlyphImageSize, 0, disabledGlyph(normal));
    return strip;
}
