#include "util/winerror_win.h"

#include <QDir>
#include <QFileInfo>

#include <cerrno>
#include <windows.h>

int errnoFromWinError(unsigned long code)
{
    switch (code) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE: // a drive letter with no drive behind it
    case ERROR_BAD_NETPATH:   // \\server that does not answer
    case ERROR_BAD_NET_NAME:  // \\server\share that it does not share
        return ENOENT;
    case ERROR_DIRECTORY: // a file where the path needs a folder
        return ENOTDIR;
    case ERROR_ACCESS_DENIED:
        return EACCES;
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
        return EBUSY;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
        return ENOSPC;
    case ERROR_FILENAME_EXCED_RANGE:
        return ENAMETOOLONG;
    case ERROR_WRITE_PROTECT:
        return EROFS;
    case ERROR_ALREADY_EXISTS:
    case ERROR_FILE_EXISTS:
        return EEXIST;
    default:
        return EIO;
    }
}

std::wstring winPath(const QString &path)
{
    // Short, or already in a device or long form: as it is.
    const QString native = QDir::toNativeSeparators(path);
    if (native.size() < MAX_PATH - 12 || native.startsWith(QLatin1String("\\\\?\\")) ||
        native.startsWith(QLatin1String("\\\\.\\")))
        return native.toStdWString();

    // The system makes a path absolute and cleans "." and ".." out of it, but leaves a long form
    // path as it is, so the long form is given a full, cleaned path. CreateDirectoryW's limit is
    // 12 under MAX_PATH (room for an 8.3 name inside), the lowest of the calls'.
    const QString full =
        QDir::toNativeSeparators(QDir::cleanPath(QFileInfo(path).absoluteFilePath()));
    if (full.size() >= 3 && full.at(0).isLetter() && full.at(1) == u':' && full.at(2) == u'\\')
        return (QLatin1String("\\\\?\\") + full).toStdWString();
    if (full.startsWith(QLatin1String("\\\\")))
        return (QLatin1String("\\\\?\\UNC\\") + full.mid(2)).toStdWString();
    return native.toStdWString();
}
