#include "util/filesystem.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

PathKind whatIsAt(const QString &path, int &error)
{
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0) {
        error = errno;
        return error == ENOENT || error == ENOTDIR ? PathKind::Missing : PathKind::Unknown;
    }
    if (S_ISREG(info.st_mode))
        return PathKind::File;
    return S_ISDIR(info.st_mode) ? PathKind::Folder : PathKind::Other;
}

bool mayWrite(const QString &path)
{
    return ::access(QFile::encodeName(path).constData(), W_OK) == 0;
}

bool canCreateFilesIn(const QString &folder)
{
    // mkstemp picks a name that is free and creates the file exclusively, for us alone.
    QByteArray name = QFile::encodeName(folder + QStringLiteral("/.serload-write-test-XXXXXX"));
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
    const QString parent = QFileInfo(folder).path();
    if (parent != folder && !makeFolder(parent, error))
        return false;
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
    errno = 0;
}
