#include "upload/uploadrun.h"

#include <QCryptographicHash>
#include <QList>
#include <algorithm>
#include <deque>
#include <utility>

namespace upload {

namespace {

// After a stale answer, bytes for this long (and eight character times) are taken for its noise.
constexpr qint64 kStaleNoiseMs = 20;
constexpr qint64 kStaleNoiseChars = 8;

// Blocks of zeros cost no traffic; after this many in a row the loop lets the event loop in so
// the window stays painted and Cancel gets through.
constexpr int kBlocksPerPass = 256;

// Timer1's rule for one tick, `sinceStartMs` into an attempt whose own time is `ownMs`: ticks
// within the attempt's own time count as one, as queued timer messages would; ticks beyond it
// count one by one.
bool tickCounts(qint64 sinceStartMs, qint64 ownMs, bool &attemptTicked)
{
    if (sinceStartMs >= ownMs)
        return true;
    return !std::exchange(attemptTicked, true);
}

qint64 ceilDiv(qint64 a, qint64 b)
{
    return a >= 0 ? (a + b - 1) / b : -(-a / b);
}

UploadOutcome outcome(UploadOutcome::Kind kind)
{
    UploadOutcome result;
    result.kind = kind;
    return result;
}

UploadOutcome portOutcome(const EComPort &error)
{
    UploadOutcome result = outcome(UploadOutcome::Kind::PortError);
    result.errorNumber = error.number();
    result.osError = error.osError();
    result.hint = error.hint();
    return result;
}

UploadOutcome imageOutcome(ImageReader::Error error, const ImageProblem &problem)
{
    using Kind = UploadOutcome::Kind;
    UploadOutcome result;
    switch (error) {
    case ImageReader::Error::None:
    case ImageReader::Error::ReadFailed:
        result = outcome(Kind::FileReadFailed);
        break;
    case ImageReader::Error::NoFileName:
        result = outcome(Kind::NoFileName);
        break;
    case ImageReader::Error::OpenFailed:
    case ImageReader::Error::NotAFile:
        result = outcome(Kind::FileOpenFailed);
        break;
    case ImageReader::Error::TooLarge:
        result = outcome(Kind::FileTooLarge);
        break;
    }
    result.image = problem;
    return result;
}

} // namespace

// Everything one run holds; destroying it gives it all back, whichever way the run ended.
struct UploadRun::Session {
    Session(const ImagePath &p, UploadLink &l) : path(p), link(l) {}
    ~Session()
    {
        try {
            closeLink();
        } catch (...) {
            // Already on the way out with an outcome (or being destroyed): nothing to report to.
        }
    }
    Session(const Session &) = delete;
    Session &operator=(const Session &) = delete;

    // Detaches the run from the link and closes it once; may throw EComPort 5.
    void closeLink()
    {
        for (const QMetaObject::Connection &c : std::as_const(connections))
            QObject::disconnect(c);
        connections.clear();
        if (linkOpen) {
            linkOpen = false;
            link.close();
        }
    }

    const ImagePath path;
    UploadLink &link;
    ImageReader reader;
    QByteArray image; // what is sent: the file as it was read, once
    bool linkOpen = false;
    QList<QMetaObject::Connection> connections;

    UploadFrame frame;
    int64_t blockOffset = 0;
    bool firstAttempt = true;
    // When the frame's first attempt started, and when the frame first failed (-1: not yet).
    qint64 frameStartMs = 0;
    qint64 firstFailureMs = -1;
    // When Timer1 started for this frame (-1: not yet); its ticks fall due from there.
    qint64 tickStartMs = -1;
    // The attempt on the line: when its write started, and whether a tick fell due within its
    // own time already.
    qint64 attemptStartMs = 0;
    bool attemptTicked = false;
    // Answers owed by attempts of the current frame whose write went out whole, oldest first:
    // the time each write finished. The device answers every frame it takes, late or not.
    std::deque<qint64> owed;
    // A right answer to an earlier attempt came while a resend was being written: the device
    // has the frame, and the frame is through once that write ends.
    bool rightDuringWrite = false;
    // Bytes other than the right answer this soon after it are what came with it, not answers.
    qint64 answerNoiseUntilMs = -1;
    // Bytes read during a write that came after the owed answers, late enough to be the answer
    // to the attempt being written (a write reported a little after the device had it): they
    // are looked at once the write is done.
    QByteArray held;
    // An attempt of this frame met no answer within its wait (which may still come), and how
    // long hearing out such answers may take once the frame is through.
    bool answerTimedOut = false;
    qint64 absorbUntilMs = 0;
    // A byte other than the right answer was counted as an answer of this frame. It may have
    // been noise, in which case an answer taken as in may still be on its way: the count of owed
    // answers cannot be trusted to say when the line has gone quiet.
    bool countUncertain = false;
    // What late answers have taught: the answer wait for the rest of the upload.
    qint64 learnedWaitMs = 0;
    // Answers an earlier frame still owed when the run stopped waiting for them, and that
    // frame's right answer: such a byte arriving later is known for what it is.
    int staleAnswers = 0;
    uint8_t staleAck = 0;
    qint64 staleNoiseUntilMs = -1;

    void learnDelay(qint64 delayMs, int marginMs)
    {
        learnedWaitMs = std::max(learnedWaitMs,
                                 std::min<qint64>(delayMs + marginMs, UploadRun::kMaxAnswerWaitMs));
    }
};

UploadRun::UploadRun(QObject *parent, std::unique_ptr<RunClock> clock)
    : QObject(parent), m_clock(clock ? std::move(clock) : std::make_unique<QtRunClock>())
{
    m_clock->timeout = [this](Timer timer) { onTimeout(timer); };
}

UploadRun::~UploadRun()
{
    // The session closes the link; the clock must not call back into a run being destroyed.
    m_clock->timeout = nullptr;
}

qint64 UploadRun::answerWaitMs(const UploadLink &link) const
{
    const qint64 lineUs = std::max<qint64>(link.byteTimeUs(), 0) * kFrameSize;
    const qint64 base = (lineUs + 999) / 1000 + m_answerMarginMs;
    return m_session ? std::max(base, m_session->learnedWaitMs) : base;
}

bool UploadRun::start(const ImagePath &image, UploadLink &link)
{
    if (isRunning())
        return false;
    m_session = std::make_unique<Session>(image, link);
    m_state = State::Starting;
    ++m_generation;
    m_timerTicks = 0;
    m_counters = {};
    m_snapshot = {};
    m_clock->start(Timer::Step, 0);
    return true;
}

void UploadRun::cancel()
{
    if (isRunning())
        finish(outcome(UploadOutcome::Kind::Cancelled));
}

void UploadRun::onTimeout(Timer timer)
{
    if (!isRunning())
        return;
    switch (timer) {
    case Timer::Tick:
        return onTick();
    case Timer::Step:
        if (m_state == State::Starting)
            return begin();
        if (m_state == State::Stepping)
            return stepBlocks();
        return;
    case Timer::Write:
        return onWriteTimeout();
    case Timer::Wait:
        return onWaitTimeout();
    }
}

void UploadRun::begin()
{
    Session &s = *m_session;
    m_state = State::ReadingImage;
    s.connections = {
        connect(&s.reader, &ImageReader::progress, this, &UploadRun::imageReadProgress),
        connect(&s.reader, &ImageReader::finished, this, &UploadRun::onImageRead),
    };
    if (!s.reader.start(s.path))
        finish(outcome(UploadOutcome::Kind::FileReadFailed));
}

void UploadRun::onImageRead(ImageReader::Error error)
{
    if (m_state != State::ReadingImage)
        return;
    Session &s = *m_session;
    s.closeLink(); // the reader's connections; the link is not open yet
    if (error != ImageReader::Error::None)
        return finish(imageOutcome(error, s.reader.problem()));
    s.image = s.reader.image();
    m_snapshot.size = s.image.size();
    m_snapshot.sha256 = QCryptographicHash::hash(s.image, QCryptographicHash::Sha256);
    if (exceedsAddressRange(s.image.size()))
        return finish(outcome(UploadOutcome::Kind::FileTooLarge));

    const int64_t blocks = wholeBlocks(s.image.size());
    m_counters.blocksTotal = blocks;
    for (int64_t i = 0; i < blocks; ++i) {
        const int64_t offset = i * kBlockSize;
        if (scanBlock(int32_t(offset), s.image.constData() + offset).send)
            ++m_counters.framesToSend;
    }
    const quint64 generation = m_generation;
    emit imageTaken(s.image);
    if (stillCurrent(generation))
        openLink();
}

void UploadRun::openLink()
{
    Session &s = *m_session;
    try {
        s.link.open();
    } catch (const EComPort &error) {
        return finishPortError(error);
    }
    s.linkOpen = true;
    s.connections = {
        connect(&s.link, &UploadLink::writeFinished, this, &UploadRun::onWriteFinished),
        connect(&s.link, &UploadLink::readyRead, this, &UploadRun::onReadyRead),
        connect(&s.link, &UploadLink::linkError, this, &UploadRun::onLinkError),
    };

    m_state = State::Stepping;
    const quint64 generation = m_generation;
    emit countersChanged();
    if (stillCurrent(generation))
        stepBlocks();
}

void UploadRun::stepBlocks()
{
    const quint64 generation = m_generation;
    for (int pass = 0; pass < kBlocksPerPass; ++pass) {
        Session &s = *m_session;
        if (s.blockOffset + kBlockSize > s.image.size()) {
            // End of the image; a ragged tail is never sent.
            setProgress(qint32(s.blockOffset));
            if (stillCurrent(generation))
                sendEndMarker();
            return;
        }

        s.frame.setBlock(int32_t(s.blockOffset), s.image.constData() + s.blockOffset);
        setPosition(QLatin1Char('$') + QString::fromLatin1(s.frame.addressText()));
        if (!stillCurrent(generation))
            return;
        if (!s.frame.isZeroBlock()) {
            m_timerTicks = 0;
            s.firstAttempt = true;
            s.frameStartMs = m_clock->nowMs();
            s.firstFailureMs = -1;
            s.tickStartMs = -1;
            s.answerTimedOut = false;
            s.countUncertain = false;
            s.owed.clear();
            s.rightDuringWrite = false;
            s.answerNoiseUntilMs = -1;
            s.held.clear();
            sendFrame();
            return;
        }
        ++m_counters.blocksDone;
        setProgress(qint32(s.blockOffset));
        if (!stillCurrent(generation))
            return;
        s.blockOffset += kBlockSize;
    }
    m_clock->start(Timer::Step, 0);
}

void UploadRun::sendFrame()
{
    Session &s = *m_session;
    m_state = State::Writing;
    ++m_counters.attempts;
    if (!s.firstAttempt)
        ++m_counters.resends;
    s.firstAttempt = false;
    s.attemptStartMs = m_clock->nowMs();
    s.attemptTicked = false;
    try {
        // Answers owed by earlier attempts are counted, not dropped: only bytes beyond them (a
        // stray byte, the tail of a garbled answer) are noise here.
        if (s.owed.empty())
            s.link.discardInput();
        m_clock->start(Timer::Write, s.link.writeLimitMs(kFrameSize));
        // A write still going at the end of the attempt's own time is held back (flow control,
        // an XOFF the device sent as its answer): that is the frame's failure, and the retry
        // clock starts counting towards the give-up while the write limit is still far off.
        m_clock->start(Timer::Wait, attemptOwnTimeMs());
        s.link.startWrite(s.frame.toByteArray());
    } catch (const EComPort &error) {
        return finishPortError(error);
    }
    emit countersChanged();
}

void UploadRun::onWriteFinished(qint64 bytes)
{
    if (m_state != State::Writing && m_state != State::WritingEnd)
        return;
    Session &s = *m_session;
    m_clock->stop(Timer::Write);
    m_counters.bytesSent += std::max<qint64>(bytes, 0);

    if (m_state == State::WritingEnd) {
        // A lost end marker leaves the device waiting: that is no success.
        if (bytes < 1)
            return finish(communicationError());
        // A frame at 0xFF0000 or above also starts with 0xFF: the device knows the end marker
        // only by the pause after it, so nothing may follow on this line for a while, not even
        // the next upload's first frame.
        m_state = State::QuietAfterEnd;
        const qint64 charsMs = (kQuietAfterEndChars * s.link.byteTimeUs() + 999) / 1000;
        m_clock->start(Timer::Wait, std::max<qint64>(kQuietAfterEndMs, charsMs));
        return;
    }
    if (bytes < kFrameSize) // the device drops a partial frame without an answer
        return s.rightDuringWrite ? frameDone() : attemptFailed();

    s.owed.push_back(m_clock->nowMs());
    m_state = State::AwaitingAnswer;
    m_clock->start(Timer::Wait, answerWaitMs(s.link));
    // Answers may have come in while the write was still being reported.
    takeAnswers();
}

void UploadRun::onReadyRead()
{
    if (m_state == State::Writing || m_state == State::AwaitingAnswer ||
        m_state == State::Absorbing)
        takeAnswers();
}

bool UploadRun::attemptMayBeThrough(qint64 nowMs) const
{
    const qint64 lineMs = std::max<qint64>(m_session->link.lineTimeUs(kFrameSize), 0) / 1000;
    return nowMs - m_session->attemptStartMs >= lineMs;
}

void UploadRun::takeAnswers()
{
    Session &s = *m_session;
    QByteArray received = std::exchange(s.held, QByteArray());
    try {
        const QByteArray arrived = s.link.readAll();
        m_counters.bytesReceived += arrived.size();
        received += arrived;
    } catch (const EComPort &error) {
        return finishPortError(error);
    }

    // Each byte answers the oldest attempt still owed one; bytes beyond the owed answers are
    // noise. Every attempt carries the same frame, so a right answer to any of them means the
    // device has it. While a resend is being written, only the earlier attempts can be answered:
    // the attempt on the line is not owed yet.
    const bool writing = m_state == State::Writing;
    const qint64 now = m_clock->nowMs();
    bool right = false;
    for (qsizetype i = 0; i < received.size(); ++i) {
        const char byte = received.at(i);
        if (now < s.staleNoiseUntilMs)
            break; // what came with a stale answer is its noise, not this frame's answer
        if (s.staleAnswers > 0 && uint8_t(byte) == s.staleAck) {
            // The right answer to an earlier frame's resend, later than it was waited for. (Should
            // this frame's own answer be the same byte, it costs a resend, never a frame taken
            // for answered that was not.) Bytes right behind it belong to it as well.
            --s.staleAnswers;
            ++m_counters.lateAnswers;
            s.staleNoiseUntilMs = now + noiseWindowMs();
            break;
        }
        const bool isAck = uint8_t(byte) == s.frame.expectedAck();
        if (now < s.answerNoiseUntilMs && !isAck)
            continue; // came with the right answer: noise, or a garbled answer that is not needed
        if (s.owed.empty()) {
            // Beyond the owed answers during a write: noise while the frame cannot have reached
            // the device whole yet, else perhaps the answer to the attempt being written.
            if (writing && attemptMayBeThrough(now))
                s.held = received.mid(i);
            break;
        }
        const qint64 delay = now - s.owed.front();
        s.owed.pop_front();
        if (m_state != State::AwaitingAnswer || !s.owed.empty() || delay > answerWaitMs(s.link)) {
            // An answer to an attempt already given up: the device is slower than the wait.
            // Wait as long for the rest of the upload, so one stall costs one resend.
            ++m_counters.lateAnswers;
            s.learnDelay(delay, m_answerMarginMs);
        }
        if (isAck) {
            right = true;
            s.answerNoiseUntilMs = now + noiseWindowMs();
        } else {
            s.countUncertain = true;
        }
    }

    if (writing) {
        // The write goes on: a partial frame would be taken for the start of the next one.
        s.rightDuringWrite = s.rightDuringWrite || right;
        return;
    }
    if (m_state == State::Absorbing) {
        // Hear the line out until every owed answer has come and the line has then been quiet
        // for an answer's wait: bytes beyond the owed answers (noise that came with one of them)
        // must not end the wait early.
        if (!received.isEmpty())
            m_clock->start(Timer::Wait, absorbWaitMs());
        return;
    }
    if (right || s.rightDuringWrite)
        return frameDone();
    if (!received.isEmpty() && s.owed.empty()) {
        // The answer to the latest attempt was wrong.
        m_clock->stop(Timer::Wait);
        attemptFailed();
    }
}

void UploadRun::onWriteTimeout()
{
    if (m_state != State::Writing && m_state != State::WritingEnd)
        return;
    m_session->link.abortWrite();
    if (m_state == State::WritingEnd)
        return finish(communicationError());
    if (m_session->rightDuringWrite)
        return frameDone();
    attemptFailed();
}

void UploadRun::onWaitTimeout()
{
    switch (m_state) {
    case State::Writing:
        ++m_counters.stalls;
        startTimer1();
        return;
    case State::AwaitingAnswer:
        // No answer counts like a wrong one; the answer stays owed.
        ++m_counters.stalls;
        m_session->answerTimedOut = true;
        return attemptFailed();
    case State::Absorbing: {
        // Owed answers that have not come by now are lost, or later than ever: wait longer from
        // now on, and know them if they still come.
        Session &s = *m_session;
        if (!s.owed.empty()) {
            s.learnDelay(m_clock->nowMs() - s.owed.front(), m_answerMarginMs);
            s.staleAnswers += int(s.owed.size());
            s.staleAck = s.frame.expectedAck();
            s.owed.clear();
        }
        return nextFrame();
    }
    case State::QuietAfterEnd:
        return finish(outcome(UploadOutcome::Kind::Success));
    default:
        return;
    }
}

qint64 UploadRun::noiseWindowMs() const
{
    return std::max<qint64>(kStaleNoiseMs,
                            (kStaleNoiseChars * m_session->link.byteTimeUs() + 999) / 1000);
}

qint64 UploadRun::attemptOwnTimeMs() const
{
    const qint64 lineUs = std::max<qint64>(m_session->link.byteTimeUs(), 0) * kFrameSize;
    return (lineUs + 999) / 1000 + m_answerMarginMs;
}

bool UploadRun::withinAttemptTime() const
{
    if (m_state != State::Writing && m_state != State::AwaitingAnswer)
        return false;
    return m_clock->nowMs() - m_session->attemptStartMs < attemptOwnTimeMs();
}

void UploadRun::Timer1Timer()
{
    if (m_session && (m_state == State::Writing || m_state == State::AwaitingAnswer) &&
        !tickCounts(m_clock->nowMs() - m_session->attemptStartMs, attemptOwnTimeMs(),
                    m_session->attemptTicked))
        return;
    ++m_timerTicks;
}

void UploadRun::startTimer1()
{
    if (m_clock->isActive(Timer::Tick))
        return;
    m_clock->start(Timer::Tick, m_tickIntervalMs);
    m_session->tickStartMs = m_clock->nowMs();
}

void UploadRun::onTick()
{
    Timer1Timer();
    // An attempt past its own time (a write that flow control holds back, a wait stretched by
    // late answers) does not hold up the give-up.
    if (m_timerTicks >= kGiveUpTicks &&
        (m_state == State::Writing || m_state == State::AwaitingAnswer) && !withinAttemptTime()) {
        if (m_state == State::Writing) {
            m_session->link.abortWrite();
            if (m_session->rightDuringWrite)
                return frameDone();
        }
        giveUp();
    }
}

void UploadRun::attemptFailed()
{
    if (m_session->firstFailureMs < 0)
        m_session->firstFailureMs = m_clock->nowMs();
    // Timer1 starts at the frame's first failed attempt and runs until the frame ends.
    startTimer1();
    if (m_timerTicks >= kGiveUpTicks)
        return giveUp();
    sendFrame();
}

void UploadRun::noteFrameWait()
{
    m_counters.longestAnswerWaitMs =
        std::max(m_counters.longestAnswerWaitMs, m_clock->nowMs() - m_session->frameStartMs);
}

void UploadRun::giveUp()
{
    m_clock->stop(Timer::Tick);
    noteFrameWait();
    const quint64 generation = m_generation;
    setProgress(qint32(m_session->blockOffset));
    if (stillCurrent(generation))
        finish(communicationError());
}

UploadOutcome UploadRun::communicationError() const
{
    UploadOutcome result = outcome(UploadOutcome::Kind::CommunicationError);
    using Silence = UploadOutcome::Silence;
    if (m_counters.framesSent > 0)
        result.silence = Silence::StoppedMidway;
    else if (m_counters.bytesReceived > 0)
        result.silence = Silence::NeverRight;
    else
        result.silence = Silence::NoAnswer;
    return result;
}

AnswerWait UploadRun::answerWait() const
{
    if (!m_session || (m_state != State::Writing && m_state != State::AwaitingAnswer))
        return {};
    const Session &s = *m_session;
    return {m_clock->nowMs() - s.frameStartMs, giveUpAtMs() - s.frameStartMs};
}

qint64 UploadRun::giveUpAtMs() const
{
    // Timer1's ticks, counted by the rule above, against attempts that each take their whole
    // time: the write on the line, then the answer wait. The attempts follow one another from the
    // frame's first failure (as the run sends them), so that the moment stays put while the
    // device stays silent.
    const Session &s = *m_session;
    const qint64 writeMs = (std::max<qint64>(s.link.lineTimeUs(kFrameSize), 0) + 999) / 1000;
    const qint64 attemptMs = std::max<qint64>(writeMs + answerWaitMs(s.link), 1);
    const qint64 ownMs = attemptOwnTimeMs();
    const qint64 tickMs = std::max(m_tickIntervalMs, 1);
    const qint64 failedAt = s.firstFailureMs >= 0 ? s.firstFailureMs : s.frameStartMs + attemptMs;
    const qint64 ticksFrom = s.tickStartMs >= 0 ? s.tickStartMs : failedAt;

    int ticks = 0;
    qint64 attempt = 0; // since the first failure
    bool attemptTicked = false;
    for (qint64 k = 1;;) {
        const qint64 tickAt = ticksFrom + k * tickMs;
        // An attempt that ends as a tick falls due ends first; the tick is the next attempt's.
        const qint64 attemptEnd = failedAt + (attempt + 1) * attemptMs;
        if (attemptEnd <= tickAt) {
            if (ticks >= kGiveUpTicks)
                return attemptEnd; // the failed attempt finds the count reached
            attempt = (tickAt - failedAt) / attemptMs;
            attemptTicked = false;
        }
        const qint64 attemptStart = failedAt + attempt * attemptMs;
        // A tick before the first failure (a write held back from the start) is beyond any
        // attempt's own time.
        const qint64 since = tickAt >= attemptStart ? tickAt - attemptStart : ownMs;
        if (tickCounts(since, ownMs, attemptTicked))
            ++ticks;
        if (since >= ownMs) {
            if (ticks >= kGiveUpTicks)
                return tickAt; // past the attempt's own time the tick itself gives up
            ++k;
        } else {
            // The rest of this attempt's own time merges: on to its first tick beyond.
            k = std::max(k + 1, ceilDiv(attemptStart + ownMs - ticksFrom, tickMs));
        }
    }
}

void UploadRun::frameDone()
{
    // A right answer completes its frame, whatever the tick count says by now.
    Session &s = *m_session;
    m_clock->stop(Timer::Tick);
    m_clock->stop(Timer::Wait);
    noteFrameWait();
    ++m_counters.framesSent;
    ++m_counters.blocksDone;
    const quint64 generation = m_generation;
    setProgress(qint32(s.blockOffset));
    if (!stillCurrent(generation))
        return;
    if (!s.answerTimedOut)
        return nextFrame();
    // An attempt of this frame went unanswered in time, so its answer may still be on the way:
    // hear the device out before the next frame, or its answers would be taken for that frame's.
    // However the line behaves, this ends within the longest answer wait.
    m_state = State::Absorbing;
    s.absorbUntilMs = m_clock->nowMs() + kMaxAnswerWaitMs;
    m_clock->start(Timer::Wait, absorbWaitMs());
}

qint64 UploadRun::absorbWaitMs() const
{
    // While answers are owed, as long as the longest answer may take; once every owed answer is
    // in as a right one, quiet for as long as noise that came with an answer follows it. Never
    // past the deadline of hearing out. When a byte that may have been noise was counted as an
    // answer, nothing says the owed answers are in: the whole deadline.
    const Session &s = *m_session;
    const qint64 left = s.absorbUntilMs - m_clock->nowMs();
    return s.owed.empty() && !s.countUncertain ? std::min(noiseWindowMs(), left) : left;
}

void UploadRun::nextFrame()
{
    m_clock->stop(Timer::Wait);
    m_state = State::Stepping;
    m_session->blockOffset += kBlockSize;
    stepBlocks();
}

void UploadRun::sendEndMarker()
{
    m_state = State::WritingEnd;
    try {
        m_session->link.discardInput();
        m_clock->start(Timer::Write, m_session->link.writeLimitMs(1));
        m_session->link.startWrite(QByteArray(1, char(kEndMarker)));
    } catch (const EComPort &error) {
        finishPortError(error);
    }
}

void UploadRun::onLinkError(int number, int osError, const PortHint &hint)
{
    if (!isRunning())
        return;
    // The end marker is out and its time on the line has passed: a device that hangs up now
    // (the simulator ending its session, a device restarting after the update) has seen it, and
    // nothing more can follow it on this line.
    if (m_state == State::QuietAfterEnd)
        return finish(outcome(UploadOutcome::Kind::Success));
    finishPortError(EComPort(number, osError, hint));
}

void UploadRun::finishPortError(const EComPort &error)
{
    finish(portOutcome(error));
}

void UploadRun::finish(UploadOutcome result)
{
    if (!isRunning())
        return;
    for (int i = 0; i < RunClock::kTimerCount; ++i)
        m_clock->stop(Timer(i));
    try {
        m_session->closeLink();
    } catch (const EComPort &error) {
        // The port may still be open: say so, unless a port error already ended the run.
        if (result.kind != UploadOutcome::Kind::PortError)
            result = portOutcome(error);
    }
    m_session.reset();
    m_state = State::Idle;
    ++m_generation;
    emit finished(result);
}

void UploadRun::setPosition(const QString &text)
{
    m_positionText = text;
    emit positionChanged(text);
}

void UploadRun::setProgress(qint32 offset)
{
    m_progress = offset;
    const quint64 generation = m_generation;
    emit progressChanged(offset);
    if (stillCurrent(generation))
        emit countersChanged();
}

} // namespace upload
