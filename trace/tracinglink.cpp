/*
 * Sits between an upload and the link it uses, passes the calls on and notes each as a timed
 * event. Bytes are taken from the inner link as soon as it reports them and wait in a buffer for
 * readAll(), so their times and marks are those of the arrival and not of the reading. begin()
 * starts the clock and the recording, imageTaken() then adds the image's facts, and finish()
 * stores the verdict and stops the recording, while the link itself goes on working.
 */
#include "trace/tracinglink.h"

#include "upload/outcomenames.h"
#include "upload/uploadframe.h"

namespace trace {

TracingLink::TracingLink(upload::UploadLink &inner, QObject *parent)
    : UploadLink(parent), m_inner(inner)
{
    // Recorded before the signal is passed on: a receiver may start the next write at once, and
    // its frame has to come after this event.
    connect(&m_inner, &UploadLink::writeFinished, this, [this](qint64 bytes) {
        Event done = event(Event::Type::WriteDone);
        done.count = bytes;
        record(done);
        emit writeFinished(bytes);
    });
    connect(&m_inner, &UploadLink::readyRead, this, [this] {
        fetch();
        emit readyRead();
    });
    connect(&m_inner, &UploadLink::linkError, this,
            [this](int number, int osError, const PortHint &hint) {
                Event failure = event(Event::Type::LinkError);
                failure.number = number;
                failure.osError = osError;
                record(failure);
                emit linkError(number, osError, hint);
            });
}

void TracingLink::begin(const QString &program, const QString &version, const QString &comName,
                        const QString &devicePath, const LineSettings &line)
{
    m_trace = {};
    m_trace.program = program;
    m_trace.version = version;
    m_trace.started = QDateTime::currentDateTimeUtc();
    m_trace.comName = comName;
    m_trace.devicePath = devicePath;
    m_trace.line = line;
    m_trace.withData = m_keepData;
    m_buffer.clear();
    m_readError.reset();
    m_currentAck.reset();
    m_previousAck.reset();
    // No real address is negative, so the first frame always counts as a new one.
    m_currentAddress = -1;
    m_recording = true;
    m_clock.start();
}

void TracingLink::imageTaken(const QByteArray &image, const upload::ImageSnapshot &snapshot)
{
    m_trace.imageSize = snapshot.size;
    m_trace.sha256 = snapshot.sha256;
    m_trace.blocks = upload::wholeBlocks(image.size());
    m_trace.sentBlocks = sentBlockRanges(image);
}

void TracingLink::finish(const upload::UploadOutcome &outcome)
{
    // A second call changes nothing: the first verdict and its time stay.
    if (!m_recording)
        return;
    m_trace.endUs = nowUs();
    m_trace.verdict = upload::outcomeKindName(outcome.kind);
    m_trace.silence = upload::silenceName(outcome.silence);
    m_trace.finished = true;
    m_recording = false;
}

Event TracingLink::event(Event::Type type) const
{
    Event result;
    result.type = type;
    result.timeUs = nowUs();
    return result;
}

void TracingLink::record(const Event &event)
{
    if (m_recording)
        m_trace.events.append(event);
}

void TracingLink::open()
{
    // Goes first, so that no Open event is recorded if the inner link throws.
    m_inner.open();
    m_buffer.clear();
    m_readError.reset();
    record(event(Event::Type::Open));
}

void TracingLink::close()
{
    const bool wasOpen = m_inner.isOpen();
    // Must come before the close, since fetch() does nothing on a closed link. The bytes reach the
    // trace, though the buffer is emptied right after.
    if (wasOpen)
        fetch(); // what came last is part of the story
    m_inner.close();
    m_buffer.clear();
    m_readError.reset();
    if (wasOpen)
        record(event(Event::Type::Close));
}

void TracingLink::startWrite(const QByteArray &data)
{
    m_inner.startWrite(data);
    if (data.size() == upload::kFrameSize) {
        const auto *bytes = reinterpret_cast<const uchar *>(data.constData());
        // The first three bytes are the address, highest first: 01 02 00 gives 0x010200, or 66048.
        const qint32 address = (qint32(bytes[0]) << 16) | (qint32(bytes[1]) << 8) | bytes[2];
        quint8 ack = 0;
        // The expected answer is the sum of all the frame's bytes, address included, modulo 256: a
        // sum of 300 gives 44.
        for (const char byte : data)
            ack = quint8(ack + quint8(byte));
        // A frame sent again to the same address leaves the previous answer alone; otherwise it
        // would be replaced by the frame's own, and a late answer to the frame before could no
        // longer be told apart.
        if (address != m_currentAddress) {
            m_previousAck = m_currentAck;
            m_currentAddress = address;
        }
        m_currentAck = ack;
        Event frame = event(Event::Type::Frame);
        frame.address = address;
        frame.ack = ack;
        if (m_keepData)
            frame.data = data.mid(upload::kAddressSize);
        record(frame);
    } else {
        // The end marker: no frame is on the line any more.
        m_previousAck = m_currentAck;
        m_currentAck.reset();
        m_currentAddress = -1;
        record(event(Event::Type::EndMarker));
    }
}

void TracingLink::abortWrite()
{
    m_inner.abortWrite();
    record(event(Event::Type::WriteAborted));
}

void TracingLink::fetch()
{
    if (!m_inner.isOpen() || m_readError)
        return;
    try {
        const QByteArray arrived = m_inner.readAll();
        noteArrival(arrived);
        m_buffer += arrived;
    } catch (const EComPort &error) {
        // Kept for readAll() to throw, because fetch() also runs from a signal and from close().
        // Until then nothing more is fetched.
        m_readError = error;
    }
}

void TracingLink::noteArrival(const QByteArray &bytes)
{
    if (bytes.isEmpty())
        return;
    Event read = event(Event::Type::Read);
    read.bytes = bytes;
    read.marks.reserve(bytes.size());
    for (const char byte : bytes) {
        const quint8 value = quint8(byte);
        // The current frame is tried first, so a byte that fits both answers is marked as right.
        if (m_currentAck && value == *m_currentAck)
            read.marks += kMarkRight;
        else if (m_previousAck && value == *m_previousAck)
            read.marks += kMarkPrevious;
        else
            read.marks += kMarkOther;
    }
    record(read);
}

QByteArray TracingLink::readAll()
{
    fetch();
    if (m_readError) {
        const EComPort error = *m_readError;
        m_readError.reset();
        throw error;
    }
    return std::exchange(m_buffer, QByteArray());
}

void TracingLink::discardInput()
{
    // Puts the bytes into the trace before they are thrown away.
    fetch();
    m_buffer.clear();
    m_inner.discardInput();
}

} // namespace trace
