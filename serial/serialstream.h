#pragma once

// The open line's bytes as the upload link moves them: bytes handed over for sending, bytes that
// arrived, pending bytes dropped, and failures found later on the event loop. Each platform's
// SerialDevice gives one (on Linux over QSerialPort, on Windows over an overlapped COM handle);
// the link knows nothing else of the line.
//
// Signals come from the event loop, never from inside a call; after clear() no bytesWritten()
// for the dropped bytes follows.

#include <QByteArray>
#include <QObject>

class SerialStream : public QObject {
    Q_OBJECT
public:
    enum class Direction { Input, Output };
    // What a failure outside any call broke: the write in progress, the pending read, the device
    // itself (gone, or its driver failing), or something the platform cannot place.
    enum class Failure { Write, Read, Resource, Unknown };

    using QObject::QObject;
    ~SerialStream() override = default;

    // Takes all of `data` for sending and returns its size, or -1 when the write cannot be
    // started (lastError() says why); then nothing of it is sent.
    virtual qint64 write(const QByteArray &data) = 0;
    // Bytes taken by write() that have not been handed to the driver yet.
    virtual qint64 bytesToWrite() const = 0;
    // Every byte received and not read yet, possibly none.
    virtual QByteArray readAll() = 0;
    // Drops the pending bytes of one direction: output not on the line yet (ours and the
    // driver's), or input received and not read.
    virtual void clear(Direction direction) = 0;
    // The OS error number behind the last failure, or a fitting errno where the platform has none.
    virtual int lastError() const = 0;
    // Bytes taken by write() that the driver gave up without sending (a write its time-outs cut
    // short), counted over the stream's life; they are never reported by bytesWritten().
    virtual qint64 bytesDropped() const { return 0; }

signals:
    // New bytes can be fetched with readAll().
    void readyRead();
    // `bytes` more bytes were handed to the driver.
    void bytesWritten(qint64 bytes);
    void failed(SerialStream::Failure failure);
};
