#include "journal/keepupload.h"

#include "trace/tracekeep.h"
#include "upload/uploader.h"
#include "util/filesystem.h"

#include <QDir>
#include <QFileInfo>

namespace journal {

namespace {

// The trace the user asked for, written where they asked; empty with `problem` set when not.
QString writeRequestedTrace(const trace::Trace &trace, const TraceRequest &request,
                            FileProblem &problem)
{
    QString path = request.file;
    if (path.isEmpty()) {
        int error = 0;
        if (!makeFolder(request.folder, error)) {
            problem.kind = FileProblem::Kind::CannotCreateFolder;
            problem.path = request.folder;
            problem.osError = error;
            return {};
        }
        path = QDir(request.folder).filePath(trace::traceFileName(trace));
    }
    return trace::writeTraceFile(path, trace, request.withData, problem) ? path : QString();
}

} // namespace

QList<FileProblem> KeptUpload::traceProblems() const
{
    QList<FileProblem> problems;
    if (!traceProblem.isNone())
        problems.append(traceProblem);
    // Beside the journal: a folder that took no journal line takes no trace either, and one
    // warning says so.
    if (!failedTraceProblem.isNone() && journalProblem.isNone())
        problems.append(failedTraceProblem);
    return problems;
}

KeptUpload keepUpload(upload::Uploader &uploader, const upload::ImagePath &image,
                      const upload::UploadOutcome &outcome, const TraceRequest &request)
{
    KeptUpload kept;
    const trace::Trace &trace = uploader.trace();
    kept.journalPath = uploadJournalPath(uploader.settingsFile());
    if (trace::worthKeeping(trace))
        kept.failedTrace = trace::keepFailedTrace(trace, QFileInfo(kept.journalPath).absolutePath(),
                                                  kept.failedTraceProblem);
    if (request.wanted())
        kept.trace = writeRequestedTrace(trace, request, kept.traceProblem);

    UploadRecord record = recordUpload(uploader, image, outcome, trace.started, trace.endUs / 1000);
    record.tracePath = !kept.failedTrace.isEmpty() ? kept.failedTrace : kept.trace;
    appendUpload(kept.journalPath, record, kept.journalProblem);
    return kept;
}

} // namespace journal
