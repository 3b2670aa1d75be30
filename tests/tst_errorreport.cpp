// The default error report: title and full-stop rules, the box, and notify() catching what
// escapes a handler.

#include "app/serloadapplication.h"
#include "dialogs/errorbox.h"
#include "dialogs/msgicons.h"
#include "dialogs/msgwnd.h"
#include "serial/ecomport.h"

#include <QLabel>
#include <QTest>
#include <QTimer>
#include <stdexcept>

namespace {

// Plain copies of what a box displayed, so a test can compare them after the box itself is gone.
struct Shown {
    QString title;
    QString message;
    QString hint;
    bool hintVisible = false;
};

// Collects every box shown while it lives, instead of running them modally.
class ReportRecorder {
public:
    // Installing the answerer returns the one it replaces, kept for the destructor to put back.
    // The lambda holds this, so the recorder must outlive every report made while it is installed.
    ReportRecorder()
        : m_previous(setErrorReportAnswerer([this](TErrorBox &box) {
              // show() returns at once, where a modal run would hold up the event loop until
              // somebody answered.
              box.show();
              // Visibility is asked relative to the box, so the answer tells whether the hint
              // label itself was hidden, whatever the state of the window.
              m_shown.append({box.windowTitle(), box.labelMessage->text(), box.labelHint->text(),
                              box.labelHint->isVisibleTo(&box)});
          }))
    {
    }
    ~ReportRecorder() { setErrorReportAnswerer(std::move(m_previous)); }
    // A copy would put the previous answerer back a second time, while the installed lambda still
    // pointed at the original.
    ReportRecorder(const ReportRecorder &) = delete;
    ReportRecorder &operator=(const ReportRecorder &) = delete;

    const QList<Shown> &shown() const { return m_shown; }

private:
    // Declared ahead of m_previous because members are initialised in this order: the list exists
    // before the answerer that appends to it is installed.
    QList<Shown> m_shown;
    ErrorReportAnswerer m_previous;
};

using Thrower = std::function<void()>;

} // namespace

// Lets a std::function travel through a test data column and QFETCH; the macro has to stand
// outside the namespace.
Q_DECLARE_METATYPE(Thrower)

class TstErrorReport : public QObject {
    Q_OBJECT
private slots:
    void title_data();
    void title();
    void fullStop_data();
    void fullStop();
    void notifyReports_data();
    void notifyReports();
    void modalBox();
};

void TstErrorReport::title_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("expected");

    QTest::newRow("extension dropped, rest lowered") << "SERLOAD.EXE"
                                                     << "Serload";
    QTest::newRow("first character kept as it is") << "serload"
                                                   << "serload";
    QTest::newRow("cut at the first full stop, not the last") << "a.b.c"
                                                              << "a";
    // The folder has a full stop of its own: cutting before the folders are removed would leave
    // "Korvan" instead of "Serload".
    QTest::newRow("folders are not part of the name") << "/opt/Korvan.d/SerLoad"
                                                      << "Serload";
    QTest::newRow("mixed case after the first letter") << "/usr/bin/KorVAN-Tool.x"
                                                       << "Korvan-tool";
    QTest::newRow("non-ASCII letters lowered too") << "ÁRVÍZTŰRŐ.EXE"
                                                   << "Árvíztűrő";
    // The cut falls at position 0, so nothing is left and the title is empty.
    QTest::newRow("name starting with a full stop") << ".serload"
                                                    << "";
}

void TstErrorReport::title()
{
    QFETCH(QString, path);
    QFETCH(QString, expected);
    QCOMPARE(ErrorReportTitle(path), expected);
}

void TstErrorReport::fullStop_data()
{
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("expected");

    QTest::newRow("letter") << "Failed to load settings"
                            << "Failed to load settings.";
    QTest::newRow("digit") << "error 17"
                           << "error 17.";
    // The rows fit a comparison of the last character with '.' (0x2E): '?' is 0x3F and gets a full
    // stop, while '!' (0x21), ')' (0x29), ',' (0x2C) and the blank (0x20) sort below it and get
    // none.
    QTest::newRow("question mark sorts after the full stop") << "Why?"
                                                             << "Why?.";
    QTest::newRow("non-ASCII letter") << "Hibás fájlnév: kép"
                                      << "Hibás fájlnév: kép.";
    QTest::newRow("full stop") << "Done."
                               << "Done.";
    QTest::newRow("exclamation mark") << "Hiba!"
                                      << "Hiba!";
    QTest::newRow("closing parenthesis") << "Unable to open com port (win error code: 2)"
                                         << "Unable to open com port (win error code: 2)";
    QTest::newRow("trailing blank") << "Message "
                                    << "Message ";
    QTest::newRow("comma sorts before the full stop") << "a,"
                                                      << "a,";
    // There is no last character to compare here, so nothing may be appended.
    QTest::newRow("empty message stays empty") << ""
                                               << "";
}

void TstErrorReport::fullStop()
{
    QFETCH(QString, message);
    QFETCH(QString, expected);
    QCOMPARE(ErrorReportMessage(message), expected);
}

void TstErrorReport::notifyReports_data()
{
    QTest::addColumn<Thrower>("thrower");
    QTest::addColumn<int>("boxes");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("hint");

    QTest::newRow("EComPort message, no full stop after the parenthesis")
        << Thrower([] { throw EComPort(CError_OpenFailed, 2); }) << 1
        << "Unable to open com port (win error code: 2)"
        << "";
    // With -1 as the error code the expected message has no code in parentheses, unlike the row
    // above.
    QTest::newRow("EComPort hint beneath the message")
        << Thrower([] {
               PortHint hint;
               hint.kind = PortHint::Kind::DeviceGone;
               throw EComPort(CError_LoadFailed, -1, hint);
           })
        << 1 << "Failed to load settings."
        << "The device went away: the adapter was unplugged or reset. Once it is back, the upload "
           "can be started again.";
    QTest::newRow("any std::exception")
        << Thrower([] { throw std::runtime_error("Disk full"); }) << 1 << "Disk full."
        << "";
    // An int carries no text to show, hence the fixed sentence.
    QTest::newRow("something not an exception")
        << Thrower([] { throw 42; }) << 1 << "Unexpected error."
        << "";
    // With 0 boxes expected, the test returns before it looks at the message and hint columns.
    QTest::newRow("EAbort is silent") << Thrower([] { throw EAbort(); }) << 0 << ""
                                      << "";
}

// The error leaves a slot driven by the event loop; the report shows it and the loop carries on.
void TstErrorReport::notifyReports()
{
    QFETCH(Thrower, thrower);
    QFETCH(int, boxes);
    QFETCH(QString, message);
    QFETCH(QString, hint);

    ReportRecorder recorder;
    QTimer failing;
    failing.setSingleShot(true);
    connect(&failing, &QTimer::timeout, this, [&thrower] { thrower(); });
    // A zero timer fires only once the event loop runs, so the error escapes from an event
    // delivery and not from this function.
    failing.start(0);
    bool carriedOn = false;
    // Due after the failing timer, so it can set the flag only if the loop survived the error.
    QTimer::singleShot(20, this, [&carriedOn] { carriedOn = true; });

    QTRY_VERIFY(carriedOn);
    // Checked before first() is called, which needs a list that isn't empty.
    QCOMPARE(recorder.shown().size(), boxes);
    if (boxes == 0)
        return;
    const Shown &box = recorder.shown().first();
    QCOMPARE(box.title, QStringLiteral("tst_errorreport"));
    QCOMPARE(box.message, message);
    QCOMPARE(box.hint, hint);
    QCOMPARE(box.hintVisible, !hint.isEmpty());
}

// The real modal box: stop sign on the dialog colour, OK by Enter.
void TstErrorReport::modalBox()
{
    bool found = false;
    QImage icon;
    QColor background;
    // Queued before the report opens, since ShowErrorReport() blocks: the lambda runs in the box's
    // own event loop, and the locals it captures stay alive meanwhile.
    QTimer::singleShot(0, this, [&] {
        auto *box = qobject_cast<TErrorBox *>(QApplication::activeModalWidget());
        if (!box)
            return;
        found = QTest::qWaitForWindowActive(box);
        // Taken before the key press closes the box. Image comparison also takes in the pixel
        // format, hence the conversion.
        icon = box->pboxIcon->grab().toImage().convertToFormat(QImage::Format_RGB32);
        background = box->palette().color(QPalette::Window);
        // Ends the modal loop, which lets ShowErrorReport() return to the checks below.
        QTest::keyClick(box->focusWidget(), Qt::Key_Return);
    });
    ShowErrorReport(EComPort(CError_StoreFailed));
    QVERIFY(found);
    QCOMPARE(icon, msgIconOn(itStop, background.rgb()));
}

// Written out because the tests need SerloadApplication, whose notify() catches the errors; Qt's
// ready-made test main would create a plain QApplication.
int main(int argc, char *argv[])
{
    SerloadApplication app(argc, argv);
    TstErrorReport test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_errorreport.moc"
