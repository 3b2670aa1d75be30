// korvan-sim end to end: the simulator runs as a child process and the test plays the uploader on
// the slave side of its pseudo-terminal with plain POSIX calls.

#include "simprocess.h"
#include "testimage.h"
#include "upload/uploadframe.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <iterator>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace {

constexpr int kWaitMs = 10000; // generous bound for anything the simulator must do

QList<QByteArray> framesOf(const QByteArray &image)
{
    const QByteArray stream = upload::expectedStream(image);
    QList<QByteArray> frames;
    for (qsizetype at = 0; at + upload::kFrameSize <= stream.size(); at += upload::kFrameSize)
        frames.append(stream.mid(at, upload::kFrameSize));
    return frames;
}

uint8_t ackOf(const QByteArray &frame)
{
    const auto *b = reinterpret_cast<const uint8_t *>(frame.constData());
    upload::UploadFrame built;
    built.setBlock(int32_t(b[0]) << 16 | b[1] << 8 | b[2], frame.constData() + 3);
    return built.expectedAck();
}

QByteArray frameAt(uint32_t address, char fill)
{
    QByteArray frame(upload::kFrameSize, fill);
    frame[0] = char(address >> 16);
    frame[1] = char(address >> 8);
    frame[2] = char(address);
    return frame;
}

// The uploader's end of the simulator's line: the slave side, opened raw.
class UploaderLine {
public:
    UploaderLine() = default;
    ~UploaderLine() { close(); }
    UploaderLine(const UploaderLine &) = delete;
    UploaderLine &operator=(const UploaderLine &) = delete;

    bool open(const QString &path, speed_t speed = B115200, tcflag_t frame = CS8)
    {
        close();
        m_fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_NOCTTY);
        if (m_fd < 0)
            return false;
        termios t{};
        tcgetattr(m_fd, &t);
        cfmakeraw(&t);
        t.c_cflag = (t.c_cflag & ~(CSIZE | PARENB | PARODD | CSTOPB)) | frame | CREAD | CLOCAL;
        cfsetspeed(&t, speed);
        return tcsetattr(m_fd, TCSANOW, &t) == 0;
    }
    void close()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }

    bool send(const QByteArray &bytes)
    {
        return ::write(m_fd, bytes.constData(), size_t(bytes.size())) == bytes.size();
    }

    // Up to `count` bytes: returns early with fewer when `waitMs` passes without a byte.
    // `lineGone` is set when the line reports a hang-up (EOF or EIO).
    QByteArray read(int count, int waitMs = kWaitMs, bool *lineGone = nullptr)
    {
        QByteArray got;
        while (got.size() < count) {
            pollfd p{m_fd, POLLIN, 0};
            if (poll(&p, 1, waitMs) <= 0)
                break;
            char buffer[64];
            const ssize_t n = ::read(m_fd, buffer, size_t(qMin<int>(64, count - got.size())));
            if (n <= 0) {
                if (lineGone)
                    *lineGone = n == 0 || errno == EIO;
                break;
            }
            got.append(buffer, n);
        }
        return got;
    }

private:
    int m_fd = -1;
};

} // namespace

class TestKorvanSim : public QObject {
    Q_OBJECT

private slots:
    void cleanUpload_data();
    void cleanUpload();
    void faultSwitches_data();
    void faultSwitches();
    void highAddressFrameIsNotEndMarker();
    void incompleteFrameIsDropped();
    void stopSignalEndsSession();
    void sessionsReopenAndLink();
    void usageErrors_data();
    void usageErrors();
    void frameLog_data();
    void frameLog();
    void stallHoldsAnswersWhileBytesQueue();
    void frameLogIsOffByDefault();
};

void TestKorvanSim::cleanUpload_data()
{
    QTest::addColumn<uint>("speed");
    QTest::addColumn<uint>("frameFlags");
    QTest::addColumn<int>("baud");
    QTest::addColumn<QString>("line");

    QTest::newRow("115200 8N1: speed read from the uploader's settings")
        << uint(B115200) << uint(CS8) << 115200 << "8N1";
    // A Linux pty keeps speed and stop bits but forces 8 data bits and no parity.
    QTest::newRow("9600 8N2: stop bits read, not assumed")
        << uint(B9600) << uint(CS8 | CSTOPB) << 9600 << "8N2";
}

// A whole upload as the uploader sends it: every answer right, the end marker ends the session,
// the image holds each block at its address with the skipped block as zeros.
void TestKorvanSim::cleanUpload()
{
    QFETCH(uint, speed);
    QFETCH(uint, frameFlags);
    QFETCH(int, baud);
    QFETCH(QString, line);

    const QByteArray image = testImage();
    const QByteArray stream = upload::expectedStream(image);
    SimProcess sim({}, kWaitMs);
    UploaderLine uploader;
    QVERIFY(!sim.slavePath().isEmpty());
    QVERIFY(uploader.open(sim.slavePath(), speed_t(speed), tcflag_t(frameFlags)));

    const QList<QByteArray> frames = framesOf(image);
    QCOMPARE(frames.size(), 3);
    for (const QByteArray &frame : frames) {
        QVERIFY(uploader.send(frame));
        QCOMPARE(uploader.read(1), QByteArray(1, char(ackOf(frame))));
    }
    QVERIFY(uploader.send(QByteArray(1, char(upload::kEndMarker))));

    const QJsonObject summary = sim.finish();
    QCOMPARE(sim.process().exitCode(), 0);
    QCOMPARE(summary.value("frames").toInt(), 3);
    QCOMPARE(summary.value("resends").toInt(), 0);
    QCOMPARE(summary.value("bytes").toInt(), stream.size());
    QCOMPARE(summary.value("end_marker").toBool(), true);
    QCOMPARE(summary.value("first_address").toInt(), 0);
    QCOMPARE(summary.value("last_address").toInt(), 3 * upload::kBlockSize);
    QCOMPARE(summary.value("baud").toInt(), baud);
    QCOMPARE(summary.value("line").toString(), line);

    QFile received(sim.imagePath());
    QVERIFY(received.open(QIODevice::ReadOnly));
    QCOMPARE(received.readAll(), image.left(4 * upload::kBlockSize));
    QFile summaryFile(sim.summaryPath());
    QVERIFY(summaryFile.open(QIODevice::ReadOnly));
    QCOMPARE(QJsonDocument::fromJson(summaryFile.readAll()).object(), summary);
}

void TestKorvanSim::faultSwitches_data()
{
    QTest::addColumn<QStringList>("args");
    // One letter per answer the uploader reads, sending stop-and-wait over the test image:
    // r right, w the checksum + 1, s a stray byte then the right one, x a stray byte then a wrong
    // one, g junk bytes, none right, n no answer at all, h the line hangs up. After r and s the
    // next frame goes out, otherwise the same frame again.
    QTest::addColumn<QByteArray>("pattern");
    QTest::addColumn<int>("frames");
    QTest::addColumn<int>("resends");

    QTest::newRow("wrong-first 2: two wrong answers, then right, for every frame")
        << QStringList{"--wrong-first", "2"} << QByteArray("wwrwwr") << 2 << 4;
    QTest::newRow("wrong-every 3: counts answers across frames")
        << QStringList{"--wrong-every", "3"} << QByteArray("rrwr") << 3 << 1;
    QTest::newRow("always-wrong") << QStringList{"--always-wrong"} << QByteArray("www") << 1 << 2;
    QTest::newRow("silent-after 1: second frame unanswered")
        << QStringList{"--silent-after", "1"} << QByteArray("rn") << 2 << 0;
    QTest::newRow("hangup-after 1: second frame met by a hang-up")
        << QStringList{"--hangup-after", "1"} << QByteArray("rh") << 2 << 0;
    QTest::newRow("stray-byte: before every answer")
        << QStringList{"--stray-byte"} << QByteArray("ss") << 2 << 0;
    QTest::newRow("stray-every 2: only before the second answer")
        << QStringList{"--stray-every", "2"} << QByteArray("rsr") << 3 << 0;
    QTest::newRow("garbage: several bytes, never the checksum")
        << QStringList{"--garbage"} << QByteArray("gg") << 1 << 1;
    QTest::newRow("faults combine: stray byte before a wrong answer")
        << QStringList{"--stray-byte", "--wrong-first", "1"} << QByteArray("xs") << 1 << 1;
}

void TestKorvanSim::faultSwitches()
{
    QFETCH(QStringList, args);
    QFETCH(QByteArray, pattern);
    QFETCH(int, frames);
    QFETCH(int, resends);

    SimProcess sim(args + QStringList{"--no-pace"}, kWaitMs);
    UploaderLine uploader;
    QVERIFY(uploader.open(sim.slavePath()));
    const QList<QByteArray> stream = framesOf(testImage());
    int next = 0;
    for (const char expected : pattern) {
        const QByteArray &frame = stream.at(next);
        const auto ack = char(ackOf(frame));
        QVERIFY(uploader.send(frame));
        switch (expected) {
        case 'r':
            QCOMPARE(uploader.read(1), QByteArray(1, ack));
            break;
        case 'w':
            QCOMPARE(uploader.read(1), QByteArray(1, char(ack + 1)));
            break;
        case 's': {
            const QByteArray got = uploader.read(2);
            QCOMPARE(got.size(), 2);
            QVERIFY(got[0] != ack);
            QCOMPARE(got[1], ack);
            break;
        }
        case 'x': { // stray byte, then a wrong answer
            const QByteArray got = uploader.read(2);
            QCOMPARE(got.size(), 2);
            QVERIFY(got[0] != ack);
            QCOMPARE(got[1], char(ack + 1));
            break;
        }
        case 'g': {
            QByteArray got = uploader.read(1);
            // How many junk bytes come is not known, so the wait for more must run out.
            got += uploader.read(16, 300);
            QVERIFY2(got.size() >= 2, got.toHex().constData());
            QVERIFY2(!got.contains(ack), got.toHex().constData());
            break;
        }
        case 'n': // no answer: only a wait that runs out shows it
            QCOMPARE(uploader.read(1, 300), QByteArray());
            break;
        case 'h': {
            bool gone = false;
            QCOMPARE(uploader.read(1, kWaitMs, &gone), QByteArray());
            QVERIFY(gone);
            break;
        }
        }
        if (expected == 'r' || expected == 's')
            ++next;
    }

    if (pattern.endsWith('h')) {
        const QJsonObject summary = sim.finish();
        QCOMPARE(sim.process().exitCode(), 0);
        QCOMPARE(summary.value("end").toString(), "hangup");
        QCOMPARE(summary.value("end_marker").toBool(), false);
        QCOMPARE(summary.value("frames").toInt(), frames);
        return;
    }
    QVERIFY(uploader.send(QByteArray(1, char(upload::kEndMarker))));
    const QJsonObject summary = sim.finish();
    QCOMPARE(sim.process().exitCode(), 0);
    QCOMPARE(summary.value("end_marker").toBool(), true);
    QCOMPARE(summary.value("frames").toInt(), frames);
    QCOMPARE(summary.value("resends").toInt(), resends);
}

// A frame whose address high byte is 0xFF begins like the end marker; the bytes that follow at
// once make it a frame.
void TestKorvanSim::highAddressFrameIsNotEndMarker()
{
    SimProcess sim({"--no-pace"}, kWaitMs);
    UploaderLine uploader;
    QVERIFY(uploader.open(sim.slavePath()));
    const QByteArray frame = frameAt(0xFF0000, 0x03);
    QVERIFY(uploader.send(frame));
    QCOMPARE(uploader.read(1), QByteArray(1, char(ackOf(frame))));
    QVERIFY(uploader.send(QByteArray(1, char(upload::kEndMarker))));

    const QJsonObject summary = sim.finish();
    QCOMPARE(summary.value("frames").toInt(), 1);
    QCOMPARE(summary.value("first_address").toInt(), 0xFF0000);
    QCOMPARE(summary.value("end_marker").toBool(), true);
    QCOMPARE(QFileInfo(sim.imagePath()).size(), 0xFF0000 + upload::kBlockSize);
}

// A fragment followed by silence is dropped, so the next whole frame is read in step rather than
// completing the fragment and answering a misaligned sum.
void TestKorvanSim::incompleteFrameIsDropped()
{
    SimProcess sim({"--no-pace"}, kWaitMs);
    UploaderLine uploader;
    QVERIFY(uploader.open(sim.slavePath()));
    const QByteArray frame = framesOf(testImage()).constFirst();
    QVERIFY(uploader.send(frame.left(100)));
    // The simulator says when it has dropped the fragment; only then does a frame start afresh.
    QVERIFY2(sim.waitForStandardError("dropped 100 bytes of an incomplete frame"),
             sim.standardError().constData());
    QVERIFY(uploader.send(frame));
    QCOMPARE(uploader.read(1), QByteArray(1, char(ackOf(frame))));
    QVERIFY(uploader.send(QByteArray(1, char(upload::kEndMarker))));

    const QJsonObject summary = sim.finish();
    QCOMPARE(summary.value("frames").toInt(), 1);
    QCOMPARE(summary.value("dropped_bytes").toInt(), 100);
    QCOMPARE(summary.value("bytes").toInt(), 100 + upload::kFrameSize + 1);
}

// SIGTERM mid-upload still leaves the image and a summary, with no end marker.
void TestKorvanSim::stopSignalEndsSession()
{
    SimProcess sim({"--no-pace"}, kWaitMs);
    UploaderLine uploader;
    QVERIFY(uploader.open(sim.slavePath()));
    const QByteArray frame = framesOf(testImage()).constFirst();
    QVERIFY(uploader.send(frame));
    QCOMPARE(uploader.read(1).size(), 1);
    QVERIFY(uploader.send(frame.left(10)));
    // The fragment counts only once the simulator has taken it off the line.
    QVERIFY2(sim.waitForBytesRead(upload::kFrameSize + 10),
             qPrintable(QStringLiteral("%1 bytes read").arg(sim.bytesRead())));
    sim.process().terminate();

    const QJsonObject summary = sim.finish();
    QCOMPARE(sim.process().exitStatus(), QProcess::NormalExit);
    QCOMPARE(sim.process().exitCode(), 0);
    QCOMPARE(summary.value("end").toString(), "signal");
    QCOMPARE(summary.value("end_marker").toBool(), false);
    QCOMPARE(summary.value("frames").toInt(), 1);
    QCOMPARE(summary.value("bytes").toInt(), upload::kFrameSize + 10);
    QFile received(sim.imagePath());
    QVERIFY(received.open(QIODevice::ReadOnly));
    QCOMPARE(received.readAll(), testImage().left(upload::kBlockSize));
}

// Two uploads in a row through the published link, with the line closed in between as the
// uploader does it; the link goes away with the simulator.
void TestKorvanSim::sessionsReopenAndLink()
{
    QTemporaryDir linkDir;
    const QString link = linkDir.filePath(QStringLiteral("korvan"));
    SimProcess sim({"--no-pace", "--sessions", "2", "--link", link}, kWaitMs);
    UploaderLine uploader;
    QCOMPARE(QFileInfo(link).symLinkTarget(), sim.slavePath());

    const QList<QByteArray> frames = framesOf(testImage());
    for (int session = 0; session < 2; ++session) {
        QVERIFY(uploader.open(link));
        QVERIFY(uploader.send(frames.at(session)));
        QCOMPARE(uploader.read(1), QByteArray(1, char(ackOf(frames.at(session)))));
        QVERIFY(uploader.send(QByteArray(1, char(upload::kEndMarker))));
        const QJsonObject summary = QJsonDocument::fromJson(sim.readStdoutLine()).object();
        QCOMPARE(summary.value("session").toInt(), session + 1);
        QCOMPARE(summary.value("frames").toInt(), 1);
        QCOMPARE(summary.value("end_marker").toBool(), true);
        uploader.close();
    }
    QVERIFY(sim.process().waitForFinished(kWaitMs));
    QCOMPARE(sim.process().exitCode(), 0);
    QVERIFY(!QFileInfo::exists(link) && !QFileInfo(link).isSymLink());
    QFile summaries(sim.summaryPath());
    QVERIFY(summaries.open(QIODevice::ReadOnly));
    QCOMPARE(summaries.readAll().count('\n'), 2);
}

void TestKorvanSim::usageErrors_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::newRow("unknown switch") << QStringList{"--bogus"};
    QTest::newRow("every 0th answer") << QStringList{"--wrong-every", "0"};
    QTest::newRow("count is not a number") << QStringList{"--silent-after", "x"};
    QTest::newRow("baud without --device") << QStringList{"--baud", "9600"};
    QTest::newRow("stall-every without stall-ms") << QStringList{"--stall-every", "2"};
    QTest::newRow("stall-at without stall-ms") << QStringList{"--stall-at", "1"};
    QTest::newRow("stall-ms without frames to stall") << QStringList{"--stall-ms", "100"};
    QTest::newRow("stall-every and stall-at together")
        << QStringList{"--stall-ms", "100", "--stall-every", "2", "--stall-at", "1"};
    QTest::newRow("negative stall") << QStringList{"--stall-ms", "-5", "--stall-every", "2"};
    QTest::newRow("negative stall-every")
        << QStringList{"--stall-ms", "100", "--stall-every", "-2"};
    QTest::newRow("stall-at counts from 1") << QStringList{"--stall-ms", "100", "--stall-at", "0"};
}

void TestKorvanSim::usageErrors()
{
    QFETCH(QStringList, args);
    QProcess process;
    process.start(QStringLiteral(KORVAN_SIM_PATH), args);
    QVERIFY(process.waitForFinished(kWaitMs));
    QCOMPARE(process.exitCode(), 2);
    QVERIFY(process.readAllStandardOutput().isEmpty()); // no pseudo-terminal was announced
}

namespace {

// Distinct frames for the stall and log tests: frame n at block n, filled with n + 1.
QByteArray numberedFrame(int n)
{
    return frameAt(uint32_t(n * upload::kBlockSize), char(n + 1));
}

char ackOfNumbered(int n)
{
    return char(ackOf(numberedFrame(n)));
}

// The simulator's log line for a reception of frame n; no answer bytes means it stayed silent.
QByteArray frameLine(int n, int reception, const QByteArray &answer)
{
    QByteArray line = "frame 0x" +
                      QByteArray::number(n * upload::kBlockSize, 16).rightJustified(6, '0') +
                      " reception " + QByteArray::number(reception) + " answer";
    if (answer.isEmpty())
        return line + " none";
    for (const char b : answer)
        line += " 0x" + QByteArray(1, b).toHex();
    return line;
}

// The bytes a frame line says went out in answer.
QByteArray answerOf(const QByteArray &line)
{
    QByteArray bytes;
    const QByteArrayList words = line.split(' ');
    for (qsizetype i = words.indexOf("answer") + 1; i > 0 && i < words.size(); ++i) {
        if (words[i].startsWith("0x"))
            bytes += QByteArray::fromHex(words[i].mid(2));
    }
    return bytes;
}

// The simulator's stderr, line by line as it comes.
class FrameLog {
public:
    explicit FrameLog(QProcess &process) : m_process(process) {}

    // Waits until `count` lines starting with `prefix` have come; false when they do not.
    bool waitFor(const QByteArray &prefix, qsizetype count = 1)
    {
        return QTest::qWaitFor(
            [&] {
                const QByteArrayList &all = lines(); // once: each call reads on
                return std::count_if(all.cbegin(), all.cend(), [&](const QByteArray &line) {
                           return line.startsWith(prefix);
                       }) >= count;
            },
            kWaitMs);
    }

    const QByteArrayList &lines()
    {
        m_text += m_process.readAllStandardError();
        for (qsizetype end = m_text.indexOf('\n'); end >= 0; end = m_text.indexOf('\n')) {
            m_lines.append(m_text.left(end));
            m_text.remove(0, end + 1);
        }
        return m_lines;
    }

private:
    QProcess &m_process;
    QByteArray m_text;
    QByteArrayList m_lines;
};

} // namespace

void TestKorvanSim::frameLog_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QList<int>>("sends"); // numbered frames, in the order they go out
    QTest::addColumn<QByteArrayList>("log");
    QTest::addColumn<int>("stalls");

    const auto right = [](int n) { return QByteArray(1, ackOfNumbered(n)); };
    const auto wrong = [](int n) { return QByteArray(1, char(ackOfNumbered(n) + 1)); };
    const QByteArray stall = "stall 50 ms";
    const QStringList stallEvery = {"--stall-ms", "50", "--stall-every"};

    QTest::newRow("one line per frame, then the end marker")
        << QStringList{} << QList<int>{0, 1, 2}
        << QByteArrayList{frameLine(0, 1, right(0)), frameLine(1, 1, right(1)),
                          frameLine(2, 1, right(2)), "end marker"}
        << 0;
    QTest::newRow("answers as sent: wrong, then a stray byte before the right one")
        << QStringList{"--wrong-first", "1", "--stray-every", "2"} << QList<int>{0, 0}
        << QByteArrayList{frameLine(0, 1, wrong(0)),
                          frameLine(0, 2, char(ackOfNumbered(0) ^ 0xA5) + right(0)), "end marker"}
        << 0;
    QTest::newRow("silent after 1: the second frame is received, not answered")
        << QStringList{"--silent-after", "1"} << QList<int>{0, 1}
        << QByteArrayList{frameLine(0, 1, right(0)), frameLine(1, 1, {}), "end marker"} << 0;
    QTest::newRow("hang-up after 1: the frame it meets")
        << QStringList{"--hangup-after", "1"} << QList<int>{0, 1}
        << QByteArrayList{frameLine(0, 1, right(0)), "frame 0x000200 reception 1 hangup"} << 0;
    QTest::newRow("stall every 2: the 2nd and 4th new frames, never a resend")
        << stallEvery + QStringList{"2"} << QList<int>{0, 1, 1, 0, 2, 3, 4}
        << QByteArrayList{frameLine(0, 1, right(0)),
                          stall,
                          frameLine(1, 1, right(1)),
                          frameLine(1, 2, right(1)),
                          frameLine(0, 2, right(0)),
                          frameLine(2, 1, right(2)),
                          stall,
                          frameLine(3, 1, right(3)),
                          frameLine(4, 1, right(4)),
                          "end marker"}
        << 2;
    QTest::newRow("stall every 1 with a wrong first answer: the resend is not held")
        << stallEvery + QStringList{"1", "--wrong-first", "1"} << QList<int>{0, 0, 1, 1}
        << QByteArrayList{stall,       frameLine(0, 1, wrong(0)), frameLine(0, 2, right(0)),
                          stall,       frameLine(1, 1, wrong(1)), frameLine(1, 2, right(1)),
                          "end marker"}
        << 2;
    QTest::newRow("stall at 3: the third new frame, counted past resends, once")
        << QStringList{"--stall-ms", "50", "--stall-at", "3"} << QList<int>{0, 0, 1, 2, 3, 2}
        << QByteArrayList{frameLine(0, 1, right(0)), frameLine(0, 2, right(0)),
                          frameLine(1, 1, right(1)), stall,
                          frameLine(2, 1, right(2)), frameLine(3, 1, right(3)),
                          frameLine(2, 2, right(2)), "end marker"}
        << 1;
    QTest::newRow("a silent device does not stall")
        << stallEvery + QStringList{"1", "--silent-after", "1"} << QList<int>{0, 1}
        << QByteArrayList{stall, frameLine(0, 1, right(0)), frameLine(1, 1, {}), "end marker"} << 1;
}

// Stop-and-wait with --log-frames: each reception is waited for by its log line, the bytes the
// line names are what the uploader reads, and the summary counts agree with the log.
void TestKorvanSim::frameLog()
{
    QFETCH(QStringList, args);
    QFETCH(QList<int>, sends);
    QFETCH(QByteArrayList, log);
    QFETCH(int, stalls);

    SimProcess sim(args + QStringList{"--no-pace", "--log-frames"}, kWaitMs);
    UploaderLine line;
    QVERIFY(line.open(sim.slavePath()));
    FrameLog frameLog(sim.process());
    QByteArrayList frameLines;
    std::copy_if(log.cbegin(), log.cend(), std::back_inserter(frameLines),
                 [](const QByteArray &line) { return line.startsWith("frame "); });
    QCOMPARE(frameLines.size(), sends.size());

    for (qsizetype i = 0; i < sends.size(); ++i) {
        QVERIFY(line.send(numberedFrame(sends.at(i))));
        QVERIFY2(frameLog.waitFor("frame ", i + 1), frameLog.lines().join('\n').constData());
        const QByteArray answer = answerOf(frameLines.at(i));
        QCOMPARE(line.read(int(answer.size())), answer);
        QCOMPARE(line.read(1, 50), QByteArray()); // nothing beyond what the line names
    }
    const bool endMarker = log.constLast() == "end marker";
    if (endMarker)
        QVERIFY(line.send(QByteArray(1, char(upload::kEndMarker))));

    const QJsonObject summary = sim.finish();
    QCOMPARE(sim.process().exitCode(), 0);
    QCOMPARE(frameLog.lines(), log);
    QCOMPARE(summary.value("end").toString(), endMarker ? "end_marker" : "hangup");
    QCOMPARE(summary.value("stalls").toInt(), stalls);
    const auto distinct = QSet<int>(sends.cbegin(), sends.cend()).size();
    QCOMPARE(summary.value("frames").toInt(), distinct);
    QCOMPARE(summary.value("resends").toInt(), sends.size() - distinct);
    QCOMPARE(summary.value("answers").toInt(),
             std::count_if(frameLines.cbegin(), frameLines.cend(),
                           [](const QByteArray &line) { return !answerOf(line).isEmpty(); }));
}

// A stall holds the device, not the line: what the uploader sends meanwhile (a resend, even the
// next frame) waits in the tty buffer and is answered afterwards, in order, without a stall.
void TestKorvanSim::stallHoldsAnswersWhileBytesQueue()
{
    SimProcess sim({"--no-pace", "--log-frames", "--stall-ms", "1000", "--stall-at", "1"}, kWaitMs);
    UploaderLine line;
    QVERIFY(line.open(sim.slavePath()));
    FrameLog frameLog(sim.process());
    QVERIFY(line.send(numberedFrame(0)));
    QVERIFY(frameLog.waitFor("stall 1000 ms"));
    QCOMPARE(line.read(1, 300), QByteArray()); // held: nothing within 300 ms of a 1 s stall
    QVERIFY(line.send(numberedFrame(0)));
    QVERIFY(line.send(numberedFrame(1)));

    const QByteArray answers = QByteArray(2, ackOfNumbered(0)) + QByteArray(1, ackOfNumbered(1));
    QCOMPARE(line.read(3), answers);
    QVERIFY(line.send(QByteArray(1, char(upload::kEndMarker))));
    const QJsonObject summary = sim.finish();
    QCOMPARE(summary.value("end_marker").toBool(), true);
    QCOMPARE(summary.value("stalls").toInt(), 1);
    QCOMPARE(summary.value("frames").toInt(), 2);
    QCOMPARE(summary.value("resends").toInt(), 1);
    QCOMPARE(summary.value("answers").toInt(), 3);
    const QByteArrayList expected = {"stall 1000 ms", frameLine(0, 1, answers.left(1)),
                                     frameLine(0, 2, answers.left(1)),
                                     frameLine(1, 1, answers.right(1)), "end marker"};
    QCOMPARE(frameLog.lines(), expected);
}

// Without --log-frames the simulator writes nothing per frame (the benchmark must not pay for
// it); the summary still counts the stalls.
void TestKorvanSim::frameLogIsOffByDefault()
{
    SimProcess sim({"--no-pace", "--stall-ms", "10", "--stall-every", "1"}, kWaitMs);
    UploaderLine line;
    QVERIFY(line.open(sim.slavePath()));
    for (int n = 0; n < 2; ++n) {
        QVERIFY(line.send(numberedFrame(n)));
        QCOMPARE(line.read(1), QByteArray(1, ackOfNumbered(n)));
    }
    QVERIFY(line.send(QByteArray(1, char(upload::kEndMarker))));
    const QJsonObject summary = sim.finish();
    QCOMPARE(summary.value("stalls").toInt(), 2);
    QCOMPARE(sim.process().readAllStandardError(), QByteArray());
}

QTEST_GUILESS_MAIN(TestKorvanSim)
#include "tst_korvansim.moc"
