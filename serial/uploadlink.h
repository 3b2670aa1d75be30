#pragma once

// The narrow, asynchronous serial link an upload talks through. The upload run opens it, writes
// frames, reads the device's one-byte answers and closes it again; it never sees the port's
// settings or the device behind it. The real link works on a TComPort; tests use a scripted fake.
//
// Rules every implementation keeps:
// - All calls and all signals happen on the thread that owns the link (the GUI thread).
// - No signal is emitted from inside a call: a write that finishes at once still reports
//   writeFinished() later, from the event loop. Calls may be made from the link's own signals.
// - Errors found inside a call are thrown as EComPort; errors found later (the adapter unplugged,
//   a driver failure while a write drains) are reported through linkError().
// - After close() returns, no signal of the closed session is emitted any more, not even one that
//   was already queued; a following open() starts a fresh session.

#include "serial/ecomport.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <algorithm>
#include <climits>

namespace upload {

// A wait in milliseconds as QTimer takes it: never negative, never beyond an int.
inline int timerMs(qint64 ms)
{
    return int(std::clamp<qint64>(ms, 0, INT_MAX));
}

class UploadLink : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~UploadLink() override = default;

    // Opens the port with its configured line settings and time-outs; a no-op when it is open.
    // Throws EComPort 1 (cannot open), 9 (buffers), 7 (line settings) or 8 (time-outs); when it
    // throws, the link is closed again.
    virtual void open() = 0;

    // Discards a write still in progress and every byte received but not read, then closes the
    // port; a no-op when it is closed. Bytes of a write that already reported writeFinished() are
    // not taken back: they leave on the line as the driver's queue drains, so a last byte written
    // just before close() still reaches the device. Throws EComPort 5 when the pending transfers
    // cannot be discarded; the port is let go all the same (the session is over, and nothing
    // would try again), so no port is held after its run.
    virtual void close() = 0;

    virtual bool isOpen() const = 0;

    // Starts writing `data` and returns at once. One write at a time: the caller starts the next
    // one only after writeFinished() or abortWrite(). Throws EComPort 2 when the write cannot be
    // started; no writeFinished() follows then. The link sets no deadline of its own: the caller
    // gives up a write that takes longer than writeLimitMs() with abortWrite().
    virtual void startWrite(const QByteArray &data) = 0;

    // Gives up the write in progress (it did not finish in time): bytes not yet on the line are
    // dropped and no writeFinished() follows for it. A no-op when no write is pending.
    virtual void abortWrite() = 0;

    // Every byte received and not read yet, possibly none; returns at once. Throws EComPort 3 when
    // the driver cannot be read.
    virtual QByteArray readAll() = 0;

    // Drops every byte received and not read yet (a late or stray byte must not be taken for the
    // answer to the next frame).
    virtual void discardInput() = 0;

    // Time one byte takes on the line at the current settings (start, data, parity and stop bits
    // at the line speed), in microseconds, rounded up; 0 when unknown. 1042 at 9600 8N1.
    virtual qint64 byteTimeUs() const = 0;

    // Shortest time from startWrite() until the far end can hold all of `bytes` bytes, in
    // microseconds: their time on the line, or 0 on a line without a wire (a pseudo-terminal
    // delivers at once). Bytes received sooner after a write started cannot answer it.
    virtual qint64 lineTimeUs(qint64 bytes) const { return bytes * byteTimeUs(); }

    // Longest time a write of `bytes` bytes may take at the current settings, in milliseconds.
    virtual qint64 writeLimitMs(qint64 bytes) const = 0;

signals:
    // The write started last is complete: `bytes` bytes went out. A count below the size written
    // means the rest was lost on the way.
    void writeFinished(qint64 bytes);

    // New bytes can be fetched with readAll(). Bytes that arrive while nobody reads stay buffered
    // until readAll() or discardInput().
    void readyRead();

    // A failure outside any call: `number` is the EComPort number (2 write, 3 read, 10 driver
    // status), `osError` the OS error number or -1, `hint` optional advice for the user.
    // The pending transfer is dead; the link stays open until close().
    void linkError(int number, int osError, const PortHint &hint);
};

} // namespace upload
