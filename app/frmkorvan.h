#pragma once

// TfrmKorvan, the tool's one window: the four numbered steps of a map update written on a
// black-to-yellow background; around them the file box with Browse, the port in force with the
// port settings button, Start with the bar, the status line and the position label, and Close.
// The window owns the Uploader. An upload runs on the event loop, so the window stays live while
// it runs; meanwhile Start becomes the stop command and nothing may change the file or the port.

#include "dialogs/comsetup.h"
#include "dialogs/modalanswer.h"
#include "journal/keepupload.h"
#include "upload/uploader.h"

#include <QElapsedTimer>
#include <QString>
#include <QWidget>

#include <deque>
#include <functional>
#include <memory>
#include <optional>

class QFileDialog;
class QFileSystemWatcher;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QMimeData;
class QScrollArea;
class QTimer;
class PortWatcher;
class DesktopSignals;
class SleepInhibitor;
class TColorProgressBar;
class TGradientLabel;
class TOwnPanel;
class TZButton;

// The status line's text while an upload runs: frames sent of frames to send, then, once frames
// have gone through in `elapsedMs` since the port opened, the rate, the time taken and the time
// left.
QString UploadStatusText(const upload::UploadCounters &counters, qint64 elapsedMs);
// The status line's text while the device leaves a frame unanswered: the seconds waited against
// the give-up, and the resends so far.
QString AnswerWaitText(const upload::AnswerWait &wait, qint64 resends);
// After an upload: blocks sent and skipped, the time, the mean rate and the resends.
QString UploadSummaryText(const upload::UploadCounters &counters, qint64 elapsedMs);

// The idle status line's word on the configured port: "COM1 · /dev/ttyUSB0 · FT232R USB UART"
// while its adapter is there, "COM1: nincs csatlakoztatva (/dev/ttyUSB0)" while it is not.
QString PortPresenceText(const PortInfo &port);
// The ports that have just appeared while the configured one is missing, and how to take one.
QString NewPortsText(const QList<PortInfo> &ports);

class TfrmKorvan : public QWidget {
    Q_OBJECT
public:
    static constexpr int kClientWidth = 680;
    static constexpr int kClientHeight = 511;
    // The stop question's answers: the modal results of its Yes and No buttons.
    static constexpr int mrYes = 6;
    static constexpr int mrNo = 7;

    // The title carries the project's one version number (CMakeLists.txt).
    static inline const QString kCaption =
        QStringLiteral("GPS KORVAN adatfrissítés v." SERLOAD_VERSION);
    static inline const QString kStartCaption = QStringLiteral("Start");
    static inline const QString kStopCaption = QStringLiteral("Leállítás");
    // The question before an upload is stopped, by Leállítás or by closing the window.
    static QString stopQuestionCaption();
    static QString stopQuestion();
    // Browse's tool tip, in the two-line form of the original's.
    static QString browseTip();

    // `settingsPath` is the Settings.ini the window loads and saves (tests give each window a
    // folder of its own). FormCreate runs here, before the window is first shown.
    explicit TfrmKorvan(const SettingsPath &settingsPath = upload::Uploader::defaultSettingsPath(),
                        QWidget *parent = nullptr);
    ~TfrmKorvan() override;

    // Puts `path` into the file box as Browse would, and makes it where the next Browse starts.
    // The box shows its display text (a byte that is no UTF-8 as \xHH), scrolled to the file name.
    void chooseFile(const upload::ImagePath &path);
    void chooseFile(const QString &path) { chooseFile(upload::ImagePath(path)); }

    upload::Uploader &uploader() { return *m_uploader; }
    bool isUploading() const { return m_uploader->isRunning(); }
    // The keeper of the system's sleep while an upload runs (logind's, unless a test sets one).
    void setSleepInhibitor(std::unique_ptr<SleepInhibitor> inhibitor);
    // What tells the desktop of an upload (the task bar's progress, the verdict's notification);
    // tests put a fake in its place.
    void setDesktopSignals(std::unique_ptr<DesktopSignals> desktop);

    // The upload journal every upload is appended to (journal/uploadrecord.h), and what opens it
    // for the user: Ctrl+J, or the status line's context menu. The opener is the desktop's
    // (openJournalOnDesktop: the file on Linux, its folder on Windows) unless a test sets another;
    // false when it could not open it.
    QString journalPath() const { return m_journalPath; }
    using JournalOpener = std::function<bool(const QString &path)>;
    void setJournalOpener(JournalOpener opener) { m_journalOpener = std::move(opener); }
    void openJournal();
    // Where the traces of the uploads go besides the failed one's (serload --trace FOLDER).
    void setTraceRequest(const journal::TraceRequest &request);
    // A portable copy whose folder cannot be written keeps its files where an installed one does;
    // the status line says so, and where, until the user acts.
    void showFolderNotice(const QString &folder);
    // The status line's context menu, with its one entry; shown on a right click there.
    QMenu *statusMenu() const { return m_statusMenu; }

    // Watches the configured port's adapter come and go, and other ports appear. Tests point the
    // uploader's name table elsewhere and then call rescanPorts().
    PortWatcher &portWatcher() { return *m_watcher; }
    void rescanPorts();

    // What the port settings button opens: the port setup dialog, which applies the user's picks
    // to the port on OK, says whether it was OK and which [Devices] binding to store, and raises
    // EComPort when it cannot list the ports.
    using PortSetupDialog =
        std::function<PortSetupResult(TComPort &, const PortCatalogue &, QWidget *)>;
    // Sets the dialog for every window (an empty function: RunPortSetupDialog, the default);
    // returns the one set before.
    static PortSetupDialog setPortSetupDialog(PortSetupDialog dialog);

    // Test seam (dialogs/modalanswer.h): while set, Browse hands its open-file dialog to the
    // answerer instead of running it modally.
    using OpenDialogAnswerer = ModalAnswerer<QFileDialog>::Function;
    static OpenDialogAnswerer setOpenDialogAnswerer(OpenDialogAnswerer answerer);

    // The window's controls, by their layout names.
    TOwnPanel *OwnPanel1 = nullptr;
    // Holds OwnPanel1; it scrolls only when the screen is too small for the designed window.
    QScrollArea *m_scroller = nullptr;
    TGradientLabel *lblEgy = nullptr;
    TGradientLabel *GradientLabel7 = nullptr;
    TGradientLabel *GradientLabel4 = nullptr;
    TGradientLabel *GradientLabel5 = nullptr;
    TGradientLabel *GradientLabel1 = nullptr;
    TGradientLabel *GradientLabel2 = nullptr;
    TGradientLabel *GradientLabel3 = nullptr;
    QGroupBox *GroupBox2 = nullptr;
    QLineEdit *edtFilename = nullptr;
    TZButton *btnBrowseDir = nullptr;
    QGroupBox *GroupBox1 = nullptr;
    TGradientLabel *lblComPort = nullptr;
    TZButton *ZButton4 = nullptr;
    TZButton *ZButton2 = nullptr;
    TColorProgressBar *ColorProgressBar = nullptr;
    QLabel *lblStatus = nullptr;
    QLabel *lblPos = nullptr;
    TZButton *ZButton1 = nullptr;

    // The handlers.
    void FormCreate();
    void btnBrowseDirClick();
    void COMPortSettings();
    // Start, or while an upload runs the stop command.
    void StartClick();
    void ZButton1Click();

signals:
    // An upload's outcome has been shown (or, in a closing window, let go): the window is done
    // with that upload.
    void outcomeReported();

protected:
    void showEvent(QShowEvent *event) override;

public:
    // Places the window inside `available` (a screen's available area): as designed and centred
    // where that fits with the frame, else as large as there is room for, its face scrolling.
    void fitIntoScreen(const QRect &available);

protected:
    void closeEvent(QCloseEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    void createControls();
    void connectRun();
    void setUploading(bool on);
    void onFinished(const upload::UploadOutcome &outcome);
    // Keeps the upload that has just finished: its journal line and its traces. The warnings to
    // show for what could not be written, else empty.
    // What is kept of the last upload is written or given up: its warnings join its verdict.
    void onUploadKept(const journal::KeptUpload &kept);
    void reportOutcome(const upload::UploadOutcome &outcome);
    // Asks whether to stop the upload; true when the user said Yes and the upload still runs.
    bool askStop();
    void showStatus(const QString &text);
    // What the status line says while no upload runs, first to last: why the journal the user
    // asked for could not be opened, until the user acts; the last upload's summary or
    // its failure's cause, until the user acts (Start, Browse, a drop, the port settings) or the
    // port's presence changes; the values of Settings.ini that could not be used, from the start
    // until the user acts, unless the presence changed since; then the configured port's
    // presence, or the ports that appeared while it is missing.
    void showIdleStatus();
    // While an upload runs: the wait for the device's answer once it is over a second, else the
    // progress.
    void showUploadStatus();
    // The status line's word on an outcome, kept until the user acts.
    QString verdictStatus(const upload::UploadOutcome &outcome) const;
    // What a communication error's line showed and what to check, on the port that was used.
    QString silenceCause(const upload::UploadOutcome &outcome) const;
    void clearVerdictStatus();
    void showSettingsWarnings();
    void clearSettingsWarnings();
    // Reads Settings.ini again when it has changed on disk and shows what was read. False when
    // it cannot be read: then with `report` the error report says why, else the status line.
    bool followSettingsFile(bool report);
    // The settings' warnings as read last, in the window's words.
    void takeSettingsWarnings();
    void takeRereadSettings();
    // (Re)arms the watch on the settings file and its folder; an atomic replace drops the old one.
    void watchSettingsFile();
    void onSettingsFileEvent();
    void onPortsScanned(const PortInfo &configured, const QList<PortInfo> &appeared);
    void onCountersChanged();
    void setPositionText(const QString &text);
    // The one IMG file a drop carries, or empty when the drop is not one to take.
    upload::ImagePath droppedImage(const QMimeData *mime) const;

    std::unique_ptr<upload::Uploader> m_uploader;
    PortWatcher *m_watcher = nullptr;
    // Ports that appeared while the configured one was missing, named until it comes back, they
    // go, or the port settings change.
    QList<PortInfo> m_newPorts;
    // The last upload's summary or its failure's cause (and the journal's warning), until the user
    // acts.
    QString m_verdictStatus;
    // Why the journal could not be opened, until the user acts.
    QString m_journalNotice;
    QString m_journalPath;
    JournalOpener m_journalOpener;
    QMenu *m_statusMenu = nullptr;
    // The upload under way, for its journal record: the file, when it started and its time.
    upload::ImagePath m_uploadImage;
    journal::TraceRequest m_traceRequest;
    journal::UploadKeeper *m_keeper = nullptr;
    // Uploads ended so far, and those of them whose record is still being kept, oldest first.
    int m_uploadsEnded = 0;
    std::deque<int> m_uploadsKeeping;
    // The configured port's presence as last scanned, and whether it changed since the settings'
    // warnings were taken.
    std::optional<bool> m_lastPresent;
    bool m_presenceNews = false;
    // Redraws the status line once a second while an upload runs: the seconds waited and taken.
    QTimer *m_uploadStatusTimer = nullptr;
    std::unique_ptr<SleepInhibitor> m_sleepInhibitor;
    std::unique_ptr<DesktopSignals> m_desktop;
    // The file in the box, and where the next Browse starts.
    upload::ImagePath m_lastFile;
    bool m_placed = false; // centred on the screen at the first show
    bool m_questionOpen = false;
    bool m_closing = false; // the window closes: an outcome opens no dialog
    std::optional<upload::UploadOutcome> m_pendingReport; // came while the question was open
    QElapsedTimer m_rateClock;                            // from the port's opening
    QElapsedTimer m_statusShown; // the status line is redrawn a few times a second, not per frame
    // Values of Settings.ini that could not be used, in the window's words.
    QStringList m_settingsWarnings;
    // Said before them, or before the port's presence, once the file has been read again or
    // could not be: until the user acts.
    QString m_settingsNotice;
    QString m_folderNotice; // the program's folder cannot be written: where the files are instead
    QFileSystemWatcher *m_settingsWatcher = nullptr;
    QTimer *m_settingsCheck = nullptr;
    static constexpr int kSettingsEventDelayMs = 200;
    static constexpr int kUploadStatusIntervalMs = 1000;
    // How long an answer may be outstanding before the status line says the device is awaited.
    static constexpr int kAnswerWaitShownMs = 1000;
    static constexpr int kSettingsRecheckMs = 500;
};
