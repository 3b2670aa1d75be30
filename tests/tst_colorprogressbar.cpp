/*
 * Checks a progress bar on three levels: the filled width it computes, the pixels it paints and
 * how often it paints. The pixel tests set range, position and colours, render the bar into an
 * image without showing it, and read pixels on either side of the fill's edge. The repaint test
 * shows the bar and counts paint events through an event filter instead, because grabbing an image
 * would itself cause a paint.
 */
#include "controls/colorprogressbar.h"

#include <QPalette>
#include <QTest>

namespace {

QImage grabImage(TColorProgressBar &bar)
{
    const QPixmap pixmap = bar.grab();
    // The tests address pixels by widget coordinates, which match the image only at a ratio of 1.
    if (pixmap.devicePixelRatio() != 1.0)
        qFatal("grab() at device pixel ratio %f", pixmap.devicePixelRatio());
    // This format reads back with full alpha, so pixels compare equal to qRgb values.
    return pixmap.toImage().convertToFormat(QImage::Format_RGB32);
}

// Counts the paints a widget really gets.
class PaintCounter : public QObject {
public:
    int paints = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        // False passes the event on, so the bar still paints.
        return false;
    }
};

} // namespace

class TestColorProgressBar : public QObject {
    Q_OBJECT

private slots:
    void fill_data();
    void fill();
    void newBarReadsBlack();
    void systemColoursResolved();
    void repaintsOnlyWhenTheFillMoves();
};

void TestColorProgressBar::fill_data()
{
    QTest::addColumn<int>("min");
    QTest::addColumn<int>("max");
    QTest::addColumn<int>("position");
    QTest::addColumn<int>("filled");

    // The main window's bar: 649 px, range 0..15,728,640 as the upload sets it.
    QTest::newRow("at min: empty") << 0 << 15728640 << 0 << 0;
    // 7864320 * 649 is 5,103,943,680, beyond a 32-bit int; divided by 15728640 it gives 324.5,
    // rounded down to 324.
    QTest::newRow("half way: 32-bit product would overflow") << 0 << 15728640 << 7864320 << 324;
    QTest::newRow("one block short of the end: not yet full") << 0 << 15728640 << 15728128 << 648;
    QTest::newRow("at max: full") << 0 << 15728640 << 15728640 << 649;
    QTest::newRow("past max: full, not wider") << 0 << 15728640 << 20000000 << 649;
    QTest::newRow("below min: empty, not negative") << 100 << 200 << 50 << 0;
    QTest::newRow("relative to min") << 100 << 200 << 150 << 324;
    QTest::newRow("negative range") << -200 << -100 << -150 << 324;
    QTest::newRow("max equal to min: empty, no division by zero") << 5 << 5 << 5 << 0;
}

void TestColorProgressBar::fill()
{
    QFETCH(int, min);
    QFETCH(int, max);
    QFETCH(int, position);
    QFETCH(int, filled);

    TColorProgressBar bar;
    bar.resize(649, 17);
    bar.setForeColor(clRed);
    bar.setBackColor(clBlack);
    bar.setMax(max);
    bar.setMin(min);
    bar.setPosition(position);
    // The position is kept as given, even outside the range; only the fill is limited.
    QCOMPARE(bar.Position(), position);
    QCOMPARE(bar.filledWidth(), filled);

    const QImage image = grabImage(bar);
    QCOMPARE(image.size(), QSize(649, 17));
    // The top and bottom rows show that the fill takes the full height.
    for (int y : {0, 16}) {
        if (filled > 0) {
            QCOMPARE(image.pixel(0, y), qRgb(255, 0, 0));
            QCOMPARE(image.pixel(filled - 1, y), qRgb(255, 0, 0));
        }
        // A full bar has no background pixel to read, as an empty one has no filled pixel.
        if (filled < 649) {
            QCOMPARE(image.pixel(filled, y), qRgb(0, 0, 0));
            QCOMPARE(image.pixel(648, y), qRgb(0, 0, 0));
        }
    }
}

void TestColorProgressBar::newBarReadsBlack()
{
    TColorProgressBar bar;
    QCOMPARE(bar.ForeColor(), clBlack);
    QCOMPARE(bar.BackColor(), clBlack);
    bar.resize(10, 4);
    bar.setPosition(50);
    const QImage image = grabImage(bar);
    QCOMPARE(image.pixel(2, 2), qRgb(0, 0, 0));
    QCOMPARE(image.pixel(7, 2), qRgb(0, 0, 0));
}

void TestColorProgressBar::systemColoursResolved()
{
    TColorProgressBar bar;
    bar.resize(10, 4);
    bar.setForeColor(clBtnShadow);
    bar.setBackColor(clBtnFace);
    bar.setPosition(50);
    const QImage image = grabImage(bar);
    const QPalette palette = QGuiApplication::palette();
    QCOMPARE(image.pixel(2, 2), palette.color(QPalette::Dark).rgb());
    QCOMPARE(image.pixel(7, 2), palette.color(QPalette::Button).rgb());
}

void TestColorProgressBar::repaintsOnlyWhenTheFillMoves()
{
    TColorProgressBar bar;
    bar.resize(100, 10);
    bar.setMax(1000);
    bar.setForeColor(clRed);
    bar.show();
    QVERIFY(QTest::qWaitForWindowExposed(&bar));
    PaintCounter counter;
    bar.installEventFilter(&counter);
    // Lets paints still pending from the showing arrive before the count starts at zero.
    QCoreApplication::processEvents();
    counter.paints = 0;

    // 10 units a pixel: positions 0..9 all fill 0 px, so nothing needs painting.
    for (int p = 0; p < 10; ++p)
        bar.setPosition(p);
    // Setting the colour it already has must not cause a paint either.
    bar.setForeColor(clRed);
    QTest::qWait(20);
    QCOMPARE(counter.paints, 0);

    // 10 of 1000 on 100 px is the first whole pixel. Each paint is awaited before the next change,
    // since Qt merges pending updates into one.
    bar.setPosition(10);
    QTRY_COMPARE(counter.paints, 1);
    bar.setBackColor(clWhite);
    QTRY_COMPARE(counter.paints, 2);
    bar.setMax(2000); // 10 → 0.5 px: the fill moves back to 0
    QTRY_COMPARE(counter.paints, 3);
}

QTEST_MAIN(TestColorProgressBar)
#include "tst_colorprogressbar.moc"
