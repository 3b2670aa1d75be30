#pragma once

// What the _win.cpp files share about Win32 calls: the errno a Win32 error is reported as (the
// texts that word an error are errno-based, texts/messages.cpp), and the form of a path that
// CreateFileW and its kin take. Include it only from _win.cpp files.

#include <QString>

#include <string>

// The errno nearest to Win32 error `code` (GetLastError()); EIO for one with no near errno.
int errnoFromWinError(unsigned long code);

// `path` as the wide Win32 calls take it: backslashes, and an absolute path too long for MAX_PATH
// in its \\?\ (drive) or \\?\UNC\ (share) form, which has no length limit short of 32767.
std::wstring winPath(const QString &path);
