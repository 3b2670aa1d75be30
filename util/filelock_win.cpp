#include "util/filelock.h"

#include "util/filesystem.h"
#include "util/winerror_win.h"

#include <QFileInfo>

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
    const auto fail = [&](FileProblem::Kind kind, int osError = 0) {
        m_problem = {kind, path, osError, {}, 0};
    };
    if (isWindowsDeviceName(QFileInfo(path).fileName())) {
        fail(FileProblem::Kind::NotRegularFile);
        return;
    }
    // Shared for everything: the other writers open the same file to try it, and the lock, not
    // the sharing, is what keeps them apart. The handle is not inherited by child processes. A
    // link is opened as itself, and then refused below.
    const HANDLE file =
        ::CreateFileW(winPath(path).c_str(), GENERIC_READ | GENERIC_WRITE,
                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                      FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        const DWORD code = ::GetLastError();
        const DWORD attributes = ::GetFileAttributesW(winPath(path).c_str());
        const bool folder =
            attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
        fail(folder ? FileProblem::Kind::IsFolder : FileProblem::Kind::CannotWrite,
             errnoFromWinError(code));
        return;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    if (::GetFileType(file) != FILE_TYPE_DISK || !::GetFileInformationByHandle(file, &info) ||
        (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT))) {
        ::CloseHandle(file);
        fail((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)
                 ? FileProblem::Kind::SymbolicLink
                 : FileProblem::Kind::NotRegularFile);
        return;
    }
    // Tried once: LOCKFILE_FAIL_IMMEDIATELY makes the call say at once that another has it.
    OVERLAPPED from{};
    if (!::LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, kAllBytes,
                      kAllBytes, &from)) {
        const DWORD code = ::GetLastError();
        ::CloseHandle(file);
        if (code == ERROR_LOCK_VIOLATION || code == ERROR_IO_PENDING)
            m_busy = true;
        else
            fail(FileProblem::Kind::CannotWrite, errnoFromWinError(code));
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
