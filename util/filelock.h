#pragma once

// An exclusive lock held on a lock file of its own for as long as the object lives, between
// processes: the journal's writers take it for each append and trim. `flock` on Linux
// (filelock_unix.cpp), `LockFileEx` on Windows.

#include <QString>

class FileLock {
public:
    // Creates `path` (mode 0600) as needed and waits for the lock.
    explicit FileLock(const QString &path);
    ~FileLock();
    FileLock(const FileLock &) = delete;
    FileLock &operator=(const FileLock &) = delete;

    bool isLocked() const { return m_handle >= 0; }
    // Why the lock could not be taken (the system's error number), 0 while it is held.
    int error() const { return m_error; }

private:
    long long m_handle = -1;
    int m_error = 0;
};
