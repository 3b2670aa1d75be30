#pragma once

// Windows' serial line: a COM port opened overlapped, through a Driver (windriver.h). Plain logic
// over the driver's calls, built on every system so that it is tested against a scripted driver;
// on Windows systemserial_win.cpp gives it the system's driver.
//
// - One read is always pending, for the bytes the driver says are waiting (at least one), with
//   read time-outs that make it complete as soon as any byte has come, with every byte that has
//   come (MAXDWORD, MAXDWORD and kReadWaitMs): only that read waits, on the event loop. Nothing on
//   the GUI thread waits on the driver without a bound.
// - A read the driver ends with ERROR_OPERATION_ABORTED that we did not ask for is how drivers
//   tell a surprise removal: the driver's status is asked, and a device gone ends the line;
//   otherwise the read is started again.
// - A write the write time-outs cut short reports the bytes that went; the rest is lost.
// - Closing cancels what is pending, waits for it at most kCancelWaitMs, and leaves a transfer the
//   driver does not give up to the driver object, which keeps it until it is done: a handle is
//   never held, and nothing the driver may still write into is freed.
// - The comm state and time-outs the port had before the open are put back at close, with DTR and
//   RTS left as the run had them until the handle closes.
// - Whatever close() raised, the device lets go of the handle when it goes (release()).

#include "serial/comport.h"
#include "serial/portcatalogue.h"
#include "serial/windriver.h"

#include <QElapsedTimer>
#include <QTimer>

namespace winline {

// A read with nothing to read ends after this long and is started again.
inline constexpr uint32_t kReadWaitMs = 1000;
// The most one read takes in: more waiting comes with the next.
inline constexpr uint32_t kReadChunk = 4096;
// The longest a cancel, a clear or a close waits for the driver to give back its transfers.
inline constexpr int kCancelWaitMs = 200;
// How long an open refused as in use (5, 32) is tried again: a trial open by another serload
// (the setup dialog's check, --wait) holds the port for a moment only.
inline constexpr int kOpenRetryMs = 500;
inline constexpr int kOpenRetryStepMs = 25;
// A read that keeps ending at once with nothing (a driver that ends reads on its own) is started
// again after this pause rather than at once, so the line never spins.
inline constexpr int kQuickReadPauseMs = 20;
// Reads that end at once, one after the other, handed on as one: bytes that came together.
inline constexpr int kReadsAtOnce = 8;

// The DCB fields the settings stand for, set in `state`; the rest stays as the driver gave it.
// False, with `state` unchanged, when a setting is outside what the port knows (a damaged value).
bool setLineFields(const ComPortSettings &settings, CommState &state);

// The read and write time-outs the line runs with: reads as above, writes as the settings say.
CommTimeouts lineTimeouts(const ComPortSettings &settings);

// The bytes of the open handle: one read always pending, one write at a time.
class Stream final : public SerialStream {
    Q_OBJECT
public:
    explicit Stream(Driver &driver, QObject *parent = nullptr);
    ~Stream() override;

    // The handle is open: a fresh session, nothing pending, nothing failed.
    void attach();
    // Starts the pending read (once the read time-outs are set). A no-op while one is pending.
    void startReading();
    // Cancels every transfer and waits for them at most kCancelWaitMs in all; what the driver
    // keeps is abandoned to it. Nothing of it is reported; no signal of the session follows.
    void detach();

    qint64 write(const QByteArray &data) override;
    qint64 bytesToWrite() const override;
    QByteArray readAll() override;
    void clear(Direction direction) override;
    int lastError() const override { return m_lastError; }
    qint64 bytesDropped() const override { return m_dropped; }

    // The error that showed the device gone, 0 while none did.
    int goneError() const { return m_goneError; }

private:
    void startRead();
    void onReadDone();
    // Takes what a finished read brought (`bytes` of it); false when it failed the line.
    bool takeRead(const Transfer::Result &result, uint32_t &bytes);
    bool startWrite();
    void onWriteDone();
    // Ends a transfer that is pending, within kCancelWaitMs from `clock`'s start; false when the
    // driver kept it (it is abandoned then).
    bool endTransfer(std::unique_ptr<Transfer> &transfer, const QElapsedTimer &clock);
    // A transfer ended with ERROR_OPERATION_ABORTED that we did not ask for: 0 when the driver
    // still answers, or the error its status gave.
    Error askStatus();
    void fail(Failure failure, Error code);

    Driver &m_driver;
    bool m_attached = false;
    quint64 m_session = 0;
    std::unique_ptr<Transfer> m_read;
    std::unique_ptr<Transfer> m_write;
    bool m_reading = false;
    bool m_writing = false;
    bool m_failed = false;
    int m_lastError = 0;
    int m_goneError = 0;
    qint64 m_dropped = 0;
    QByteArray m_received;
    QByteArray m_outgoing; // taken by write(), not handed to the driver yet
    QElapsedTimer m_readClock;
    int m_quickEmptyReads = 0;
    bool m_dropCompletedRead = false; // its bytes came before a clear(Input)
    QTimer m_readAgain;
};

class Device final : public SerialDevice {
public:
    // `catalogue` must outlive the device.
    Device(const PortCatalogue &catalogue, std::unique_ptr<Driver> driver);
    ~Device() override;

    void open(const QString &portName) override;
    void applyBuffers(const ComPortSettings &settings) override;
    void applyLine(const ComPortSettings &settings) override;
    void applyTimeouts(const ComPortSettings &settings) override;
    void close() override;
    void release() noexcept override;

    SerialStream &stream() override { return m_stream; }
    qint64 queuedOutput() const override;
    // A port with modem lines has a wire, whose time is waited for; one without (Wine's
    // pseudo-terminal, a virtual port) delivers at once.
    bool hasWire() const override { return m_hasWire; }
    int goneError() const override;

private:
    // Puts back the comm state and time-outs found at the open, DTR and RTS as they are now.
    void restoreSaved() noexcept;
    void closeHandle() noexcept;

    const PortCatalogue &m_catalogue;
    std::unique_ptr<Driver> m_driver;
    Stream m_stream;
    bool m_hasWire = true;
    bool m_saved = false;
    CommState m_savedState;
    CommTimeouts m_savedTimeouts;
};

} // namespace winline
