/*
 * Checks TOwnPanel by rendering it off screen and comparing single pixels with colours worked out
 * by hand. A test sets a panel's properties, gives it a size and calls grabImage(), which paints
 * the panel on the spot; pixelColor() then turns a pixel into the TColor form in which the
 * expectations are written. Gradients, bevels and the frame are driven by data tables or probe
 * lists, while picture, repaint, mask and focus behaviour are checked step by step. Tests share no
 * state, but within a test the panel keeps its settings from step to step, so the order of those
 * steps matters.
 */
#include "controls/ownpanel.h"

#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

namespace {

// Each call makes the panel paint once, synchronously and without an event loop, which
// pictureIsCopiedInAndReadBackLive() relies on when it counts paints. A device pixel ratio other
// than 1 aborts the whole run instead of producing misleading colour failures.
QImage grabImage(TOwnPanel &panel)
{
    const QPixmap pixmap = panel.grab();
    // Pixel positions below are device pixels; they only line up at a ratio of 1.
    if (pixmap.devicePixelRatio() != 1.0)
        qFatal("grab() at device pixel ratio %f", pixmap.devicePixelRatio());
    return pixmap.toImage().convertToFormat(QImage::Format_RGB32);
}

// The result carries no alpha, so it can be compared directly with rgbColor() values. The position
// must lie inside the image.
TColor pixelColor(const QImage &image, int x, int y)
{
    const QRgb p = image.pixel(x, y);
    return rgbColor(qRed(p), qGreen(p), qBlue(p));
}

TColor toTColor(const QColor &c)
{
    return rgbColor(c.red(), c.green(), c.blue());
}

// A picture whose every pixel tells where it came from: red = column, green = row.
QImage coordinatePicture(int w, int h)
{
    // Width and height must not exceed 256, because qRgb() keeps eight bits per channel and column
    // 256 would read as 0. The constant blue of 77 keeps picture pixels apart from the green
    // gradient behind them.
    QImage picture(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x)
            picture.setPixel(x, y, qRgb(x, y, 77));
    }
    return picture;
}

} // namespace

// Qt Test runs the private slots in the order of declaration and calls a slot ending in _data
// first, to fill the table for the slot of the same name. A test must stay a private slot to be
// run.
class TestOwnPanel : public QObject {
    Q_OBJECT

private slots:
    void gradient_data();
    void gradient();
    void emptyPanelPaintsNothing();
    void newPanelPaintsRedToYellowWithoutCaption();
    void bevels_data();
    void bevels();
    void pictureLayouts();
    void pictureIsCopiedInAndReadBackLive();
    void frameBevels_data();
    void frameBevels();
    void frameVisibleArea();
    void frameVisibleAreaFollowsSize();
    void frameNumbersClampedOrIgnored();
    void clickFiresThenTakesFocus();
};

// In each row, expected[i] belongs to probes[i], so the two lists must have the same length. The
// expected values show the linear modes dividing by the size plus one, so the last pixel stops one
// step short of ColorEnd.
void TestOwnPanel::gradient_data()
{
    // The column types must match the QFETCH types in gradient() exactly, or Qt Test aborts.
    // Colours therefore travel as uint, and the two lambdas below cast to it.
    QTest::addColumn<int>("mode");
    QTest::addColumn<uint>("start");
    QTest::addColumn<uint>("end");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QList<QPoint>>("probes");
    QTest::addColumn<QList<uint>>("expected");

    const auto red = [](int r) { return uint(rgbColor(r, 0, 0)); };
    const auto yellowish = [](int v) { return uint(rgbColor(v, v, 0)); };

    // The main window's background: 255·y/512 per row.
    QTest::newRow("vertical 680x511: divides by H + 1, truncation would make row 2 black, "
                  "N = H − 1 would reach 255")
        << int(gmVertical) << uint(clBlack) << uint(clYellow) << QSize(680, 511)
        << QList<QPoint>{{0, 0}, {679, 1}, {300, 2}, {5, 256}, {679, 510}}
        << QList<uint>{yellowish(0), yellowish(0), yellowish(1), yellowish(128), yellowish(254)};
    // The step is 255 / (4 + 1) = 51, so column 3 ends at 153. Dividing by the height plus one
    // would give 255 / 3 = 85 instead.
    QTest::newRow("horizontal 4x2: steps over the width, not the height")
        << int(gmHorizontal) << uint(clBlack) << uint(red(255)) << QSize(4, 2)
        << QList<QPoint>{{0, 1}, {1, 0}, {2, 1}, {3, 0}}
        << QList<uint>{red(0), red(51), red(102), red(153)};
    // The only column has offset 0, so no part of the step is added and white must not show at
    // all.
    QTest::newRow("horizontal width 1: one column in ColorStart")
        << int(gmHorizontal) << uint(rgbColor(200, 10, 20)) << uint(clWhite) << QSize(1, 3)
        << QList<QPoint>{{0, 0}, {0, 2}}
        << QList<uint>{uint(rgbColor(200, 10, 20)), uint(rgbColor(200, 10, 20))};
    // 147·2/196 is exactly 1.5, but 2/196 is not exact in floating point: a step computed as a
    // double and multiplied out lands just below the tie and rounds to 1.
    QTest::newRow("horizontal 195 wide: exact ties, not floating-point near-misses")
        << int(gmHorizontal) << uint(clBlack) << uint(red(2)) << QSize(195, 1)
        << QList<QPoint>{{49, 0}, {147, 0}} << QList<uint>{red(0), red(2)};
    // Start and end are equal, so the gradient adds nothing and the pixels show just how the
    // colour code is split into channels: 15 in red, 0 in green and blue.
    QTest::newRow("system colour as start: raw code bytes, not the palette")
        << int(gmHorizontal) << uint(clBtnFace) << uint(clBtnFace) << QSize(3, 1)
        << QList<QPoint>{{0, 0}, {2, 0}} << QList<uint>{red(15), red(15)};

    // row10 probes the second row and row11 the first, while column11 runs down column 1 for the
    // vertical case.
    QList<QPoint> row10, row11, column11;
    for (int i = 0; i < 11; ++i) {
        if (i < 10)
            row10.append({i, 1});
        row11.append({i, 0});
        column11.append({1, i});
    }
    // The step is 110 / 5.5 = 20. Column 5 is the turning point with 100, and column 6 is already
    // back at 80, so ColorEnd itself is not reached.
    QTest::newRow("hcentral 10 wide: up to column h, then back from the centre")
        << int(gmHCentral) << uint(clBlack) << uint(red(110)) << QSize(10, 2) << row10
        << QList<uint>{red(0),   red(20), red(40), red(60), red(80),
                       red(100), red(80), red(60), red(40), red(20)};
    // The step is 110 / 6 = 18.33, and the centre 91.67 rounds to 92. Going back from 92 gives
    // 73.67, hence 74 in column 6 against 73 in column 4, and 18.67, hence 19 in column 9 against
    // 18 in column 1. The two halves are therefore not mirror images.
    const QList<uint> odd{red(0),  red(18), red(37), red(55), red(73), red(92),
                          red(74), red(55), red(37), red(19), red(0)};
    QTest::newRow("hcentral 11 wide: the way back starts from the rounded centre colour")
        << int(gmHCentral) << uint(clBlack) << uint(red(110)) << QSize(11, 2) << row11 << odd;
    // The panel is only 3 wide, so a step taken from the width would miss these values at once.
    QTest::newRow("vcentral 11 tall: the same on rows, over the height")
        << int(gmVCentral) << uint(clBlack) << uint(red(110)) << QSize(3, 11) << column11 << odd;
    // 255 − 10·20.75 = 47.5 rounds to 48; the way back then lands on 255.5.
    QTest::newRow("hcentral from white: the right edge stays 255, does not wrap to 0")
        << int(gmHCentral) << uint(red(255)) << uint(red(6)) << QSize(11, 1)
        << QList<QPoint>{{5, 0}, {10, 0}} << QList<uint>{red(48), red(255)};

    // (x + y)·253/6: the bottom-right pixel is 126.5, a tie that goes to the even 126.
    QTest::newRow("diagonal 3x2: every pixel, ties to even")
        << int(gmLeftTop_RightDown) << uint(clBlack) << uint(red(253)) << QSize(3, 2)
        << QList<QPoint>{{0, 0}, {0, 1}, {1, 0}, {2, 0}, {1, 1}, {2, 1}}
        << QList<uint>{red(0), red(42), red(42), red(84), red(84), red(126)};

    // Radius 10 around (10, 5), one step of 220/11 = 20 per pixel inwards.
    QTest::newRow("radial 21x11: first column in ColorStart, centre near ColorEnd")
        << int(gmRadialC) << uint(clBlack) << uint(red(220)) << QSize(21, 11)
        << QList<QPoint>{{0, 0}, {0, 5}, {0, 10}, {10, 5}, {10, 0}, {13, 1}, {20, 0}}
        << QList<uint>{red(0), red(0), red(0), red(200), red(100), red(100), red(0)};
}

// Runs once per table row with a fresh panel. In the radial row, for example, (13, 1) lies 3
// across and 4 up from the centre (10, 5), a distance of 5, so it is 5 pixels inside the radius of
// 10 and gets 5 · 20 = 100.
void TestOwnPanel::gradient()
{
    QFETCH(int, mode);
    QFETCH(uint, start);
    QFETCH(uint, end);
    QFETCH(QSize, size);
    QFETCH(QList<QPoint>, probes);
    QFETCH(QList<uint>, expected);

    TOwnPanel panel;
    panel.setColorStart(start);
    panel.setColorEnd(end);
    panel.setGradientMode(TGradientMode(mode));
    panel.resize(size);
    const QImage image = grabImage(panel);
    // Checked before the loop, since the probes are only valid positions if the image has the
    // requested size.
    QCOMPARE(image.size(), size);
    for (int i = 0; i < probes.size(); ++i) {
        const QPoint p = probes[i];
        QVERIFY2(pixelColor(image, p.x(), p.y()) == expected[i],
                 qPrintable(QStringLiteral("at (%1, %2): %3 instead of %4")
                                .arg(p.x())
                                .arg(p.y())
                                .arg(pixelColor(image, p.x(), p.y()), 6, 16, QLatin1Char('0'))
                                .arg(expected[i], 6, 16, QLatin1Char('0'))));
    }
}

void TestOwnPanel::emptyPanelPaintsNothing()
{
    // Counting through the enum covers the modes only as long as gmHorizontal and gmRadialC are
    // its first and last values and there are no gaps between them.
    for (int mode = gmHorizontal; mode <= gmRadialC; ++mode) {
        for (const QSize size : {QSize(0, 5), QSize(5, 0), QSize(0, 0)}) {
            TOwnPanel panel;
            panel.setGradientMode(TGradientMode(mode));
            // The frame is switched on with a real depth and intensity, so that its code also
            // meets a panel with no pixels.
            panel.set_3DFrame(true);
            panel.set_3DDepth(3);
            panel.set_3DIntensity(50);
            panel.resize(size);
            // grab() returns a null pixmap when the widget's rectangle is empty.
            QVERIFY(panel.grab().isNull());
        }
    }
    // Bevels wider than the panel leave an empty drawing area.
    TOwnPanel panel;
    // Two bevels of 4 take 8 pixels from each side of a panel 6 wide. The area must come out
    // empty, and painting must still cope with it, which the grab below checks.
    panel.setBevelOuter(bvRaised);
    panel.setBevelInner(bvLowered);
    panel.setBevelWidth(4);
    panel.resize(6, 6);
    QVERIFY(panel.drawingArea().isEmpty());
    QCOMPARE(grabImage(panel).size(), QSize(6, 6));
}

// Colours, mode and bevels are left alone, so this pins the defaults: a horizontal gradient that
// starts in column 0, with no bevel at the edges.
void TestOwnPanel::newPanelPaintsRedToYellowWithoutCaption()
{
    TOwnPanel panel;
    panel.setCaption(QStringLiteral("XXXXXXXX"));
    // The large font makes a caption, if one were drawn, hard to miss in a panel only 4 pixels
    // wide.
    panel.setFont(QFont(QStringLiteral("DejaVu Sans"), 40));
    panel.resize(4, 60);
    const QImage image = grabImage(panel);
    // Horizontal red→yellow over 5 steps; every row alike, so no text anywhere.
    const QList<TColor> columns{rgbColor(255, 0, 0), rgbColor(255, 51, 0), rgbColor(255, 102, 0),
                                rgbColor(255, 153, 0)};
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x)
            QCOMPARE(pixelColor(image, x, y), columns[x]);
    }
}

void TestOwnPanel::bevels_data()
{
    // imageAt is the distance from the panel's edge to the drawing area, and topLit tells whether
    // the left and top edges take the highlight colour. Both are expectations; only the first
    // three columns are settings.
    QTest::addColumn<int>("outer");
    QTest::addColumn<int>("inner");
    QTest::addColumn<int>("borderWidth");
    QTest::addColumn<int>("imageAt");
    QTest::addColumn<bool>("topLit");

    QTest::newRow("outer raised: lit top-left, shaded bottom-right")
        << int(bvRaised) << int(bvNone) << 0 << 2 << true;
    QTest::newRow("outer lowered: colours swapped")
        << int(bvLowered) << int(bvNone) << 0 << 2 << false;
    QTest::newRow("space bevel looks raised") << int(bvSpace) << int(bvNone) << 0 << 2 << true;
    // Inner bevel behind a border of 3: the image starts at 4 and covers both.
    QTest::newRow("outer + inner + border: image covers the border and the inner bevel")
        << int(bvRaised) << int(bvLowered) << 3 << 4 << true;
}

// The bevel width is fixed at 2, and the imageAt column depends on it: one bevel gives 2, two give
// 4. The border width of 3 adds nothing to that.
void TestOwnPanel::bevels()
{
    QFETCH(int, outer);
    QFETCH(int, inner);
    QFETCH(int, borderWidth);
    QFETCH(int, imageAt);
    QFETCH(bool, topLit);

    TOwnPanel panel;
    panel.setBevelOuter(TPanelBevel(outer));
    panel.setBevelInner(TPanelBevel(inner));
    panel.setBevelWidth(2);
    panel.setBorderWidth(borderWidth);
    panel.setColor(clWhite);
    panel.setColorStart(clBlack);
    panel.setColorEnd(rgbColor(210, 0, 0));
    panel.resize(20, 12);
    // With imageAt 4 the area is 12 by 4 pixels, starting at (4, 4).
    QCOMPARE(panel.drawingArea(), QRect(imageAt, imageAt, 20 - 2 * imageAt, 12 - 2 * imageAt));
    const QImage image = grabImage(panel);

    const TColor light = toTColor(resolvedColor(clBtnHighlight));
    const TColor dark = toTColor(resolvedColor(clBtnShadow));
    // If the palette gave both colours the same value, the raised and lowered rows could not be
    // told apart.
    QVERIFY(light != dark);
    const TColor top = topLit ? light : dark;
    const TColor bottom = topLit ? dark : light;
    // Both pixel lines of the outer bevel are probed, with 19 and 11 as the last column and row.
    for (int i = 0; i < 2; ++i) {
        QCOMPARE(pixelColor(image, i, 6), top);         // left
        QCOMPARE(pixelColor(image, 8, i), top);         // top
        QCOMPARE(pixelColor(image, 19 - i, 6), bottom); // right
        QCOMPARE(pixelColor(image, 8, 11 - i), bottom); // bottom
    }
    QCOMPARE(pixelColor(image, 19, 0), bottom); // top-right corner belongs to the bottom colour

    // The image shows the panel's own 20-pixel gradient from its top-left corner: step 10.
    QCOMPARE(pixelColor(image, imageAt, imageAt), clBlack);
    // The gradient is counted from the image's corner but stepped over the panel's full width: 210
    // / 21 = 10. With imageAt 2 this probe is column 7 and shows 50, not 70; stepping over the 16
    // columns of the area would give about 62.
    QCOMPARE(pixelColor(image, imageAt + 5, 6), rgbColor(50, 0, 0));
    // Only the row with a border has imageAt above 2. Column 2 is then the first one past the
    // outer bevel, and the image begins at column 4.
    if (imageAt > 2)
        QCOMPARE(pixelColor(image, 2, 6), clWhite); // the border ring outside the image
}

// One panel passes through all the layouts, so later steps inherit earlier settings. Both gradient
// colours are the same green, which makes any pixel not covered by the picture easy to recognise.
void TestOwnPanel::pictureLayouts()
{
    const TColor green = rgbColor(0, 200, 0);
    TOwnPanel panel;
    panel.setColorStart(green);
    panel.setColorEnd(green);

    // Centre: (100 − 105) / 2 is −2, not −3; vertically (20 − 4) / 2 = 8. Gradient around it.
    panel.resize(100, 20);
    panel.setPicture(coordinatePicture(105, 4));
    panel.setFitBitmap(fmCenter);
    QImage image = grabImage(panel);
    // The picture fills rows 8 to 11, so rows 7 and 12 just outside it must be green. With an
    // offset of −2, panel column 0 shows picture column 2 and column 99 shows 101.
    QCOMPARE(pixelColor(image, 0, 7), green);
    QCOMPARE(pixelColor(image, 0, 8), rgbColor(2, 0, 77));
    QCOMPARE(pixelColor(image, 99, 11), rgbColor(101, 3, 77));
    QCOMPARE(pixelColor(image, 50, 12), green);

    // Tile: copies from (0, 0), clipped at the right and bottom; no gradient anywhere.
    panel.resize(10, 7);
    panel.setPicture(coordinatePicture(4, 3));
    panel.setFitBitmap(fmTile);
    image = grabImage(panel);
    // At the clipped corner (9, 6) the expected source pixel is (1, 0), from 9 % 4 and 6 % 3.
    for (int y = 0; y < 7; ++y) {
        for (int x = 0; x < 10; ++x)
            QCOMPARE(pixelColor(image, x, y), rgbColor(x % 4, y % 3, 77));
    }

    // Stretch: a 2x1 picture over 10x4 gives two solid halves; no gradient anywhere.
    QImage halves(2, 1, QImage::Format_RGB32);
    halves.setPixel(0, 0, qRgb(255, 0, 0));
    halves.setPixel(1, 0, qRgb(0, 0, 255));
    panel.resize(10, 4);
    panel.setPicture(halves);
    panel.setFitBitmap(fmStretch);
    image = grabImage(panel);
    // Each source pixel covers exactly five columns. Smooth scaling would blend red and blue
    // around column 5 and fail here.
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 10; ++x)
            QCOMPARE(pixelColor(image, x, y), x < 5 ? clRed : rgbColor(0, 0, 255));
    }

    // A transparent picture is flattened onto the panel's Color, not onto old pixels.
    QImage clear(3, 3, QImage::Format_ARGB32);
    clear.fill(Qt::transparent);
    panel.setColor(rgbColor(10, 20, 30));
    panel.setPicture(clear);
    // fmStretch is still set, so the transparent picture covers the whole panel and the green
    // gradient must not show through.
    image = grabImage(panel);
    QCOMPARE(pixelColor(image, 4, 2), rgbColor(10, 20, 30));
}

// Needs a shown window, because update requests reach a widget only while it is visible.
void TestOwnPanel::pictureIsCopiedInAndReadBackLive()
{
    QWidget window;
    auto *panel = new TOwnPanel(&window);
    panel->resize(8, 8);
    QImage picture(2, 2, QImage::Format_RGB32);
    picture.fill(qRgb(0, 0, 255));
    panel->setPicture(picture);
    picture.fill(qRgb(255, 0, 0)); // the caller's object is not the panel's
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QSignalSpy painted(panel, &TOwnPanel::OnPaint);
    // Paints caused by showing the window must be handled and dropped first, or they would be
    // counted as a reaction to the change below.
    QCoreApplication::processEvents();
    painted.clear();

    // Changing the panel's own picture asks for no repaint but shows at the next one.
    panel->Picture().fill(qRgb(0, 255, 0));
    // Gives a repaint the chance to arrive, so that a count of 0 means none was requested.
    QTest::qWait(20);
    QCOMPARE(painted.count(), 0);
    // The grab itself causes the one paint counted next. Position (3, 3) lies on the picture
    // whether it is centred, which starts it at (8 − 2) / 2 = 3, tiled or stretched.
    QCOMPARE(pixelColor(grabImage(*panel), 3, 3), rgbColor(0, 255, 0));
    QCOMPARE(painted.count(), 1);
    QCOMPARE(painted.first().first().value<TOwnPanel *>(), panel);

    painted.clear();
    panel->setPicture(picture);
    // Assigning a picture must request a repaint by itself, so this has to wait for it before the
    // next grab adds a paint of its own.
    QTRY_COMPARE(painted.count(), 1);
    QCOMPARE(pixelColor(grabImage(*panel), 3, 3), clRed);
}

void TestOwnPanel::frameBevels_data()
{
    QTest::addColumn<int>("style");

    QTest::newRow("raised: outer lit top-left, inner lit bottom-right") << int(wsRaised);
    QTest::newRow("recessed: light and shade swapped") << int(wsRecessed);
}

// Both styles use the same probe positions; only the meaning of up and down is swapped between
// them.
void TestOwnPanel::frameBevels()
{
    QFETCH(int, style);

    // d = 2, b = 1, I = 50 on a flat (1, 3, 200) panel of 20x16. Lit ×1.5: 1.5→2, 4.5→4 (ties
    // to even), 300→255 (clamped); shaded ×0.5: 0.5→0, 1.5→2, 100.
    const TColor flat = rgbColor(1, 3, 200);
    TOwnPanel panel;
    panel.setColorStart(flat);
    panel.setColorEnd(flat);
    panel.set_3DFrame(true);
    panel.set_3DDepth(2);
    panel.set_3DBorderSize(1);
    panel.set_3DIntensity(50);
    panel.set_3DStyle(TGfxWindowStyle(style));
    panel.resize(20, 16);
    const QImage image = grabImage(panel);

    const TColor lit = rgbColor(2, 4, 255);
    const TColor shaded = rgbColor(0, 2, 100);
    const TColor up = style == wsRaised ? lit : shaded;
    const TColor down = style == wsRaised ? shaded : lit;
    struct Probe {
        QPoint at;
        TColor expected;
        const char *what;
    };
    // From the edge inwards, the frame is 2 pixels of outer bevel, 1 untouched and 2 of inner
    // bevel, so the interior starts at 5. On the left these are columns 0 to 1, 2 and 3 to 4. The
    // corner probes fix which side owns the diagonal, and the inner bevel decides it differently
    // from the outer one at the top right.
    const Probe probes[] = {
        {{0, 8}, up, "outer left"},
        {{8, 1}, up, "outer top"},
        {{19, 8}, down, "outer right"},
        {{8, 14}, down, "outer bottom"},
        {{19, 0}, up, "top-right mitre goes to the outer top"},
        {{19, 1}, down, "below the mitre: outer right"},
        {{0, 15}, up, "bottom-left mitre goes to the outer left"},
        {{1, 15}, down, "right of the mitre: outer bottom"},
        {{8, 2}, flat, "untouched band"},
        {{3, 8}, down, "inner left"},
        {{8, 4}, down, "inner top"},
        {{16, 8}, up, "inner right"},
        {{8, 12}, up, "inner bottom"},
        {{16, 3}, up, "inner top-right mitre goes to the inner bottom-right"},
        {{10, 8}, flat, "interior"},
    };
    for (const Probe &p : probes)
        QVERIFY2(pixelColor(image, p.at.x(), p.at.y()) == p.expected, p.what);
}

// The steps build on each other through the panel's mask, which stays set between grabs.
void TestOwnPanel::frameVisibleArea()
{
    const TColor flat = rgbColor(90, 60, 30);
    TOwnPanel panel;
    panel.setColorStart(flat);
    panel.setColorEnd(flat);
    panel.resize(30, 20);
    const QRect all(0, 0, 30, 20);
    grabImage(panel);
    QVERIFY(panel.mask().isEmpty()); // frame off: region untouched

    // Intensity 0 changes no pixel, yet the region is set.
    panel.set_3DFrame(true);
    // Transparency is still off here, so the mask has to be the full rectangle, with no hole.
    panel.set_3DDepth(3);
    QImage image = grabImage(panel);
    QCOMPARE(pixelColor(image, 0, 0), flat);
    QCOMPARE(pixelColor(image, 29, 19), flat);
    QCOMPARE(panel.mask(), QRegion(all));

    // Depth 0, border 5, transparent: no pixel changes, a ring 5 wide stays visible.
    panel.set_3DDepth(0);
    panel.set_3DBorderSize(5);
    panel.set_3DIntensity(100);
    panel.set_3DTransparent(true);
    image = grabImage(panel);
    QCOMPARE(pixelColor(image, 0, 0), flat);
    QCOMPARE(pixelColor(image, 4, 10), flat);
    // A ring 5 wide leaves an interior of 30 − 10 by 20 − 10 pixels.
    const QRegion ring = QRegion(all) - QRegion(5, 5, 20, 10);
    QCOMPARE(panel.mask(), ring);

    // A ring wider than half the panel leaves no interior to cut: all of it stays visible.
    panel.set_3DBorderSize(10);
    // Two sides of 10 use up all 20 rows. An interior height of exactly 0 already counts as none.
    grabImage(panel);
    QCOMPARE(panel.mask(), QRegion(all));

    // Switching the frame off leaves the last region in place.
    panel.set_3DBorderSize(5);
    // Brings the ring back before the frame goes off. The mask was the full rectangle until now,
    // which would not differ from a mask reset to the whole panel.
    grabImage(panel);
    panel.set_3DFrame(false);
    grabImage(panel);
    QCOMPARE(panel.mask(), ring);
}

// The region is known as soon as the panel's size changes, before anything is painted.
void TestOwnPanel::frameVisibleAreaFollowsSize()
{
    QWidget window;
    window.resize(100, 100);
    auto *panel = new TOwnPanel(&window);
    panel->set_3DFrame(true);
    panel->set_3DBorderSize(4);
    panel->set_3DTransparent(true);
    panel->resize(30, 20);
    window.show();
    // Qt holds back resize events for hidden widgets. Once the window is shown, resize() delivers
    // them at once, so the checks below need neither a grab nor an event loop.
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QCOMPARE(panel->mask(), QRegion(0, 0, 30, 20) - QRegion(4, 4, 22, 12));

    panel->resize(40, 30);
    QCOMPARE(panel->mask(), QRegion(0, 0, 40, 30) - QRegion(4, 4, 32, 22));
    // Too narrow for an interior: all of it stays visible.
    panel->resize(8, 30);
    // The width left over is 8 − 2 · 4 = 0.
    QCOMPARE(panel->mask(), QRegion(0, 0, 8, 30));
}

// Intensity is clamped to 0 to 100, while a negative depth or border size is ignored. Non-zero
// values are set first, so that ignoring −1 can be told from clamping it to 0.
void TestOwnPanel::frameNumbersClampedOrIgnored()
{
    TOwnPanel panel;
    panel.set_3DIntensity(150);
    QCOMPARE(panel._3DIntensity(), 100);
    panel.set_3DIntensity(-3);
    QCOMPARE(panel._3DIntensity(), 0);
    panel.set_3DDepth(4);
    panel.set_3DDepth(-1);
    QCOMPARE(panel._3DDepth(), 4);
    panel.set_3DBorderSize(2);
    panel.set_3DBorderSize(-1);
    QCOMPARE(panel._3DBorderSize(), 2);
}

// Needs an active window, since hasFocus() is true only for a widget in the active window.
void TestOwnPanel::clickFiresThenTakesFocus()
{
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    auto *edit = new QLineEdit(&window);
    auto *panel = new TOwnPanel(&window);
    // Keeps the layout from squeezing the panel so far that the click position (5, 5) falls
    // outside it.
    panel->setMinimumSize(40, 40);
    layout->addWidget(edit);
    layout->addWidget(panel);
    window.show();
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    edit->setFocus();
    QVERIFY(edit->hasFocus());

    // Gets one entry per OnClick, holding the focus state at the moment of the signal. The lambda
    // captures this local by reference and runs directly inside the mouse event.
    QList<bool> focusAtClick;
    connect(panel, &TOwnPanel::OnClick, panel,
            [&](TOwnPanel *sender) { focusAtClick.append(sender->hasFocus()); });

    // Pressed inside, released outside: no click, focus stays.
    QTest::mousePress(panel, Qt::LeftButton, {}, QPoint(5, 5));
    QTest::mouseRelease(panel, Qt::LeftButton, {}, QPoint(-5, 5));
    QVERIFY(focusAtClick.isEmpty());
    QVERIFY(edit->hasFocus());

    QTest::mouseClick(panel, Qt::LeftButton, {}, QPoint(5, 5));
    // The single entry shows that OnClick fired exactly once, and its value false that the focus
    // had not moved yet.
    QCOMPARE(focusAtClick, QList<bool>{false}); // OnClick first...
    QVERIFY(panel->hasFocus());                 // ...then the focus
}

// The class is declared in a .cpp file, so its moc output has to be included after it.
QTEST_MAIN(TestOwnPanel)
#include "tst_ownpanel.moc"
