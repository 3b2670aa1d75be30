// The window's file box and the names that reach it: a file whose name is no UTF-8 (Latin-1 from
// an old archive), dropped or given on the command line, shown with its odd bytes marked and
// uploaded into korvan-sim; Browse refusing such a name with the way to rename it; a long path
// showing its file name.

#include "app/frmkorvan.h"
#include "app/sleepinhibitor.h"
#include "app/startup.h"
#include "controls/toolfonts.h"
#include "dialogs/msgdialogs.h"
#include "simprocess.h"
#include "upload/imagepath.h"

#include <QApplication>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr int kWaitMs = 60000; // generous: the machine may be busy; a hang still fails the test
const QString kSuccess = QStringLiteral("Az adatátvitel sikeres volt");
const QByteArray kLatin1Name("t\xe9rk\xe9p.img");
// How Qt's file dialog lists that name: each odd byte as U+FFFD.
const QString kListedName = QStringLiteral("t\uFFFDrk\uFFFDp.img");

class NoInhibitor : public SleepInhibitor {
public:
    void acquire() override {}
    void release() override {}
};

// A window with a settings folder of its own, its messages collected instead of shown.
struct Window {
    QTemporaryDir dir;
    QTemporaryDir devices;
    std::unique_ptr<TfrmKorvan> w;
    QStringList messages;
    MsgFormAnswerer previousAnswerer;
    int outcomes = 0;

    explicit Window(const QString &device = {})
    {
        if (!device.isEmpty())
            writeFile(dir.filePath(QStringLiteral("Settings.ini")),
                      QStringLiteral("[ComPort]\nPort=COM1\nBaudRate=115200\n[Devices]\nCOM1=%1\n")
                          .arg(device)
                          .toUtf8());
        previousAnswerer = setMsgFormAnswerer([this](TMsgForm &form) {
            messages.append(form.labelMessage->text());
            return 1;
        });
        w = std::make_unique<TfrmKorvan>(
            SettingsPath{dir.filePath(QStringLiteral("Settings.ini"))});
        w->uploader().deviceTable()->setDeviceRoot(devices.path());
        w->setSleepInhibitor(std::make_unique<NoInhibitor>());
        QObject::connect(w.get(), &TfrmKorvan::outcomeReported, [this] { ++outcomes; });
    }
    ~Window()
    {
        w.reset();
        setMsgFormAnswerer(std::move(previousAnswerer));
    }
    Window(const Window &) = delete;
    Window &operator=(const Window &) = delete;

    QByteArray native(const QByteArray &name) const
    {
        return QFile::encodeName(dir.path()) + '/' + name;
    }
};

// By its bytes: QFile cannot name a file whose name is no UTF-8.
void writeNative(const QByteArray &path, const QByteArray &bytes)
{
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    const bool written =
        fd >= 0 && ::write(fd, bytes.constData(), size_t(bytes.size())) == bytes.size();
    if (fd >= 0)
        ::close(fd);
    QVERIFY2(written, path.constData());
}

// Three non-empty blocks.
QByteArray image(char fill)
{
    return QByteArray(3 * 512, fill);
}

} // namespace

class TestFileBox : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void nameThatIsNoUtf8_data();
    void nameThatIsNoUtf8();
    void browseRefusesAListedName_data();
    void browseRefusesAListedName();
    void longPathShowsTheFileName();
};

void TestFileBox::initTestCase()
{
    installFontSubstitutes();
    QApplication::setQuitOnLastWindowClosed(false);
}

void TestFileBox::nameThatIsNoUtf8_data()
{
    QTest::addColumn<bool>("dropped"); // else given on the command line

    QTest::newRow("dropped as a file URL: its bytes, not toLocalFile()'s U+FFFD") << true;
    QTest::newRow("on the command line: argv's bytes, not arguments()'") << false;
}

// The file named is the one uploaded, even beside a file whose UTF-8 name reads like the lossy
// decoding of it.
void TestFileBox::nameThatIsNoUtf8()
{
    QFETCH(bool, dropped);

    SimProcess sim({QStringLiteral("--no-pace")}, kWaitMs);
    QVERIFY(!sim.slavePath().isEmpty());
    Window f(sim.slavePath());
    const QByteArray path = f.native(kLatin1Name);
    writeNative(path, image('\x31'));
    writeNative(QFile::encodeName(f.dir.filePath(kListedName)), image('\x77'));

    if (dropped) {
        QMimeData mime;
        mime.setData(QStringLiteral("text/uri-list"),
                     "file://" + path.toPercentEncoding("/") + "\r\n");
        const QPoint at(100, 100);
        QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(f.w.get(), &enter);
        QVERIFY(enter.isAccepted());
        QDropEvent drop(QPointF(at), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(f.w.get(), &drop);
    } else {
        // As main() reads it.
        const char *argv[] = {"serload", path.constData()};
        const StartupRequest request = ParseStartupArguments(upload::commandLineArguments(2, argv));
        QVERIFY(request.error.isEmpty());
        f.w->chooseFile(request.fileName);
    }
    const QString shown = f.dir.path() + QStringLiteral("/t\\xE9rk\\xE9p.img");
    QCOMPARE(f.w->edtFilename->text(), shown);
    QCOMPARE(f.w->edtFilename->toolTip(), shown);

    f.w->StartClick();
    QVERIFY(QTest::qWaitFor([&] { return !f.w->isUploading() && f.outcomes > 0; }, kWaitMs));
    QCOMPARE(f.messages, QStringList());
    QCOMPARE(f.w->lblPos->text(), kSuccess);
    sim.finish();
    QCOMPARE(sim.received(), image('\x31'));
}

void TestFileBox::browseRefusesAListedName_data()
{
    QTest::addColumn<bool>("namesake"); // a file whose UTF-8 name holds U+FFFD itself

    QTest::newRow("a Latin-1 name as the dialog lists it: refused, the box kept") << false;
    QTest::newRow("a real U+FFFD in a UTF-8 name: taken") << true;
}

void TestFileBox::browseRefusesAListedName()
{
    QFETCH(bool, namesake);

    Window f;
    writeNative(f.native(kLatin1Name), image('\x31'));
    const QString listed = f.dir.filePath(kListedName);
    if (namesake)
        writeFile(listed, image('\x77'));
    f.w->chooseFile(QStringLiteral("/before.img"));
    const auto previous = TfrmKorvan::setOpenDialogAnswerer([&](QFileDialog &d) {
        d.selectFile(listed);
        return int(QDialog::Accepted);
    });
    f.w->btnBrowseDirClick();
    TfrmKorvan::setOpenDialogAnswerer(previous);

    if (namesake) {
        QCOMPARE(f.w->edtFilename->text(), listed);
        QCOMPARE(f.messages, QStringList());
        return;
    }
    QCOMPARE(f.w->edtFilename->text(), QStringLiteral("/before.img"));
    QCOMPARE(f.messages.size(), 1);
    const QString message = f.messages.constFirst();
    QVERIFY2(message.contains(QLatin1String("nem UTF-8")), qPrintable(message));
    QVERIFY2(message.contains(
                 QStringLiteral("convmv -f latin1 -t utf8 --notest '%1'/*").arg(f.dir.path())),
             qPrintable(message));
}

// The box is narrow: the end of a long path, the file name, is what shows; the whole path stays
// its text (to copy) and its tool tip.
void TestFileBox::longPathShowsTheFileName()
{
    Window f;
    const QString path = QStringLiteral("/media/user/archive/") +
                         QStringLiteral("maps of the northern counties/").repeated(4) +
                         QStringLiteral("Észak-Magyarország 2009.img");
    f.w->chooseFile(path);
    f.w->show();
    QVERIFY(QTest::qWaitForWindowExposed(f.w.get()));
    QLineEdit *box = f.w->edtFilename;
    QVERIFY(box->fontMetrics().horizontalAdvance(path) > box->width()); // long enough to scroll
    QCOMPARE(box->text(), path);
    QCOMPARE(box->toolTip(), path);
    QCOMPARE(box->cursorPosition(), int(path.size()));
    // The cursor, at the end of the name, lies inside the box: the text scrolled to it.
    const QRect cursor = box->inputMethodQuery(Qt::ImCursorRectangle).toRect();
    QVERIFY2(cursor.left() >= 0 && cursor.right() <= box->width(),
             qPrintable(QStringLiteral("%1..%2 of %3")
                            .arg(cursor.left())
                            .arg(cursor.right())
                            .arg(box->width())));
}

QTEST_MAIN(TestFileBox)
#include "tst_filebox.moc"
