// The upload's promise, one fault per row, against korvan-sim over its pseudo-terminal: the success
// text only when the device holds the image, and a clear verdict within a bounded number of frame
// writes for every misbehaving device, file or line. Most rows run in this process through the
// Uploader (so the run's counters can be read), a few through serload-cli (exit status and
// message). Every row checks the verdict, what the device holds byte for byte, that nothing
// follows a failure, the writes against the row's bounds, and that the file and the port are free
// again.

#include "simprocess.h"
#include "texts/messages.h"
#include "upload/uploader.h"
#include "upload/uploadframe.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using Kind = upload::UploadOutcome::Kind;
using upload::kBlockSize;
using upload::UploadRun;

constexpr int kWaitMs = 60000; // generous: the machine may be busy; a hang still fails the row
const QString kCli = QStringLiteral(SERLOAD_CLI_PATH);
const QString kSim = QStringLiteral(KORVAN_SIM_PATH);

// A speed whose character time rounds to the link's minimum: the simulator is not held to a
// real line's pace, and the answer wait is little more than the margin.
constexpr int kFast = 2000000000;
constexpr int kTick = 50;

enum class Via { InProcess, Cli };
enum class PathKind { File, Fifo, Directory };
// What happens to the image file once the first frames are through.
enum class Change { None, Truncate, Overwrite, Grow };

// One row's device, file and line, built up from a healthy upload of nothing over a fast line.
struct Setup {
    Via via = Via::InProcess;
    QStringList simArgs; // fault switches; every simulator also runs --sessions 0
    PathKind pathKind = PathKind::File;
    QByteArray imageBytes;
    Change fileChange = Change::None;
    int speed = kFast;
    bool xonXoff = false;
    int tickMs = kTick;
    int marginMs = 0; // 0: the run's own answer margin
    // Through serload-cli only: uploaded right after the first, to the same simulator.
    QByteArray secondImage;

    Setup &cli()
    {
        via = Via::Cli;
        return *this;
    }
    Setup &sim(const QStringList &args)
    {
        simArgs = args;
        return *this;
    }
    Setup &path(PathKind kind)
    {
        pathKind = kind;
        return *this;
    }
    Setup &image(const QByteArray &bytes)
    {
        imageBytes = bytes;
        return *this;
    }
    Setup &change(Change what)
    {
        fileChange = what;
        return *this;
    }
    Setup &baud(int bitsPerSecond)
    {
        speed = bitsPerSecond;
        return *this;
    }
    Setup &softwareFlow()
    {
        xonXoff = true;
        return *this;
    }
    Setup &tick(int ms)
    {
        tickMs = ms;
        return *this;
    }
    Setup &margin(int ms)
    {
        marginMs = ms;
        return *this;
    }
    Setup &then(const QByteArray &bytes)
    {
        secondImage = bytes;
        return *this;
    }
};

// `blocks` blocks of random data, every fifth one zero (never sent), and a ragged tail of 100
// bytes that is never sent either.
QByteArray randomImage(int blocks, quint32 seed)
{
    QRandomGenerator random(seed);
    QByteArray image(qsizetype(blocks) * kBlockSize + 100, '\0');
    for (int b = 0; b < blocks; ++b) {
        if (b % 5 == 4)
            continue;
        random.fillRange(reinterpret_cast<quint32 *>(image.data() + qsizetype(b) * kBlockSize),
                         kBlockSize / 4);
    }
    random.fillRange(reinterpret_cast<quint32 *>(image.data() + image.size() - 100), 25);
    return image;
}

// `size` bytes of zeros with a random block at each of `offsets`.
QByteArray sparseImage(qint64 size, const QList<qint64> &offsets, quint32 seed)
{
    QRandomGenerator random(seed);
    QByteArray image(size, '\0');
    for (const qint64 offset : offsets)
        random.fillRange(reinterpret_cast<quint32 *>(image.data() + offset), kBlockSize / 4);
    return image;
}

// The first frame's checksum is 0x13, XOFF: its answer stops our output under software flow.
QByteArray xoffImage()
{
    QByteArray image = randomImage(4, 5);
    image.replace(0, kBlockSize, QByteArray(kBlockSize, '\0'));
    image[100] = char(0x13);
    return image;
}

int framesOf(const QByteArray &image)
{
    return int(upload::expectedStream(image).size() / upload::kFrameSize);
}

// Writes a device answers `frames` frames with when every k-th answer is spoilt (wrong, or a
// stray byte in front of it) and each spoilt answer costs one resend: the frames-th answer
// number that is no multiple of k.
int writesWithEveryKthSpoilt(int frames, int k)
{
    int writes = 0;
    for (int right = 0; right < frames;) {
        if (++writes % k != 0)
            ++right;
    }
    return writes;
}

// What the device holds after a clean upload: each frame of the stream placed at its address.
QByteArray deviceImageOf(const QByteArray &image)
{
    const QByteArray stream = upload::expectedStream(image);
    QByteArray placed;
    for (qsizetype at = 0; at + upload::kFrameSize <= stream.size(); at += upload::kFrameSize) {
        const auto *f = reinterpret_cast<const uchar *>(stream.constData() + at);
        const qsizetype address = qsizetype(f[0]) << 16 | f[1] << 8 | f[2];
        if (placed.size() < address + kBlockSize)
            placed.resize(address + kBlockSize, '\0');
        placed.replace(address, kBlockSize, stream.constData() + at + 3, kBlockSize);
    }
    return placed;
}

int exitCodeOf(Kind kind)
{
    switch (kind) {
    case Kind::Success:
        return 0;
    case Kind::CommunicationError:
        return 1;
    case Kind::PortError:
        return 3;
    case Kind::NoFileName:
    case Kind::FileOpenFailed:
    case Kind::FileReadFailed:
    case Kind::FileTooLarge:
        return 4;
    case Kind::Cancelled:
        return 5;
    }
    return -1;
}

QStringList cliArgs(const Setup &setup, const QString &slave, const QString &path)
{
    QStringList args{QStringLiteral("--port"),    slave,
                     QStringLiteral("--baud"),    QString::number(setup.speed),
                     QStringLiteral("--tick-ms"), QString::number(setup.tickMs)};
    if (setup.xonXoff)
        args << QStringLiteral("--flow") << QStringLiteral("software");
    return args << path;
}

void changeFile(const QString &path, Change change, const QByteArray &image)
{
    QFile file(path);
    switch (change) {
    case Change::None:
        return;
    case Change::Truncate:
        QVERIFY(file.resize(0));
        return;
    case Change::Overwrite: {
        QByteArray other = image;
        for (char &c : other)
            c = char(~c);
        QVERIFY(file.open(QIODevice::ReadWrite));
        QCOMPARE(file.write(other), other.size());
        return;
    }
    case Change::Grow:
        QVERIFY(file.open(QIODevice::Append));
        QCOMPARE(file.write(image), image.size());
        return;
    }
}

// What one row's upload came to, whichever way it ran.
struct Verdict {
    bool done = false;
    Kind kind = Kind::Success; // in-process only
    int exitCode = -1;         // serload-cli only
    QString text;              // the outcome's message, or the tool's output
    // In-process only:
    upload::UploadCounters counters;
    int ticks = 0;
    QString position;
    qint64 maxProgress = -1;
    bool countedPastTheImage = false;
    bool changed = false;
};

} // namespace

Q_DECLARE_METATYPE(Setup)
Q_DECLARE_METATYPE(upload::UploadOutcome::Kind)

class TestFaultMatrix : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void faults_data();
    void faults();

private:
    // Runs the upload through an Uploader in this process; the file and the port are checked
    // while the Uploader still exists, so that what frees them is the run, not its destructor.
    void uploadInProcess(const Setup &setup, const QString &path, const QString &slave,
                         bool portGone, Verdict *verdict);
};

void TestFaultMatrix::initTestCase()
{
    QVERIFY(QFile::exists(kCli));
    QVERIFY(QFile::exists(kSim));
}

void TestFaultMatrix::faults_data()
{
    QTest::addColumn<Setup>("setup");
    QTest::addColumn<Kind>("kind");
    QTest::addColumn<QString>("message"); // a line of the verdict
    // The bound on frame writes, both ends included: the run's attempts in process, the frames
    // the device received (new and again) through serload-cli.
    QTest::addColumn<int>("minWrites");
    QTest::addColumn<int>("maxWrites");

    const QString ok = texts::Messages::verdict(upload::UploadOutcome::Kind::Success);
    const QString comm = texts::Messages::verdict(upload::UploadOutcome::Kind::CommunicationError);
    // A device that hangs up is a dead port: the driver's status call fails with EIO.
    const QString hungUp = QStringLiteral("ClearCommError function failed (win error code: 5)");
    // A frame given up after ten ticks of Timer1: the first attempt, then one tick per resend
    // while each attempt outlasts a tick.
    const int giveUp = 1 + UploadRun::kGiveUpTicks;

    const QByteArray small = randomImage(12, 1);
    const int f = framesOf(small); // 10
    const QByteArray few = randomImage(4, 2);
    const QByteArray one = randomImage(1, 3);
    const qint64 mib16 = upload::kAddressLimit;
    const QByteArray full = sparseImage(mib16, {0, 0x400000, 0xFF0000, mib16 - kBlockSize}, 4);
    const QByteArray high = sparseImage(mib16, {0xFF0000, 0xFF0200, mib16 - kBlockSize}, 6);
    const QByteArray tooBig = sparseImage(mib16 + kBlockSize, {0, mib16}, 7);

    const QStringList noPace{QStringLiteral("--no-pace")};
    const auto unpaced = [&noPace](const QStringList &faults) { return noPace + faults; };

    // Wrong answers come at once, well within the run's own margin, so every spoilt answer costs
    // exactly one resend. A device that never answers right is paced at 19200 baud: each attempt
    // (268 ms on the line) outlasts a 20 ms tick, so the ten ticks take ten resends.
    QTest::newRow("wrong-first 2: every frame resent twice, then success")
        << Setup().sim(unpaced({"--wrong-first", "2"})).image(small) << Kind::Success << ok << 3 * f
        << 3 * f;
    QTest::newRow("wrong-every 3: one resend per wrong answer")
        << Setup().sim(unpaced({"--wrong-every", "3"})).image(small) << Kind::Success << ok
        << writesWithEveryKthSpoilt(f, 3) << writesWithEveryKthSpoilt(f, 3);
    QTest::newRow("always wrong: ten ticks of resends, then the verdict")
        << Setup().sim({"--always-wrong"}).image(small).baud(19200).tick(20)
        << Kind::CommunicationError << comm << giveUp << giveUp + 1;
    QTest::newRow("garbage (cli): junk is never taken for the answer")
        << Setup().cli().sim({"--garbage"}).image(small).baud(19200).tick(20)
        << Kind::CommunicationError << comm << giveUp << giveUp + 1;
    QTest::newRow("stray byte before every 4th answer: one resend per stray byte")
        << Setup().sim(unpaced({"--stray-every", "4"})).image(small) << Kind::Success << ok
        << writesWithEveryKthSpoilt(f, 4) << writesWithEveryKthSpoilt(f, 4);

    // Silence: every resend waits 401 ms and takes one 100 ms tick, or two when a tick falls
    // between the end of its own time and its wait's time-out (a coarse timer's slack).
    QTest::newRow("silent from the start: no answer is no success")
        << Setup().sim(unpaced({"--silent-after", "0"})).image(small).tick(100).margin(400)
        << Kind::CommunicationError << comm << 1 + UploadRun::kGiveUpTicks / 2 << giveUp;
    QTest::newRow("silent after 3 frames: the fourth is given up")
        << Setup().sim(unpaced({"--silent-after", "3"})).image(small).tick(100).margin(400)
        << Kind::CommunicationError << comm << 3 + 1 + UploadRun::kGiveUpTicks / 2 << 3 + giveUp;

    // Late answers. A stall of 750 ms against a wait of 501 ms is answered while the one resend
    // waits; the late answer teaches the run the delay, so later stalls cost nothing.
    QTest::newRow("one stall longer than the wait: one resend")
        << Setup()
               .sim(unpaced({"--stall-at", "3", "--stall-ms", "750"}))
               .image(small)
               .tick(200)
               .margin(500)
        << Kind::Success << ok << f + 1 << f + 1;
    QTest::newRow("a stall every 4th frame: the first teaches the wait, one resend in all")
        << Setup()
               .sim(unpaced({"--stall-every", "4", "--stall-ms", "750"}))
               .image(small)
               .tick(200)
               .margin(500)
        << Kind::Success << ok << f + 1 << f + 1;
    QTest::newRow("flash slower than the wait on every frame: settles at one attempt per frame")
        << Setup().sim(unpaced({"--flash-delay", "600"})).image(few).tick(200).margin(400)
        << Kind::Success << ok << framesOf(few) + 1 << framesOf(few) + 1;

    // The line.
    QTest::newRow("hang-up on the fourth frame: a port error, no resend")
        << Setup().sim(unpaced({"--hangup-after", "3"})).image(small) << Kind::PortError << hungUp
        << 4 << 4;
    // The answer stops our output and the resend never leaves: the write is given up at the
    // tenth tick, not at the 52.5 s write limit.
    QTest::newRow("XOFF as the first answer under software flow: given up after ten ticks")
        << Setup().sim(noPace).image(xoffImage()).softwareFlow().tick(20).margin(250)
        << Kind::CommunicationError << comm << 1 << 2;
    // The resend takes 2.15 s on the line, forty-three 50 ms ticks.
    QTest::newRow("2400 baud, first answer wrong: the resend's right answer completes the frame")
        << Setup().sim({"--wrong-first", "1"}).image(one).baud(2400) << Kind::Success << ok << 2
        << 2;

    // The file changes under the run after the first frames: the snapshot goes out.
    QTest::newRow("file truncated during the upload: the snapshot is sent")
        << Setup().sim(noPace).image(small).change(Change::Truncate) << Kind::Success << ok << f
        << f;
    QTest::newRow("file overwritten during the upload: no mix of two images")
        << Setup().sim(noPace).image(small).change(Change::Overwrite) << Kind::Success << ok << f
        << f;
    QTest::newRow("file doubled during the upload: never past the snapshot")
        << Setup().sim(noPace).image(small).change(Change::Grow) << Kind::Success << ok << f << f;

    // What the path is and how big.
    QTest::newRow("FIFO without a writer: refused, not waited on")
        << Setup().sim(noPace).path(PathKind::Fifo) << Kind::FileOpenFailed
        << texts::Messages::verdict(upload::UploadOutcome::Kind::FileOpenFailed) << 0 << 0;
    QTest::newRow("directory (cli): refused")
        << Setup().cli().sim(noPace).path(PathKind::Directory) << Kind::FileOpenFailed
        << texts::Messages::verdict(upload::UploadOutcome::Kind::FileOpenFailed) << 0 << 0;
    QTest::newRow("0 bytes: the end marker alone")
        << Setup().sim(noPace).image(QByteArray()) << Kind::Success << ok << 0 << 0;
    QTest::newRow("511 bytes: no whole block, the end marker alone")
        << Setup().sim(noPace).image(QByteArray(511, '\x5a')) << Kind::Success << ok << 0 << 0;
    QTest::newRow("exactly 16 MiB: up to the block at FFFE00")
        << Setup().sim(noPace).image(full) << Kind::Success << ok << framesOf(full)
        << framesOf(full);
    QTest::newRow("16 MiB + 512 (cli): too large, the port untouched")
        << Setup().cli().sim(noPace).image(tooBig) << Kind::FileTooLarge
        << texts::Messages::verdict(upload::UploadOutcome::Kind::FileTooLarge) << 0 << 0;

    // The first upload's end marker must not be glued to the second's first frame, which
    // starts with 0xFF as well: only the pause after the marker tells them apart.
    QTest::newRow("two uploads back to back (cli): the second starts at FF0000")
        << Setup().cli().image(few).baud(19200).then(high) << Kind::Success << ok
        << framesOf(few) + framesOf(high) << framesOf(few) + framesOf(high);
}

void TestFaultMatrix::faults()
{
    QFETCH(Setup, setup);
    QFETCH(Kind, kind);
    QFETCH(QString, message);
    QFETCH(int, minWrites);
    QFETCH(int, maxWrites);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("map.img"));
    const QString secondPath = dir.filePath(QStringLiteral("second.img"));
    switch (setup.pathKind) {
    case PathKind::File:
        writeFile(path, setup.imageBytes);
        break;
    case PathKind::Fifo:
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        break;
    case PathKind::Directory:
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("map.img")));
        break;
    }
    if (!setup.secondImage.isEmpty())
        writeFile(secondPath, setup.secondImage);
    if (QTest::currentTestFailed())
        return;

    // The simulator stays for further sessions, so that its line can be looked at afterwards.
    SimProcess sim(QStringList{QStringLiteral("--sessions"), QStringLiteral("0")} + setup.simArgs,
                   kWaitMs);
    const QString slave = sim.slavePath();
    QVERIFY(!slave.isEmpty());
    // A hang-up takes the line away with the simulator.
    const bool portGone = setup.simArgs.contains(QStringLiteral("--hangup-after"));
    const bool success = kind == Kind::Success;

    Verdict verdict;
    QByteArray received;
    QJsonObject summary;
    QByteArray secondReceived;
    QJsonObject secondSummary;
    const auto summaryLine = [&sim] {
        return QJsonDocument::fromJson(sim.readStdoutLine()).object();
    };

    if (setup.via == Via::InProcess) {
        uploadInProcess(setup, path, slave, portGone, &verdict);
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(verdict.kind, kind);
    } else {
        QProcess cli;
        cli.start(kCli, cliArgs(setup, slave, path));
        CliResult result = finishCli(cli, kWaitMs);
        QProcess secondCli;
        const auto stopSecond = qScopeGuard([&secondCli] {
            secondCli.kill();
            secondCli.waitForFinished();
        });
        if (!setup.secondImage.isEmpty() && result.exitCode == 0) {
            // At once: the run's own pause after the end marker is all that keeps them apart.
            secondCli.start(kCli, cliArgs(setup, slave, secondPath));
            // The first session's image is read before the second session can end: that takes
            // the second upload's frames at 19200 baud.
            summary = summaryLine();
            received = sim.received();
            const CliResult second = finishCli(secondCli, kWaitMs);
            QCOMPARE(second.exitCode, 0);
            QCOMPARE(second.out.trimmed(), message);
            secondSummary = summaryLine();
            secondReceived = sim.received();
        }
        verdict.exitCode = result.exitCode;
        verdict.text = result.exitCode == 0 ? result.out : result.err;
        QCOMPARE(verdict.exitCode, exitCodeOf(kind));
        if (!success)
            QVERIFY(!result.out.contains(
                texts::Messages::verdict(upload::UploadOutcome::Kind::Success)));
        QVERIFY(released(path));
        if (!portGone)
            QVERIFY(released(slave));
    }
    if (!message.isEmpty())
        QVERIFY2(verdict.text.split(QLatin1Char('\n')).contains(message), qPrintable(verdict.text));

    // The device's side. After success the session has ended on its own; otherwise the
    // simulator is stopped, which ends the session where it stood.
    if (summary.isEmpty()) {
        summary = success ? summaryLine() : sim.stop();
        received = sim.received();
    }
    QVERIFY2(!summary.isEmpty(), sim.standardError().constData());
    const QByteArray summaryText = QJsonDocument(summary).toJson(QJsonDocument::Compact);
    const QByteArray expected = deviceImageOf(setup.imageBytes);

    // Nothing follows a failure: no end marker, and the device holds no more than a beginning of
    // the image, each block as it is in the file.
    QVERIFY2(summary.value("end_marker").toBool() == success, summaryText.constData());
    if (success) {
        QCOMPARE(received, expected);
        QCOMPARE(summary.value("frames").toInt(), framesOf(setup.imageBytes));
        QCOMPARE(summary.value("dropped_bytes").toInt(), 0);
    } else {
        QVERIFY2(received.size() <= expected.size(), summaryText.constData());
        QVERIFY2(received == expected.left(received.size()), summaryText.constData());
    }

    const int deviceWrites = summary.value("frames").toInt() + summary.value("resends").toInt();
    if (!setup.secondImage.isEmpty()) {
        QCOMPARE(secondSummary.value("end_marker").toBool(), true);
        QCOMPARE(secondSummary.value("frames").toInt(), framesOf(setup.secondImage));
        QCOMPARE(secondSummary.value("resends").toInt(), 0);
        QCOMPARE(secondSummary.value("dropped_bytes").toInt(), 0);
        QCOMPARE(secondSummary.value("first_address").toInt(), 0xFF0000);
        QCOMPARE(secondReceived, deviceImageOf(setup.secondImage));
        QCOMPARE(summary.value("resends").toInt(), 0);
        QCOMPARE(summary.value("bytes").toInt(),
                 framesOf(setup.imageBytes) * upload::kFrameSize + 1);
    }
    const int writes = setup.via == Via::InProcess
                           ? int(verdict.counters.attempts)
                           : deviceWrites + secondSummary.value("frames").toInt() +
                                 secondSummary.value("resends").toInt();
    const QByteArray counts =
        QStringLiteral("%1 writes, bounds %2..%3; run: %4 acknowledged of %5, %6 resends, "
                       "%7 late, %8 ticks, %9 bytes sent, at %10; device: %11")
            .arg(writes)
            .arg(minWrites)
            .arg(maxWrites)
            .arg(verdict.counters.framesSent)
            .arg(verdict.counters.framesToSend)
            .arg(verdict.counters.resends)
            .arg(verdict.counters.lateAnswers)
            .arg(verdict.ticks)
            .arg(verdict.counters.bytesSent)
            .arg(verdict.position, QString::fromUtf8(summaryText))
            .toUtf8();
    QVERIFY2(writes >= minWrites && writes <= maxWrites, counts.constData());
    if (setup.via != Via::InProcess)
        return;

    // What the run counted is what the device got.
    const upload::UploadCounters &c = verdict.counters;
    // Every write that reached the device was seen to leave, and no other: on a pseudo-terminal
    // a write leaves whole or not at all. (A device that hangs up may take a frame whose write
    // was never reported, and a write held back by an XOFF is given up while the device has it.)
    if (!portGone && !setup.xonXoff)
        QVERIFY2(c.bytesSent == summary.value("bytes").toInt(), counts.constData());
    QVERIFY2(!verdict.countedPastTheImage, counts.constData());
    QVERIFY2(verdict.maxProgress <= upload::wholeBlocks(setup.imageBytes.size()) * kBlockSize,
             counts.constData());
    if (setup.fileChange != Change::None)
        QVERIFY(verdict.changed);
    if (success) {
        QCOMPARE(c.framesToSend, framesOf(setup.imageBytes));
        QCOMPARE(c.framesSent, c.framesToSend);
        // Every write went out whole on the pseudo-terminal, and the device took each one.
        QVERIFY2(deviceWrites == writes, counts.constData());
    } else if (c.attempts > 0) {
        // The device saw the acknowledged frames and the one given up, nothing after it.
        QVERIFY2(summary.value("frames").toInt() == c.framesSent + 1, counts.constData());
        QVERIFY2(QStringLiteral("$%1")
                         .arg(summary.value("last_address").toInt(), 6, 16, QLatin1Char('0'))
                         .toUpper() == verdict.position,
                 counts.constData());
        QVERIFY2(deviceWrites <= writes, counts.constData());
    } else {
        // The port was never opened.
        QCOMPARE(summary.value("bytes").toInt(), 0);
    }
    // A frame given up: the verdict came from Timer1's ten ticks, not from a write limit.
    if (kind == Kind::CommunicationError)
        QVERIFY2(verdict.ticks >= UploadRun::kGiveUpTicks &&
                     verdict.ticks <= UploadRun::kGiveUpTicks + 1,
                 counts.constData());
}

void TestFaultMatrix::uploadInProcess(const Setup &setup, const QString &path, const QString &slave,
                                      bool portGone, Verdict *verdict)
{
    QTemporaryDir settings;
    QVERIFY(settings.isValid());
    upload::Uploader uploader(settings.filePath(QStringLiteral("Settings.ini")));
    uploader.deviceTable()->setOverride(QStringLiteral("COM1"), slave);
    TComPort &port = uploader.port();
    port.setPort(QStringLiteral("COM1"));
    const QString speed = QString::number(setup.speed);
    if (BaudRateTexts().contains(speed)) {
        port.setBaudRate(StrToBaudRate(speed));
    } else {
        port.setBaudRate(brCustom);
        port.setCustomBaudRate(setup.speed);
    }
    if (setup.xonXoff)
        port.setFlowControlMode(fcSoftware);

    UploadRun &run = uploader.run();
    run.setTickInterval(setup.tickMs);
    if (setup.marginMs > 0)
        run.setAnswerMargin(setup.marginMs);

    QObject::connect(&run, &UploadRun::progressChanged, &run, [&, verdict](qint32 offset) {
        verdict->maxProgress = std::max<qint64>(verdict->maxProgress, offset);
        // After the first frames the file changes; the run has its snapshot by then.
        if (setup.fileChange != Change::None && !verdict->changed && offset >= 2 * kBlockSize) {
            verdict->changed = true;
            changeFile(path, setup.fileChange, setup.imageBytes);
        }
    });
    QObject::connect(&run, &UploadRun::countersChanged, &run, [&run, verdict] {
        const upload::UploadCounters &c = run.counters();
        if (c.framesSent > c.framesToSend || c.blocksDone > c.blocksTotal)
            verdict->countedPastTheImage = true;
    });
    QObject::connect(&run, &UploadRun::finished, &run,
                     [&run, verdict](const upload::UploadOutcome &outcome) {
                         verdict->done = true;
                         verdict->kind = outcome.kind;
                         verdict->text = texts::Messages::outcome(outcome);
                         verdict->counters = run.counters();
                         verdict->ticks = run.TimerTicks();
                         verdict->position = run.positionText();
                     });

    QVERIFY(uploader.start(path));
    // The wait serves the event loop every 10 ms, as a window busy painting would: the run must
    // not count on being served before the device answers.
    QVERIFY2(QTest::qWaitFor([verdict] { return verdict->done; }, kWaitMs),
             "no verdict: the run hangs");
    QVERIFY(!uploader.isRunning());
    QVERIFY(released(path));
    if (!portGone)
        QVERIFY(released(slave));
}

QTEST_GUILESS_MAIN(TestFaultMatrix)
#include "tst_faultmatrix.moc"
