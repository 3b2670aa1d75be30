#include "serial/qtserialdevice.h"

#include "serial/portpresence.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <linux/serial.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

namespace {

// The highest errno Linux defines; texts beyond it are not errno texts.
constexpr int kMaxErrno = 133;

EComPort openError(int code, const QString &path, const PortOrigin &origin)
{
    return EComPort(CError_OpenFailed, code, QtSerialDevice::openHint(code, path, origin));
}

// Under error 7 when the line settings ask for stop bits the drivers do not have.
PortHint stopBitsHint()
{
    PortHint hint;
    hint.kind = PortHint::Kind::StopBitsUnavailable;
    return hint;
}

// Under error 7 when a custom speed of 0 or below comes from Settings.ini (the only place such a
// speed can come from: the command line refuses it and the setup dialog offers listed speeds).
PortHint speedHint(int32_t speed)
{
    PortHint hint;
    hint.kind = PortHint::Kind::BadCustomSpeed;
    hint.speed = speed;
    return hint;
}

// A descriptor whose device has gone away (adapter unplugged, other end of a pty closed): there is
// nothing left in its buffers to discard.
bool deviceGone(int code)
{
    return code == EIO || code == ENXIO || code == ENODEV;
}

// Sets or clears one modem line. A device without modem lines (a pty) is no error: the line
// settings go only as far as the device can carry them.
void setModemLine(int fd, int line, bool on)
{
    if (::ioctl(fd, on ? TIOCMBIS : TIOCMBIC, &line) == 0)
        return;
    if (errno == ENOTTY || errno == EINVAL)
        return;
    throw EComPort(CError_SetStateFailed, errno);
}

// A pseudo-terminal's slave side (the simulator's line) has no wire: its bytes are gone once the
// other side has read them, so there is no time on the line to wait for.
bool isPseudoTerminal(int fd)
{
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode))
        return false;
    const unsigned int m = major(st.st_rdev);
    return m >= 136 && m <= 143; // Unix98 pty slaves
}

// QSerialPort's stream as the upload link takes it. Its errors that come out of calls (open,
// settings) are thrown there as EComPort and not passed on.
class QSerialPortStream final : public SerialStream {
public:
    explicit QSerialPortStream(QSerialPort &port) : m_port(port)
    {
        connect(&m_port, &QSerialPort::readyRead, this, &SerialStream::readyRead);
        connect(&m_port, &QSerialPort::bytesWritten, this, &SerialStream::bytesWritten);
        connect(&m_port, &QSerialPort::errorOccurred, this, [this](QSerialPort::SerialPortError e) {
            switch (e) {
            case QSerialPort::WriteError:
                return emit failed(Failure::Write);
            case QSerialPort::ReadError:
                return emit failed(Failure::Read);
            case QSerialPort::ResourceError:
                return emit failed(Failure::Resource);
            case QSerialPort::UnknownError:
                return emit failed(Failure::Unknown);
            default:
                return;
            }
        });
    }

    qint64 write(const QByteArray &data) override
    {
        return m_port.write(data) == data.size() ? data.size() : -1;
    }
    qint64 bytesToWrite() const override { return m_port.bytesToWrite(); }
    QByteArray readAll() override { return m_port.readAll(); }
    void clear(Direction direction) override
    {
        // Qt's buffer and the driver's queue alike (TCOFLUSH / TCIFLUSH).
        m_port.clear(direction == Direction::Output ? QSerialPort::Output : QSerialPort::Input);
    }
    int lastError() const override { return QtSerialDevice::errnoOf(m_port); }

private:
    QSerialPort &m_port;
};

} // namespace

QtSerialDevice::QtSerialDevice(const PortNameTable &names)
    : m_names(names), m_stream(std::make_unique<QSerialPortStream>(m_port))
{
}

QtSerialDevice::~QtSerialDevice()
{
    release();
}

PortHint QtSerialDevice::openHint(int code, const QString &path, const PortOrigin &origin)
{
    using Kind = PortHint::Kind;
    if (code <= 0)
        return {};
    switch (code) {
    case EACCES:
    case EPERM:
        return PortHint::withPath(Kind::NoPermission, path);
    case EBUSY:
    case EWOULDBLOCK:
        return PortHint::withPath(Kind::InUse, path);
    case ENOENT:
    case ENODEV:
    case ENXIO:
        return PortHint::withPath(Kind::NoDevice, path, origin);
    case ENOTTY:
    case EISDIR:
    case ENOTDIR:      // a file where the path needs a folder: /dev/ttyUSB0/x
    case ENAMETOOLONG: // no device has such a name
    case EROFS:        // a file on a read-only disk: a device node opens there all the same
    case ETXTBSY:      // a running program's file
        return PortHint::withPath(Kind::NotASerialPort, path, origin);
    case EIO: // a pseudo-terminal whose other side has closed, an adapter that is going away
        return PortHint::withPath(Kind::DeviceGone, path, origin);
    default:
        break;
    }
    // The rest leave the device unexamined: a symbolic link loop, or the system short of open
    // files or memory. The absence says which, so that no open error goes without a hint.
    PortHint hint = PortHint::withPath(Kind::PortAbsent, path, origin);
    if (code == ELOOP) {
        hint.absence.kind = PortAbsence::Kind::LinkLoop;
    } else {
        hint.absence.kind = PortAbsence::Kind::OsError;
        hint.absence.osError = code;
    }
    return hint;
}

int QtSerialDevice::errnoOf(const QSerialPort &port)
{
    const QString text = port.errorString();
    for (int code = 1; code <= kMaxErrno; ++code) {
        if (qt_error_string(code) == text)
            return code;
    }
    switch (port.error()) {
    case QSerialPort::DeviceNotFoundError:
        return ENOENT;
    case QSerialPort::PermissionError:
        return EACCES;
    case QSerialPort::OpenError:
        return EBUSY;
    case QSerialPort::UnsupportedOperationError:
        return EINVAL;
    case QSerialPort::TimeoutError:
        return ETIMEDOUT;
    case QSerialPort::NotOpenError:
        return EBADF;
    default:
        return EIO;
    }
}

void QtSerialDevice::open(const QString &portName)
{
    if (isOpen())
        return;
    const QString path = m_names.devicePath(portName);
    const PortOrigin origin = m_names.origin(portName);

    // Our own descriptor first: it gives the exact errno of a failing open and carries the
    // flock.
    int error = 0;
    UniqueFd lock = openPortLocked(path, error);
    if (!lock.isValid())
        throw openError(error, path, origin);

    m_port.setPortName(path);
    if (!m_port.open(QIODevice::ReadWrite)) {
        int code = errnoOf(m_port);
        // Our own open just worked, so a permission error here is Qt's lock file, held by
        // another program that uses the port.
        if (m_port.error() == QSerialPort::PermissionError && code == EACCES)
            code = EBUSY;
        throw openError(code, path, origin);
    }
    m_lock = std::move(lock);
    m_path = path;
    m_hasWire = !isPseudoTerminal(m_lock.get());
    requestLowLatency();
}

qint64 QtSerialDevice::queuedOutput() const
{
    int queued = 0;
    if (!isOpen() || ::ioctl(int(m_port.handle()), TIOCOUTQ, &queued) != 0)
        return 0; // a dead device reports itself through the stream's errors
    return std::max(queued, 0);
}

int QtSerialDevice::goneError() const
{
    // A device that has gone away reads as end of file with a stale errno in Qt's text; asking
    // the driver for its waiting bytes gives the real reason.
    int waiting = 0;
    if (!isOpen())
        return EBADF;
    return ::ioctl(int(m_port.handle()), TIOCINQ, &waiting) != 0 ? errno : 0;
}

void QtSerialDevice::applyBuffers(const ComPortSettings &)
{
    // The kernel's tty buffers have a fixed size, and QSerialPort's read buffer stays unbounded
    // so that nothing received is ever dropped: there is nothing to ask for.
    if (!isOpen())
        throw EComPort(CError_SetupComFailed, EBADF);
}

void QtSerialDevice::setLineFlags(const ComPortSettings &settings, termios &t)
{
    t.c_cflag &= ~tcflag_t(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS);
    t.c_cflag |= CREAD | CLOCAL;
    static constexpr tcflag_t kSizes[] = {CS5, CS6, CS7, CS8};
    t.c_cflag |= kSizes[settings.DataBits];
    switch (settings.Parity.Bits) {
    case prNone:
        break;
    case prOdd:
        t.c_cflag |= PARENB | PARODD;
        break;
    case prEven:
        t.c_cflag |= PARENB;
        break;
    case prMark: // stick parity: the odd flag makes the bit 1
        t.c_cflag |= PARENB | CMSPAR | PARODD;
        break;
    case prSpace:
        t.c_cflag |= PARENB | CMSPAR;
        break;
    }
    if (settings.StopBits == sbTwoStopBits)
        t.c_cflag |= CSTOPB;

    // Linux has one switch for both hardware directions: RTS driven by the receive buffer and
    // sending held while CTS is off.
    const TComFlowControl &flow = settings.FlowControl;
    if (flow.OutCTSFlow || flow.ControlRTS == rtsHandshake)
        t.c_cflag |= CRTSCTS;

    // IXANY would let any byte restart output; the device must send XON for that.
    t.c_iflag &= ~tcflag_t(IXON | IXOFF | IXANY | INPCK | IGNPAR | PARMRK | ISTRIP);
    if (flow.XonXoffOut)
        t.c_iflag |= IXON;
    if (flow.XonXoffIn)
        t.c_iflag |= IXOFF;
    t.c_cc[VSTART] = cc_t(flow.XonChar);
    t.c_cc[VSTOP] = cc_t(flow.XoffChar);

    // With checking on, a byte with a parity error reads as 0x00.
    if (settings.Parity.Check)
        t.c_iflag |= INPCK;
}

void QtSerialDevice::applyLine(const ComPortSettings &settings)
{
    if (!isOpen())
        throw EComPort(CError_SetStateFailed, EBADF);
    // What a refusing driver would answer: no speed of 0 or below, no 1.5 stop bits on Linux.
    const int32_t speed = settings.lineSpeed();
    if (speed <= 0)
        throw EComPort(CError_SetStateFailed, EINVAL, speedHint(speed));
    if (!StopBitsAvailable(settings.StopBits))
        throw EComPort(CError_SetStateFailed, EINVAL, stopBitsHint());

    const int fd = m_port.handle();
    termios t{};
    if (::tcgetattr(fd, &t) != 0)
        throw EComPort(CError_SetStateFailed, errno);
    setLineFlags(settings, t);
    if (::tcsetattr(fd, TCSANOW, &t) != 0)
        throw EComPort(CError_SetStateFailed, errno);
    // QSerialPort sets standard speeds through cfsetspeed and any other through BOTHER; it
    // reads the termios afresh, so the flags above stay.
    if (!m_port.setBaudRate(speed))
        throw EComPort(CError_SetStateFailed, errnoOf(m_port));

    const TComFlowControl &flow = settings.FlowControl;
    // No DTR handshake on Linux: the line is simply on. rtsToggle has no general equivalent
    // either; on is what the device sees while bytes are sent.
    setModemLine(fd, TIOCM_DTR, flow.ControlDTR != dtrDisable);
    if (!(t.c_cflag & CRTSCTS))
        setModemLine(fd, TIOCM_RTS, flow.ControlRTS != rtsDisable);
}

void QtSerialDevice::applyTimeouts(const ComPortSettings &)
{
    // Reads never block on this layer and the write limits are enforced by the transfer layer
    // from the port's settings, so the driver has nothing to take.
    if (!isOpen())
        throw EComPort(CError_TimeoutsFailed, EBADF);
}

void QtSerialDevice::close()
{
    if (!isOpen())
        return;
    // Closing waits for queued output to drain; discard what is still queued first so it never
    // waits and a half-sent write cannot trickle out after the port is given up. Output is
    // flushed only while the driver still holds some: with an empty queue there is nothing to
    // discard, and on a pty the flush would drop bytes already handed to the other side.
    const int fd = m_port.handle();
    int queued = 0;
    const bool outputQueued = ::ioctl(fd, TIOCOUTQ, &queued) != 0 || queued > 0;
    if (::tcflush(fd, outputQueued ? TCIOFLUSH : TCIFLUSH) != 0 && !deviceGone(errno))
        throw EComPort(CError_PurgeFailed, errno);
    restoreLowLatency();
    m_port.close();
    m_lock.reset();
    m_path.clear();
}

void QtSerialDevice::release() noexcept
{
    if (!isOpen())
        return;
    try {
        close();
        return;
    } catch (...) {
        // The queues could not be discarded: the port goes all the same.
    }
    restoreLowLatency();
    m_port.close();
    m_lock.reset();
    m_path.clear();
}

void QtSerialDevice::requestLowLatency()
{
    // Cuts a USB adapter's reply delay from its 16 ms latency timer to about 1 ms; drivers
    // without TIOCGSERIAL (ptys, CDC-ACM) just stay as they are.
    serial_struct info{};
    const int fd = m_port.handle();
    if (::ioctl(fd, TIOCGSERIAL, &info) != 0 || (info.flags & ASYNC_LOW_LATENCY))
        return;
    info.flags |= ASYNC_LOW_LATENCY;
    m_lowLatencySet = ::ioctl(fd, TIOCSSERIAL, &info) == 0;
}

void QtSerialDevice::restoreLowLatency()
{
    if (!m_lowLatencySet)
        return;
    m_lowLatencySet = false;
    serial_struct info{};
    const int fd = m_port.handle();
    if (::ioctl(fd, TIOCGSERIAL, &info) != 0)
        return;
    info.flags &= ~ASYNC_LOW_LATENCY;
    ::ioctl(fd, TIOCSSERIAL, &info);
}
