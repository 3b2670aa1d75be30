#include "serial/winline.h"

#include <algorithm>
#include <limits>

namespace winline {

bool deviceGone(Error code)
{
    switch (code) {
    case win::kBrokenPipe:
    case win::kBadCommand:
    case win::kGenFailure:
    case win::kDeviceNotConnected:
    case win::kDeviceRemoved:
    case win::kAccessDenied:
    case win::kInvalidHandle:
        return true;
    default:
        return false;
    }
}

bool setLineFields(const ComPortSettings &settings, CommState &state)
{
    static constexpr uint8_t kSizes[] = {5, 6, 7, 8};
    static constexpr uint8_t kStops[] = {0, 1, 2};     // ONESTOPBIT, ONE5STOPBITS, TWOSTOPBITS
    static constexpr uint8_t kDtr[] = {0, 1, 2};       // DTR_CONTROL_DISABLE, _ENABLE, _HANDSHAKE
    static constexpr uint8_t kRts[] = {0, 1, 2, 3};    // RTS_CONTROL_DISABLE, _ENABLE, _HANDSHAKE,
                                                       // _TOGGLE
    const TComFlowControl &flow = settings.FlowControl;
    // Settings come from a file a user can edit: a value beyond the tables is refused, never
    // read past them.
    if (size_t(settings.DataBits) >= std::size(kSizes) || settings.Parity.Bits > prSpace ||
        size_t(settings.StopBits) >= std::size(kStops) ||
        size_t(flow.ControlDTR) >= std::size(kDtr) || size_t(flow.ControlRTS) >= std::size(kRts))
        return false;

    state.baudRate = uint32_t(settings.lineSpeed());
    state.binary = true;
    state.byteSize = kSizes[settings.DataBits];
    state.parity = uint8_t(settings.Parity.Bits); // NOPARITY … SPACEPARITY, in our order
    state.parityCheck = settings.Parity.Check;
    state.errorCharOn = settings.Parity.Replace;
    state.errorChar = settings.Parity.ReplaceChar;
    state.stopBits = kStops[settings.StopBits];

    state.outxCtsFlow = flow.OutCTSFlow;
    state.outxDsrFlow = flow.OutDSRFlow;
    state.dtrControl = kDtr[flow.ControlDTR];
    state.rtsControl = kRts[flow.ControlRTS];
    state.outX = flow.XonXoffOut;
    state.inX = flow.XonXoffIn;
    state.dsrSensitivity = flow.DSRSensitivity;
    state.txContinueOnXoff = flow.TxContinueOnXoff;
    state.xonChar = flow.XonChar;
    state.xoffChar = flow.XoffChar;
    // Flow control holds the far end when the input buffer is three quarters full and lets it go
    // again at a quarter.
    const uint32_t input = uint32_t(std::max(settings.Buffer.InputSize, 16));
    state.xonLim = uint16_t(std::min<uint32_t>(input / 4, 0xFFFF));
    state.xoffLim = uint16_t(std::min<uint32_t>(input / 4, 0xFFFF));

    state.discardNull = settings.DiscardNull;
    state.evtChar = settings.EventChar;
    state.abortOnError = false; // a line error must not stall every later transfer
    return true;
}

CommTimeouts lineTimeouts(const ComPortSettings &settings)
{
    constexpr uint32_t kMax = std::numeric_limits<uint32_t>::max();
    CommTimeouts timeouts;
    timeouts.readInterval = kMax;
    timeouts.readTotalMultiplier = kMax;
    timeouts.readTotalConstant = kReadWaitMs;
    timeouts.writeTotalMultiplier = uint32_t(std::max(settings.Timeouts.WriteTotalMultiplier, 0));
    timeouts.writeTotalConstant = uint32_t(std::max(settings.Timeouts.WriteTotalConstant, 0));
    return timeouts;
}

// ---- The stream -------------------------------------------------------------------------------

Stream::Stream(Driver &driver, QObject *parent) : SerialStream(parent), m_driver(driver)
{
    m_readAgain.setSingleShot(true);
    connect(&m_readAgain, &QTimer::timeout, this, &Stream::startRead);
}

Stream::~Stream()
{
    detach();
}

void Stream::attach()
{
    detach();
    m_attached = true;
    ++m_session;
    m_failed = false;
    m_lastError = 0;
    m_goneError = 0;
    m_quickEmptyReads = 0;
}

void Stream::startReading()
{
    if (!m_reading && !m_readAgain.isActive())
        startRead();
}

void Stream::detach()
{
    m_readAgain.stop();
    if (!m_attached)
        return;
    m_attached = false;
    ++m_session;
    // Both are asked to end at once; then each gets what is left of one bound.
    if (m_reading)
        m_driver.cancel(*m_read);
    if (m_writing)
        m_driver.cancel(*m_write);
    QElapsedTimer clock;
    clock.start();
    if (m_reading)
        endTransfer(m_read, clock);
    if (m_writing)
        endTransfer(m_write, clock);
    m_reading = false;
    m_writing = false;
    m_received.clear();
    m_outgoing.clear();
}

bool Stream::endTransfer(std::unique_ptr<Transfer> &transfer, const QElapsedTimer &clock)
{
    transfer->onDone = nullptr; // nothing of it is reported any more
    const int left = int(std::max<qint64>(kCancelWaitMs - clock.elapsed(), 0));
    if (transfer->result().done || transfer->waitDone(left))
        return true;
    m_driver.abandon(std::move(transfer));
    return false;
}

qint64 Stream::write(const QByteArray &data)
{
    if (!m_attached || m_failed) {
        m_lastError = m_failed ? m_lastError : int(win::kInvalidHandle);
        return -1;
    }
    m_outgoing += data;
    if (!m_writing && !startWrite())
        return -1;
    return data.size();
}

qint64 Stream::bytesToWrite() const
{
    return m_outgoing.size() + (m_writing ? m_write->data().size() : 0);
}

QByteArray Stream::readAll()
{
    return std::exchange(m_received, QByteArray());
}

void Stream::clear(Direction direction)
{
    if (!m_attached)
        return;
    if (direction == Direction::Input) {
        m_received.clear();
        // A read that has ended and is not handled yet holds bytes from before the clear too.
        m_dropCompletedRead = m_reading && m_read->result().done;
        m_driver.purge(kPurgeRxClear);
        return;
    }
    m_outgoing.clear();
    // The write in progress is given up: the purge ends it on drivers that honour it, the cancel
    // on the others, and a driver that honours neither keeps it; its end is never reported.
    m_driver.purge(kPurgeTxAbort | kPurgeTxClear);
    if (m_writing) {
        m_driver.cancel(*m_write);
        QElapsedTimer clock;
        clock.start();
        endTransfer(m_write, clock);
        m_writing = false;
    }
}

void Stream::startRead()
{
    if (!m_attached || m_reading || m_failed)
        return;
    m_dropCompletedRead = false;
    if (!m_read)
        m_read = m_driver.newTransfer();
    m_read->onDone = [this, session = m_session] {
        if (session == m_session)
            onReadDone();
    };
    // As many bytes as the driver says are waiting, at least one. With the line's read
    // time-outs the read ends as soon as any byte is there, with all that is there, so a count
    // that runs ahead of the bytes holds nothing up; Wine, which ends a read only once it has
    // every byte asked for, counts truly.
    uint32_t size = 1;
    CommStatus status;
    if (const Error code = m_driver.status(status)) {
        if (deviceGone(code))
            return fail(Failure::Resource, code);
    } else {
        size = std::clamp<uint32_t>(status.inQueue, 1, kReadChunk);
    }
    m_reading = true;
    m_readClock.start();
    if (const Error code = m_driver.startRead(*m_read, size)) {
        m_reading = false;
        fail(Failure::Read, code);
    }
}

void Stream::onReadDone()
{
    if (!m_reading)
        return;
    Transfer::Result result = m_read->result();
    if (!result.done)
        return; // a late signal of an earlier read on the same transfer
    const qsizetype before = m_received.size();
    for (int reads = 1;; ++reads) {
        m_reading = false;
        uint32_t bytes = 0;
        if (!takeRead(result, bytes))
            break;
        // A read that ends at once with nothing, again and again, is a driver that does not wait
        // for a byte: the next one starts after a pause.
        const bool quickEmpty = bytes == 0 && m_readClock.elapsed() < qint64(kReadWaitMs / 2);
        m_quickEmptyReads = quickEmpty ? m_quickEmptyReads + 1 : 0;
        if (m_quickEmptyReads >= 2) {
            m_readAgain.start(kQuickReadPauseMs);
            break;
        }
        startRead();
        // Bytes that came together are handed on together (a stray byte and the answer behind
        // it): the read for what the driver says is waiting, when it ends at once, is taken now.
        if (!m_reading || bytes == 0 || reads == kReadsAtOnce)
            break;
        result = m_read->result();
        if (!result.done)
            break;
    }
    if (m_received.size() > before)
        emit readyRead();
}

bool Stream::takeRead(const Transfer::Result &result, uint32_t &bytes)
{
    switch (result.error) {
    case 0:
    case win::kSemTimeout:
    case win::kCounterTimeout:
        break; // what came, possibly nothing within kReadWaitMs: no failure either way
    case win::kOperationAborted:
        // Not ours: we cancel only on the way out, and then nothing is reported. Drivers end the
        // pending read so when the adapter is pulled out; when the driver still answers, the
        // read is simply started again.
        if (const Error gone = askStatus()) {
            fail(Failure::Resource, gone);
            return false;
        }
        break;
    default:
        fail(Failure::Read, result.error);
        return false;
    }
    bytes = std::min<uint32_t>(result.bytes, uint32_t(m_read->data().size()));
    if (std::exchange(m_dropCompletedRead, false))
        bytes = 0; // they came before a clear
    if (bytes > 0)
        m_received.append(m_read->data().constData(), qsizetype(bytes));
    return true;
}

bool Stream::startWrite()
{
    if (!m_write)
        m_write = m_driver.newTransfer();
    m_write->data() = std::exchange(m_outgoing, QByteArray());
    m_write->onDone = [this, session = m_session] {
        if (session == m_session)
            onWriteDone();
    };
    m_writing = true;
    if (const Error code = m_driver.startWrite(*m_write)) {
        m_lastError = int(code);
        m_writing = false;
        m_write->data().clear();
        if (deviceGone(code))
            m_goneError = int(code);
        return false;
    }
    return true;
}

void Stream::onWriteDone()
{
    if (!m_writing)
        return;
    m_writing = false;
    const Transfer::Result result = m_write->result();
    const uint32_t size = uint32_t(m_write->data().size());
    m_write->data().clear();
    switch (result.error) {
    case 0:
    case win::kSemTimeout:
    case win::kCounterTimeout:
        break; // done, or cut short by the write time-outs: the rest is lost
    case win::kOperationAborted:
        // Not ours (see onReadDone): a device gone, or a write the driver gave up.
        if (const Error gone = askStatus())
            return fail(Failure::Resource, gone);
        break;
    default:
        return fail(Failure::Write, result.error);
    }
    const uint32_t bytes = std::min(result.bytes, size);
    m_dropped += qint64(size - bytes);
    if (!m_outgoing.isEmpty() && !startWrite())
        return fail(Failure::Write, Error(m_lastError));
    emit bytesWritten(qint64(bytes));
}

Error Stream::askStatus()
{
    CommStatus status;
    return m_driver.status(status);
}

void Stream::fail(Failure failure, Error code)
{
    if (m_failed)
        return;
    m_failed = true;
    m_lastError = int(code);
    if (deviceGone(code)) {
        m_goneError = int(code);
        failure = Failure::Resource;
    }
    // Never from inside a call: the link hears of it from the event loop.
    QMetaObject::invokeMethod(
        this,
        [this, failure, session = m_session] {
            if (session == m_session)
                emit failed(failure);
        },
        Qt::QueuedConnection);
}

// ---- The device -------------------------------------------------------------------------------

Device::Device(const PortCatalogue &catalogue, std::unique_ptr<Driver> driver)
    : m_catalogue(catalogue), m_driver(std::move(driver)), m_stream(*m_driver)
{
}

Device::~Device()
{
    release();
}

void Device::open(const QString &portName)
{
    if (m_driver->isOpen())
        return;
    const PortOrigin origin = m_catalogue.origin(portName);
    if (origin.path.isEmpty()) {
        // A name outside COM1..COM256 is kept as written, never folded: refused here.
        throw EComPort(CError_OpenFailed, int(win::kFileNotFound),
                       PortHint::withPath(PortHint::Kind::NoSuchPort, portName));
    }
    // Another serload uploading through the port: no use trying again.
    if (const Error refused = m_driver->lock(origin.portName))
        throw EComPort(CError_OpenFailed, int(refused),
                       m_catalogue.openHint(int(refused), portName));
    // Refused as in use, it may be another serload's trial open, which lets go at once.
    Error code = m_driver->open(origin.path);
    for (int waited = 0;
         (code == win::kAccessDenied || code == win::kSharingViolation) && waited < kOpenRetryMs;
         waited += kOpenRetryStepMs) {
        m_driver->pause(kOpenRetryStepMs);
        code = m_driver->open(origin.path);
    }
    if (code) {
        m_driver->unlock();
        throw EComPort(CError_OpenFailed, int(code), m_catalogue.openHint(int(code), portName));
    }
    // What the port was set to before, for the next program that opens it.
    m_saved = m_driver->getState(m_savedState) == 0 && m_driver->getTimeouts(m_savedTimeouts) == 0;
    m_hasWire = m_driver->hasModemLines();
    m_stream.attach();
}

void Device::applyBuffers(const ComPortSettings &settings)
{
    if (const Error code =
            m_driver->setupBuffers(uint32_t(std::max(settings.Buffer.InputSize, 16)),
                                   uint32_t(std::max(settings.Buffer.OutputSize, 16))))
        throw EComPort(CError_SetupComFailed, int(code));
}

void Device::applyLine(const ComPortSettings &settings)
{
    if (settings.lineSpeed() <= 0) {
        PortHint hint;
        hint.kind = PortHint::Kind::BadCustomSpeed;
        hint.speed = settings.lineSpeed();
        throw EComPort(CError_SetStateFailed, int(win::kInvalidParameter), hint);
    }
    CommState state;
    if (const Error code = m_driver->getState(state))
        throw EComPort(CError_SetStateFailed, int(code));
    if (!setLineFields(settings, state))
        throw EComPort(CError_SetStateFailed, int(win::kInvalidParameter));
    if (const Error code = m_driver->setState(state))
        throw EComPort(CError_SetStateFailed, int(code));
}

void Device::applyTimeouts(const ComPortSettings &settings)
{
    if (const Error code = m_driver->setTimeouts(lineTimeouts(settings)))
        throw EComPort(CError_TimeoutsFailed, int(code));
    // The pending read waits only as these time-outs say: it starts once they are set.
    m_stream.startReading();
}

void Device::close()
{
    if (!m_driver->isOpen())
        return;
    m_stream.detach();
    // Whatever is still queued is dropped, so that a half-sent write cannot trickle out after
    // the port is given up. A device that has gone has nothing left to drop.
    const Error code =
        m_driver->purge(kPurgeTxAbort | kPurgeRxAbort | kPurgeTxClear | kPurgeRxClear);
    if (code && !deviceGone(code)) {
        // Still open: a later close() may try again, and release() lets go in any case.
        m_stream.attach();
        m_stream.startReading();
        throw EComPort(CError_PurgeFailed, int(code));
    }
    closeHandle();
}

void Device::release() noexcept
{
    if (!m_driver->isOpen())
        return;
    m_stream.detach();
    closeHandle();
}

void Device::restoreSaved() noexcept
{
    if (!m_saved)
        return;
    m_saved = false;
    // DTR and RTS stay as they are until the handle closes: a device may take a change of either
    // for a reset.
    CommState state = m_savedState;
    CommState now;
    if (m_driver->getState(now) == 0) {
        state.dtrControl = now.dtrControl;
        state.rtsControl = now.rtsControl;
    }
    m_driver->setTimeouts(m_savedTimeouts);
    m_driver->setState(state);
}

void Device::closeHandle() noexcept
{
    restoreSaved();
    m_driver->close();
    m_driver->unlock();
}

qint64 Device::queuedOutput() const
{
    CommStatus status;
    if (!m_driver->isOpen() || m_driver->status(status) != 0)
        return 0; // a dead device reports itself through the stream
    return qint64(status.outQueue);
}

int Device::goneError() const
{
    if (!m_driver->isOpen())
        return int(win::kInvalidHandle);
    if (const int code = m_stream.goneError())
        return code;
    CommStatus status;
    const Error code = m_driver->status(status);
    return deviceGone(code) ? int(code) : 0;
}

} // namespace winline
