#pragma once

// What is kept of an upload once it has ended, the same for the window and serload-cli: the
// trace a failed upload leaves beside the journal, the trace the user asked for, and the
// upload's line in the journal, naming the trace. None of it can cost the upload: each part that
// cannot be written is reported for a warning and the rest goes on. Nothing of it waits on the
// thread it runs on: a journal another program holds locked is tried again from the event loop
// for a short while, and given up when it stays locked or when the program is asked to stop.

#include "journal/uploadrecord.h"
#include "util/fileproblem.h"

#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>

#include <deque>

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

// Keeps what is kept of each upload that ends: its traces at once, its journal line at once or,
// while another writer holds the journal's lock (a program stopped in the middle of its append,
// a slow network folder), from the event loop within a couple of seconds. Lines of several
// uploads go in in the order the uploads ended.
class UploadKeeper : public QObject {
    Q_OBJECT
public:
    // How long a locked journal is tried before the line is given up, and how often.
    static constexpr int kLockPatienceMs = 2000;
    static constexpr int kRetryMs = 50;

    explicit UploadKeeper(QObject *parent = nullptr);

    // Keeps what is kept of the upload of `image` that has just ended on `uploader` with
    // `outcome`; kept() reports it, before keep() returns when nothing had to wait. Call it from
    // the run's finished(): the uploader's trace is whole by then.
    void keep(upload::Uploader &uploader, const upload::ImagePath &image,
              const upload::UploadOutcome &outcome, const TraceRequest &request);

    // Whether a journal line still waits for the journal's lock.
    bool isWaiting() const { return !m_waiting.empty(); }

    // Gives up every line still waiting, now (Ctrl-C, the window closing): each is reported with
    // its Locked problem, and kept() is emitted before this returns.
    void giveUp();

signals:
    // The journal's lock at `lockPath` is held by another writer: the line waits for it (at most
    // kLockPatienceMs). Once per upload.
    void waiting(const QString &lockPath);
    // All of one upload is kept or given up; its problems are for a warning.
    void kept(const journal::KeptUpload &kept);

private:
    struct Waiting {
        KeptUpload kept;
        UploadRecord record;
        QElapsedTimer since;
        bool told = false; // waiting() was emitted
    };
    // Appends the waiting lines in order for as long as the journal takes them.
    void appendWaiting();
    void finishFirst();

    std::deque<Waiting> m_waiting;
    QTimer m_retry;
};

} // namespace journal
