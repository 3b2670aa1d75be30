/*
 * Writes an ended upload's traces at once and queues its journal line until the journal's lock is
 * free. keep() puts an entry at the back of m_waiting, and appendWaiting() works from the front,
 * called again by the m_retry timer while the lock is held. Each entry leaves through
 * finishFirst(), which emits kept(), whether its line was written, failed or was given up.
 */
#include "journal/keepupload.h"

#include "journal/journalfile.h"
#include "trace/tracekeep.h"
#include "upload/uploader.h"
#include "util/filesystem.h"

#include <QDir>
#include <QFileInfo>

#include <utility>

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
    return trace::placeTraceFile(path, trace, request.withData, problem) ? path : QString();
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

UploadKeeper::UploadKeeper(QObject *parent) : QObject(parent)
{
    m_retry.setSingleShot(true);
    connect(&m_retry, &QTimer::timeout, this, &UploadKeeper::appendWaiting);
}

void UploadKeeper::keep(upload::Uploader &uploader, const upload::ImagePath &image,
                        const upload::UploadOutcome &outcome, const TraceRequest &request)
{
    Waiting waiting;
    KeptUpload &kept = waiting.kept;
    const trace::Trace &trace = uploader.trace();
    kept.journalPath = uploadJournalPath(uploader.settingsFile());
    if (trace::worthKeeping(trace))
        kept.failedTrace = trace::keepFailedTrace(trace, QFileInfo(kept.journalPath).absolutePath(),
                                                  kept.failedTraceProblem);
    if (request.wanted())
        kept.trace = writeRequestedTrace(trace, request, kept.traceProblem);

    waiting.record = recordUpload(uploader, image, outcome, trace.started, trace.endUs / 1000);
    // The line names one trace, the one beside the journal when both were written. Both traces
    // have to be placed before this, as their paths are known only then.
    waiting.record.tracePath = !kept.failedTrace.isEmpty() ? kept.failedTrace : kept.trace;
    waiting.since.start();
    m_waiting.push_back(std::move(waiting));
    // With more in the queue an earlier entry is already being worked on: the retry timer is
    // running, or a kept() listener called keep() from within the loop, which then goes on to this
    // entry itself.
    if (m_waiting.size() == 1)
        appendWaiting();
}

void UploadKeeper::appendWaiting()
{
    while (!m_waiting.empty()) {
        Waiting &first = m_waiting.front();
        FileProblem &problem = first.kept.journalProblem;
        if (!appendUpload(first.kept.journalPath, first.record, problem) &&
            problem.kind == FileProblem::Kind::Locked) {
            // Counted from keep(), not from the first try, so lines queued behind a locked one use
            // up their time together: a line kept 500 ms after the first has about 500 ms left
            // once the first is given up.
            if (!first.since.hasExpired(kLockPatienceMs)) {
                m_retry.start(kRetryMs);
                if (!std::exchange(first.told, true))
                    emit waiting(problem.path);
                return;
            }
            problem.limit = first.since.elapsed();
        }
        finishFirst();
    }
}

void UploadKeeper::giveUp()
{
    m_retry.stop();
    while (!m_waiting.empty()) {
        Waiting &first = m_waiting.front();
        // Entries behind the first may never have been tried, so the problem is built here; its
        // last field is the time waited in milliseconds, as in appendWaiting().
        first.kept.journalProblem = {FileProblem::Kind::Locked,
                                     JournalFile(first.kept.journalPath).lockPath(),
                                     0,
                                     {},
                                     first.since.elapsed()};
        finishFirst();
    }
}

void UploadKeeper::finishFirst()
{
    // Off the queue before anyone hears of it: a listener may keep another upload.
    const KeptUpload done = std::move(m_waiting.front().kept);
    m_waiting.pop_front();
    emit kept(done);
}

} // namespace journal
