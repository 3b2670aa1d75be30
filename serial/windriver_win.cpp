#include "serial/windriver.h"

#include <QWinEventNotifier>

#include <algorithm>
#include <vector>
#include <windows.h>

// The system's serial driver: each call of the line is one Win32 call on the COM handle.

namespace winline {

namespace {

// A COM name's mutex: one per port for every session of the machine.
std::wstring mutexName(const QString &portName)
{
    return (QStringLiteral("Global\\serload-port-") + portName.toUpper()).toStdWString();
}

// One overlapped transfer: its OVERLAPPED, its event and its bytes, which the driver may write
// into until it is done. Its end is told by the event, watched on the event loop.
class WinTransfer final : public Transfer {
public:
    WinTransfer() : m_event(::CreateEventW(nullptr, TRUE, FALSE, nullptr))
    {
        if (!m_event)
            return;
        m_notifier = new QWinEventNotifier(m_event);
        m_notifier->setEnabled(false);
        QObject::connect(m_notifier, &QWinEventNotifier::activated, m_notifier, [this] {
            // A stale signal of an earlier transfer on the same event is not this one's end.
            if (!HasOverlappedIoCompleted(&m_ov))
                return;
            m_notifier->setEnabled(false);
            if (onDone)
                onDone();
        });
    }

    ~WinTransfer() override
    {
        delete m_notifier;
        if (m_event)
            ::CloseHandle(m_event);
    }

    // Readies the OVERLAPPED for a transfer on `handle`; false without an event to tell its end.
    bool prepare(HANDLE handle)
    {
        if (!m_event)
            return false;
        m_handle = handle;
        m_started = false;
        m_ov = OVERLAPPED{};
        m_ov.hEvent = m_event;
        ::ResetEvent(m_event);
        return true;
    }

    // The transfer was started: its end comes through the event, even when it is done already.
    void started()
    {
        m_started = true;
        m_notifier->setEnabled(true);
    }

    Result result() override
    {
        if (!m_started)
            return {true, 0, 0};
        if (!HasOverlappedIoCompleted(&m_ov))
            return {};
        DWORD bytes = 0;
        if (::GetOverlappedResult(m_handle, &m_ov, &bytes, FALSE))
            return {true, 0, uint32_t(bytes)};
        const DWORD code = ::GetLastError();
        if (code == ERROR_IO_INCOMPLETE)
            return {};
        return {true, Error(code), uint32_t(bytes)};
    }

    bool waitDone(int ms) override
    {
        if (!m_started || HasOverlappedIoCompleted(&m_ov))
            return true;
        ::WaitForSingleObject(m_event, DWORD(std::max(ms, 0)));
        return HasOverlappedIoCompleted(&m_ov);
    }

    // Done, as far as the driver is concerned, without asking the handle (which may be closed).
    bool finished() const { return !m_started || HasOverlappedIoCompleted(&m_ov); }

    // Kept by the driver: no event loop hears of it any more.
    void orphan()
    {
        onDone = nullptr;
        delete m_notifier;
        m_notifier = nullptr;
    }

    OVERLAPPED *overlapped() { return &m_ov; }

private:
    HANDLE m_event = nullptr;
    QWinEventNotifier *m_notifier = nullptr;
    HANDLE m_handle = INVALID_HANDLE_VALUE;
    OVERLAPPED m_ov{};
    bool m_started = false;
};

// Transfers a driver kept after they were given up, until the driver is done with them. Never
// destroyed as a whole: at the process's end one may still be in the driver's hands.
std::vector<std::unique_ptr<WinTransfer>> &abandoned()
{
    static auto *kept = new std::vector<std::unique_ptr<WinTransfer>>;
    return *kept;
}

class WinDriver final : public Driver {
public:
    ~WinDriver() override
    {
        close();
        unlock();
    }

    Error lock(const QString &portName) override
    {
        unlock();
        const std::wstring name = mutexName(portName);
        m_mutex = ::CreateMutexW(nullptr, FALSE, name.c_str());
        if (!m_mutex)
            return Error(::GetLastError());
        const DWORD waited = ::WaitForSingleObject(m_mutex, 0);
        // Abandoned: a serload that held it ended without letting go; the port is free.
        if (waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED) {
            m_mutexOwned = true;
            return 0;
        }
        unlock();
        return win::kAccessDenied; // what Windows itself answers an open of a port in use
    }

    void unlock() override
    {
        if (m_mutexOwned)
            ::ReleaseMutex(m_mutex);
        if (m_mutex)
            ::CloseHandle(m_mutex);
        m_mutex = nullptr;
        m_mutexOwned = false;
    }

    Error open(const QString &devicePath) override
    {
        if (isOpen())
            return 0;
        const std::wstring name = devicePath.toStdWString();
        m_handle = ::CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                 OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
        return m_handle == INVALID_HANDLE_VALUE ? Error(::GetLastError()) : 0;
    }

    bool isOpen() const override { return m_handle != INVALID_HANDLE_VALUE; }

    void close() override
    {
        if (!isOpen())
            return;
        ::CloseHandle(m_handle);
        m_handle = INVALID_HANDLE_VALUE;
    }

    Error getState(CommState &state) override
    {
        DCB dcb{};
        dcb.DCBlength = sizeof(dcb);
        if (!::GetCommState(m_handle, &dcb))
            return Error(::GetLastError());
        state.baudRate = dcb.BaudRate;
        state.binary = dcb.fBinary;
        state.parityCheck = dcb.fParity;
        state.outxCtsFlow = dcb.fOutxCtsFlow;
        state.outxDsrFlow = dcb.fOutxDsrFlow;
        state.dtrControl = uint8_t(dcb.fDtrControl);
        state.dsrSensitivity = dcb.fDsrSensitivity;
        state.txContinueOnXoff = dcb.fTXContinueOnXoff;
        state.outX = dcb.fOutX;
        state.inX = dcb.fInX;
        state.errorCharOn = dcb.fErrorChar;
        state.discardNull = dcb.fNull;
        state.rtsControl = uint8_t(dcb.fRtsControl);
        state.abortOnError = dcb.fAbortOnError;
        state.xonLim = dcb.XonLim;
        state.xoffLim = dcb.XoffLim;
        state.byteSize = dcb.ByteSize;
        state.parity = dcb.Parity;
        state.stopBits = dcb.StopBits;
        state.xonChar = dcb.XonChar;
        state.xoffChar = dcb.XoffChar;
        state.errorChar = dcb.ErrorChar;
        state.eofChar = dcb.EofChar;
        state.evtChar = dcb.EvtChar;
        return 0;
    }

    Error setState(const CommState &state) override
    {
        DCB dcb{};
        dcb.DCBlength = sizeof(dcb);
        dcb.BaudRate = state.baudRate;
        dcb.fBinary = state.binary;
        dcb.fParity = state.parityCheck;
        dcb.fOutxCtsFlow = state.outxCtsFlow;
        dcb.fOutxDsrFlow = state.outxDsrFlow;
        dcb.fDtrControl = state.dtrControl;
        dcb.fDsrSensitivity = state.dsrSensitivity;
        dcb.fTXContinueOnXoff = state.txContinueOnXoff;
        dcb.fOutX = state.outX;
        dcb.fInX = state.inX;
        dcb.fErrorChar = state.errorCharOn;
        dcb.fNull = state.discardNull;
        dcb.fRtsControl = state.rtsControl;
        dcb.fAbortOnError = state.abortOnError;
        dcb.XonLim = state.xonLim;
        dcb.XoffLim = state.xoffLim;
        dcb.ByteSize = state.byteSize;
        dcb.Parity = state.parity;
        dcb.StopBits = state.stopBits;
        dcb.XonChar = state.xonChar;
        dcb.XoffChar = state.xoffChar;
        dcb.ErrorChar = state.errorChar;
        dcb.EofChar = state.eofChar;
        dcb.EvtChar = state.evtChar;
        return ::SetCommState(m_handle, &dcb) ? 0 : Error(::GetLastError());
    }

    Error getTimeouts(CommTimeouts &timeouts) override
    {
        COMMTIMEOUTS t{};
        if (!::GetCommTimeouts(m_handle, &t))
            return Error(::GetLastError());
        timeouts = {t.ReadIntervalTimeout, t.ReadTotalTimeoutMultiplier,
                    t.ReadTotalTimeoutConstant, t.WriteTotalTimeoutMultiplier,
                    t.WriteTotalTimeoutConstant};
        return 0;
    }

    Error setTimeouts(const CommTimeouts &timeouts) override
    {
        COMMTIMEOUTS t{timeouts.readInterval, timeouts.readTotalMultiplier,
                       timeouts.readTotalConstant, timeouts.writeTotalMultiplier,
                       timeouts.writeTotalConstant};
        return ::SetCommTimeouts(m_handle, &t) ? 0 : Error(::GetLastError());
    }

    Error setupBuffers(uint32_t inputSize, uint32_t outputSize) override
    {
        return ::SetupComm(m_handle, inputSize, outputSize) ? 0 : Error(::GetLastError());
    }

    Error status(CommStatus &status) override
    {
        COMSTAT stat{};
        DWORD errors = 0;
        if (!::ClearCommError(m_handle, &errors, &stat))
            return Error(::GetLastError());
        status = {errors, stat.cbInQue, stat.cbOutQue};
        return 0;
    }

    Error purge(uint32_t flags) override
    {
        return ::PurgeComm(m_handle, flags) ? 0 : Error(::GetLastError());
    }

    bool hasModemLines() override
    {
        DWORD modem = 0;
        return ::GetCommModemStatus(m_handle, &modem) != FALSE;
    }

    std::unique_ptr<Transfer> newTransfer() override { return std::make_unique<WinTransfer>(); }

    Error startRead(Transfer &transfer, uint32_t size) override
    {
        auto &t = static_cast<WinTransfer &>(transfer);
        if (!t.prepare(m_handle))
            return Error(::GetLastError());
        t.data().resize(qsizetype(size));
        if (!::ReadFile(m_handle, t.data().data(), DWORD(size), nullptr, t.overlapped()) &&
            ::GetLastError() != ERROR_IO_PENDING)
            return Error(::GetLastError());
        t.started();
        return 0;
    }

    Error startWrite(Transfer &transfer) override
    {
        auto &t = static_cast<WinTransfer &>(transfer);
        if (!t.prepare(m_handle))
            return Error(::GetLastError());
        if (!::WriteFile(m_handle, t.data().constData(), DWORD(t.data().size()), nullptr,
                         t.overlapped()) &&
            ::GetLastError() != ERROR_IO_PENDING)
            return Error(::GetLastError());
        t.started();
        return 0;
    }

    void cancel(Transfer &transfer) override
    {
        if (isOpen())
            ::CancelIoEx(m_handle, static_cast<WinTransfer &>(transfer).overlapped());
    }

    void abandon(std::unique_ptr<Transfer> transfer) override
    {
        auto &kept = abandoned();
        // Those the driver has finished with since are freed now.
        std::erase_if(kept, [](const std::unique_ptr<WinTransfer> &t) { return t->finished(); });
        auto *t = static_cast<WinTransfer *>(transfer.release());
        t->orphan();
        kept.emplace_back(t);
    }

    void pause(int ms) override { ::Sleep(DWORD(std::max(ms, 0))); }

private:
    HANDLE m_handle = INVALID_HANDLE_VALUE;
    HANDLE m_mutex = nullptr;
    bool m_mutexOwned = false;
};

} // namespace

std::unique_ptr<Driver> makeSystemDriver()
{
    return std::make_unique<WinDriver>();
}

} // namespace winline
