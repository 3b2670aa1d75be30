// serload-cli against korvan-sim, both as child processes, over the simulator's pseudo-terminal:
// whole uploads compared byte for byte with what the device received, the simulator's fault
// switches, files and ports that are missing, cancelling, and the settings file beside the
// program.

#include "simprocess.h"
#include "upload/uploadframe.h"

#include <QDir>
#include <QFile>
#include <QJsonObject>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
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
const QString kSim = QStringLiteral(KORVAN_SIM_PATH);

const QString kSuccess = QStringLiteral("The upload was successful");
const QString kCommError = QStringLiteral("Communication error! Try again!");
const QString kCancelled = QStringLiteral("The upload was cancelled!");
const QString kOpenFailed = QStringLiteral("The IMG file cannot be opened!");
const QString kGoneHint =
    QStringLiteral("The device went away: the adapter was unplugged or "
                   "reset. Once it is back, the upload can be started again.");

enum Exit { Success = 0, Communication = 1, Usage = 2, Port = 3, File = 4, Cancelled = 5 };

// A speed whose character time rounds to the link's minimum: unpaced runs are not held to a
// real line's pace. (A custom speed, so it also takes the custom-speed path.)
const QString kFastBaud = QStringLiteral("2000000000");

// `blocks` whole blocks of random data with every eighth block zero, a block with a single
// non-zero byte, a zero first block, and a ragged tail of 300 bytes that is never sent.
QByteArray makeImage(int blocks, quint32 seed)
{
    QRandomGenerator random(seed);
    QByteArray image(qsizetype(blocks) * upload::kBlockSize + 300, '\0');
    for (int b = 1; b < blocks; ++b) {
        if (b % 8 == 7)
            continue;
        char *block = image.data() + qsizetype(b) * upload::kBlockSize;
        if (b == 2) {
            block[upload::kBlockSize - 1] = 1;
            continue;
        }
        random.fillRange(reinterpret_cast<quint32 *>(block), upload::kBlockSize / 4);
    }
    random.fillRange(reinterpret_cast<quint32 *>(image.data() + image.size() - 300), 75);
    return image;
}

// What the device holds after a clean upload: each frame of the stream placed at its address.
QByteArray deviceImageOf(const QByteArray &image)
{
    const QByteArray stream = upload::expectedStream(image);
    QByteArray placed;
    for (qsizetype at = 0; at + upload::kFrameSize <= stream.size(); at += upload::kFrameSize) {
        const auto *f = reinterpret_cast<const uchar *>(stream.constData() + at);
        const qsizetype address = qsizetype(f[0]) << 16 | f[1] << 8 | f[2];
        if (placed.size() < address + upload::kBlockSize)
            placed.resize(address + upload::kBlockSize, '\0');
        placed.replace(address, upload::kBlockSize, stream.constData() + at + 3,
                       upload::kBlockSize);
    }
    return placed;
}

int framesOf(const QByteArray &image)
{
    return int(upload::expectedStream(image).size() / upload::kFrameSize);
}

CliResult runCli(const QStringList &args, const QString &program = kCli)
{
    QProcess cli;
    cli.start(program, args);
    return finishCli(cli, kWaitMs);
}

} // namespace

class TestEndToEnd : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void uploads_data();
    void uploads();
    void missingFile();
    void fileNameThatIsNoUtf8();
    void notAnImage_data();
    void notAnImage();
    void missingPort();
    void interrupted();
    void settingsBesideProgram();
    void unreadableSettings_data();
    void unreadableSettings();
    void settingsWarnings_data();
    void settingsWarnings();
    void usageErrors_data();
    void usageErrors();
    void helpOffersWhatThePlatformHas();

private:
    QTemporaryDir m_dir;
    QString m_bigPath;
    QString m_smallPath;
    QByteArray m_big;
    QByteArray m_small;
};

void TestEndToEnd::initTestCase()
{
    QVERIFY(QFile::exists(kCli));
    QVERIFY(QFile::exists(kSim));
    m_big = makeImage(3 * 1024 * 1024 / upload::kBlockSize, 1);
    m_small = makeImage(40, 2);
    m_bigPath = m_dir.filePath(QStringLiteral("big.img"));
    m_smallPath = m_dir.filePath(QStringLiteral("small.img"));
    writeFile(m_bigPath, m_big);
    writeFile(m_smallPath, m_small);
}

void TestEndToEnd::uploads_data()
{
    QTest::addColumn<QStringList>("simArgs");
    QTest::addColumn<QStringList>("cliArgs");
    QTest::addColumn<bool>("big");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("verdict");
    // Resent frames the device must have seen, per frame sent (-1: not checked).
    QTest::addColumn<int>("resendsPerFrame");

    const QStringList fast{QStringLiteral("--baud"), kFastBaud};
    // Failures give a frame up after ten ticks of Timer1; 50 ms ticks keep those rows short.
    const QStringList failFast = fast + QStringList{QStringLiteral("--tick-ms"), "50"};
    const QStringList noPace{QStringLiteral("--no-pace")};

    QTest::newRow("3 MiB, zero blocks, ragged tail: arrives byte-exact")
        << noPace << fast << true << int(Success) << kSuccess << 0;
    QTest::newRow("paced at 115200 8N2: the line settings reach the device")
        << QStringList{} << QStringList{"--baud", "115200", "--stop-bits", "2"} << false
        << int(Success) << kSuccess << 0;
    QTest::newRow("wrong-first 2: every frame resent twice, then success")
        << noPace + QStringList{"--wrong-first", "2"} << fast << false << int(Success) << kSuccess
        << 2;
    QTest::newRow("wrong-every 4: the odd wrong answer is resent over")
        << noPace + QStringList{"--wrong-every", "4"} << fast << false << int(Success) << kSuccess
        << -1;
    QTest::newRow("stray-every 3: a stray byte costs one resend")
        << noPace + QStringList{"--stray-every", "3"} << fast << false << int(Success) << kSuccess
        << -1;
    QTest::newRow("flash-delay 20: a slow device is waited for")
        << noPace + QStringList{"--flash-delay", "20"} << fast << false << int(Success) << kSuccess
        << 0;
    QTest::newRow("always-wrong: given up, no end marker")
        << noPace + QStringList{"--always-wrong"} << failFast << false << int(Communication)
        << kCommError << -1;
    QTest::newRow("silent-after 3: no answer is no success")
        << noPace + QStringList{"--silent-after", "3"} << failFast << false << int(Communication)
        << kCommError << -1;
    QTest::newRow("garbage: junk is never taken for the answer")
        << noPace + QStringList{"--garbage"} << failFast << false << int(Communication)
        << kCommError << -1;
    // The hang-up shows as a dead port or as a missing answer; which one is the driver's call.
    QTest::newRow("hangup-after 3: never success") << noPace + QStringList{"--hangup-after", "3"}
                                                   << failFast << false << -1 << QString() << -1;
}

void TestEndToEnd::uploads()
{
    QFETCH(QStringList, simArgs);
    QFETCH(QStringList, cliArgs);
    QFETCH(bool, big);
    QFETCH(int, exitCode);
    QFETCH(QString, verdict);
    QFETCH(int, resendsPerFrame);

    const QByteArray &image = big ? m_big : m_small;
    const QString imagePath = big ? m_bigPath : m_smallPath;
    SimProcess sim(simArgs, kWaitMs);
    QVERIFY(!sim.slavePath().isEmpty());

    const CliResult cli = runCli(QStringList{QStringLiteral("--port"), sim.slavePath()} + cliArgs +
                                 QStringList{imagePath});
    if (exitCode >= 0) {
        QCOMPARE(cli.exitCode, exitCode);
        QCOMPARE(cli.lastLine(), verdict);
    } else {
        QVERIFY2(cli.exitCode == Communication || cli.exitCode == Port, qPrintable(cli.err));
    }
    // A device that hung up is said to have gone away, with the way on.
    if (cli.exitCode == Port)
        QCOMPARE(cli.lastLine(), kGoneHint);
    if (cli.exitCode != Success)
        QVERIFY(!cli.out.contains(kSuccess));
    // Both are free again: the image for writing under an exclusive lock, the port for the
    // next program (unless the device hung up and took its line with it: at the hang-up fault,
    // or when the simulator ends its only session after the end marker).
    QVERIFY(released(imagePath));
    if (!simArgs.contains(QStringLiteral("--hangup-after")))
        QTRY_VERIFY_WITH_TIMEOUT(lineReleased(sim.slavePath()), kWaitMs);

    const QJsonObject summary = cli.exitCode == Success ? sim.finish() : sim.stop();
    QCOMPARE(summary.value("end_marker").toBool(), cli.exitCode == Success);
    if (cli.exitCode != Success)
        return;
    const int frames = framesOf(image);
    QCOMPARE(summary.value("frames").toInt(), frames);
    QCOMPARE(sim.received(), deviceImageOf(image));
    if (resendsPerFrame >= 0)
        QCOMPARE(summary.value("resends").toInt(), resendsPerFrame * frames);
    else
        QVERIFY(summary.value("resends").toInt() > 0);
    // The progress line ends complete.
    QVERIFY2(cli.err.contains(QStringLiteral("100% %1/%1 frames").arg(frames)),
             qPrintable(cli.err));
    if (cliArgs.contains(QStringLiteral("115200"))) {
        QCOMPARE(summary.value("baud").toInt(), 115200);
        QCOMPARE(summary.value("line").toString(), QStringLiteral("8N2"));
    }
}

void TestEndToEnd::missingFile()
{
    SimProcess sim({QStringLiteral("--no-pace")}, kWaitMs);
    const QString missing = m_dir.filePath(QStringLiteral("missing.img"));
    const CliResult cli = runCli({QStringLiteral("--port"), sim.slavePath(), missing});
    QCOMPARE(cli.exitCode, int(File));
    QVERIFY2(cli.err.startsWith(kOpenFailed), qPrintable(cli.err));
    QVERIFY(released(sim.slavePath()));
    // The port was never touched: the device saw nothing at all.
    QCOMPARE(sim.stop().value("bytes").toInt(), 0);
}

// A Latin-1 name from an old archive, given as the shell gives it: the tool opens the file by
// argv's bytes, not by Qt's UTF-8 reading of them (which names a file that is not there, or the
// file beside it whose UTF-8 name reads the same).
void TestEndToEnd::fileNameThatIsNoUtf8()
{
    QTemporaryDir dir;
    const QByteArray folder = QFile::encodeName(dir.path()) + '/';
    const auto writeNative = [](const QByteArray &path, const QByteArray &bytes) {
        QFile file;
        const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        return fd >= 0 && file.open(fd, QIODevice::WriteOnly, QFile::AutoCloseHandle) &&
               file.write(bytes) == bytes.size();
    };
    QVERIFY(writeNative(folder + "t\xe9rk\xe9p.img", m_small));
    QVERIFY(writeNative(folder + "t\xef\xbf\xbdrk\xef\xbf\xbdp.img", m_big.left(4096)));

    SimProcess sim({QStringLiteral("--no-pace")}, kWaitMs);
    QVERIFY(!sim.slavePath().isEmpty());
    // QProcess would encode a QString argument as UTF-8: the shell's printf makes the bytes.
    QProcess cli;
    cli.setWorkingDirectory(dir.path());
    cli.start(QStringLiteral("/bin/sh"),
              {QStringLiteral("-c"),
               QStringLiteral("exec \"$0\" \"$@\" \"$(printf 't\\351rk\\351p.img')\""), kCli,
               QStringLiteral("--port"), sim.slavePath(), QStringLiteral("--baud"), kFastBaud});
    const CliResult result = finishCli(cli, kWaitMs);
    QCOMPARE(result.exitCode, int(Success));
    QCOMPARE(result.lastLine(), kSuccess);
    sim.finish();
    QCOMPARE(sim.received(), deviceImageOf(m_small));
}

void TestEndToEnd::notAnImage_data()
{
    QTest::addColumn<QString>("image");
    QTest::addColumn<QString>("reason");

    QTest::newRow("/dev/null: a device, not an empty image")
        << "/dev/null"
        << "Not a regular file but a character device";
    // The tool's stdin is a pipe here.
    QTest::newRow("/dev/stdin: a pipe, and no seek warning from Qt")
        << "/dev/stdin"
        << "Not a regular file but a FIFO (named pipe)";
    QTest::newRow("a folder") << "folder"
                              << "Not a regular file but a directory";
}

// What is no regular file is refused with the true reason under the tool's message, and nothing
// else reaches the terminal: no warning of Qt's about the path.
void TestEndToEnd::notAnImage()
{
    QFETCH(QString, image);
    QFETCH(QString, reason);
    if (image == QLatin1String("folder"))
        image = m_dir.path();

    const QString tty = m_dir.filePath(QStringLiteral("no-such-tty"));
    const CliResult cli = runCli({QStringLiteral("--port"), tty, image});
    QCOMPARE(cli.exitCode, int(File));
    QCOMPARE(cli.err, kOpenFailed + QLatin1Char('\n') + reason + QLatin1Char('\n'));
    QVERIFY(cli.out.isEmpty());
}

void TestEndToEnd::missingPort()
{
    const QString tty = m_dir.filePath(QStringLiteral("no-such-tty"));
    const CliResult cli = runCli({QStringLiteral("--port"), tty, m_smallPath});
    QCOMPARE(cli.exitCode, int(Port));
    // The message, then its hint on a line of its own.
    QVERIFY2(cli.err.contains(QStringLiteral("Unable to open com port (win error code: 2)\n")),
             qPrintable(cli.err));
    QCOMPARE(cli.lastLine(), QStringLiteral("There is no device at %1 (given for COM1 on the "
                                            "command line). Is the adapter plugged in?")
                                 .arg(tty));
    QVERIFY(cli.out.isEmpty());
    QVERIFY(released(m_smallPath));
}

// SIGINT in the middle of a paced upload: cancelled, the port closed without an end marker.
void TestEndToEnd::interrupted()
{
    SimProcess sim({}, kWaitMs);
    QProcess cli;
    cli.start(kCli, {QStringLiteral("--port"), sim.slavePath(), QStringLiteral("--baud"),
                     QStringLiteral("115200"), m_bigPath});
    const auto stop = qScopeGuard([&cli] {
        cli.kill();
        cli.waitForFinished();
    });
    // The first progress line comes once the port is open and frames are going out; it may still
    // count none, so the stop waits until the device holds a whole frame.
    cli.setReadChannel(QProcess::StandardError);
    QVERIFY(cli.waitForReadyRead(kWaitMs));
    QVERIFY2(sim.waitForBytesRead(upload::kFrameSize),
             qPrintable(QStringLiteral("%1 bytes read").arg(sim.bytesRead())));
    QCOMPARE(cli.state(), QProcess::Running);
    QCOMPARE(::kill(pid_t(cli.processId()), SIGINT), 0);
    QVERIFY(cli.waitForFinished(kWaitMs));
    QCOMPARE(cli.exitStatus(), QProcess::NormalExit);
    QCOMPARE(cli.exitCode(), int(Cancelled));
    const QString err = QString::fromUtf8(cli.readAllStandardError()).trimmed();
    QCOMPARE(err.section(QLatin1Char('\n'), -1), kCancelled);
    QVERIFY(released(m_bigPath));
    QVERIFY(released(sim.slavePath()));

    const QJsonObject summary = sim.stop();
    QVERIFY(summary.value("frames").toInt() > 0);
    QVERIFY(summary.value("frames").toInt() < framesOf(m_big));
    QCOMPARE(summary.value("end_marker").toBool(), false);
}

// Without options the settings come from Settings.ini beside the program: the port from
// [ComPort] through [Devices], the custom speed included.
void TestEndToEnd::settingsBesideProgram()
{
    SimProcess sim({QStringLiteral("--no-pace")}, kWaitMs);
    QTemporaryDir folder;
    const QString program = folder.filePath(QStringLiteral("serload-cli"));
    QVERIFY(QFile::copy(kCli, program));
    writeFile(folder.filePath(QStringLiteral("Settings.ini")),
              QStringLiteral("[ComPort]\nPort=COM7\nBaudRate=Custom\nCustomBaudRate=250000\n"
                             "[Devices]\nCOM7=%1\n")
                  .arg(sim.slavePath())
                  .toUtf8());

    const CliResult cli = runCli({m_smallPath}, program);
    QCOMPARE(cli.exitCode, int(Success));
    QCOMPARE(cli.lastLine(), kSuccess);
    const QJsonObject summary = sim.stop();
    QCOMPARE(summary.value("baud").toInt(), 250000);
    QCOMPARE(sim.received(), deviceImageOf(m_small));
}

void TestEndToEnd::unreadableSettings_data()
{
    QTest::addColumn<bool>("allOptions");
    QTest::newRow("every setting given: the run goes on after one warning line") << true;
    QTest::newRow("a setting left to the file: the error, with the file and the cause") << false;
}

// A Settings.ini that cannot be read (a folder here) beside the program.
void TestEndToEnd::unreadableSettings()
{
    QFETCH(bool, allOptions);

    SimProcess sim({QStringLiteral("--no-pace")}, kWaitMs);
    QTemporaryDir folder;
    const QString program = folder.filePath(QStringLiteral("serload-cli"));
    QVERIFY(QFile::copy(kCli, program));
    QVERIFY(QDir(folder.path()).mkdir(QStringLiteral("Settings.ini")));
    const QString cause =
        QStringLiteral("%1 is a folder, not a file. Move it away, so that the settings file can "
                       "take its place.")
            .arg(folder.filePath("Settings.ini"));

    QStringList args{"--port",   sim.slavePath(), "--baud",      kFastBaud, "--data-bits", "8",
                     "--parity", "none",          "--stop-bits", "1",       "--flow",      "none"};
    if (!allOptions)
        args = args.mid(0, args.size() - 2);
    const CliResult cli = runCli(args << m_smallPath, program);
    if (allOptions) {
        QCOMPARE(cli.exitCode, int(Success));
        QCOMPARE(cli.lastLine(), kSuccess);
        const QStringList warnings =
            cli.err.split(QLatin1Char('\n')).filter(QStringLiteral("warning"));
        QCOMPARE(warnings,
                 QStringList{QStringLiteral("serload-cli: warning: Failed to load settings, going "
                                            "on with the options given: %1")
                                 .arg(cause)});
        QCOMPARE(sim.stop().value("frames").toInt(), framesOf(m_small));
    } else {
        QCOMPARE(cli.exitCode, int(Port));
        QCOMPARE(cli.err, QStringLiteral("Failed to load settings\n%1\n").arg(cause));
        QCOMPARE(sim.stop().value("bytes").toInt(), 0);
    }
}

void TestEndToEnd::settingsWarnings_data()
{
    QTest::addColumn<QString>("settings"); // [ComPort] lines; %1 is the simulator's line
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QStringList>("warnings"); // after "serload-cli: warning: <path>: "
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("verdict");

    const QString unusable =
        QStringLiteral("[ComPort]\nPort=COM7\nBaudRate=250000\nParity=O\nStopBits=3\n"
                       "[Devices]\nCOM7=%1\nCOM3=ttyUSB9\n");
    const QStringList all{
        "[ComPort] BaudRate=250000: not a standard speed; 9600 is used. Other speeds are set as "
        "BaudRate=Custom and CustomBaudRate=250000.",
        "[ComPort] StopBits=3: not a known value; 1 is used.",
        "[ComPort] Parity=O: not a known value; None is used.",
        "[Devices] COM3=ttyUSB9: not an absolute path; /dev/ttyUSB2 is used."};
    QTest::newRow("each unusable value said once, then the upload")
        << unusable << QStringList{} << all << int(Success) << kSuccess;
    QTest::newRow("a value an option overrides is not said")
        << unusable << QStringList{"--baud", "115200", "--stop-bits", "2"}
        << QStringList{all.at(2), all.at(3)} << int(Success) << kSuccess;
    QTest::newRow("control bytes in a value: the whole line, escaped, reaches stderr")
        << QStringLiteral("[ComPort]\nPort=COM7\nBaudRate=96") + QChar(0) +
               QStringLiteral("00\nParity=\x1b[2JO\n[Devices]\nCOM7=%1\n")
        << QStringList{}
        << QStringList{"[ComPort] BaudRate=96\\000: not a known value; 9600 is used.",
                       "[ComPort] Parity=\\x1b[2JO: not a known value; None is used."}
        << int(Success) << kSuccess;
    QTest::newRow("1.5 stop bits: said, then the port refuses them with the reason")
        << QStringLiteral("[ComPort]\nPort=COM7\nStopBits=1.5\n[Devices]\nCOM7=%1\n")
        << QStringList{}
        << QStringList{"[ComPort] StopBits=1.5: Linux serial drivers have no 1.5 stop bits; the "
                       "port will not open until 1 or 2 is set."}
        << int(Port) << "Linux serial drivers have no 1.5 stop bits: set 1 or 2 stop bits.";
}

// Values of Settings.ini that cannot be used take their fallback, and serload-cli says each on a
// line of its own before it starts.
void TestEndToEnd::settingsWarnings()
{
    QFETCH(QString, settings);
    QFETCH(QStringList, args);
    QFETCH(QStringList, warnings);
    QFETCH(int, exitCode);
    QFETCH(QString, verdict);

    SimProcess sim({QStringLiteral("--no-pace")}, kWaitMs);
    QVERIFY(!sim.slavePath().isEmpty());
    QTemporaryDir folder;
    const QString program = folder.filePath(QStringLiteral("serload-cli"));
    QVERIFY(QFile::copy(kCli, program));
    const QString settingsPath = folder.filePath(QStringLiteral("Settings.ini"));
    writeFile(settingsPath, settings.arg(sim.slavePath()).toUtf8());

    const CliResult cli = runCli(args + QStringList{m_smallPath}, program);
    QCOMPARE(cli.exitCode, exitCode);
    QCOMPARE(cli.lastLine(), verdict);
    // The first lines on stderr, before any progress.
    const QString prefix = QStringLiteral("serload-cli: warning: %1: ").arg(settingsPath);
    QStringList said;
    const QStringList lines = cli.err.split(QLatin1Char('\n'));
    for (const QString &line : lines) {
        if (!line.startsWith(prefix))
            break;
        said << line.mid(prefix.size());
    }
    QCOMPARE(said, warnings);
    QCOMPARE(cli.err.count(prefix), warnings.size());
}

void TestEndToEnd::usageErrors_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::newRow("no file") << QStringList{};
    QTest::newRow("two files") << QStringList{"a.img", "b.img"};
    QTest::newRow("COM17 is no port name") << QStringList{"--port", "COM17", "a.img"};
    QTest::newRow("a bare word is neither a name nor a path")
        << QStringList{"--port", "ttyUSB0", "a.img"};
    QTest::newRow("speed not a number") << QStringList{"--baud", "fast", "a.img"};
    QTest::newRow("speed zero") << QStringList{"--baud", "0", "a.img"};
    QTest::newRow("nine data bits") << QStringList{"--data-bits", "9", "a.img"};
    QTest::newRow("parity not known") << QStringList{"--parity", "o", "a.img"};
    QTest::newRow("custom flow is no mode to ask for") << QStringList{"--flow", "custom", "a.img"};
    QTest::newRow("unknown option") << QStringList{"--speed", "9600", "a.img"};
    QTest::newRow("1.5 stop bits, which Linux drivers do not have")
        << QStringList{"--stop-bits", "1.5", "a.img"};
}

// A mistyped option ends before anything is opened, instead of falling back to a default.
void TestEndToEnd::usageErrors()
{
    QFETCH(QStringList, args);
    const CliResult cli = runCli(args);
    QCOMPARE(cli.exitCode, int(Usage));
    QVERIFY(cli.out.isEmpty());
    QVERIFY(cli.err.contains(QStringLiteral("serload-cli --help")));
}

// --help offers only what the port can do here, and says which images are too large.
void TestEndToEnd::helpOffersWhatThePlatformHas()
{
    const CliResult cli = runCli({QStringLiteral("--help")});
    QCOMPARE(cli.exitCode, int(Success));
    QVERIFY2(cli.out.contains(QRegularExpression(QStringLiteral("--stop-bits <S> +1 or 2\\.\n"))),
             qPrintable(cli.out));
    QVERIFY2(cli.out.contains(QStringLiteral("16 MiB + 512 bytes or larger")), qPrintable(cli.out));
}

QTEST_GUILESS_MAIN(TestEndToEnd)
#include "tst_endtoend.moc"
