#include "util/filelock.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

FileLock::FileLock(const QString &path)
{
    const auto fail = [&](FileProblem::Kind kind, int osError = 0) {
        m_problem = {kind, path, osError, {}, 0};
    };
    // Never through a link (the lock would be taken on, or create, another file), and never
    // waiting on a FIFO put in its place.
    const int fd = ::open(QFile::encodeName(path).constData(),
                          O_RDWR | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW, 0600);
    if (fd < 0) {
        const int error = errno;
        fail(error == ELOOP    ? FileProblem::Kind::SymbolicLink
             : error == EISDIR ? FileProblem::Kind::IsFolder
                               : FileProblem::Kind::CannotWrite,
             error);
        return;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        fail(FileProblem::Kind::NotRegularFile);
        return;
    }
    int locked = 0;
    do
        locked = ::flock(fd, LOCK_EX | LOCK_NB);
    while (locked != 0 && errno == EINTR);
    if (locked != 0) {
        const int error = errno;
        ::close(fd);
        if (error == EWOULDBLOCK)
            m_busy = true;
        else
            fail(FileProblem::Kind::CannotWrite, error);
        return;
    }
    m_handle = fd;
}

FileLock::~FileLock()
{
    if (m_handle >= 0)
        ::close(int(m_handle)); // closing lets the lock go
}
