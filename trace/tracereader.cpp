/*
 * Turns the text of a trace into checked events, one line at a time. A line source cuts a file or
 * a byte array into lines and keeps count of the offset; the parser above it splits each line at
 * its spaces and checks the fields against the header, the previous event's time and the trace's
 * own size rules. Opening reads the whole header, after which next() is called until it says End
 * or Fault. The fields of the current line, the parser's state and the first fault met are shared
 * by all the checks, so a line must be used up before the next is read.
 */
#include "trace/tracereader.h"

#include "upload/imagefile.h"
#include "upload/imagepath.h"
#include "upload/imagereader.h"
#include "upload/uploadframe.h"

#include <QUrl>
#include <climits>
#include <limits>

namespace trace {

namespace {

// A line longer than this is damage: the longest real one is a frame with its data.
constexpr qsizetype kMaxLineBytes = 4096;
// Bytes a real read can bring at once: the driver's buffer, and then some.
constexpr qsizetype kMaxReadBytes = 1 << 16;
// What one read of the file takes.
constexpr qint64 kChunkBytes = 64 * 1024;

// A lone "-" stands for an empty text, which keeps the number of fields on a line fixed. Anything
// else is percent-decoded: "a%20b" gives "a b", and "%2D" gives a real dash.
QString decodeText(const QByteArray &field)
{
    return field == "-" ? QString() : QUrl::fromPercentEncoding(field);
}

// The switch has no default, so a compiler that checks enums can point at a new type without its
// message. Other leaves the switch for the general wording at the end.
QString notATrace(const QString &path, upload::ImageProblem::PathType type)
{
    using Type = upload::ImageProblem::PathType;
    switch (type) {
    case Type::Directory:
        return QStringLiteral("%1 is a folder, not a trace").arg(path);
    case Type::Fifo:
        return QStringLiteral("%1 is a FIFO, not a trace").arg(path);
    case Type::CharDevice:
    case Type::BlockDevice:
        return QStringLiteral("%1 is a device, not a trace").arg(path);
    case Type::Socket:
        return QStringLiteral("%1 is a socket, not a trace").arg(path);
    case Type::Other:
        break;
    }
    return QStringLiteral("%1 is no regular file, not a trace").arg(path);
}

// The trace's lines, from a file read in chunks or from bytes in memory.
class LineSource {
public:
    // End means that not one byte was left. A last piece without its line feed still comes as
    // Line, with `cut` set.
    enum class Take { Line, End, Failed };

    // With m_atEnd set from the start, fill() returns 0 before it touches m_file, which is null
    // for bytes in memory. That lets take() serve both sources with the same code.
    void setText(const QByteArray &text)
    {
        m_file.reset();
        m_buffer = text;
        m_at = 0;
        m_offset = 0;
        m_atEnd = true;
        m_size = text.size();
    }

    // Opens the file (again); false with `what` saying why.
    bool openFile(const QString &path, QString &what)
    {
        // Kept for skipTo(), which opens the file again by this path, and for the messages of
        // later read errors.
        m_path = path;
        m_file = std::make_unique<upload::ImageFile>();
        upload::ImageFile::Stamp stamp;
        upload::ImageProblem problem;
        if (!m_file->open(upload::ImagePath(path), stamp, problem)) {
            what = problem.kind == upload::ImageProblem::Kind::NotAFile
                       ? notATrace(path, problem.type)
                       : QStringLiteral("cannot open %1: %2").arg(path, qt_error_string(problem.osError));
            m_file.reset();
            return false;
        }
        m_buffer.clear();
        m_at = 0;
        m_offset = 0;
        m_atEnd = false;
        // The size comes from the open itself, so the parser can refuse a file by it before any
        // chunk is read.
        m_size = stamp.size;
        return true;
    }

    // The size the file had at its open (of bytes: their count).
    qint64 size() const { return m_size; }
    // Where the next line starts, from the file's start.
    qint64 offset() const { return m_offset; }

    // The next line without its line feed; `cut` when the text ends before its line feed,
    // `tooLong` when it is longer than any line of a trace (then `line` holds its start only).
    Take take(QByteArray &line, bool &cut, bool &tooLong, QString &what)
    {
        cut = false;
        tooLong = false;
        qsizetype end = -1;
        // Counted from m_at and not from the buffer's start, because fill() drops the used bytes
        // and sets m_at to 0. The search then goes on behind the bytes already seen instead of
        // starting over.
        qsizetype scanned = 0; // bytes of the line looked at already (fill() moves the buffer)
        for (;;) {
            end = m_buffer.indexOf('\n', m_at + scanned);
            // Giving up beyond kMaxLineBytes bounds the memory for a file: fill() is called with
            // at most 4096 bytes left over, so the buffer stays within 4096 + 65536 bytes however
            // long a line is.
            if (end >= 0 || m_buffer.size() - m_at > kMaxLineBytes)
                break;
            scanned = m_buffer.size() - m_at;
            const qint64 got = fill(what);
            if (got < 0)
                return Take::Failed;
            if (got == 0)
                break;
        }
        if (end < 0 && m_buffer.size() - m_at > kMaxLineBytes) {
            tooLong = true;
            // One byte more than the limit is enough to show that the line was too long; the rest
            // is passed over and not kept.
            line = m_buffer.mid(m_at, kMaxLineBytes + 1);
            // Past the rest of it, so that the place stays true.
            for (;;) {
                end = m_buffer.indexOf('\n', m_at);
                if (end >= 0)
                    break;
                // No line feed in what is buffered, so all of it belongs to the long line: it is
                // counted in the offset and dropped before the next chunk comes.
                m_offset += m_buffer.size() - m_at;
                m_at = m_buffer.size();
                const qint64 got = fill(what);
                if (got < 0)
                    return Take::Failed;
                if (got == 0) {
                    // The long line also ran into the end of the text. It is still returned as a
                    // line, and the next call finds the buffer used up and says End.
                    cut = true;
                    return Take::Line;
                }
            }
            // The line feed is counted too: with m_at at 0 and the feed at 10, both positions move
            // by 11, to the start of the next line.
            m_offset += end + 1 - m_at;
            m_at = end + 1;
            return Take::Line;
        }
        if (end < 0) {
            // A text that ends in a line feed gets here with nothing left, so it yields End and no
            // extra empty line.
            if (m_at >= m_buffer.size())
                return Take::End;
            cut = true;
            end = m_buffer.size();
        }
        // The feed may lie in the same buffer and still be too far away: a line of 4096 bytes
        // passes, one of 4097 is too long.
        tooLong = end - m_at > kMaxLineBytes;
        line = m_buffer.mid(m_at, qMin<qsizetype>(end - m_at, kMaxLineBytes + 1));
        // For a cut line `end` is already the buffer's size, with no line feed to step over; the
        // minimum keeps m_at from pointing past the end.
        const qsizetype next = qMin(end + 1, m_buffer.size());
        m_offset += next - m_at;
        m_at = next;
        return Take::Line;
    }

    // Goes on from `offset` (a line's start): in memory at once, a file opened again and read
    // up to it.
    bool skipTo(qint64 offset, QString &what)
    {
        // The whole text is still in the buffer here, since fill() never removes anything from it,
        // so an offset in the text is also an index into the buffer. An offset equal to the size
        // is accepted and makes the next take() say End.
        if (!m_file) {
            m_at = qsizetype(offset);
            m_offset = offset;
            return offset <= m_buffer.size();
        }
        // Opening again sets the offset back to 0, so the loop below counts from the file's first
        // byte, and going back works the same way as going on.
        if (!openFile(m_path, what))
            return false;
        // Whole chunks are dropped until the place lies in the buffer or right at its end. For
        // offset 100000 and full reads, the first 65536 bytes go, the second chunk stays, and m_at
        // becomes 100000 - 65536 = 34464.
        while (m_offset + (m_buffer.size() - m_at) < offset) {
            m_offset += m_buffer.size() - m_at;
            m_at = m_buffer.size();
            const qint64 got = fill(what);
            if (got < 0)
                return false;
            if (got == 0) {
                what = QStringLiteral("%1 is shorter than when it was read").arg(m_path);
                return false;
            }
        }
        m_at += qsizetype(offset - m_offset);
        m_offset = offset;
        return true;
    }

private:
    // Reads the next chunk of the file behind what is left; its size, 0 at the end, -1 with
    // `what` saying why.
    qint64 fill(QString &what)
    {
        // Once the end is reached the file is not asked again.
        if (m_atEnd)
            return 0;
        if (m_at > 0) {
            // Moves the unread rest to the front, so the buffer does not grow with the file.
            // Indexes into m_buffer taken before this call are void after it.
            m_buffer.remove(0, m_at);
            m_at = 0;
        }
        const qsizetype before = m_buffer.size();
        m_buffer.resize(before + kChunkBytes);
        upload::ImageProblem problem;
        const qint64 got = m_file->read(m_buffer.data() + before, kChunkBytes, problem);
        // Cuts the buffer back to what really came: with 100 bytes left over and 500 read it holds
        // 600. A failed read gives -1, which counts as 0 here, so the leftover is unchanged.
        m_buffer.resize(before + qMax<qint64>(got, 0));
        if (got < 0) {
            what = QStringLiteral("cannot read %1: %2").arg(m_path, qt_error_string(problem.osError));
            return -1;
        }
        if (got == 0)
            m_atEnd = true;
        return got;
    }

    QString m_path;
    std::unique_ptr<upload::ImageFile> m_file;
    QByteArray m_buffer;
    qsizetype m_at = 0;    // the next line's start in m_buffer
    qint64 m_offset = 0;   // and in the file
    bool m_atEnd = false;  // nothing more to read into m_buffer
    qint64 m_size = 0;
};

} // namespace

// The rules of a trace: goes through the lines in order, and stops at the first fault.
class TraceReader::Parser {
public:
    bool openFile(const QString &path)
    {
        reset();
        QString what;
        if (!m_source.openFile(path, what)) {
            m_error.what = what;
            return fault();
        }
        return start();
    }

    bool openText(const QByteArray &text)
    {
        reset();
        m_source.setText(text);
        return start();
    }

    Read next(Event &event)
    {
        // End and Fault are lasting answers: the source is not read again until a seek or a new
        // open changes the state. A reader without a sound header answers Fault.
        if (m_state != State::Events)
            return m_state == State::Ended ? Read::End : Read::Fault;
        // The caller may pass the same object each time; clearing it keeps the bytes, marks or
        // data of the last event out of this one.
        event = Event{};
        if (!nextLine()) {
            if (m_state == State::Failed)
                return Read::Fault;
            ++m_lineNumber; // the line that is missing
            failAt(m_source.offset(), QStringLiteral("no verdict at the end (the trace is truncated)"));
            return Read::Fault;
        }
        if (!sound())
            return Read::Fault;
        // value(0) gives an empty field when the list is empty, as it is after a line that was too
        // long; indexing would go out of range there.
        if (m_fields.value(0) == "verdict") {
            if (!verdict())
                return Read::Fault;
            // The verdict has to be the last line, so one more is asked for. A damaged extra line
            // is reported for its own damage, a sound one for being there at all.
            if (nextLine()) {
                if (sound())
                    fail(QStringLiteral("a line after the verdict"));
                return Read::Fault;
            }
            if (m_state == State::Failed)
                return Read::Fault;
            m_state = State::Ended;
            return Read::End;
        }
        return this->event(event) ? Read::Event : Read::Fault;
    }

    // The offset alone would not do for coming back: the line number and the lowest time allowed
    // cannot be worked out without reading the lines before it.
    Place place() const { return {m_source.offset(), m_lineNumber, m_lastUs}; }

    bool seek(const Place &place)
    {
        // Events can be checked only against a complete header. A fault met later, among the
        // events, does not bar going back.
        if (m_state == State::Opening || (m_state == State::Failed && !m_headerRead))
            return false;
        QString what;
        m_error = {};
        if (!m_source.skipTo(place.offset, what)) {
            m_error.what = what;
            return fault();
        }
        m_lineNumber = place.line;
        m_lastUs = place.lastUs;
        // The verdict belongs to the end of the trace, so it is forgotten until next() reaches it
        // again. The header's fields stay as they were read at open.
        m_trace.finished = false;
        m_trace.endUs = 0;
        m_trace.verdict.clear();
        m_trace.silence.clear();
        m_state = State::Events;
        return true;
    }

    Place firstEvent() const { return m_firstEvent; }
    const Trace &trace() const { return m_trace; }
    const ReadError &error() const { return m_error; }

private:
    // Opening lasts until the header has passed, Events until the verdict or a fault. Ended and
    // Failed are left only through seek() or a new open.
    enum class State { Opening, Events, Ended, Failed };

    void reset()
    {
        m_trace = Trace{};
        m_error = {};
        m_state = State::Opening;
        m_headerRead = false;
        m_lineStart = 0;
        m_lineNumber = 0;
        m_lastUs = 0;
        m_fields.clear();
    }

    bool fault()
    {
        m_state = State::Failed;
        return false;
    }

    // The size is judged before the header, so a file that is too large or empty is refused
    // unread. The first event's place is taken right after the header's last line, which is where
    // rewind() returns.
    bool start()
    {
        if (!whole() || !header())
            return fault();
        m_headerRead = true;
        m_firstEvent = place();
        m_state = State::Events;
        return true;
    }

    // Says what is wrong with the line being read; false, for the caller to return. The first
    // fault met is the one reported.
    bool fail(const QString &what) { return failAt(m_lineStart, what); }

    bool failAt(qint64 offset, const QString &what)
    {
        // Keeps the cause and not what follows from it: when the first line cannot be read,
        // header() goes on to say "not a serload trace", but the read error already stored stays.
        if (m_state != State::Failed) {
            m_error.offset = offset;
            m_error.line = m_lineNumber;
            m_error.what = what;
        }
        return fault();
    }

    // The file as a whole, by its size alone: not too large, not empty.
    bool whole()
    {
        const qint64 size = m_source.size();
        if (size > kMaxTraceBytes)
            return fail(QStringLiteral("the file holds %1 bytes, more than a trace can (%2)")
                            .arg(size)
                            .arg(kMaxTraceBytes));
        if (size == 0)
            return fail(QStringLiteral("the file is empty"));
        return true;
    }

    // The next line, split into its fields; false at the end of the text, or when it cannot be
    // read (the state says which).
    bool nextLine()
    {
        // Taken before the line is read, so that fail() points at the start of the faulty line and
        // not behind it.
        m_lineStart = m_source.offset();
        QByteArray line;
        QString what;
        switch (m_source.take(line, m_cut, m_tooLong, what)) {
        case LineSource::Take::End:
            return false;
        case LineSource::Take::Failed:
            // A read error concerns the file and no particular line, so place and number are set
            // back to 0 before the message is stored.
            m_error = {};
            m_error.what = what;
            fault();
            return false;
        case LineSource::Take::Line:
            break;
        }
        ++m_lineNumber;
        // A file that grew after its open is held to the same bound.
        if (m_source.offset() > kMaxTraceBytes) {
            fail(QStringLiteral("the file holds more than a trace can (%1 bytes)").arg(kMaxTraceBytes));
            return false;
        }
        m_nul = line.contains('\0');
        // Two spaces in a row give an empty field between them, which then fails a count or a
        // value check. An empty line gives one empty field, so m_fields[0] exists for each line
        // that is not too long.
        m_fields = m_tooLong ? QList<QByteArray>() : line.split(' ');
        return true;
    }

    // Whether the line just read is whole and free of NUL bytes (a line too long is left to the
    // check of what it should have been).
    bool sound()
    {
        // Comes first because a cut line would mostly fail the later checks too, with a message
        // that hides the truncation.
        if (m_cut)
            return fail(QStringLiteral("the last line is cut off (the trace is truncated)"));
        if (m_nul && !m_tooLong)
            return fail(QStringLiteral("the line holds a NUL byte"));
        return true;
    }

    // The next line, which must be `keyword` with `count` fields after it.
    bool expect(const char *keyword, int count)
    {
        if (!nextLine())
            return failAt(
                m_source.offset(),
                QStringLiteral("the header ends before its '%1' line").arg(QLatin1String(keyword)));
        if (!sound())
            return false;
        if (m_tooLong || m_fields.value(0) != keyword)
            return fail(QStringLiteral("expected the '%1' line").arg(QLatin1String(keyword)));
        // The keyword is a field itself: "port COM1 -" splits into three for a count of 2. Once
        // this has passed, the caller may index m_fields from 1 to `count`.
        if (m_fields.size() != count + 1)
            return fail(QStringLiteral("the '%1' line needs %2 fields, not %3")
                            .arg(QLatin1String(keyword))
                            .arg(count)
                            .arg(m_fields.size() - 1));
        return true;
    }

    // Both bounds are inside the range. `value` is written before it is checked, so it means
    // nothing when this returns false. The plus sign is refused by hand because toLongLong() would
    // accept it; the message quotes at most 40 characters of the field.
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

    // The digits are checked one by one because toLongLong() also takes a sign: "+01F00" has the
    // right width of 6 and would otherwise pass as a number.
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

    // The lines come in one fixed order, and each expect() replaces m_fields, so the values of a
    // line are stored before the next is asked for.
    bool header()
    {
        Trace &trace = m_trace;
        if (!nextLine())
            return fail(QStringLiteral("not a serload trace (the first line is not "
                                       "'serload-trace VERSION')"));
        if (!sound())
            return false;
        if (m_tooLong || m_fields.size() != 2 || m_fields[0] != "serload-trace")
            return fail(QStringLiteral("not a serload trace (the first line is not "
                                       "'serload-trace VERSION')"));
        // The range runs up to INT_MAX so that a higher version gets the message about a newer
        // serload below instead of one about a bad number.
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
        // A time with an offset is turned into UTC: 10:00+02:00 becomes 08:00Z. One without any
        // zone is taken by Qt as local time first.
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

        // expect() has to succeed first: image() indexes the four fields without a check of its
        // own.
        if (!expect("image", 4) || !image())
            return false;

        if (!expect("data", 1))
            return false;
        if (m_fields[1] != "yes" && m_fields[1] != "no")
            return fail(QStringLiteral("the data line says neither 'yes' nor 'no'"));
        // Settled before the first event is read, since it decides how many fields a frame line
        // must have.
        trace.withData = m_fields[1] == "yes";
        return true;
    }

    bool image()
    {
        Trace &trace = m_trace;
        if (m_fields[1] == "-") {
            // The image was never read: nothing can have been sent.
            if (m_fields[2] != "-" || m_fields[3] != "0" || m_fields[4] != "-")
                return fail(QStringLiteral("an image line without a size has blocks"));
            return true;
        }
        if (!number(m_fields[1], 0, upload::kAddressLimit + upload::kBlockSize - 1, trace.imageSize,
                    "the image size"))
            return false;
        // fromHex() skips characters that are no hex digits instead of failing, so the result is
        // turned back and compared. 64 digits make the 32 bytes of a SHA-256.
        const QByteArray digest = QByteArray::fromHex(m_fields[2]);
        if (m_fields[2].size() != 64 || digest.toHex() != m_fields[2].toLower())
            return fail(QStringLiteral("the image's SHA-256 is not 64 hex digits"));
        trace.sha256 = digest;
        if (!number(m_fields[3], 0, upload::wholeBlocks(trace.imageSize), trace.blocks,
                    "the block count"))
            return false;
        if (trace.blocks != upload::wholeBlocks(trace.imageSize))
            return fail(QStringLiteral("the block count does not match the image size"));
        // No block was sent; the list of ranges stays empty.
        if (m_fields[4] == "-")
            return true;
        // The lowest block the next range may start at. "0-3,5,7-9" gives {0,3}, {5,5} and {7,9},
        // with `after` going from 0 to 4, 6 and 10; "5,3" fails because 3 is below 6.
        qint64 after = 0; // ranges go up and do not touch
        for (const QByteArray &range : m_fields[4].split(',')) {
            const qsizetype dash = range.indexOf('-');
            qint64 first = 0;
            qint64 last = 0;
            if (!number(dash < 0 ? range : range.left(dash), after, trace.blocks - 1, first,
                        "a block number"))
                return false;
            last = first;
            // The end must lie above the start, so "5-5" is refused and a single block is written
            // as "5". An end that is missing, as in "5-", is no number and fails too.
            if (dash >= 0 &&
                !number(range.mid(dash + 1), first + 1, trace.blocks - 1, last, "a block number"))
                return false;
            trace.sentBlocks.append({first, last});
            after = last + 1;
        }
        return true;
    }

    bool event(Event &event)
    {
        if (m_tooLong)
            return fail(QStringLiteral("the line is longer than any event"));
        const QByteArray &code = m_fields[0];
        // The letter in the file is the enum's own value, so this list is what makes the cast
        // below give a known type. A new event type needs its letter here and a case in the
        // switch.
        static const QByteArray codes("owedarxc");
        if (code.size() != 1 || !codes.contains(code[0]))
            return fail(
                QStringLiteral("unknown event '%1'").arg(QString::fromLatin1(code.left(20))));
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
        // Equal times are allowed: after an event at 1500 the next may be at 1500, but not at
        // 1499.
        if (!number(m_fields[1], m_lastUs, std::numeric_limits<qint64>::max(), event.timeUs,
                    "the time (microseconds, never going back)"))
            return false;
        m_lastUs = event.timeUs;

        switch (event.type) {
        case Event::Type::Open:
        case Event::Type::EndMarker:
        case Event::Type::WriteAborted:
        case Event::Type::Close:
            return fields(0, 0);
        // With data, two fields are let through as well, so that frame() can say that the data is
        // missing instead of giving a bare count.
        case Event::Type::Frame:
            return fields(2, m_trace.withData ? 3 : 2) && frame(event);
        case Event::Type::WriteDone:
            return fields(1, 1) &&
                   number(m_fields[2], 0, upload::kFrameSize, event.count, "the bytes written");
        case Event::Type::Read:
            return fields(2, 2) && read(event);
        case Event::Type::LinkError: {
            qint64 number = 0;
            qint64 osError = 0;
            // The local `number` hides the method of that name, hence `this->`.
            if (!fields(2, 2) || !this->number(m_fields[2], 0, 1000, number, "the error number") ||
                !this->number(m_fields[3], -1, INT_MAX, osError, "the system's error code"))
                return false;
            event.number = int(number);
            event.osError = int(osError);
            return true;
        }
        }
        return true;
    }

    bool frame(Event &event)
    {
        qint64 address = 0;
        qint64 ack = 0;
        if (!hexNumber(m_fields[2], 6, address, "the frame's address") ||
            !hexNumber(m_fields[3], 2, ack, "the frame's answer"))
            return false;
        // The address must be the start of a block that the image line lists as sent. With blocks
        // of 512 bytes, 000400 is 1024 and so block 2; 000401 is refused outright.
        if (address % upload::kBlockSize != 0 || !m_trace.isSent(address / upload::kBlockSize))
            return fail(QStringLiteral("the frame's address %1 is not one of the image's frames")
                            .arg(QString::fromLatin1(m_fields[2])));
        event.address = qint32(address);
        event.ack = quint8(ack);
        if (!m_trace.withData)
            return true;
        if (m_fields.size() != 5)
            return fail(QStringLiteral("a frame without its data in a trace with data"));
        // On a bad character this gives an empty array, which the size check below then catches.
        event.data = QByteArray::fromBase64(m_fields[4], QByteArray::AbortOnBase64DecodingErrors);
        if (event.data.size() != upload::kBlockSize)
            return fail(QStringLiteral("the frame's data is not 512 bytes in base64"));
        // Works the answer out again from address and data, so a change in any of the three that
        // alters the sum shows up here. A block of zeros is refused even when its answer fits.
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
        // As with the digest, turning the bytes back into hex finds the characters fromHex()
        // skipped. An empty field is refused: a read event has at least one byte.
        if (text.isEmpty() || text.size() % 2 != 0 || event.bytes.toHex() != text.toLower() ||
            event.bytes.size() > kMaxReadBytes)
            return fail(QStringLiteral("the bytes read are not pairs of hex digits"));
        event.marks = m_fields[3];
        // Each byte has its mark at the same index: "4f41" needs two marks, such as "+-".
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

    bool verdict()
    {
        if (m_fields.size() != 4)
            return fail(QStringLiteral("the verdict line needs 3 fields"));
        // The verdict's time may equal the last event's but not lie before it.
        if (!number(m_fields[1], m_lastUs, std::numeric_limits<qint64>::max(), m_trace.endUs,
                    "the time (microseconds, never going back)"))
            return false;
        m_trace.verdict = decodeText(m_fields[2]);
        m_trace.silence = decodeText(m_fields[3]);
        // Set before next() has looked for a line after the verdict, so the trace counts as
        // complete only once next() has returned End.
        m_trace.finished = true;
        return true;
    }

    LineSource m_source;
    // Holds the header and, at the end, the verdict; events go to the caller and are not collected
    // here.
    Trace m_trace;
    ReadError m_error;
    State m_state = State::Opening;
    bool m_headerRead = false;
    Place m_firstEvent;
    qint64 m_lineStart = 0;
    int m_lineNumber = 0;
    QList<QByteArray> m_fields;
    bool m_cut = false;
    bool m_tooLong = false;
    bool m_nul = false;
    // The time of the last event read, and so the lowest the next line may have.
    qint64 m_lastUs = 0;
};

TraceReader::TraceReader() : m_parser(std::make_unique<Parser>()) {}

// Defined here, where Parser is complete; the unique_ptr could not delete it from the header.
TraceReader::~TraceReader() = default;

bool TraceReader::open(const QString &path)
{
    return m_parser->openFile(path);
}

bool TraceReader::openText(const QByteArray &text)
{
    return m_parser->openText(text);
}

// Refers to the parser's own trace, so what it shows changes with next(), seek() and a new open.
const Trace &TraceReader::header() const
{
    return m_parser->trace();
}

TraceReader::Read TraceReader::next(Event &event)
{
    return m_parser->next(event);
}

const ReadError &TraceReader::error() const
{
    return m_parser->error();
}

TraceReader::Place TraceReader::place() const
{
    return m_parser->place();
}

bool TraceReader::seek(const Place &place)
{
    return m_parser->seek(place);
}

// Does not read the header again; it fails, as seek() does, when no header has been accepted.
bool TraceReader::rewind()
{
    return m_parser->seek(m_parser->firstEvent());
}

} // namespace trace
