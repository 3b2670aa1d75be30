#include "trace/tracefile.h"

#include "upload/uploadframe.h"
#include "util/filesystem.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QUrl>
#include <cerrno>
#include <climits>
#include <limits>

namespace trace {

namespace {

// A line longer than this is damage: the longest real one is a frame with its data.
constexpr qsizetype kMaxLineBytes = 4096;
// Bytes a real read can bring at once: the driver's buffer, and then some.
constexpr qsizetype kMaxReadBytes = 1 << 16;

QByteArray encodeText(const QString &text)
{
    return text.isEmpty() ? QByteArray("-") : QUrl::toPercentEncoding(text, "/:\\.");
}

QString decodeText(const QByteArray &field)
{
    return field == "-" ? QString() : QUrl::fromPercentEncoding(field);
}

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
    return QByteArray::number(value, 16).toUpper().rightJustified(width, '0');
}

// The trace's reader: goes through the lines in order, and stops at the first fault.
class Parser {
public:
    Parser(const QByteArray &text, ReadError &error) : m_text(text), m_error(error) {}

    std::optional<Trace> run()
    {
        if (!whole())
            return std::nullopt;
        Trace trace;
        if (!header(trace))
            return std::nullopt;
        while (nextLine()) {
            if (m_fields.value(0) == "verdict") {
                if (!verdict(trace))
                    return std::nullopt;
                if (nextLine()) {
                    fail(QStringLiteral("a line after the verdict"));
                    return std::nullopt;
                }
                return trace;
            }
            if (!event(trace))
                return std::nullopt;
        }
        ++m_lineNumber; // the line that is missing
        failAt(m_text.size(), QStringLiteral("no verdict at the end (the trace is truncated)"));
        return std::nullopt;
    }

private:
    // Says what is wrong with the line being read; false, for the caller to return.
    bool fail(const QString &what) { return failAt(m_lineStart, what); }

    bool failAt(qint64 offset, const QString &what)
    {
        m_error.offset = offset;
        m_error.line = m_lineNumber;
        m_error.what = what;
        return false;
    }

    // The text as a whole: not too large, not empty, its last line ended.
    bool whole()
    {
        if (m_text.size() > kMaxTraceBytes)
            return fail(QStringLiteral("the file holds %1 bytes, more than a trace can (%2)")
                            .arg(m_text.size())
                            .arg(kMaxTraceBytes));
        if (m_text.isEmpty())
            return fail(QStringLiteral("the file is empty"));
        if (!m_text.endsWith('\n')) {
            m_lineNumber = int(m_text.count('\n')) + 1;
            return failAt(m_text.lastIndexOf('\n') + 1,
                          QStringLiteral("the last line is cut off (the trace is truncated)"));
        }
        return true;
    }

    bool nextLine()
    {
        if (m_next >= m_text.size())
            return false;
        m_lineStart = m_next;
        const qsizetype end = m_text.indexOf('\n', m_next);
        m_next = end + 1;
        ++m_lineNumber;
        const QByteArray line = m_text.mid(m_lineStart, end - m_lineStart);
        m_fields = line.split(' ');
        if (line.size() > kMaxLineBytes) {
            m_fields = {};
            m_tooLong = true;
        }
        return true;
    }

    // The next line, which must be `keyword` with `count` fields after it.
    bool expect(const char *keyword, int count)
    {
        if (!nextLine())
            return failAt(
                m_text.size(),
                QStringLiteral("the header ends before its '%1' line").arg(QLatin1String(keyword)));
        if (m_tooLong || m_fields.value(0) != keyword)
            return fail(QStringLiteral("expected the '%1' line").arg(QLatin1String(keyword)));
        if (m_fields.size() != count + 1)
            return fail(QStringLiteral("the '%1' line needs %2 fields, not %3")
                            .arg(QLatin1String(keyword))
                            .arg(count)
                            .arg(m_fields.size() - 1));
        return true;
    }

    bool number(const QByteArray &field, qint64 low, qint64 high, qint64 &value, const char *what)
    {
        bool ok = false;
        value = field.toLongLong(&ok);
        if (!ok || value < low || value > high || field.startsWith('+')) {
            fail(QStringLiteral("%1 '%2' is no number from %3 to %4")
                     .arg(QLatin1String(what), QString::fromLatin1(field.left(40)))
                     .arg(low)
                     .arg(high));
            return false;
        }
        return true;
    }

    bool hexNumber(const QByteArray &field, int width, qint64 &value, const char *what)
    {
        bool ok = field.size() == width;
        for (const char c : field)
            ok = ok && QByteArray("0123456789ABCDEFabcdef").contains(c);
        value = ok ? field.toLongLong(&ok, 16) : 0;
        if (!ok)
            fail(QStringLiteral("%1 '%2' is not %3 hex digits")
                     .arg(QLatin1String(what), QString::fromLatin1(field.left(40)))
                     .arg(width));
        return ok;
    }

    bool header(Trace &trace)
    {
        if (!nextLine() || m_tooLong || m_fields.size() != 2 || m_fields[0] != "serload-trace")
            return fail(QStringLiteral("not a serload trace (the first line is not "
                                       "'serload-trace VERSION')"));
        qint64 version = 0;
        if (!number(m_fields[1], 1, INT_MAX, version, "the format version"))
            return false;
        if (version > kTraceVersion)
            return fail(QStringLiteral("the trace is of format version %1, written by a newer "
                                       "serload; this one reads version %2")
                            .arg(version)
                            .arg(kTraceVersion));

        if (!expect("program", 2))
            return false;
        trace.program = decodeText(m_fields[1]);
        trace.version = decodeText(m_fields[2]);

        if (!expect("started", 1))
            return false;
        trace.started = QDateTime::fromString(QString::fromLatin1(m_fields[1]), Qt::ISODateWithMs);
        if (!trace.started.isValid())
            return fail(QStringLiteral("the start time is no ISO 8601 time"));
        trace.started = trace.started.toUTC();

        if (!expect("port", 2))
            return false;
        trace.comName = decodeText(m_fields[1]);
        trace.devicePath = decodeText(m_fields[2]);

        if (!expect("line", 5))
            return false;
        if (!number(m_fields[1], 0, INT_MAX, trace.line.speed, "the line speed"))
            return false;
        trace.line.dataBits = decodeText(m_fields[2]);
        trace.line.parity = decodeText(m_fields[3]);
        trace.line.stopBits = decodeText(m_fields[4]);
        trace.line.flow = decodeText(m_fields[5]);

        if (!expect("image", 4) || !image(trace))
            return false;

        if (!expect("data", 1))
            return false;
        if (m_fields[1] != "yes" && m_fields[1] != "no")
            return fail(QStringLiteral("the data line says neither 'yes' nor 'no'"));
        trace.withData = m_fields[1] == "yes";
        return true;
    }

    bool image(Trace &trace)
    {
        if (m_fields[1] == "-") {
            // The image was never read: nothing can have been sent.
            if (m_fields[2] != "-" || m_fields[3] != "0" || m_fields[4] != "-")
                return fail(QStringLiteral("an image line without a size has blocks"));
            return true;
        }
        if (!number(m_fields[1], 0, upload::kAddressLimit + upload::kBlockSize - 1, trace.imageSize,
                    "the image size"))
            return false;
        const QByteArray digest = QByteArray::fromHex(m_fields[2]);
        if (m_fields[2].size() != 64 || digest.toHex() != m_fields[2].toLower())
            return fail(QStringLiteral("the image's SHA-256 is not 64 hex digits"));
        trace.sha256 = digest;
        if (!number(m_fields[3], 0, upload::wholeBlocks(trace.imageSize), trace.blocks,
                    "the block count"))
            return false;
        if (trace.blocks != upload::wholeBlocks(trace.imageSize))
            return fail(QStringLiteral("the block count does not match the image size"));
        if (m_fields[4] == "-")
            return true;
        qint64 after = 0; // ranges go up and do not touch
        for (const QByteArray &range : m_fields[4].split(',')) {
            const qsizetype dash = range.indexOf('-');
            qint64 first = 0;
            qint64 last = 0;
            if (!number(dash < 0 ? range : range.left(dash), after, trace.blocks - 1, first,
                        "a block number"))
                return false;
            last = first;
            if (dash >= 0 &&
                !number(range.mid(dash + 1), first + 1, trace.blocks - 1, last, "a block number"))
                return false;
            trace.sentBlocks.append({first, last});
            after = last + 1;
        }
        return true;
    }

    bool event(Trace &trace)
    {
        if (m_tooLong)
            return fail(QStringLiteral("the line is longer than any event"));
        const QByteArray &code = m_fields[0];
        static const QByteArray codes("owedarxc");
        if (code.size() != 1 || !codes.contains(code[0]))
            return fail(
                QStringLiteral("unknown event '%1'").arg(QString::fromLatin1(code.left(20))));
        Event event;
        event.type = Event::Type(code[0]);
        const auto fields = [&](int low, int high) {
            if (m_fields.size() - 2 < low || m_fields.size() - 2 > high) {
                fail(QStringLiteral("event '%1' has %2 fields after its time")
                         .arg(QLatin1Char(code[0]))
                         .arg(m_fields.size() - 2));
                return false;
            }
            return true;
        };
        if (m_fields.size() < 2)
            return fail(QStringLiteral("an event without its time"));
        if (!number(m_fields[1], m_lastUs, std::numeric_limits<qint64>::max(), event.timeUs,
                    "the time (microseconds, never going back)"))
            return false;
        m_lastUs = event.timeUs;

        switch (event.type) {
        case Event::Type::Open:
        case Event::Type::EndMarker:
        case Event::Type::WriteAborted:
        case Event::Type::Close:
            if (!fields(0, 0))
                return false;
            break;
        case Event::Type::Frame:
            if (!fields(2, trace.withData ? 3 : 2) || !frame(trace, event))
                return false;
            break;
        case Event::Type::WriteDone:
            if (!fields(1, 1) ||
                !number(m_fields[2], 0, upload::kFrameSize, event.count, "the bytes written"))
                return false;
            break;
        case Event::Type::Read:
            if (!fields(2, 2) || !read(event))
                return false;
            break;
        case Event::Type::LinkError: {
            qint64 number = 0;
            qint64 osError = 0;
            if (!fields(2, 2) || !this->number(m_fields[2], 0, 1000, number, "the error number") ||
                !this->number(m_fields[3], -1, INT_MAX, osError, "the system's error code"))
                return false;
            event.number = int(number);
            event.osError = int(osError);
            break;
        }
        }
        trace.events.append(event);
        return true;
    }

    bool frame(const Trace &trace, Event &event)
    {
        qint64 address = 0;
        qint64 ack = 0;
        if (!hexNumber(m_fields[2], 6, address, "the frame's address") ||
            !hexNumber(m_fields[3], 2, ack, "the frame's answer"))
            return false;
        if (address % upload::kBlockSize != 0 || !trace.isSent(address / upload::kBlockSize))
            return fail(QStringLiteral("the frame's address %1 is not one of the image's frames")
                            .arg(QString::fromLatin1(m_fields[2])));
        event.address = qint32(address);
        event.ack = quint8(ack);
        if (!trace.withData)
            return true;
        if (m_fields.size() != 5)
            return fail(QStringLiteral("a frame without its data in a trace with data"));
        event.data = QByteArray::fromBase64(m_fields[4], QByteArray::AbortOnBase64DecodingErrors);
        if (event.data.size() != upload::kBlockSize)
            return fail(QStringLiteral("the frame's data is not 512 bytes in base64"));
        upload::UploadFrame check;
        check.setBlock(event.address, event.data.constData());
        if (check.expectedAck() != event.ack || check.isZeroBlock())
            return fail(QStringLiteral("the frame's answer does not match its data"));
        return true;
    }

    bool read(Event &event)
    {
        const QByteArray &text = m_fields[2];
        event.bytes = QByteArray::fromHex(text);
        if (text.isEmpty() || text.size() % 2 != 0 || event.bytes.toHex() != text.toLower() ||
            event.bytes.size() > kMaxReadBytes)
            return fail(QStringLiteral("the bytes read are not pairs of hex digits"));
        event.marks = m_fields[3];
        if (event.marks.size() != event.bytes.size())
            return fail(QStringLiteral("%1 bytes read but %2 marks")
                            .arg(event.bytes.size())
                            .arg(event.marks.size()));
        for (const char mark : std::as_const(event.marks)) {
            if (mark != kMarkRight && mark != kMarkPrevious && mark != kMarkOther)
                return fail(QStringLiteral("a mark is neither '+', 'p' nor '-'"));
        }
        return true;
    }

    bool verdict(Trace &trace)
    {
        if (m_fields.size() != 4)
            return fail(QStringLiteral("the verdict line needs 3 fields"));
        if (!number(m_fields[1], m_lastUs, std::numeric_limits<qint64>::max(), trace.endUs,
                    "the time (microseconds, never going back)"))
            return false;
        trace.verdict = decodeText(m_fields[2]);
        trace.silence = decodeText(m_fields[3]);
        trace.finished = true;
        return true;
    }

    const QByteArray &m_text;
    ReadError &m_error;
    qsizetype m_next = 0;
    qsizetype m_lineStart = 0;
    int m_lineNumber = 0;
    QList<QByteArray> m_fields;
    bool m_tooLong = false;
    qint64 m_lastUs = 0;
};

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
    withData = withData && trace.withData;
    QByteArray text;
    text += "serload-trace " + QByteArray::number(kTraceVersion) + '\n';
    text += "program " + encodeText(trace.program) + ' ' + encodeText(trace.version) + '\n';
    text += "started " + trace.started.toUTC().toString(Qt::ISODateWithMs).toLatin1() + '\n';
    text += "port " + encodeText(trace.comName) + ' ' + encodeText(trace.devicePath) + '\n';
    text += "line " + QByteArray::number(trace.line.speed) + ' ' + encodeText(trace.line.dataBits) +
            ' ' + encodeText(trace.line.parity) + ' ' + encodeText(trace.line.stopBits) + ' ' +
            encodeText(trace.line.flow) + '\n';
    if (trace.imageSize < 0)
        text += "image - - 0 -\n";
    else
        text += "image " + QByteArray::number(trace.imageSize) + ' ' + trace.sha256.toHex() + ' ' +
                QByteArray::number(trace.blocks) + ' ' + rangesText(trace.sentBlocks) + '\n';
    text += withData ? "data yes\n" : "data no\n";
    for (const Event &event : trace.events) {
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
    if (trace.finished)
        text += "verdict " + QByteArray::number(trace.endUs) + ' ' + encodeText(trace.verdict) +
                ' ' + encodeText(trace.silence) + '\n';
    return text;
}

std::optional<Trace> parseTrace(const QByteArray &text, ReadError &error)
{
    error = {};
    return Parser(text, error).run();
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
        return code != 0 ? code : EIO;
    };
    QSaveFile file(path);
    clearFileError();
    if (!file.open(QIODevice::WriteOnly))
        return failed(FileProblem::Kind::FolderNotWritable, lastError());
    // Frames carry the user's map: the trace is the user's alone until they share it.
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    const QByteArray text = toText(trace, withData);
    clearFileError();
    if (file.write(text) != text.size())
        return failed(FileProblem::Kind::CannotWrite, lastError());
    clearFileError();
    if (!file.commit())
        return failed(FileProblem::Kind::CannotReplace, lastError());
    return true;
}

std::optional<Trace> readTraceFile(const QString &path, ReadError &error)
{
    error = {};
    QFile file(path);
    if (QFileInfo(path).isDir()) {
        error.what = QStringLiteral("%1 is a folder, not a trace").arg(path);
        return std::nullopt;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        error.what = QStringLiteral("cannot open %1: %2").arg(path, file.errorString());
        return std::nullopt;
    }
    const QByteArray text = file.read(kMaxTraceBytes + 1);
    if (file.error() != QFileDevice::NoError) {
        error.what = QStringLiteral("cannot read %1: %2").arg(path, file.errorString());
        return std::nullopt;
    }
    return parseTrace(text, error);
}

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
