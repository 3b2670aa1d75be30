#include "controls/gradientlabel.h"

#include <QAccessible>
#include <QApplication>
#include <QFontMetrics>
#include <QLabel>
#include <QPainter>
#include <QTest>

#include <cmath>
#include <cstdlib>

namespace {

const QString kCaption = QStringLiteral("4. Start gomb megnyomása");

QFont instructionFont()
{
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(19);
    font.setBold(true);
    return font;
}

// The instruction style of the main window.
void styleAsInstruction(TGradientLabel &label)
{
    label.setFont(instructionFont());
    label.setShadowColor(clBlack);
    label.setShadow_X_Offset(2);
    label.setShadow_Y_Offset(2);
    label.setColorStart(rgbColor(0, 128, 255));
    label.setColorEnd(rgbColor(128, 255, 255));
    label.setCaption(kCaption);
}

// start + i · (end − start) / (n + 1), nearest integer, ties to even (nearbyint's default mode).
int expectedChannel(int start, int end, int i, int n)
{
    return int(std::nearbyint(start + double(i) * (end - start) / double(n + 1)));
}

QRgb expectedGradient(TColor start, TColor end, int i, int n)
{
    return qRgb(expectedChannel(colorRed(start), colorRed(end), i, n),
                expectedChannel(colorGreen(start), colorGreen(end), i, n),
                expectedChannel(colorBlue(start), colorBlue(end), i, n));
}

QImage painted(TGradientLabel &label)
{
    return label.grab().toImage().convertToFormat(QImage::Format_ARGB32);
}

} // namespace

class TestGradientLabel : public QObject {
    Q_OBJECT

private slots:
    void sizeFollowsCaption_data();
    void sizeFollowsCaption();
    void pixels_data();
    void pixels();
    void tiesRoundToEven();
    void leavesOtherTextSmooth();
    void readAsStaticTextByCaption();
    void wholeInkInside_data();
    void wholeInkInside();
    void oneBaselinePerFont();
};

#ifndef Q_OS_UNIX
// The label takes its size from its caption's ink, and these rows measure that ink with Linux's
// fonts and FreeType's rendering. The test platforms under Wine lay text out with another engine
// than Windows' own (offscreen: FreeType with Windows' defaults); the window's rows under Wine
// show the labels whole.
constexpr char kLinuxFontRows[] = "the caption's ink and anti-aliasing are measured with Linux's "
                                  "fonts";
#endif

void TestGradientLabel::sizeFollowsCaption_data()
{
    QTest::addColumn<QString>("caption");
    QTest::addColumn<int>("shadowX");
    QTest::addColumn<int>("shadowY");

    QTest::newRow("instruction offsets (2, 2)") << kCaption << 2 << 2;
    QTest::newRow("port label offsets (3, 0)") << QStringLiteral("COM1") << 3 << 0;
    QTest::newRow("negative offsets count by their size") << kCaption << -3 << -1;
    QTest::newRow("trailing blank is measured")
        << QStringLiteral("\"ÜZMÓD\" gombot addig nyomva tartani, amíg a kijelzőn a ") << 2 << 2;
    QTest::newRow("empty caption keeps the line height") << QString() << 2 << 2;
}

void TestGradientLabel::sizeFollowsCaption()
{
#ifndef Q_OS_UNIX
    QSKIP(kLinuxFontRows);
#endif
    QFETCH(QString, caption);
    QFETCH(int, shadowX);
    QFETCH(int, shadowY);

    QWidget parent;
    TGradientLabel label(&parent);
    label.setFont(instructionFont());
    label.setShadow_X_Offset(shadowX);
    label.setShadow_Y_Offset(shadowY);
    label.setCaption(caption);
    // A designed size from a layout gives way to the caption's own.
    label.setGeometry(16, 50, 265, 26);

    const QFontMetrics metrics(instructionFont());
    const QSize expected(metrics.horizontalAdvance(caption) + std::abs(shadowX),
                         metrics.height() + std::abs(shadowY));
    // Settled before any paint.
    QCOMPARE(label.size(), expected);
    QCOMPARE(label.pos(), QPoint(16, 50));
    QCOMPARE(label.focusPolicy(), Qt::NoFocus);

    // A new font resizes it too.
    QFont bigger = instructionFont();
    bigger.setPixelSize(30);
    label.setFont(bigger);
    const QFontMetrics biggerMetrics(bigger);
    QCOMPARE(label.size(), QSize(biggerMetrics.horizontalAdvance(caption) + std::abs(shadowX),
                                 biggerMetrics.height() + std::abs(shadowY)));
}

void TestGradientLabel::pixels_data()
{
    QTest::addColumn<int>("shadowX");
    QTest::addColumn<int>("shadowY");
    QTest::addColumn<int>("modeValue");

    QTest::newRow("instruction style") << 2 << 2 << int(gmHorizontal);
    QTest::newRow("port label: shadow only sideways") << 3 << 0 << int(gmHorizontal);
    QTest::newRow("negative offsets: shadow left of and above the glyphs")
        << -2 << -1 << int(gmHorizontal);
    QTest::newRow("vertical gradient goes by rows") << 2 << 2 << int(gmVertical);
}

// Every pixel is transparent, the shadow colour, or exactly the gradient colour of its column
// (row for gmVertical): no grey edge, no colour of another column. The shadow is the glyphs moved
// by the offsets, under the glyphs.
void TestGradientLabel::pixels()
{
    QFETCH(int, shadowX);
    QFETCH(int, shadowY);
    QFETCH(int, modeValue);
    const auto mode = TGradientMode(modeValue);

    TGradientLabel label;
    styleAsInstruction(label);
    label.setShadow_X_Offset(shadowX);
    label.setShadow_Y_Offset(shadowY);
    label.setGradientMode(mode);
    const QImage image = painted(label);
    QCOMPARE(image.size(), label.size());

    const QRgb shadow = qRgb(0, 0, 0);
    const int n = mode == gmHorizontal ? image.width() : image.height();
    QImage glyph(image.size(), QImage::Format_Mono);
    glyph.fill(0);
    int glyphPixels = 0, shadowPixels = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QRgb px = image.pixel(x, y);
            if (qAlpha(px) == 0)
                continue;
            QCOMPARE(qAlpha(px), 255);
            if (px == shadow) {
                ++shadowPixels;
                continue;
            }
            const int i = mode == gmHorizontal ? x : y;
            const QRgb want = expectedGradient(label.ColorStart(), label.ColorEnd(), i, n);
            if (px != want) {
                qWarning("pixel (%d, %d) is %08x, gradient wants %08x", x, y, px, want);
                QFAIL("glyph pixel off the gradient");
            }
            glyph.setPixel(x, y, 1);
            ++glyphPixels;
        }
    }
    QVERIFY(glyphPixels > 100);
    QVERIFY(shadowPixels > 20);

    // Shadow = glyph pixels moved by the offsets, where no glyph pixel covers them.
    const QRect inside = image.rect();
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QPoint from(x - shadowX, y - shadowY);
            const bool fromGlyph = inside.contains(from) && glyph.pixelIndex(from) == 1;
            const bool isGlyph = glyph.pixelIndex(x, y) == 1;
            const bool isShadow = image.pixel(x, y) == shadow;
            if (isShadow != (fromGlyph && !isGlyph)) {
                qWarning("pixel (%d, %d): shadow %d, glyph %d pixels before", x, y, isShadow,
                         fromGlyph);
                QFAIL("shadow is not the glyphs moved by the offsets");
            }
        }
    }
}

// With end − start = (width + 1) / 2 column x gets x / 2 exactly, so every odd column is a tie:
// 0.5 -> 0, 1.5 -> 2, 2.5 -> 2. Rounding half up or truncating shows here.
void TestGradientLabel::tiesRoundToEven()
{
#ifndef Q_OS_UNIX
    QSKIP(kLinuxFontRows);
#endif
    TGradientLabel label;
    styleAsInstruction(label);
    label.setCaption(QStringLiteral("IIIIIIIIIIIIIIIIIIIIIIIIIIIIIIIIII"));
    if ((label.width() + 1) % 2 != 0)
        label.setShadow_X_Offset(label.Shadow_X_Offset() + 1);
    const int w = label.width();
    QVERIFY((w + 1) % 2 == 0 && (w + 1) / 2 <= 255);
    label.setColorStart(rgbColor(0, 0, 0));
    label.setColorEnd(rgbColor((w + 1) / 2, 0, 0));
    label.setShadowColor(rgbColor(0, 0, 255));

    const QImage image = painted(label);
    int tiesSeen = 0;
    for (int x = 1; x < image.width(); x += 2) {
        for (int y = 0; y < image.height(); ++y) {
            const QRgb px = image.pixel(x, y);
            if (qAlpha(px) == 0 || px == qRgb(0, 0, 255))
                continue;
            const int half = x / 2; // x / 2 = half + 0.5
            QCOMPARE(qRed(px), half % 2 == 0 ? half : half + 1);
            ++tiesSeen;
            break;
        }
    }
    QVERIFY(tiesSeen > 10);
}

// Painting a gradient label must not switch anything outside it: the application font keeps its
// anti-aliasing and ordinary text painted afterwards still has soft edges.
void TestGradientLabel::leavesOtherTextSmooth()
{
#ifndef Q_OS_UNIX
    QSKIP(kLinuxFontRows);
#endif
    const QFont appFontBefore = QApplication::font();

    QWidget window;
    window.resize(700, 80);
    TGradientLabel label(&window);
    styleAsInstruction(label);
    QLabel plain(QStringLiteral("Nem töltött be IMG fájlt!"), &window);
    plain.setFont(instructionFont());
    plain.move(0, 40);
    plain.adjustSize();

    QVERIFY(!painted(label).isNull());
    QCOMPARE(QApplication::font(), appFontBefore);
    QCOMPARE(QApplication::font().styleStrategy(), appFontBefore.styleStrategy());
    QVERIFY(!(label.font().styleStrategy() & QFont::NoAntialias));

    const QImage text = plain.grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QRgb background = text.pixel(0, 0);
    const QRgb ink = plain.palette().color(QPalette::WindowText).rgb();
    int softEdges = 0;
    for (int y = 0; y < text.height(); ++y) {
        for (int x = 0; x < text.width(); ++x) {
            const QRgb px = text.pixel(x, y);
            softEdges += px != background && px != ink;
        }
    }
    QVERIFY2(softEdges > 50, "ordinary text lost its anti-aliasing");
}

void TestGradientLabel::readAsStaticTextByCaption()
{
    QWidget window;
    auto *label = new TGradientLabel(&window);
    label->setCaption(kCaption);
    QAccessibleInterface *face = QAccessible::queryAccessibleInterface(label);
    QVERIFY(face);
    QCOMPARE(face->role(), QAccessible::StaticText);
    QCOMPARE(face->text(QAccessible::Name), kCaption);
    // A new caption is read, not the first one.
    label->setCaption(QStringLiteral("COM3"));
    QCOMPARE(face->text(QAccessible::Name), QStringLiteral("COM3"));
}

void TestGradientLabel::wholeInkInside_data()
{
    QTest::addColumn<QString>("family");
    QTest::addColumn<QString>("caption");

    QTest::newRow("accents of capitals above the font's ascent are not cut off")
        << "FreeSans" << QStringLiteral("\"ÜZMÓD\" ŐŰ");
    QTest::newRow("a font whose line covers its accents")
        << "DejaVu Sans" << QStringLiteral("\"ÜZMÓD\" ŐŰ");
    QTest::newRow("descenders are not cut off") << "FreeSans" << QStringLiteral("gyp jÁ");
}

// Every pixel of the caption's glyphs, as the font draws them with room all round, is in the
// label.
void TestGradientLabel::wholeInkInside()
{
    QFETCH(QString, family);
    QFETCH(QString, caption);

    QFont font(family);
    font.setPixelSize(19);
    font.setBold(true);
    font.setStyleStrategy(QFont::NoAntialias);

    QImage free(400, 100, QImage::Format_ARGB32_Premultiplied);
    free.fill(Qt::transparent);
    {
        QPainter p(&free);
        p.setFont(font);
        p.setPen(Qt::white);
        p.drawText(20, 60, caption);
    }
    const auto inkPixels = [](const QImage &image) {
        int n = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                n += qAlpha(image.pixel(x, y)) >= 128;
        return n;
    };

    QWidget parent;
    TGradientLabel label(&parent);
    label.setFont(font);
    // No shadow offset: the shadow lies under the glyphs, so what is painted is the glyphs.
    label.setShadow_X_Offset(0);
    label.setShadow_Y_Offset(0);
    label.setCaption(caption);
    const QImage image = label.renderCaption();
    QCOMPARE(image.size(), label.size());
    QVERIFY(inkPixels(free) > 0);
    QCOMPARE(inkPixels(image), inkPixels(free));
}

// Lines set one under the other stand evenly whether or not a line has accented capitals.
void TestGradientLabel::oneBaselinePerFont()
{
    QFont font(QStringLiteral("FreeSans"));
    font.setPixelSize(19);
    font.setBold(true);
    const auto lastInkRow = [](const QImage &image) {
        for (int y = image.height() - 1; y >= 0; --y)
            for (int x = 0; x < image.width(); ++x)
                if (qAlpha(image.pixel(x, y)) > 0)
                    return y;
        return -1;
    };
    QWidget parent;
    TGradientLabel plain(&parent), accented(&parent);
    for (TGradientLabel *label : {&plain, &accented}) {
        label->setFont(font);
        label->setShadow_X_Offset(0);
        label->setShadow_Y_Offset(0);
    }
    plain.setCaption(QStringLiteral("\"TERKEP FRISSITES\""));
    accented.setCaption(QStringLiteral("\"ÜZMÓD\""));
    QCOMPARE(plain.height(), accented.height());
    QCOMPARE(lastInkRow(plain.renderCaption()), lastInkRow(accented.renderCaption()));
}

QTEST_MAIN(TestGradientLabel)
#include "tst_gradientlabel.moc"
