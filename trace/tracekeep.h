#pragma once

// Where traces go once an upload has ended: the one a failed upload leaves beside the journal
// without anyone asking, and the ones a user asks for, one file per upload in a folder.

#include "trace/tracefile.h"

#include <QString>

namespace trace {

// Whether `trace` is worth keeping for a helper: its upload failed after the port was open (a
// cancel, a file error or a port that never opened left no exchange to look at).
bool worthKeeping(const Trace &trace);

// Writes `trace`, without data, into `folder` as failed-<start time>-<port>-<process>.trace and
// removes the older failed traces of the same port there, so that the last failed upload of each
// port keeps its trace (and the journal line naming it stays true while other programs or ports
// fail too). The port is the COM name, with the device's name where the two differ. Returns the
// path written, or an empty string with `problem` saying why (the folder is made as needed).
QString keepFailedTrace(const Trace &trace, const QString &folder, FileProblem &problem);

// The name of a trace file in a folder of traces: upload-<start time>-<port>-<process>.trace,
// the time in UTC as 20261216T094107.250Z (sorts by time, valid on every file system), the port
// (COM1, or COM1-ttyUSB0 where a device stood for it) and the process id making it one upload's
// own.
QString traceFileName(const Trace &trace, const QString &prefix = QStringLiteral("upload"));

// Writes `trace` to `path` as writeTraceFile() does, once newFileProblem() (util/filesystem.h)
// finds nothing against the place: a device, a FIFO, a folder or a missing folder at `path` is
// reported, never replaced.
bool placeTraceFile(const QString &path, const Trace &trace, bool withData, FileProblem &problem);

} // namespace trace
