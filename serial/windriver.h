#pragma once

// A Windows serial driver as our COM line uses it: open, the comm state and time-outs, the
// driver's status, purge, overlapped reads and writes, cancel and close, in plain types (no
// windows.h). The line's logic (winline) runs over this on Windows against the real calls
// (windriver_win.cpp); the tests run it on every system against a scripted driver that does what
// real drivers do and Wine does not: a read cancelled on unplug, a write that a cancel does not
// end, a purge that fails.
//
// Errors are Windows' error numbers; 0 is success.

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>

namespace winline {

using Error = uint32_t;

// The Windows error numbers the line tells apart.
namespace win {
inline constexpr Error kFileNotFound = 2;
inline constexpr Error kAccessDenied = 5;
inline constexpr Error kInvalidHandle = 6;
inline constexpr Error kBadCommand = 22;
inline constexpr Error kGenFailure = 31;
inline constexpr Error kSharingViolation = 32;
inline constexpr Error kInvalidParameter = 87;
inline constexpr Error kBrokenPipe = 109;
inline constexpr Error kSemTimeout = 121;
inline constexpr Error kOperationAborted = 995;
inline constexpr Error kCounterTimeout = 1121;
inline constexpr Error kDeviceNotConnected = 1167;
inline constexpr Error kDeviceRemoved = 1617;
} // namespace win

// Errors that say the device has gone away under an open handle: the adapter was unplugged
// (drivers answer with these), or the other end of Wine's pseudo-terminal closed (109).
bool deviceGone(Error code);

// The fields of Windows' DCB, every one of them, so that the state a port had can be put back
// as it was. Values are Windows' own (NOPARITY = 0 … SPACEPARITY = 4, ONESTOPBIT = 0,
// ONE5STOPBITS = 1, TWOSTOPBITS = 2, DTR_CONTROL_* and RTS_CONTROL_* 0 … 3).
struct CommState {
    uint32_t baudRate = 0;
    bool binary = true;
    bool parityCheck = false;
    bool outxCtsFlow = false;
    bool outxDsrFlow = false;
    uint8_t dtrControl = 0;
    bool dsrSensitivity = false;
    bool txContinueOnXoff = false;
    bool outX = false;
    bool inX = false;
    bool errorCharOn = false;
    bool discardNull = false;
    uint8_t rtsControl = 0;
    bool abortOnError = false;
    uint16_t xonLim = 0;
    uint16_t xoffLim = 0;
    uint8_t byteSize = 8;
    uint8_t parity = 0;
    uint8_t stopBits = 0;
    char xonChar = 0;
    char xoffChar = 0;
    char errorChar = 0;
    char eofChar = 0;
    char evtChar = 0;
    bool operator==(const CommState &) const = default;
};

struct CommTimeouts {
    uint32_t readInterval = 0;
    uint32_t readTotalMultiplier = 0;
    uint32_t readTotalConstant = 0;
    uint32_t writeTotalMultiplier = 0;
    uint32_t writeTotalConstant = 0;
    bool operator==(const CommTimeouts &) const = default;
};

// What ClearCommError tells: the line errors it cleared and the bytes in the driver's queues.
struct CommStatus {
    uint32_t errors = 0;
    uint32_t inQueue = 0;
    uint32_t outQueue = 0;
};

// PurgeComm's flags, Windows' values.
inline constexpr uint32_t kPurgeTxAbort = 0x1;
inline constexpr uint32_t kPurgeRxAbort = 0x2;
inline constexpr uint32_t kPurgeTxClear = 0x4;
inline constexpr uint32_t kPurgeRxClear = 0x8;

// One overlapped transfer on the open handle: its bytes, and what the driver writes into when it
// completes (on Windows an OVERLAPPED and an event). The driver may use all of it until the
// transfer is done, so a transfer the driver still holds is never freed: it is abandoned to the
// driver object, which keeps it until it is done.
class Transfer {
public:
    struct Result {
        bool done = false; // false while the driver still holds it
        Error error = 0;   // 0 when it went through (possibly with fewer bytes)
        uint32_t bytes = 0;
    };

    virtual ~Transfer() = default;

    // A write's bytes, or room for a read's; owned by the transfer while the driver uses it.
    QByteArray &data() { return m_data; }
    // The result as it stands, without waiting.
    virtual Result result() = 0;
    // Waits at most `ms` milliseconds for the transfer to be done; whether it is.
    virtual bool waitDone(int ms) = 0;

    // Called from the event loop once the transfer is done (started transfers only). Never
    // from inside a call on the driver.
    std::function<void()> onDone;

protected:
    QByteArray m_data;
};

class Driver {
public:
    virtual ~Driver() = default;

    // The per-COM lock that keeps a second serload off a port in use; released by unlock() and
    // when the driver goes. 0, or kAccessDenied while another process holds it.
    virtual Error lock(const QString &portName) = 0;
    virtual void unlock() = 0;

    // CreateFile of a COM device for overlapped reading and writing, no sharing.
    virtual Error open(const QString &devicePath) = 0;
    virtual bool isOpen() const = 0;
    // CloseHandle. Transfers still held by the driver must have been abandoned first.
    virtual void close() = 0;

    virtual Error getState(CommState &state) = 0;
    virtual Error setState(const CommState &state) = 0;
    virtual Error getTimeouts(CommTimeouts &timeouts) = 0;
    virtual Error setTimeouts(const CommTimeouts &timeouts) = 0;
    virtual Error setupBuffers(uint32_t inputSize, uint32_t outputSize) = 0;
    // ClearCommError.
    virtual Error status(CommStatus &status) = 0;
    // PurgeComm.
    virtual Error purge(uint32_t flags) = 0;
    // Whether the port has modem lines (GetCommModemStatus answers). A port without them (a
    // pseudo-terminal behind Wine, a virtual port) has no wire either: its bytes take no time on
    // a line, and a device behind it may answer a frame the moment it was handed over.
    virtual bool hasModemLines() = 0;

    virtual std::unique_ptr<Transfer> newTransfer() = 0;
    // Starts a read of up to `size` bytes into the transfer, or a write of its data. 0 when it
    // was started (whether done at once or pending, onDone comes from the event loop either way);
    // otherwise the error, and no onDone follows.
    virtual Error startRead(Transfer &transfer, uint32_t size) = 0;
    virtual Error startWrite(Transfer &transfer) = 0;
    // CancelIoEx for one transfer: asks the driver to end it soon (it may not).
    virtual void cancel(Transfer &transfer) = 0;
    // Takes a transfer the driver may still use and keeps it until it is done, at most until the
    // process ends; its onDone is never called.
    virtual void abandon(std::unique_ptr<Transfer> transfer) = 0;

    // Sleeps `ms` milliseconds: the short pauses of an open that is retried.
    virtual void pause(int ms) = 0;
};

// The system's driver (windriver_win.cpp); only the Windows build has it.
std::unique_ptr<Driver> makeSystemDriver();

} // namespace winline
