// The window and the upload journal: an upload started from the window is appended to the
// journal beside the window's settings; a journal that cannot be written adds its warning to the
// status line and changes nothing else; one another program holds locked leaves the window free
// (the verdict at once, the line given up after a while or when the window closes); Ctrl+J and the
// status line's context menu open the journal through the opener (a recording one here), and say on
// the status line when there is none or it does not open.

#include "app/desktopsignals.h"
#include "app/frmkorvan.h"
#include "app/sleepinhibitor.h"
#include "controls/toolfonts.h"
#include "controls/zbutton.h"
#include "dialogs/msgdialogs.h"
#include "dialogs/msgwnd.h"
#include "journal/journalfile.h"
#include "journal/keepupload.h"
#include "journal/uploadrecord.h"
#include "texts/messages.h"
#include "util/filelock.h"

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>

namespace {

constexpr int kWaitMs = 60000; // generous: the machine may be busy; a hang still fails the test

class NoSleepInhibitor : public SleepInhibitor {
public:
    void acquire() override {}
    void release() override {}
};

class QuietDesktop : public DesktopSignals {
public:
    void showProgress(double) override {}
    void hideProgress() override {}
    void notify(const QString &, const QString &body, bool) override { bodies << body; }
    QStringList bodies;
};

QString windowText(const char *source)
{
    return QCoreApplication::translate("TfrmKorvan", source);
}

// A window with a settings folder of its own, its dialogs answered and counted, and a recording
// journal opener.
struct Window {
    QTemporaryDir dir;
    QTemporaryDir devices;
    std::unique_ptr<TfrmKorvan> w;
    QuietDesktop *desktop = nullptr;
    QStringList messages;
    QStringList opened;
    bool openerSucceeds = true;
    int reported = 0;
    MsgFormAnswerer previous;

    Window()
    {
        previous = setMsgFormAnswerer([this](TMsgForm &form) {
            messages << form.labelMessage->text();
            return 1;
        });
        w = std::make_unique<TfrmKorvan>(dir.filePath(QStringLiteral("Settings.ini")));
        w->uploader().deviceTable()->setDeviceRoot(devices.path());
        w->rescanPorts();
        w->setSleepInhibitor(std::make_unique<NoSleepInhibitor>());
        auto fake = std::make_unique<QuietDesktop>();
        desktop = fake.get();
        w->setDesktopSignals(std::move(fake));
        w->setJournalOpener([this](const QString &path) {
            opened << path;
            return openerSucceeds;
        });
        QObject::connect(w.get(), &TfrmKorvan::outcomeReported, [this] { ++reported; });
    }
    ~Window() { setMsgFormAnswerer(std::move(previous)); }
    Window(const Window &) = delete;
    Window &operator=(const Window &) = delete;

    QString journal() const { return dir.filePath(QStringLiteral("uploads.jsonl")); }
    // The status line's whole text: as shown, or its tool tip when cut short.
    QString status() const
    {
        const QString shown = w->lblStatus->text();
        return shown.endsWith(QChar(0x2026)) ? w->lblStatus->toolTip() : shown;
    }
    // An upload of a file that is not there: it starts, and ends with the file's error, without
    // a device.
    bool uploadMissingFile()
    {
        w->chooseFile(dir.filePath(QStringLiteral("gone.img")));
        const int before = reported;
        w->StartClick();
        return QTest::qWaitFor([&] { return reported > before && !w->isUploading(); }, kWaitMs);
    }
    void showActive()
    {
        w->show();
        w->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(w.get()));
    }
};

} // namespace

class TestJournalWindow : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void uploadIsJournalled_data();
    void uploadIsJournalled();
    void lockedJournalNeverHoldsTheWindow();
    void openByKey();
    void openByStatusMenu();
};

void TestJournalWindow::initTestCase()
{
    installFontSubstitutes();
    QApplication::setQuitOnLastWindowClosed(false);
}

void TestJournalWindow::uploadIsJournalled_data()
{
    QTest::addColumn<bool>("writable");
    QTest::newRow("the journal beside the settings") << true;
    QTest::newRow("a folder where the journal belongs: a warning after the verdict") << false;
}

void TestJournalWindow::uploadIsJournalled()
{
    QFETCH(bool, writable);

    Window f;
    if (!writable)
        QVERIFY(QDir(f.dir.path()).mkdir(QStringLiteral("uploads.jsonl")));
    QCOMPARE(f.w->journalPath(), f.journal());
    QVERIFY(f.uploadMissingFile());

    // The verdict as ever: its dialog, its notification's words.
    const upload::UploadOutcome::Kind kind = upload::UploadOutcome::Kind::FileOpenFailed;
    QCOMPARE(f.messages.size(), 1);
    QCOMPARE(f.messages.constFirst().section(u'\n', 0, 0), texts::Messages::verdict(kind));
    const QString verdict =
        texts::Messages::verdict(kind) + QLatin1Char(' ') + texts::Messages::osError(ENOENT);
    if (!f.desktop->bodies.isEmpty())
        QCOMPARE(f.desktop->bodies.constLast(), verdict);

    if (writable) {
        QCOMPARE(f.status(), verdict);
        journal::JournalFile file(f.journal());
        QList<QJsonObject> entries;
        QVERIFY(file.readLast(-1, entries));
        QCOMPARE(entries.size(), 1);
        const std::optional<journal::UploadRecord> r =
            journal::UploadRecord::fromJson(entries.constFirst());
        QVERIFY(r);
        QCOMPARE(r->verdictName(), QStringLiteral("file-open-failed"));
        QCOMPARE(r->image, f.dir.filePath(QStringLiteral("gone.img")));
        QCOMPARE(r->program, QCoreApplication::applicationName());
        QCOMPARE(r->portName, QStringLiteral("COM1"));
        QCOMPARE(r->outcome.image.osError, ENOENT);
        QVERIFY(qAbs(r->started.secsTo(QDateTime::currentDateTimeUtc())) < 600);
    } else {
        FileProblem problem;
        problem.kind = FileProblem::Kind::IsFolder;
        problem.path = f.journal();
        QCOMPARE(f.status(),
                 verdict + QStringLiteral(" · ") + texts::Messages::journalProblem(problem));
        QVERIFY(QFileInfo(f.journal()).isDir());
    }
}

// Another program holds the journal's lock (a serload stopped in the middle of its append, a slow
// network folder): the window says its verdict at once and stays free; the line is given up with
// a warning after a while, or at once when the window closes.
void TestJournalWindow::lockedJournalNeverHoldsTheWindow()
{
    Window f;
    const QString lock = journal::JournalFile(f.journal()).lockPath();
    const FileLock held(lock);
    QVERIFY(held.isLocked());
    QVERIFY(f.uploadMissingFile());
    const QString verdict = texts::Messages::verdict(upload::UploadOutcome::Kind::FileOpenFailed) +
                            QLatin1Char(' ') + texts::Messages::osError(ENOENT);
    QCOMPARE(f.status(), verdict);
    // The lock is named by the warning that the line was given up, and by it alone.
    QTRY_VERIFY_WITH_TIMEOUT(f.status().startsWith(verdict + QStringLiteral(" · ")) &&
                                 f.status().contains(lock),
                             kWaitMs);
    QVERIFY(!QFile::exists(f.journal()));

    // Closed while the next one waits: the window goes at once, its line given up.
    QVERIFY(f.uploadMissingFile());
    f.showActive();
    QVERIFY(f.w->close());
    QVERIFY(!f.w->isVisible());
    QVERIFY(!QFile::exists(f.journal()));
}

// Ctrl+J: no journal yet, the status line says so; once there is one, the opener gets its path;
// an opener that fails is said too. Nothing is said until the user asks.
void TestJournalWindow::openByKey()
{
    Window f;
    f.showActive();
    const QString idle = f.status();
    QTest::keyClick(f.w.get(), Qt::Key_J, Qt::ControlModifier);
    QVERIFY(f.opened.isEmpty());
    QCOMPARE(f.status(), windowText("There is no upload journal yet: %1").arg(f.journal()));
    QVERIFY(f.status() != idle);

    QVERIFY(f.uploadMissingFile());
    QTest::keyClick(f.w.get(), Qt::Key_J, Qt::ControlModifier);
    QCOMPARE(f.opened, QStringList{f.journal()});
    f.openerSucceeds = false;
    QTest::keyClick(f.w.get(), Qt::Key_J, Qt::ControlModifier);
    QCOMPARE(f.opened.size(), 2);
    QCOMPARE(f.status(), windowText("The upload journal could not be opened: %1").arg(f.journal()));
    // The focus stays where it was: the key opens no dialog of ours.
    QCOMPARE(QApplication::focusWidget(), f.w->ZButton1);
}

// A right click on the status line offers the journal, and names the key.
void TestJournalWindow::openByStatusMenu()
{
    Window f;
    f.showActive();
    QVERIFY(f.uploadMissingFile());
    QMenu *menu = f.w->statusMenu();
    QVERIFY(menu && !menu->isVisible());
    QContextMenuEvent click(QContextMenuEvent::Mouse, QPoint(5, 5),
                            f.w->lblStatus->mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(f.w->lblStatus, &click);
    QTRY_VERIFY_WITH_TIMEOUT(menu->isVisible(), kWaitMs);
    const QList<QAction *> actions = menu->actions();
    QCOMPARE(actions.size(), 1);
    QCOMPARE(actions.constFirst()->text(), windowText("Open the upload journal"));
    QCOMPARE(actions.constFirst()->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_J));
    actions.constFirst()->trigger();
    menu->hide();
    QCOMPARE(f.opened, QStringList{f.journal()});
}

QTEST_MAIN(TestJournalWindow)
#include "tst_journalwindow.moc"
