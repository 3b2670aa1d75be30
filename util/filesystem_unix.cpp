/*
 * Answers the file system questions with POSIX calls and turns their errno values into path kinds
 * and file problems. Opening goes in stages: look at the path, open it without blocking, check the
 * descriptor itself, then hand it to the QFile. errno is read straight after the call that failed,
 * before another call can overwrite it.
 */
#include "util/filesystem.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

PathKind whatIsAt(const QString &path, int &error)
{
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0) {
        error = errno;
        // ENOTDIR means that a part of the path above the last is a file, so nothing can exist
        // there.
        return error == ENOENT || error == ENOTDIR ? PathKind::Missing : PathKind::Unknown;
    }
    if (S_ISREG(info.st_mode))
        return PathKind::File;
    return S_ISDIR(info.st_mode) ? PathKind::Folder : PathKind::Other;
}

bool openRegularFile(QFile &file, const QString &path, QIODevice::OpenMode mode, AtLink links,
                     FileProblem::Kind failKind, FileProblem &problem)
{
    problem = {};
    const auto fail = [&](FileProblem::Kind kind, int osError = 0) {
        problem = {kind, path, osError, {}, 0};
        return false;
    };
    // What stands there, asked first so that a device is never opened at all (opening a serial
    // port raises its lines); the open below checks again, in case it changed meanwhile.
    const QByteArray name = QFile::encodeName(path);
    struct stat info {};
    const int looked = links == AtLink::Refuse ? ::lstat(name.constData(), &info)
                                               : ::stat(name.constData(), &info);
    // A failed look is not an error yet: a missing file may be created by the open, and other
    // causes come back from it with their errno.
    if (looked == 0) {
        if (S_ISLNK(info.st_mode))
            return fail(FileProblem::Kind::SymbolicLink);
        if (S_ISDIR(info.st_mode))
            return fail(FileProblem::Kind::IsFolder);
        if (!S_ISREG(info.st_mode))
            return fail(FileProblem::Kind::NotRegularFile);
    }

    const bool writing = mode & QIODevice::WriteOnly;
    int flags = O_CLOEXEC | O_NOCTTY | O_NONBLOCK; // a FIFO put there meanwhile never holds us
    flags |= !writing ? O_RDONLY : (mode & QIODevice::ReadOnly) ? O_RDWR : O_WRONLY;
    if (writing)
        flags |= O_CREAT;
    if (mode & QIODevice::Append)
        flags |= O_APPEND;
    if (links == AtLink::Refuse)
        flags |= O_NOFOLLOW;
    // The mode 0600 applies only when the file is created; an existing file keeps its permissions
    // and, without O_TRUNC, its content.
    const int fd = ::open(name.constData(), flags, 0600);
    if (fd < 0) {
        const int error = errno;
        // ELOOP can also come from links among the folders above, so lstat confirms that the last
        // part is itself a link before it is blamed.
        if (error == ELOOP && links == AtLink::Refuse && ::lstat(name.constData(), &info) == 0 &&
            S_ISLNK(info.st_mode))
            return fail(FileProblem::Kind::SymbolicLink);
        return fail(error == EISDIR ? FileProblem::Kind::IsFolder : failKind, error);
    }
    // A zero mode matches no file type, so a descriptor that cannot be examined is refused below.
    if (::fstat(fd, &info) != 0)
        info.st_mode = 0;
    // Opening a folder for writing fails with EISDIR, but opening one for reading succeeds and is
    // caught here.
    if (!S_ISREG(info.st_mode)) {
        ::close(fd);
        return fail(S_ISDIR(info.st_mode) ? FileProblem::Kind::IsFolder
                                          : FileProblem::Kind::NotRegularFile);
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    clearFileError();
    // AutoCloseHandle passes the descriptor to `file` on success; on failure it is closed here,
    // after the error is saved, because close() may change errno.
    if (!file.open(fd, mode, QFileDevice::AutoCloseHandle)) {
        const int error = lastFileError();
        ::close(fd);
        return fail(failKind, error != 0 ? error : EIO);
    }
    return true;
}

bool mayWrite(const QString &path)
{
    return ::access(QFile::encodeName(path).constData(), W_OK) == 0;
}

bool canCreateFilesIn(const QString &folder)
{
    // mkstemp picks a name that is free and creates the file exclusively, for us alone.
    QByteArray name = QFile::encodeName(folder + QStringLiteral("/.serload-write-test-XXXXXX"));
    // mkstemp writes the chosen name over the X's in this buffer, so unlink gets the real name.
    const int handle = ::mkstemp(name.data());
    if (handle < 0)
        return false;
    ::close(handle);
    ::unlink(name.constData());
    return true;
}

bool makeFolder(const QString &folder, int &error)
{
    const QByteArray name = QFile::encodeName(folder);
    struct stat info {};
    if (::stat(name.constData(), &info) == 0) {
        if (S_ISDIR(info.st_mode))
            return true;
        error = ENOTDIR;
        return false;
    }
    if (errno != ENOENT) {
        error = errno;
        return false;
    }
    // The recursion climbs to the first folder that exists, then creates downwards: for "/a/b/c"
    // with only "/a" present, "/a/b" is made first. It stops where a path is its own parent, as
    // "/" is.
    const QString parent = QFileInfo(folder).path();
    if (parent != folder && !makeFolder(parent, error))
        return false;
    // EEXIST is accepted because another process may have made the folder since the look above.
    if (::mkdir(name.constData(), 0700) != 0 && errno != EEXIST) {
        error = errno;
        return false;
    }
    return true;
}

bool syncToDisk(int handle)
{
    return handle >= 0 && ::fsync(handle) == 0;
}

QByteArray platformLineEnd()
{
    return QByteArrayLiteral("\n");
}

int lastFileError()
{
    return errno;
}

void clearFileError()
{
    // Successful calls do not reset errno, so an old value would otherwise remain.
    errno = 0;
}
