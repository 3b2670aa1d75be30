#pragma once

// The upload journal's file: JSON lines, one per upload, appended by the window, serload-cli and
// tests at once. An append holds an exclusive lock on the file for its whole work and writes its
// line with a single write at the end of the file, so lines never interleave and a crash leaves at
// most one torn last line, which readers skip. The journal is capped: once it holds more lines or
// bytes than allowed, the oldest lines are dropped whole (the kept ones are written to a new file
// that replaces the old one, still under the lock). A journal that cannot be written is reported
// to the caller, who warns and goes on: it never costs an upload.

#include "util/fileproblem.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>

namespace journal {

struct JournalLimits {
    int maxLines = 1000;
    qint64 maxBytes = 1024 * 1024;
};

class JournalFile {
public:
    explicit JournalFile(QString path, JournalLimits limits = {});

    QString path() const { return m_path; }
    // The file whose lock every writer takes for its append.
    QString lockPath() const { return m_path + QStringLiteral(".lock"); }

    // Appends `entry` as one line, creating the file and its folder (mode 0700) as needed, then
    // trims the oldest lines beyond the limits. Never waits: while another writer holds the
    // journal's lock, it is false at once with a Locked problem, for the caller to try again
    // later. False, with problem() saying why, when it could not; the file is then as it was, or
    // holds the new line without the trim. A journal that is a symbolic link or no regular file
    // is left alone (SymbolicLink, NotRegularFile, IsFolder).
    bool append(const QJsonObject &entry);

    // The last `count` whole entries, oldest first (all with a negative count). A torn or
    // damaged line is skipped, as is one that is no JSON object. A missing journal reads as empty;
    // false, with problem() saying why, when the file cannot be read.
    bool readLast(int count, QList<QJsonObject> &entries);

    const FileProblem &problem() const { return m_problem; }

private:
    bool fail(FileProblem::Kind kind, const QString &path, int osError);

    QString m_path;
    JournalLimits m_limits;
    FileProblem m_problem;
};

// The whole lines of `data`, oldest first: a last line without its newline (torn by a crash, or
// being written as the reader looks) is left out.
QList<QByteArray> wholeLines(const QByteArray &data);

} // namespace journal
