#include "app/frmkorvan.h"

#include "app/desktopsignals.h"
#include "app/filedialogs.h"
#include "app/journalopener.h"
#include "app/sleepinhibitor.h"
#include "controls/colorprogressbar.h"
#include "controls/gradientlabel.h"
#include "controls/ownpanel.h"
#include "controls/toolfonts.h"
#include "controls/zbutton.h"
#include "dialogs/comsetup.h"
#include "dialogs/errorbox.h"
#include "dialogs/msgdialogs.h"
#include "journal/uploadrecord.h"
#include "resources/pictures.h"
#include "serial/portwatcher.h"
#include "texts/language.h"
#include "texts/messages.h"
#include "upload/progresstext.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QMimeData>
#include <QScopeGuard>
#include <QScreen>
#include <QScrollArea>
#include <QStyle>
#include <QTimer>
#include <QUrl>

namespace {

using texts::Messages;
using upload::UploadOutcome;
using upload::UploadRun;

// The window's own words, under its class's name in the catalogue.
QString windowText(const char *source)
{
    return QCoreApplication::translate("TfrmKorvan", source);
}

TGradientLabel *instructionLine(QWidget *parent, const char *name, QPoint at, const QString &text)
{
    auto *label = new TGradientLabel(parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setFont(layoutFont(QStringLiteral("MS Sans Serif"), 19, true));
    label->setBevel(TGradientLabel::gbNone);
    label->setShadow_X_Offset(2);
    label->setShadow_Y_Offset(2);
    label->setShadowColor(clBlack);
    label->setColorStart(rgbColor(0, 128, 255));
    label->setColorEnd(rgbColor(128, 255, 255));
    label->setGradientMode(gmHorizontal);
    label->setCaption(text);
    label->move(at);
    return label;
}

TZButton *patternButton(QWidget *parent, const char *name, const QRect &geometry,
                        const QString &caption, int pattern)
{
    auto *button = new TZButton(parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setGeometry(geometry);
    button->setFont(layoutFont(QStringLiteral("MS Sans Serif"), 13, true));
    button->setFontColor(clYellow);
    button->setChangeFocused(true);
    button->setPattern(patternStrip(pattern));
    button->setCaption(caption);
    return button;
}

QGroupBox *groupBox(QWidget *parent, const char *name, const QRect &geometry)
{
    auto *box = new QGroupBox(parent);
    box->setObjectName(QString::fromLatin1(name));
    box->setGeometry(geometry);
    return box;
}

// Whatever is open modally when the upload ends is the stop question (nothing else can open
// while it is).
void closeStopQuestion()
{
    if (auto *question = qobject_cast<TMsgForm *>(QApplication::activeModalWidget()))
        question->reject();
}

TfrmKorvan::PortSetupDialog &portSetupDialog()
{
    static TfrmKorvan::PortSetupDialog dialog = RunPortSetupDialog;
    return dialog;
}

// The payload rate as the window writes it: kB/s with a decimal comma.
QString rateText(const upload::UploadPace &pace)
{
    return QLocale(QLocale::Hungarian).toString(pace.kBytesPerSecond, 'f', 1);
}

} // namespace

QString UploadStatusText(const upload::UploadCounters &counters, qint64 elapsedMs)
{
    QString text = windowText(QT_TRANSLATE_NOOP("TfrmKorvan", "%1 / %2 blocks"))
                       .arg(counters.framesSent)
                       .arg(counters.framesToSend);
    const upload::UploadPace pace = upload::uploadPace(counters, elapsedMs);
    if (pace.secondsLeft < 0)
        return text;
    return text + windowText(QT_TRANSLATE_NOOP("TfrmKorvan", " · %1 kB/s · %2 taken · %3 left"))
                      .arg(rateText(pace), upload::durationText(elapsedMs / 1000),
                           upload::durationText(pace.secondsLeft));
}

QString AnswerWaitText(const upload::AnswerWait &wait, qint64 resends)
{
    QString text =
        windowText(QT_TRANSLATE_NOOP("TfrmKorvan", "Waiting for the device's answer … %1 / %2 s"))
            .arg(wait.waitedMs / 1000)
            .arg((wait.limitMs + 999) / 1000);
    if (resends > 0)
        text += windowText(QT_TRANSLATE_NOOP("TfrmKorvan", " · %1 resends")).arg(resends);
    return text;
}

QString UploadSummaryText(const upload::UploadCounters &counters, qint64 elapsedMs)
{
    const upload::UploadPace pace = upload::uploadPace(counters, elapsedMs);
    return windowText(QT_TRANSLATE_NOOP("TfrmKorvan",
                                        "%1 blocks sent, %2 skipped · %3 · %4 kB/s · %5 resends"))
        .arg(counters.framesSent)
        .arg(counters.blocksDone - counters.framesSent)
        .arg(upload::durationText(elapsedMs / 1000), rateText(pace))
        .arg(counters.resends);
}

QString PortPresenceText(const PortInfo &port)
{
    if (!port.present)
        return windowText(QT_TRANSLATE_NOOP("TfrmKorvan", "%1: not connected (%2)"))
            .arg(port.portName, port.devicePath);
    // The node the adapter is on now: a by-id path says less about the socket than the node.
    QStringList parts = {port.portName, port.device.isEmpty() ? port.devicePath : port.device};
    const QString adapter = !port.description.isEmpty() ? port.description : port.manufacturer;
    if (!adapter.isEmpty())
        parts << adapter;
    return parts.join(QStringLiteral(" · "));
}

QString NewPortsText(const QList<PortInfo> &ports)
{
    QStringList named;
    for (const PortInfo &port : ports)
        named << PortPresenceText(port);
    return windowText(QT_TRANSLATE_NOOP("TfrmKorvan",
                                        "New device: %1 — choose it with the port settings button"))
        .arg(named.join(QStringLiteral(", ")));
}

TfrmKorvan::TfrmKorvan(const SettingsPath &settingsPath, QWidget *parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint),
      m_uploader(std::make_unique<upload::Uploader>(settingsPath)),
      m_journalPath(journal::uploadJournalPath(settingsPath)),
      m_journalOpener(openJournalOnDesktop), m_sleepInhibitor(makeSleepInhibitor()),
      m_desktop(makeDesktopSignals(this))
{
    // The window always speaks Hungarian, its dialogs and Qt's own (the file dialog) included.
    texts::installLanguage(texts::Language::Hungarian);
    setObjectName(QStringLiteral("frmKorvan"));
    setWindowTitle(kCaption);
    setFixedSize(kClientWidth, kClientHeight);
    setFont(layoutFont(QStringLiteral("Tahoma"), 11, false));
    QPalette pal = palette();
    pal.setColor(QPalette::Window, resolvedColor(clBtnFace));
    pal.setColor(QPalette::WindowText, Qt::black);
    setPalette(pal);
    setAcceptDrops(true);

    m_keeper = new journal::UploadKeeper(this);
    connect(m_keeper, &journal::UploadKeeper::kept, this, &TfrmKorvan::onUploadKept);
    m_watcher = new PortWatcher(m_uploader->portNames(), this);
    connect(m_watcher, &PortWatcher::scanned, this, &TfrmKorvan::onPortsScanned);
    // Settings.ini edited while the window is open is read again at once while nothing runs (and
    // in any case before the setup dialog opens and at Start). Events come in bursts: a save is
    // a write, a rename and a folder change.
    m_settingsWatcher = new QFileSystemWatcher(this);
    m_uploadStatusTimer = new QTimer(this);
    m_uploadStatusTimer->setObjectName(QStringLiteral("uploadStatusTimer"));
    m_uploadStatusTimer->setInterval(kUploadStatusIntervalMs);
    connect(m_uploadStatusTimer, &QTimer::timeout, this, &TfrmKorvan::showUploadStatus);
    m_settingsCheck = new QTimer(this);
    m_settingsCheck->setObjectName(QStringLiteral("settingsCheck"));
    m_settingsCheck->setSingleShot(true);
    const auto settingsEvent = [this] { m_settingsCheck->start(kSettingsEventDelayMs); };
    connect(m_settingsWatcher, &QFileSystemWatcher::fileChanged, this, settingsEvent);
    connect(m_settingsWatcher, &QFileSystemWatcher::directoryChanged, this, settingsEvent);
    connect(m_settingsCheck, &QTimer::timeout, this, &TfrmKorvan::onSettingsFileEvent);

    createControls();
    connectRun();
    FormCreate();
}

TfrmKorvan::~TfrmKorvan()
{
    // The run ends with the uploader, silently; the sleep lock goes with the window.
    m_closing = true;
}

void TfrmKorvan::createControls()
{
    // The panel holds the whole designed face. It lies in a scroll area that shows nothing of its
    // own while the window has its designed size; on a screen too small for it the window takes
    // what there is and the face scrolls.
    m_scroller = new QScrollArea(this);
    m_scroller->setObjectName(QStringLiteral("scroller"));
    m_scroller->setFrameShape(QFrame::NoFrame);
    m_scroller->setFocusPolicy(Qt::NoFocus);
    m_scroller->setGeometry(0, 0, kClientWidth, kClientHeight);
    OwnPanel1 = new TOwnPanel;
    OwnPanel1->setObjectName(QStringLiteral("OwnPanel1"));
    OwnPanel1->setGeometry(0, 0, kClientWidth, kClientHeight);
    OwnPanel1->setFixedSize(kClientWidth, kClientHeight);
    m_scroller->setWidget(OwnPanel1);
    // The control that takes the focus is brought into view (a keyboard user on a small screen).
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget *, QWidget *now) {
        if (now && OwnPanel1->isAncestorOf(now))
            m_scroller->ensureWidgetVisible(now);
    });
    OwnPanel1->setColorStart(clBlack);
    OwnPanel1->setColorEnd(clYellow);
    OwnPanel1->setGradientMode(gmVertical);
    OwnPanel1->setFitBitmap(fmStretch);
    OwnPanel1->set_3DFrame(false);
    OwnPanel1->setBevelInner(bvNone);
    OwnPanel1->setBevelOuter(bvNone);
    OwnPanel1->setFocusPolicy(Qt::NoFocus);

    lblEgy = instructionLine(OwnPanel1, "lblEgy", {16, 50},
                             QStringLiteral("1. Adatállomány kiválasztása"));
    GradientLabel7 = instructionLine(OwnPanel1, "GradientLabel7", {15, 111},
                                     QStringLiteral("2. USB adatkapcsolat"));
    GradientLabel4 = instructionLine(
        OwnPanel1, "GradientLabel4", {15, 174},
        QStringLiteral("3. GPS KORVAN készülék \"ÜZMÓD\" gomb nyomva tartása mellett"));
    GradientLabel5 =
        instructionLine(OwnPanel1, "GradientLabel5", {40, 202},
                        QStringLiteral("\"TÖRLÉS\" gombot megnyomni, majd felengedni."));
    GradientLabel1 = instructionLine(
        OwnPanel1, "GradientLabel1", {40, 230},
        QStringLiteral("\"ÜZMÓD\" gombot addig nyomva tartani, amíg a kijelzőn a "));
    GradientLabel2 = instructionLine(
        OwnPanel1, "GradientLabel2", {40, 257},
        QStringLiteral("\"TERKEP FRISSITES, VAROM A PC ADATOKAT\" kiírás megjelenik."));
    GradientLabel3 = instructionLine(OwnPanel1, "GradientLabel3", {15, 319},
                                     QStringLiteral("4. Start gomb megnyomása"));

    // Created in the focus order, which setTabOrder() below spells out as well.
    ZButton1 =
        patternButton(OwnPanel1, "ZButton1", {288, 440, 105, 57}, QStringLiteral("Bezárás"), 1);
    ZButton2 = patternButton(OwnPanel1, "ZButton2", {488, 305, 177, 56}, kStartCaption, 1);
    ZButton2->setPicture(flameIcon());
    ZButton2->setPictureOnCanvas(TZButton::pocLeft);
    ZButton2->setPictDistFromEdge(60);

    GroupBox1 = groupBox(OwnPanel1, "GroupBox1", {296, 99, 369, 54});
    lblComPort = new TGradientLabel(GroupBox1);
    lblComPort->setObjectName(QStringLiteral("lblComPort"));
    lblComPort->setFont(layoutFont(QStringLiteral("MS Sans Serif"), 19, true));
    lblComPort->setColorStart(clYellow);
    lblComPort->setColorEnd(clYellow);
    lblComPort->setGradientMode(gmHorizontal);
    lblComPort->setShadowColor(clBlack);
    lblComPort->setShadow_X_Offset(3);
    lblComPort->setShadow_Y_Offset(0);
    lblComPort->setBevel(TGradientLabel::gbNone);
    lblComPort->setCaption(QStringLiteral("lblComPort"));
    lblComPort->move(16, 17);
    ZButton4 = patternButton(GroupBox1, "ZButton4", {192, 13, 169, 32},
                             QStringLiteral("COM Port beállítása"), 2);

    GroupBox2 = groupBox(OwnPanel1, "GroupBox2", {296, 20, 369, 56});
    edtFilename = new QLineEdit(GroupBox2);
    edtFilename->setObjectName(QStringLiteral("edtFilename"));
    edtFilename->setGeometry(8, 19, 266, 21);
    edtFilename->setReadOnly(true);
    edtFilename->setAccessibleName(QStringLiteral("IMG fájl"));
    // A file dropped on the box goes to the window, which takes IMG files only.
    edtFilename->setAcceptDrops(false);
    btnBrowseDir =
        patternButton(GroupBox2, "btnBrowseDir", {280, 14, 81, 32}, QStringLiteral("Tallózás"), 2);
    btnBrowseDir->setToolTip(browseTip());

    ColorProgressBar = new TColorProgressBar(OwnPanel1);
    ColorProgressBar->setObjectName(QStringLiteral("ColorProgressBar"));
    ColorProgressBar->setGeometry(16, 392, 649, 17);
    ColorProgressBar->setForeColor(clRed);
    ColorProgressBar->setBackColor(clBlack);
    ColorProgressBar->setFocusPolicy(Qt::NoFocus);
    ColorProgressBar->setAccessibleName(QStringLiteral("Adatátvitel"));

    lblPos = new QLabel(OwnPanel1);
    lblPos->setObjectName(QStringLiteral("lblPos"));
    lblPos->setFont(layoutFont(QStringLiteral("Tahoma"), 13, true));
    lblPos->setTextFormat(Qt::PlainText);
    lblPos->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    lblPos->move(312, 416);
    setPositionText(QStringLiteral("$000000"));

    // Under the bar, from its left edge up to the position label, in the window font.
    lblStatus = new QLabel(OwnPanel1);
    lblStatus->setObjectName(QStringLiteral("lblStatus"));
    lblStatus->setTextFormat(Qt::PlainText);
    lblStatus->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    lblStatus->setGeometry(16, 416, lblPos->x() - 8 - 16, 16);

    connect(ZButton1, &TZButton::clicked, this, &TfrmKorvan::ZButton1Click);
    connect(ZButton2, &TZButton::clicked, this, &TfrmKorvan::StartClick);
    connect(ZButton4, &TZButton::clicked, this, &TfrmKorvan::COMPortSettings);
    connect(btnBrowseDir, &TZButton::clicked, this, &TfrmKorvan::btnBrowseDirClick);

    // "Bezárás", "Start", "COM Port beállítása", the file box, "Tallózás", and round again.
    setTabOrder(ZButton1, ZButton2);
    setTabOrder(ZButton2, ZButton4);
    setTabOrder(ZButton4, edtFilename);
    setTabOrder(edtFilename, btnBrowseDir);
    ZButton1->setFocus(Qt::OtherFocusReason);

    // The upload journal, out of the designed face's way: Ctrl+J anywhere in the window, and for
    // the mouse the status line's context menu, which names the key.
    auto *openJournalAction = new QAction(tr("Open the upload journal"), this);
    openJournalAction->setObjectName(QStringLiteral("openJournal"));
    openJournalAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_J));
    openJournalAction->setShortcutContext(Qt::WindowShortcut);
    connect(openJournalAction, &QAction::triggered, this, &TfrmKorvan::openJournal);
    addAction(openJournalAction);
    m_statusMenu = new QMenu(this);
    m_statusMenu->setObjectName(QStringLiteral("statusMenu"));
    m_statusMenu->addAction(openJournalAction);
    lblStatus->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(lblStatus, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &at) { m_statusMenu->popup(lblStatus->mapToGlobal(at)); });
}

void TfrmKorvan::connectRun()
{
    UploadRun &run = m_uploader->run();
    connect(&run, &UploadRun::positionChanged, this, &TfrmKorvan::setPositionText);
    connect(&run, &UploadRun::progressChanged, ColorProgressBar, &TColorProgressBar::setPosition);
    connect(&run, &UploadRun::countersChanged, this, &TfrmKorvan::onCountersChanged);
    connect(&run, &UploadRun::imageReadProgress, this, [this](qint64 bytes) {
        showStatus(tr("Reading the IMG file: %1 kB").arg(bytes / 1000));
    });
    connect(&run, &UploadRun::finished, this, &TfrmKorvan::onFinished);
}

void TfrmKorvan::setDesktopSignals(std::unique_ptr<DesktopSignals> desktop)
{
    m_desktop = std::move(desktop);
}

void TfrmKorvan::setSleepInhibitor(std::unique_ptr<SleepInhibitor> inhibitor)
{
    if (m_sleepInhibitor)
        m_sleepInhibitor->release();
    m_sleepInhibitor = std::move(inhibitor);
}

TfrmKorvan::PortSetupDialog TfrmKorvan::setPortSetupDialog(PortSetupDialog dialog)
{
    return std::exchange(portSetupDialog(), dialog ? std::move(dialog) : RunPortSetupDialog);
}

TfrmKorvan::OpenDialogAnswerer TfrmKorvan::setOpenDialogAnswerer(OpenDialogAnswerer answerer)
{
    return ModalAnswerer<QFileDialog>::set(std::move(answerer));
}

void TfrmKorvan::FormCreate()
{
    try {
        m_uploader->loadSettings();
        lblComPort->setCaption(m_uploader->port().Port());
    } catch (const std::exception &error) {
        // Before the window is shown; it then opens with the label as laid out.
        ShowErrorReport(error);
    }
    // Whatever was read before a failure has been taken, fallbacks included: say which.
    takeSettingsWarnings();
    m_watcher->setPortName(m_uploader->port().Port());
    m_watcher->start();
    watchSettingsFile();
    showIdleStatus();
}

void TfrmKorvan::rescanPorts()
{
    m_newPorts.clear();
    m_watcher->setPortName(m_uploader->port().Port());
    m_watcher->rescan();
}

void TfrmKorvan::chooseFile(const upload::ImagePath &path)
{
    // The box keeps the whole path (it can be copied) but shows its end, the file name, as a
    // narrow box cannot show both; the tool tip has it all.
    const QString shown = QDir::toNativeSeparators(path.displayText());
    edtFilename->setText(shown);
    edtFilename->setCursorPosition(int(shown.size()));
    edtFilename->setToolTip(shown);
    m_lastFile = path;
}

void TfrmKorvan::btnBrowseDirClick()
{
    if (isUploading())
        return;
    clearVerdictStatus();
    // OpenDialog is made for each run and gone with it: a name typed quickly and confirmed can
    // open the dialog's completion list after the dialog has closed, and a list left open would
    // take the window's keys.
    QFileDialog OpenDialog(this);
    OpenDialog.setObjectName(QStringLiteral("OpenDialog"));
    // Qt's own dialog where the desktop's might match the filter by case and miss map.img.
    OpenDialog.setOption(QFileDialog::DontUseNativeDialog, !UseSystemFileDialog());
    OpenDialog.setOption(QFileDialog::HideNameFilterDetails);
    OpenDialog.setAcceptMode(QFileDialog::AcceptOpen);
    OpenDialog.setFileMode(QFileDialog::ExistingFile);
    OpenDialog.setNameFilter(QStringLiteral("IMG fájl (*.IMG)"));
    // It starts at the last file chosen, by Browse, drop or command line.
    if (!m_lastFile.isEmpty()) {
        OpenDialog.setDirectory(QFileInfo(m_lastFile.toString()).absolutePath());
        OpenDialog.selectFile(m_lastFile.toString());
    }
    if (ModalAnswerer<QFileDialog>::run(OpenDialog) != QDialog::Accepted)
        return;
    const QStringList chosen = OpenDialog.selectedFiles();
    if (chosen.isEmpty() || chosen.constFirst().isEmpty())
        return;
    // Qt's dialog lists a name that is no UTF-8 with U+FFFD for its odd bytes: a name that leads
    // nowhere. Renamed to UTF-8 it can be chosen.
    const QString name = chosen.constFirst();
    if (name.contains(QChar::ReplacementCharacter) && !QFileInfo::exists(name)) {
        const QString folder = QFileInfo(name).absolutePath();
        ShowErrorMsg(tr("The file's name is not UTF-8, so it cannot be used:\n%1\n"
                        "Rename it to a UTF-8 name in a terminal; if the name is Latin-1 (from an "
                        "old archive, say), like this:\n"
                        "convmv -f latin1 -t utf8 --notest '%2'/*")
                         .arg(name, folder));
        return;
    }
    chooseFile(name);
}

void TfrmKorvan::COMPortSettings()
{
    if (isUploading())
        return;
    clearVerdictStatus();
    // The dialog starts from what the file says now.
    if (!followSettingsFile(true))
        return;
    try {
        const ComPortSettings before = m_uploader->port().settings();
        const PortSetupResult result =
            portSetupDialog()(m_uploader->port(), m_uploader->portNames(), this);
        // Cancel and the close box change nothing, on screen or on disk.
        if (!result.accepted)
            return;
        // The user has chosen settings of their own: what the file held is history.
        clearSettingsWarnings();
        // The label shows the port in force, even when it could not be saved, and the status line
        // its presence, by the [Devices] lines that are in force.
        const auto refresh = qScopeGuard([this] {
            lblComPort->setCaption(m_uploader->port().Port());
            rescanPorts();
        });
        std::optional<DevicesLineChange> devices;
        if (result.binding.kind != PortBinding::Kind::None)
            devices = DevicesLineChange{result.binding.portName, result.binding.link};
        // Only what the user changed, over the file as it is now: what another window or an
        // editor saved meanwhile stays.
        m_uploader->saveSettings(devices, before);
    } catch (const std::exception &error) {
        ShowErrorReport(error);
    }
}

bool TfrmKorvan::followSettingsFile(bool report)
{
    try {
        if (m_uploader->refreshSettings())
            takeRereadSettings();
        return true;
    } catch (const std::exception &error) {
        if (report) {
            ShowErrorReport(error);
        } else {
            // Nobody asked: the status line says it, and Start or the dialog will report it.
            m_settingsWarnings.clear();
            m_settingsNotice = tr("Settings.ini cannot be read");
            if (const auto *port = dynamic_cast<const EComPort *>(&error);
                port && !port->hint().isNone())
                m_settingsWarnings.append(Messages::hint(port->hint()));
            showIdleStatus();
        }
        return false;
    }
}

void TfrmKorvan::takeSettingsWarnings()
{
    m_presenceNews = false;
    m_settingsWarnings.clear();
    for (const SettingsWarning &warning : m_uploader->settingsWarnings())
        m_settingsWarnings.append(Messages::settingsWarning(warning));
}

void TfrmKorvan::takeRereadSettings()
{
    takeSettingsWarnings();
    m_settingsNotice = tr("Settings.ini read again");
    lblComPort->setCaption(m_uploader->port().Port());
    rescanPorts();
    showIdleStatus();
}

void TfrmKorvan::watchSettingsFile()
{
    // The file itself for edits in place, its folder for a replace (an editor's or our own atomic
    // save gives the name a new file, which a watch on the old one never sees).
    const QStringList watched = m_settingsWatcher->files() + m_settingsWatcher->directories();
    if (!watched.isEmpty())
        m_settingsWatcher->removePaths(watched);
    QStringList paths;
    for (const QString &file :
         {m_uploader->settingsFile().path, m_uploader->settingsFile().defaultsPath}) {
        if (file.isEmpty())
            continue;
        const QFileInfo info(file);
        if (info.exists())
            paths << info.absoluteFilePath();
        if (QFileInfo(info.absolutePath()).isDir())
            paths << info.absolutePath();
    }
    paths.removeDuplicates();
    if (!paths.isEmpty())
        m_settingsWatcher->addPaths(paths);
}

void TfrmKorvan::onSettingsFileEvent()
{
    watchSettingsFile();
    // An upload keeps the settings it started with, and a dialog its own; looked at once free.
    if (isUploading())
        return; // the upload's end looks again
    if (QApplication::activeModalWidget()) {
        m_settingsCheck->start(kSettingsRecheckMs);
        return;
    }
    followSettingsFile(false);
}

void TfrmKorvan::StartClick()
{
    if (isUploading()) {
        if (askStop())
            m_uploader->cancel();
        return;
    }
    clearVerdictStatus();
    const upload::ImagePath fileName = m_lastFile; // the box shows it, with odd bytes as \xHH
    if (fileName.isEmpty()) {
        ShowErrorMsg(Messages::verdict(UploadOutcome::Kind::NoFileName));
        return;
    }
    // The upload goes where the file says now, never silently where it said before.
    if (!followSettingsFile(true))
        return;
    ColorProgressBar->setMax(upload::kProgressMaximum);
    ColorProgressBar->setMin(0);
    ColorProgressBar->setPosition(0);
    m_rateClock.invalidate();
    m_uploadImage = fileName;
    if (m_uploader->start(fileName)) {
        clearSettingsWarnings();
        setUploading(true);
    }
}

void TfrmKorvan::ZButton1Click()
{
    close();
}

bool TfrmKorvan::askStop()
{
    m_questionOpen = true;
    const int answer = ShowMsgForm(stopQuestionCaption(), stopQuestion(), itQuestion, {bkYes, bkNo},
                                   bkNo, {QStringLiteral("&Igen"), QStringLiteral("&Nem")});
    m_questionOpen = false;
    if (m_pendingReport) {
        // The upload ended while the question was open: that is the answer.
        const UploadOutcome outcome = *std::exchange(m_pendingReport, std::nullopt);
        reportOutcome(outcome);
        return false;
    }
    return answer == mrYes && isUploading();
}

void TfrmKorvan::setUploading(bool on)
{
    btnBrowseDir->setEnabled(!on);
    ZButton4->setEnabled(!on);
    ZButton2->setCaption(on ? kStopCaption : kStartCaption);
    if (on) {
        m_sleepInhibitor->acquire();
        m_uploadStatusTimer->start();
    } else {
        m_uploadStatusTimer->stop();
        m_sleepInhibitor->release();
        showIdleStatus();
        // Whatever happened to Settings.ini during the upload is looked at now.
        m_settingsCheck->start(0);
    }
}

void TfrmKorvan::onFinished(const UploadOutcome &outcome)
{
    // The port and the counters as the run left them; a journal or a trace that cannot be
    // written is said after the verdict's word (onUploadKept), and changes nothing else.
    const QString verdictText = verdictStatus(outcome);
    m_verdictStatus = verdictText;
    m_uploadsKeeping.push_back(++m_uploadsEnded);
    m_keeper->keep(*m_uploader, m_uploadImage, outcome, m_traceRequest);
    setUploading(false);
    if (const PortInfo configured = m_watcher->configuredPort();
        !m_closing && m_lastPresent && *m_lastPresent != configured.present)
        onPortsScanned(configured, {});
    // Whoever is in another window learns of the end: a notification, and the window asks for
    // attention. Success has no dialog of its own, so it is always told this way too (a screen
    // reader reads a notification, not a label's change).
    m_desktop->hideProgress();
    if (!m_closing && (!isActiveWindow() || outcome.isSuccess()))
        m_desktop->notify(Messages::verdict(outcome.kind), verdictText, !outcome.isSuccess());
    if (!m_closing && !isActiveWindow())
        QApplication::alert(this);
    switch (outcome.kind) {
    case UploadOutcome::Kind::Success:
    case UploadOutcome::Kind::Cancelled:
        setPositionText(Messages::verdict(outcome.kind));
        break;
    default:
        break;
    }
    if (m_closing) {
        emit outcomeReported();
        return;
    }
    if (m_questionOpen) {
        m_pendingReport = outcome;
        closeStopQuestion();
        return;
    }
    // Reported once the run has finished emitting, from the event loop.
    QTimer::singleShot(0, this, [this, outcome] { reportOutcome(outcome); });
}

void TfrmKorvan::onUploadKept(const journal::KeptUpload &kept)
{
    const int upload = m_uploadsKeeping.front();
    m_uploadsKeeping.pop_front();
    QStringList warnings;
    if (!kept.journalProblem.isNone())
        warnings << Messages::journalProblem(kept.journalProblem);
    for (const FileProblem &problem : kept.traceProblems())
        warnings << Messages::traceProblem(problem);
    // Said with the verdict it belongs to; once another upload has started, that one's line is
    // what the user reads.
    if (warnings.isEmpty() || upload != m_uploadsEnded || isUploading())
        return;
    const QString warning = warnings.join(QStringLiteral(" · "));
    m_verdictStatus =
        m_verdictStatus.isEmpty() ? warning : m_verdictStatus + QStringLiteral(" · ") + warning;
    showIdleStatus();
}

void TfrmKorvan::setTraceRequest(const journal::TraceRequest &request)
{
    m_traceRequest = request;
    m_uploader->setTraceData(request.wanted() && request.withData);
}

void TfrmKorvan::showFolderNotice(const QString &folder)
{
    m_folderNotice = tr("The program's folder %1 cannot be written; settings are kept in %2")
                         .arg(QDir::toNativeSeparators(folder),
                              QDir::toNativeSeparators(m_uploader->settingsPath()));
    showIdleStatus();
}

void TfrmKorvan::openJournal()
{
    QString notice;
    if (!QFileInfo::exists(m_journalPath))
        notice = tr("There is no upload journal yet: %1").arg(m_journalPath);
    else if (!m_journalOpener(m_journalPath))
        notice = tr("The upload journal could not be opened: %1").arg(m_journalPath);
    if (notice.isEmpty())
        return;
    if (isUploading()) {
        showStatus(notice); // the upload's own words follow soon
        return;
    }
    m_journalNotice = notice;
    showIdleStatus();
}

void TfrmKorvan::reportOutcome(const UploadOutcome &outcome)
{
    using Kind = UploadOutcome::Kind;
    switch (outcome.kind) {
    case Kind::Success:
    case Kind::Cancelled:
        break; // the position label says it
    case Kind::PortError:
        ShowErrorReport(EComPort::messageText(outcome.errorNumber, outcome.osError),
                        Messages::hint(outcome.hint));
        break;
    case Kind::CommunicationError: {
        // The fixed text, and under it what the line showed and what to check.
        QString text = Messages::outcome(outcome);
        if (const QString cause = silenceCause(outcome); !cause.isEmpty())
            text += QStringLiteral("\n\n") + cause;
        ShowErrorMsg(text);
        break;
    }
    case Kind::NoFileName:
    case Kind::FileOpenFailed:
    case Kind::FileReadFailed:
    case Kind::FileTooLarge:
        ShowErrorMsg(Messages::outcome(outcome));
        break;
    }
    emit outcomeReported();
}

void TfrmKorvan::setPositionText(const QString &text)
{
    lblPos->setText(text);
    lblPos->adjustSize();
}

void TfrmKorvan::showStatus(const QString &text)
{
    const QString shown =
        lblStatus->fontMetrics().elidedText(text, Qt::ElideRight, lblStatus->width());
    lblStatus->setText(shown);
    lblStatus->setToolTip(shown == text ? QString() : text);
    // A screen reader gets the whole line, however much of it fits.
    lblStatus->setAccessibleDescription(text);
    m_statusShown.start();
}

void TfrmKorvan::showIdleStatus()
{
    if (isUploading())
        return;
    if (!m_journalNotice.isEmpty()) {
        showStatus(m_journalNotice);
        return;
    }
    if (!m_verdictStatus.isEmpty()) {
        showStatus(m_verdictStatus);
        return;
    }
    if (!m_settingsWarnings.isEmpty() && !m_presenceNews) {
        showSettingsWarnings();
        return;
    }
    const PortInfo configured = m_watcher->configuredPort();
    const QString presence = PortPresenceText(configured);
    QStringList tip;
    QString text = presence;
    if (!m_newPorts.isEmpty()) {
        text = NewPortsText(m_newPorts);
        tip << text << presence;
    } else {
        tip << presence;
    }
    if (!configured.present && !configured.absence.isNone())
        tip << Messages::absence(configured.absence);
    showStatus(text);
    if (!m_settingsNotice.isEmpty()) {
        // Read again without a fault: said until the user acts, before the port's word.
        text = m_settingsNotice + QStringLiteral(" · ") + text;
        tip.prepend(m_settingsNotice);
    }
    if (!m_folderNotice.isEmpty()) {
        text = m_folderNotice + QStringLiteral(" · ") + text;
        tip.prepend(m_folderNotice);
    }
    showStatus(text);
    if (tip.size() > 1 || lblStatus->text() != text)
        lblStatus->setToolTip(tip.join(u'\n'));
}

void TfrmKorvan::onPortsScanned(const PortInfo &configured, const QList<PortInfo> &appeared)
{
    // Plugged or unplugged: the news takes the line from what was said before. During an upload
    // the line is the upload's, so a change then is news once its verdict is in (onFinished),
    // whichever of the two the event loop happens to deliver first.
    const bool uploading = isUploading();
    const bool changed = !uploading && ((m_lastPresent && *m_lastPresent != configured.present) ||
                                        (!configured.present && !appeared.isEmpty()));
    if (!uploading)
        m_lastPresent = configured.present;
    if (changed) {
        m_verdictStatus.clear();
        m_journalNotice.clear();
        m_presenceNews = true;
    }
    if (configured.present) {
        m_newPorts.clear();
    } else {
        // Those that went again are no news; a bound adapter counts under its bound name only.
        const QList<PortInfo> &now = m_watcher->ports();
        QList<PortInfo> kept;
        for (const PortInfo &port : std::as_const(m_newPorts)) {
            for (const PortInfo &current : now)
                if (current.portName == port.portName && current.present &&
                    !isShadowedDefault(current, now))
                    kept << current;
        }
        for (const PortInfo &port : appeared)
            if (!isShadowedDefault(port, now))
                kept << port;
        m_newPorts = kept;
    }
    showIdleStatus();
}

void TfrmKorvan::showSettingsWarnings()
{
    if (m_settingsWarnings.isEmpty())
        return;
    // "Settings.ini: …" at start, "Settings.ini read again: …" once read again.
    const QString settings =
        (m_settingsNotice.isEmpty() ? QStringLiteral("Settings.ini") : m_settingsNotice) +
        QStringLiteral(": ");
    showStatus(settings + m_settingsWarnings.join(QStringLiteral("; ")));
    lblStatus->setToolTip(settings.trimmed() + QLatin1Char('\n') +
                          m_settingsWarnings.join(QLatin1Char('\n')));
}

void TfrmKorvan::clearSettingsWarnings()
{
    if (m_settingsWarnings.isEmpty() && m_settingsNotice.isEmpty() && m_folderNotice.isEmpty())
        return;
    m_settingsWarnings.clear();
    m_settingsNotice.clear();
    m_folderNotice.clear();
    // Under way, the upload's own words are coming.
    if (isUploading())
        showStatus(QString());
    else
        showIdleStatus();
}

void TfrmKorvan::onCountersChanged()
{
    if (!m_rateClock.isValid())
        m_rateClock.start(); // the port has just opened: reading the image is no transfer time
    const upload::UploadCounters &counters = m_uploader->run().counters();
    if (counters.framesToSend > 0)
        m_desktop->showProgress(double(counters.framesSent) / double(counters.framesToSend));
    const bool last = counters.framesSent >= counters.framesToSend;
    if (m_statusShown.isValid() && m_statusShown.elapsed() < 200 && !last)
        return;
    showUploadStatus();
}

void TfrmKorvan::showUploadStatus()
{
    // Until the port opens, the image's reading is what the line says.
    if (!isUploading() || !m_rateClock.isValid())
        return;
    const upload::UploadRun &run = m_uploader->run();
    const upload::AnswerWait wait = run.answerWait();
    if (wait.waitedMs > kAnswerWaitShownMs)
        showStatus(AnswerWaitText(wait, run.counters().resends));
    else
        showStatus(UploadStatusText(run.counters(), m_rateClock.elapsed()));
}

QString TfrmKorvan::verdictStatus(const UploadOutcome &outcome) const
{
    using Kind = UploadOutcome::Kind;
    const qint64 elapsed = m_rateClock.isValid() ? m_rateClock.elapsed() : 0;
    switch (outcome.kind) {
    case Kind::Success:
    case Kind::Cancelled:
        return UploadSummaryText(m_uploader->run().counters(), elapsed);
    case Kind::CommunicationError:
        return silenceCause(outcome);
    case Kind::PortError:
        return outcome.hint.isNone() ? EComPort::messageText(outcome.errorNumber, outcome.osError)
                                     : Messages::hint(outcome.hint);
    case Kind::NoFileName:
    case Kind::FileOpenFailed:
    case Kind::FileReadFailed:
    case Kind::FileTooLarge:
        break;
    }
    return Messages::outcome(outcome).replace(u'\n', u' ');
}

QString TfrmKorvan::silenceCause(const UploadOutcome &outcome) const
{
    const QString port = m_uploader->port().Port();
    return Messages::silenceHint(outcome.silence, port, m_uploader->portNames().devicePath(port));
}

void TfrmKorvan::clearVerdictStatus()
{
    if (m_verdictStatus.isEmpty() && m_journalNotice.isEmpty())
        return;
    m_verdictStatus.clear();
    m_journalNotice.clear();
    showIdleStatus();
}

void TfrmKorvan::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (m_placed)
        return;
    m_placed = true;
    if (const QScreen *shown = screen())
        fitIntoScreen(shown->availableGeometry());
}

void TfrmKorvan::fitIntoScreen(const QRect &available)
{
    // Before the window manager has framed the window, its frame is estimated from the style.
    QMargins frame(frameGeometry().left() - geometry().left(),
                   geometry().top() - frameGeometry().top(),
                   frameGeometry().right() - geometry().right(),
                   frameGeometry().bottom() - geometry().bottom());
    if (frame.isNull()) {
        const int border = style()->pixelMetric(QStyle::PM_MdiSubWindowFrameWidth, nullptr, this);
        frame = QMargins(border,
                         style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, this) + border,
                         border, border);
    }
    const QSize room = available.size().shrunkBy(frame);
    const QSize designed(kClientWidth, kClientHeight);
    if (room.width() >= designed.width() && room.height() >= designed.height()) {
        setFixedSize(designed);
        m_scroller->setGeometry(rect());
        move(available.center() - rect().center());
        return;
    }
    // Too small a screen: all of it, and the face scrolls.
    const QSize size = designed.boundedTo(room.expandedTo({1, 1}));
    setFixedSize(size);
    m_scroller->setGeometry(rect());
    move(available.topLeft()); // a window's position is its frame's
}

void TfrmKorvan::closeEvent(QCloseEvent *event)
{
    if (m_questionOpen) {
        event->ignore();
        return;
    }
    if (isUploading()) {
        if (!askStop()) {
            event->ignore();
            return;
        }
        // The run ends here and now: the port is closed, no end marker goes out, and whatever
        // the run reports opens nothing while the window goes.
        m_closing = true;
        m_uploader->cancel();
        m_closing = false;
    }
    // A journal line still waiting for another program's lock is given up: the window does not
    // stay for it.
    m_keeper->giveUp();
    event->accept();
}

upload::ImagePath TfrmKorvan::droppedImage(const QMimeData *mime) const
{
    if (isUploading() || !mime || !mime->hasUrls())
        return {};
    const QList<QUrl> urls = mime->urls();
    if (urls.size() != 1 || !urls.constFirst().isLocalFile())
        return {};
    // From the URL's bytes: a name that is no UTF-8 stays whole.
    const upload::ImagePath path = upload::ImagePath::fromLocalFileUrl(urls.constFirst());
    const QString text = path.toString();
    if (!text.endsWith(QLatin1String(".img"), Qt::CaseInsensitive) || QFileInfo(text).isDir())
        return {};
    return path;
}

void TfrmKorvan::dragEnterEvent(QDragEnterEvent *event)
{
    if (!droppedImage(event->mimeData()).isEmpty())
        event->acceptProposedAction();
    else
        event->ignore();
}

void TfrmKorvan::dragMoveEvent(QDragMoveEvent *event)
{
    if (!droppedImage(event->mimeData()).isEmpty())
        event->acceptProposedAction();
    else
        event->ignore();
}

void TfrmKorvan::dropEvent(QDropEvent *event)
{
    const upload::ImagePath path = droppedImage(event->mimeData());
    if (path.isEmpty()) {
        event->ignore();
        return;
    }
    chooseFile(path);
    clearVerdictStatus();
    event->acceptProposedAction();
}

QString TfrmKorvan::stopQuestionCaption()
{
    return tr("Upload");
}

QString TfrmKorvan::stopQuestion()
{
    return tr("Stop the upload?\nThe map on the device will be incomplete.");
}

QString TfrmKorvan::browseTip()
{
    return tr("     Please choose the \r\nIMG file to upload!");
}
