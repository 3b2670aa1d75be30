#pragma once

// A serial driver that does what real Windows drivers do and Wine does not, as a test scripts it:
// a pending read ended as cancelled when the adapter is pulled, a status call that fails, a write
// that flow control holds and a cancel does not end, a write the time-outs cut short, a purge
// that fails. It can also play the device: each whole frame written is answered with its checksum.
//
// Transfers end from the event loop, never inside a call. Every wait the line asks for is
// recorded, so that a test can say nothing waited without a bound.

#include "serial/windriver.h"

#include <QList>
#include <QObject>
#include <QStringList>
#include <functional>
#include <map>
#include <memory>

class ScriptedDriver final : public winline::Driver {
public:
    using Error = winline::Error;

    // What a test sets, and what it reads back; shared with the test after the driver is given to
    // a device.
    struct Script {
        // The port as the driver keeps it between opens.
        winline::CommState state;
        winline::CommTimeouts timeouts;
        // Errors of the next calls, by name: "open", "getState", "setState", "setTimeouts",
        // "status", "purge", "startWrite", "startRead". An open error repeats for `openFailures`
        // opens (-1: for ever).
        std::map<QString, Error> failing;
        int openFailures = -1;
        // The port is taken by another serload (lock()).
        bool locked = false;
        // How writes end: whole (default), held until cancelled, held for ever (a cancel does not
        // end them either), or cut short after this many bytes.
        enum class Writes { Whole, HeldUntilCancel, HeldForever, Short, Failing };
        Writes writes = Writes::Whole;
        uint32_t shortBytes = 0;
        Error writeError = 0; // for Failing
        // Plays the device: answers each whole 515-byte frame with its checksum.
        bool answerFrames = false;
        // The adapter pulled out right after this many whole frames went (0: never): the last
        // one is not answered, the pending read ends with `unplugReadError`, and every later
        // call fails with `unplugGoneError`.
        int unplugAfterFrames = 0;
        Error unplugReadError = 0;
        Error unplugGoneError = 0;
        // What status() says is waiting, whatever is (a driver whose count runs ahead).
        int claimedInQueue = -1;
        // A port with modem lines, and so a wire: a device behind it cannot answer before the
        // frame's time on the line. Without (as Wine's pseudo-terminal), it answers at once.
        bool modemLines = false;
        // Every read ends at once, with nothing when nothing is waiting (a driver that ignores
        // the read time-outs).
        bool readsEndEmpty = false;

        // Read back.
        QStringList calls;     // "open:\\.\COM5", "close", "purge:15", "cancel:write", …
        QList<int> waits;      // every waitDone()'s bound, in ms
        int pauses = 0;        // pause() calls
        int abandoned = 0;     // transfers kept by the driver
        int handlesOpen = 0;   // opens not yet closed
        int readsStarted = 0;
        QByteArray written;    // every byte that went out whole
        bool readPending = false;
        bool writePending = false;
    };

    explicit ScriptedDriver(std::shared_ptr<Script> script = std::make_shared<Script>());
    ~ScriptedDriver() override;

    std::shared_ptr<Script> script() const { return m_script; }

    // What the test does to the line, from outside.
    // Bytes arrive; a pending read ends with them (its onDone from the event loop).
    void arrive(const QByteArray &bytes);
    // The driver ends the pending read with `readError` (ERROR_OPERATION_ABORTED is how drivers
    // tell a surprise removal), and from then on every call fails with `goneError` (0: the
    // device is still there).
    void endRead(Error readError, Error goneError);
    // A held write ends after all, with what the script says.
    void releaseHeldWrite();

    Error lock(const QString &portName) override;
    void unlock() override;
    Error open(const QString &devicePath) override;
    bool isOpen() const override { return m_open; }
    void close() override;
    Error getState(winline::CommState &state) override;
    Error setState(const winline::CommState &state) override;
    Error getTimeouts(winline::CommTimeouts &timeouts) override;
    Error setTimeouts(const winline::CommTimeouts &timeouts) override;
    Error setupBuffers(uint32_t inputSize, uint32_t outputSize) override;
    Error status(winline::CommStatus &status) override;
    Error purge(uint32_t flags) override;
    bool hasModemLines() override { return m_script->modemLines; }
    std::unique_ptr<winline::Transfer> newTransfer() override;
    Error startRead(winline::Transfer &transfer, uint32_t size) override;
    Error startWrite(winline::Transfer &transfer) override;
    void cancel(winline::Transfer &transfer) override;
    void abandon(std::unique_ptr<winline::Transfer> transfer) override;
    void pause(int ms) override;

    class ScriptedTransfer;

private:
    Error failure(const QString &call) const;
    void completeRead();
    void completeWrite(Error error, uint32_t bytes);

    std::shared_ptr<Script> m_script;
    QObject m_context; // completions are queued on it, and die with the driver
    bool m_open = false;
    bool m_locked = false;
    Error m_goneError = 0;
    int m_frames = 0; // whole frames written
    QByteArray m_inQueue; // arrived, not read yet
    ScriptedTransfer *m_read = nullptr;
    ScriptedTransfer *m_write = nullptr;
    std::vector<std::unique_ptr<winline::Transfer>> m_kept; // abandoned
};
