#pragma once

// Where traces go once an upload has ended: the one a failed upload leaves beside the journal
// without anyone asking, and the ones a user asks for, one file per upload in a folder.

#include "trace/tracefile.h"

#include <QString>

namespace trace {

// Whether `trace` is worth keeping for a helper: its upload failed after the port was open (a
// cancel, a file error or a port that never opened left no exchange to look at).
bool worthKeeping(const Trace &trace);

// Writes `trace`, without data, into `folder` as failed-<start time>.trace and removes the older
// failed-*.trace files there, so that only the last failed upload's trace is kept. Returns the
// path written, or an empty string with `problem` saying why (the folder is made as needed).
QString keepFailedTrace(const Trace &trace, const QString &folder, FileProblem &problem);

// The name of a trace file in a folder of traces: upload-<start time>.trace, the time in UTC as
// 20261216T094107.250Z (sorts by time, valid on every file system).
QString traceFileName(const Trace &trace, const QString &prefix = QStringLiteral("upload"));

} // namespace trace
