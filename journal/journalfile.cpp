#include "journal/journalfile.h"

#include "serial/uniquefd.h"
#include "util/folders.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace journal {

namespace {

// More than this is never read back: a journal is capped far below it, and a foreign file in its
// place must not take the reader's memory.
constexpr qint64 kMaxReadBytes = 16 * 1024 * 1024;

QByteArray nativePath(const QString &path)
{
    return QFile::encodeName(path);
}

bool writeAll(int fd, const QByteArray &data)
{
    qsizetype done = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(fd, data.constData() + done, size_t(data.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}

// Everything of `fd` from its start, at most `limit` bytes from its end; false on a read error.
bool readTail(int fd, qint64 limit, QByteArray &data)
{
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        return false;
    const qint64 start = std::max<qint64>(0, qint64(st.st_size) - limit);
    data.clear();
    char buffer[64 * 1024];
    for (qint64 at = start;;) {
        const ssize_t n = ::pread(fd, buffer, sizeof buffer, off_t(at));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0)
            break;
        data.append(buffer, n);
        at += n;
    }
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
    const UniqueFd lock(::open(nativePath(m_path + QStringLiteral(".lock")).constData(),
                               O_RDWR | O_CREAT | O_CLOEXEC, 0600));
    if (!lock.isValid())
        return fail(FileProblem::Kind::CannotWrite, m_path, errno);
    while (::flock(lock.get(), LOCK_EX) != 0) {
        if (errno != EINTR)
            return fail(FileProblem::Kind::CannotWrite, m_path, errno);
    }

    const UniqueFd file(
        ::open(nativePath(m_path).constData(), O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC, 0600));
    if (!file.isValid())
        return fail(FileProblem::Kind::CannotWrite, m_path, errno);
    QByteArray line = QJsonDocument(entry).toJson(QJsonDocument::Compact) + '\n';
    // A line a crash left torn is closed first, so that ours starts a line of its own (the torn
    // one is then a damaged line, which readers skip).
    struct stat st {};
    if (::fstat(file.get(), &st) == 0 && st.st_size > 0) {
        char last = '\n';
        if (::pread(file.get(), &last, 1, st.st_size - 1) == 1 && last != '\n')
            line.prepend('\n');
    }
    if (!writeAll(file.get(), line))
        return fail(FileProblem::Kind::CannotWrite, m_path, errno);

    // Trimmed once it holds too much: the newest lines that fit are written to a new file, which
    // replaces the journal in one rename.
    QByteArray all;
    if (!readTail(file.get(), m_limits.maxBytes + line.size(), all))
        return fail(FileProblem::Kind::CannotRead, m_path, errno);
    if (::fstat(file.get(), &st) != 0)
        return fail(FileProblem::Kind::CannotRead, m_path, errno);
    QList<QByteArray> lines = wholeLines(all);
    if (st.st_size <= m_limits.maxBytes && lines.size() <= m_limits.maxLines)
        return true;
    QByteArray kept;
    for (qsizetype i = lines.size() - 1; i >= 0; --i) {
        if (lines.size() - i > m_limits.maxLines ||
            kept.size() + lines[i].size() + 1 > m_limits.maxBytes)
            break;
        kept.prepend(lines[i] + '\n');
    }
    const QString temporary = m_path + QStringLiteral(".new");
    const UniqueFd fresh(
        ::open(nativePath(temporary).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    if (!fresh.isValid())
        return fail(FileProblem::Kind::CannotWrite, temporary, errno);
    if (!writeAll(fresh.get(), kept) || ::fsync(fresh.get()) != 0) {
        const int error = errno;
        ::unlink(nativePath(temporary).constData());
        return fail(FileProblem::Kind::CannotSync, temporary, error);
    }
    if (::rename(nativePath(temporary).constData(), nativePath(m_path).constData()) != 0) {
        const int error = errno;
        ::unlink(nativePath(temporary).constData());
        return fail(FileProblem::Kind::CannotReplace, m_path, error);
    }
    return true;
}

bool JournalFile::readLast(int count, QList<QJsonObject> &entries)
{
    m_problem = {};
    entries.clear();
    const UniqueFd file(::open(nativePath(m_path).constData(), O_RDONLY | O_CLOEXEC));
    if (!file.isValid()) {
        if (errno == ENOENT)
            return true;
        return fail(FileProblem::Kind::CannotRead, m_path, errno);
    }
    QByteArray all;
    if (!readTail(file.get(), kMaxReadBytes, all))
        return fail(FileProblem::Kind::CannotRead, m_path, errno);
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
