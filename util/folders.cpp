/*
 * Makes a folder and its missing parents, by recursion on Unix and through QDir::mkpath elsewhere.
 */
#include "util/folders.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

bool makeFolder(const QString &folder, int &error)
{
#ifdef Q_OS_UNIX
    const QByteArray name = QFile::encodeName(folder);
    struct stat info {};
    if (::stat(name.constData(), &info) == 0) {
        if (S_ISDIR(info.st_mode))
            return true;
        error = ENOTDIR;
        return false;
    }
    // Only ENOENT leads to creating; any other failure, such as a parent that may not be searched,
    // is returned as it is.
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
#else
    if (QDir().mkpath(folder))
        return true;
    // mkpath returns only a bool, so EACCES stands for every failure.
    error = EACCES;
    return false;
#endif
}
