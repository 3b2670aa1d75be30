// serload-cli's port options against korvan-sim: --list-ports (plain and --json) with a present
// and an absent [Devices] entry, and --wait for a port that comes after the wait began, one that
// another uploader holds at first, one that never comes, and a wait cut short by Ctrl-C. The
// tests act on what the tool says (its waiting line), never after a set time.

#include "simprocess.h"
#include "upload/uploadframe.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

constexpr int kWaitMs = 60000; // generous: the machine may be busy; a hang still fails the test
const QString kCli = QStringLiteral(SERLOAD_CLI_PATH);
const QString kSuccess = QStringLiteral("The upload was successful");
const QString kCancelled = QStringLiteral("The upload was cancelled!");
const QString kFastBaud = QStringLiteral("2000000000");

enum Exit { Success = 0, Port = 3, Cancelled = 5 };

// serload-cli as a child whose stderr the test reads as it comes.
class Cli {
public:
    explicit Cli(const QStringList &args, const QString &program = kCli)
    {
        m_process.start(program, args);
    }
    ~Cli()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished();
        }
    }
    QProcess &process() { return m_process; }

    QString err()
    {
        m_err += QString::fromUtf8(m_process.readAllStandardError());
        return m_err;
    }
    bool waitForErr(const QString &text)
    {
        return QTest::qWaitFor([&] { return err().contains(text); }, kWaitMs);
    }
    // The exit status once it has ended, -1 when it did not end or crashed.
    int finish()
    {
        if (m_process.state() != QProcess::NotRunning && !m_process.waitForFinished(kWaitMs))
            return -1;
        err();
        m_out = QString::fromUtf8(m_process.readAllStandardOutput());
        return m_process.exitStatus() == QProcess::NormalExit ? m_process.exitCode() : -1;
    }
    QString out() const { return m_out; }
    QString lastErrLine() { return err().trimmed().section(QLatin1Char('\n'), -1); }

private:
    QProcess m_process;
    QString m_err;
    QString m_out;
};

} // namespace

class TestCliPorts : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void listPorts();
    void waitForPort_data();
    void waitForPort();
    void waitThatRunsOut();

private:
    QTemporaryDir m_dir;
    QString m_imagePath;
    int m_frames = 0;
};

void TestCliPorts::initTestCase()
{
    QVERIFY(QFile::exists(kCli));
    QByteArray image(8 * upload::kBlockSize, '\0');
    for (qsizetype i = 0; i < image.size(); ++i)
        image[i] = char(i * 7 + 1);
    m_imagePath = m_dir.filePath(QStringLiteral("map.img"));
    writeFile(m_imagePath, image);
    m_frames = int(upload::expectedStream(image).size() / upload::kFrameSize);
}

// A copy of the tool with its own Settings.ini: COM5 is korvan-sim's link, COM6 an unplugged
// adapter's by-id link that leads nowhere.
void TestCliPorts::listPorts()
{
    QTemporaryDir folder;
    const QString simLink = folder.filePath(QStringLiteral("korvan"));
    const QString goneLink = folder.filePath(QStringLiteral("usb-FTDI_gone-if00-port0"));
    const QString gone = folder.filePath(QStringLiteral("ttyUSB7"));
    QVERIFY(QFile::link(gone, goneLink));
    SimProcess sim({QStringLiteral("--link"), simLink}, kWaitMs);
    QVERIFY(!sim.slavePath().isEmpty());
    const QString program = folder.filePath(QStringLiteral("serload-cli"));
    QVERIFY(QFile::copy(kCli, program));
    writeFile(folder.filePath(QStringLiteral("Settings.ini")),
              QStringLiteral("[ComPort]\nPort=COM5\n[Devices]\nCOM5=%1\nCOM6=%2\n")
                  .arg(simLink, goneLink)
                  .toUtf8());

    Cli plain({QStringLiteral("--list-ports")}, program);
    QCOMPARE(plain.finish(), int(Success));
    const QStringList lines = plain.out().trimmed().split(QLatin1Char('\n'));
    QCOMPARE(lines.size(), 16);
    QCOMPARE(lines[4], QStringLiteral("COM5   %1  present; device %2; [Devices] COM5=%1; "
                                      "configured port")
                           .arg(simLink, sim.slavePath()));
    QCOMPARE(lines[5], QStringLiteral("COM6   %1  absent: link to %2, which does not exist; "
                                      "[Devices] COM6=%1")
                           .arg(goneLink, gone));
    QVERIFY2(lines[0].startsWith(QStringLiteral("COM1   /dev/ttyUSB0  ")), qPrintable(lines[0]));

    Cli json({QStringLiteral("--list-ports"), QStringLiteral("--json")}, program);
    QCOMPARE(json.finish(), int(Success));
    QJsonParseError error{};
    const QJsonArray ports = QJsonDocument::fromJson(json.out().toUtf8(), &error).array();
    QCOMPARE(error.error, QJsonParseError::NoError);
    QCOMPARE(ports.size(), 16);
    const QJsonObject com5 = ports[4].toObject();
    QCOMPARE(com5.value("port").toString(), QStringLiteral("COM5"));
    QCOMPARE(com5.value("path").toString(), simLink);
    QCOMPARE(com5.value("present").toBool(), true);
    QCOMPARE(com5.value("device").toString(), sim.slavePath());
    QCOMPARE(com5.value("devicesLine").toString(), QStringLiteral("COM5=") + simLink);
    QCOMPARE(com5.value("configured").toBool(), true);
    QVERIFY(com5.value("absentReason").isNull());
    const QJsonObject com6 = ports[5].toObject();
    QCOMPARE(com6.value("present").toBool(), false);
    QVERIFY(com6.value("device").isNull());
    QCOMPARE(com6.value("absentReason").toString(),
             QStringLiteral("link to %1, which does not exist").arg(gone));
    QCOMPARE(com6.value("configured").toBool(), false);
    QCOMPARE(ports[0].toObject().value("source").toString(), QStringLiteral("default"));
    QCOMPARE(com6.value("source").toString(), QStringLiteral("devices"));
}

void TestCliPorts::waitForPort_data()
{
    QTest::addColumn<bool>("linkFirst");
    QTest::addColumn<bool>("heldFirst");
    QTest::addColumn<QString>("waitingFor");

    QTest::newRow("plugged in while waiting: found through the watch, not at the start only")
        << false << false << QStringLiteral("does not exist");
    QTest::newRow("held by another uploader at first: tried again until it is free")
        << true << true << QStringLiteral("in use by another program");
}

// The upload starts once the port can be opened, and goes through.
void TestCliPorts::waitForPort()
{
    QFETCH(bool, linkFirst);
    QFETCH(bool, heldFirst);
    QFETCH(QString, waitingFor);

    QTemporaryDir folder;
    const QString link = folder.filePath(QStringLiteral("gps"));
    SimProcess sim({QStringLiteral("--no-pace")}, kWaitMs);
    QVERIFY(!sim.slavePath().isEmpty());
    if (linkFirst)
        QVERIFY(QFile::link(sim.slavePath(), link));
    int holder = -1;
    const auto release = qScopeGuard([&holder] {
        if (holder >= 0)
            ::close(holder);
    });
    if (heldFirst) {
        // As another serload would: an exclusive flock on its own descriptor of the device.
        holder = ::open(QFile::encodeName(sim.slavePath()).constData(),
                        O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        QVERIFY(holder >= 0);
        QCOMPARE(::flock(holder, LOCK_EX | LOCK_NB), 0);
    }

    Cli cli({QStringLiteral("--port"), link, QStringLiteral("--baud"), kFastBaud,
             QStringLiteral("--wait"), QStringLiteral("600"), m_imagePath});
    const QString waiting =
        QStringLiteral("Waiting for COM1 at %1 (up to 600 s): %2").arg(link, waitingFor);
    QVERIFY2(cli.waitForErr(waiting), qPrintable(cli.err()));
    QCOMPARE(cli.process().state(), QProcess::Running);
    // Nothing reached the device while it waited.
    QCOMPARE(sim.bytesRead(), 0);

    if (!linkFirst)
        QVERIFY(QFile::link(sim.slavePath(), link));
    if (heldFirst) {
        ::close(holder);
        holder = -1;
    }
    QCOMPARE(cli.finish(), int(Success));
    QVERIFY2(cli.err().contains(QStringLiteral("COM1 at %1 is ready.").arg(link)),
             qPrintable(cli.err()));
    QCOMPARE(cli.out().trimmed(), kSuccess);
    const QJsonObject summary = sim.finish();
    QCOMPARE(summary.value("frames").toInt(), m_frames);
    QCOMPARE(summary.value("end_marker").toBool(), true);
}

// A port that never comes: the wait ends with the error the upload would have met (exit 3);
// Ctrl-C ends a wait as a cancelled upload (exit 5).
void TestCliPorts::waitThatRunsOut()
{
    const QString nowhere = m_dir.filePath(QStringLiteral("never/gps"));
    Cli cli({QStringLiteral("--port"), nowhere, QStringLiteral("--wait"), QStringLiteral("1"),
             m_imagePath});
    QCOMPARE(cli.finish(), int(Port));
    QVERIFY(cli.out().isEmpty());
    QVERIFY2(cli.err().contains(QStringLiteral("COM1 was not ready within 1 s.\n"
                                               "Unable to open com port (win error code: 2)\n")),
             qPrintable(cli.err()));
    QCOMPARE(cli.lastErrLine(),
             QStringLiteral("There is no device at %1 (given for COM1 on the command line). Is "
                            "the adapter plugged in?")
                 .arg(nowhere));

    Cli interrupted({QStringLiteral("--port"), nowhere, QStringLiteral("--wait"),
                     QStringLiteral("600"), m_imagePath});
    QVERIFY2(interrupted.waitForErr(QStringLiteral("Waiting for COM1")),
             qPrintable(interrupted.err()));
    QCOMPARE(::kill(pid_t(interrupted.process().processId()), SIGINT), 0);
    QCOMPARE(interrupted.finish(), int(Cancelled));
    QCOMPARE(interrupted.lastErrLine(), kCancelled);
}

QTEST_GUILESS_MAIN(TestCliPorts)
#include "tst_cliports.moc"
