// UploadRun against a scripted device on a virtual time line. The input decides a small image
// (zero and non-zero blocks, maybe a ragged tail), the line speed, Timer1's interval, the answer
// margin, the write limit, what follows every write (right, wrong, garbage, right plus noise or no
// answer, after 0 to 15 s; short writes, writes that never finish, asynchronous errors, throws)
// and maybe a cancel. Whatever the device does, the run must keep its promises:
// - one finished() per accepted start, never from inside start(), nothing written after it, and
//   the link closed by then;
// - frames go out in block order, each exactly as the image has it, and a frame of a later block
//   only once every earlier non-empty block had a right answer;
// - the end marker only after every non-empty block had a right answer, and only once;
// - success only when every non-empty block had a right answer, and a device that answers every
//   write right and in time always gets success;
// - a verdict within a bounded virtual time that follows from the settings.
// The device is a plausible one: it answers frames in the order it took them, and its noise bytes
// are never a checksum (a noise byte that is one is a right answer to any reader of one-byte
// answers). Everything runs on the virtual clock (the image is read on the event loop while the
// clock stands still), so an input always plays out the same way; every input is run twice and
// the two runs must agree to the millisecond.
//
// FUZZ_UPLOADRUN_TRACE=1 prints each run; FUZZ_UPLOADRUN_QUIET_LINE=1 and
// FUZZ_UPLOADRUN_CHECKSUMS_APART=1 leave out what a known find needs, to look for others.

#include "fakelink.h"
#include "upload/uploadrun.h"
#include "virtualclock.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <vector>

using upload::kBlockSize;
using upload::kFrameSize;
using upload::UploadOutcome;
using upload::UploadRun;
using Kind = UploadOutcome::Kind;
using Answer = FakeLink::Answer;
using Write = FakeLink::Write;
using Step = FakeLink::Step;

namespace {

constexpr int kMaxBlocks = 6;
// Bytes the fake sends that answer nothing: the tail of a garbage answer, what follows a right
// answer in the same read, the stray byte.
const QByteArray kNoise("\x00\xFF\x13\x42", 4);
constexpr int kMaxScript = 48;
// Writes after the script take at least this long, as on a real line, so that a device that
// keeps failing lets virtual time pass and Timer1 tick (and an input stays quick).
constexpr qint64 kTailAttemptMs = 100;
// Far more clock steps than any run within its bound needs.
constexpr int kMaxClockSteps = 1'000'000;

// FUZZ_UPLOADRUN_TRACE=1 prints what a run does, for reading a find.
bool tracing()
{
    static const bool on = qEnvironmentVariableIsSet("FUZZ_UPLOADRUN_TRACE");
    return on;
}

template <typename... Args> void trace(const char *format, Args... args)
{
    if (tracing()) {
        std::fprintf(stderr, format, args...);
        std::fputc('\n', stderr);
    }
}

// FUZZ_UPLOADRUN_QUIET_LINE=1: the device sends no byte beyond its one-byte answers (no garbage
// tail, nothing after a right answer, no stray bytes), to look past a find that needs such noise.
bool quietLine()
{
    static const bool on = qEnvironmentVariableIsSet("FUZZ_UPLOADRUN_QUIET_LINE");
    return on;
}

// FUZZ_UPLOADRUN_CHECKSUMS_APART=1: no answer the device gives to one frame is the right answer
// to another, to look past a find where the run takes one frame's answer for the next one's.
bool checksumsApart()
{
    static const bool on = qEnvironmentVariableIsSet("FUZZ_UPLOADRUN_CHECKSUMS_APART");
    return on;
}

[[noreturn]] void fail(const char *what)
{
    std::fprintf(stderr, "fuzz_uploadrun: invariant violated: %s\n", what);
    std::fflush(stderr);
    std::abort();
}

void check(bool ok, const char *what)
{
    if (!ok)
        fail(what);
}

struct Config {
    QByteArray image;
    qint64 byteTimeUs = 0;
    int tickMs = 1000;
    int marginMs = 1000;
    qint64 writeLimitMs = 60000;
    std::vector<Step> script; // by write index, end marker included
    Step tail;                // every write after the script
    std::optional<qint64> cancelAtMs;
    int openError = 0;
    int closeError = 0;
    bool strayAfterRead = false;
};

qint64 lineMs(qint64 byteTimeUs, qint64 bytes)
{
    return (byteTimeUs * bytes + 999) / 1000;
}

uint8_t ackOf(const QByteArray &frame)
{
    uint8_t sum = 0;
    for (const char byte : frame)
        sum = uint8_t(sum + uint8_t(byte));
    return sum;
}

QByteArray stepText(const Step &s)
{
    static const char *const answers[] = {"right", "wrong", "garbage", "right+extra", "silent"};
    static const char *const writes[] = {"finish", "short", "never"};
    QByteArray text = QByteArray(answers[int(s.answer)]) + " after " +
                      QByteArray::number(s.answerDelayMs) + " ms, write " + writes[int(s.write)] +
                      " in " + QByteArray::number(s.writeDelayMs) + " ms";
    if (s.asyncError)
        text += ", async error " + QByteArray::number(s.asyncError);
    if (s.throwOnWrite)
        text += ", write throws";
    if (s.throwOnRead)
        text += ", read throws";
    return text;
}

// A byte spread over 0..`top` milliseconds, finely near zero: 16 is 59 ms of 15 s, 64 is 945 ms.
qint64 spread(uint8_t byte, qint64 top)
{
    return qint64(byte) * byte * top / (255 * 255);
}

// Two or three bytes per write: what comes back (mostly right, so that runs get somewhere), how
// the write ends, the answer's delay, and now and then a write held back or a fault.
Step decodeStep(FuzzedDataProvider &in, bool faults)
{
    static constexpr Answer kAnswers[] = {Answer::Right,  Answer::Wrong,          Answer::Garbage,
                                          Answer::Silent, Answer::RightPlusExtra, Answer::Right,
                                          Answer::Right,  Answer::Right};
    static constexpr Write kWrites[] = {Write::Finish, Write::Finish, Write::Finish, Write::Finish,
                                        Write::Finish, Write::Finish, Write::Short,  Write::Never};
    Step step;
    const uint8_t what = in.ConsumeIntegral<uint8_t>();
    step.answer = kAnswers[what & 7];
    step.write = kWrites[what >> 3 & 7];
    step.answerDelayMs = spread(in.ConsumeIntegral<uint8_t>(), 15000);
    switch (what >> 6) {
    case 2: // flow control holds the write back for a while
        step.writeDelayMs = spread(in.ConsumeIntegral<uint8_t>(), 70000);
        break;
    case 3:
        if (faults) {
            const uint8_t fault = in.ConsumeIntegral<uint8_t>();
            switch (fault & 3) {
            case 0:
                step.asyncError = std::array{2, 3, 10}[(fault >> 2) % 3];
                break;
            case 1:
                step.throwOnWrite = true;
                break;
            case 2:
                step.throwOnRead = true;
                break;
            default:
                break;
            }
        }
        break;
    default:
        break;
    }
    return step;
}

// True when some answer to a frame with one of `acks` (right, wrong, or the garbage answer's
// first byte) is the right answer to a frame with `ack`.
bool confusable(const std::vector<uint8_t> &acks, uint8_t ack)
{
    return std::any_of(acks.begin(), acks.end(), [ack](uint8_t other) {
        return ack == other || ack == uint8_t(other + 1) || ack == uint8_t(other ^ 0x5A);
    });
}

Config decode(const uint8_t *data, size_t size)
{
    FuzzedDataProvider in(data, size);
    Config c;
    // The line speed and the rarer options first.
    const uint8_t line = in.ConsumeIntegral<uint8_t>();
    static constexpr qint64 kByteTimes[] = {0, 87, 174, 1042, 4167, 33334};
    c.byteTimeUs = (line & 7) < 6 ? kByteTimes[line & 7] : in.ConsumeIntegralInRange(0, 40000);
    c.strayAfterRead = line & 8;
    c.openError = (line >> 5) == 0 ? 1 : 0;
    c.closeError = (line >> 5) == 1 ? 5 : 0;
    if (line & 16)
        c.cancelAtMs = in.ConsumeIntegralInRange(0, 120000);
    c.tickMs = 100 + int(spread(in.ConsumeIntegral<uint8_t>(), 1900));
    c.marginMs = 100 + int(spread(in.ConsumeIntegral<uint8_t>(), 1900));
    // Every limit a port's time-outs give leaves a frame its time on the line.
    c.writeLimitMs =
        lineMs(c.byteTimeUs, kFrameSize) + 100 + spread(in.ConsumeIntegral<uint8_t>(), 59900);

    const uint8_t shape = in.ConsumeIntegral<uint8_t>();
    const int blocks = shape % (kMaxBlocks + 1);
    std::vector<uint8_t> acks;
    for (int i = 0; i < blocks; ++i) {
        QByteArray block(kBlockSize, 0);
        const uint8_t kind = in.ConsumeIntegral<uint8_t>();
        if (kind >= 48) {
            // A fill and one byte set apart: almost any checksum, and an empty block now and then.
            block.fill(char(in.ConsumeIntegral<uint8_t>()));
            const int at = 2 * in.ConsumeIntegral<uint8_t>() + (kind & 1);
            block[at] = char(in.ConsumeIntegral<uint8_t>());
            // The fake's noise (the garbage answer's tail, the bytes after a right answer, the
            // stray byte) never equals a checksum, as no device's noise does on purpose: a noise
            // byte that happens to be the checksum is a right answer as far as any reader of a
            // one-byte answer can tell.
            upload::UploadFrame frame;
            for (int tries = 0; tries < 256; ++tries) {
                frame.setBlock(int32_t(c.image.size()), block.constData());
                const uint8_t ack = frame.expectedAck();
                if (!kNoise.contains(char(ack)) && (!checksumsApart() || !confusable(acks, ack)))
                    break;
                block[at] = char(block[at] + 1);
            }
            if (!frame.isZeroBlock())
                acks.push_back(frame.expectedAck());
        }
        c.image += block;
    }
    if (shape & 0x80) // a ragged tail, never sent
        c.image += QByteArray(1 + in.ConsumeIntegral<uint8_t>() * 2, char(0x5A));

    c.tail = decodeStep(in, false);
    // The rest of the input is the script, as long as it lasts.
    while (int(c.script.size()) < kMaxScript && in.remaining_bytes() > 0)
        c.script.push_back(decodeStep(in, true));
    return c;
}

// What one run did, to hold two runs of the same input side by side.
struct Trace {
    QList<QByteArray> writes;
    QList<qint64> writeTimes;
    Kind kind = Kind::Success;
    qint64 finishedAt = -1;
    bool operator==(const Trace &) const = default;
};

class Harness {
public:
    Harness(const Config &config, const QString &path) : c(config), m_path(path) {}

    Trace run();

private:
    void onWrite(int index);
    Step scriptFor(int index, const QByteArray &data);
    void onAnswer(int index, const QByteArray &answer);
    void onFinished(const UploadOutcome &outcome);
    bool allAnsweredRight() const;
    qint64 boundMs() const;

    const Config &c;
    const QString m_path;

    std::vector<QByteArray> m_frames; // by block; empty for an empty block or the tail
    std::vector<bool> m_answeredRight;
    QList<int> m_blockOfWrite; // by write index; -1 for the end marker
    QList<Step> m_stepOfWrite;
    int m_currentBlock = -1;
    qint64 m_lastAnswerAt = 0; // when the latest answer set on the time line comes
    bool m_endWritten = false;

    VirtualClock *m_clock = nullptr;
    std::unique_ptr<FakeLink> m_link;
    std::unique_ptr<UploadRun> m_run;
    bool m_insideStart = false;
    bool m_cancelled = false;
    int m_finished = 0;
    Trace m_trace;
};

bool Harness::allAnsweredRight() const
{
    for (size_t b = 0; b < m_frames.size(); ++b) {
        if (!m_frames[b].isEmpty() && !m_answeredRight[b])
            return false;
    }
    return true;
}

// The latest a verdict may come, from the way the run spends time: per non-empty block the first
// attempt (write limit, then the longest answer wait), Timer1 counting ten ticks from the first
// failure (a tick within an attempt's own time on the line may merge with the next, so each
// counted tick takes at most that own time plus an interval) and one more round before the
// give-up, then hearing out owed answers; after the blocks the end marker and the quiet pause.
qint64 Harness::boundMs() const
{
    const qint64 ownMs = lineMs(c.byteTimeUs, kFrameSize) + c.marginMs;
    const qint64 longestWaitMs = std::max<qint64>(ownMs, UploadRun::kMaxAnswerWaitMs);
    const qint64 perFrameMs =
        c.writeLimitMs + 2 * longestWaitMs + (UploadRun::kGiveUpTicks + 1) * (ownMs + c.tickMs);
    const qint64 quietMs = std::max<qint64>(UploadRun::kQuietAfterEndMs,
                                            lineMs(c.byteTimeUs, UploadRun::kQuietAfterEndChars));
    const qint64 frames = std::count_if(m_frames.begin(), m_frames.end(),
                                        [](const QByteArray &f) { return !f.isEmpty(); });
    return frames * perFrameMs + c.writeLimitMs + quietMs;
}

void Harness::onWrite(int index)
{
    const QByteArray &data = m_link->writes.at(index);
    check(m_finished == 0, "a write after finished()");
    check(m_link->isOpen(), "a write on a closed link");
    m_trace.writes.append(data);
    m_trace.writeTimes.append(m_clock->nowMs());
    trace("%8lld ms  write %d: %s", m_clock->nowMs(), index,
          data.size() == kFrameSize
              ? qPrintable(QStringLiteral("block %1")
                               .arg((uint8_t(data[1]) << 8 | uint8_t(data[2])) / kBlockSize))
              : "end marker");

    if (data == QByteArray(1, char(upload::kEndMarker))) {
        check(!m_endWritten, "a second end marker");
        check(allAnsweredRight(), "end marker before every block had a right answer");
        m_endWritten = true;
        m_blockOfWrite.append(-1);
        return;
    }
    check(data.size() == kFrameSize, "a write that is neither a frame nor the end marker");
    check(!m_endWritten, "a frame after the end marker");
    const int offset = uint8_t(data[0]) << 16 | uint8_t(data[1]) << 8 | uint8_t(data[2]);
    check(offset % kBlockSize == 0, "a frame at an address off the block grid");
    const int block = offset / kBlockSize;
    check(block < int(m_frames.size()) && !m_frames[size_t(block)].isEmpty(),
          "a frame of an empty block or beyond the image");
    check(data == m_frames[size_t(block)], "a frame that differs from the image");
    check(block >= m_currentBlock, "a frame of an earlier block after a later one");
    if (block != m_currentBlock) {
        for (int b = 0; b < block; ++b) {
            check(m_frames[size_t(b)].isEmpty() || m_answeredRight[size_t(b)],
                  "a later block before an earlier one had a right answer");
        }
        m_currentBlock = block;
    }
    m_blockOfWrite.append(block);
}

Step Harness::scriptFor(int index, const QByteArray &data)
{
    Step step = index < int(c.script.size()) ? c.script[size_t(index)] : c.tail;
    if (quietLine()) {
        if (step.answer == Answer::Garbage)
            step.answer = Answer::Wrong;
        if (step.answer == Answer::RightPlusExtra)
            step.answer = Answer::Right;
    }
    if (index >= int(c.script.size())) {
        if (step.write == Write::Finish && step.answer != Answer::Silent)
            step.answerDelayMs = std::max(step.answerDelayMs, kTailAttemptMs);
        else
            step.writeDelayMs = std::max(step.writeDelayMs, kTailAttemptMs);
    }
    // The bytes take their time on the line before the write is through.
    step.writeDelayMs += lineMs(c.byteTimeUs, data.size());
    // The device answers frames in the order it took them.
    if (data.size() == kFrameSize && step.write == Write::Finish && !step.asyncError &&
        step.answer != Answer::Silent) {
        const qint64 earliest = m_lastAnswerAt - m_clock->nowMs() - step.writeDelayMs;
        step.answerDelayMs = std::max(step.answerDelayMs, earliest);
        if (step.answerDelayMs >= UploadRun::kMaxAnswerWaitMs) {
            // Later than the longest answer wait: no uploader can tell such an answer from the
            // next frame's, so the device model loses it instead (a lost answer is fair game).
            step.answer = Answer::Silent;
        } else {
            m_lastAnswerAt = m_clock->nowMs() + step.writeDelayMs + step.answerDelayMs;
        }
    }
    m_stepOfWrite.append(step);
    trace("              %s", stepText(step).constData());
    return step;
}

void Harness::onAnswer(int index, const QByteArray &answer)
{
    // Only a port that failed to close still hears the device; the run must not listen.
    check(m_finished == 0 || (c.closeError != 0 && m_link->closeError == 0),
          "an answer delivered after finished()");
    const int block = m_blockOfWrite.value(index, -1);
    check(block >= 0, "an answer to a write that is no frame");
    const Answer kind = m_stepOfWrite.at(index).answer;
    trace("%8lld ms  answer to write %d: %s", m_clock->nowMs(), index,
          answer.toHex(' ').constData());
    check(!answer.isEmpty(), "an empty answer");
    if (kind == Answer::Right || kind == Answer::RightPlusExtra)
        m_answeredRight[size_t(block)] = true;
}

void Harness::onFinished(const UploadOutcome &outcome)
{
    check(!m_insideStart, "finished() from inside start()");
    ++m_finished;
    check(m_finished == 1, "a second finished()");
    check(!m_run->isRunning(), "finished() while still running");
    m_trace.kind = outcome.kind;
    m_trace.finishedAt = m_clock->nowMs();
    trace("%8lld ms  finished: kind %d, port error %d", m_clock->nowMs(), int(outcome.kind),
          outcome.errorNumber);

    // A close that fails leaves the port open, and the run says so.
    const bool closeFailed = c.closeError != 0 && m_link->closeError == 0;
    check(!m_link->isOpen() || closeFailed, "the link is open after finished()");
    check(!closeFailed || outcome.kind == Kind::PortError, "a failed close not reported");
    check(m_clock->nowMs() <= boundMs(), "no verdict within the bound");

    switch (outcome.kind) {
    case Kind::Success:
        check(allAnsweredRight(), "success without a right answer for every block");
        check(m_endWritten, "success without the end marker");
        break;
    case Kind::Cancelled:
        check(m_cancelled, "cancelled without a cancel");
        break;
    case Kind::CommunicationError:
    case Kind::PortError:
        break;
    default:
        fail("a file error for a readable image");
    }
}

Trace Harness::run()
{
    for (qsizetype at = 0; at + kBlockSize <= c.image.size(); at += kBlockSize) {
        upload::UploadFrame frame;
        frame.setBlock(int32_t(at), c.image.constData() + at);
        m_frames.push_back(frame.isZeroBlock() ? QByteArray() : frame.toByteArray());
    }
    m_answeredRight.assign(m_frames.size(), false);
    if (tracing()) {
        trace("byte time %lld us, tick %d ms, margin %d ms, write limit %lld ms, bound %lld ms",
              c.byteTimeUs, c.tickMs, c.marginMs, c.writeLimitMs, boundMs());
        trace("cancel at %lld ms, open error %d, close error %d, stray %d",
              c.cancelAtMs.value_or(-1), c.openError, c.closeError, int(c.strayAfterRead));
        for (size_t b = 0; b < m_frames.size(); ++b) {
            if (m_frames[b].isEmpty())
                trace("block %zu: empty", b);
            else
                trace("block %zu: ack %02x", b, unsigned(ackOf(m_frames[b])));
        }
        trace("tail %lld bytes", qint64(c.image.size() % kBlockSize));
        for (size_t i = 0; i < c.script.size(); ++i)
            trace("script %zu: %s", i, stepText(c.script[i]).constData());
        trace("after the script: %s", stepText(c.tail).constData());
    }

    auto clockOwner = std::make_unique<VirtualClock>();
    m_clock = clockOwner.get();
    m_link = std::make_unique<FakeLink>();
    m_run = std::make_unique<UploadRun>(nullptr, std::move(clockOwner));
    m_run->setTickInterval(c.tickMs);
    m_run->setAnswerMargin(c.marginMs);
    m_link->clock = m_clock;
    m_link->byteTime = c.byteTimeUs;
    m_link->writeLimit = c.writeLimitMs;
    m_link->openError = c.openError;
    m_link->closeError = c.closeError;
    m_link->strayAfterRead = c.strayAfterRead && !quietLine();
    m_link->onWrite = [this](int index) { onWrite(index); };
    m_link->script = [this](int index, const QByteArray &data) { return scriptFor(index, data); };
    m_link->onAnswer = [this](int index, const QByteArray &answer) { onAnswer(index, answer); };
    QObject::connect(m_run.get(), &UploadRun::finished,
                     [this](const UploadOutcome &outcome) { onFinished(outcome); });

    m_insideStart = true;
    check(m_run->start(m_path, *m_link), "a start on an idle run refused");
    m_insideStart = false;
    check(!m_run->start(m_path, *m_link), "a second start accepted while running");
    if (c.cancelAtMs) {
        m_clock->schedule(*c.cancelAtMs, [this] {
            if (m_run->isRunning()) {
                trace("%8lld ms  cancel", m_clock->nowMs());
                m_cancelled = true;
                m_run->cancel();
                check(m_finished == 1, "cancel() returned before finished()");
            }
        });
    }

    // The image is read on the event loop while the clock stands still; everything else happens
    // on the clock. After the verdict whatever is still queued plays out and must change nothing.
    int steps = 0;
    int idle = 0;
    while (true) {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        if (m_run->state() == UploadRun::State::ReadingImage) {
            check(++idle < 100000, "the image read never ends");
            continue;
        }
        idle = 0;
        if (!m_clock->advance())
            break;
        check(++steps < kMaxClockSteps, "the clock never runs dry");
        check(m_finished > 0 || m_clock->nowMs() <= boundMs(), "no verdict within the bound");
    }
    check(m_finished == 1, "no finished() for an accepted start");
    check(m_trace.writes.size() == m_link->writes.size(), "a write after finished()");
    check(!m_link->isOpen() || (c.closeError != 0 && m_link->closeError == 0),
          "the link reopened after finished()");

    // A device that takes every write whole and in time and answers every frame right leaves
    // the run nothing to fail on.
    const qint64 inTimeMs = lineMs(c.byteTimeUs, kFrameSize) + c.marginMs;
    bool healthy = !c.cancelAtMs && !c.openError && !c.closeError;
    for (qsizetype i = 0; i < m_stepOfWrite.size(); ++i) {
        const Step &s = m_stepOfWrite.at(i);
        const bool isFrame = m_blockOfWrite.at(i) >= 0;
        // A frame's write held back past the attempt's own time is flow control at work: the
        // retry clock runs from then on, so it is no longer a healthy device's write.
        const qint64 writeInTimeMs = isFrame ? inTimeMs : c.writeLimitMs;
        healthy = healthy && s.write == Write::Finish && !s.asyncError && !s.throwOnWrite &&
                  !s.throwOnRead && s.writeDelayMs < writeInTimeMs &&
                  (!isFrame || ((s.answer == Answer::Right || s.answer == Answer::RightPlusExtra) &&
                                s.answerDelayMs < inTimeMs));
    }
    check(!healthy || m_trace.kind == Kind::Success, "a healthy device without success");

    m_run.reset();
    m_link.reset();
    return m_trace;
}

// One file for every input, rewritten each time; in memory where the system has a place for it.
QString writeImage(const QByteArray &image)
{
    const QFileInfo shm(QStringLiteral("/dev/shm"));
    static QTemporaryDir dir((shm.isDir() && shm.isWritable() ? shm.filePath() : QDir::tempPath()) +
                             QStringLiteral("/fuzz_uploadrun-XXXXXX"));
    if (!dir.isValid())
        fail("no temporary folder");
    const QString path = dir.filePath(QStringLiteral("map.img"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(image) != image.size())
        fail("cannot write the image file");
    return path;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    // Reading the image needs an event loop; one application serves every input.
    static QCoreApplication *app = new QCoreApplication(*argc, *argv);
    (void)app;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const Config config = decode(data, size);
    const QString path = writeImage(config.image);
    const Trace first = Harness(config, path).run();
    const Trace second = Harness(config, path).run();
    check(first == second, "two runs of the same input differ");
    return 0;
}
