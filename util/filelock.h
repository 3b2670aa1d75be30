#pragma once

// An exclusive lock on a lock file of its own, between processes, held for as long as the object
// lives: the journal's writers take it for each append and trim. Taking it never waits: when
// another holder has it, the object says so at once and the caller tries again later from its
// event loop (a holder stopped mid-append, or a slow network folder, must not freeze a window or
// deafen serload-cli to Ctrl-C). `flock` on Linux (filelock_unix.cpp), `LockFileEx` on Windows.

#include "util/fileproblem.h"

#include <QString>

class FileLock {
public:
    // Creates `path` (for its owner alone) as needed and tries once to take the lock. A lock file
    // that is a symbolic link, a folder, a FIFO or a device is not used.
    explicit FileLock(const QString &path);
    ~FileLock();
    FileLock(const FileLock &) = delete;
    FileLock &operator=(const FileLock &) = delete;

    bool isLocked() const { return m_handle >= 0; }
    // Another holder has the lock now: try again later.
    bool isBusy() const { return m_busy; }
    // Why the lock file could not be used; None while the lock is held or only busy.
    const FileProblem &problem() const { return m_problem; }

private:
    long long m_handle = -1;
    bool m_busy = false;
    FileProblem m_problem;
};
