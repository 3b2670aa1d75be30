#pragma once

// A trace read one event at a time (the format is in trace/tracefile.h), so that a trace of any
// length is checked and played in a bounded amount of memory. The header is read and checked at
// open; each next() reads and checks one more line, with the same rules, messages and places
// whether the trace is a file or bytes in memory (parseTrace and readTraceFile are built on it).
// A fault is reported when the line that holds it is reached.

#include "trace/tracefile.h"

#include <QByteArray>
#include <QString>
#include <memory>

namespace trace {

class TraceReader {
public:
    TraceReader();
    ~TraceReader();
    TraceReader(const TraceReader &) = delete;
    TraceReader &operator=(const TraceReader &) = delete;

    // Opens a trace file and reads its header. A file over kMaxTraceBytes is refused by its size
    // before a byte is read; a FIFO, a device or a folder is refused without waiting on it.
    bool open(const QString &path);
    // The same for a trace in memory (shared with `text`, not copied).
    bool openText(const QByteArray &text);

    // The header's fields (`events` stays empty), and the verdict's once next() said End.
    const Trace &header() const;

    enum class Read { Event, End, Fault };
    // The next event, checked; End after the verdict (with nothing after it), Fault when the
    // trace is damaged there (or cannot be read), error() saying where and why. Both stay.
    Read next(Event &event);
    const ReadError &error() const;

    // Where the next event starts, to come back to with seek() (of a file, by opening it again:
    // each reopening is checked as the first open was).
    struct Place {
        qint64 offset = 0;
        int line = 0;
        qint64 lastUs = 0;
    };
    Place place() const;
    bool seek(const Place &place);
    // Back to the first event.
    bool rewind();

private:
    class Parser;
    std::unique_ptr<Parser> m_parser;
};

} // namespace trace
