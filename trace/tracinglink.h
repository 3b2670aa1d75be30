#pragma once

// The link an upload runs through when its exchange is recorded: it passes every call on to the
// real link and every signal back, and notes each write and each arrival with its time in a
// trace (trace/tracefile.h). Bytes are fetched from the real link as soon as it says they are
// there, so their time is their arrival's, not the moment the run happens to read them; bytes
// the run discards unread are recorded all the same, since the device sent them.

#include "serial/uploadlink.h"
#include "trace/tracefile.h"
#include "upload/uploadrun.h"

#include <QElapsedTimer>
#include <optional>

namespace trace {

class TracingLink final : public upload::UploadLink {
    Q_OBJECT
public:
    // `inner` must outlive this link.
    explicit TracingLink(upload::UploadLink &inner, QObject *parent = nullptr);

    // Whether frames keep their 512 data bytes (for a full trace); without, the trace holds the
    // addresses, answers and marks only.
    void setKeepData(bool keep) { m_keepData = keep; }
    bool keepsData() const { return m_keepData; }

    // Starts a new trace with its header; times count from here.
    void begin(const QString &program, const QString &version, const QString &comName,
               const QString &devicePath, const LineSettings &line);
    // The image the run will send, as it read it.
    void imageTaken(const QByteArray &image, const upload::ImageSnapshot &snapshot);
    // The run's verdict: the trace is complete.
    void finish(const upload::UploadOutcome &outcome);

    // The trace so far; complete once finish() was called.
    const Trace &trace() const { return m_trace; }

    void open() override;
    void close() override;
    bool isOpen() const override { return m_inner.isOpen(); }
    void startWrite(const QByteArray &data) override;
    void abortWrite() override;
    QByteArray readAll() override;
    void discardInput() override;
    qint64 byteTimeUs() const override { return m_inner.byteTimeUs(); }
    qint64 lineTimeUs(qint64 bytes) const override { return m_inner.lineTimeUs(bytes); }
    qint64 writeLimitMs(qint64 bytes) const override { return m_inner.writeLimitMs(bytes); }

private:
    qint64 nowUs() const { return m_clock.isValid() ? m_clock.nsecsElapsed() / 1000 : 0; }
    Event event(Event::Type type) const;
    void record(const Event &event);
    // Takes what the real link holds into the buffer, noting it; a read error is kept for the
    // run's next readAll().
    void fetch();
    void noteArrival(const QByteArray &bytes);

    upload::UploadLink &m_inner;
    bool m_keepData = false;
    bool m_recording = false;
    QElapsedTimer m_clock;
    Trace m_trace;
    QByteArray m_buffer;
    std::optional<EComPort> m_readError;
    // The answers a healthy device gives to the frame on the line and to the one before it.
    std::optional<quint8> m_currentAck;
    std::optional<quint8> m_previousAck;
    qint32 m_currentAddress = -1;
};

} // namespace trace
