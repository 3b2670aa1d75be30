// korvan-sim --replay: an upload against a simulated fault is recorded, its trace written with and
// without the frames' data and played back by korvan-sim; an upload of the image the replay
// writes gets the same verdict with the same frames and resends as the recorded one. A trace that
// cannot be read ends the simulator at once, before it opens a line, saying where.

#include "simprocess.h"
#include "trace/tracefile.h"
#include "upload/outcomenames.h"
#include "upload/uploader.h"
#include "upload/uploadframe.h"

#include <QEventLoop>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <sys/stat.h>

namespace {

using Kind = upload::UploadOutcome::Kind;
using Silence = upload::UploadOutcome::Silence;
using upload::kBlockSize;

constexpr int kWaitMs = 60000; // generous: the machine may be busy; a hang still fails
const QString kSim = QStringLiteral(KORVAN_SIM_PATH);

// Eight blocks, the fourth zero (never sent), and a ragged tail that is never sent either.
QByteArray sampleImage()
{
    QByteArray image(8 * kBlockSize + 100, '\0');
    for (int i = 0; i < image.size(); ++i) {
        if (i / kBlockSize != 3)
            image[i] = char(i * 13 + i / kBlockSize * 5 + 1);
    }
    return image;
}

QByteArray wholeBlocks(const QByteArray &image)
{
    return image.left(upload::wholeBlocks(image.size()) * kBlockSize);
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// How the uploader talks: its speed, Timer1's tick and the answer margin.
struct Pace {
    int baud = 115200;
    int tickMs = 50;
    int marginMs = 300;
};

struct Result {
    bool done = false;
    upload::UploadOutcome outcome;
    upload::UploadCounters counters;
    trace::Trace trace;
};

// One upload through the Uploader, from a Settings.ini whose [Devices] names the simulator's
// line; the trace keeps the frames' data.
Result uploadTo(const QString &slave, const QString &imagePath, const Pace &pace)
{
    Result result;
    QTemporaryDir settings;
    const QString settingsPath = settings.filePath(QStringLiteral("Settings.ini"));
    writeFile(settingsPath,
              QStringLiteral("[ComPort]\nPort=COM1\nBaudRate=%1\n[Devices]\nCOM1=%2\n")
                  .arg(pace.baud)
                  .arg(slave)
                  .toUtf8());
    upload::Uploader uploader(settingsPath);
    uploader.loadSettings();
    uploader.setTraceData(true);
    uploader.run().setTickInterval(pace.tickMs);
    uploader.run().setAnswerMargin(pace.marginMs);
    // An event loop of its own, not a polling wait: the trace notes each arrival when the run
    // hears of it, and a replay plays the delays it notes.
    QEventLoop loop;
    QObject::connect(&uploader.run(), &upload::UploadRun::finished, &uploader,
                     [&](const upload::UploadOutcome &outcome) {
                         result.done = true;
                         result.outcome = outcome;
                         result.counters = uploader.run().counters();
                         loop.quit();
                     });
    if (!uploader.start(imagePath))
        return result;
    QTimer::singleShot(kWaitMs, &loop, &QEventLoop::quit); // a hang fails, it does not block
    loop.exec();
    result.trace = uploader.trace();
    return result;
}

QString describe(const Result &r)
{
    return QStringLiteral("%1/%2 frames %3 attempts %4 resends %5 late %6")
        .arg(upload::outcomeKindName(r.outcome.kind), upload::silenceName(r.outcome.silence))
        .arg(r.counters.framesSent)
        .arg(r.counters.attempts)
        .arg(r.counters.resends)
        .arg(r.counters.lateAnswers);
}

// A small trace of two frames, each answered right (`answerUs` after its write began), then the
// end marker: the base the damaged traces are made from.
trace::Trace smallTrace(qint64 answerUs = 3000)
{
    QByteArray image(2 * kBlockSize + 100, '\0');
    image.fill(char(0x11), 2 * kBlockSize);
    trace::Trace t;
    t.program = QStringLiteral("serload");
    t.version = QStringLiteral("1.0");
    t.started = QDateTime(QDate(2026, 12, 16), QTime(9, 41, 7, 250), Qt::UTC);
    t.comName = QStringLiteral("COM1");
    t.devicePath = QStringLiteral("/dev/ttyUSB0");
    t.line = {115200, QStringLiteral("8"), QStringLiteral("None"), QStringLiteral("1"),
              QStringLiteral("None")};
    t.imageSize = image.size();
    t.sha256 = QByteArray(32, char(0xAB));
    t.blocks = upload::wholeBlocks(image.size());
    t.sentBlocks = trace::sentBlockRanges(image);
    t.withData = true;
    const auto event = [&t](trace::Event::Type type, qint64 us) -> trace::Event & {
        trace::Event e;
        e.type = type;
        e.timeUs = us;
        t.events.append(e);
        return t.events.last();
    };
    using T = trace::Event::Type;
    event(T::Open, 100);
    const qint64 step = answerUs + 7000;
    for (int block = 0; block < 2; ++block) {
        upload::UploadFrame frame;
        frame.setBlock(block * kBlockSize, image.constData() + block * kBlockSize);
        const qint64 at = 1000 + block * step;
        trace::Event &w = event(T::Frame, at);
        w.address = block * kBlockSize;
        w.ack = frame.expectedAck();
        w.data = image.mid(block * kBlockSize, kBlockSize);
        event(T::WriteDone, at + 100).count = upload::kFrameSize;
        trace::Event &r = event(T::Read, at + answerUs);
        r.bytes = QByteArray(1, char(frame.expectedAck()));
        r.marks = "+";
    }
    const qint64 end = 1000 + 2 * step + 9000;
    event(T::EndMarker, end);
    event(T::WriteDone, end + 100).count = 1;
    event(T::Close, end + 1000);
    t.finished = true;
    t.endUs = end + 1000;
    t.verdict = upload::outcomeKindName(Kind::Success);
    t.silence = upload::silenceName(Silence::None);
    return t;
}

// Where line `number` (from 1) of `text` starts.
qint64 lineStart(const QByteArray &text, int number)
{
    qint64 at = 0;
    for (int line = 1; line < number; ++line)
        at = text.indexOf('\n', at) + 1;
    return at;
}

// `text` with line `number` (from 1) replaced.
QByteArray withLine(const QByteArray &text, int number, const QByteArray &line)
{
    QList<QByteArray> lines = text.split('\n');
    lines[number - 1] = line;
    return lines.join('\n');
}

int lineNumberOf(const QByteArray &text, const QByteArray &prefix)
{
    const QList<QByteArray> lines = text.split('\n');
    for (int i = 0; i < lines.size(); ++i) {
        if (lines[i].startsWith(prefix))
            return i + 1;
    }
    return -1;
}

} // namespace

Q_DECLARE_METATYPE(Pace)

class TestReplay : public QObject {
    Q_OBJECT

private slots:
    void sameVerdict_data();
    void sameVerdict();
    void handMadeTrace_data();
    void handMadeTrace();
    void damagedTrace_data();
    void damagedTrace();
    void traceDamagedBetweenSessions();
    void usageErrors_data();
    void usageErrors();
};

void TestReplay::sameVerdict_data()
{
    QTest::addColumn<QStringList>("faults");
    QTest::addColumn<Pace>("pace");
    QTest::addColumn<int>("kind");
    // Attempts the replayed upload may make beyond the recorded ones (see below).
    QTest::addColumn<int>("slack");
    // Whether the replay's summary counts the device's answers as the recording's did: not
    // when an answer came after the next write (a stall), as the replay gives each arrival to
    // the write it followed.
    QTest::addColumn<bool>("sameAnswers");

    const QStringList noPace{QStringLiteral("--no-pace")};
    const auto unpaced = [&noPace](const QStringList &faults) { return noPace + faults; };

    // Answers come at once or after a fixed delay, far from any give-up: every attempt is
    // decided by an answer, so the counts are the recorded ones exactly.
    QTest::newRow("healthy") << noPace << Pace{} << int(Kind::Success) << 0 << true;
    QTest::newRow("wrong-first 2")
        << unpaced({"--wrong-first", "2"}) << Pace{} << int(Kind::Success) << 0 << true;
    QTest::newRow("stray byte before every third answer")
        << unpaced({"--stray-every", "3"}) << Pace{} << int(Kind::Success) << 0 << true;
    // A stall of 750 ms against a wait of 545 ms: one resend, then the late answer; both sides
    // of the replay are a few hundred milliseconds from the wait's end.
    QTest::newRow("stall longer than the wait")
        << unpaced({"--stall-at", "2", "--stall-ms", "750"}) << Pace{115200, 200, 500}
        << int(Kind::Success) << 0 << false;
    QTest::newRow("hang-up on the third frame")
        << unpaced({"--hangup-after", "2"}) << Pace{} << int(Kind::PortError) << 0 << true;
    // The give-ups: the frame is given up after ten ticks of Timer1, and how many resends fit
    // in them depends on when the ticks fall against the attempts (a tick may land either side
    // of a wait's end). Frames through, verdict and silence are compared exactly, attempts and
    // resends within one.
    QTest::newRow("silent after 2 frames")
        << unpaced({"--silent-after", "2"}) << Pace{115200, 50, 100}
        << int(Kind::CommunicationError) << 1 << true;
    // Paced at 19200 baud: each wrong answer comes 268 ms after its frame, one tick per attempt.
    QTest::newRow("always wrong") << QStringList{"--always-wrong"} << Pace{19200, 20, 1000}
                                  << int(Kind::CommunicationError) << 1 << true;
    // The stray byte comes right before every answer: no answer is ever taken.
    QTest::newRow("stray byte before every answer")
        << QStringList{"--stray-byte"} << Pace{19200, 20, 1000} << int(Kind::CommunicationError)
        << 1 << true;
    QTest::newRow("garbage") << QStringList{"--garbage"} << Pace{19200, 20, 1000}
                             << int(Kind::CommunicationError) << 1 << true;
}

void TestReplay::sameVerdict()
{
    QFETCH(QStringList, faults);
    QFETCH(Pace, pace);
    QFETCH(int, kind);
    QFETCH(int, slack);
    QFETCH(bool, sameAnswers);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QByteArray image = sampleImage();
    const QString imagePath = dir.filePath(QStringLiteral("map.img"));
    writeFile(imagePath, image);

    // The recording.
    Result recorded;
    QJsonObject device;
    {
        SimProcess sim(faults, kWaitMs);
        QVERIFY(!sim.slavePath().isEmpty());
        recorded = uploadTo(sim.slavePath(), imagePath, pace);
        QVERIFY2(recorded.done, "no verdict: the recorded upload hangs");
        device = sim.stop();
    }
    QCOMPARE(int(recorded.outcome.kind), kind);
    QVERIFY(recorded.trace.finished);
    QCOMPARE(recorded.trace.verdict, upload::outcomeKindName(recorded.outcome.kind));

    for (const bool withData : {true, false}) {
        const QString which = withData ? QStringLiteral("with data") : QStringLiteral("without");
        const QString tracePath = dir.filePath(QStringLiteral("trace-%1.txt").arg(withData));
        const QString replayImage = dir.filePath(QStringLiteral("replay-%1.img").arg(withData));
        FileProblem problem;
        QVERIFY(trace::writeTraceFile(tracePath, recorded.trace, withData, problem));

        SimProcess sim(
            {QStringLiteral("--replay"), tracePath, QStringLiteral("--replay-image"), replayImage},
            kWaitMs);
        QVERIFY2(!sim.slavePath().isEmpty(), sim.standardError().constData());
        const QByteArray standIn = readFile(replayImage);
        QCOMPARE(standIn.size(), image.size());
        // The same blocks go out, so the frames come in the recorded order.
        QCOMPARE(trace::sentBlockRanges(standIn), trace::sentBlockRanges(image));
        if (withData && recorded.outcome.isSuccess())
            QCOMPARE(wholeBlocks(standIn), wholeBlocks(image));

        const Result replayed = uploadTo(sim.slavePath(), replayImage, pace);
        QVERIFY2(replayed.done,
                 qPrintable(which + QStringLiteral(": no verdict, the replay hangs")));
        const QJsonObject summary = sim.stop();

        const QByteArray both = (which + QStringLiteral(": recorded ") + describe(recorded) +
                                 QStringLiteral(", replayed ") + describe(replayed) +
                                 QStringLiteral("; ") + QString::fromUtf8(sim.standardError()))
                                    .toUtf8();
        QVERIFY2(replayed.outcome.kind == recorded.outcome.kind, both.constData());
        QVERIFY2(replayed.outcome.silence == recorded.outcome.silence, both.constData());
        QVERIFY2(replayed.counters.framesSent == recorded.counters.framesSent, both.constData());
        QVERIFY2(qAbs(replayed.counters.attempts - recorded.counters.attempts) <= slack,
                 both.constData());
        QVERIFY2(qAbs(replayed.counters.resends - recorded.counters.resends) <= slack,
                 both.constData());
        // Late answers are not compared: whether an answer counts as late depends on when this
        // machine served the line, which a busy machine shifts in the recording and the replay
        // alike; the frames and resends they lead to are what must agree.

        // The replay met the upload it recorded, write for write.
        QVERIFY2(summary.value("mismatched_frames").toInt() == 0, both.constData());
        QVERIFY2(summary.value("unrecorded_frames").toInt() <= slack, both.constData());
        QCOMPARE(summary.value("recorded_frames").toInt(), recorded.counters.attempts);
        QVERIFY2(summary.value("frames").toInt() + summary.value("resends").toInt() ==
                     replayed.counters.attempts,
                 both.constData());
        QCOMPARE(summary.value("end").toString(), device.value("end").toString());
        // The device's counts, as the recorded session gave them.
        for (const char *key : {"frames", "resends", "answers", "wrong_answers"}) {
            if (!sameAnswers && QByteArray(key).endsWith("answers"))
                continue;
            QVERIFY2(qAbs(summary.value(key).toInt() - device.value(key).toInt()) <= slack,
                     (key + QByteArray(": ") + both).constData());
        }
    }
}

void TestReplay::handMadeTrace_data()
{
    QTest::addColumn<int>("blocks");        // of the image uploaded
    QTest::addColumn<qint64>("answerUs");   // each answer's delay in the trace
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("silence");
    QTest::addColumn<int>("frames");        // acknowledged
    QTest::addColumn<int>("unrecorded");    // the replay's frames without a write in the trace
    QTest::addColumn<int>("answers");       // the replay's frames answered

    // A trace of two frames played to an upload of three: the third gets no answer, and the
    // upload ends in silence after the two.
    QTest::newRow("frames beyond the trace are unanswered")
        << 3 << qint64(3000) << int(Kind::CommunicationError) << int(Silence::StoppedMidway) << 2
        << -1 << 2;
    // An answer that came just before the recording's wait ended comes after this upload's (the
    // replay adds its own turnaround): the resend is one the trace has not, and must neither be
    // answered with the next frame's answer nor shift the frames after it onto other writes.
    QTest::newRow("a resend the trace lacks shifts no frame")
        << 2 << qint64(200000) << int(Kind::Success) << int(Silence::None) << 2 << 1 << 2;
}

void TestReplay::handMadeTrace()
{
    QFETCH(int, blocks);
    QFETCH(qint64, answerUs);
    QFETCH(int, kind);
    QFETCH(int, silence);
    QFETCH(int, frames);
    QFETCH(int, unrecorded);
    QFETCH(int, answers);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString tracePath = dir.filePath(QStringLiteral("trace.txt"));
    FileProblem problem;
    QVERIFY(trace::writeTraceFile(tracePath, smallTrace(answerUs), false, problem));
    QByteArray image((blocks + 1) * kBlockSize, '\0');
    image.fill(char(0x22), blocks * kBlockSize);
    const QString imagePath = dir.filePath(QStringLiteral("upload.img"));
    writeFile(imagePath, image);

    SimProcess sim({QStringLiteral("--replay"), tracePath}, kWaitMs);
    QVERIFY(!sim.slavePath().isEmpty());
    // Each frame's answer wait is about 145 ms, its give-up 200 ms later.
    const Result result = uploadTo(sim.slavePath(), imagePath, Pace{115200, 20, 100});
    QVERIFY(result.done);
    const QJsonObject summary = sim.stop();
    const QByteArray what = (describe(result) + QStringLiteral("; ") +
                             QString::fromUtf8(QJsonDocument(summary).toJson(QJsonDocument::Compact)))
                                .toUtf8();
    QVERIFY2(int(result.outcome.kind) == kind, what.constData());
    QVERIFY2(int(result.outcome.silence) == silence, what.constData());
    QVERIFY2(result.counters.framesSent == frames, what.constData());
    QCOMPARE(summary.value("recorded_frames").toInt(), 2);
    QVERIFY2(summary.value("mismatched_frames").toInt() == 0, what.constData());
    // -1: every attempt beyond the trace's two.
    QVERIFY2(summary.value("unrecorded_frames").toInt() ==
                 (unrecorded < 0 ? result.counters.attempts - 2 : unrecorded),
             what.constData());
    QCOMPARE(summary.value("answers").toInt(), answers);
    QCOMPARE(summary.value("wrong_answers").toInt(), 0);
}

void TestReplay::damagedTrace_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<qint64>("offset");
    QTest::addColumn<QString>("why");

    const QByteArray good = trace::toText(smallTrace(), false);
    const int read = lineNumberOf(good, "r ");
    const int frame = lineNumberOf(good, "w ");
    const int done = lineNumberOf(good, "d ");
    const QList<QByteArray> readFields = good.split('\n')[read - 1].split(' ');
    const QList<QByteArray> frameFields = good.split('\n')[frame - 1].split(' ');

    const QByteArray cut = good.left(lineStart(good, read) + 5);
    QTest::newRow("truncated mid-line") << cut << lineStart(good, read) << "truncated";
    const QByteArray noVerdict = good.left(good.lastIndexOf("verdict "));
    QTest::newRow("no verdict") << noVerdict << qint64(noVerdict.size()) << "no verdict";
    QTest::newRow("newer version") << withLine(good, 1, "serload-trace 2") << qint64(0) << "newer";
    QTest::newRow("bad hex") << withLine(good, read, "r " + readFields[1] + " 5G +")
                             << lineStart(good, read) << "hex";
    QTest::newRow("marks count wrong")
        << withLine(good, read, "r " + readFields[1] + ' ' + readFields[2] + " +-")
        << lineStart(good, read) << "marks";
    QTest::newRow("frame address outside the image")
        << withLine(good, frame, "w " + frameFields[1] + " 000400 " + frameFields[3])
        << lineStart(good, frame) << "not one of the image's frames";
    QTest::newRow("times going back")
        << withLine(good, done, "d 999 515") << lineStart(good, done) << "never going back";
    QTest::newRow("empty file") << QByteArray() << qint64(0) << "empty";
    // Checked whole before the line exists: a fault past many events is never half played.
    QList<QByteArray> far = good.split('\n');
    const int close = lineNumberOf(good, "c ");
    for (int i = 0; i < 20000; ++i)
        far.insert(close, far[close - 1]);
    far[close + 19999] += " 1";
    const QByteArray farText = far.join('\n');
    QTest::newRow("fault far in, refused before any frame")
        << farText << lineStart(farText, close + 20000) << "fields after its time";
    QTest::newRow("NUL in a line") << withLine(good, done, QByteArray("d 999\0 515", 11))
                                   << lineStart(good, done) << "NUL";
}

// A trace that cannot be replayed ends the simulator at once: before it opens a line (nothing on
// stdout, no image written), with exit status 2 and the offset of the line at fault.
void TestReplay::damagedTrace()
{
    QFETCH(QByteArray, text);
    QFETCH(qint64, offset);
    QFETCH(QString, why);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString tracePath = dir.filePath(QStringLiteral("damaged.txt"));
    const QString imagePath = dir.filePath(QStringLiteral("upload.img"));
    writeFile(tracePath, text);

    QProcess sim;
    sim.start(kSim,
              {QStringLiteral("--replay"), tracePath, QStringLiteral("--replay-image"), imagePath});
    QVERIFY(sim.waitForFinished(kWaitMs));
    const QByteArray err = sim.readAllStandardError();
    QCOMPARE(sim.exitStatus(), QProcess::NormalExit);
    QVERIFY2(sim.exitCode() == 2, err.constData());
    QCOMPARE(sim.readAllStandardOutput(), QByteArray());
    QVERIFY(!QFile::exists(imagePath));
    QVERIFY2(err.startsWith("korvan-sim: cannot replay " + tracePath.toUtf8()), err.constData());
    // An empty file has no line to place the fault at.
    if (!text.isEmpty())
        QVERIFY2(err.contains(QStringLiteral("(offset %1)").arg(offset).toUtf8()), err.constData());
    QVERIFY2(err.contains(why.toUtf8()), err.constData());
    QCOMPARE(err.count('\n'), 1);
}

// A trace that changes on disk after it was checked is read again as it is played: the fault is
// reported when the replay reaches it, the session ends there and so does the simulator, with
// the bad-trace status.
void TestReplay::traceDamagedBetweenSessions()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString tracePath = dir.filePath(QStringLiteral("trace.txt"));
    // Events the replay passes over after the first frame, so that the second frame's lines lie
    // beyond what the session's first read of the file brings.
    QList<QByteArray> lines = trace::toText(smallTrace(), false).split('\n');
    const int firstDone = lineNumberOf(lines.join('\n'), "d ");
    for (int i = 0; i < 12000; ++i)
        lines.insert(firstDone, "a 1100");
    const QByteArray good = lines.join('\n');
    writeFile(tracePath, good);
    QByteArray image(2 * kBlockSize + 100, '\0');
    image.fill(char(0x11), 2 * kBlockSize);
    const QString imagePath = dir.filePath(QStringLiteral("two.img"));
    writeFile(imagePath, image);

    SimProcess sim({QStringLiteral("--replay"), tracePath, QStringLiteral("--sessions"),
                    QStringLiteral("2")},
                   kWaitMs);
    QVERIFY(!sim.slavePath().isEmpty());
    const Result first = uploadTo(sim.slavePath(), imagePath, Pace{115200, 20, 100});
    QVERIFY(first.done);
    QCOMPARE(first.outcome.kind, Kind::Success);
    QCOMPARE(QJsonDocument::fromJson(sim.readStdoutLine()).object().value("end").toString(),
             QStringLiteral("end_marker"));

    // The second frame's answer damaged, in place.
    const int secondRead = good.left(good.lastIndexOf("\nr ") + 1).count('\n') + 1;
    QVERIFY(good.split('\n')[secondRead - 1].startsWith("r "));
    const QByteArray damaged = withLine(good, secondRead, "r 13000 5G +");
    QFile file(tracePath);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(damaged), damaged.size());
    file.close();

    uploadTo(sim.slavePath(), imagePath, Pace{115200, 20, 100});
    const QJsonObject summary = sim.finish();
    QCOMPARE(summary.value("end").toString(), QStringLiteral("bad_trace"));
    QCOMPARE(summary.value("answers").toInt(), 1); // the first frame's, then the fault
    QCOMPARE(sim.process().exitStatus(), QProcess::NormalExit);
    const QByteArray err = sim.standardError();
    QVERIFY2(sim.process().exitCode() == 2, err.constData());
    QVERIFY2(err.contains("cannot replay " + tracePath.toUtf8() + ": line " +
                          QByteArray::number(secondRead) + " (offset " +
                          QByteArray::number(lineStart(damaged, secondRead)) + "): the bytes read"),
             err.constData());
}

void TestReplay::usageErrors_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("message");
    QTest::newRow("a fault with the replay")
        << QStringList{"--replay", "TRACE", "--wrong-first", "1"}
        << "--wrong-first does not go with --replay";
    QTest::newRow("no pacing with the replay")
        << QStringList{"--replay", "TRACE", "--no-pace"} << "--no-pace does not go with --replay";
    QTest::newRow("an image to upload without a replay")
        << QStringList{"--replay-image", "IMG"} << "--replay-image goes with --replay";
    QTest::newRow("no such trace") << QStringList{"--replay", "MISSING"} << "cannot open";
    QTest::newRow("a folder for a trace") << QStringList{"--replay", "DIR"} << "is a folder";
    // Refused at once, never waited on for a writer.
    QTest::newRow("a FIFO for a trace, without blocking")
        << QStringList{"--replay", "FIFO"} << "is a FIFO, not a trace";
    // By the file's size, before it is read, and that size in the message.
    QTest::newRow("a trace over the bound, by its real size")
        << QStringList{"--replay", "HUGE"}
        << QStringLiteral("holds %1 bytes").arg(trace::kMaxTraceBytes + 4097);
}

void TestReplay::usageErrors()
{
    QFETCH(QStringList, args);
    QFETCH(QString, message);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    FileProblem problem;
    QVERIFY(trace::writeTraceFile(dir.filePath(QStringLiteral("trace.txt")), smallTrace(), true,
                                  problem));
    for (QString &arg : args) {
        if (arg == QLatin1String("TRACE"))
            arg = dir.filePath(QStringLiteral("trace.txt"));
        else if (arg == QLatin1String("MISSING"))
            arg = dir.filePath(QStringLiteral("missing.txt"));
        else if (arg == QLatin1String("DIR"))
            arg = dir.path();
        else if (arg == QLatin1String("IMG"))
            arg = dir.filePath(QStringLiteral("upload.img"));
        else if (arg == QLatin1String("FIFO")) {
            arg = dir.filePath(QStringLiteral("fifo"));
            QCOMPARE(::mkfifo(QFile::encodeName(arg).constData(), 0600), 0);
        } else if (arg == QLatin1String("HUGE")) {
            arg = dir.filePath(QStringLiteral("huge.trace"));
            QFile huge(arg);
            QVERIFY(huge.open(QIODevice::WriteOnly) && huge.resize(trace::kMaxTraceBytes + 4097));
        }
    }
    QProcess sim;
    sim.start(kSim, args);
    QVERIFY(sim.waitForFinished(kWaitMs));
    const QByteArray err = sim.readAllStandardError();
    QVERIFY2(sim.exitCode() == 2, err.constData());
    QCOMPARE(sim.readAllStandardOutput(), QByteArray());
    QVERIFY2(err.contains(message.toUtf8()), err.constData());
}

QTEST_GUILESS_MAIN(TestReplay)
#include "tst_replay.moc"
