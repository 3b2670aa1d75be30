#include "upload/uploadrun.h"

#include <QFile>
#include <QList>
#include <algorithm>

namespace upload {

namespace {

// Blocks of zeros cost no traffic; after this many in a row the loop lets the event loop in so
// the window stays painted and Cancel gets through.
constexpr int kBlocksPerPass = 256;

UploadOutcome outcome(UploadOutcome::Kind kind, const QString &message)
{
    UploadOutcome result;
    result.kind = kind;
    result.message = message;
    return result;
}

UploadOutcome fileOutcome(UploadOutcome::Kind kind, const QString &message, const QFile &file)
{
    // The OS reason goes on a line of its own under the tool's text.
    return outcome(kind, message + QLatin1Char('\n') + file.errorString());
}

UploadOutcome portOutcome(const EComPort &error)
{
    UploadOutcome result = outcome(UploadOutcome::Kind::PortError, error.message());
    result.errorNumber = error.number();
    result.osError = error.osError();
    result.hint = error.hint();
    return result;
}

} // namespace

// Everything one run holds; destroying it gives it all back, whichever way the run ended.
struct UploadRun::Session {
    Session(const QString &name, UploadLink &l) : fileName(name), link(l) {}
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

    const QString fileName;
    UploadLink &link;
    QFile file;
    bool linkOpen = false;
    QList<QMetaObject::Connection> connections;
    UploadFrame frame;
    int64_t blockOffset = 0;
    bool firstAttempt = true;
};

UploadRun::UploadRun(QObject *parent) : QObject(parent)
{
    m_timer1.setInterval(kTickIntervalMs);
    connect(&m_timer1, &QTimer::timeout, this, &UploadRun::Timer1Timer);

    m_stepTimer.setSingleShot(true);
    m_stepTimer.setInterval(0);
    connect(&m_stepTimer, &QTimer::timeout, this, &UploadRun::step);

    m_writeTimer.setSingleShot(true);
    connect(&m_writeTimer, &QTimer::timeout, this, &UploadRun::onWriteTimeout);

    m_answerTimer.setSingleShot(true);
    connect(&m_answerTimer, &QTimer::timeout, this, &UploadRun::onAnswerTimeout);
}

UploadRun::~UploadRun() = default;

void UploadRun::setTickInterval(int ms)
{
    m_timer1.setInterval(ms);
}

qint64 UploadRun::answerWaitMs(const UploadLink &link) const
{
    const qint64 lineUs = std::max<qint64>(link.byteTimeUs(), 0) * kFrameSize;
    return (lineUs + 999) / 1000 + m_answerMarginMs;
}

bool UploadRun::start(const QString &fileName, UploadLink &link)
{
    if (isRunning())
        return false;
    m_session = std::make_unique<Session>(fileName, link);
    m_state = State::Starting;
    ++m_generation;
    m_timerTicks = 0;
    m_counters = {};
    m_stepTimer.start();
    return true;
}

void UploadRun::cancel()
{
    if (isRunning())
        finish(outcome(UploadOutcome::Kind::Cancelled, kCancelledText));
}

void UploadRun::step()
{
    if (m_state == State::Starting)
        begin();
    else if (m_state == State::Reading)
        readBlocks();
}

void UploadRun::begin()
{
    using Kind = UploadOutcome::Kind;
    Session &s = *m_session;
    if (s.fileName.isEmpty())
        return finish(outcome(Kind::NoFileName, kNoFileText));

    s.file.setFileName(s.fileName);
    if (!s.file.open(QIODevice::ReadOnly))
        return finish(fileOutcome(Kind::FileOpenFailed, kOpenFailedText, s.file));
    if (exceedsAddressRange(s.file.size()))
        return finish(outcome(Kind::FileTooLarge, kTooLargeText));

    // One pass over the file before the port is touched: it counts the frames for the progress
    // line and finds an unreadable file (or one that reads past 16 MiB although its size said
    // otherwise, like a device node) while nothing has been sent yet.
    char block[kBlockSize];
    for (int64_t offset = 0;; offset += kBlockSize) {
        const qint64 got = s.file.read(block, kBlockSize);
        if (got < 0)
            return finish(fileOutcome(Kind::FileReadFailed, kReadFailedText, s.file));
        if (got < kBlockSize)
            break;
        if (offset >= kAddressLimit)
            return finish(outcome(Kind::FileTooLarge, kTooLargeText));
        ++m_counters.blocksTotal;
        if (scanBlock(int32_t(offset), block).send)
            ++m_counters.framesToSend;
    }
    if (!s.file.seek(0))
        return finish(fileOutcome(Kind::FileReadFailed, kReadFailedText, s.file));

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

    m_state = State::Reading;
    const quint64 generation = m_generation;
    emit countersChanged();
    if (stillCurrent(generation))
        readBlocks();
}

void UploadRun::readBlocks()
{
    using Kind = UploadOutcome::Kind;
    const quint64 generation = m_generation;
    char block[kBlockSize];
    for (int pass = 0; pass < kBlocksPerPass; ++pass) {
        Session &s = *m_session;
        const qint64 got = s.file.read(block, kBlockSize);
        if (got < 0)
            return finish(fileOutcome(Kind::FileReadFailed, kReadFailedText, s.file));
        if (got < kBlockSize) {
            // End of file; a ragged tail is never sent.
            setProgress(qint32(s.blockOffset));
            if (stillCurrent(generation))
                sendEndMarker();
            return;
        }
        if (s.blockOffset >= kAddressLimit) // the file grew since it was checked
            return finish(outcome(Kind::FileTooLarge, kTooLargeText));

        s.frame.setBlock(int32_t(s.blockOffset), block);
        setPosition(QLatin1Char('$') + QString::fromLatin1(s.frame.addressText()));
        if (!stillCurrent(generation))
            return;
        if (!s.frame.isZeroBlock()) {
            m_timerTicks = 0;
            s.firstAttempt = true;
            sendFrame();
            return;
        }
        ++m_counters.blocksDone;
        setProgress(qint32(s.blockOffset));
        if (!stillCurrent(generation))
            return;
        s.blockOffset += kBlockSize;
    }
    m_stepTimer.start();
}

void UploadRun::sendFrame()
{
    Session &s = *m_session;
    m_state = State::Writing;
    ++m_counters.attempts;
    if (!s.firstAttempt)
        ++m_counters.resends;
    s.firstAttempt = false;
    try {
        // Whatever arrived since the last answer (a late answer, a stray byte) must not be taken
        // for the answer to this attempt.
        s.link.discardInput();
        m_writeTimer.start(timerMs(s.link.writeLimitMs(kFrameSize)));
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
    m_writeTimer.stop();
    m_counters.bytesSent += std::max<qint64>(bytes, 0);

    if (m_state == State::WritingEnd) {
        // A lost end marker leaves the device waiting: that is no success.
        if (bytes < 1)
            return finish(outcome(UploadOutcome::Kind::CommunicationError, kCommErrorText));
        return finish(outcome(UploadOutcome::Kind::Success, kSuccessText));
    }
    if (bytes < kFrameSize)
        return attemptDone(false);

    m_state = State::AwaitingAnswer;
    m_answerTimer.start(timerMs(answerWaitMs(m_session->link)));
    // The answer may have come in while the write was still being reported.
    takeAnswer();
}

void UploadRun::onReadyRead()
{
    // Bytes arriving during a write stay buffered: they are looked at once the write is done.
    if (m_state == State::AwaitingAnswer)
        takeAnswer();
}

void UploadRun::takeAnswer()
{
    QByteArray received;
    try {
        received = m_session->link.readAll();
    } catch (const EComPort &error) {
        return finishPortError(error);
    }
    if (received.isEmpty())
        return;
    // Exactly one byte is the answer; anything after it in the same read is noise.
    m_answerTimer.stop();
    attemptDone(uint8_t(received.at(0)) == m_session->frame.expectedAck());
}

void UploadRun::onWriteTimeout()
{
    if (m_state != State::Writing && m_state != State::WritingEnd)
        return;
    m_session->link.abortWrite();
    if (m_state == State::WritingEnd)
        return finish(outcome(UploadOutcome::Kind::CommunicationError, kCommErrorText));
    attemptDone(false);
}

void UploadRun::onAnswerTimeout()
{
    // No answer counts like a wrong one.
    if (m_state == State::AwaitingAnswer)
        attemptDone(false);
}

void UploadRun::attemptDone(bool right)
{
    // Timer1 starts at the frame's first failed attempt and runs on; the count is looked at after
    // every attempt, the right ones included.
    if (!right && !m_timer1.isActive())
        m_timer1.start();
    if (m_timerTicks >= kGiveUpTicks) {
        m_timer1.stop();
        const quint64 generation = m_generation;
        setProgress(qint32(m_session->blockOffset));
        if (stillCurrent(generation))
            finish(outcome(UploadOutcome::Kind::CommunicationError, kCommErrorText));
        return;
    }
    if (right)
        frameDone();
    else
        sendFrame();
}

void UploadRun::frameDone()
{
    m_timer1.stop();
    ++m_counters.framesSent;
    ++m_counters.blocksDone;
    m_state = State::Reading;
    const quint64 generation = m_generation;
    setProgress(qint32(m_session->blockOffset));
    if (!stillCurrent(generation))
        return;
    m_session->blockOffset += kBlockSize;
    readBlocks();
}

void UploadRun::sendEndMarker()
{
    m_state = State::WritingEnd;
    try {
        m_writeTimer.start(timerMs(m_session->link.writeLimitMs(1)));
        m_session->link.startWrite(QByteArray(1, char(kEndMarker)));
    } catch (const EComPort &error) {
        finishPortError(error);
    }
}

void UploadRun::onLinkError(int number, int osError, const QString &hint)
{
    if (isRunning())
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
    m_timer1.stop();
    m_stepTimer.stop();
    m_writeTimer.stop();
    m_answerTimer.stop();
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
