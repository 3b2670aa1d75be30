// Focus marks on the painted buttons (TZButton, TBitBtn): hidden until the keyboard moves about,
// then a dotted rectangle inside the edge of the focused button only.

#include "controls/focusmarks.h"
#include "controls/zbutton.h"
#include "dialogs/bitbtn.h"
#include "resources/pictures.h"

#include <QApplication>
#include <QLineEdit>
#include <QTest>

namespace {

enum class Kind { ZButton, BitBtn };

QImage look(QWidget *widget)
{
    return widget->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

// The pixels where two looks of one widget differ.
QList<QPoint> differences(const QImage &a, const QImage &b)
{
    QList<QPoint> out;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if (a.pixel(x, y) != b.pixel(x, y))
                out.append(QPoint(x, y));
    return out;
}

// Empty when `dots` is a dotted rectangle outline at least `inset` pixels inside `size`: no two
// dots side by side, every dot on the outline of the rectangle they span, and on each side of it.
QString dottedRectangleFault(const QList<QPoint> &dots, QSize size, int inset)
{
    if (dots.isEmpty())
        return QStringLiteral("no mark");
    QRect span;
    for (const QPoint &p : dots)
        span |= QRect(p, QSize(1, 1));
    if (!QRect(QPoint(0, 0), size).adjusted(inset, inset, -inset, -inset).contains(span))
        return QStringLiteral("mark at (%1, %2, %3 x %4), not inside the edge")
            .arg(span.x())
            .arg(span.y())
            .arg(span.width())
            .arg(span.height());
    if (span.width() < size.width() / 2 || span.height() < size.height() / 2)
        return QStringLiteral("mark only %1 x %2").arg(span.width()).arg(span.height());
    int perSide[4] = {};
    for (const QPoint &p : dots) {
        const bool left = p.x() == span.left(), right = p.x() == span.right();
        const bool top = p.y() == span.top(), bottom = p.y() == span.bottom();
        if (!left && !right && !top && !bottom)
            return QStringLiteral("(%1, %2) is off the outline").arg(p.x()).arg(p.y());
        perSide[0] += left, perSide[1] += right, perSide[2] += top, perSide[3] += bottom;
        if (dots.contains(p + QPoint(1, 0)) || dots.contains(p + QPoint(0, 1)))
            return QStringLiteral("(%1, %2) has a neighbour: not dotted").arg(p.x()).arg(p.y());
    }
    for (int side : perSide)
        if (side < 3)
            return QStringLiteral("a side of the outline has almost no dots");
    return {};
}

// A window with a line edit, where the focus starts, and two buttons of one kind after it in the
// tab order, the first one focused.
struct Fixture {
    QWidget window;
    QLineEdit *edit = new QLineEdit(&window);
    QAbstractButton *first = nullptr;
    QAbstractButton *second = nullptr;
    QImage plainFirst, plainSecond; // unfocused

    explicit Fixture(Kind kind)
    {
        window.resize(400, 200);
        edit->setGeometry(5, 5, 100, 21);
        first = make(kind, QStringLiteral("&Egyik"));
        second = make(kind, QStringLiteral("&Másik"));
        const QSize size = kind == Kind::ZButton ? QSize(105, 57) : QSize(75, TBitBtn::kHeight);
        first->setGeometry(QRect(QPoint(20, 60), size));
        second->setGeometry(QRect(QPoint(200, 60), size));
        window.show();
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        edit->setFocus();
        // Off the buttons, so that neither is hot.
        QTest::mouseMove(&window, QPoint(5, 150));
        plainFirst = look(first);
        plainSecond = look(second);
        first->setFocus();
        QVERIFY(first->hasFocus());
    }

    QAbstractButton *make(Kind kind, const QString &caption)
    {
        if (kind == Kind::BitBtn) {
            auto *button = new TBitBtn(&window);
            button->setText(caption);
            return button;
        }
        // A main window button: yellow caption on the first pattern.
        auto *button = new TZButton(&window);
        button->setFontColor(clYellow);
        button->setPattern(patternStrip(1));
        button->setCaption(caption);
        return button;
    }
};

// Counts the paints a widget gets.
class PaintCounter : public QObject {
public:
    int paints = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        paints += event->type() == QEvent::Paint;
        return false;
    }
};

} // namespace

Q_DECLARE_METATYPE(Kind)

class TestFocusMarks : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void onlyTheFocusedButtonShowsTheMark_data();
    void onlyTheFocusedButtonShowsTheMark();
    void whatShowsTheMarks_data();
    void whatShowsTheMarks();
    void markAppearsWithoutFocusChange();
};

void TestFocusMarks::init()
{
    QVERIFY(!TFocusMarks::shown());
}

void TestFocusMarks::cleanup()
{
    TFocusMarks::setShown(false);
}

void TestFocusMarks::onlyTheFocusedButtonShowsTheMark_data()
{
    QTest::addColumn<Kind>("kind");
    QTest::addColumn<int>("inset"); // the least distance of the mark from the edge
    // The pattern buttons had no focus mark: focused by a click or at start, they look unfocused.
    QTest::newRow("pattern button") << Kind::ZButton << 3;
    // Inside the heavy frame and the two-pixel raised edge.
    QTest::newRow("dialog button") << Kind::BitBtn << 4;
}

void TestFocusMarks::onlyTheFocusedButtonShowsTheMark()
{
    QFETCH(Kind, kind);
    QFETCH(int, inset);
    Fixture f(kind);

    // Focused before any key: no mark.
    const QImage focusedFirst = look(f.first);
    if (kind == Kind::ZButton)
        QCOMPARE(focusedFirst, f.plainFirst);

    QTest::keyClick(f.first, Qt::Key_Tab);
    QVERIFY(f.second->hasFocus());
    QVERIFY(TFocusMarks::shown());
    const QImage marked = look(f.second);
    QCOMPARE(look(f.first), f.plainFirst);

    // The same focused button with the marks hidden again: what the mark adds is a dotted
    // rectangle inside the edge.
    TFocusMarks::setShown(false);
    const QImage unmarked = look(f.second);
    if (kind == Kind::ZButton)
        QCOMPARE(unmarked, f.plainSecond);
    const QString fault = dottedRectangleFault(differences(marked, unmarked), marked.size(), inset);
    QVERIFY2(fault.isEmpty(), qPrintable(fault));
}

void TestFocusMarks::whatShowsTheMarks_data()
{
    QTest::addColumn<Kind>("kind");
    QTest::addColumn<QString>("gesture");
    QTest::addColumn<bool>("shows");

    for (const Kind kind : {Kind::ZButton, Kind::BitBtn}) {
        const char *name = kind == Kind::ZButton ? "pattern button: " : "dialog button: ";
        const auto row = [&](const char *gesture, bool shows) {
            QTest::addRow("%s%s", name, gesture) << kind << QString::fromLatin1(gesture) << shows;
        };
        row("click", false);
        row("letter", false);
        row("tab", true);
        row("backtab", true);
        row("left", true);
        row("right", true);
        row("up", true);
        row("down", true);
    }
}

void TestFocusMarks::whatShowsTheMarks()
{
    QFETCH(Kind, kind);
    QFETCH(QString, gesture);
    QFETCH(bool, shows);
    Fixture f(kind);

    static const QMap<QString, Qt::Key> keys = {
        {QStringLiteral("letter"), Qt::Key_X},        {QStringLiteral("tab"), Qt::Key_Tab},
        {QStringLiteral("backtab"), Qt::Key_Backtab}, {QStringLiteral("left"), Qt::Key_Left},
        {QStringLiteral("right"), Qt::Key_Right},     {QStringLiteral("up"), Qt::Key_Up},
        {QStringLiteral("down"), Qt::Key_Down}};
    if (gesture == QLatin1String("click")) {
        QTest::mouseClick(f.second, Qt::LeftButton, {}, f.second->rect().center());
        QTest::mouseMove(&f.window, QPoint(5, 150));
        QVERIFY(f.second->hasFocus());
    } else {
        QTest::keyClick(f.first, keys.value(gesture));
    }
    QCOMPARE(TFocusMarks::shown(), shows);

    QWidget *focused = QApplication::focusWidget();
    QVERIFY(focused);
    const QImage after = look(focused);
    TFocusMarks::setShown(false);
    QCOMPARE(after != look(focused), shows && qobject_cast<QAbstractButton *>(focused));
}

// Shown by a key that moves no focus (or one pressed in another window), the marks appear on the
// focused button at once: it repaints by itself.
void TestFocusMarks::markAppearsWithoutFocusChange()
{
    Fixture f(Kind::ZButton);
    f.first->repaint();
    QCoreApplication::processEvents();
    PaintCounter counter;
    f.first->installEventFilter(&counter);
    TFocusMarks::setShown(true);
    QVERIFY(f.first->hasFocus());
    QTRY_VERIFY(counter.paints > 0);
}

QTEST_MAIN(TestFocusMarks)
#include "tst_focusmarks.moc"
