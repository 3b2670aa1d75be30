/*
 * Plays the upload's link from a script, without a port. startWrite() records the data, asks the
 * script for a step and queues the write's end; that end in turn queues the device's answer, which
 * lands in m_input for readAll(). All deliveries go through later(), which ties them to the
 * session they were queued in, while m_pendingWrite tells whether the write they belong to is
 * still wanted.
 */
#include "fakelink.h"

#include "serial/ecomport.h"
#include "upload/uploadframe.h"
#include "virtualclock.h"

#include <QMetaObject>
#include <QTimer>
#include <numeric>

namespace {

// The sum modulo 256, each char taken as unsigned first: bytes 0xFF and 0x02 add up to 257 and
// give 1.
uint8_t checksum(const QByteArray &data)
{
    return uint8_t(std::accumulate(data.begin(), data.end(), 0u,
                                   [](unsigned sum, char c) { return sum + uint8_t(c); }));
}

} // namespace

FakeLink::FakeLink(QObject *parent) : upload::UploadLink(parent) {}

bool FakeLink::endMarkerWritten() const
{
    return writes.contains(QByteArray(1, char(upload::kEndMarker)));
}

void FakeLink::later(std::function<void()> what, qint64 delayMs)
{
    // open() and close() both change the session number, so a delivery queued before a close stays
    // dropped even when the link is open again by the time it runs.
    const int session = m_session;
    auto guarded = [this, session, what = std::move(what)] {
        if (m_open && session == m_session)
            what();
    };
    if (clock)
        clock->schedule(delayMs, std::move(guarded));
    else if (delayMs > 0)
        QTimer::singleShot(delayMs, this, std::move(guarded));
    else
        QMetaObject::invokeMethod(this, std::move(guarded), Qt::QueuedConnection);
}

void FakeLink::open()
{
    if (m_open)
        return;
    if (openError)
        throw EComPort(openError, 2);
    ++opens;
    ++m_session;
    m_open = true;
}

void FakeLink::close()
{
    if (!m_open)
        return;
    if (closeError) {
        // Cleared before the throw, so the next close() succeeds. This failed one leaves the link
        // open and its queued deliveries valid.
        const int number = std::exchange(closeError, 0);
        throw EComPort(number, 22);
    }
    ++closes;
    ++m_session; // drops everything still queued for the closed session
    m_open = false;
    m_pendingWrite = -1;
    m_readFails = false;
    m_input.clear();
}

void FakeLink::startWrite(const QByteArray &data)
{
    const int index = int(writes.size());
    writes.append(data);
    if (onWrite)
        onWrite(index);
    const Step step = script ? script(index, data) : Step{};
    if (step.throwOnWrite)
        throw EComPort(CError_WriteFailed, 5);
    // Set only after the throw above: a write that throws is recorded in `writes` but is never
    // pending.
    m_pendingWrite = index;

    if (step.asyncError) {
        later(
            [this, index, number = step.asyncError] {
                if (m_pendingWrite != index)
                    return; // aborted meanwhile
                m_pendingWrite = -1;
                emit linkError(number, 5, PortHint());
            },
            step.writeDelayMs);
        return;
    }
    if (step.write == Write::Never)
        return;
    // Half, rounded down: 5 bytes report 2.
    const qint64 count = step.write == Write::Short ? data.size() / 2 : data.size();

    // The device answers whole frames only.
    QByteArray answer;
    if (data.size() == upload::kFrameSize && step.write == Write::Finish) {
        const uint8_t right = checksum(data);
        switch (step.answer) {
        case Answer::Right:
            answer = QByteArray(1, char(right));
            break;
        case Answer::Wrong:
            answer = QByteArray(1, char(right + 1));
            break;
        case Answer::Garbage:
            // The XOR flips some bits whatever the checksum is, so the first byte is never right.
            // The length is given because the extra bytes start with a NUL.
            answer = QByteArray(1, char(right ^ 0x5A)) + QByteArray("\x00\xFF\x13", 3);
            break;
        case Answer::RightPlusExtra:
            answer = QByteArray(1, char(right)) + QByteArray(1, char(right + 1)) + QByteArray(1, 0);
            break;
        case Answer::Silent:
            break;
        }
    }
    later(
        [this, index, count, answer, step] {
            if (m_pendingWrite != index)
                return; // aborted meanwhile
            m_pendingWrite = -1;
            // Set on the time line before the write is reported, so that an answer due together
            // with the run's answer wait comes first.
            if (!answer.isEmpty()) {
                // The answer's delay runs from the write's end: with writeDelayMs 20 and
                // answerDelayMs 30 it arrives 50 ms after startWrite().
                later(
                    [this, index, answer, fails = step.throwOnRead] {
                        m_input += answer;
                        m_readFails = fails;
                        if (onAnswer)
                            onAnswer(index, answer);
                        emit readyRead();
                    },
                    step.answerDelayMs);
            }
            emit writeFinished(count);
        },
        step.writeDelayMs);
}

void FakeLink::abortWrite()
{
    ++aborts;
    m_pendingWrite = -1;
}

QByteArray FakeLink::readAll()
{
    // The flag outlasts the throw and discardInput(); the next answer sets it anew and close()
    // clears it.
    if (m_readFails)
        throw EComPort(CError_ReadFailed, 5);
    QByteArray data = std::exchange(m_input, {});
    if (strayAfterRead && !data.isEmpty())
        m_input = QByteArray(1, '\x42');
    return data;
}

void FakeLink::discardInput()
{
    ++discards;
    m_input.clear();
}
