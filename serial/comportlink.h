#pragma once

// The upload link over the real port. Opening and closing go through the TComPort (its settings,
// its errors); the transfers run on its device's stream, driven by its readyRead / bytesWritten /
// failed on the event loop. A write may take as long as the port's write time-outs allow.
//
// A write counts as finished once its bytes have left the driver, not merely once they were
// handed to it: closing the port discards whatever the driver still holds, so the end marker
// must be out before the run closes. A write is done when the driver's queue (TIOCOUTQ) is empty
// and the bytes' time on the line has passed; the queue is looked at again after about the time
// the bytes still queued take, and at once when input arrives (a device answers only a frame it
// has taken), never in a busy loop. A pseudo-terminal has no line, so there the empty queue alone
// says the bytes have gone.

#include "serial/comport.h"
#include "serial/uploadlink.h"

#include <QElapsedTimer>
#include <QList>
#include <QTimer>
#include <functional>

class ComPortLink final : public upload::UploadLink {
    Q_OBJECT
public:
    // `port` must outlive the link.
    explicit ComPortLink(TComPort &port, QObject *parent = nullptr);
    ~ComPortLink() override;

    void open() override;
    void close() override;
    bool isOpen() const override;
    void startWrite(const QByteArray &data) override;
    void abortWrite() override;
    QByteArray readAll() override;
    void discardInput() override;
    qint64 byteTimeUs() const override;
    qint64 lineTimeUs(qint64 bytes) const override;
    qint64 writeLimitMs(qint64 bytes) const override;

    // Time of one character at these settings in microseconds, rounded up; 0 without a speed.
    static qint64 byteTimeUs(const ComPortSettings &settings);

private:
    void onTransferProgress();
    void onError(SerialStream::Failure failure);
    void checkDrained();
    void finishWrite(qint64 bytes);
    void stopWrite();
    void detach();
    // Runs `what` from the event loop unless the session has ended by then.
    void later(std::function<void()> what);

    TComPort &m_port;
    SerialDevice *m_device = nullptr; // the open session's device; null while closed
    SerialStream *m_serial = nullptr; // its stream
    QList<QMetaObject::Connection> m_connections;
    quint64 m_session = 0;
    bool m_failed = false; // an asynchronous error was reported in this session
    bool m_hasWire = true; // false on a pseudo-terminal, whose bytes take no time on a line

    // The write in progress.
    bool m_writing = false;
    quint64 m_writeId = 0;
    qint64 m_writeSize = 0;
    qint64 m_droppedBefore = 0; // the stream's dropped bytes when it started
    QElapsedTimer m_writeClock;
    qint64 m_lineDoneUs = 0; // earliest time the last byte can have left, from the write's start
    QTimer m_drainTimer;     // next look at the driver's queue
};
