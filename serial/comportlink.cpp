#include "serial/comportlink.h"

#include <algorithm>
#include <cerrno>

namespace {

// Under the error of a device that went away in the middle of a session.
PortHint goneHint()
{
    PortHint hint;
    hint.kind = PortHint::Kind::DeviceGone;
    return hint;
}

} // namespace

ComPortLink::ComPortLink(TComPort &port, QObject *parent) : UploadLink(parent), m_port(port)
{
    m_drainTimer.setSingleShot(true);
    m_drainTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_drainTimer, &QTimer::timeout, this, &ComPortLink::checkDrained);
}

ComPortLink::~ComPortLink()
{
    try {
        close();
    } catch (...) {
        // The port's owner closes it again when it goes; nothing to report to from here.
    }
    detach();
}

qint64 ComPortLink::byteTimeUs(const ComPortSettings &settings)
{
    const qint64 speed = settings.lineSpeed();
    if (speed <= 0)
        return 0;
    // Counted in half bits so that 1.5 stop bits stay exact: start + data + parity, then stop.
    const qint64 parity = settings.Parity.Bits == prNone ? 0 : 1;
    const qint64 stopHalfBits = settings.StopBits == sbTwoStopBits    ? 4
                                : settings.StopBits == sbOne5StopBits ? 3
                                                                      : 2;
    const qint64 halfBits = 2 * (1 + 5 + qint64(settings.DataBits) + parity) + stopHalfBits;
    const qint64 divisor = 2 * speed;
    return (halfBits * 1'000'000 + divisor - 1) / divisor;
}

qint64 ComPortLink::byteTimeUs() const
{
    return byteTimeUs(m_port.settings());
}

qint64 ComPortLink::lineTimeUs(qint64 bytes) const
{
    return m_hasWire ? bytes * byteTimeUs() : 0;
}

qint64 ComPortLink::writeLimitMs(qint64 bytes) const
{
    return m_port.settings().Timeouts.writeLimitMs(bytes);
}

bool ComPortLink::isOpen() const
{
    return m_device && m_port.Connected();
}

void ComPortLink::later(std::function<void()> what)
{
    QTimer::singleShot(0, this, [this, session = m_session, what = std::move(what)] {
        if (session == m_session && isOpen())
            what();
    });
}

void ComPortLink::open()
{
    if (isOpen())
        return;
    detach(); // a session whose port was closed under it
    m_port.Open();
    m_device = m_port.device();
    m_serial = &m_device->stream();
    ++m_session;
    m_failed = false;
    m_hasWire = m_device->hasWire();
    m_connections = {
        connect(m_serial, &SerialStream::readyRead, this, &UploadLink::readyRead),
        // An answer means the device has taken the frame: look at the queue at once instead of
        // at the next drain tick.
        connect(m_serial, &SerialStream::readyRead, this, &ComPortLink::onTransferProgress),
        connect(m_serial, &SerialStream::bytesWritten, this, &ComPortLink::onTransferProgress),
        connect(m_serial, &SerialStream::failed, this, &ComPortLink::onError),
    };
}

void ComPortLink::close()
{
    if (!m_serial)
        return;
    stopWrite();
    // Discards what is pending in both directions. The session ends here whatever the driver
    // says: a port whose queues could not be discarded (error 5) is let go all the same, so that
    // it is not held until the program ends, and the error still reaches the caller.
    try {
        m_port.Close();
    } catch (const EComPort &) {
        m_port.Release();
        detach();
        throw;
    }
    detach();
}

void ComPortLink::detach()
{
    stopWrite();
    for (const QMetaObject::Connection &c : std::as_const(m_connections))
        disconnect(c);
    m_connections.clear();
    m_serial = nullptr;
    m_device = nullptr;
    ++m_session;
}

void ComPortLink::startWrite(const QByteArray &data)
{
    if (!isOpen())
        throw EComPort(CError_WriteFailed, EBADF);
    if (m_writing)
        throw EComPort(CError_WriteFailed, EBUSY);
    m_droppedBefore = m_serial->bytesDropped();
    if (!data.isEmpty() && m_serial->write(data) != data.size()) {
        // A write refused because the device has gone is told as the device gone.
        if (const int gone = m_device->goneError())
            throw EComPort(CError_ClearComFailed, gone, goneHint());
        throw EComPort(CError_WriteFailed, m_serial->lastError());
    }

    m_writing = true;
    const quint64 id = ++m_writeId;
    m_writeSize = data.size();
    m_writeClock.start();
    // Bytes cannot have left before their time on the line has passed, whatever the driver's
    // queue says: a UART's FIFO or an adapter's buffer is not counted in it, and closing the
    // port drops those too. One character more for the one in the shift register.
    m_lineDoneUs = m_hasWire ? (m_writeSize + 1) * byteTimeUs() : 0;
    if (data.isEmpty()) {
        // Nothing to hand over, and still never a signal from inside the call.
        later([this, id] {
            if (m_writing && m_writeId == id)
                finishWrite(0);
        });
    }
}

void ComPortLink::onTransferProgress()
{
    // The stream hands its buffer to the driver in pieces; the write is out of our hands once
    // nothing is left with Qt, and then it is done once the driver's queue has emptied.
    if (m_writing && m_serial->bytesToWrite() == 0)
        checkDrained();
}

void ComPortLink::checkDrained()
{
    if (!m_writing)
        return;
    // Nothing is left with the stream, but not all of it reached the driver: the write time-outs
    // cut it short and the rest is lost. The device drops a partial frame; the run must hear the
    // count that went, never the whole size.
    const qint64 dropped = m_serial->bytesDropped() - m_droppedBefore;
    if (dropped > 0 && m_serial->bytesToWrite() == 0)
        return finishWrite(std::max<qint64>(m_writeSize - dropped, 0));
    const qint64 queued = m_device->queuedOutput();
    qint64 waitMs = 0;
    if (queued > 0) {
        // Look again when the queued bytes should have left the line.
        waitMs = (queued * byteTimeUs() + 999) / 1000;
    } else {
        const qint64 waitUs = m_lineDoneUs - m_writeClock.nsecsElapsed() / 1000;
        if (waitUs <= 0)
            return finishWrite(m_writeSize);
        waitMs = (waitUs + 999) / 1000;
    }
    m_drainTimer.start(upload::timerMs(std::max<qint64>(waitMs, 1)));
}

void ComPortLink::finishWrite(qint64 bytes)
{
    stopWrite();
    emit writeFinished(bytes);
}

void ComPortLink::stopWrite()
{
    m_writing = false;
    m_drainTimer.stop();
}

void ComPortLink::abortWrite()
{
    if (!m_writing)
        return;
    stopWrite();
    // Drops the stream's buffer and the driver's queue alike.
    m_serial->clear(SerialStream::Direction::Output);
}

QByteArray ComPortLink::readAll()
{
    if (!isOpen())
        throw EComPort(CError_ReadFailed, EBADF);
    return m_serial->readAll();
}

void ComPortLink::discardInput()
{
    if (isOpen())
        m_serial->clear(SerialStream::Direction::Input);
}

void ComPortLink::onError(SerialStream::Failure failure)
{
    using Failure = SerialStream::Failure;
    if (m_failed || !isOpen())
        return;
    m_failed = true;

    // A device that has gone away is told as the driver-status error, with the driver's reason.
    int number = CError_ClearComFailed;
    int code = m_device->goneError();
    const PortHint hint = code != 0 ? goneHint() : PortHint();
    if (code == 0) {
        code = m_serial->lastError();
        if (failure == Failure::Write || (failure == Failure::Unknown && m_writing))
            number = CError_WriteFailed;
        else if (failure != Failure::Resource)
            number = CError_ReadFailed;
    }
    // The pending transfer is dead; no writeFinished() follows for it.
    stopWrite();
    later([this, number, code, hint] { emit linkError(number, code, hint); });
}
