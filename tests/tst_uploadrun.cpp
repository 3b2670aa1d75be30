// UploadRun against a scripted link. Retry clocks are either driven by hand (one Timer1 tick per
// resend, so give-up counts are exact) or run fast; nothing here asserts on elapsed time.

#include "fakelink.h"
#include "texts/messages.h"
#include "upload/uploadrun.h"
#include "virtualclock.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <fcntl.h>
#include <memory>
#include <optional>

using upload::kBlockSize;
using upload::UploadOutcome;
using upload::UploadRun;
using Kind = UploadOutcome::Kind;
using Answer = FakeLink::Answer;
using Write = FakeLink::Write;
using Step = FakeLink::Step;

Q_DECLARE_METATYPE(UploadOutcome::Kind)
Q_DECLARE_METATYPE(FakeLink::Answer)
Q_DECLARE_METATYPE(FakeLink::Write)
Q_DECLARE_METATYPE(UploadOutcome::Silence)

namespace {

constexpr int kFinishWaitMs = 30000;
constexpr int kNever = 3600 * 1000;
const QByteArray kEnd(1, '\xFF');

QByteArray block(char fill)
{
    return QByteArray(kBlockSize, fill);
}

// A block whose only non-zero byte is `value` at `at`.
QByteArray sparseBlock(char value, int at = 7)
{
    QByteArray b(kBlockSize, 0);
    b[at] = value;
    return b;
}

QByteArray frameOf(const QByteArray &image, int index)
{
    upload::UploadFrame frame;
    frame.setBlock(index * kBlockSize, image.constData() + index * kBlockSize);
    return frame.toByteArray();
}

// The writes a healthy device sees for `image`: the non-empty whole blocks, then the end marker.
QList<QByteArray> healthyWrites(const QByteArray &image)
{
    QList<QByteArray> writes;
    for (int i = 0; i < image.size() / kBlockSize; ++i) {
        if (image.mid(i * kBlockSize, kBlockSize).count('\0') != kBlockSize)
            writes.append(frameOf(image, i));
    }
    writes.append(kEnd);
    return writes;
}

// The open flags of this process's descriptor for `path`, or -1 when none is open on it.
int openFlags(const QString &path)
{
    const QString target = QFileInfo(path).canonicalFilePath();
    if (target.isEmpty())
        return -1;
    const QDir fds(QStringLiteral("/proc/self/fd"));
    for (const QString &fd : fds.entryList(QDir::Files | QDir::System)) {
        if (QFileInfo(fds.filePath(fd)).symLinkTarget() != target)
            continue;
        QFile info(QStringLiteral("/proc/self/fdinfo/") + fd);
        if (!info.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray &line : info.readAll().split('\n')) {
            if (line.startsWith("flags:"))
                return line.mid(6).trimmed().toInt(nullptr, 8);
        }
    }
    return -1;
}

} // namespace

class TestUploadRun : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void healthyDeviceGetsEachFrameOnce();
    void imageShapes_data();
    void imageShapes();
    void timeoutsFollowTheLine();
    void failedAttemptIsRetried_data();
    void failedAttemptIsRetried();
    void frameGivenUpAfterTenTicks_data();
    void frameGivenUpAfterTenTicks();
    void silentDeviceEndsOnTheRealClock();
    void giveUpComesWhenTheWaitSaid_data();
    void giveUpComesWhenTheWaitSaid();
    void communicationErrorSaysWhatTheLineShowed_data();
    void communicationErrorSaysWhatTheLineShowed();
    void noiseIsNotTakenForAnAnswer_data();
    void noiseIsNotTakenForAnAnswer();
    void portErrorsEndTheRun_data();
    void portErrorsEndTheRun();
    void fileProblemsLeaveTheLinkAlone_data();
    void fileProblemsLeaveTheLinkAlone();
    void cancel_data();
    void cancel();
    void secondStartIsRefused();
    void destroyingARunReleasesEverything();
    void slowAndStallingDevices_data();
    void slowAndStallingDevices();
    void endMarkerIsFollowedByQuiet_data();
    void endMarkerIsFollowedByQuiet();

private:
    QString writeImage(const QByteArray &image, const QString &name = QStringLiteral("map.img"));
    std::optional<UploadOutcome> runToEnd(const QString &fileName);
    // One Timer1 tick for every write while Timer1 runs: a frame that never gets through is
    // given up after exactly ten resends.
    void tickOnEveryResend();
    // For scripts where an answer or a write never comes.
    void shortenWaits();

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<FakeLink> m_link;
    std::unique_ptr<UploadRun> m_run;
};

void TestUploadRun::init()
{
    cleanup();
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_link = std::make_unique<FakeLink>();
    m_run = std::make_unique<UploadRun>();
    // Timer1 only ticks when a test says so; no wait runs out unless a test shortens it.
    m_run->setTickInterval(kNever);
    m_run->setAnswerMargin(kNever);
}

void TestUploadRun::shortenWaits()
{
    // Long enough that a zero-time answer is never beaten by the clock, even on a loaded machine.
    const int ms = 100;
    m_run->setAnswerMargin(ms);
    m_link->writeLimit = ms;
}

// A failed test may leave a run in progress: it goes before the link it refers to.
void TestUploadRun::cleanup()
{
    m_run.reset();
    m_link.reset();
}

QString TestUploadRun::writeImage(const QByteArray &image, const QString &name)
{
    const QString path = m_dir->filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(image) != image.size())
        qFatal("cannot write the test image");
    return path;
}

std::optional<UploadOutcome> TestUploadRun::runToEnd(const QString &fileName)
{
    QSignalSpy finished(m_run.get(), &UploadRun::finished);
    if (!m_run->start(fileName, *m_link) || !finished.wait(kFinishWaitMs))
        return std::nullopt;
    QTest::qWait(1); // a second finished() would show up here
    if (finished.count() != 1)
        return std::nullopt;
    return finished.at(0).at(0).value<UploadOutcome>();
}

void TestUploadRun::tickOnEveryResend()
{
    m_link->onWrite = [this](int) {
        if (m_run->timer1Active())
            m_run->Timer1Timer();
    };
}

void TestUploadRun::healthyDeviceGetsEachFrameOnce()
{
    const QByteArray image = block(0x11) + block(0) + sparseBlock(0x33, 0) +
                             sparseBlock(0x44, 511) + QByteArray(100, 0x55); // ragged tail
    const QString path = writeImage(image);

    QList<int> ticksAtWrite;
    QList<bool> timerAtWrite;
    bool fileOpenAtWrite = false;
    m_link->onWrite = [&](int) {
        ticksAtWrite.append(m_run->TimerTicks());
        timerAtWrite.append(m_run->timer1Active());
        fileOpenAtWrite = fileOpenAtWrite || openFlags(path) != -1;
    };
    QStringList positions;
    connect(m_run.get(), &UploadRun::positionChanged, this,
            [&](const QString &text) { positions.append(text); });

    const auto result = runToEnd(path);
    QVERIFY(result);

    QCOMPARE(result->kind, Kind::Success);
    QCOMPARE(texts::Messages::outcome(*result), QStringLiteral("The upload was successful"));
    QCOMPARE(m_link->writes, healthyWrites(image));
    QCOMPARE(ticksAtWrite, QList<int>(4, 0));
    QCOMPARE(timerAtWrite, QList<bool>(4, false));
    QVERIFY(!fileOpenAtWrite); // what is sent is the image read before the port was opened
    QCOMPARE(positions, QStringList({"$000000", "$000200", "$000400", "$000600"}));
    QCOMPARE(m_run->progressPosition(), 4 * kBlockSize);

    const upload::UploadCounters &c = m_run->counters();
    QCOMPARE(c.blocksTotal, 4);
    QCOMPARE(c.blocksDone, 4);
    QCOMPARE(c.framesToSend, 3);
    QCOMPARE(c.framesSent, 3);
    QCOMPARE(c.resends, 0);
    QCOMPARE(c.bytesSent, 3 * upload::kFrameSize + 1);

    QCOMPARE(m_link->opens, 1);
    QVERIFY(!m_link->isOpen());
    QCOMPARE(openFlags(path), -1);
    QVERIFY(!m_run->isRunning());
}

void TestUploadRun::imageShapes_data()
{
    QTest::addColumn<QByteArray>("image");
    QTest::addColumn<qint64>("sparseSize"); // > 0: the image is placed at the end of a sparse file
    QTest::addColumn<int>("progress");
    QTest::addColumn<QString>("position");

    QTest::newRow("empty file: end marker only") << QByteArray() << 0LL << 0 << QString();
    QTest::newRow("only zero blocks: end marker only, label still moves")
        << QByteArray(4096, 0) << 0LL << 4096 << "$000E00";
    QTest::newRow("shorter than a block: nothing framed")
        << QByteArray(511, 0x7E) << 0LL << 0 << QString();
    QTest::newRow("1000 bytes: one frame, tail of 488 not sent")
        << QByteArray(1000, 0x7E) << 0LL << 512 << "$000000";
    QTest::newRow("last block below 16 MiB is sent to FFFE00")
        << sparseBlock(0x01) << qint64(upload::kAddressLimit) << int(upload::kAddressLimit)
        << "$FFFE00";
}

void TestUploadRun::imageShapes()
{
    QFETCH(QByteArray, image);
    QFETCH(qint64, sparseSize);
    QFETCH(int, progress);
    QFETCH(QString, position);

    QString path;
    QList<QByteArray> expected;
    if (sparseSize > 0) {
        path = m_dir->filePath(QStringLiteral("big.img"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QVERIFY(file.resize(sparseSize - image.size()));
        QVERIFY(file.seek(sparseSize - image.size()));
        QCOMPARE(file.write(image), image.size());
        upload::UploadFrame frame;
        frame.setBlock(int32_t(sparseSize - kBlockSize), image.constData());
        expected = {frame.toByteArray(), kEnd};
        QCOMPARE(frame.toByteArray().left(3), QByteArray("\xFF\xFE\x00", 3));
    } else {
        path = writeImage(image);
        expected = healthyWrites(image);
    }

    const auto result = runToEnd(path);
    QVERIFY(result);
    QCOMPARE(result->kind, Kind::Success);
    QCOMPARE(m_link->writes, expected);
    QCOMPARE(m_run->progressPosition(), progress);
    QCOMPARE(m_run->positionText(), position);
    QCOMPARE(openFlags(path), -1);
}

void TestUploadRun::timeoutsFollowTheLine()
{
    UploadRun run; // start values
    FakeLink at9600;
    at9600.byteTime = 1042;
    // 515 bytes at 1,042 us are 537 ms on the line, plus the margin.
    QCOMPARE(run.answerWaitMs(at9600), 537 + 1000);
}

void TestUploadRun::failedAttemptIsRetried_data()
{
    QTest::addColumn<Answer>("answer");
    QTest::addColumn<Write>("write");
    QTest::addColumn<int>("aborts");

    QTest::newRow("wrong answer") << Answer::Wrong << Write::Finish << 0;
    QTest::newRow("garbage answer") << Answer::Garbage << Write::Finish << 0;
    QTest::newRow("no answer: wait is bounded") << Answer::Silent << Write::Finish << 0;
    QTest::newRow("write never finishes: aborted") << Answer::Right << Write::Never << 1;
    QTest::newRow("write finishes short") << Answer::Right << Write::Short << 0;
}

// One failed attempt on the first frame: that frame goes out twice, Timer1 runs from the failure
// until the frame is through, and the next frame starts from zero ticks.
void TestUploadRun::failedAttemptIsRetried()
{
    QFETCH(Answer, answer);
    QFETCH(Write, write);
    QFETCH(int, aborts);

    if (answer == Answer::Silent || write == Write::Never)
        shortenWaits();
    const QByteArray image = block(0x21) + block(0x22);
    m_link->script = [&](int index, const QByteArray &) {
        return index == 0 ? Step{answer, write} : Step{};
    };
    QList<int> ticksAtWrite;
    QList<bool> timerAtWrite;
    m_link->onWrite = [&](int index) {
        ticksAtWrite.append(m_run->TimerTicks());
        timerAtWrite.append(m_run->timer1Active());
        if (index == 1) { // some time passes during the resend
            for (int i = 0; i < 3; ++i)
                m_run->Timer1Timer();
        }
    };

    const auto result = runToEnd(writeImage(image));
    QVERIFY(result);

    QCOMPARE(result->kind, Kind::Success);
    QCOMPARE(m_link->writes,
             QList<QByteArray>({frameOf(image, 0), frameOf(image, 0), frameOf(image, 1), kEnd}));
    QCOMPARE(timerAtWrite, QList<bool>({false, true, false, false}));
    QCOMPARE(ticksAtWrite, QList<int>({0, 0, 0, 0}));
    QCOMPARE(m_link->aborts, aborts);
    QCOMPARE(m_run->counters().resends, 1);
    QCOMPARE(m_run->counters().framesSent, 2);
}

void TestUploadRun::frameGivenUpAfterTenTicks_data()
{
    failedAttemptIsRetried_data();
}

// The third block never gets through: ten ticks after its first failure it is given up, the rest
// of the file is not read and no end marker goes out.
void TestUploadRun::frameGivenUpAfterTenTicks()
{
    QFETCH(Answer, answer);
    QFETCH(Write, write);

    if (answer == Answer::Silent || write == Write::Never)
        shortenWaits();
    const QByteArray image = block(0x01) + block(0x02) + block(0x03) + block(0x04);
    const QByteArray third = frameOf(image, 2);
    m_link->script = [&](int, const QByteArray &data) {
        return data == third ? Step{answer, write} : Step{};
    };
    tickOnEveryResend();
    const QString path = writeImage(image);

    const auto result = runToEnd(path);
    QVERIFY(result);

    QCOMPARE(result->kind, Kind::CommunicationError);
    QCOMPARE(texts::Messages::outcome(*result), QStringLiteral("Communication error! Try again!"));
    QCOMPARE(m_link->writesOf(frameOf(image, 0)), 1);
    QCOMPARE(m_link->writesOf(frameOf(image, 1)), 1);
    QCOMPARE(m_link->writesOf(third), 1 + 10); // first attempt, then one tick per resend
    QCOMPARE(m_link->writes.size(), 2 + 11);   // nothing of block 3, no end marker
    QCOMPARE(m_run->positionText(), QStringLiteral("$000400"));
    QCOMPARE(m_run->progressPosition(), 0x400);
    QCOMPARE(m_run->TimerTicks(), 10);
    QVERIFY(!m_run->timer1Active());
    QVERIFY(!m_link->isOpen());
    QCOMPARE(openFlags(path), -1);
}

void TestUploadRun::communicationErrorSaysWhatTheLineShowed_data()
{
    QTest::addColumn<int>("firstFailing"); // the first frame the device fails, 0-based
    QTest::addColumn<Answer>("answer");    // how it fails that frame and every one after it
    QTest::addColumn<UploadOutcome::Silence>("silence");

    QTest::newRow("not a byte from the first frame: no answer at all")
        << 0 << Answer::Silent << UploadOutcome::Silence::NoAnswer;
    QTest::newRow("only wrong answers: line settings or noise")
        << 0 << Answer::Wrong << UploadOutcome::Silence::NeverRight;
    QTest::newRow("garbage from the first frame: never right")
        << 0 << Answer::Garbage << UploadOutcome::Silence::NeverRight;
    QTest::newRow("silent after two frames went through: stopped midway")
        << 2 << Answer::Silent << UploadOutcome::Silence::StoppedMidway;
    QTest::newRow("wrong after two frames went through: stopped midway")
        << 2 << Answer::Wrong << UploadOutcome::Silence::StoppedMidway;
}

// A communication error says what the line showed, and the wait for the failing frame's answer
// is there to be shown while it lasts: growing, against a give-up that stays put.
void TestUploadRun::communicationErrorSaysWhatTheLineShowed()
{
    QFETCH(int, firstFailing);
    QFETCH(Answer, answer);
    QFETCH(UploadOutcome::Silence, silence);

    shortenWaits();
    m_run->setTickInterval(20);
    const QByteArray image = block(0x01) + block(0x02) + block(0x03) + block(0x04);
    m_link->script = [&](int index, const QByteArray &) {
        return index >= firstFailing ? Step{answer} : Step{};
    };
    QList<upload::AnswerWait> waits;
    m_link->onWrite = [&](int) { waits << m_run->answerWait(); };
    const auto result = runToEnd(writeImage(image));
    QVERIFY(result);

    QCOMPARE(result->kind, Kind::CommunicationError);
    QCOMPARE(result->silence, silence);
    QCOMPARE(m_run->answerWait().waitedMs, -1); // nothing is awaited once the run is over
    // The failing frame's resends: each later than the one before, the give-up the same for all.
    const QList<upload::AnswerWait> resends = waits.mid(firstFailing + 1);
    QVERIFY(resends.size() >= 2);
    for (qsizetype i = 1; i < resends.size(); ++i) {
        QVERIFY(resends[i].waitedMs >= resends[i - 1].waitedMs);
        QCOMPARE(resends[i].limitMs, resends[0].limitMs);
    }
    QVERIFY(resends[0].limitMs >= UploadRun::kGiveUpTicks * 20);
}

void TestUploadRun::silentDeviceEndsOnTheRealClock()
{
    shortenWaits();
    m_run->setTickInterval(20);
    m_link->script = [](int, const QByteArray &) { return Step{Answer::Silent}; };
    const QByteArray image = block(0x09);

    const auto result = runToEnd(writeImage(image));
    QVERIFY(result);

    QCOMPARE(result->kind, Kind::CommunicationError);
    QVERIFY(m_link->writes.size() >= 2);
    QCOMPARE(m_link->writesOf(frameOf(image, 0)), m_link->writes.size());
    QVERIFY(m_run->TimerTicks() >= 10);
}

void TestUploadRun::giveUpComesWhenTheWaitSaid_data()
{
    QTest::addColumn<qint64>("byteTimeUs");
    QTest::addColumn<bool>("wire");       // the write takes the frame's time on the line
    QTest::addColumn<qint64>("giveUpMs"); // after the frame's first attempt went out

    // On a pseudo-terminal (korvan-sim) every attempt takes its answer wait, the frame's time on
    // the line plus a second, which holds at least one tick: eleven answer waits in all.
    QTest::newRow("115,200 baud, pseudo-terminal: 11 x 1,045 ms")
        << qint64(87) << false << qint64(11 * 1045);
    QTest::newRow("9600 baud, pseudo-terminal: 11 x 1,537 ms")
        << qint64(1042) << false << qint64(11 * 1537);
    QTest::newRow("2400 baud, pseudo-terminal: 11 x 3,147 ms")
        << qint64(4167) << false << qint64(11 * 3147);
    // On a wire the write takes the line time too, and ticks beyond an attempt's own time count
    // one by one: the window must still say the moment the run keeps.
    QTest::newRow("115,200 baud on a wire") << qint64(87) << true << qint64(11990);
    QTest::newRow("9600 baud on a wire") << qint64(1042) << true << qint64(12074);
    QTest::newRow("2400 baud on a wire") << qint64(4167) << true << qint64(25294);
}

// The waiting line says when a silent device's frame is given up, from its first attempt on: the
// moment never moves while the device stays silent, and the run gives up exactly then.
void TestUploadRun::giveUpComesWhenTheWaitSaid()
{
    QFETCH(qint64, byteTimeUs);
    QFETCH(bool, wire);
    QFETCH(qint64, giveUpMs);

    auto clockOwner = std::make_unique<VirtualClock>();
    VirtualClock &clock = *clockOwner;
    UploadRun run(nullptr, std::move(clockOwner)); // Timer1 and the margin as in use
    m_link->clock = &clock;
    m_link->byteTime = byteTimeUs;
    m_link->wire = wire;
    const qint64 lineMs = (byteTimeUs * upload::kFrameSize + 999) / 1000;
    m_link->script = [&](int, const QByteArray &) {
        Step step{Answer::Silent};
        step.writeDelayMs = wire ? lineMs : 0;
        return step;
    };
    qint64 firstWriteAt = -1;
    QList<qint64> limits;
    std::function<void()> look = [&] {
        const upload::AnswerWait wait = run.answerWait();
        if (wait.waitedMs >= 0)
            limits << wait.limitMs;
        if (run.isRunning())
            clock.schedule(250, look);
    };
    m_link->onWrite = [&](int) {
        if (firstWriteAt < 0) {
            firstWriteAt = clock.nowMs();
            look();
        }
        limits << run.answerWait().limitMs;
    };
    QSignalSpy finished(&run, &UploadRun::finished);
    QVERIFY(run.start(writeImage(block(0x5A)), *m_link));
    QVERIFY(clock.advanceUntil([&] { return finished.count() > 0; }));

    QCOMPARE(finished.at(0).at(0).value<UploadOutcome>().kind, Kind::CommunicationError);
    QVERIFY(limits.size() > 10);
    QCOMPARE(clock.nowMs() - firstWriteAt, giveUpMs);
    QCOMPARE(QSet<qint64>(limits.begin(), limits.end()), QSet<qint64>{giveUpMs});
}

void TestUploadRun::noiseIsNotTakenForAnAnswer_data()
{
    QTest::addColumn<bool>("extraInRead");
    QTest::addColumn<bool>("strayAfterRead");

    QTest::newRow("bytes after the answer in the same read") << true << false;
    QTest::newRow("stray byte arriving after the answer was read") << false << true;
}

void TestUploadRun::noiseIsNotTakenForAnAnswer()
{
    QFETCH(bool, extraInRead);
    QFETCH(bool, strayAfterRead);

    const QByteArray image = block(0x10) + block(0x20) + block(0x30);
    for (int i = 0; i < 3; ++i) {
        upload::UploadFrame frame;
        frame.setBlock(i * kBlockSize, image.constData() + i * kBlockSize);
        QVERIFY(frame.expectedAck() != 0x42); // the fake's stray byte must be a wrong answer
    }
    m_link->strayAfterRead = strayAfterRead;
    m_link->script = [&](int, const QByteArray &) {
        return Step{extraInRead ? Answer::RightPlusExtra : Answer::Right};
    };

    const auto result = runToEnd(writeImage(image));
    QVERIFY(result);

    QCOMPARE(result->kind, Kind::Success);
    QCOMPARE(m_link->writes, healthyWrites(image));
    QCOMPARE(m_run->counters().resends, 0);
}

enum class PortFault { OpenFails, AsyncError, WriteThrows, ReadThrows, EndMarkerFails, CloseFails };
Q_DECLARE_METATYPE(PortFault)

void TestUploadRun::portErrorsEndTheRun_data()
{
    QTest::addColumn<PortFault>("fault");
    QTest::addColumn<int>("number");
    QTest::addColumn<int>("writes");
    QTest::addColumn<QString>("position");

    QTest::newRow("port missing at open (1)") << PortFault::OpenFails << 1 << 0 << QString();
    QTest::newRow("line settings refused at open (7)")
        << PortFault::OpenFails << 7 << 0 << QString();
    QTest::newRow("adapter gone during the second frame (10)")
        << PortFault::AsyncError << 10 << 2 << "$000200";
    QTest::newRow("write cannot start on the second frame (2)")
        << PortFault::WriteThrows << 2 << 2 << "$000200";
    QTest::newRow("answer cannot be read (3)") << PortFault::ReadThrows << 3 << 1 << "$000000";
    QTest::newRow("end marker write fails (2)") << PortFault::EndMarkerFails << 2 << 4 << "$000400";
    QTest::newRow("close fails after a clean upload (5)")
        << PortFault::CloseFails << 5 << 4 << "$000400";
}

void TestUploadRun::portErrorsEndTheRun()
{
    QFETCH(PortFault, fault);
    QFETCH(int, number);
    QFETCH(int, writes);
    QFETCH(QString, position);

    const QByteArray image = block(0x61) + block(0x62) + block(0x63);
    m_link->script = [&](int index, const QByteArray &data) {
        Step step;
        step.asyncError = (fault == PortFault::AsyncError && index == 1) ||
                                  (fault == PortFault::EndMarkerFails && data.size() == 1)
                              ? number
                              : 0;
        step.throwOnWrite = fault == PortFault::WriteThrows && index == 1;
        step.throwOnRead = fault == PortFault::ReadThrows;
        return step;
    };
    if (fault == PortFault::OpenFails)
        m_link->openError = number;
    if (fault == PortFault::CloseFails)
        m_link->closeError = number;
    const QString path = writeImage(image);

    const auto result = runToEnd(path);
    QVERIFY(result);

    QCOMPARE(result->kind, Kind::PortError);
    QCOMPARE(result->errorNumber, number);
    QCOMPARE(texts::Messages::outcome(*result), EComPort(number, result->osError).message());
    QCOMPARE(m_link->writes.size(), writes);
    QCOMPARE(m_link->endMarkerWritten(),
             fault == PortFault::EndMarkerFails || fault == PortFault::CloseFails);
    QCOMPARE(m_run->positionText(), position);
    QCOMPARE(openFlags(path), -1);
    if (fault != PortFault::CloseFails)
        QVERIFY(!m_link->isOpen());
    // The file is free for others at once.
    QFile again(path);
    QVERIFY(again.open(QIODevice::ReadWrite));
}

void TestUploadRun::fileProblemsLeaveTheLinkAlone_data()
{
    QTest::addColumn<QString>("file"); // "@name": a file of that many bytes of 0x01 in the test dir
    QTest::addColumn<qint64>("size");
    QTest::addColumn<Kind>("kind");
    QTest::addColumn<QString>("message");

    QTest::newRow("no file chosen")
        << QString() << 0LL << Kind::NoFileName << "No IMG file loaded!";
    QTest::newRow("missing file") << "/nonexistent/map.img" << 0LL << Kind::FileOpenFailed
                                  << "The IMG file cannot be opened!\n";
    QTest::newRow("read fails") << "/proc/self/mem" << 0LL << Kind::FileReadFailed
                                << "Reading the IMG file failed!\n";
    QTest::newRow("a whole block at 16 MiB would alias block 0")
        << "@big" << qint64(upload::kAddressLimit + kBlockSize) << Kind::FileTooLarge
        << "The IMG file is too large: at most 16 MiB can be sent!";
    QTest::newRow("a device node is no image")
        << "/dev/zero" << 0LL << Kind::FileOpenFailed << "The IMG file cannot be opened!\n";
}

void TestUploadRun::fileProblemsLeaveTheLinkAlone()
{
    QFETCH(QString, file);
    QFETCH(qint64, size);
    QFETCH(Kind, kind);
    QFETCH(QString, message);

    if (file.startsWith(QLatin1Char('@'))) {
        file = m_dir->filePath(file.mid(1));
        QFile sparse(file);
        QVERIFY(sparse.open(QIODevice::WriteOnly));
        QVERIFY(sparse.resize(size));
        sparse.seek(size - 1);
        sparse.putChar(1);
    }

    const auto result = runToEnd(file);
    QVERIFY(result);

    QCOMPARE(result->kind, kind);
    QVERIFY2(texts::Messages::outcome(*result).startsWith(message),
             qPrintable(texts::Messages::outcome(*result)));
    QCOMPARE(m_link->opens, 0);
    QVERIFY(m_link->writes.isEmpty());
    if (!file.isEmpty())
        QCOMPARE(openFlags(file), -1);
}

enum class CancelPoint { BeforeBegin, AwaitingAnswer, Writing, FromPositionSlot };
Q_DECLARE_METATYPE(CancelPoint)

void TestUploadRun::cancel_data()
{
    QTest::addColumn<CancelPoint>("point");
    QTest::addColumn<int>("writes");

    QTest::newRow("before the file was opened") << CancelPoint::BeforeBegin << 0;
    QTest::newRow("while waiting for an answer") << CancelPoint::AwaitingAnswer << 1;
    QTest::newRow("while a write hangs") << CancelPoint::Writing << 1;
    QTest::newRow("from a slot on the second block's label") << CancelPoint::FromPositionSlot << 1;
}

void TestUploadRun::cancel()
{
    QFETCH(CancelPoint, point);
    QFETCH(int, writes);

    // Only the cancel can end this run.
    const QByteArray image = block(0x71) + block(0x72);
    m_link->script = [&](int, const QByteArray &) {
        if (point == CancelPoint::AwaitingAnswer)
            return Step{Answer::Silent};
        if (point == CancelPoint::Writing)
            return Step{Answer::Right, Write::Never};
        return Step{};
    };
    if (point == CancelPoint::FromPositionSlot) {
        connect(m_run.get(), &UploadRun::positionChanged, this, [this](const QString &text) {
            if (text == QLatin1String("$000200"))
                m_run->cancel();
        });
    }
    const QString path = writeImage(image);
    QSignalSpy finished(m_run.get(), &UploadRun::finished);

    QVERIFY(m_run->start(path, *m_link));
    if (point == CancelPoint::AwaitingAnswer)
        QTRY_COMPARE(m_run->state(), UploadRun::State::AwaitingAnswer);
    if (point == CancelPoint::Writing)
        QTRY_COMPARE(m_link->writes.size(), 1);
    if (point != CancelPoint::FromPositionSlot) {
        m_run->cancel();
        QCOMPARE(finished.count(), 1); // reported before cancel() returns
    }
    QTRY_COMPARE(finished.count(), 1);
    QTest::qWait(20); // let anything still queued arrive: it must change nothing

    QCOMPARE(finished.count(), 1);
    const auto result = finished.at(0).at(0).value<UploadOutcome>();
    QCOMPARE(result.kind, Kind::Cancelled);
    QCOMPARE(texts::Messages::outcome(result), QStringLiteral("The upload was cancelled!"));
    QCOMPARE(m_link->writes.size(), writes);
    QVERIFY(!m_link->endMarkerWritten());
    QVERIFY(!m_link->isOpen());
    QVERIFY(!m_run->isRunning());
    QVERIFY(!m_run->timer1Active());
    QCOMPARE(openFlags(path), -1);
}

void TestUploadRun::secondStartIsRefused()
{
    const QByteArray first = block(0x0A) + block(0x0B);
    const QByteArray second = block(0x0C);
    const QString firstPath = writeImage(first, QStringLiteral("first.img"));
    const QString secondPath = writeImage(second, QStringLiteral("second.img"));
    QSignalSpy finished(m_run.get(), &UploadRun::finished);

    QList<bool> startedFromSlot;
    connect(m_run.get(), &UploadRun::positionChanged, this,
            [&] { startedFromSlot.append(m_run->start(secondPath, *m_link)); });

    QVERIFY(m_run->start(firstPath, *m_link));
    QVERIFY(!m_run->start(secondPath, *m_link));
    QVERIFY(finished.wait(kFinishWaitMs));
    QCOMPARE(startedFromSlot, QList<bool>({false, false})); // refused in the middle as well
    QCOMPARE(finished.count(), 1);
    QCOMPARE(finished.at(0).at(0).value<UploadOutcome>().kind, Kind::Success);
    QCOMPARE(m_link->writes, healthyWrites(first));

    // Once finished, the same run object and link serve the next upload.
    disconnect(m_run.get(), &UploadRun::positionChanged, this, nullptr);
    m_link->writes.clear();
    QVERIFY(m_run->start(secondPath, *m_link));
    QVERIFY(finished.wait(kFinishWaitMs));
    QCOMPARE(finished.at(1).at(0).value<UploadOutcome>().kind, Kind::Success);
    QCOMPARE(m_link->writes, healthyWrites(second));
    QCOMPARE(m_link->opens, 2);
}

void TestUploadRun::destroyingARunReleasesEverything()
{
    m_link->script = [](int, const QByteArray &) { return Step{Answer::Silent}; };
    const QString path = writeImage(block(0x5A));
    QVERIFY(m_run->start(path, *m_link));
    QTRY_COMPARE(m_run->state(), UploadRun::State::AwaitingAnswer);
    QCOMPARE(openFlags(path), -1); // the image was read whole before the port was opened

    m_run.reset();

    QVERIFY(!m_link->isOpen());
    QCOMPARE(openFlags(path), -1);
}

// What a device answers, frame by frame, on a virtual time line: "r" right at once, "w" wrong,
// "s" silent, "L" right but 1.5 s late, "Y" right but 4 s late, "W" wrong and 1.5 s late, "V"
// wrong and 4.5 s late, "E" right and two stray bytes in the same read, 1.5 s late, "X" right
// but 12 s late (beyond any wait), "F" right and "f" wrong from a device that takes 3 s to write
// each frame it receives and answers them in turn, "N" a write that takes its time on the line
// and a right answer with two stray bytes 3.4 s after it, "H" a write that flow control holds
// back for good; each letter covers one attempt, the last one repeats. Frame -1 stands for every
// frame not listed.
using DeviceScript = QMap<int, QByteArray>;

void TestUploadRun::slowAndStallingDevices_data()
{
    QTest::addColumn<int>("frames");
    QTest::addColumn<DeviceScript>("script");
    QTest::addColumn<qint64>("byteTimeUs");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QList<int>>("writesPerFrame"); // expected writes of the frames listed
    QTest::addColumn<int>("minTotalResends");
    QTest::addColumn<int>("maxTotalResends");
    QTest::addColumn<qint64>("maxSecondsToVerdict");
    // Same: every frame has the same checksum, so an answer taken for the wrong frame can be
    // right. Rising: each frame's checksum is the one before plus one, the wrong answer "w" or
    // "W" to the frame before.
    QTest::addColumn<int>("checksums");
    // A stray byte follows every read of the device's answers.
    QTest::addColumn<bool>("stray");

    using Map = DeviceScript;
    const int Natural = 0, Same = 1, Rising = 2;
    const int ok = int(Kind::Success);
    const int comm = int(Kind::CommunicationError);

    // A late answer is taken for the frame it answers; the resend's answer is absorbed before
    // the next frame, so nothing gets out of step.
    QTest::newRow("one late answer costs one resend")
        << 40 << Map{{5, "L"}} << qint64(87) << ok << QList<int>{1, 1, 1, 1, 1, 2, 1} << 0 << 1
        << qint64(60) << Natural << false;
    // The resend's answer comes even later than the late first answer taught the run to wait:
    // it is known for a stale answer when it lands in a later frame, not taken for that frame's.
    QTest::newRow("a resend answered later than the wait: later frames stay in step")
        << 40 << Map{{5, "LY"}} << qint64(87) << ok << QList<int>{1, 1, 1, 1, 1, 2, 1} << 0 << 1
        << qint64(60) << Natural << false;
    // The wait learns the delay: later stalls of the same length cost nothing.
    QTest::newRow("a stall every 5th frame: one resend in all")
        << 20 << Map{{4, "L"}, {9, "L"}, {14, "L"}, {19, "L"}} << qint64(87) << ok
        << QList<int>{1, 1, 1, 1, 2, 1} << 0 << 1 << qint64(60) << Natural << false;
    QTest::newRow("slow on every frame settles at one attempt per frame")
        << 30 << Map{{-1, "L"}} << qint64(87) << ok << QList<int>{2, 1, 1, 1} << 0 << 1
        << qint64(120) << Natural << false;
    // A wrong first answer on a 300-baud line: the resend takes 17 s on the line, more than ten
    // ticks, and its right answer still completes the frame.
    QTest::newRow("slow line: the right answer after a wrong one completes the frame")
        << 2 << Map{{0, "wr"}} << qint64(33334) << ok << QList<int>{2, 1} << 0 << 1 << qint64(120)
        << Natural << false;
    QTest::newRow("slow line, silent device: about ten attempts, then the verdict")
        << 1 << Map{{0, "s"}} << qint64(33334) << comm << QList<int>{} << 9 << 12 << qint64(300)
        << Natural << false;
    // Flow control holds the resend back: given up about ten seconds after the first failure,
    // not after the 60-second write limit.
    QTest::newRow("write held back after a wrong answer: given up in about ten seconds")
        << 3 << Map{{1, "wH"}} << qint64(87) << comm << QList<int>{1, 2} << 0 << 1 << qint64(15)
        << Natural << false;
    // The device's answer to the first frame is an XOFF that stops our output: the first write
    // never finishes, and is given up ten ticks after its own time ran out.
    QTest::newRow("first write held back: given up in about ten seconds")
        << 3 << Map{{1, "H"}} << qint64(87) << comm << QList<int>{1, 1} << 0 << 0 << qint64(15)
        << Natural << false;
    QTest::newRow("device slower than any wait: a verdict in bounded time")
        << 3 << Map{{-1, "X"}} << qint64(0) << comm << QList<int>{} << 0 << 12 << qint64(30)
        << Natural << false;
    // Answers still owed by a frame's earlier attempts must never be taken for the next frame's:
    // with the same checksum a stale right answer would complete a frame the device refused.
    // (Both found by fuzz_uploadrun.)
    QTest::newRow("stray bytes after a late answer: no stale answer for the next frame")
        << 2 << Map{{0, "E"}, {1, "W"}} << qint64(87) << comm << QList<int>{2} << 1 << 300
        << qint64(60) << Same << false;
    QTest::newRow("device answering in turn, 3 s a frame: no stale answer for the next frame")
        << 2 << Map{{0, "F"}, {1, "f"}} << qint64(87) << comm << QList<int>{3} << 2 << 300
        << qint64(90) << Same << false;
    // At 2400 baud a late answer and the bytes behind it arrive while the resend is still on the
    // line: they answer the first attempt only, and the resend's own answer, later still, must
    // not be taken for the next frame's.
    QTest::newRow("late answer with noise during a slow resend: not the next frame's answer")
        << 2 << Map{{0, "NN"}, {1, "w"}} << qint64(4167) << comm << QList<int>{2} << 1 << 300
        << qint64(90) << Same << false;
    // The same on a fast line, where the late answer and its noise come after three resends are
    // out: each of their answers is still awaited.
    QTest::newRow("late answer with noise after resends: their answers still awaited")
        << 2 << Map{{0, "N"}, {1, "w"}} << qint64(87) << comm << QList<int>{4} << 3 << 300
        << qint64(90) << Same << false;
    // Stray bytes counted as the answers still owed must not end the hearing out early: the
    // resend's late wrong answer, the next frame's checksum, would complete that frame.
    QTest::newRow("stray bytes counted as owed answers: a late wrong answer not the next frame's")
        << 2 << Map{{0, "YYYV"}, {1, "w"}} << qint64(87) << comm << QList<int>{4} << 3 << 300
        << qint64(90) << Rising << true;
}

void TestUploadRun::slowAndStallingDevices()
{
    QFETCH(int, frames);
    QFETCH(DeviceScript, script);
    QFETCH(qint64, byteTimeUs);
    QFETCH(int, kind);
    QFETCH(QList<int>, writesPerFrame);
    QFETCH(int, minTotalResends);
    QFETCH(int, maxTotalResends);
    QFETCH(qint64, maxSecondsToVerdict);
    QFETCH(int, checksums);
    QFETCH(bool, stray);

    QByteArray image;
    for (int i = 0; i < frames; ++i) {
        QByteArray data = block(char(0x40 + i));
        // The address adds 2 * i to the sum: every frame's comes to 0x40, or to 0x40 + i.
        if (checksums == 1)
            data[0] = char(data[0] + 0x40 - 2 * i);
        else if (checksums == 2)
            data[0] = char(data[0] + 0x40 - i);
        image += data;
    }
    m_link->strayAfterRead = stray;
    auto clockOwner = std::make_unique<VirtualClock>();
    VirtualClock &clock = *clockOwner;
    UploadRun run(nullptr, std::move(clockOwner));
    m_link->clock = &clock;
    m_link->byteTime = byteTimeUs;

    QList<int> attemptsOf(frames, 0);
    qint64 deviceBusyUntil = 0; // for "F" and "f": when the device has answered all it took
    m_link->script = [&](int, const QByteArray &data) {
        if (data.size() != upload::kFrameSize)
            return Step{};
        const int index = (uint8_t(data[1]) << 8 | uint8_t(data[2])) / kBlockSize;
        const QByteArray letters = script.value(index, script.value(-1, "r"));
        const int attempt = attemptsOf[index]++;
        const char letter = letters.at(std::min<int>(attempt, int(letters.size()) - 1));
        Step step;
        switch (letter) {
        case 'w':
            step.answer = Answer::Wrong;
            break;
        case 's':
            step.answer = Answer::Silent;
            break;
        case 'L':
            step.answerDelayMs = 1500;
            break;
        case 'Y':
            step.answerDelayMs = 4000;
            break;
        case 'V':
            step.answer = Answer::Wrong;
            step.answerDelayMs = 4500;
            break;
        case 'W':
            step.answer = Answer::Wrong;
            step.answerDelayMs = 1500;
            break;
        case 'E':
            step.answer = Answer::RightPlusExtra;
            step.answerDelayMs = 1500;
            break;
        case 'F':
        case 'f': {
            step.answer = letter == 'F' ? Answer::Right : Answer::Wrong;
            const qint64 lineMs = (byteTimeUs * upload::kFrameSize + 999) / 1000;
            const qint64 received = clock.nowMs() + lineMs;
            deviceBusyUntil = std::max(deviceBusyUntil, received) + 3000;
            step.answerDelayMs = deviceBusyUntil - received; // the line time is added below
            break;
        }
        case 'X':
            step.answerDelayMs = 12000;
            break;
        case 'N':
            // The write takes its time on the line; the answer comes 3.4 s after it, with noise.
            step.answer = Answer::RightPlusExtra;
            step.writeDelayMs = (byteTimeUs * upload::kFrameSize + 999) / 1000;
            step.answerDelayMs = 3400;
            return step;
        case 'H':
            step.write = Write::Never;
            break;
        default:
            break;
        }
        // The line time of the frame passes before the device can answer.
        step.answerDelayMs += (byteTimeUs * upload::kFrameSize + 999) / 1000;
        return step;
    };
    QSignalSpy finished(&run, &UploadRun::finished);
    const QString path = writeImage(image);
    QVERIFY(run.start(path, *m_link));
    // The image is read from the event loop; from then on only the virtual clock moves.
    QVERIFY(clock.advanceUntil([&] { return finished.count() > 0; }));

    QCOMPARE(finished.count(), 1);
    const auto result = finished.at(0).at(0).value<UploadOutcome>();
    QCOMPARE(int(result.kind), kind);
    for (int i = 0; i < writesPerFrame.size(); ++i)
        QCOMPARE(m_link->writesOf(frameOf(image, i)), writesPerFrame.at(i));
    QVERIFY2(run.counters().resends >= minTotalResends && run.counters().resends <= maxTotalResends,
             qPrintable(QString::number(run.counters().resends)));
    QVERIFY2(clock.nowMs() <= maxSecondsToVerdict * 1000,
             qPrintable(QString::number(clock.nowMs())));
    QCOMPARE(m_link->endMarkerWritten(), result.kind == Kind::Success);
    if (result.kind == Kind::Success) {
        // Every frame's answer went to that frame: each frame was written no more than twice.
        for (int i = 0; i < frames; ++i)
            QVERIFY(m_link->writesOf(frameOf(image, i)) <= 2);
    }
    QVERIFY(!m_link->isOpen());
}

void TestUploadRun::endMarkerIsFollowedByQuiet_data()
{
    QTest::addColumn<qint64>("byteTimeUs");
    QTest::addColumn<qint64>("quietMs");

    QTest::newRow("fast line: 100 ms") << qint64(87) << qint64(100);
    QTest::newRow("300 baud: eight character times") << qint64(33334) << qint64(267);
}

// A frame at 0xFF0000 starts with 0xFF as well: the device tells the end marker only by the pause
// after it, so the port stays open and quiet that long before success is reported.
void TestUploadRun::endMarkerIsFollowedByQuiet()
{
    QFETCH(qint64, byteTimeUs);
    QFETCH(qint64, quietMs);

    auto clockOwner = std::make_unique<VirtualClock>();
    VirtualClock &clock = *clockOwner;
    UploadRun run(nullptr, std::move(clockOwner));
    m_link->clock = &clock;
    m_link->byteTime = byteTimeUs;
    qint64 endWrittenAt = -1;
    m_link->onWrite = [&](int) { endWrittenAt = clock.nowMs(); };
    QSignalSpy finished(&run, &UploadRun::finished);
    QVERIFY(run.start(writeImage(block(0x31)), *m_link));
    QVERIFY(clock.advanceUntil([&] { return finished.count() > 0; }));

    QCOMPARE(finished.at(0).at(0).value<UploadOutcome>().kind, Kind::Success);
    QVERIFY(m_link->endMarkerWritten());
    QVERIFY2(clock.nowMs() - endWrittenAt >= quietMs, qPrintable(QString::number(clock.nowMs())));
    QVERIFY(!m_link->isOpen());
}

QTEST_GUILESS_MAIN(TestUploadRun)
#include "tst_uploadrun.moc"
