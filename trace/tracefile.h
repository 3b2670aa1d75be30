#pragma once

// A trace of one upload's exchange with the device, for a helper who has neither the device nor
// the user's desk: every write and every read as it happened, with its time, so that a failure
// can be read line by line and played back by the simulator (korvan-sim --replay).
//
// The file is UTF-8 text, one record per line, fields separated by one space:
//
//   serload-trace 1                      format version; a reader refuses a newer one
//   program NAME VERSION                 the program that recorded it
//   started 2026-12-16T09:41:07.250Z     UTC, when Start was pressed
//   port COM1 /dev/ttyUSB0               the COM name and the device it stood for ("-": none)
//   line 115200 8 None 1 None            speed, data bits, parity, stop bits, flow control
//   image SIZE SHA256 BLOCKS SENT        the image as read at Start: its size, SHA-256, whole
//                                        blocks, and the blocks that go out as frames, as
//                                        ranges of block numbers ("0-15,20,22-30"; "-": none)
//   data yes|no                          whether frame lines carry their 512 data bytes
//
// then the events, each starting with its letter and its time in microseconds since Start:
//
//   o T                 the port was opened
//   w T ADDR ACK [DATA] a frame's write started: its address (six hex digits), the answer a
//                       healthy device gives (two hex digits), and with "data yes" its 512 data
//                       bytes in base64
//   e T                 the end marker's write started
//   d T N               the write finished, N bytes out
//   a T                 the write was given up (it did not finish in time)
//   r T HEX MARKS       bytes the device sent, as they arrived, in hex; one mark per byte: "+" the
//                       right answer to the frame on the line, "p" the right answer to the frame
//                       before it, "-" anything else
//   x T NUMBER OSERROR  the line failed (the device hung up, the adapter was pulled): the error's
//                       number and the system's error code (-1: none)
//   c T                 the port was closed
//
// and last the verdict:  verdict T KIND SILENCE  (names as the journal stores them).
//
// Text fields (program, version, port names and paths) are percent-encoded, so that a space or a
// line break in a path cannot break a line.

#include "util/fileproblem.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QPair>
#include <QString>
#include <optional>

namespace trace {

inline constexpr int kTraceVersion = 1;
// Marks of the bytes read.
inline constexpr char kMarkRight = '+';
inline constexpr char kMarkPrevious = 'p';
inline constexpr char kMarkOther = '-';
// A reader takes no trace larger than this (a full trace of the largest image with every frame
// sent several times stays well below it).
inline constexpr qint64 kMaxTraceBytes = 512LL * 1024 * 1024;

struct LineSettings {
    qint64 speed = 0;
    QString dataBits;
    QString parity;
    QString stopBits;
    QString flow;

    bool operator==(const LineSettings &) const = default;
};

struct Event {
    enum class Type : char {
        Open = 'o',
        Frame = 'w',
        EndMarker = 'e',
        WriteDone = 'd',
        WriteAborted = 'a',
        Read = 'r',
        LinkError = 'x',
        Close = 'c',
    };
    Type type = Type::Open;
    qint64 timeUs = 0;
    // Frame
    qint32 address = 0;
    quint8 ack = 0;
    QByteArray data; // 512 bytes, or empty in a trace without data
    // WriteDone
    qint64 count = 0;
    // Read
    QByteArray bytes;
    QByteArray marks;
    // LinkError
    int number = 0;
    int osError = -1;
};

struct Trace {
    QString program;
    QString version;
    QDateTime started; // UTC
    QString comName;
    QString devicePath;
    LineSettings line;
    // The image; size -1 while it was never read (a file error ends such a run).
    qint64 imageSize = -1;
    QByteArray sha256;
    qint64 blocks = 0;
    QList<QPair<qint64, qint64>> sentBlocks; // first and last block of each range
    bool withData = false;
    QList<Event> events;
    bool finished = false;
    qint64 endUs = 0;
    QString verdict;
    QString silence;

    bool isSent(qint64 block) const;
};

// The trace as a file's bytes; `withData` false leaves the frames' data out (a trace recorded
// without data is written without it either way).
QByteArray toText(const Trace &trace, bool withData);

// Where and why a trace cannot be read.
struct ReadError {
    qint64 offset = 0; // of the line at fault, from the file's start
    int line = 0;      // counted from 1; 0 when the file as a whole is at fault
    QString what;      // in English: the simulator's messages are
    QString text() const;
};

// Checks the whole text before anything is used: a damaged, truncated or newer trace gives no
// trace, and `error` says where and why. Keeps every event in memory: a trace of any length is
// read event by event with TraceReader (trace/tracereader.h).
std::optional<Trace> parseTrace(const QByteArray &text, ReadError &error);

// Writes the trace to `path` (mode 0600, replacing a file there at once, never leaving half of
// one, nor an old trace replaced by a short one); false, with `problem` saying why, when it
// cannot. Where it may go is the caller's to check first (placeTraceFile(): tracekeep.h).
bool writeTraceFile(const QString &path, const Trace &trace, bool withData, FileProblem &problem);

// Reads and checks a trace file; a file that cannot be read, is too large (by its size, before
// anything is read) or is no regular file is reported at offset 0.
std::optional<Trace> readTraceFile(const QString &path, ReadError &error);

// The block ranges of `image`'s frames, as the image line gives them.
QList<QPair<qint64, qint64>> sentBlockRanges(const QByteArray &image);

} // namespace trace
