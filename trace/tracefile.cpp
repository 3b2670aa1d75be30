/*
 * Turns a trace into its text and writes that text to disk, turns text or a file back into a
 * trace, and works out which blocks of an image count as sent. Writing builds the whole text in
 * memory with toText() and puts it in place through a QSaveFile, so the old file stays until the
 * new one is complete. Both ways of reading hand an opened TraceReader to readAll(), which gathers
 * the events and gives either a whole trace or none. Errors go back through the caller's ReadError
 * or FileProblem, which each call clears first.
 */
#include "trace/tracefile.h"

#include "trace/tracereader.h"
#include "upload/uploadframe.h"
#include "util/filesystem.h"

#include <QSaveFile>
#include <QUrl>
#include <cerrno>

namespace trace {

namespace {

QByteArray encodeText(const QString &text)
{
    // A space becomes %20, so a text is one field whatever it holds, while a path such as
    // /dev/ttyUSB0 stays readable. An empty text still needs its "-", or the fields after it would
    // move up by one.
    return text.isEmpty() ? QByteArray("-") : QUrl::toPercentEncoding(text, "/:\\.");
}

// Both ends of a range are inclusive, and a range of one block is written as one number: {0,15}
// and {20,20} give "0-15,20".
QByteArray rangesText(const QList<QPair<qint64, qint64>> &ranges)
{
    if (ranges.isEmpty())
        return "-";
    QByteArray text;
    for (const auto &[first, last] : ranges) {
        if (!text.isEmpty())
            text += ',';
        text += QByteArray::number(first);
        if (last != first)
            text += '-' + QByteArray::number(last);
    }
    return text;
}

QByteArray hex(qint64 value, int width)
{
    // Pads but never cuts: 0x1200 at width 6 gives "001200", and a value with more digits than
    // `width` keeps them all.
    return QByteArray::number(value, 16).toUpper().rightJustified(width, '0');
}

// The whole trace from `reader`, opened: its events kept in memory.
std::optional<Trace> readAll(TraceReader &reader, bool opened, ReadError &error)
{
    if (!opened) {
        error = reader.error();
        return std::nullopt;
    }
    QList<Event> events;
    Event event;
    for (;;) {
        switch (reader.next(event)) {
        case TraceReader::Read::Event:
            events.append(event);
            break;
        case TraceReader::Read::End: {
            Trace trace = reader.header();
            trace.events = std::move(events);
            return trace;
        }
        case TraceReader::Read::Fault:
            // The events gathered so far are dropped, so a caller never gets part of a trace.
            error = reader.error();
            return std::nullopt;
        }
    }
}

} // namespace

bool Trace::isSent(qint64 block) const
{
    for (const auto &[first, last] : sentBlocks) {
        if (block >= first && block <= last)
            return true;
    }
    return false;
}

QString ReadError::text() const
{
    // A file that cannot be opened, or holds nothing, has no place to name.
    if (line == 0)
        return what;
    return QStringLiteral("line %1 (offset %2): %3").arg(line).arg(offset).arg(what);
}

QByteArray toText(const Trace &trace, bool withData)
{
    // The "data" line and the frame lines both follow this one value, so they cannot disagree.
    withData = withData && trace.withData;
    QByteArray text;
    text += "serload-trace " + QByteArray::number(kTraceVersion) + '\n';
    text += "program " + encodeText(trace.program) + ' ' + encodeText(trace.version) + '\n';
    text += "started " + trace.started.toUTC().toString(Qt::ISODateWithMs).toLatin1() + '\n';
    text += "port " + encodeText(trace.comName) + ' ' + encodeText(trace.devicePath) + '\n';
    text += "line " + QByteArray::number(trace.line.speed) + ' ' + encodeText(trace.line.dataBits) +
            ' ' + encodeText(trace.line.parity) + ' ' + encodeText(trace.line.stopBits) + ' ' +
            encodeText(trace.line.flow) + '\n';
    // Without an image the line keeps its four fields, with "-" where there is no value.
    if (trace.imageSize < 0)
        text += "image - - 0 -\n";
    else
        text += "image " + QByteArray::number(trace.imageSize) + ' ' + trace.sha256.toHex() + ' ' +
                QByteArray::number(trace.blocks) + ' ' + rangesText(trace.sentBlocks) + '\n';
    text += withData ? "data yes\n" : "data no\n";
    for (const Event &event : trace.events) {
        // The enumerators' values are the record letters themselves, so changing one changes the
        // file format.
        text += char(event.type);
        text += ' ' + QByteArray::number(event.timeUs);
        switch (event.type) {
        case Event::Type::Open:
        case Event::Type::EndMarker:
        case Event::Type::WriteAborted:
        case Event::Type::Close:
            break;
        case Event::Type::Frame:
            text += ' ' + hex(event.address, 6) + ' ' + hex(event.ack, 2);
            if (withData)
                text += ' ' + event.data.toBase64();
            break;
        case Event::Type::WriteDone:
            text += ' ' + QByteArray::number(event.count);
            break;
        case Event::Type::Read:
            text += ' ' + event.bytes.toHex().toUpper() + ' ' + event.marks;
            break;
        case Event::Type::LinkError:
            text +=
                ' ' + QByteArray::number(event.number) + ' ' + QByteArray::number(event.osError);
            break;
        }
        text += '\n';
    }
    // A trace that was not finished ends after its last event, with no verdict line.
    if (trace.finished)
        text += "verdict " + QByteArray::number(trace.endUs) + ' ' + encodeText(trace.verdict) +
                ' ' + encodeText(trace.silence) + '\n';
    return text;
}

std::optional<Trace> parseTrace(const QByteArray &text, ReadError &error)
{
    error = {};
    TraceReader reader;
    return readAll(reader, reader.openText(text), error);
}

bool writeTraceFile(const QString &path, const Trace &trace, bool withData, FileProblem &problem)
{
    problem = {};
    const auto failed = [&](FileProblem::Kind kind, int osError) {
        problem.kind = kind;
        problem.path = path;
        problem.osError = osError;
        return false;
    };
    const auto lastError = [] {
        const int code = lastFileError();
        // EIO stands in when no code was set, so that a failure is never reported with error 0.
        return code != 0 ? code : EIO;
    };
    QSaveFile file(path);
    // Cleared before each step, so that a code left by an earlier call is not taken for this
    // one's.
    clearFileError();
    if (!file.open(QIODevice::WriteOnly)) {
        // Said of what is at fault: the place (a missing folder, one that takes no file, a
        // folder where the file belongs), or else the file.
        const int error = lastError();
        // The open's error is already saved, since looking into the path may set another.
        problem = newFileProblem(path);
        return problem.isNone() ? failed(FileProblem::Kind::CannotWrite, error) : false;
    }
    // Frames carry the user's map: the trace is the user's alone until they share it.
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    const QByteArray text = toText(trace, withData);
    // Flushed and synced here, not left to commit(): Qt 6.4's commit() renames the new file over
    // an older trace even when its own last flush failed (a full disk), and ignores a failed
    // sync. A failure before commit() removes the new file and leaves the old one.
    clearFileError();
    if (file.write(text) != text.size() || !file.flush()) {
        // The error is taken before cancelWriting(), whose own file calls could overwrite it.
        failed(FileProblem::Kind::CannotWrite, lastError());
        file.cancelWriting();
        return false;
    }
    if (!syncToDisk(file.handle())) {
        failed(FileProblem::Kind::CannotSync, lastError());
        file.cancelWriting();
        return false;
    }
    clearFileError();
    if (!file.commit())
        return failed(FileProblem::Kind::CannotReplace, lastError());
    return true;
}

std::optional<Trace> readTraceFile(const QString &path, ReadError &error)
{
    error = {};
    TraceReader reader;
    return readAll(reader, reader.open(path), error);
}

// Blocks of nothing but zero bytes are left out, and neighbours join into one range. With blocks
// 0, 1 and 3 holding data and 2 all zero, block 1 extends {0,0} to {0,1}, and block 3 starts {3,3}
// because the last range ends at 1, not 2.
QList<QPair<qint64, qint64>> sentBlockRanges(const QByteArray &image)
{
    QList<QPair<qint64, qint64>> ranges;
    const qint64 blocks = upload::wholeBlocks(image.size());
    for (qint64 block = 0; block < blocks; ++block) {
        const char *data = image.constData() + block * upload::kBlockSize;
        bool zero = true;
        for (int i = 0; i < upload::kBlockSize && zero; ++i)
            zero = data[i] == 0;
        if (zero)
            continue;
        if (!ranges.isEmpty() && ranges.last().second == block - 1)
            ranges.last().second = block;
        else
            ranges.append({block, block});
    }
    return ranges;
}

} // namespace trace
