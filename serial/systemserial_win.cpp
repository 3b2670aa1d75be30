#include "serial/systemserial.h"

#include "serial/winports.h"

#include <QWinEventNotifier>

#include <algorithm>
#include <windows.h>
// After windows.h, which it builds on.
#include <setupapi.h>

// Windows' side of the serial ports: the catalogue read from the registry and SetupAPI, and our
// own line on an overlapped COM handle. Qt SerialPort is not used here: under Wine its reads never
// complete.
//
// The line keeps one read pending at all times, for one byte and without a read time-out, so it
// completes the moment a byte arrives; what else has arrived by then is fetched at once without
// waiting (ClearCommError says how much). Every wait belongs to the upload run's own clock; the
// line never gives up by itself. Writes are overlapped too, each completing on the event loop.
// A second serload on the same port is kept out by a named mutex per COM name, the counterpart of
// Linux's flock; Windows' own exclusive open refuses other programs.

namespace {

// A COM name's mutex: one per port for every session of the machine.
QString mutexName(const QString &portName)
{
    return QStringLiteral("Global\\serload-port-") + portName.toUpper();
}

// Holds the port's mutex for as long as it lives; refused while another serload holds it.
class PortMutex {
public:
    // 0 when the mutex is held now, ERROR_ACCESS_DENIED when another process holds it (what
    // Windows itself answers an open of a port in use), or the error of creating it.
    DWORD take(const QString &portName)
    {
        release();
        const std::wstring name = mutexName(portName).toStdWString();
        m_handle = ::CreateMutexW(nullptr, FALSE, name.c_str());
        if (!m_handle)
            return ::GetLastError();
        const DWORD waited = ::WaitForSingleObject(m_handle, 0);
        // Abandoned: a serload that held it ended without letting go; the port is free.
        if (waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED) {
            m_owned = true;
            return 0;
        }
        release();
        return ERROR_ACCESS_DENIED;
    }
    void release()
    {
        if (m_owned)
            ::ReleaseMutex(m_handle);
        if (m_handle)
            ::CloseHandle(m_handle);
        m_handle = nullptr;
        m_owned = false;
    }
    ~PortMutex() { release(); }

private:
    HANDLE m_handle = nullptr;
    bool m_owned = false;
};

HANDLE openComHandle(const QString &path)
{
    const std::wstring name = path.toStdWString();
    return ::CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                         FILE_FLAG_OVERLAPPED, nullptr);
}

// Errors that say the device has gone away under an open handle: the adapter was unplugged
// (Windows' drivers answer with these), or the other end of Wine's pseudo-terminal closed (109).
bool deviceGone(DWORD code)
{
    switch (code) {
    case ERROR_BROKEN_PIPE:
    case ERROR_BAD_COMMAND:
    case ERROR_GEN_FAILURE:
    case ERROR_DEVICE_NOT_CONNECTED:
    case ERROR_DEVICE_REMOVED:
    case ERROR_ACCESS_DENIED:
    case ERROR_INVALID_HANDLE:
        return true;
    default:
        return false;
    }
}

// ---- The catalogue ----------------------------------------------------------------------------

QString registryString(const BYTE *data, DWORD bytes)
{
    QString text = QString::fromWCharArray(reinterpret_cast<const wchar_t *>(data),
                                           int(bytes / sizeof(wchar_t)));
    const qsizetype end = text.indexOf(QChar(0));
    return end < 0 ? text : text.left(end);
}

QList<winports::RegistryPort> readSerialComm()
{
    QList<winports::RegistryPort> ports;
    HKEY key = nullptr;
    if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, KEY_READ,
                        &key) != ERROR_SUCCESS)
        return ports; // no port at all: Windows makes the key with the first one
    for (DWORD i = 0;; ++i) {
        wchar_t name[256];
        DWORD nameLength = DWORD(std::size(name));
        BYTE data[512];
        DWORD dataBytes = sizeof(data);
        DWORD type = 0;
        const LONG result =
            ::RegEnumValueW(key, i, name, &nameLength, nullptr, &type, data, &dataBytes);
        if (result == ERROR_NO_MORE_ITEMS)
            break;
        if (result != ERROR_SUCCESS || type != REG_SZ)
            continue; // too long for a COM name, or no text: not a port
        ports.append(
            {QString::fromWCharArray(name, int(nameLength)), registryString(data, dataBytes)});
    }
    ::RegCloseKey(key);
    return ports;
}

QString deviceProperty(HDEVINFO set, SP_DEVINFO_DATA &info, DWORD property)
{
    BYTE data[1024];
    DWORD type = 0;
    DWORD bytes = 0;
    if (!::SetupDiGetDeviceRegistryPropertyW(set, &info, property, &type, data, sizeof(data),
                                             &bytes) ||
        type != REG_SZ)
        return {};
    return registryString(data, bytes);
}

QList<winports::DeviceRecord> readPortDevices()
{
    // GUID_DEVCLASS_PORTS: the Ports (COM & LPT) class.
    static const GUID kPortsClass = {
        0x4D36E978, 0xE325, 0x11CE, {0xBF, 0xC1, 0x08, 0x00, 0x2B, 0xE1, 0x03, 0x18}};
    QList<winports::DeviceRecord> records;
    const HDEVINFO set = ::SetupDiGetClassDevsW(&kPortsClass, nullptr, nullptr, DIGCF_PRESENT);
    if (set == INVALID_HANDLE_VALUE)
        return records;
    SP_DEVINFO_DATA info{};
    info.cbSize = sizeof(info);
    for (DWORD i = 0; ::SetupDiEnumDeviceInfo(set, i, &info); ++i) {
        winports::DeviceRecord record;
        const HKEY key =
            ::SetupDiOpenDevRegKey(set, &info, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_READ);
        if (key != INVALID_HANDLE_VALUE) {
            BYTE data[256];
            DWORD bytes = sizeof(data);
            DWORD type = 0;
            if (::RegQueryValueExW(key, L"PortName", nullptr, &type, data, &bytes) ==
                    ERROR_SUCCESS &&
                type == REG_SZ)
                record.portName = registryString(data, bytes);
            ::RegCloseKey(key);
        }
        record.friendlyName = deviceProperty(set, info, SPDRP_FRIENDLYNAME);
        record.manufacturer = deviceProperty(set, info, SPDRP_MFG);
        wchar_t id[512];
        if (::SetupDiGetDeviceInstanceIdW(set, &info, id, DWORD(std::size(id)), nullptr))
            record.instanceId = QString::fromWCharArray(id);
        if (!record.portName.isEmpty())
            records.append(record);
    }
    ::SetupDiDestroyDeviceInfoList(set);
    return records;
}

class WinPortCatalogue final : public PortCatalogue {
public:
    QString devicePath(const QString &portName) const override
    {
        const std::optional<int> number = winports::comNumber(portName, highestComPort());
        return number ? winports::devicePathOf(*number) : QString();
    }

    PortOrigin origin(const QString &portName) const override
    {
        return PortOrigin{PortPathSource::System, portName.trimmed().toUpper(),
                          devicePath(portName)};
    }

    QList<PortInfo> ports() const override
    {
        const QList<winports::RegistryPort> registry = readSerialComm();
        // SetupAPI is slow; only asked when there is something to describe.
        const QList<winports::DeviceRecord> devices =
            registry.isEmpty() ? QList<winports::DeviceRecord>() : readPortDevices();
        QList<PortInfo> list = winports::portList(registry, devices, highestComPort());
        for (PortInfo &port : list)
            port.source = PortPathSource::System;
        return list;
    }

    PortInfo describe(const QString &portName) const override
    {
        const std::optional<int> number = winports::comNumber(portName, highestComPort());
        if (!number) {
            PortInfo port;
            port.portName = portName;
            port.source = PortPathSource::System;
            port.absentCode = ERROR_FILE_NOT_FOUND;
            port.absence.kind = PortAbsence::Kind::Missing;
            return port;
        }
        return ports().at(*number - 1);
    }

    QList<PortInfo> discover() const override
    {
        QList<PortInfo> present;
        const QList<PortInfo> all = ports();
        std::copy_if(all.cbegin(), all.cend(), std::back_inserter(present),
                     [](const PortInfo &port) { return port.present; });
        return present;
    }

    int tryOpen(const PortInfo &port) const override
    {
        PortMutex mutex;
        if (const DWORD refused = mutex.take(port.portName))
            return int(refused);
        const HANDLE handle = openComHandle(port.devicePath);
        if (handle == INVALID_HANDLE_VALUE)
            return int(::GetLastError());
        ::CloseHandle(handle);
        return 0;
    }

    bool refusedForNow(int code) const override
    {
        return code == ERROR_ACCESS_DENIED || code == ERROR_SHARING_VIOLATION || code == ERROR_BUSY;
    }

    PortHint openHint(int code, const QString &portName) const override
    {
        const PortOrigin from = origin(portName);
        switch (code) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
            return PortHint::withPath(PortHint::Kind::NoDevice, from.path, from);
        case ERROR_ACCESS_DENIED:
        case ERROR_SHARING_VIOLATION:
        case ERROR_BUSY:
            return PortHint::withPath(PortHint::Kind::InUse, from.path);
        default:
            return {};
        }
    }
};

// ---- The line ---------------------------------------------------------------------------------

// The bytes of an open COM handle. The device owns the handle; the stream owns the transfers on
// it, each with its OVERLAPPED and event, and finishes or cancels them before the handle goes.
class WinSerialStream final : public SerialStream {
public:
    WinSerialStream()
    {
        m_readEvent = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
        m_fetchEvent = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
        m_writeEvent = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
        m_readNotifier = new QWinEventNotifier(m_readEvent, this);
        m_writeNotifier = new QWinEventNotifier(m_writeEvent, this);
        m_readNotifier->setEnabled(false);
        m_writeNotifier->setEnabled(false);
        connect(m_readNotifier, &QWinEventNotifier::activated, this, &WinSerialStream::onReadDone);
        connect(m_writeNotifier, &QWinEventNotifier::activated, this,
                &WinSerialStream::onWriteDone);
    }

    ~WinSerialStream() override
    {
        detach();
        delete m_readNotifier;
        delete m_writeNotifier;
        ::CloseHandle(m_readEvent);
        ::CloseHandle(m_fetchEvent);
        ::CloseHandle(m_writeEvent);
    }

    // A freshly opened handle; the first read is started from the event loop.
    void attach(HANDLE handle)
    {
        detach();
        m_handle = handle;
        m_failed = false;
        m_lastError = 0;
        m_goneError = 0;
        startRead();
    }

    // Cancels and waits for every transfer still on the handle; nothing of it is reported.
    void detach()
    {
        if (m_handle == INVALID_HANDLE_VALUE)
            return;
        m_readNotifier->setEnabled(false);
        m_writeNotifier->setEnabled(false);
        ::CancelIoEx(m_handle, nullptr);
        DWORD bytes = 0;
        if (m_reading)
            ::GetOverlappedResult(m_handle, &m_readOv, &bytes, TRUE);
        if (m_writing)
            ::GetOverlappedResult(m_handle, &m_writeOv, &bytes, TRUE);
        m_reading = false;
        m_writing = false;
        m_received.clear();
        m_outgoing.clear();
        m_handle = INVALID_HANDLE_VALUE;
    }

    qint64 write(const QByteArray &data) override
    {
        if (m_handle == INVALID_HANDLE_VALUE || m_failed) {
            m_lastError = m_failed ? m_lastError : int(ERROR_INVALID_HANDLE);
            return -1;
        }
        m_outgoing += data;
        if (!m_writing && !startWrite())
            return -1;
        return data.size();
    }

    qint64 bytesToWrite() const override { return m_outgoing.size() + m_inFlight.size(); }

    QByteArray readAll() override { return std::exchange(m_received, QByteArray()); }

    void clear(Direction direction) override
    {
        if (m_handle == INVALID_HANDLE_VALUE)
            return;
        if (direction == Direction::Input) {
            m_received.clear();
            ::PurgeComm(m_handle, PURGE_RXCLEAR);
            return;
        }
        // The write in progress is given up: its completion is swallowed, not reported.
        if (m_writing) {
            ::CancelIoEx(m_handle, &m_writeOv);
            DWORD bytes = 0;
            ::GetOverlappedResult(m_handle, &m_writeOv, &bytes, TRUE);
            m_writing = false;
            m_writeNotifier->setEnabled(false);
            ::ResetEvent(m_writeEvent);
        }
        m_outgoing.clear();
        ::PurgeComm(m_handle, PURGE_TXABORT | PURGE_TXCLEAR);
    }

    int lastError() const override { return m_lastError; }

    // The error that showed the device gone, 0 while none did.
    int goneError() const { return m_goneError; }

private:
    void startRead()
    {
        if (m_handle == INVALID_HANDLE_VALUE || m_reading || m_failed)
            return;
        m_readOv = OVERLAPPED{};
        m_readOv.hEvent = m_readEvent;
        ::ResetEvent(m_readEvent);
        m_reading = true;
        if (!::ReadFile(m_handle, &m_readByte, 1, nullptr, &m_readOv) &&
            ::GetLastError() != ERROR_IO_PENDING) {
            m_reading = false;
            return fail(Failure::Read, ::GetLastError());
        }
        // Done at once or pending: the event says so either way, from the event loop.
        m_readNotifier->setEnabled(true);
    }

    void onReadDone()
    {
        m_readNotifier->setEnabled(false);
        if (!m_reading)
            return;
        m_reading = false;
        DWORD bytes = 0;
        if (!::GetOverlappedResult(m_handle, &m_readOv, &bytes, FALSE)) {
            const DWORD code = ::GetLastError();
            if (code == ERROR_OPERATION_ABORTED)
                return; // cancelled by us
            return fail(Failure::Read, code);
        }
        const qsizetype before = m_received.size();
        if (bytes == 1)
            m_received.append(char(m_readByte));
        // A read that ends with nothing and no error is asked again; a device that has gone
        // fails the driver's status here first.
        fetchWaiting();
        if (m_failed)
            return;
        startRead();
        if (m_received.size() > before)
            emit readyRead();
    }

    // Everything else that has arrived, read without waiting.
    void fetchWaiting()
    {
        COMSTAT status{};
        DWORD errors = 0;
        if (!::ClearCommError(m_handle, &errors, &status)) {
            const DWORD code = ::GetLastError();
            return fail(deviceGone(code) ? Failure::Resource : Failure::Read, code);
        }
        if (status.cbInQue == 0)
            return;
        QByteArray chunk(qsizetype(status.cbInQue), Qt::Uninitialized);
        OVERLAPPED ov{};
        ov.hEvent = m_fetchEvent;
        ::ResetEvent(m_fetchEvent);
        DWORD bytes = 0;
        BOOL done = ::ReadFile(m_handle, chunk.data(), DWORD(chunk.size()), nullptr, &ov);
        if (done || ::GetLastError() == ERROR_IO_PENDING)
            done = ::GetOverlappedResult(m_handle, &ov, &bytes, TRUE); // the bytes are there
        if (!done)
            return fail(Failure::Read, ::GetLastError());
        m_received.append(chunk.constData(), qsizetype(bytes));
    }

    bool startWrite()
    {
        m_writeOv = OVERLAPPED{};
        m_writeOv.hEvent = m_writeEvent;
        ::ResetEvent(m_writeEvent);
        m_inFlight = std::exchange(m_outgoing, QByteArray());
        m_writing = true;
        if (!::WriteFile(m_handle, m_inFlight.constData(), DWORD(m_inFlight.size()), nullptr,
                         &m_writeOv) &&
            ::GetLastError() != ERROR_IO_PENDING) {
            m_lastError = int(::GetLastError());
            m_writing = false;
            m_inFlight.clear();
            return false;
        }
        m_writeNotifier->setEnabled(true);
        return true;
    }

    void onWriteDone()
    {
        m_writeNotifier->setEnabled(false);
        if (!m_writing)
            return;
        m_writing = false;
        DWORD bytes = 0;
        if (!::GetOverlappedResult(m_handle, &m_writeOv, &bytes, FALSE)) {
            const DWORD code = ::GetLastError();
            if (code == ERROR_OPERATION_ABORTED)
                return;
            return fail(Failure::Write, code);
        }
        // A write that ends short was cut off by the write time-outs: the rest is lost.
        m_inFlight.clear();
        if (!m_outgoing.isEmpty() && !startWrite())
            return fail(Failure::Write, DWORD(m_lastError));
        emit bytesWritten(qint64(bytes));
    }

    void fail(Failure failure, DWORD code)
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
            this, [this, failure] { emit failed(failure); }, Qt::QueuedConnection);
    }

    HANDLE m_handle = INVALID_HANDLE_VALUE;
    HANDLE m_readEvent = nullptr;
    HANDLE m_fetchEvent = nullptr; // for reading what is waiting, which never waits long
    HANDLE m_writeEvent = nullptr;
    QWinEventNotifier *m_readNotifier = nullptr;
    QWinEventNotifier *m_writeNotifier = nullptr;
    OVERLAPPED m_readOv{};
    OVERLAPPED m_writeOv{};
    unsigned char m_readByte = 0;
    bool m_reading = false;
    bool m_writing = false;
    bool m_failed = false;
    int m_lastError = 0;
    int m_goneError = 0;
    QByteArray m_received;
    QByteArray m_outgoing; // taken by write(), not handed to the driver yet
    QByteArray m_inFlight; // handed over, its write not completed yet
};

// The DCB fields of the settings; the rest of `dcb` (as GetCommState gave it) stays.
void setLineFields(const ComPortSettings &settings, DCB &dcb)
{
    dcb.BaudRate = DWORD(settings.lineSpeed());
    dcb.fBinary = TRUE;
    static constexpr BYTE kSizes[] = {5, 6, 7, 8};
    dcb.ByteSize = kSizes[settings.DataBits];
    static constexpr BYTE kParities[] = {NOPARITY, ODDPARITY, EVENPARITY, MARKPARITY, SPACEPARITY};
    dcb.Parity = kParities[settings.Parity.Bits];
    dcb.fParity = settings.Parity.Check ? TRUE : FALSE;
    dcb.fErrorChar = settings.Parity.Replace ? TRUE : FALSE;
    dcb.ErrorChar = settings.Parity.ReplaceChar;
    static constexpr BYTE kStops[] = {ONESTOPBIT, ONE5STOPBITS, TWOSTOPBITS};
    dcb.StopBits = kStops[settings.StopBits];

    const TComFlowControl &flow = settings.FlowControl;
    dcb.fOutxCtsFlow = flow.OutCTSFlow ? TRUE : FALSE;
    dcb.fOutxDsrFlow = flow.OutDSRFlow ? TRUE : FALSE;
    static constexpr DWORD kDtr[] = {DTR_CONTROL_DISABLE, DTR_CONTROL_ENABLE,
                                     DTR_CONTROL_HANDSHAKE};
    dcb.fDtrControl = kDtr[flow.ControlDTR];
    static constexpr DWORD kRts[] = {RTS_CONTROL_DISABLE, RTS_CONTROL_ENABLE, RTS_CONTROL_HANDSHAKE,
                                     RTS_CONTROL_TOGGLE};
    dcb.fRtsControl = kRts[flow.ControlRTS];
    dcb.fOutX = flow.XonXoffOut ? TRUE : FALSE;
    dcb.fInX = flow.XonXoffIn ? TRUE : FALSE;
    dcb.fDsrSensitivity = flow.DSRSensitivity ? TRUE : FALSE;
    dcb.fTXContinueOnXoff = flow.TxContinueOnXoff ? TRUE : FALSE;
    dcb.XonChar = flow.XonChar;
    dcb.XoffChar = flow.XoffChar;
    // Flow control holds the far end when the input buffer is three quarters full and lets it go
    // again at a quarter.
    const DWORD input = DWORD(std::max(settings.Buffer.InputSize, 16));
    dcb.XonLim = WORD(std::min<DWORD>(input / 4, 0xFFFF));
    dcb.XoffLim = WORD(std::min<DWORD>(input / 4, 0xFFFF));

    dcb.fNull = settings.DiscardNull ? TRUE : FALSE;
    dcb.EvtChar = settings.EventChar;
    dcb.fAbortOnError = FALSE; // a line error must not stall every later transfer
}

class WinSerialDevice final : public SerialDevice {
public:
    explicit WinSerialDevice(const PortCatalogue &catalogue) : m_catalogue(catalogue) {}
    ~WinSerialDevice() override
    {
        try {
            close();
        } catch (...) {
            // Nothing can be reported from here; the handle goes anyway.
        }
    }

    void open(const QString &portName) override
    {
        if (m_handle != INVALID_HANDLE_VALUE)
            return;
        const PortOrigin origin = m_catalogue.origin(portName);
        const QString path = origin.path;
        if (path.isEmpty()) {
            // A name outside COM1..COM256 is kept as written, never folded: refused here.
            throw EComPort(CError_OpenFailed, int(ERROR_FILE_NOT_FOUND),
                           PortHint::withPath(PortHint::Kind::NoSuchPort, portName));
        }
        if (const DWORD refused = m_mutex.take(origin.portName))
            throw EComPort(CError_OpenFailed, int(refused),
                           m_catalogue.openHint(int(refused), portName));
        const HANDLE handle = openComHandle(path);
        if (handle == INVALID_HANDLE_VALUE) {
            const DWORD code = ::GetLastError();
            m_mutex.release();
            throw EComPort(CError_OpenFailed, int(code), m_catalogue.openHint(int(code), portName));
        }
        m_handle = handle;
        m_stream.attach(m_handle);
    }

    void applyBuffers(const ComPortSettings &settings) override
    {
        if (!::SetupComm(m_handle, DWORD(std::max(settings.Buffer.InputSize, 16)),
                         DWORD(std::max(settings.Buffer.OutputSize, 16))))
            throw EComPort(CError_SetupComFailed, int(::GetLastError()));
    }

    void applyLine(const ComPortSettings &settings) override
    {
        if (settings.lineSpeed() <= 0) {
            PortHint hint;
            hint.kind = PortHint::Kind::BadCustomSpeed;
            hint.speed = settings.lineSpeed();
            throw EComPort(CError_SetStateFailed, int(ERROR_INVALID_PARAMETER), hint);
        }
        DCB dcb{};
        dcb.DCBlength = sizeof(dcb);
        if (!::GetCommState(m_handle, &dcb))
            throw EComPort(CError_SetStateFailed, int(::GetLastError()));
        setLineFields(settings, dcb);
        if (!::SetCommState(m_handle, &dcb))
            throw EComPort(CError_SetStateFailed, int(::GetLastError()));
    }

    void applyTimeouts(const ComPortSettings &settings) override
    {
        // Reads wait for their one byte as long as it takes (the run keeps the time); writes
        // end as the settings say.
        COMMTIMEOUTS timeouts{};
        timeouts.ReadIntervalTimeout = 0;
        timeouts.ReadTotalTimeoutMultiplier = 0;
        timeouts.ReadTotalTimeoutConstant = 0;
        timeouts.WriteTotalTimeoutMultiplier =
            DWORD(std::max(settings.Timeouts.WriteTotalMultiplier, 0));
        timeouts.WriteTotalTimeoutConstant =
            DWORD(std::max(settings.Timeouts.WriteTotalConstant, 0));
        if (!::SetCommTimeouts(m_handle, &timeouts))
            throw EComPort(CError_TimeoutsFailed, int(::GetLastError()));
    }

    void close() override
    {
        if (m_handle == INVALID_HANDLE_VALUE)
            return;
        m_stream.detach();
        // Whatever is still queued is dropped, so that a half-sent write cannot trickle out after
        // the port is given up. A device that has gone has nothing left to drop.
        if (!::PurgeComm(m_handle, PURGE_TXABORT | PURGE_RXABORT | PURGE_TXCLEAR | PURGE_RXCLEAR)) {
            const DWORD code = ::GetLastError();
            if (!deviceGone(code)) {
                m_stream.attach(m_handle); // still open: a later close() may try again
                throw EComPort(CError_PurgeFailed, int(code));
            }
        }
        ::CloseHandle(m_handle);
        m_handle = INVALID_HANDLE_VALUE;
        m_mutex.release();
    }

    SerialStream &stream() override { return m_stream; }

    qint64 queuedOutput() const override
    {
        COMSTAT status{};
        DWORD errors = 0;
        if (m_handle == INVALID_HANDLE_VALUE || !::ClearCommError(m_handle, &errors, &status))
            return 0; // a dead device reports itself through the stream
        return qint64(status.cbOutQue);
    }

    // Windows cannot say whether a wire is behind a COM port; time on the line is waited for.
    bool hasWire() const override { return true; }

    int goneError() const override
    {
        if (m_handle == INVALID_HANDLE_VALUE)
            return int(ERROR_INVALID_HANDLE);
        if (const int code = m_stream.goneError())
            return code;
        COMSTAT status{};
        DWORD errors = 0;
        if (::ClearCommError(m_handle, &errors, &status))
            return 0;
        const DWORD code = ::GetLastError();
        return deviceGone(code) ? int(code) : 0;
    }

private:
    const PortCatalogue &m_catalogue;
    PortMutex m_mutex;
    HANDLE m_handle = INVALID_HANDLE_VALUE;
    WinSerialStream m_stream;
};

} // namespace

std::unique_ptr<PortCatalogue> makePortCatalogue()
{
    return std::make_unique<WinPortCatalogue>();
}

std::unique_ptr<SerialDevice> makeSerialDevice(const PortCatalogue &catalogue)
{
    return std::make_unique<WinSerialDevice>(catalogue);
}
