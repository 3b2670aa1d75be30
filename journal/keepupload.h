#pragma once

// What is kept of an upload once it has ended, the same for the window and serload-cli: the
// trace a failed upload leaves beside the journal, the trace the user asked for, and the
// upload's line in the journal, naming the trace. None of it can cost the upload: each part that
// cannot be written is reported for a warning and the rest goes on.

#include "journal/uploadrecord.h"
#include "util/fileproblem.h"

#include <QList>
#include <QString>

namespace upload {
class Uploader;
}

namespace journal {

// The traces a user asked for: one file for one upload (serload-cli --trace FILE), or one file per
// upload in a folder (serload --trace FOLDER), with or without the frames' data.
struct TraceRequest {
    QString file;
    QString folder;
    bool withData = true;

    bool wanted() const { return !file.isEmpty() || !folder.isEmpty(); }
};

struct KeptUpload {
    QString journalPath;
    FileProblem journalProblem;
    QString failedTrace; // the trace kept beside the journal, or empty
    FileProblem failedTraceProblem;
    QString trace; // the trace asked for, or empty
    FileProblem traceProblem;

    // The traces to warn of: the one asked for, then the failed upload's (unless the journal's
    // folder, which failed the journal already, failed it too).
    QList<FileProblem> traceProblems() const;
};

// Keeps what is kept of the upload of `image` that has just ended on `uploader` with `outcome`.
// Call it from the run's finished(): the uploader's trace is whole by then.
KeptUpload keepUpload(upload::Uploader &uploader, const upload::ImagePath &image,
                      const upload::UploadOutcome &outcome, const TraceRequest &request);

} // namespace journal
