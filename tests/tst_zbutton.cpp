/*
 * Drives a picture button with simulated mouse, key and help events, then judges it by grabbing
 * its face and comparing pixels, or by counting its clicked signals. Each test builds its own
 * fixture: a shown, active window with a line edit and a button whose state picture is three flat
 * colours, so one pixel near a corner tells which state was painted. The caption is found by
 * counting pixels of an exact colour or by looking for columns that differ from the face. The
 * pointer and the held mouse button outlive a fixture, so the fixture parks the pointer and tests
 * that press also release.
 */
#include "controls/zbutton.h"

#include <QApplication>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <QToolTip>

namespace {

// A strip of three flat colours, so the state picture can be read off any pixel of the face.
const QColor kNormal(200, 0, 0);
const QColor kPressed(0, 160, 0);
const QColor kHot(0, 0, 220);

// The strip holds three pictures of 180 x 60 side by side, in the order normal, pressed, hot:
// columns 0..179, 180..359 and 360..539.
QImage flatStrip()
{
    QImage strip(540, 60, QImage::Format_RGB32);
    // The whole strip starts as the normal colour, so the loops below need to paint only the other
    // two thirds.
    strip.fill(kNormal);
    for (int y = 0; y < 60; ++y) {
        for (int x = 180; x < 360; ++x)
            strip.setPixelColor(x, y, kPressed);
        for (int x = 360; x < 540; ++x)
            strip.setPixelColor(x, y, kHot);
    }
    return strip;
}

// Shared by the fixture and by the bearing measured in pictureOnTheLeft(), which would no longer
// match the painted caption if the two fonts differed.
QFont buttonFont()
{
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(13);
    font.setBold(true);
    return font;
}

// A shown window with a line edit (for focus to come from) and a button in the button style.
struct Fixture {
    // Declared before the pointers, because their initialisers pass its address as the parent. The
    // window deletes both children, so the fixture has no destructor.
    QWidget window;
    QLineEdit *edit = new QLineEdit(&window);
    TZButton *button = new TZButton(&window);

    explicit Fixture(QSize size = QSize(105, 57))
    {
        window.resize(400, 200);
        edit->setGeometry(5, 5, 100, 21);
        button->setGeometry(QRect(QPoint(150, 60), size));
        button->setFont(buttonFont());
        button->setFontColor(clYellow);
        button->setPattern(flatStrip());
        button->setCaption(QStringLiteral("Bezárás"));
        window.show();
        window.activateWindow();
        // The focus set below and the key events of click() need an active window, so the fixture
        // waits for the window system to grant it.
        QVERIFY(QTest::qWaitForWindowActive(&window));
        edit->setFocus();
        // Start with the pointer on the window, off the button: a window shown under a pointer
        // left there by an earlier test would otherwise begin hot.
        QTest::mouseMove(&window, kAway);
    }

    // Paints the button as it is now into a fresh image. The fixed format without alpha lets its
    // pixels be compared with plain opaque colours.
    QImage face() const { return button->grab().toImage().convertToFormat(QImage::Format_RGB32); }
    QPoint centre() const { return button->rect().center(); }
    // In the button's own coordinates: with the button at (150, 60) this is (120, 70) on the
    // window.
    QPoint outside() const { return QPoint(-30, 10); } // on the window, left of the button
    static constexpr QPoint kAway{5, 150};
};

// Only exact matches count. Smoothed glyph edges are blends and drop out, which is why callers ask
// for more than 10 pixels and not for an exact number.
int countColour(const QImage &image, const QColor &colour)
{
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            n += image.pixelColor(x, y) == colour;
    return n;
}

// Columns of the image holding pixels that are neither the face colour nor inside `skip`.
QPair<int, int> inkColumns(const QImage &image, const QColor &face, const QRect &skip = {})
{
    // Start values for an image without ink: a width of 105 then gives {105, -1}, and a caller's
    // check that first is less than last fails.
    int first = image.width(), last = -1;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (skip.contains(x, y) || image.pixelColor(x, y) == face)
                continue;
            first = std::min(first, x);
            last = std::max(last, x);
        }
    }
    return {first, last};
}

} // namespace

// Qt Test runs each private slot as a test, and a slot with a _data twin once for every row the
// twin adds.
class TestZButton : public QObject {
    Q_OBJECT

private slots:
    void statePicture_data();
    void statePicture();
    void disabledLook_data();
    void disabledLook();
    void click_data();
    void click();
    void pressTakesFocus();
    void pictureOnTheLeft_data();
    void pictureOnTheLeft();
    void captionCentredWithoutPicture();
    void twoLineToolTip();
};

void TestZButton::statePicture_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<bool>("changeFocused");
    QTest::addColumn<QColor>("face");
    QTest::addColumn<QColor>("caption");

    // The two colours a live caption can have. statePicture() expects the row's colour and demands
    // that the other is absent.
    const QColor yellow(255, 255, 0), black(0, 0, 0);
    QTest::newRow("untouched: normal") << "none" << true << kNormal << yellow;
    QTest::newRow("pointer over: hot, black caption") << "hover" << true << kHot << black;
    QTest::newRow("pointer gone again: normal") << "hover-leave" << true << kNormal << yellow;
    // With ChangeFocused off the pointer changes neither the picture nor the caption colour.
    QTest::newRow("hot picture only with ChangeFocused") << "hover" << false << kNormal << yellow;
    QTest::newRow("held down inside: pressed") << "press" << true << kPressed << yellow;
    QTest::newRow("held down, dragged out: normal") << "press-out" << true << kNormal << yellow;
    QTest::newRow("dragged back in: pressed again") << "press-out-in" << true << kPressed << yellow;
    // The pointer is still over the button after the release, so the face goes to hot and not back
    // to normal.
    QTest::newRow("released inside: hot again") << "click" << true << kHot << black;
}

void TestZButton::statePicture()
{
    QFETCH(QString, action);
    QFETCH(bool, changeFocused);
    QFETCH(QColor, face);
    QFETCH(QColor, caption);

    Fixture f;
    f.button->setChangeFocused(changeFocused);
    const QPoint in = f.centre();
    // The prefix covers both hover rows; the action "none" matches no branch and leaves the button
    // as the fixture set it up.
    if (action.startsWith(QLatin1String("hover"))) {
        QTest::mouseMove(f.button, in);
        if (action == QLatin1String("hover-leave"))
            QTest::mouseMove(&f.window, Fixture::kAway);
    } else if (action.startsWith(QLatin1String("press"))) {
        QTest::mouseMove(f.button, in);
        QTest::mousePress(f.button, Qt::LeftButton, {}, in);
        // Matches "press-out" and "press-out-in"; only the second also ends in "-in" and brings
        // the pointer back with the button still held.
        if (action.contains(QLatin1String("out")))
            QTest::mouseMove(f.button, f.outside());
        if (action.endsWith(QLatin1String("-in")))
            QTest::mouseMove(f.button, in);
    } else if (action == QLatin1String("click")) {
        QTest::mouseMove(f.button, in);
        QTest::mouseClick(f.button, Qt::LeftButton, {}, in);
    }

    const QImage image = f.face();
    QCOMPARE(image.pixelColor(3, 3), face);
    // The opposite corner, (101, 53) on the 105 x 57 face, shows that the picture fills the whole
    // button.
    QCOMPARE(image.pixelColor(image.width() - 4, image.height() - 4), face);
    QVERIFY2(countColour(image, caption) > 10, "caption not drawn in the expected colour");
    // A black caption must leave no yellow pixel and a yellow one no black pixel, so a caption
    // painted twice or in a mix of states fails.
    const QColor other = caption == QColor(0, 0, 0) ? QColor(255, 255, 0) : QColor(0, 0, 0);
    QCOMPARE(countColour(image, other), 0);

    QTest::mouseRelease(f.button, Qt::LeftButton, {}, in); // leave no button held for the next row
}

void TestZButton::disabledLook_data()
{
    QTest::addColumn<bool>("hover");

    QTest::newRow("disabled: washed-out normal picture, engraved grey caption") << false;
    QTest::newRow("disabled under the pointer: never hot") << true;
}

void TestZButton::disabledLook()
{
    QFETCH(bool, hover);

    Fixture f;
    f.button->setEnabled(false);
    if (hover)
        QTest::mouseMove(f.button, f.centre());
    const QImage image = f.face();
    const QColor face = resolvedColor(clBtnFace).toRgb();
    // Halfway between the normal picture and the button face: a face of (240, 240, 240) would give
    // (220, 120, 120).
    const QColor washed((kNormal.red() + face.red()) / 2, (kNormal.green() + face.green()) / 2,
                        (kNormal.blue() + face.blue()) / 2);
    const QColor corner = image.pixelColor(3, 3);
    // Each channel may be off by 2, which leaves room for rounding in the blend.
    QVERIFY2(qAbs(corner.red() - washed.red()) <= 2 && qAbs(corner.green() - washed.green()) <= 2 &&
                 qAbs(corner.blue() - washed.blue()) <= 2,
             qPrintable(corner.name()));
    // By value: the palette's colour may carry another colour model than a pixel read back.
    QVERIFY2(countColour(image, QColor(TZButton::disabledCaptionColor().rgb())) > 10,
             "caption not grey");
    QVERIFY2(countColour(image, QColor(resolvedColor(clBtnHighlight).rgb())) > 10,
             "caption not engraved");
    // Neither colour of a live caption may remain.
    QCOMPARE(countColour(image, QColor(255, 255, 0)), 0);
    QCOMPARE(countColour(image, QColor(0, 0, 0)), 0);

    // Enabled again under the pointer, it is a live button once more.
    QSignalSpy spy(f.button, &QAbstractButton::clicked);
    QTest::mouseClick(f.button, Qt::LeftButton, {}, f.centre());
    // The same spy counts on through both clicks, so the 1 below comes from the click after
    // enabling alone.
    QCOMPARE(spy.count(), 0);
    f.button->setEnabled(true);
    QTest::mouseClick(f.button, Qt::LeftButton, {}, f.centre());
    QCOMPARE(spy.count(), 1);
}

void TestZButton::click_data()
{
    QTest::addColumn<QString>("gesture");
    QTest::addColumn<int>("clicks");

    QTest::newRow("press and release inside") << "click" << 1;
    QTest::newRow("released outside after dragging out") << "drag-out" << 0;
    QTest::newRow("dragged out and back in, released inside") << "drag-out-in" << 1;
    QTest::newRow("right button") << "right" << 0;
    QTest::newRow("release inside without a press on it") << "release-only" << 0;
    QTest::newRow("Enter while focused") << "enter" << 1;
    QTest::newRow("Return while focused") << "return" << 1;
    QTest::newRow("other key while focused") << "key-a" << 0;
}

void TestZButton::click()
{
    QFETCH(QString, gesture);
    QFETCH(int, clicks);

    Fixture f;
    QSignalSpy spy(f.button, &QAbstractButton::clicked);
    const QPoint in = f.centre();
    if (gesture == QLatin1String("click")) {
        QTest::mouseClick(f.button, Qt::LeftButton, {}, in);
    } else if (gesture.startsWith(QLatin1String("drag-out"))) {
        QTest::mousePress(f.button, Qt::LeftButton, {}, in);
        QTest::mouseMove(f.button, f.outside());
        // True for "drag-out-in" only. The release must then be sent at the place the pointer was
        // last moved to.
        const bool back = gesture.endsWith(QLatin1String("-in"));
        if (back)
            QTest::mouseMove(f.button, in);
        QTest::mouseRelease(f.button, Qt::LeftButton, {}, back ? in : f.outside());
    } else if (gesture == QLatin1String("right")) {
        QTest::mouseClick(f.button, Qt::RightButton, {}, in);
    } else if (gesture == QLatin1String("release-only")) {
        QTest::mouseRelease(f.button, Qt::LeftButton, {}, in);
    } else {
        // Focus is set directly, so the key rows do not depend on a click that would itself be
        // counted.
        f.button->setFocus();
        QVERIFY(f.button->hasFocus());
        const Qt::Key key = gesture == QLatin1String("enter")    ? Qt::Key_Enter
                            : gesture == QLatin1String("return") ? Qt::Key_Return
                                                                 : Qt::Key_A;
        QTest::keyClick(f.button, key);
    }
    QCOMPARE(spy.count(), clicks);
}

void TestZButton::pressTakesFocus()
{
    Fixture f;
    QVERIFY(f.edit->hasFocus());
    // Checked before the release: focus moves on the press, not on the finished click.
    QTest::mousePress(f.button, Qt::LeftButton, {}, f.centre());
    QVERIFY(f.button->hasFocus());
    QTest::mouseRelease(f.button, Qt::LeftButton, {}, f.centre());
    // A click shows no focus mark (tests/tst_focusmarks.cpp): focused, the button paints exactly
    // as unfocused.
    QTest::mouseMove(&f.window, Fixture::kAway);
    const QImage focused = f.face();
    f.edit->setFocus();
    QCOMPARE(f.face(), focused);
}

void TestZButton::pictureOnTheLeft_data()
{
    QTest::addColumn<bool>("alpha");

    QTest::newRow("background by the bottom-left colour") << false;
    QTest::newRow("background by the alpha channel") << true;
}

// The Start button: a 32 x 32 picture 60 px from the left edge, vertically centred, its
// background left out, and the caption starting 2 px right of it.
void TestZButton::pictureOnTheLeft()
{
    QFETCH(bool, alpha);

    // Two ways to mark the same background: an opaque magenta that also fills the bottom-left
    // pixel, or full transparency.
    QImage picture(32, 32, alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    picture.fill(alpha ? QColor(Qt::transparent) : QColor(255, 0, 255));
    for (int y = 8; y < 24; ++y)
        for (int x = 8; x < 24; ++x)
            picture.setPixelColor(x, y, QColor(0, 0, 0));

    Fixture f(QSize(177, 56));
    f.button->setCaption(QStringLiteral("Start"));
    f.button->setPicture(picture);
    f.button->setPictureOnCanvas(TZButton::pocLeft);
    f.button->setPictDistFromEdge(60);

    const QImage image = f.face();
    // For a height of 56 the top is (56 - 32) / 2 = 12, so the picture covers (60, 12) to (91, 43)
    // and its black square (68, 20) to (83, 35).
    const QRect placed(60, (56 - 32) / 2, 32, 32);
    // The black square lands where it should; around it the face shows through.
    QCOMPARE(image.pixelColor(placed.topLeft() + QPoint(8, 8)), QColor(0, 0, 0));
    QCOMPARE(image.pixelColor(placed.topLeft() + QPoint(23, 23)), QColor(0, 0, 0));
    // One pixel left of the square, and in the next line one below it: a picture shifted or scaled
    // by a single pixel fails here.
    QCOMPARE(image.pixelColor(placed.topLeft() + QPoint(7, 8)), kNormal);
    QCOMPARE(image.pixelColor(placed.topLeft() + QPoint(8, 24)), kNormal);
    QCOMPARE(image.pixelColor(placed.topLeft()), kNormal);
    QCOMPARE(image.pixelColor(placed.bottomRight()), kNormal);

#ifdef Q_OS_UNIX
    // The caption's ink starts 2 px right of the picture (plus the glyph's own bearing), as
    // Linux's fonts draw it; the test platform under Wine draws glyphs a pixel otherwise.
    const auto [first, last] = inkColumns(image, kNormal, placed);
    // QRect::right() is the last column inside, 91 here, so the first column after the picture is
    // 92 and the caption starts at 94.
    const int start = placed.right() + 1 + 2;
    const int bearing = QFontMetrics(buttonFont()).leftBearing(QLatin1Char('S'));
    // A negative bearing counts as 0, and one more column is allowed: with a bearing of 1 the ink
    // may start at 94, 95 or 96.
    QVERIFY2(first >= start && first <= start + std::max(bearing, 0) + 1,
             qPrintable(QStringLiteral("caption ink starts at %1").arg(first)));
    QVERIFY(last > first);
#endif
}

void TestZButton::captionCentredWithoutPicture()
{
    Fixture f;
    const QImage image = f.face();
    const auto [first, last] = inkColumns(image, kNormal);
    QVERIFY(first < last);
    // Empty columns on each side: on a width of 105, ink from 20 to 84 gives 20 and 105 - 1 - 84 =
    // 20.
    const int leftMargin = first, rightMargin = image.width() - 1 - last;
    QVERIFY2(std::abs(leftMargin - rightMargin) <= 2,
             qPrintable(QStringLiteral("margins %1 and %2").arg(leftMargin).arg(rightMargin)));
}

// The browse button's tip is written with a CR LF between its two lines.
void TestZButton::twoLineToolTip()
{
    Fixture f;
    const QString first = QStringLiteral("     Kérem válassza ki a ");
    const QString second = QStringLiteral("TOVK fájl mentésének helyét!");
    f.button->setToolTip(first + QStringLiteral("\r\n") + second);

    // Sent straight to the button, so the test need not wait out the hover delay of a real
    // tooltip.
    QHelpEvent help(QEvent::ToolTip, f.centre(), f.button->mapToGlobal(f.centre()));
    QApplication::sendEvent(f.button, &help);
    QTRY_VERIFY(QToolTip::isVisible());
    // The CR must be gone and the leading spaces kept.
    QCOMPARE(QToolTip::text(), first + QLatin1Char('\n') + second);
    QToolTip::hideText();
}

// Creates the QApplication the widgets need, then runs the slots. The moc output is included below
// because the class is declared in this source file.
QTEST_MAIN(TestZButton)
#include "tst_zbutton.moc"
