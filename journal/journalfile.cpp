#include "journal/journalfile.h"

#include "util/filelock.h"
#include "util/filesystem.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QSaveFile>

#include <cerrno>

namespace journal {

namespace {

// More than this is never read back: a journal is capped far below it, and a foreign file in its
// place must not take the reader's memory.
constexpr qint64 kMaxReadBytes = 16 * 1024 * 1024;

// The system's error number of the file call that just failed.
int lastError()
{
    const int code = lastFileError();
    return code != 0 ? code : EIO;
}

// Everything of `file` from its start, at most `limit` bytes from its end; false on a read error.
bool readTail(QFile &file, qint64 limit, QByteArray &data)
{
    const qint64 start = std::max<qint64>(0, file.size() - limit);
    clearFileError();
    if (!file.seek(start))
        return false;
    data = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return false;
    // Read from the middle of a line: that line is not whole.
    if (start > 0) {
        const qsizetype newline = data.indexOf('\n');
        data = newline < 0 ? QByteArray() : data.mid(newline + 1);
    }
    return true;
}

} // namespace

QList<QByteArray> wholeLines(const QByteArray &data)
{
    QList<QByteArray> lines = data.split('\n');
    lines.removeLast(); // after the last newline: empty, or a torn line
    return lines;
}

JournalFile::JournalFile(QString path, JournalLimits limits)
    : m_path(std::move(path)), m_limits(limits)
{
}

bool JournalFile::fail(FileProblem::Kind kind, const QString &path, int osError)
{
    m_problem = {kind, path, osError, {}, 0};
    return false;
}

bool JournalFile::append(const QJsonObject &entry)
{
    m_problem = {};
    const QString folder = QFileInfo(m_path).absolutePath();
    if (int error = 0; !makeFolder(folder, error))
        return fail(FileProblem::Kind::CannotCreateFolder, folder, error);

    // The lock lives in a file of its own: the journal itself is replaced when it is trimmed, and
    // a writer waiting on the old file's lock would append to a file that is gone.
    const FileLock lock(lockPath());
    if (lock.isBusy())
        return fail(FileProblem::Kind::Locked, lockPath(), 0);
    if (!lock.isLocked()) {
        m_problem = lock.problem();
        return false;
    }

    // Appending and unbuffered: the line goes to the end of the file in one write, whoever else
    // appended since. Only a regular file of its own is the journal: a link would have us write
    // (and trim) the file it points to.
    QFile file;
    if (!openRegularFile(file, m_path,
                         QIODevice::ReadWrite | QIODevice::Append | QIODevice::Unbuffered,
                         AtLink::Refuse, FileProblem::Kind::CannotWrite, m_problem))
        return false;
    QByteArray line = QJsonDocument(entry).toJson(QJsonDocument::Compact) + '\n';
    // A line a crash left torn is closed first, so that ours starts a line of its own (the torn
    // one is then a damaged line, which readers skip).
    if (file.size() > 0) {
        char last = '\n';
        if (file.seek(file.size() - 1) && file.getChar(&last) && last != '\n')
            line.prepend('\n');
    }
    clearFileError();
    if (file.write(line) != line.size())
        return fail(FileProblem::Kind::CannotWrite, m_path, lastError());

    // Trimmed once it holds too much: the newest lines that fit are written to a new file, which
    // replaces the journal in one rename and keeps its mode.
    QByteArray all;
    if (!readTail(file, m_limits.maxBytes + line.size(), all))
        return fail(FileProblem::Kind::CannotRead, m_path, lastError());
    const qint64 size = file.size();
    file.close();
    QList<QByteArray> lines = wholeLines(all);
    if (size <= m_limits.maxBytes && lines.size() <= m_limits.maxLines)
        return true;
    const QFileDevice::Permissions mode = QFileInfo(m_path).permissions();
    QByteArray kept;
    for (qsizetype i = lines.size() - 1; i >= 0; --i) {
        if (lines.size() - i > m_limits.maxLines ||
            kept.size() + lines[i].size() + 1 > m_limits.maxBytes)
            break;
        kept.prepend(lines[i] + '\n');
    }
    QSaveFile fresh(m_path);
    clearFileError();
    if (!fresh.open(QIODevice::WriteOnly))
        return fail(FileProblem::Kind::CannotWrite, m_path, lastError());
    fresh.setPermissions(mode);
    if (fresh.write(kept) != kept.size())
        return fail(FileProblem::Kind::CannotWrite, m_path, lastError());
    // The new file is flushed to the disk before it takes the journal's name.
    if (!fresh.commit())
        return fail(FileProblem::Kind::CannotReplace, m_path, lastError());
    return true;
}

bool JournalFile::readLast(int count, QList<QJsonObject> &entries)
{
    m_problem = {};
    entries.clear();
    QFile file;
    if (!openRegularFile(file, m_path, QIODevice::ReadOnly, AtLink::Follow,
                         FileProblem::Kind::CannotRead, m_problem)) {
        if (m_problem.osError != ENOENT)
            return false;
        m_problem = {}; // a journal not written yet reads as empty
        return true;
    }
    QByteArray all;
    if (!readTail(file, kMaxReadBytes, all))
        return fail(FileProblem::Kind::CannotRead, m_path, lastError());
    for (const QByteArray &line : wholeLines(all)) {
        QJsonParseError error{};
        const QJsonDocument document = QJsonDocument::fromJson(line, &error);
        if (error.error == QJsonParseError::NoError && document.isObject())
            entries.append(document.object());
    }
    if (count >= 0 && entries.size() > count)
        entries = entries.mid(entries.size() - count);
    return true;
}

} // namespace journal
