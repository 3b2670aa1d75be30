// The main window: its controls, focus and instruction lines; choosing the file by Browse, drop
// and command line; the port settings button's round trip; uploads through the window into
// korvan-sim with every outcome, the stop command and closing during an upload. Each window has
// a settings folder of its own; dialogs are answered through their test seams.

#include "app/desktopsignals.h"
#include "app/frmkorvan.h"
#include "app/sleepinhibitor.h"
#include "app/startup.h"
#include "controls/colorprogressbar.h"
#include "controls/gradientlabel.h"
#include "controls/ownpanel.h"
#include "controls/toolfonts.h"
#include "controls/zbutton.h"
#include "dialogs/errorbox.h"
#include "dialogs/msgdialogs.h"
#include "resources/pictures.h"
#include "serial/portwatcher.h"
#include "simprocess.h"
#include "texts/messages.h"
#include "upload/uploadframe.h"

#include <QAccessible>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QGroupBox>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

constexpr int kWaitMs = 60000; // generous: the machine may be busy; a hang still fails the test

const QString kSuccess = QStringLiteral("Az adatátvitel sikeres volt");
const QString kCommError = QStringLiteral("Kommunikációs hiba! Próbálja újra!");
const QString kCancelled = QStringLiteral("Az adatátvitel megszakítva!");
const QString kNoFile = QStringLiteral("Nem töltött be IMG fájlt!");

class FakeInhibitor : public SleepInhibitor {
public:
    void acquire() override
    {
        if (!held)
            ++taken;
        held = true;
    }
    void release() override
    {
        if (held)
            ++released;
        held = false;
    }
    int taken = 0;
    int released = 0;
    bool held = false;
};

// Records what the window tells the desktop, with no bus behind it.
class FakeDesktop : public DesktopSignals {
public:
    struct Note {
        QString summary;
        QString body;
        bool failed = false;
    };
    void showProgress(double fraction) override { progress << fraction; }
    void hideProgress() override { ++hides; }
    void notify(const QString &summary, const QString &body, bool failed) override
    {
        notes << Note{summary, body, failed};
    }
    QList<double> progress;
    int hides = 0;
    QList<Note> notes;
};

// Every dialog the window opens, answered without a nested loop unless a test asks for one.
struct Shown {
    QString title;
    QString message;
    QString hint;
};

class Dialogs {
public:
    Dialogs()
    {
        m_msgPrevious = setMsgFormAnswerer([this](TMsgForm &form) {
            msgForms.append({form.windowTitle(), form.labelMessage->text(), {}});
            return answer ? answer(form) : 1;
        });
        m_reportPrevious = setErrorReportAnswerer([this](TErrorBox &box) {
            reports.append({box.windowTitle(), box.labelMessage->text(),
                            box.labelHint->isVisibleTo(&box) ? box.labelHint->text() : QString()});
        });
    }
    ~Dialogs()
    {
        setMsgFormAnswerer(std::move(m_msgPrevious));
        setErrorReportAnswerer(std::move(m_reportPrevious));
    }
    Dialogs(const Dialogs &) = delete;
    Dialogs &operator=(const Dialogs &) = delete;

    QList<Shown> msgForms;
    QList<Shown> reports;
    std::function<int(TMsgForm &)> answer;

private:
    MsgFormAnswerer m_msgPrevious;
    ErrorReportAnswerer m_reportPrevious;
};

// A window with a settings folder of its own and a fake sleep inhibitor.
struct Window {
    QTemporaryDir dir;
    QTemporaryDir devices;
    Dialogs dialogs;
    std::unique_ptr<TfrmKorvan> w;
    FakeInhibitor *inhibitor = nullptr;
    FakeDesktop *desktop = nullptr;

    explicit Window(const QByteArray &settings = {}, bool settingsFolder = false)
    {
        if (!settings.isEmpty()) {
            QFile file(settingsPath());
            if (file.open(QIODevice::WriteOnly))
                file.write(settings);
        }
        if (settingsFolder)
            QDir(dir.path()).mkdir(QStringLiteral("Settings.ini"));
        w = std::make_unique<TfrmKorvan>(settingsPath());
        // The default COM names lead into an empty folder of the test's own, so that no port of
        // the machine the test runs on shows in the status line.
        w->uploader().deviceTable()->setDeviceRoot(devices.path());
        w->rescanPorts();
        QObject::connect(w.get(), &TfrmKorvan::outcomeReported, [this] { ++outcomesReported; });
        auto fake = std::make_unique<FakeInhibitor>();
        inhibitor = fake.get();
        w->setSleepInhibitor(std::move(fake));
        auto fakeDesktop = std::make_unique<FakeDesktop>();
        desktop = fakeDesktop.get();
        w->setDesktopSignals(std::move(fakeDesktop));
        // Quick give-ups: ten ticks of 10 ms.
        w->uploader().run().setTickInterval(10);
    }
    QString settingsPath() const { return dir.filePath(QStringLiteral("Settings.ini")); }
    QString path(const QString &name) const { return dir.filePath(name); }
    // A path in the device folder the default COM names lead into.
    QString devicePath(const QString &name) const { return devices.filePath(name); }
    // The status line's whole text: as shown, or the first line of its tool tip when cut short.
    QString status() const
    {
        const QString shown = w->lblStatus->text();
        return shown.endsWith(QChar(0x2026)) ? w->lblStatus->toolTip().section(u'\n', 0, 0) : shown;
    }

    void showActive()
    {
        w->show();
        w->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(w.get()));
    }
    // Waits until the upload has ended and its outcome has been reported.
    bool waitIdle()
    {
        const bool reported = QTest::qWaitFor(
            [this] { return !w->isUploading() && outcomesReported > outcomesWaitedFor; }, kWaitMs);
        outcomesWaitedFor = outcomesReported;
        return reported;
    }
    int outcomesReported = 0;
    int outcomesWaitedFor = 0;
};

QByteArray settingsFor(const QString &device, const QString &port = QStringLiteral("COM1"))
{
    return QStringLiteral("[ComPort]\nPort=%1\nBaudRate=115200\n[Devices]\n%1=%2\n")
        .arg(port, device)
        .toUtf8();
}

// `blocks` blocks: zero where `zeros` says, random elsewhere, and a ragged tail.
QByteArray makeImage(int blocks, const QList<int> &zeros = {}, int tail = 100)
{
    QByteArray image(qsizetype(blocks) * upload::kBlockSize + tail, '\0');
    for (int b = 0; b < blocks; ++b) {
        if (zeros.contains(b))
            continue;
        for (int i = 0; i < upload::kBlockSize; ++i)
            image[b * upload::kBlockSize + i] = char((b * 131 + i * 7 + 1) & 0xFF);
    }
    return image;
}

// What the device holds after a clean upload: each non-empty whole block at its address.
QByteArray deviceImageOf(const QByteArray &image)
{
    const qsizetype whole = image.size() / upload::kBlockSize * upload::kBlockSize;
    QByteArray placed = image.left(whole);
    // The device's image ends with the last block it was sent.
    while (placed.size() >= upload::kBlockSize &&
           placed.right(upload::kBlockSize).count('\0') == upload::kBlockSize)
        placed.chop(upload::kBlockSize);
    return placed;
}

QString textOf(const QWidget *widget)
{
    if (const auto *label = qobject_cast<const TGradientLabel *>(widget))
        return label->Caption();
    if (const auto *button = qobject_cast<const TZButton *>(widget))
        return button->Caption();
    if (const auto *label = qobject_cast<const QLabel *>(widget))
        return label->text();
    if (const auto *edit = qobject_cast<const QLineEdit *>(widget))
        return edit->text();
    return {};
}

QList<TGradientLabel *> instructionLines(TfrmKorvan &w)
{
    return {w.lblEgy,         w.GradientLabel7, w.GradientLabel4, w.GradientLabel5,
            w.GradientLabel1, w.GradientLabel2, w.GradientLabel3};
}

QMimeData *urlsData(const QList<QUrl> &urls)
{
    auto *mime = new QMimeData;
    mime->setUrls(urls);
    return mime;
}

} // namespace

class TestFrmKorvan : public QObject {
    Q_OBJECT

private slots:
    void smallScreen();
    void silentDeviceIsAwaitedAloud();
    void initTestCase();
    void layout_data();
    void layout();
    void styles();
    void accessibleNames();
    void focusCycle();
    void enterOnFocusedButton_data();
    void enterOnFocusedButton();
    void instructionLinesClear();
    void settingsAtStart_data();
    void settingsAtStart();
    void folderNoticeUntilTheUserActs();
    void portSettingsButton_data();
    void portSettingsButton();
    void settingsWarnings_data();
    void settingsWarnings();
    void settingsWarningControlBytes();
    void adapterBinding_data();
    void adapterBinding();
    void cancelWritesNothing_data();
    void cancelWritesNothing();
    void startFollowsTheFile_data();
    void startFollowsTheFile();
    void dialogStartsFromTheFile();
    void okKeepsAnotherWindowsSave();
    void editedFileReadAgainWhileIdle();
    void uploadKeepsItsPort();
    void presenceFollowsTheAdapter();
    void adapterPulledDuringUpload();
    void newPorts_data();
    void newPorts();
    void browse_data();
    void browse();
    void openDialogFilterIgnoresCase();
    void commandLine_data();
    void commandLine();
    void drops_data();
    void drops();
    void statusText_data();
    void statusText();
    void uploads_data();
    void uploads();
    void missingPort();
    void noFileName();
    void lockedDuringUpload();
    void stopAndClose_data();
    void stopAndClose();
    void runEndsWhileQuestionOpen_data();
    void runEndsWhileQuestionOpen();
};

void TestFrmKorvan::initTestCase()
{
    installFontSubstitutes();
    // A test closes windows; the test program is not to end with them.
    QApplication::setQuitOnLastWindowClosed(false);
}

void TestFrmKorvan::layout_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("parent");
    QTest::addColumn<QRect>("geometry"); // an empty size: the control sizes itself to its text
    QTest::addColumn<QString>("text");

    const auto row = [](const char *name, const char *parent, QRect geometry, const QString &text) {
        QTest::newRow(name) << QString::fromLatin1(name) << QString::fromLatin1(parent) << geometry
                            << text;
    };
    // In a scroll area that shows nothing of its own at the designed size.
    row("OwnPanel1", "qt_scrollarea_viewport", {0, 0, 680, 511}, {});
    row("lblEgy", "OwnPanel1", {16, 50, 0, 0}, QStringLiteral("1. Adatállomány kiválasztása"));
    row("GradientLabel7", "OwnPanel1", {15, 111, 0, 0}, QStringLiteral("2. USB adatkapcsolat"));
    row("GradientLabel4", "OwnPanel1", {15, 174, 0, 0},
        QStringLiteral("3. GPS KORVAN készülék \"ÜZMÓD\" gomb nyomva tartása mellett"));
    row("GradientLabel5", "OwnPanel1", {40, 202, 0, 0},
        QStringLiteral("\"TÖRLÉS\" gombot megnyomni, majd felengedni."));
    row("GradientLabel1", "OwnPanel1", {40, 230, 0, 0},
        QStringLiteral("\"ÜZMÓD\" gombot addig nyomva tartani, amíg a kijelzőn a "));
    row("GradientLabel2", "OwnPanel1", {40, 257, 0, 0},
        QStringLiteral("\"TERKEP FRISSITES, VAROM A PC ADATOKAT\" kiírás megjelenik."));
    row("GradientLabel3", "OwnPanel1", {15, 319, 0, 0}, QStringLiteral("4. Start gomb megnyomása"));
    row("GroupBox2", "OwnPanel1", {296, 20, 369, 56}, {});
    row("edtFilename", "GroupBox2", {8, 19, 266, 21}, {});
    row("btnBrowseDir", "GroupBox2", {280, 14, 81, 32}, QStringLiteral("Tallózás"));
    row("GroupBox1", "OwnPanel1", {296, 99, 369, 54}, {});
    row("lblComPort", "GroupBox1", {16, 17, 0, 0}, QStringLiteral("COM1"));
    row("ZButton4", "GroupBox1", {192, 13, 169, 32}, QStringLiteral("COM Port beállítása"));
    row("ZButton2", "OwnPanel1", {488, 305, 177, 56}, QStringLiteral("Start"));
    row("ColorProgressBar", "OwnPanel1", {16, 392, 649, 17}, {});
    row("lblPos", "OwnPanel1", {312, 416, 0, 0}, QStringLiteral("$000000"));
    row("ZButton1", "OwnPanel1", {288, 440, 105, 57}, QStringLiteral("Bezárás"));
    // Not in the original layout: the status line, under the bar up to the position label.
    row("lblStatus", "OwnPanel1", {16, 416, 288, 16}, {});
}

void TestFrmKorvan::layout()
{
    QFETCH(QString, name);
    QFETCH(QString, parent);
    QFETCH(QRect, geometry);
    QFETCH(QString, text);

    Window f;
    QWidget *control = f.w->findChild<QWidget *>(name);
    QVERIFY2(control, qPrintable(name));
    QCOMPARE(control->parentWidget()->objectName(), parent);
    QCOMPARE(control->pos(), geometry.topLeft());
    if (geometry.width() > 0)
        QCOMPARE(control->width(), geometry.width());
    if (geometry.height() > 0)
        QCOMPARE(control->height(), geometry.height());
    else
        QCOMPARE(control->size().height(), control->sizeHint().height());
    if (name != QLatin1String("lblStatus")) // the port's presence: see presenceFollowsTheAdapter
        QCOMPARE(textOf(control), text);
}

void TestFrmKorvan::styles()
{
    Window f;
    TfrmKorvan &w = *f.w;
    QCOMPARE(w.windowTitle(), QStringLiteral("GPS KORVAN adatfrissítés v.1.4"));
    QCOMPARE(w.size(), QSize(680, 511));
    QCOMPARE(w.minimumSize(), w.maximumSize()); // no resizing
    const Qt::WindowFlags flags = w.windowFlags();
    QVERIFY(flags & Qt::WindowCloseButtonHint);
    QVERIFY(!(flags & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint)));
    QCOMPARE(w.font().family(), QStringLiteral("Tahoma"));
    QCOMPARE(w.font().pixelSize(), 11);

    QCOMPARE(w.OwnPanel1->ColorStart(), clBlack);
    QCOMPARE(w.OwnPanel1->ColorEnd(), clYellow);
    QCOMPARE(w.OwnPanel1->GradientMode(), gmVertical);
    QVERIFY(!w.OwnPanel1->_3DFrame());

    for (TGradientLabel *line : instructionLines(w)) {
        const QString who = line->objectName();
        QVERIFY2(line->font().family() == QStringLiteral("MS Sans Serif"), qPrintable(who));
        QCOMPARE(line->font().pixelSize(), 19);
        QVERIFY(line->font().bold());
        QCOMPARE(line->ColorStart(), rgbColor(0, 128, 255));
        QCOMPARE(line->ColorEnd(), rgbColor(128, 255, 255));
        QCOMPARE(line->GradientMode(), gmHorizontal);
        QCOMPARE(line->ShadowColor(), clBlack);
        QCOMPARE(line->Shadow_X_Offset(), 2);
        QCOMPARE(line->Shadow_Y_Offset(), 2);
    }
    QCOMPARE(w.lblComPort->ColorStart(), clYellow);
    QCOMPARE(w.lblComPort->ColorEnd(), clYellow);
    QCOMPARE(w.lblComPort->Shadow_X_Offset(), 3);
    QCOMPARE(w.lblComPort->Shadow_Y_Offset(), 0);
    QCOMPARE(w.lblComPort->font().pixelSize(), 19);

    const QList<QPair<TZButton *, int>> buttons = {
        {w.ZButton1, 1}, {w.ZButton2, 1}, {w.ZButton4, 2}, {w.btnBrowseDir, 2}};
    for (const auto &[button, pattern] : buttons) {
        QCOMPARE(button->font().family(), QStringLiteral("MS Sans Serif"));
        QCOMPARE(button->font().pixelSize(), 13);
        QVERIFY(button->font().bold());
        QCOMPARE(button->FontColor(), clYellow);
        QVERIFY(button->ChangeFocused());
        QCOMPARE(button->Pattern(), patternStrip(pattern));
    }
    QCOMPARE(w.ZButton2->Picture(), flameIcon());
    QCOMPARE(w.ZButton2->PictureOnCanvas(), TZButton::pocLeft);
    QCOMPARE(w.ZButton2->PictDistFromEdge(), 60);
    QCOMPARE(w.btnBrowseDir->toolTip(),
             QStringLiteral("     Kérem válassza ki a \r\nfeltöltendő IMG fájlt!"));

    QCOMPARE(w.ColorProgressBar->ForeColor(), clRed);
    QCOMPARE(w.ColorProgressBar->BackColor(), clBlack);
    QVERIFY(w.edtFilename->isReadOnly());
    QCOMPARE(w.edtFilename->font(), w.font());
    QCOMPARE(w.lblPos->font().family(), QStringLiteral("Tahoma"));
    QCOMPARE(w.lblPos->font().pixelSize(), 13);
    QVERIFY(w.lblPos->font().bold());
    QCOMPARE(w.lblStatus->font(), w.font());
    QCOMPARE(f.status(),
             QStringLiteral("COM1: nincs csatlakoztatva (%1)").arg(f.devicePath("ttyUSB0")));
    for (QGroupBox *box : {w.GroupBox1, w.GroupBox2})
        QVERIFY(box->title().isEmpty());
}

// A screen reader reads the painted instructions and the buttons by their captions.
void TestFrmKorvan::accessibleNames()
{
    Window f;
    QList<QWidget *> named;
    for (TGradientLabel *line : instructionLines(*f.w))
        named.append(line);
    named += {f.w->lblComPort, f.w->ZButton1, f.w->ZButton2, f.w->ZButton4, f.w->btnBrowseDir};
    for (QWidget *control : named) {
        QAccessibleInterface *face = QAccessible::queryAccessibleInterface(control);
        QVERIFY(face);
        QCOMPARE(face->text(QAccessible::Name), textOf(control));
    }
    QAccessibleInterface *box = QAccessible::queryAccessibleInterface(f.w->edtFilename);
    QVERIFY(!box->text(QAccessible::Name).isEmpty());
}

void TestFrmKorvan::focusCycle()
{
    Window f;
    f.showActive();
    TfrmKorvan &w = *f.w;
    QCOMPARE(QApplication::focusWidget(), w.ZButton1);
    const QList<QWidget *> cycle = {w.ZButton2, w.ZButton4, w.edtFilename, w.btnBrowseDir,
                                    w.ZButton1};
    for (QWidget *next : cycle) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget()->objectName(), next->objectName());
    }
    // And backwards.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
    QCOMPARE(QApplication::focusWidget(), w.btnBrowseDir);
}

void TestFrmKorvan::enterOnFocusedButton_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<Qt::Key>("key");

    QTest::newRow("Enter on Bezárás at start ends the program") << "ZButton1" << Qt::Key_Return;
    QTest::newRow("keypad Enter on Tallózás opens the file dialog")
        << "btnBrowseDir" << Qt::Key_Enter;
    QTest::newRow("Enter on Start starts (no file: the error box)") << "ZButton2" << Qt::Key_Return;
}

void TestFrmKorvan::enterOnFocusedButton()
{
    QFETCH(QString, button);
    QFETCH(Qt::Key, key);

    Window f;
    int browsed = 0;
    const auto previous = TfrmKorvan::setOpenDialogAnswerer([&browsed](QFileDialog &) {
        ++browsed;
        return int(QDialog::Rejected);
    });
    f.showActive();
    auto *target = f.w->findChild<TZButton *>(button);
    target->setFocus();
    QTest::keyClick(target, key);
    TfrmKorvan::setOpenDialogAnswerer(previous);

    if (button == QLatin1String("ZButton1"))
        QVERIFY(!f.w->isVisible());
    else if (button == QLatin1String("btnBrowseDir"))
        QCOMPARE(browsed, 1);
    else
        QCOMPARE(f.dialogs.msgForms.value(0).message, kNoFile);
}

// The lines are drawn around their widths in the layout's font; in the font that stands in for
// it none may reach another control or run past the window's edge.
void TestFrmKorvan::instructionLinesClear()
{
    Window f;
    f.showActive();
    TfrmKorvan &w = *f.w;
    const auto inWindow = [&w](const QWidget *c) {
        return QRect(c->mapTo(&w, QPoint(0, 0)), c->size());
    };
    QList<QWidget *> others = {w.GroupBox1,        w.GroupBox2, w.ZButton1, w.ZButton2,
                               w.ColorProgressBar, w.lblPos,    w.lblStatus};
    for (TGradientLabel *line : instructionLines(w))
        others.append(line);
    const QString family = QFontInfo(w.lblEgy->font()).family();
    for (TGradientLabel *line : instructionLines(w)) {
        const QRect r = inWindow(line);
        const QString where = QStringLiteral("%1 at %2,%3 %4x%5 in %6")
                                  .arg(line->objectName())
                                  .arg(r.x())
                                  .arg(r.y())
                                  .arg(r.width())
                                  .arg(r.height())
                                  .arg(family);
        QVERIFY2(w.rect().contains(r), qPrintable(where + QStringLiteral(": past the edge")));
        for (QWidget *other : std::as_const(others)) {
            if (other != line)
                QVERIFY2(!r.intersects(inWindow(other)),
                         qPrintable(where + QStringLiteral(" overlaps ") + other->objectName()));
        }
    }
}

void TestFrmKorvan::settingsAtStart_data()
{
    QTest::addColumn<QByteArray>("settings");
    QTest::addColumn<bool>("unreadable");
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("report");

    QTest::newRow("no Settings.ini: COM1, no error, no file made")
        << QByteArray() << false << "COM1" << QString();
    QTest::newRow("the stored port is shown")
        << QByteArray("[ComPort]\nPort=COM7\n") << false << "COM7" << QString();
    QTest::newRow("unreadable: the report before the window, the label as laid out")
        << QByteArray() << true << "lblComPort"
        << "Failed to load settings.";
}

void TestFrmKorvan::settingsAtStart()
{
    QFETCH(QByteArray, settings);
    QFETCH(bool, unreadable);
    QFETCH(QString, label);
    QFETCH(QString, report);

    Window f(settings, unreadable);
    QCOMPARE(f.w->lblComPort->Caption(), label);
    QCOMPARE(f.dialogs.reports.value(0).message, report);
    QCOMPARE(f.dialogs.reports.size(), report.isEmpty() ? 0 : 1);
    // Beneath the fixed message: which file, and why.
    QCOMPARE(f.dialogs.reports.value(0).hint,
             unreadable ? f.settingsPath() +
                              QStringLiteral(
                                  " mappa, nem fájl. Helyezze át máshová, hogy a beállításfájl a "
                                  "helyére kerülhessen.")
                        : QString());
    QVERIFY(!f.w->isVisible()); // the report came while the window was being made
    if (settings.isEmpty() && !unreadable)
        QVERIFY(!QFile::exists(f.settingsPath()));
}

// A portable copy that cannot write its folder says where its settings are instead, before the
// port's word, until the user chooses settings of their own.
void TestFrmKorvan::folderNoticeUntilTheUserActs()
{
    Window f;
    const QString port = f.w->lblStatus->accessibleDescription();
    f.w->showFolderNotice(QStringLiteral("/opt/serload-ro"));
    const QString notice = QStringLiteral("A program mappája (/opt/serload-ro) nem írható; a "
                                          "beállítások helye: %1")
                               .arg(f.settingsPath());
    // The whole line, however much of it fits; the notice is first in the tool tip too.
    QCOMPARE(f.w->lblStatus->accessibleDescription(), notice + QStringLiteral(" · ") + port);
    QCOMPARE(f.status(), notice);

    const auto previous = TfrmKorvan::setPortSetupDialog(
        [](TComPort &, const PortCatalogue &, QWidget *) -> PortSetupResult {
            return {true, {}};
        });
    QTest::mouseClick(f.w->ZButton4, Qt::LeftButton);
    TfrmKorvan::setPortSetupDialog(previous);
    QCOMPARE(f.w->lblStatus->accessibleDescription(), port);
}

void TestFrmKorvan::portSettingsButton_data()
{
    QTest::addColumn<QString>("dialog"); // what the dialog does
    QTest::addColumn<bool>("unwritable");
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("stored"); // the Port= line saved, or empty when nothing was
    QTest::addColumn<QString>("report");

    QTest::newRow("OK with another port: label and file follow") << "pick COM3" << false << "COM3"
                                                                 << "Port=COM3" << QString();
    QTest::newRow("Cancel writes nothing: no file is created")
        << "cancel" << false << "COM1" << QString() << QString();
    QTest::newRow("ports cannot be listed: reported, nothing saved, label unchanged")
        << "fail" << false << "COM1" << QString()
        << "EnumPorts function failed (win error code: 2)";
    QTest::newRow("save fails: reported, the label still shows the port in force")
        << "pick COM3" << true << "COM3" << QString() << "Failed to store settings.";
}

void TestFrmKorvan::portSettingsButton()
{
    QFETCH(QString, dialog);
    QFETCH(bool, unwritable);
    QFETCH(QString, label);
    QFETCH(QString, stored);
    QFETCH(QString, report);

    Window f;
    int opened = 0;
    QWidget *over = nullptr;
    const auto previous = TfrmKorvan::setPortSetupDialog(
        [&](TComPort &port, const PortCatalogue &, QWidget *parent) -> PortSetupResult {
            ++opened;
            over = parent;
            // A folder takes the file's name while the dialog is open: the save cannot be made.
            if (unwritable)
                QDir().mkdir(f.settingsPath());
            if (dialog == QLatin1String("fail"))
                throw EComPort(CError_EnumPortsFailed, 2);
            if (dialog == QLatin1String("pick COM3"))
                port.setPort(QStringLiteral("COM3"));
            return {dialog != QLatin1String("cancel"), {}};
        });
    QTest::mouseClick(f.w->ZButton4, Qt::LeftButton);
    TfrmKorvan::setPortSetupDialog(previous);

    QCOMPARE(opened, 1);
    QCOMPARE(over, f.w.get());
    QCOMPARE(f.w->lblComPort->Caption(), label);
    QCOMPARE(f.dialogs.reports.value(0).message, report);
    if (unwritable)
        QCOMPARE(f.dialogs.reports.value(0).hint,
                 f.settingsPath() +
                     QStringLiteral(" mappa, nem fájl. Helyezze át máshová, hogy a beállításfájl a "
                                    "helyére kerülhessen."));
    if (stored.isEmpty()) {
        QVERIFY(!QFileInfo(f.settingsPath()).isFile());
        QCOMPARE(QFileInfo::exists(f.settingsPath()), unwritable);
    } else {
        QFile file(f.settingsPath());
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY(file.readAll().contains(stored.toUtf8()));
    }
}

void TestFrmKorvan::settingsWarnings_data()
{
    QTest::addColumn<QString>("then"); // what the user does after the start
    QTest::addColumn<bool>("kept");    // whether the warnings are still shown after it

    QTest::newRow("shown from the start, kept while nothing happens") << "nothing" << true;
    QTest::newRow("Start: the upload's verdict replaces them") << "start" << false;
    QTest::newRow("another port chosen in the setup dialog: its presence replaces them")
        << "pick COM3" << false;
    QTest::newRow("OK without a change: the presence replaces them") << "ok" << false;
    QTest::newRow("the setup dialog cancelled keeps them") << "cancel" << true;
}

// Values of Settings.ini that cannot be used are named in the idle status line, all of them in
// its tool tip, in the window's words, until an upload starts or the port settings change.
void TestFrmKorvan::settingsWarnings()
{
    QFETCH(QString, then);
    QFETCH(bool, kept);

    Window f("[ComPort]\nPort=COM17\nBaudRate=250000\nStopBits=1.5\n[Devices]\nCOM3=ttyUSB9\n");
    const QStringList lines{
        "Settings.ini:",
        "[ComPort] Port=COM17: nem létező port (csak COM1..COM16 van), helyette COM1.",
        "[ComPort] BaudRate=250000: nem szabványos sebesség, helyette 9600. Más sebesség így "
        "állítható be: BaudRate=Custom és CustomBaudRate=250000.",
        "[ComPort] StopBits=1.5: a linuxos soros meghajtók nem ismerik az 1,5 stopbitet; a port "
        "addig nem nyitható meg, amíg 1-et vagy 2-t be nem állít.",
        "[Devices] COM3=ttyUSB9: nem teljes elérési út, helyette /dev/ttyUSB2."};
    QVERIFY(f.dialogs.reports.isEmpty()); // warnings, not errors
    QCOMPARE(f.w->lblStatus->toolTip(), lines.join(u'\n'));
    // Too long for the line: elided to its width, beginning with the first warning.
    const QString shown = f.w->lblStatus->text();
    QVERIFY2(
        shown.startsWith(QStringLiteral("Settings.ini: [ComPort] Port=COM17: nem létező port")),
        qPrintable(shown));
    QVERIFY(shown.endsWith(QChar(0x2026)));
    QVERIFY(f.w->lblStatus->fontMetrics().horizontalAdvance(shown) <= f.w->lblStatus->width());

    if (then == QLatin1String("start")) {
        // No such file: the upload starts and ends at once, with the file's error box.
        f.w->chooseFile(f.path(QStringLiteral("missing.img")));
        f.w->StartClick();
        QVERIFY(f.w->isUploading());
        QCOMPARE(f.w->lblStatus->text(), QString()); // at once, not only once the upload is over
        QCOMPARE(f.w->lblStatus->toolTip(), QString());
        QVERIFY(f.waitIdle());
        QCOMPARE(f.dialogs.msgForms.size(), 1);
    } else if (then != QLatin1String("nothing")) {
        const auto previous = TfrmKorvan::setPortSetupDialog(
            [&then](TComPort &port, const PortCatalogue &, QWidget *) -> PortSetupResult {
                if (then == QLatin1String("pick COM3"))
                    port.setPort(QStringLiteral("COM3"));
                return {then != QLatin1String("cancel"), {}};
            });
        QTest::mouseClick(f.w->ZButton4, Qt::LeftButton);
        TfrmKorvan::setPortSetupDialog(previous);
    }
    if (then == QLatin1String("start")) {
        // The upload's word replaces them: here, why the file could not be opened.
        QCOMPARE(f.status(),
                 QStringLiteral("Az IMG fájl nem nyitható meg! Nincs ilyen fájl vagy könyvtár"));
        return;
    }
    // Once the user has acted, the configured port's presence takes the line.
    const bool com3 = then == QLatin1String("pick COM3");
    const QString presence =
        QStringLiteral("%1: nincs csatlakoztatva (%2)")
            .arg(com3 ? QStringLiteral("COM3") : QStringLiteral("COM1"),
                 f.devicePath(com3 ? QStringLiteral("ttyUSB2") : QStringLiteral("ttyUSB0")));
    QCOMPARE(kept ? f.w->lblStatus->text() : f.status(), kept ? shown : presence);
    QCOMPARE(f.w->lblStatus->toolTip(),
             kept ? lines.join(u'\n') : presence + QStringLiteral("\nnem létezik"));
}

// Control characters of the file are shown escaped, as serload-cli shows them, so that a NUL does
// not end the status line early.
void TestFrmKorvan::settingsWarningControlBytes()
{
    using R = SettingsWarning::Reason;
    const QString nul = QStringLiteral("96") + QChar(0) + QStringLiteral("00");
    const QString baud =
        texts::Messages::settingsWarning({R::UnknownText, "ComPort", "BaudRate", nul, "9600"});
    QVERIFY2(baud.startsWith(QStringLiteral("[ComPort] BaudRate=96\\000: ")), qPrintable(baud));
    QVERIFY(!baud.contains(QChar(0)));
    const QString key =
        texts::Messages::settingsWarning({R::NotAPortKey, "Devices", "COM\x1b", "C:\\dev", {}});
    QVERIFY2(key.startsWith(QStringLiteral("[Devices] COM\\x1b=C:\\\\dev: COM\\x1b ")),
             qPrintable(key));
    QVERIFY(!key.contains(QChar(0x1b)));
}

void TestFrmKorvan::adapterBinding_data()
{
    QTest::addColumn<bool>("bind");        // bind COM2 to the link, or unbind it
    QTest::addColumn<QByteArray>("after"); // the file's [Devices] section after OK

    QTest::newRow("bind: the one line replaced, the old one kept as a comment, the rest kept")
        << true
        << QByteArray("; mine\n[Devices]\n; kept by serload: COM2=/dev/serial/by-id/old\n"
                      "COM2=/dev/serial/by-id/usb-A1\nCOM3=/dev/ttyS1\n");
    QTest::newRow("unbind: the one line removed, the rest kept")
        << false << QByteArray("; mine\n[Devices]\nCOM3=/dev/ttyS1\n");
}

// OK with a binding: the [ComPort] keys and that one [Devices] line go into one save, and the
// name table follows the file.
void TestFrmKorvan::adapterBinding()
{
    QFETCH(bool, bind);
    QFETCH(QByteArray, after);

    Window f("; mine\n[Devices]\nCOM2=/dev/serial/by-id/old\nCOM3=/dev/ttyS1\n");
    const QString link = QStringLiteral("/dev/serial/by-id/usb-A1");
    const auto previous = TfrmKorvan::setPortSetupDialog(
        [&](TComPort &port, const PortCatalogue &, QWidget *) -> PortSetupResult {
            port.setPort(QStringLiteral("COM2"));
            if (bind)
                return {true, {PortBinding::Kind::Bind, QStringLiteral("COM2"), link}};
            return {true, {PortBinding::Kind::Unbind, QStringLiteral("COM2"), {}}};
        });
    QTest::mouseClick(f.w->ZButton4, Qt::LeftButton);
    TfrmKorvan::setPortSetupDialog(previous);

    QFile file(f.settingsPath());
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray saved = file.readAll();
    QVERIFY2(saved.startsWith(after), saved.constData());
    QVERIFY(saved.contains("[ComPort]\nPort=COM2\n"));
    const PortNameTable &names = *f.w->uploader().deviceTable();
    QCOMPARE(names.devicePath(QStringLiteral("COM2")), bind ? link : f.devicePath("ttyUSB1"));
    // The status line speaks of COM2 by its new path.
    QCOMPARE(f.status(), QStringLiteral("COM2: nincs csatlakoztatva (%1)")
                             .arg(names.devicePath(QStringLiteral("COM2"))));
}

// Cancel and the close box (which gives Cancel's result) leave Settings.ini as it is, byte for
// byte, or absent: a user's own spelling is not rewritten, nothing is created.
void TestFrmKorvan::cancelWritesNothing_data()
{
    QTest::addColumn<QByteArray>("file"); // empty: no file

    QTest::newRow("hand-written lower case and blanks are not rewritten")
        << QByteArray("[comport]\r\nport = com2\r\n; my adapter\r\n");
    QTest::newRow("keys missing from the file are not added")
        << QByteArray("[ComPort]\nBaudRate=115200\n");
    QTest::newRow("no file: none is created") << QByteArray();
}

void TestFrmKorvan::cancelWritesNothing()
{
    QFETCH(QByteArray, file);

    Window f(file);
    const auto previous = TfrmKorvan::setPortSetupDialog(
        [](TComPort &, const PortCatalogue &, QWidget *) -> PortSetupResult { return {}; });
    QTest::mouseClick(f.w->ZButton4, Qt::LeftButton);
    TfrmKorvan::setPortSetupDialog(previous);

    if (file.isEmpty()) {
        QVERIFY(!QFileInfo::exists(f.settingsPath()));
    } else {
        QFile saved(f.settingsPath());
        QVERIFY(saved.open(QIODevice::ReadOnly));
        QCOMPARE(saved.readAll(), file);
    }
    QVERIFY(f.dialogs.reports.isEmpty());
}

// Settings.ini edited while the window is open (as the troubleshooting notes tell users to do)
// is what Start uses: read again from the start values, so a deleted line counts too. The
// devices are missing ones, so the port error's hint names the device that was opened.
void TestFrmKorvan::startFollowsTheFile_data()
{
    // "$E" stands for a folder of the test's own, "$D" for the one the default names lead into.
    QTest::addColumn<QByteArray>("edited");
    QTest::addColumn<QString>("opened"); // the device Start tried, in the same terms
    QTest::addColumn<QString>("report"); // the error report's message

    const QString noDevice = QStringLiteral("Unable to open com port (win error code: 2)");
    QTest::newRow("[Devices] line edited by hand: the new device, not the old")
        << QByteArray("[ComPort]\nPort=COM1\n[Devices]\nCOM1=$E/new-tty\n") << "$E/new-tty"
        << noDevice;
    QTest::newRow("[Devices] line deleted: the default device again")
        << QByteArray("[ComPort]\nPort=COM1\n") << "$D/ttyUSB0" << noDevice;
    QTest::newRow("Port changed by another window: that port's device")
        << QByteArray("[ComPort]\nPort=COM5\n[Devices]\nCOM1=$E/old-tty\n") << "$D/ttyUSB4"
        << noDevice;
    QTest::newRow("a key deleted: its start value again, not the one read before")
        << QByteArray("[Devices]\nCOM1=$E/old-tty\n") << "$E/old-tty" << noDevice;
    QTest::newRow("file now unreadable: refused with the reason, never the old device")
        << QByteArray("folder") << QString() << QStringLiteral("Failed to load settings.");
}

void TestFrmKorvan::startFollowsTheFile()
{
    QFETCH(QByteArray, edited);
    QFETCH(QString, opened);
    QFETCH(QString, report);

    // Explicit lines lead to a folder of their own, the default names into the window's.
    QTemporaryDir elsewhere;
    const auto place = [&](QString text, const QString &devices) {
        return text.replace(QStringLiteral("$E"), elsewhere.path())
            .replace(QStringLiteral("$D"), devices);
    };
    Window f(place(QStringLiteral("[ComPort]\nPort=COM2\n[Devices]\nCOM1=$E/old-tty\n"
                                  "COM2=$E/two-tty\n"),
                   {})
                 .toUtf8());
    QCOMPARE(f.w->lblComPort->Caption(), QStringLiteral("COM2"));
    const QString imagePath = f.path(QStringLiteral("map.img"));
    writeFile(imagePath, makeImage(3));
    f.w->chooseFile(imagePath);

    QVERIFY(QFile::remove(f.settingsPath()));
    if (edited == "folder")
        QVERIFY(QDir().mkdir(f.settingsPath()));
    else
        writeFile(f.settingsPath(), place(QString::fromUtf8(edited), f.devices.path()).toUtf8());
    f.w->StartClick();
    if (opened.isEmpty()) {
        QVERIFY(!f.w->isUploading());
    } else {
        QVERIFY(f.waitIdle());
    }
    QCOMPARE(f.dialogs.reports.size(), 1);
    QCOMPARE(f.dialogs.reports.constFirst().message, report);
    const QString hint = f.dialogs.reports.constFirst().hint;
    if (opened.isEmpty()) {
        QCOMPARE(hint,
                 f.settingsPath() +
                     QStringLiteral(" mappa, nem fájl. Helyezze át máshová, hogy a beállításfájl a "
                                    "helyére kerülhessen."));
    } else {
        const QString device = place(opened, f.devices.path());
        QVERIFY2(hint.startsWith(QStringLiteral("Nincs eszköz ezen az útvonalon: %1 ").arg(device)),
                 qPrintable(hint));
    }
    QVERIFY(f.dialogs.msgForms.isEmpty());
}

// The setup dialog opens on what the file says now, and the label follows it.
void TestFrmKorvan::dialogStartsFromTheFile()
{
    Window f("[ComPort]\nPort=COM2\n");
    QCOMPARE(f.w->lblComPort->Caption(), QStringLiteral("COM2"));
    const QByteArray edited = "[ComPort]\nPort=COM7\nBaudRate=57600\n";
    writeFile(f.settingsPath(), edited);
    QString seenPort;
    TBaudRate seenSpeed = br110;
    const auto previous = TfrmKorvan::setPortSetupDialog(
        [&](TComPort &port, const PortCatalogue &, QWidget *) -> PortSetupResult {
            seenPort = port.Port();
            seenSpeed = port.settings().BaudRate;
            return {};
        });
    QTest::mouseClick(f.w->ZButton4, Qt::LeftButton);
    TfrmKorvan::setPortSetupDialog(previous);
    QCOMPARE(seenPort, QStringLiteral("COM7"));
    QCOMPARE(seenSpeed, br57600);
    QCOMPARE(f.w->lblComPort->Caption(), QStringLiteral("COM7"));
    QVERIFY2(f.status().startsWith(QStringLiteral("Settings.ini újra beolvasva")),
             qPrintable(f.status()));
}

// Two windows on one Settings.ini: A's Cancel does not undo B's OK, and A's OK writes only the
// key A changed, over what B saved; A then shows the port B chose.
void TestFrmKorvan::okKeepsAnotherWindowsSave()
{
    Window a("[ComPort]\nPort=COM1\nBaudRate=9600\n");
    TfrmKorvan b(a.settingsPath());
    auto dialogDoing = [](std::function<void(TComPort &)> change, bool ok) {
        return TfrmKorvan::setPortSetupDialog(
            [change, ok](TComPort &port, const PortCatalogue &, QWidget *) -> PortSetupResult {
                change(port);
                return {ok, {}};
            });
    };
    auto previous = dialogDoing([](TComPort &port) { port.setPort(QStringLiteral("COM3")); }, true);
    QTest::mouseClick(b.ZButton4, Qt::LeftButton);
    dialogDoing([](TComPort &) {}, false);
    QTest::mouseClick(a.w->ZButton4, Qt::LeftButton);
    QFile file(a.settingsPath());
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), QByteArray("[ComPort]\nPort=COM3\nBaudRate=9600\n"));
    file.close();

    // Another edit lands while A's dialog is open: A's OK still keeps it.
    dialogDoing(
        [&a](TComPort &port) {
            port.setBaudRate(br115200);
            writeFile(a.settingsPath(), "[ComPort]\nPort=COM4\nBaudRate=9600\nParity=Even\n");
        },
        true);
    QTest::mouseClick(a.w->ZButton4, Qt::LeftButton);
    TfrmKorvan::setPortSetupDialog(previous);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), QByteArray("[ComPort]\nPort=COM4\nBaudRate=115200\nParity=Even\n"));
    QCOMPARE(a.w->lblComPort->Caption(), QStringLiteral("COM4"));
    QCOMPARE(a.w->uploader().port().settings().Parity.Bits, prEven);
    QVERIFY(a.dialogs.reports.isEmpty());
}

// While nothing runs, an edit (here an editor's atomic replace) is read at once: the label, and
// the status line saying so, with the values that cannot be used.
void TestFrmKorvan::editedFileReadAgainWhileIdle()
{
    Window f("[ComPort]\nPort=COM2\n");
    const QString replacement = f.path(QStringLiteral("Settings.ini.new"));
    writeFile(replacement, "[ComPort]\nPort=COM6\nParity=O\n");
    QVERIFY(QFile::remove(f.settingsPath()));
    QVERIFY(QFile::rename(replacement, f.settingsPath()));
    QTRY_COMPARE_WITH_TIMEOUT(f.w->lblComPort->Caption(), QStringLiteral("COM6"), kWaitMs);
    QCOMPARE(
        f.w->lblStatus->toolTip().section(u'\n', 0, 1),
        QStringLiteral(
            "Settings.ini újra beolvasva:\n[ComPort] Parity=O: ismeretlen érték, helyette None."));

    // And again after that replace: the watch was armed anew.
    writeFile(f.settingsPath(), "[ComPort]\nPort=COM8\n");
    QTRY_COMPARE_WITH_TIMEOUT(f.w->lblComPort->Caption(), QStringLiteral("COM8"), kWaitMs);
    QCOMPARE(f.status().section(QStringLiteral(" · "), 0, 0),
             QStringLiteral("Settings.ini újra beolvasva"));
}

// An upload that runs keeps the port it opened; the file's new port applies to the next one.
void TestFrmKorvan::uploadKeepsItsPort()
{
    SimProcess sim({}, kWaitMs);
    QVERIFY(!sim.slavePath().isEmpty());
    Window f(settingsFor(sim.slavePath()));
    const QString imagePath = f.path(QStringLiteral("map.img"));
    // About four seconds on the simulator's paced line: the edit is looked at well before the end.
    const QByteArray image = makeImage(100);
    writeFile(imagePath, image);
    f.w->chooseFile(imagePath);
    f.w->StartClick();
    QVERIFY(f.w->isUploading());
    // The window's look at the file after the watcher's event: put off while the upload runs.
    auto *check = f.w->findChild<QTimer *>(QStringLiteral("settingsCheck"));
    QVERIFY(check);
    QSignalSpy looked(check, &QTimer::timeout);
    writeFile(f.settingsPath(), "[ComPort]\nPort=COM9\n");
    QVERIFY(looked.wait(kWaitMs));
    QVERIFY(f.w->isUploading());
    QCOMPARE(f.w->uploader().port().Port(), QStringLiteral("COM1"));
    QVERIFY(f.waitIdle());
    QVERIFY(f.dialogs.msgForms.isEmpty() && f.dialogs.reports.isEmpty());
    QCOMPARE(sim.finish().value("end_marker").toBool(), true);
    QCOMPARE(sim.received(), deviceImageOf(image));
    QTRY_COMPARE_WITH_TIMEOUT(f.w->lblComPort->Caption(), QStringLiteral("COM9"), kWaitMs);
}

// The idle status line follows the configured port's adapter: korvan-sim publishing its line as
// the port's [Devices] link stands for plugging it in, the simulator ending for pulling it out.
void TestFrmKorvan::presenceFollowsTheAdapter()
{
    QTemporaryDir links;
    const QString link = links.filePath(QStringLiteral("korvan"));
    Window f(settingsFor(link, QStringLiteral("COM5")));
    const QString absent = QStringLiteral("COM5: nincs csatlakoztatva (%1)").arg(link);
    QCOMPARE(f.status(), absent);
    QCOMPARE(f.w->lblStatus->toolTip(), absent + QStringLiteral("\nnem létezik"));

    {
        SimProcess sim({QStringLiteral("--link"), link}, kWaitMs);
        QVERIFY(!sim.slavePath().isEmpty());
        const QString present = QStringLiteral("COM5 · ") + sim.slavePath();
        QVERIFY2(QTest::qWaitFor([&] { return f.status() == present; }, kWaitMs),
                 qPrintable(f.status()));

        // Another port coming while the configured one is there is no news.
        QSignalSpy scans(&f.w->portWatcher(), &PortWatcher::scanned);
        QVERIFY(QFile::link(sim.slavePath(), f.devicePath(QStringLiteral("ttyUSB1"))));
        QVERIFY(scans.wait(kWaitMs));
        QCOMPARE(f.status(), present);
        sim.stop();
    }
    QVERIFY2(QTest::qWaitFor([&] { return f.status() == absent; }, kWaitMs),
             qPrintable(f.status()));
}

// An adapter pulled during an upload ends the upload with its error as before; then the status
// line says the port is missing.
void TestFrmKorvan::adapterPulledDuringUpload()
{
    QTemporaryDir links;
    const QString link = links.filePath(QStringLiteral("korvan"));
    SimProcess sim({QStringLiteral("--link"), link}, kWaitMs); // paced: the upload takes a while
    QVERIFY(!sim.slavePath().isEmpty());
    Window f(settingsFor(link, QStringLiteral("COM5")));
    QCOMPARE(f.status(), QStringLiteral("COM5 · ") + sim.slavePath());
    const QString imagePath = f.path(QStringLiteral("map.img"));
    writeFile(imagePath, makeImage(2048));
    f.w->chooseFile(imagePath);
    f.w->StartClick();
    QVERIFY(sim.waitForBytesRead(upload::kFrameSize));
    sim.stop(); // the simulator goes, its link with it
    QVERIFY(f.waitIdle());
    QCOMPARE(f.dialogs.msgForms.size() + f.dialogs.reports.size(), 1);
    const QString absent = QStringLiteral("COM5: nincs csatlakoztatva (%1)").arg(link);
    QVERIFY2(QTest::qWaitFor([&] { return f.status() == absent; }, kWaitMs),
             qPrintable(f.status()));
}

void TestFrmKorvan::newPorts_data()
{
    QTest::addColumn<QStringList>("nodes"); // the device nodes that appear, in COM order
    QTest::addColumn<QStringList>("names");

    QTest::newRow("one appears: named with the way to take it")
        << QStringList{"ttyUSB1"} << QStringList{"COM2"};
    QTest::newRow("two appear at once: both named, cut short, whole in the tip")
        << QStringList{"ttyUSB1", "ttyACM0"} << QStringList{"COM2", "COM9"};
}

// While the configured port is missing, ports that appear are named in the status line; nothing
// is chosen and no dialog opens. They are no news any more once they go again.
void TestFrmKorvan::newPorts()
{
    QFETCH(QStringList, nodes);
    QFETCH(QStringList, names);

    QTemporaryDir elsewhere;
    SimProcess sim({}, kWaitMs);
    QVERIFY(!sim.slavePath().isEmpty());
    Window f(settingsFor(elsewhere.filePath(QStringLiteral("korvan")), QStringLiteral("COM5")));
    const QString absent = f.status();
    QVERIFY2(absent.startsWith(QStringLiteral("COM5: nincs csatlakoztatva")), qPrintable(absent));

    QStringList named;
    for (qsizetype i = 0; i < nodes.size(); ++i) {
        QVERIFY(QFile::link(sim.slavePath(), f.devicePath(nodes[i])));
        named << names[i] + QStringLiteral(" · ") + sim.slavePath();
    }
    const QString text = QStringLiteral("Új eszköz: ") + named.join(QStringLiteral(", ")) +
                         QStringLiteral(" — a COM Port beállítása gombbal választható");
    QVERIFY2(QTest::qWaitFor([&] { return f.status() == text; }, kWaitMs), qPrintable(f.status()));
    // The tip says the configured port is still missing.
    QVERIFY(
        f.w->lblStatus->toolTip().contains(QStringLiteral("\n") + absent + QStringLiteral("\n")));
    QVERIFY(f.w->lblStatus->fontMetrics().horizontalAdvance(f.w->lblStatus->text()) <=
            f.w->lblStatus->width());
    if (nodes.size() > 1)
        QVERIFY(f.w->lblStatus->text().endsWith(QChar(0x2026)));
    QCOMPARE(f.w->uploader().port().Port(), QStringLiteral("COM5"));
    QVERIFY(f.dialogs.msgForms.isEmpty() && f.dialogs.reports.isEmpty());
    QVERIFY(!QApplication::activeModalWidget());

    for (const QString &node : std::as_const(nodes))
        QVERIFY(QFile::remove(f.devicePath(node)));
    QVERIFY2(QTest::qWaitFor([&] { return f.status() == absent; }, kWaitMs),
             qPrintable(f.status()));
}

void TestFrmKorvan::browse_data()
{
    QTest::addColumn<QStringList>("answers"); // per Browse: a file name to pick, or "" to cancel
    QTest::addColumn<QString>("box");

    QTest::newRow("Cancel on the first run leaves the box empty") << QStringList{""} << "";
    QTest::newRow("a choice puts the full path in the box") << QStringList{"a.img"} << "a.img";
    QTest::newRow("Cancel keeps the file chosen before") << QStringList{"a.img", ""} << "a.img";
    QTest::newRow("a second choice replaces the first") << QStringList{"a.img", "B.IMG"} << "B.IMG";
}

void TestFrmKorvan::browse()
{
    QFETCH(QStringList, answers);
    QFETCH(QString, box);

    Window f;
    QDir(f.dir.path()).mkdir(QStringLiteral("maps"));
    for (const char *name : {"a.img", "B.IMG"})
        writeFile(f.path(QStringLiteral("maps/") + QLatin1String(name)), "x");
    QString last;
    int run = 0;
    // What each run of the dialog was set up with: filter, its details hidden, open mode, and
    // where it started.
    QStringList seen;
    const auto previous = TfrmKorvan::setOpenDialogAnswerer([&](QFileDialog &d) {
        seen.append(QStringLiteral("%1|%2|%3|%4")
                        .arg(d.nameFilters().join(u';'))
                        .arg(d.testOption(QFileDialog::HideNameFilterDetails))
                        .arg(d.acceptMode() == QFileDialog::AcceptOpen)
                        .arg(d.selectedFiles().value(0)));
        const QString answer = answers.value(run++);
        if (answer.isEmpty())
            return int(QDialog::Rejected);
        d.selectFile(f.path(QStringLiteral("maps/") + answer));
        return int(QDialog::Accepted);
    });
    QStringList expected;
    for (const QString &answer : std::as_const(answers)) {
        // Each run starts at the file chosen before (the first anywhere).
        expected.append(QStringLiteral("IMG fájl (*.IMG)|1|1|"));
        f.w->btnBrowseDirClick();
        if (!last.isEmpty())
            QCOMPARE(seen.constLast(), expected.constLast() + last);
        if (!answer.isEmpty())
            last = f.path(QStringLiteral("maps/") + answer);
    }
    QCOMPARE(seen.size(), answers.size());
    QVERIFY2(seen.constFirst().startsWith(expected.constFirst()), qPrintable(seen.constFirst()));
    TfrmKorvan::setOpenDialogAnswerer(previous);
    QCOMPARE(run, answers.size());
    QCOMPARE(f.w->edtFilename->text(),
             box.isEmpty() ? QString() : f.path(QStringLiteral("maps/") + box));
}

// Files named in lower case on Linux are shown as IMG files too.
void TestFrmKorvan::openDialogFilterIgnoresCase()
{
    Window f;
    for (const char *name : {"a.img", "b.IMG", "c.Img", "d.txt", "img"})
        writeFile(f.path(QLatin1String(name)), "x");
    f.w->chooseFile(f.path(QStringLiteral("a.img")));
    QStringList listed;
    const auto previous = TfrmKorvan::setOpenDialogAnswerer([&](QFileDialog &d) {
        auto *model = d.findChild<QFileSystemModel *>();
        if (!model)
            return int(QDialog::Rejected);
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, &d, [&] {
            const QModelIndex folder = model->index(f.dir.path());
            QStringList shown;
            for (int row = 0; row < model->rowCount(folder); ++row) {
                const QModelIndex item = model->index(row, 0, folder);
                if (model->flags(item) & Qt::ItemIsEnabled)
                    shown.append(item.data().toString());
            }
            shown.sort();
            if (shown.size() >= 3) {
                listed = shown;
                d.reject();
            }
        });
        poll.start(20);
        QTimer::singleShot(kWaitMs, &d, &QDialog::reject);
        return d.exec();
    });
    f.w->btnBrowseDirClick();
    TfrmKorvan::setOpenDialogAnswerer(previous);
    QCOMPARE(listed, (QStringList{"a.img", "b.IMG", "c.Img"}));
}

void TestFrmKorvan::commandLine_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("file"); // relative to the current folder
    QTest::addColumn<bool>("error");
    QTest::addColumn<bool>("version");

    QTest::newRow("no file: empty box") << QStringList{"serload"} << "" << false << false;
    QTest::newRow("a relative file becomes a full path")
        << QStringList{"serload", "map.img"} << "map.img" << false << false;
    QTest::newRow("a file named like an option after --")
        << QStringList{"serload", "--", "-map.img"} << "-map.img" << false << false;
    QTest::newRow("two files: refused, not the first taken")
        << QStringList{"serload", "a.img", "b.img"} << "" << true << false;
    QTest::newRow("an unknown option: refused")
        << QStringList{"serload", "--port", "x"} << "" << true << false;
    QTest::newRow("--version: no window, not taken for a file")
        << QStringList{"serload", "--version"} << "" << false << true;
}

void TestFrmKorvan::commandLine()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, file);
    QFETCH(bool, error);
    QFETCH(bool, version);

    const StartupRequest request = ParseStartupArguments(arguments);
    QCOMPARE(!request.error.isEmpty(), error);
    QCOMPARE(request.version, version);
    QCOMPARE(request.fileName, file.isEmpty() ? QString() : QDir::current().absoluteFilePath(file));

    // The file goes into the box as if chosen with Browse: the next Browse starts there.
    if (file.isEmpty())
        return;
    Window f;
    f.w->chooseFile(request.fileName);
    QCOMPARE(f.w->edtFilename->text(), request.fileName);
    QString startedAt;
    const auto previous = TfrmKorvan::setOpenDialogAnswerer([&](QFileDialog &d) {
        startedAt = d.selectedFiles().value(0);
        return int(QDialog::Rejected);
    });
    f.w->btnBrowseDirClick();
    TfrmKorvan::setOpenDialogAnswerer(previous);
    QCOMPARE(startedAt, request.fileName);
}

void TestFrmKorvan::drops_data()
{
    QTest::addColumn<QStringList>("files"); // local files in the test folder; "http:" a remote one
    QTest::addColumn<bool>("taken");

    QTest::newRow("one .img file") << QStringList{"map.img"} << true;
    QTest::newRow("upper case .IMG") << QStringList{"MAP.IMG"} << true;
    QTest::newRow("not an IMG file") << QStringList{"notes.txt"} << false;
    QTest::newRow("two IMG files: neither") << QStringList{"map.img", "MAP.IMG"} << false;
    QTest::newRow("a folder named .img") << QStringList{"folder.img"} << false;
    QTest::newRow("a remote file") << QStringList{"http:"} << false;
}

void TestFrmKorvan::drops()
{
    QFETCH(QStringList, files);
    QFETCH(bool, taken);

    Window f;
    f.w->chooseFile(QStringLiteral("/before.img"));
    QDir(f.dir.path()).mkdir(QStringLiteral("folder.img"));
    QList<QUrl> urls;
    for (const QString &name : std::as_const(files)) {
        if (name == QLatin1String("http:")) {
            urls.append(QUrl(QStringLiteral("http://example.org/map.img")));
        } else {
            if (!name.startsWith(QLatin1String("folder")))
                writeFile(f.path(name), "x");
            urls.append(QUrl::fromLocalFile(f.path(name)));
        }
    }
    const std::unique_ptr<QMimeData> mime(urlsData(urls));
    const QPoint at(100, 100);
    QDragEnterEvent enter(at, Qt::CopyAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(f.w.get(), &enter);
    QCOMPARE(enter.isAccepted(), taken);
    QDropEvent drop(QPointF(at), Qt::CopyAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(f.w.get(), &drop);
    QCOMPARE(f.w->edtFilename->text(), taken ? f.path(files.constFirst()) : "/before.img");
}

void TestFrmKorvan::statusText_data()
{
    QTest::addColumn<qint64>("sent");
    QTest::addColumn<qint64>("toSend");
    QTest::addColumn<qint64>("elapsedMs");
    QTest::addColumn<QString>("text");

    QTest::newRow("nothing through yet: the counts only")
        << 0LL << 26880LL << 300LL << "0 / 26880 blokk";
    QTest::newRow("decimal comma, minutes and seconds")
        << 1234LL << 26880LL << 55912LL
        << "1234 / 26880 blokk · 11,3 kB/s · eltelt 0:55 · hátra 19:22";
    QTest::newRow("an hour or more left: h:mm:ss")
        << 10LL << 26880LL << 10000LL
        << "10 / 26880 blokk · 0,5 kB/s · eltelt 0:10 · hátra 7:27:50";
}

void TestFrmKorvan::statusText()
{
    QFETCH(qint64, sent);
    QFETCH(qint64, toSend);
    QFETCH(qint64, elapsedMs);
    QFETCH(QString, text);

    upload::UploadCounters counters;
    counters.framesSent = sent;
    counters.framesToSend = toSend;
    QCOMPARE(UploadStatusText(counters, elapsedMs), text);
}

void TestFrmKorvan::uploads_data()
{
    QTest::addColumn<QByteArray>("image");
    QTest::addColumn<QStringList>("simArgs");
    QTest::addColumn<QString>("position");
    QTest::addColumn<int>("bar");
    QTest::addColumn<QString>("message"); // the error box's, or empty for none

    const QStringList fast{QStringLiteral("--no-pace")};
    QTest::newRow("success: the text, the bar at the size rounded down to 512")
        << makeImage(5, {1}) << fast << kSuccess << 5 * 512 << QString();
    QTest::newRow("1,000 bytes: the bar ends at 512")
        << makeImage(1, {}, 488) << fast << kSuccess << 512 << QString();
    QTest::newRow("only zeros: nothing sent, success")
        << QByteArray(3000, '\0') << fast << kSuccess << 2560 << QString();
    QTest::newRow("always wrong: the error box, the third block's address kept")
        << makeImage(4, {0, 1}) << fast + QStringList{"--always-wrong"} << "$000400" << 1024
        << kCommError;
    // An empty image stands for a file that is gone by the time Start is pressed.
    QTest::newRow("image gone: the file's error box, the port untouched")
        << QByteArray() << fast << "$000000" << 0
        << QStringLiteral("Az IMG fájl nem nyitható meg!");
}

void TestFrmKorvan::uploads()
{
    QFETCH(QByteArray, image);
    QFETCH(QStringList, simArgs);
    QFETCH(QString, position);
    QFETCH(int, bar);
    QFETCH(QString, message);

    // A second session keeps the device there after the upload's: a simulator that ended with
    // its session would be an adapter pulled at the end, news that takes the status line from the
    // verdict whenever the port scan sees it first.
    SimProcess sim(simArgs + QStringList{QStringLiteral("--sessions"), QStringLiteral("2")},
                   kWaitMs);
    QVERIFY(!sim.slavePath().isEmpty());
    Window f(settingsFor(sim.slavePath()));
    const QString imagePath = f.path(QStringLiteral("map.img"));
    if (!image.isEmpty())
        writeFile(imagePath, image);
    f.w->chooseFile(imagePath);
    f.showActive();

    QTest::mouseClick(f.w->ZButton2, Qt::LeftButton);
    QVERIFY(f.w->isUploading());
    QVERIFY(f.inhibitor->held);
    QVERIFY(f.waitIdle());

    QCOMPARE(f.w->lblPos->text(), position);
    QCOMPARE(f.w->lblPos->width(), f.w->lblPos->sizeHint().width()); // grows with its text
    QCOMPARE(f.w->ColorProgressBar->Max(), upload::kProgressMaximum);
    QCOMPARE(f.w->ColorProgressBar->Min(), 0);
    QCOMPARE(f.w->ColorProgressBar->Position(), bar);
    QCOMPARE(f.dialogs.msgForms.size(), message.isEmpty() ? 0 : 1);
    if (!message.isEmpty()) {
        QCOMPARE(f.dialogs.msgForms.constFirst().title, QStringLiteral("Hiba!"));
        // The file's messages carry the reason on a line of their own.
        QCOMPARE(f.dialogs.msgForms.constFirst().message.section(u'\n', 0, 0), message);
    }
    QVERIFY(f.dialogs.reports.isEmpty());
    // Back to idle: Start again, the commands free, the status line on the port, sleep allowed.
    QCOMPARE(f.w->ZButton2->Caption(), QStringLiteral("Start"));
    QVERIFY(f.w->btnBrowseDir->isEnabled() && f.w->ZButton4->isEnabled());
    // The verdict's word stays: the summary, or what the failure was and what to check.
    if (message.isEmpty()) {
        QVERIFY2(
            QRegularExpression(QStringLiteral("^\\d+ blokk elküldve, \\d+ kihagyva · \\d+:\\d\\d "
                                              "· \\d+,\\d kB/s · 0 újraküldés$"))
                .match(f.status())
                .hasMatch(),
            qPrintable(f.status()));
    } else if (message == kCommError) {
        QVERIFY2(f.status().startsWith(QStringLiteral("A(z) COM1 (%1) porton levő készülék "
                                                      "válaszolt, de egyszer sem")
                                           .arg(sim.slavePath())),
                 qPrintable(f.status()));
    } else {
        QCOMPARE(f.status(), message + QStringLiteral(" Nincs ilyen fájl vagy könyvtár"));
    }
    QCOMPARE(f.w->lblStatus->accessibleDescription(), f.status());
    // The desktop heard of it: the task bar's progress up to the end, then gone; the verdict as a
    // notification, always for a success (it has no dialog), else when the window is not active.
    QVERIFY(f.desktop->hides >= 1);
    if (message.isEmpty() && bar > 0 && !f.desktop->progress.isEmpty())
        QCOMPARE(f.desktop->progress.constLast(), 1.0);
    if (message.isEmpty() || !f.w->isActiveWindow()) {
        QCOMPARE(f.desktop->notes.size(), 1);
        QCOMPARE(f.desktop->notes[0].failed, !message.isEmpty());
        QCOMPARE(f.desktop->notes[0].body, f.status());
        if (message.isEmpty())
            QCOMPARE(f.desktop->notes[0].summary, kSuccess);
    }
    // Until the user acts (here, the port settings looked at and left), then the port's presence.
    const auto previous = TfrmKorvan::setPortSetupDialog(
        [](TComPort &, const PortCatalogue &, QWidget *) -> PortSetupResult { return {}; });
    f.w->COMPortSettings();
    TfrmKorvan::setPortSetupDialog(previous);
    QCOMPARE(f.status(), QStringLiteral("COM1 · ") + sim.slavePath());
    QCOMPARE(f.inhibitor->taken, 1);
    QVERIFY(!f.inhibitor->held);
    QVERIFY(image.isEmpty() || released(imagePath));
    QTRY_VERIFY_WITH_TIMEOUT(lineReleased(sim.slavePath()), kWaitMs);

    const bool success = message.isEmpty();
    const QJsonObject summary =
        success ? QJsonDocument::fromJson(sim.readStdoutLine()).object() : sim.stop();
    QCOMPARE(summary.value("end_marker").toBool(), success);
    if (success)
        QCOMPARE(sim.received(), deviceImageOf(image));
    if (image.isEmpty())
        QCOMPARE(summary.value("bytes").toInt(), 0);
}

void TestFrmKorvan::missingPort()
{
    QTemporaryDir elsewhere;
    const QString tty = elsewhere.filePath(QStringLiteral("no-such-tty"));
    Window g(settingsFor(tty, QStringLiteral("COM5")));
    const QString imagePath = g.path(QStringLiteral("map.img"));
    writeFile(imagePath, makeImage(3));
    g.w->chooseFile(imagePath);
    g.w->StartClick();
    QVERIFY(g.waitIdle());

    QCOMPARE(g.dialogs.reports.size(), 1);
    QCOMPARE(g.dialogs.reports.constFirst().message,
             QStringLiteral("Unable to open com port (win error code: 2)"));
    // The hint names the path looked for and the [Devices] line that gave it, in Hungarian under
    // the fixed English message.
    QCOMPARE(
        g.dialogs.reports.constFirst().hint,
        QStringLiteral(
            "Nincs eszköz ezen az útvonalon: %1 (COM5=%1 a Settings.ini [Devices] szakaszában). "
            "Csatlakoztatta az adaptert?")
            .arg(tty));
    QVERIFY(g.dialogs.msgForms.isEmpty());
    QVERIFY(released(imagePath)); // another program may open the image at once
    QVERIFY(!g.inhibitor->held);
    QCOMPARE(g.inhibitor->released, g.inhibitor->taken);
}

void TestFrmKorvan::noFileName()
{
    SimProcess sim({QStringLiteral("--no-pace")}, kWaitMs);
    Window f(settingsFor(sim.slavePath()));
    f.w->StartClick();
    QCOMPARE(f.dialogs.msgForms.size(), 1);
    QCOMPARE(f.dialogs.msgForms.constFirst().title, QStringLiteral("Hiba!"));
    QCOMPARE(f.dialogs.msgForms.constFirst().message, kNoFile);
    QVERIFY(!f.w->isUploading());
    QCOMPARE(f.inhibitor->taken, 0);
    // The port was never touched: the device saw nothing at all.
    QCOMPARE(sim.stop().value("bytes").toInt(), 0);
}

// While an upload runs nothing may change the file or the port.
void TestFrmKorvan::lockedDuringUpload()
{
    SimProcess sim({}, kWaitMs); // paced at 115,200 baud: about a minute for this image
    Window f(settingsFor(sim.slavePath()));
    const QString imagePath = f.path(QStringLiteral("map.img"));
    writeFile(imagePath, makeImage(2048, {1, 5}));
    f.w->chooseFile(imagePath);
    int browsed = 0, setups = 0;
    const auto browsePrevious = TfrmKorvan::setOpenDialogAnswerer([&browsed](QFileDialog &) {
        ++browsed;
        return int(QDialog::Rejected);
    });
    const auto setupPrevious = TfrmKorvan::setPortSetupDialog(
        [&setups](TComPort &, const PortCatalogue &, QWidget *) -> PortSetupResult {
            ++setups;
            return {};
        });
    f.showActive();
    f.w->StartClick();
    QVERIFY(sim.waitForBytesRead(upload::kFrameSize));

    QVERIFY(!f.w->btnBrowseDir->isEnabled());
    QVERIFY(!f.w->ZButton4->isEnabled());
    QCOMPARE(f.w->ZButton2->Caption(), QStringLiteral("Leállítás"));
    QCOMPARE(QAccessible::queryAccessibleInterface(f.w->ZButton2)->text(QAccessible::Name),
             QStringLiteral("Leállítás"));
    f.w->btnBrowseDirClick();
    f.w->COMPortSettings();
    const std::unique_ptr<QMimeData> mime(
        urlsData({QUrl::fromLocalFile(f.path(QStringLiteral("other.img")))}));
    writeFile(f.path(QStringLiteral("other.img")), "x");
    QDropEvent drop(QPointF(100, 100), Qt::CopyAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(f.w.get(), &drop);
    TfrmKorvan::setOpenDialogAnswerer(browsePrevious);
    TfrmKorvan::setPortSetupDialog(setupPrevious);
    QCOMPARE(browsed, 0);
    QCOMPARE(setups, 0);
    QCOMPARE(f.w->edtFilename->text(), imagePath);
    QVERIFY(f.inhibitor->held);

    // The status line counts the frames, with rate and time left once some went through.
    QVERIFY(QTest::qWaitFor(
        [&] { return f.w->lblStatus->text().contains(QStringLiteral("kB/s · eltelt")); }, kWaitMs));
    QVERIFY2(QRegularExpression(QStringLiteral("^\\d+ / 2046 blokk · \\d+,\\d kB/s · eltelt "
                                               "\\d+:\\d\\d · hátra \\d+:\\d\\d$"))
                 .match(f.w->lblStatus->text())
                 .hasMatch(),
             qPrintable(f.w->lblStatus->text()));
    // Too long for the line: cut short, the whole text as the tool tip.
    QFont big = f.w->font();
    big.setPixelSize(30);
    f.w->lblStatus->setFont(big);
    QVERIFY(QTest::qWaitFor([&] { return !f.w->lblStatus->toolTip().isEmpty(); }, kWaitMs));
    QVERIFY(f.w->lblStatus->text().endsWith(QChar(0x2026)));
    QVERIFY(f.w->lblStatus->toolTip().startsWith(f.w->lblStatus->text().chopped(1).trimmed()));
    QVERIFY(f.w->lblStatus->fontMetrics().horizontalAdvance(f.w->lblStatus->text()) <=
            f.w->lblStatus->width());

    f.w->uploader().cancel();
    QVERIFY(f.waitIdle());
    QVERIFY(f.w->btnBrowseDir->isEnabled() && f.w->ZButton4->isEnabled());
    QVERIFY(!f.inhibitor->held);
    // The summary of what went out before the cancel, whole or (in the big font) cut short with
    // the whole in the tip.
    QVERIFY2(f.status().contains(QStringLiteral(" blokk elküldve, ")), qPrintable(f.status()));
}

void TestFrmKorvan::stopAndClose_data()
{
    QTest::addColumn<QString>("how"); // "stop": the Start button; "close": the window's close
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("ends");

    QTest::newRow("stop, Yes: ended, no end marker, port closed") << "stop" << 6 << true;
    QTest::newRow("stop, No: the upload goes on") << "stop" << 7 << false;
    QTest::newRow("stop, the question's close box: No") << "stop" << 2 << false;
    QTest::newRow("close, Yes: ended and the window gone") << "close" << 6 << true;
    QTest::newRow("close, No: nothing changes") << "close" << 7 << false;
}

void TestFrmKorvan::stopAndClose()
{
    QFETCH(QString, how);
    QFETCH(int, answer);
    QFETCH(bool, ends);

    SimProcess sim({}, kWaitMs);
    Window f(settingsFor(sim.slavePath()));
    const QString imagePath = f.path(QStringLiteral("map.img"));
    writeFile(imagePath, makeImage(2048));
    f.w->chooseFile(imagePath);
    f.showActive();
    f.dialogs.answer = [&](TMsgForm &form) {
        // The tool's own question: Yes and No, No the default.
        const QList<TBitBtn *> buttons = form.buttons();
        if (buttons.size() != 2 || buttons[0]->text() != QLatin1String("&Igen") ||
            buttons[1]->text() != QLatin1String("&Nem") || buttons[0]->defaultFlag() ||
            !buttons[1]->defaultFlag() || form.FIconType != itQuestion)
            return -1;
        return answer;
    };
    QTest::mouseClick(f.w->ZButton2, Qt::LeftButton);
    QVERIFY(sim.waitForBytesRead(upload::kFrameSize));

    if (how == QLatin1String("stop"))
        QTest::mouseClick(f.w->ZButton2, Qt::LeftButton);
    else
        QCOMPARE(f.w->close(), ends);

    QCOMPARE(f.dialogs.msgForms.size(), 1);
    QCOMPARE(f.dialogs.msgForms.constFirst().title, TfrmKorvan::stopQuestionCaption());
    QCOMPARE(f.dialogs.msgForms.constFirst().message, TfrmKorvan::stopQuestion());
    QCOMPARE(f.w->isVisible(), !(how == QLatin1String("close") && ends));
    if (!ends) {
        // Still sending.
        QVERIFY(f.w->isUploading());
        const qint64 before = sim.bytesRead();
        QVERIFY(sim.waitForBytesRead(before + 2 * upload::kFrameSize));
        QVERIFY(f.inhibitor->held);
        f.w->uploader().cancel();
    }
    QVERIFY(f.waitIdle());
    // Ended at once: the image and the port are free, the device got no end marker, the window
    // says so (a window going away opens nothing more), the system may sleep again.
    QCOMPARE(f.w->lblPos->text(), kCancelled);
    QCOMPARE(f.dialogs.msgForms.size(), 1);
    QVERIFY(f.dialogs.reports.isEmpty());
    QVERIFY(released(imagePath));
    QVERIFY(released(sim.slavePath()));
    QVERIFY(!f.inhibitor->held);
    QCOMPARE(f.inhibitor->taken, 1);
    const QJsonObject summary = sim.stop();
    QCOMPARE(summary.value("end_marker").toBool(), false);
    QVERIFY(summary.value("frames").toInt() < 2048);
}

void TestFrmKorvan::runEndsWhileQuestionOpen_data()
{
    QTest::addColumn<QStringList>("simArgs");
    QTest::addColumn<QString>("position");
    QTest::addColumn<QString>("report"); // the error box after the question, or none

    QTest::newRow("success: the question closes, the text shows")
        << QStringList{} << kSuccess << QString();
    QTest::newRow("communication error: the question closes, then the error box")
        << QStringList{"--always-wrong"} << "$000000" << kCommError;
}

void TestFrmKorvan::runEndsWhileQuestionOpen()
{
    QFETCH(QStringList, simArgs);
    QFETCH(QString, position);
    QFETCH(QString, report);

    SimProcess sim(simArgs, kWaitMs);
    Window f(settingsFor(sim.slavePath()));
    // Paced at 115,200 baud, 20 frames take about a second; a tick of 100 ms gives a wrong
    // answer about a second too. The question is open long before either ends.
    f.w->uploader().run().setTickInterval(100);
    const QString imagePath = f.path(QStringLiteral("map.img"));
    writeFile(imagePath, makeImage(20));
    f.w->chooseFile(imagePath);
    f.showActive();
    bool questionOpenAtReport = false;
    bool timedOut = false;
    int questionResult = -1;
    f.dialogs.answer = [&](TMsgForm &form) {
        if (form.windowTitle() != TfrmKorvan::stopQuestionCaption()) {
            questionOpenAtReport = QApplication::activeModalWidget() != nullptr;
            return 1;
        }
        // Left open, as a user who walked away would.
        QTimer::singleShot(kWaitMs, &form, [&form, &timedOut] {
            timedOut = true;
            form.done(TfrmKorvan::mrNo);
        });
        questionResult = form.exec();
        return questionResult;
    };
    f.w->StartClick();
    QVERIFY(sim.waitForBytesRead(upload::kFrameSize));
    f.w->StartClick(); // the question, open until the upload has ended

    QVERIFY(!timedOut);
    QCOMPARE(questionResult, 2);
    QVERIFY(f.waitIdle());
    QCOMPARE(f.w->lblPos->text(), position);
    QCOMPARE(f.dialogs.msgForms.size(), report.isEmpty() ? 1 : 2);
    if (!report.isEmpty()) {
        // The fixed text, and the cause as a paragraph of its own beneath it.
        QCOMPARE(f.dialogs.msgForms.value(1).message.section(QStringLiteral("\n\n"), 0, 0), report);
        QVERIFY(!questionOpenAtReport);
    }
    QVERIFY(!f.inhibitor->held);
    const QJsonObject summary = report.isEmpty() ? sim.finish() : sim.stop();
    QCOMPARE(summary.value("end_marker").toBool(), report.isEmpty());
}

// On a screen too small for the designed window (1024 x 600 at 150 %: 683 x 400) the window takes
// the room there is and its face scrolls, the focused control brought into view; where the design
// fits, it is as designed, with nothing to scroll.
void TestFrmKorvan::smallScreen()
{
    Window f;
    f.w->show();
    auto *scroller = f.w->findChild<QScrollArea *>(QStringLiteral("scroller"));
    QVERIFY(scroller);

    const QRect small(0, 0, 683, 400);
    f.w->fitIntoScreen(small);
    QVERIFY(f.w->width() <= small.width() && f.w->height() < small.height());
    QVERIFY(f.w->frameGeometry().top() >= small.top() && f.w->x() >= small.left());
    QCOMPARE(scroller->geometry(), f.w->rect());
    QVERIFY(scroller->verticalScrollBar()->maximum() > 0);
    // Bezárás, at the bottom of the face, is scrolled into view when it takes the focus.
    f.w->ZButton1->setFocus(Qt::TabFocusReason);
    QTRY_VERIFY(scroller->verticalScrollBar()->value() > 0);
    const QRect shown(f.w->ZButton1->mapTo(scroller->viewport(), QPoint()), f.w->ZButton1->size());
    QVERIFY(scroller->viewport()->rect().contains(shown));

    f.w->fitIntoScreen(QRect(0, 0, 1920, 1080));
    QCOMPARE(f.w->size(), QSize(TfrmKorvan::kClientWidth, TfrmKorvan::kClientHeight));
    QCOMPARE(scroller->verticalScrollBar()->maximum(), 0);
    QCOMPARE(scroller->horizontalScrollBar()->maximum(), 0);
}

// A device that does not answer: after a second the status line says the answer is awaited, with
// the seconds waited against the give-up; once it gives up, the box and the line say what to check.
void TestFrmKorvan::silentDeviceIsAwaitedAloud()
{
    SimProcess sim(
        {QStringLiteral("--no-pace"), QStringLiteral("--silent-after"), QStringLiteral("0")},
        kWaitMs);
    QVERIFY(!sim.slavePath().isEmpty());
    Window f(settingsFor(sim.slavePath()));
    // A give-up ten times quicker than users meet it: 0.1 s for an answer, ten ticks of 0.2 s.
    f.w->uploader().run().setAnswerMargin(100);
    f.w->uploader().run().setTickInterval(200);
    const QString imagePath = f.path(QStringLiteral("map.img"));
    writeFile(imagePath, makeImage(4, {}));
    f.w->chooseFile(imagePath);
    f.w->StartClick();
    const QRegularExpression waiting(
        QStringLiteral("^Várakozás a készülék válaszára … (\\d+) / 3 s( · \\d+ újraküldés)?$"));
    QTRY_VERIFY_WITH_TIMEOUT(waiting.match(f.w->lblStatus->text()).hasMatch(), kWaitMs);
    QCOMPARE(f.w->lblStatus->accessibleDescription(), f.w->lblStatus->text());
    QVERIFY(f.waitIdle());
    QCOMPARE(f.dialogs.msgForms.size(), 1);
    const QString cause =
        QStringLiteral("A készülék egyáltalán nem válaszolt. Térképfrissítő módban "
                       "van (a kijelzőn a \"TERKEP FRISSITES, VAROM A PC "
                       "ADATOKAT\" felirat látható)? Valóban a COM1 (%1) a "
                       "portja? Be van dugva a kábel?")
            .arg(sim.slavePath());
    QCOMPARE(f.dialogs.msgForms[0].message, kCommError + QStringLiteral("\n\n") + cause);
    QCOMPARE(f.status(), cause);
}

QTEST_MAIN(TestFrmKorvan)
#include "tst_frmkorvan.moc"
