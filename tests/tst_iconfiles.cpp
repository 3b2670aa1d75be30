// The icon theme's files that the build draws (resources/serload-icons.cpp) against the picture
// the window draws for itself: the PNGs pixel for pixel, the SVG as rendered by another painter.

#include "resources/pictures.h"

#include <QDir>
#include <QDirIterator>
#include <QPainter>
#include <QSvgRenderer>
#include <QTest>

#include <cstdlib>

namespace {

const QString kTheme = QStringLiteral(SERLOAD_ICON_THEME_DIR);

QList<int> iconSizes()
{
    QList<int> sizes;
    for (const QString &size : QStringLiteral(SERLOAD_ICON_SIZES).split(u' ', Qt::SkipEmptyParts))
        sizes << size.toInt();
    return sizes;
}

struct Difference {
    double meanChannel = 0; // mean absolute difference per channel, 0..255
    double coverage = 0;    // share of pixels whose alpha differs by more than a quarter
};

Difference compare(const QImage &a, const QImage &b)
{
    const QImage x = a.convertToFormat(QImage::Format_ARGB32);
    const QImage y = b.convertToFormat(QImage::Format_ARGB32);
    double sum = 0;
    int coverage = 0;
    for (int row = 0; row < x.height(); ++row) {
        for (int col = 0; col < x.width(); ++col) {
            const QRgb p = x.pixel(col, row), q = y.pixel(col, row);
            // Colours weighed by coverage: a transparent pixel's colour is nobody's business.
            const int ap = qAlpha(p), aq = qAlpha(q);
            sum += std::abs(qRed(p) * ap - qRed(q) * aq) / 255.0 +
                   std::abs(qGreen(p) * ap - qGreen(q) * aq) / 255.0 +
                   std::abs(qBlue(p) * ap - qBlue(q) * aq) / 255.0 + std::abs(ap - aq);
            if (std::abs(ap - aq) > 64)
                ++coverage;
        }
    }
    const double pixels = double(x.width()) * x.height();
    return {sum / (4 * pixels), coverage / pixels};
}

} // namespace

class TestIconFiles : public QObject {
    Q_OBJECT

private slots:
    void files();
    void pngs_data();
    void pngs();
    void svg_data();
    void svg();
};

// The theme folder holds one PNG per size and the SVG, and nothing else.
void TestIconFiles::files()
{
    QStringList expected{QStringLiteral("scalable/apps/serload.svg")};
    for (int size : iconSizes())
        expected << QStringLiteral("%1x%1/apps/serload.png").arg(size);
    QStringList found;
    QDirIterator it(kTheme, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        found << QDir(kTheme).relativeFilePath(it.next());
    expected.sort();
    found.sort();
    QCOMPARE(found, expected);
}

void TestIconFiles::pngs_data()
{
    QTest::addColumn<int>("size");
    for (int size : iconSizes())
        QTest::addRow("%dx%d", size, size) << size;
}

void TestIconFiles::pngs()
{
    QFETCH(int, size);
    const QImage file(QStringLiteral("%1/%2x%2/apps/serload.png").arg(kTheme).arg(size));
    QCOMPARE(file.size(), QSize(size, size));
    QVERIFY(file.hasAlphaChannel());
    QCOMPARE(file.convertToFormat(QImage::Format_ARGB32),
             applicationIcon(size).convertToFormat(QImage::Format_ARGB32));
}

void TestIconFiles::svg_data()
{
    QTest::addColumn<int>("size");
    QTest::newRow("48, a menu's size") << 48;
    QTest::newRow("256, every detail") << 256;
}

// Rendered by QSvgRenderer, the SVG looks like the drawing: same outline (the clipped fields and
// river stay on the sheet), same colours up to anti-aliasing.
void TestIconFiles::svg()
{
    QFETCH(int, size);
    QSvgRenderer renderer(kTheme + QStringLiteral("/scalable/apps/serload.svg"));
    QVERIFY(renderer.isValid());
    QCOMPARE(renderer.viewBoxF().width(), renderer.viewBoxF().height());

    QImage rendered(size, size, QImage::Format_ARGB32_Premultiplied);
    rendered.fill(Qt::transparent);
    QPainter painter(&rendered);
    renderer.render(&painter);
    painter.end();

    const Difference d = compare(rendered, applicationIcon(size));
    QVERIFY2(d.meanChannel < 1.0, qPrintable(QString::number(d.meanChannel)));
    QVERIFY2(d.coverage < 0.002, qPrintable(QString::number(d.coverage)));
}

QTEST_MAIN(TestIconFiles)
#include "tst_iconfiles.moc"
