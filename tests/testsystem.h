#pragma once

// What a test may ask of the system it runs on, where Linux and Windows differ.

#include <QtGlobal>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#include <unistd.h>
#endif

// Whether taking a file's or a folder's permissions away stops this process: not for root, and
// not on Windows, whose access lists are no file modes.
inline bool permissionsStopUs()
{
#ifdef Q_OS_UNIX
    return ::geteuid() != 0;
#else
    return false;
#endif
}
