#include "resources/pictures.h"

#include <QGuiApplication>
#include <QTest>

namespace {

bool opaque(const QImage &image)
{
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < argb.height(); ++y)
        for (int x = 0; x < argb.width(); ++x)
            if (qAlpha(argb.pixel(x, y)) != 255)
                return false;
    return true;
}

// Mean brightness of a rectangle.
double brightness(const QImage &image, const QRect &r)
{
    double sum = 0;
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            sum += qGray(image.pixel(x, y));
    return sum / (r.width() * r.height());
}

QRect cell(int index)
{
    return QRect(index * kPatternCellWidth, 0, kPatternCellWidth, kPatternCellHeight);
}

} // namespace

class TestPictures : public QObject {
    Q_OBJECT

private slots:
    void strips_data();
    void strips();
    void icons();
    void deterministic();
};

void TestPictures::strips_data()
{
    QTest::addColumn<int>("pattern");
    QTest::newRow("PATTERN1, blue") << 1;
    QTest::newRow("PATTERN2, green marble") << 2;
}

// Size, opacity and the three looks: raised (lit from the top), sunken (lit from the bottom),
// hot (brighter in the middle than the normal face).
void TestPictures::strips()
{
    QFETCH(int, pattern);
    const QImage strip = patternStrip(pattern);
    QCOMPARE(strip.size(), QSize(540, 60));
    QVERIFY(opaque(strip));

    const QRect topEdge(10, 0, 160, 2), bottomEdge(10, 58, 160, 2);
    const QImage normal = strip.copy(cell(0)), pressed = strip.copy(cell(1)),
                 hot = strip.copy(cell(2));
    QVERIFY(brightness(normal, topEdge) > brightness(normal, bottomEdge) + 40);
    QVERIFY(brightness(pressed, bottomEdge) > brightness(pressed, topEdge) + 40);
    QVERIFY(brightness(hot, topEdge) > brightness(hot, bottomEdge) + 40);
    const QRect middle(70, 22, 40, 16);
    QVERIFY(brightness(hot, middle) > brightness(normal, middle) + 30);

    // The glow's colour: cyan on the blue strip, green on the marble one.
    const QColor glow = hot.pixelColor(90, 30);
    if (pattern == 1)
        QVERIFY(glow.green() > 200 && glow.blue() > 200 && glow.red() < glow.green());
    else
        QVERIFY(glow.green() > 200 && glow.green() > glow.red() && glow.green() > glow.blue());

    QVERIFY(patternStrip(3).isNull());
    QVERIFY(patternStrip(0).isNull());
}

void TestPictures::icons()
{
    const QImage flame = flameIcon();
    QCOMPARE(flame.size(), QSize(32, 32));
    // Transparent around the flame (the button leaves that out), solid inside it.
    QCOMPARE(qAlpha(flame.pixel(0, 31)), 0);
    QCOMPARE(qAlpha(flame.pixel(0, 0)), 0);
    QCOMPARE(qAlpha(flame.pixel(16, 24)), 255);

    for (int size : {16, 32, 48, 256}) {
        const QImage icon = applicationIcon(size);
        QCOMPARE(icon.size(), QSize(size, size));
        QCOMPARE(qAlpha(icon.pixel(size / 2, size / 2)), 255);
    }
    QVERIFY(applicationIcon(0).isNull());
    QVERIFY(applicationIconSet().availableSizes().contains(QSize(32, 32)));
}

// Drawn afresh, every picture comes out pixel for pixel the same: the marble's noise is seeded.
void TestPictures::deterministic()
{
    for (int pattern : {1, 2}) {
        const QImage again = drawPatternStrip(pattern);
        QCOMPARE(again, patternStrip(pattern));
        QCOMPARE(drawPatternStrip(pattern), again);
    }
    QCOMPARE(applicationIcon(48), applicationIcon(48));
}

QTEST_MAIN(TestPictures)
#include "tst_pictures.moc"
