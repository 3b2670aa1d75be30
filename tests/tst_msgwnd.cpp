// The message dialog: ShowMsgForm's layout rule, the button kinds, keys, focus and the icon box.

#include "dialogs/msgdialogs.h"
#include "dialogs/msgicons.h"
#include "dialogs/msgwnd.h"

#include <QApplication>
#include <QLabel>
#include <QSet>
#include <QTest>
#include <QTimer>
#include <stdexcept>

namespace {

// Sets the answerer for one test and restores the modal path afterwards.
class AnswererScope {
public:
    // The exchange happens in the initialiser: setMsgFormAnswerer installs the new answerer and
    // hands back the one it displaced, which is all that has to be kept for the way back.
    explicit AnswererScope(MsgFormAnswerer answerer)
        : m_previous(setMsgFormAnswerer(std::move(answerer)))
    {
    }
    // Runs on each way out of a test, including the early return of a failed check and an
    // exception. The answerers capture the test's locals by reference, so declare the scope after
    // those locals: it is then destroyed first and no installed answerer outlives what it refers
    // to.
    ~AnswererScope() { setMsgFormAnswerer(std::move(m_previous)); }
    // A copy would put the previous answerer back a second time, possibly over one installed
    // since.
    AnswererScope(const AnswererScope &) = delete;
    AnswererScope &operator=(const AnswererScope &) = delete;

private:
    MsgFormAnswerer m_previous;
};

// Measures in the dialog's own font, so the expected button widths follow whatever font the
// machine provides. This overload gives '&' no special meaning: the accelerator mark is counted as
// a character of the caption.
int captionWidth(const QString &caption)
{
    return QFontMetrics(TMsgForm::dialogFont()).horizontalAdvance(caption);
}

// Shows the form as the modal loop would and lets it paint once.
void showAndPaint(TMsgForm &form)
{
    form.show();
    // A failed check returns from this helper only. The test is marked as failed, but the calling
    // answerer carries on with its own steps.
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    form.pboxIcon->repaint();
}

// topLevelWidgets() lists hidden windows too, so a form that was closed but never deleted still
// counts as live.
bool hasLiveMsgForm()
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (qobject_cast<TMsgForm *>(w))
            return true;
    return false;
}

enum class Action { Enter, Space, Letter, AltLetter, CloseBox, EscThenEnter };

} // namespace

// Lets QTest carry Action in a data column and QFETCH read it back. The macro specialises a Qt
// template, so it has to stand outside the unnamed namespace.
Q_DECLARE_METATYPE(Action)

class TstMsgWnd : public QObject {
    Q_OBJECT
private slots:
    void errorMsgLayout_data();
    void errorMsgLayout();
    void longMessageGrowsTheDialog();
    void rowWidth_data();
    void rowWidth();
    void kinds_data();
    void kinds();
    void modalKeys_data();
    void modalKeys();
    void focusReturnsToLastDefault();
    void icons_data();
    void icons();
    void formDestroyedOnEveryWayOut();
};

void TstMsgWnd::errorMsgLayout_data()
{
    QTest::addColumn<QString>("message");
    QTest::newRow("short message") << QStringLiteral("Kommunikációs hiba! Próbálja újra!");
    QTest::newRow("empty message changes nothing else") << QString();
}

// A message beyond the design's box (a cause as a second paragraph under the fixed text) widens
// the box, then lengthens it: every word is shown, the button row below it, the dialog around.
void TstMsgWnd::longMessageGrowsTheDialog()
{
    // The two line feeds start the second paragraph. repeated() and trimmed() apply to the second
    // literal only, and trimming drops the space left after the last repetition.
    const QString message = QStringLiteral("Kommunikációs hiba! Próbálja újra!\n\n") +
                            QStringLiteral("hosszú szöveg ").repeated(50).trimmed();
    bool seen = false;
    AnswererScope scope([&](TMsgForm &form) {
        seen = true;
        showAndPaint(form);
        // A failed QCOMPARE or QVERIFY expands to a plain return, which does not compile in an
        // answerer that returns int. The checks therefore sit in a void lambda called on the spot,
        // and the answerer still returns its value after a failure.
        [&] {
            const QRect label = form.labelMessage->geometry();
            QCOMPARE(label.topLeft(), QPoint(96, 24));
            QVERIFY(label.width() > 193);
            // Measures the text wrapped at the label's actual width in a rectangle of practically
            // unlimited height, so the result is the height the whole message needs.
            const QRect needed = QFontMetrics(form.labelMessage->font())
                                     .boundingRect(QRect(0, 0, label.width(), 1 << 20),
                                                   Qt::AlignHCenter | Qt::TextWordWrap, message);
            QVERIFY2(
                needed.height() <= label.height(),
                qPrintable(QStringLiteral("%1 > %2").arg(needed.height()).arg(label.height())));
            // The margin right of the label stays the design's 317 - 96 - 193 = 28. QRect::right()
            // is the last column inside, hence the + 1: at the design width, 288 + 1 + 28 gives
            // 317.
            QCOMPARE(form.width(), label.right() + 1 + (317 - 96 - 193));
            TBitBtn *button = form.buttons().first();
            QVERIFY(button->y() >= label.bottom());
            // The halves are integer divisions, so an odd width may shift the centre by one pixel.
            QVERIFY(qAbs(button->x() + button->width() / 2 - form.width() / 2) <= 1); // centred
            // Ten pixels stay free under the button row, as in the unstretched dialog: a button at
            // y 99, 25 high, has its bottom at 123, and 123 + 1 + 10 = 134.
            QCOMPARE(form.height(), button->geometry().bottom() + 1 + 10);
        }();
        return 1;
    });
    ShowErrorMsg(message);
    // Without this the test would pass unchecked if the answerer were never called.
    QVERIFY(seen);
}

void TstMsgWnd::errorMsgLayout()
{
    QFETCH(QString, message);
    // 36 is what a button of a kind other than bkCustom adds to its caption's width; rowWidth()
    // checks the same rule over several kinds.
    const int width = captionWidth(QStringLiteral("&Bezár")) + 36;
    bool seen = false;
    AnswererScope scope([&](TMsgForm &form) {
        seen = true;
        showAndPaint(form);
        [&] {
            QCOMPARE(form.windowTitle(), QStringLiteral("Hiba!"));
            QCOMPARE(form.size(), QSize(317, 134));
            QCOMPARE(form.labelMessage->text(), message);
            QCOMPARE(form.labelMessage->geometry(), QRect(96, 24, 193, 65));
            QCOMPARE(form.labelMessage->alignment(), Qt::AlignHCenter | Qt::AlignTop);
            QVERIFY(form.labelMessage->wordWrap());
            QCOMPARE(form.pboxIcon->geometry(), QRect(16, 26, 64, 64));
            QCOMPARE(form.FIconType, itStop);
            const QList<TBitBtn *> buttons = form.buttons();
            QCOMPARE(buttons.size(), 1);
            TBitBtn *button = buttons.first();
            QCOMPARE(button->text(), QStringLiteral("&Bezár"));
            QCOMPARE(button->kind(), bkOK);
            QCOMPARE(button->geometry(), QRect((317 - width) / 2, 99, width, 25));
            QVERIFY(button->defaultFlag());
            QCOMPARE(form.focusWidget(), button);
        }();
        // Deliberately not 1, the result of pressing this bkOK button, so the comparison below can
        // only succeed if the answerer's value is passed through.
        return 7;
    });
    // Whatever the dialog ends with is the routine's result.
    QCOMPARE(ShowErrorMsg(message), 7);
    QVERIFY(seen);
}

void TstMsgWnd::rowWidth_data()
{
    QTest::addColumn<QList<TBitBtnKind>>("kinds");
    QTest::addColumn<QStringList>("captions");

    QTest::newRow("custom kind adds no glyph width")
        << QList<TBitBtnKind>{bkCustom, bkOK} << QStringList{"Egy hosszabb felirat", "Kettő"};
    QTest::newRow("widest caption sets every width")
        << QList<TBitBtnKind>{bkYes, bkNo, bkCancel} << QStringList{"&Igen", "&Nem", "&Mégse"};
    QTest::newRow("long row widens the dialog to row + 10")
        << QList<TBitBtnKind>{bkAbort, bkRetry, bkIgnore}
        << QStringList{"Megszakítás most", "&Újrapróbálás most", "&Kihagyás most"};
}

void TstMsgWnd::rowWidth()
{
    QFETCH(QList<TBitBtnKind>, kinds);
    QFETCH(QStringList, captions);

    int w = 0;
    // All buttons share one width, the largest caption plus its own kind's extra. The extra is
    // added before the maximum is taken, so a longer bkCustom caption can still lose to a shorter
    // one with a glyph.
    for (qsizetype i = 0; i < kinds.size(); ++i)
        w = std::max(w, captionWidth(captions[i]) + (kinds[i] == bkCustom ? 0 : 36));
    const int n = int(kinds.size());
    // n buttons with 4 pixels between neighbours. Three buttons of 120 make a row of 368, the
    // client width becomes max(317, 378) = 378, and the first button starts at (378 - 368) / 2 =
    // 5.
    const int row = n * w + 4 * (n - 1);
    const int clientWidth = std::max(317, row + 10);

    QList<QRect> geometries;
    QSize size;
    // The form is never shown here, so the layout has to be final before the answerer is called.
    // Size and geometries are copied out because the form is gone once ShowMsgForm returns.
    AnswererScope scope([&](TMsgForm &form) {
        size = form.size();
        for (TBitBtn *button : form.buttons())
            geometries << button->geometry();
        return 0;
    });
    ShowMsgForm(QStringLiteral("Kérdés"), QStringLiteral("?"), itQuestion, kinds, bkYes, captions);

    QCOMPARE(size, QSize(clientWidth, 134));
    QCOMPARE(geometries.size(), kinds.size());
    const int first = (clientWidth - row) / 2;
    for (int i = 0; i < n; ++i)
        QCOMPARE(geometries[i], QRect(first + i * (w + 4), 99, w, 25));
    if (row + 10 > 317)
        QCOMPARE(geometries.first().x(), 5);
}

void TstMsgWnd::kinds_data()
{
    // -1: the dialog stays open.
    QTest::addColumn<TBitBtnKind>("kind");
    QTest::addColumn<int>("onClick");
    QTest::addColumn<int>("onEsc");

    QTest::newRow("bkCustom does not close") << bkCustom << -1 << -1;
    QTest::newRow("bkOK") << bkOK << 1 << -1;
    QTest::newRow("bkCancel, Esc presses it") << bkCancel << 2 << 2;
    QTest::newRow("bkHelp does not close") << bkHelp << -1 << -1;
    QTest::newRow("bkYes") << bkYes << 6 << -1;
    QTest::newRow("bkNo, Esc presses it") << bkNo << 7 << 7;
    QTest::newRow("bkClose closes like the close box") << bkClose << 2 << -1;
    QTest::newRow("bkAbort") << bkAbort << 3 << -1;
    QTest::newRow("bkRetry") << bkRetry << 4 << -1;
    QTest::newRow("bkIgnore") << bkIgnore << 5 << -1;
    QTest::newRow("bkAll") << bkAll << 8 << -1;
}

void TstMsgWnd::kinds()
{
    QFETCH(TBitBtnKind, kind);
    QFETCH(int, onClick);
    QFETCH(int, onEsc);

    // Opens a fresh one-button dialog per action and reports how it ended: the form's result if
    // the action closed it, -1 if it is still visible, and -2 if the answerer never ran. QTest
    // delivers the simulated event before act() returns, so the state can be read straight
    // afterwards.
    auto outcome = [kind](const std::function<void(TMsgForm &)> &act) {
        int result = -2;
        AnswererScope scope([&](TMsgForm &form) {
            form.show();
            act(form);
            result = form.isVisible() ? -1 : form.result();
            // Not used by the test; the outcome has already been read from the form itself.
            return 0;
        });
        ShowMsgForm(QStringLiteral("Próba"), QStringLiteral("Próba"), itAttention, {kind}, bkOK,
                    {QStringLiteral("Gomb")});
        return result;
    };
    QCOMPARE(outcome([](TMsgForm &f) { QTest::mouseClick(f.buttons().first(), Qt::LeftButton); }),
             onClick);
    QCOMPARE(outcome([](TMsgForm &f) { QTest::keyClick(&f, Qt::Key_Escape); }), onEsc);
}

void TstMsgWnd::modalKeys_data()
{
    QTest::addColumn<Action>("action");
    QTest::addColumn<int>("expected");

    QTest::newRow("Enter presses the default button") << Action::Enter << 1;
    QTest::newRow("Space presses the focused button") << Action::Space << 1;
    QTest::newRow("bare accelerator letter B") << Action::Letter << 1;
    QTest::newRow("Alt+B") << Action::AltLetter << 1;
    QTest::newRow("close box gives 2") << Action::CloseBox << 2;
    // The 1 comes from the Enter that follows. That Esc left the dialog open is checked separately
    // through openAfterEsc.
    QTest::newRow("Esc without a cancel button does nothing") << Action::EscThenEnter << 1;
}

// The real modal path: the dialog is found and answered while exec() runs.
void TstMsgWnd::modalKeys()
{
    QFETCH(Action, action);
    QFETCH(int, expected);

    bool found = false;
    bool openAfterEsc = false;
    // Queued before the dialog exists. The timer can fire only once an event loop runs, which here
    // is the one inside ShowErrorMsg's exec().
    QTimer::singleShot(0, [&] {
        auto *form = qobject_cast<TMsgForm *>(QApplication::activeModalWidget());
        if (!form)
            return;
        // Only recorded here and verified after the dialog has ended. A QVERIFY at this point
        // would return before any key is sent and leave exec() running.
        found = QTest::qWaitForWindowActive(form);
        form->pboxIcon->repaint();
        QWidget *focus = form->focusWidget();
        switch (action) {
        case Action::Enter:
            QTest::keyClick(focus, Qt::Key_Return);
            break;
        case Action::Space:
            QTest::keyClick(focus, Qt::Key_Space);
            break;
        case Action::Letter:
            QTest::keyClick(focus, Qt::Key_B);
            break;
        case Action::AltLetter:
            QTest::keyClick(focus, Qt::Key_B, Qt::AltModifier);
            break;
        case Action::CloseBox:
            form->close();
            break;
        case Action::EscThenEnter:
            QTest::keyClick(focus, Qt::Key_Escape);
            openAfterEsc = form->isVisible();
            // Also needed to end the dialog, since exec() would otherwise not return.
            QTest::keyClick(focus, Qt::Key_Return);
            break;
        }
    });
    QCOMPARE(ShowErrorMsg(QStringLiteral("Nem töltött be IMG fájlt!")), expected);
    QVERIFY(found);
    if (action == Action::EscThenEnter)
        QVERIFY(openAfterEsc);
}

void TstMsgWnd::focusReturnsToLastDefault()
{
    int result = 0;
    // The default is chosen by kind, so with bkOK both the first and the third button carry the
    // flag, and the last of them receives the focus.
    AnswererScope scope([&](TMsgForm &form) {
        showAndPaint(form);
        const QList<TBitBtn *> buttons = form.buttons();
        [&] {
            QVERIFY(buttons[0]->defaultFlag());
            QVERIFY(!buttons[1]->defaultFlag());
            QVERIFY(buttons[2]->defaultFlag());
            QCOMPARE(form.focusWidget(), buttons[2]);
            // Tab away, then covering and uncovering the dialog brings it back.
            QVERIFY(QTest::qWaitForWindowActive(&form));
            buttons[1]->setFocus();
            QCOMPARE(form.focusWidget(), buttons[1]);
            QWidget cover;
            cover.show();
            QVERIFY(QTest::qWaitForWindowActive(&cover));
            // buttons[1] had the focus when the dialog lost activation, so finding it on
            // buttons[2] afterwards shows that activation itself moves it there.
            form.activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(&form));
            QCOMPARE(form.focusWidget(), buttons[2]);
        }();
        // Placed after the checking lambda so that it is sent even when a check has failed.
        QTest::keyClick(form.focusWidget(), Qt::Key_Return);
        result = form.result();
        return 0;
    });
    ShowMsgForm(QStringLiteral("Kérdés"), QStringLiteral("Melyik?"), itQuestion,
                {bkOK, bkCancel, bkOK}, bkOK, {"&Egyik", "&Mégse", "&Másik"});
    // Enter pressed the later default button, the one with the focus.
    QCOMPARE(result, 1);
}

void TstMsgWnd::icons_data()
{
    QTest::addColumn<TMsgIconType>("type");
    QTest::newRow("ITATTENTION") << itAttention;
    QTest::newRow("ITQUESTION") << itQuestion;
    QTest::newRow("ITSTOP") << itStop;
}

void TstMsgWnd::icons()
{
    QFETCH(TMsgIconType, type);

    // The picture: 40 x 40 on the key colour, drawn in the named colours only (no blending).
    const QImage icon = msgIcon(type);
    QCOMPARE(icon.size(), QSize(40, 40));
    QSet<QRgb> allowed = {kMsgIconKeyColor, qRgb(255, 255, 255), qRgb(0, 0, 0), qRgb(0, 0, 255),
                          qRgb(128, 128, 128)};
    // The stop picture swaps blue for red; the other four colours are the same.
    if (type == itStop)
        allowed = {kMsgIconKeyColor, qRgb(255, 255, 255), qRgb(0, 0, 0), qRgb(128, 128, 128),
                   qRgb(255, 0, 0)};
    QSet<QRgb> used;
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 40; ++x)
            used.insert(icon.pixel(x, y));
    QVERIFY2((used - allowed).isEmpty(), "a colour outside the picture's palette");
    QVERIFY(used.contains(kMsgIconKeyColor));
    // At least four of the five allowed colours must occur, so a blank or nearly blank picture
    // fails.
    QVERIFY(used.size() >= 4);

    // In the dialog: at the box's top-left, the key colour replaced by the dialog colour.
    QImage shown;
    QColor formColor;
    AnswererScope scope([&](TMsgForm &form) {
        showAndPaint(form);
        formColor = form.formColor();
        // Format_RGB32 makes each pixel opaque, so whole QRgb values, alpha included, can be
        // compared with formColor.rgb().
        shown = form.pboxIcon->grab().toImage().convertToFormat(QImage::Format_RGB32);
        return 0;
    });
    ShowMsgForm(QStringLiteral("Kép"), QString(), type, {bkOK}, bkOK, {"OK"});

    QCOMPARE(shown.size(), QSize(64, 64));
    for (int y = 0; y < 64; ++y) {
        for (int x = 0; x < 64; ++x) {
            // The bounds are tested first, so the 40 x 40 icon is not read outside its area. At
            // (50, 10) the dialog colour is expected without looking at the icon; at (5, 5) the
            // icon decides, and its key colour again means the dialog colour.
            const QRgb expected = x < 40 && y < 40 && icon.pixel(x, y) != kMsgIconKeyColor
                                      ? icon.pixel(x, y)
                                      : formColor.rgb();
            if (shown.pixel(x, y) != expected)
                QFAIL(qPrintable(QStringLiteral("pixel (%1, %2) is %3, expected %4")
                                     .arg(x)
                                     .arg(y)
                                     .arg(shown.pixel(x, y), 8, 16)
                                     .arg(expected, 8, 16)));
        }
    }
}

void TstMsgWnd::formDestroyedOnEveryWayOut()
{
    {
        // The inner block ends the scope before the second half, which needs the real modal path
        // back.
        AnswererScope scope([](TMsgForm &) -> int { throw std::runtime_error("exec failed"); });
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, ShowErrorMsg(QStringLiteral("x")));
    }
    QVERIFY(!hasLiveMsgForm());

    QTimer::singleShot(0, [] {
        if (QWidget *w = QApplication::activeModalWidget())
            w->close();
    });
    // Closing the window yields 2, the close box's result, and the form must be gone on this
    // ordinary way out as well as after the exception.
    QCOMPARE(ShowErrorMsg(QStringLiteral("x")), 2);
    QVERIFY(!hasLiveMsgForm());
}

// Creates a QApplication, which the widgets need.
QTEST_MAIN(TstMsgWnd)
#include "tst_msgwnd.moc"
