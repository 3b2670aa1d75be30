#include "util/filelock.h"

#include "util/winerror_win.h"

#include <cstdint>
#include <windows.h>

namespace {

HANDLE handleOf(long long held)
{
    return reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(held));
}

// The whole file, however long: the lock is on the file, not on any of its bytes.
constexpr DWORD kAllBytes = MAXDWORD;

} // namespace

FileLock::FileLock(const QString &path)
{
    // Shared for everything: the other writers open the same file to wait on it, and the lock,
    // not the sharing, is what keeps them apart. The handle is not inherited by child processes.
    const HANDLE file = ::CreateFileW(winPath(path).c_str(), GENERIC_READ | GENERIC_WRITE,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        m_error = errnoFromWinError(::GetLastError());
        return;
    }
    // Without LOCKFILE_FAIL_IMMEDIATELY the call waits until the lock is ours.
    OVERLAPPED from{};
    if (!::LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK, 0, kAllBytes, kAllBytes, &from)) {
        m_error = errnoFromWinError(::GetLastError());
        ::CloseHandle(file);
        return;
    }
    m_handle = static_cast<long long>(reinterpret_cast<std::intptr_t>(file));
}

FileLock::~FileLock()
{
    if (m_handle < 0)
        return;
    // Closing would let the lock go too, but only when the system gets round to it; the next
    // writer is waiting now.
    const HANDLE file = handleOf(m_handle);
    OVERLAPPED from{};
    ::UnlockFileEx(file, 0, kAllBytes, kAllBytes, &from);
    ::CloseHandle(file);
}
