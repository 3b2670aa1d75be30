/*
 * Acts as a winline driver in memory, with a shared Script that both steers it and records what
 * was done. startRead() and startWrite() each remember one pending transfer, which ends at once or
 * later through arriving bytes, a cancel, a purge or an unplug. The result is set immediately, but
 * onDone always follows from the event loop, never inside the call that ended the transfer. A
 * whole frame written without error can set off the device's checksum answer or the unplugging.
 */
#include "scripteddriver.h"

#include "upload/uploadframe.h"

#include <QThread>
#include <QTimer>

using winline::Error;
namespace win = winline::win;

// The driver ends a transfer through end(); the transfer itself starts nothing. The driver's
// m_read and m_write only borrow it, so its owner has to keep it until it has ended, or hand it to
// abandon().
class ScriptedDriver::ScriptedTransfer final : public winline::Transfer {
public:
    explicit ScriptedTransfer(std::shared_ptr<Script> script) : m_script(std::move(script)) {}
    ~ScriptedTransfer() override { *alive = false; }

    Result result() override { return {done, error, bytes}; }
    bool waitDone(int ms) override
    {
        // Does not wait: the time asked for is recorded and a transfer still held looks like a
        // time-out at once.
        m_script->waits.append(ms);
        return done;
    }

    // A fresh transfer on the same object: what is still queued for the last one is not its end.
    void restart()
    {
        ++generation;
        done = false;
        error = 0;
        bytes = 0;
    }

    // Done now; onDone from the event loop.
    void end(QObject *context, Error e, uint32_t n)
    {
        done = true;
        error = e;
        bytes = n;
        // The callback may run after the transfer is destroyed or restarted. The shared flag
        // outlives the object and is tested first, so that `generation` is read only while the
        // object exists.
        QTimer::singleShot(0, context, [this, flag = alive, gen = generation] {
            if (*flag && gen == generation && onDone)
                onDone();
        });
    }

    std::shared_ptr<Script> m_script;
    std::shared_ptr<bool> alive = std::make_shared<bool>(true);
    quint64 generation = 0;
    // A transfer that was never started counts as finished.
    bool done = true;
    Error error = 0;
    uint32_t bytes = 0;
    uint32_t size = 0;
};

ScriptedDriver::ScriptedDriver(std::shared_ptr<Script> script) : m_script(std::move(script)) {}

ScriptedDriver::~ScriptedDriver() = default;

Error ScriptedDriver::failure(const QString &call) const
{
    // Once the device is gone, its error takes the place of any scripted one in each call that
    // asks here.
    if (m_goneError)
        return m_goneError;
    const auto it = m_script->failing.find(call);
    return it == m_script->failing.end() ? 0 : it->second;
}

void ScriptedDriver::arrive(const QByteArray &bytes)
{
    m_inQueue += bytes;
    if (m_read)
        completeRead();
}

// Needs a pending read. What does not fit stays queued: a read of 4 with 6 bytes waiting takes 4
// and leaves 2 for the next startRead().
void ScriptedDriver::completeRead()
{
    ScriptedTransfer *t = std::exchange(m_read, nullptr);
    m_script->readPending = false;
    const uint32_t n = std::min<uint32_t>(t->size, uint32_t(m_inQueue.size()));
    t->data().replace(0, qsizetype(n), m_inQueue.left(qsizetype(n)));
    m_inQueue.remove(0, qsizetype(n));
    t->end(&m_context, 0, n);
}

void ScriptedDriver::endRead(Error readError, Error goneError)
{
    // Set even with no read pending, so that later calls fail too.
    m_goneError = goneError;
    if (ScriptedTransfer *t = std::exchange(m_read, nullptr)) {
        m_script->readPending = false;
        t->end(&m_context, readError, 0);
    }
}

// Needs a pending write. Only the bytes reported as gone are added to `written`, so an aborted
// write adds none.
void ScriptedDriver::completeWrite(Error error, uint32_t bytes)
{
    ScriptedTransfer *t = std::exchange(m_write, nullptr);
    m_script->writePending = false;
    const QByteArray went = t->data().left(qsizetype(bytes));
    m_script->written += went;
    t->end(&m_context, error, bytes);
    // The count goes up only for whole frames written without error. With unplugAfterFrames 3, the
    // third frame still ends well, but the return below leaves it unanswered and the device goes
    // instead.
    if (error == 0 && went.size() == upload::kFrameSize &&
        ++m_frames == m_script->unplugAfterFrames) {
        QTimer::singleShot(0, &m_context, [this] {
            endRead(m_script->unplugReadError, m_script->unplugGoneError);
        });
        return;
    }
    if (m_script->answerFrames && error == 0 && went.size() == upload::kFrameSize) {
        uint8_t sum = 0;
        for (const char byte : went)
            sum = uint8_t(sum + uint8_t(byte));
        // The device answers a moment later, from the event loop.
        QTimer::singleShot(0, &m_context, [this, sum] { arrive(QByteArray(1, char(sum))); });
    }
}

// Ends a held write as a full success; without one it does nothing.
void ScriptedDriver::releaseHeldWrite()
{
    if (m_write)
        completeWrite(0, uint32_t(m_write->data().size()));
}

Error ScriptedDriver::lock(const QString &)
{
    if (m_script->locked)
        return win::kAccessDenied;
    m_locked = true;
    return 0;
}

void ScriptedDriver::unlock()
{
    m_locked = false;
}

Error ScriptedDriver::open(const QString &devicePath)
{
    m_script->calls.append(QStringLiteral("open:") + devicePath);
    if (const Error e = failure(QStringLiteral("open"))) {
        // A positive count is used up: with 2, two opens fail and the third succeeds. A negative
        // count fails every time, and 0 lets the open through despite the error.
        if (m_script->openFailures != 0) {
            if (m_script->openFailures > 0)
                --m_script->openFailures;
            return e;
        }
    }
    m_open = true;
    ++m_script->handlesOpen;
    return 0;
}

void ScriptedDriver::close()
{
    // A repeated close is neither logged nor counted, so handlesOpen stays equal to the opens not
    // yet closed.
    if (!m_open)
        return;
    m_script->calls.append(QStringLiteral("close"));
    m_open = false;
    --m_script->handlesOpen;
}

Error ScriptedDriver::getState(winline::CommState &state)
{
    if (const Error e = failure(QStringLiteral("getState")))
        return e;
    // The state lives in the script, not in the driver, so what setState() stored is still there
    // after a close and a new open.
    state = m_script->state;
    return 0;
}

Error ScriptedDriver::setState(const winline::CommState &state)
{
    m_script->calls.append(QStringLiteral("setState"));
    if (const Error e = failure(QStringLiteral("setState")))
        return e;
    m_script->state = state;
    return 0;
}

Error ScriptedDriver::getTimeouts(winline::CommTimeouts &timeouts)
{
    if (const Error e = failure(QStringLiteral("getTimeouts")))
        return e;
    timeouts = m_script->timeouts;
    return 0;
}

Error ScriptedDriver::setTimeouts(const winline::CommTimeouts &timeouts)
{
    m_script->calls.append(QStringLiteral("setTimeouts"));
    if (const Error e = failure(QStringLiteral("setTimeouts")))
        return e;
    m_script->timeouts = timeouts;
    return 0;
}

Error ScriptedDriver::setupBuffers(uint32_t, uint32_t)
{
    return failure(QStringLiteral("setupBuffers"));
}

Error ScriptedDriver::status(winline::CommStatus &status)
{
    if (const Error e = failure(QStringLiteral("status")))
        return e;
    status.errors = 0;
    // A claimed count of 0 or more replaces the real one, so the status can disagree with what a
    // read will deliver.
    status.inQueue = m_script->claimedInQueue >= 0 ? uint32_t(m_script->claimedInQueue)
                                                   : uint32_t(m_inQueue.size());
    status.outQueue = 0;
    return 0;
}

Error ScriptedDriver::purge(uint32_t flags)
{
    m_script->calls.append(QStringLiteral("purge:%1").arg(flags));
    if (const Error e = failure(QStringLiteral("purge")))
        return e;
    // A write held forever ignores the abort and stays pending, as it does in cancel().
    if ((flags & winline::kPurgeTxAbort) && m_write &&
        m_script->writes != Script::Writes::HeldForever)
        completeWrite(win::kOperationAborted, 0);
    if ((flags & winline::kPurgeRxAbort) && m_read) {
        ScriptedTransfer *t = std::exchange(m_read, nullptr);
        m_script->readPending = false;
        t->end(&m_context, win::kOperationAborted, 0);
    }
    // Aborting a read keeps the queued bytes; only this flag drops them.
    if (flags & winline::kPurgeRxClear)
        m_inQueue.clear();
    return 0;
}

std::unique_ptr<winline::Transfer> ScriptedDriver::newTransfer()
{
    return std::make_unique<ScriptedTransfer>(m_script);
}

Error ScriptedDriver::startRead(winline::Transfer &transfer, uint32_t size)
{
    if (const Error e = failure(QStringLiteral("startRead")))
        return e;
    // The cast holds only for transfers made by newTransfer().
    auto &t = static_cast<ScriptedTransfer &>(transfer);
    t.restart();
    t.size = size;
    t.data().resize(qsizetype(size));
    m_read = &t;
    m_script->readPending = true;
    ++m_script->readsStarted;
    // Bytes already waiting end the read before this returns. With readsEndEmpty it ends even with
    // nothing queued, as a success of 0 bytes.
    if (!m_inQueue.isEmpty() || m_script->readsEndEmpty)
        completeRead();
    return 0;
}

Error ScriptedDriver::startWrite(winline::Transfer &transfer)
{
    if (const Error e = failure(QStringLiteral("startWrite")))
        return e;
    auto &t = static_cast<ScriptedTransfer &>(transfer);
    t.restart();
    m_write = &t;
    m_script->writePending = true;
    switch (m_script->writes) {
    case Script::Writes::Whole:
        completeWrite(0, uint32_t(t.data().size()));
        break;
    case Script::Writes::Short:
        // A write time-out ends the write as done, with the bytes that went.
        completeWrite(0, std::min(m_script->shortBytes, uint32_t(t.data().size())));
        break;
    // startWrite() itself still returns 0; the error shows only in the transfer's result.
    case Script::Writes::Failing:
        // The driver takes the write and ends it with an error (the device gone, say).
        if (winline::deviceGone(m_script->writeError))
            m_goneError = m_script->writeError; // every later call fails too
        completeWrite(m_script->writeError, 0);
        break;
    // Both stay pending after the return. A cancel or a transmit abort ends the first kind; the
    // second ends only through releaseHeldWrite(), or is given up with abandon().
    case Script::Writes::HeldUntilCancel:
    case Script::Writes::HeldForever:
        break;
    }
    return 0;
}

void ScriptedDriver::cancel(winline::Transfer &transfer)
{
    auto *t = static_cast<ScriptedTransfer *>(&transfer);
    // A transfer that is not pending matches neither pointer, so cancelling one that has ended
    // changes and logs nothing.
    if (t == m_read) {
        m_script->calls.append(QStringLiteral("cancel:read"));
        m_read = nullptr;
        m_script->readPending = false;
        t->end(&m_context, win::kOperationAborted, 0);
    } else if (t == m_write) {
        m_script->calls.append(QStringLiteral("cancel:write"));
        if (m_script->writes != Script::Writes::HeldForever)
            completeWrite(win::kOperationAborted, 0);
    }
}

void ScriptedDriver::abandon(std::unique_ptr<winline::Transfer> transfer)
{
    ++m_script->abandoned;
    // The pointers are cleared so that later bytes or cancels no longer reach this transfer.
    if (transfer.get() == m_read) {
        m_read = nullptr;
        m_script->readPending = false;
    }
    if (transfer.get() == m_write) {
        m_write = nullptr;
        m_script->writePending = false;
    }
    // Kept rather than destroyed, so the object and its buffer stay valid after the owner has let
    // go.
    m_kept.push_back(std::move(transfer));
}

void ScriptedDriver::pause(int ms)
{
    // Only counted, so that retries with pauses between them take no time in a test.
    ++m_script->pauses;
    Q_UNUSED(ms);
}
