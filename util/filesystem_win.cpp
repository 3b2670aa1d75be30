#include "util/filesystem.h"

#include "util/winerror_win.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <io.h>
#include <windows.h>

namespace {

// The attributes of what `path` leads to, or INVALID_FILE_ATTRIBUTES with `error` set (an errno).
// A link or any other reparse point (a OneDrive placeholder, a mount point) is followed, as stat()
// follows a link: GetFileAttributesW alone tells of the point itself, and of a dangling link says
// it is there.
DWORD attributesAt(const std::wstring &path, int &error)
{
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        error = errnoFromWinError(::GetLastError());
        return attributes;
    }
    if (!(attributes & FILE_ATTRIBUTE_REPARSE_POINT))
        return attributes;
    // No access asked for: the attributes can be read with none, and nothing is fetched.
    const HANDLE handle =
        ::CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        error = errnoFromWinError(::GetLastError());
        return INVALID_FILE_ATTRIBUTES;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    const bool known = ::GetFileInformationByHandle(handle, &info);
    if (!known)
        error = errnoFromWinError(::GetLastError());
    ::CloseHandle(handle);
    return known ? info.dwFileAttributes : INVALID_FILE_ATTRIBUTES;
}

} // namespace

PathKind whatIsAt(const QString &path, int &error)
{
    // Such a name is the device in every folder (GetFileAttributesW calls it a file): a write
    // would go to the device.
    if (isWindowsDeviceName(QFileInfo(path).fileName()))
        return PathKind::Other;
    const DWORD attributes = attributesAt(winPath(path), error);
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return error == ENOENT || error == ENOTDIR ? PathKind::Missing : PathKind::Unknown;
    if (attributes & FILE_ATTRIBUTE_DIRECTORY)
        return PathKind::Folder;
    return attributes & FILE_ATTRIBUTE_DEVICE ? PathKind::Other : PathKind::File;
}

bool openRegularFile(QFile &file, const QString &path, QIODevice::OpenMode mode, AtLink links,
                     FileProblem::Kind failKind, FileProblem &problem)
{
    problem = {};
    const auto fail = [&](FileProblem::Kind kind, int osError = 0) {
        problem = {kind, path, osError, {}, 0};
        return false;
    };
    // A device's name, or the device namespace, opens the device whatever the folder: refused by
    // its name, before anything is opened.
    const QString native = QDir::toNativeSeparators(path);
    if (isWindowsDeviceName(QFileInfo(path).fileName()) ||
        native.startsWith(QLatin1String("\\\\.\\")))
        return fail(FileProblem::Kind::NotRegularFile);
    // The point itself, not what it leads to: a link is seen as a link.
    const DWORD attributes = ::GetFileAttributesW(winPath(path).c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES) {
        if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) && links == AtLink::Refuse)
            return fail(FileProblem::Kind::SymbolicLink);
        if (attributes & FILE_ATTRIBUTE_DIRECTORY)
            return fail(FileProblem::Kind::IsFolder);
        if (attributes & FILE_ATTRIBUTE_DEVICE)
            return fail(FileProblem::Kind::NotRegularFile);
    }
    file.setFileName(path);
    clearFileError();
    if (!file.open(mode)) {
        const int error = lastFileError();
        return fail(failKind, error != 0 ? error : EIO);
    }
    // A pipe or a character device behind a name of the file system is found out by its handle.
    const auto handle = reinterpret_cast<HANDLE>(::_get_osfhandle(file.handle()));
    if (handle == INVALID_HANDLE_VALUE || ::GetFileType(handle) != FILE_TYPE_DISK) {
        file.close();
        return fail(FileProblem::Kind::NotRegularFile);
    }
    return true;
}

bool mayWrite(const QString &path)
{
    // Windows has no access(): opening with the right asked for (and closing at once) is what
    // checks it against the ACL, the read-only attribute and a write-protected medium. A folder's
    // right is to add a file to it; its read-only attribute means nothing to that.
    const std::wstring name = winPath(path);
    int error = 0;
    const DWORD attributes = attributesAt(name, error);
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return false;
    const bool folder = attributes & FILE_ATTRIBUTE_DIRECTORY;
    const HANDLE handle =
        ::CreateFileW(name.c_str(), folder ? FILE_ADD_FILE : FILE_WRITE_DATA,
                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                      OPEN_EXISTING, folder ? FILE_FLAG_BACKUP_SEMANTICS : 0, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        // Sharing is checked after the access, so a file another program holds without sharing
        // its writes is still ours to write once it lets go.
        return ::GetLastError() == ERROR_SHARING_VIOLATION;
    }
    ::CloseHandle(handle);
    return true;
}

bool canCreateFilesIn(const QString &folder)
{
    // Created new, hidden, temporary and deleted by the system as its handle closes, so that
    // nothing is left behind even if we are stopped in between. A 64-bit program is never given
    // the virtual store that would quietly take a write under Program Files for a 32-bit one.
    const QString stem = folder + QStringLiteral("/.serload-write-test-") +
                         QString::number(::GetCurrentProcessId()) + QLatin1Char('-');
    for (int attempt = 0; attempt < 16; ++attempt) {
        const QString name = stem + QString::number(QRandomGenerator::global()->generate(), 16);
        const HANDLE handle = ::CreateFileW(
            winPath(name).c_str(), GENERIC_WRITE | DELETE, 0, nullptr, CREATE_NEW,
            FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
        if (handle != INVALID_HANDLE_VALUE) {
            ::CloseHandle(handle);
            return true;
        }
        const DWORD code = ::GetLastError();
        if (code != ERROR_FILE_EXISTS && code != ERROR_ALREADY_EXISTS)
            return false;
    }
    return false;
}

bool makeFolder(const QString &folder, int &error)
{
    const std::wstring name = winPath(folder);
    int lookError = 0;
    const DWORD attributes = attributesAt(name, lookError);
    if (attributes != INVALID_FILE_ATTRIBUTES) {
        if (attributes & FILE_ATTRIBUTE_DIRECTORY)
            return true;
        error = ENOTDIR;
        return false;
    }
    if (lookError != ENOENT) {
        error = lookError;
        return false;
    }
    const QString parent = QFileInfo(folder).path();
    if (parent != folder && !makeFolder(parent, error))
        return false;
    // No security attributes: the folder inherits its parent's ACL, which under the user's
    // profile (where our folders go) lets in the user, the system and administrators alone.
    if (!::CreateDirectoryW(name.c_str(), nullptr)) {
        const DWORD code = ::GetLastError();
        if (code != ERROR_ALREADY_EXISTS) {
            error = errnoFromWinError(code);
            return false;
        }
    }
    return true;
}

bool syncToDisk(int handle)
{
    // The handle is the C runtime's descriptor; the Win32 handle is behind it. A failure leaves
    // its reason in errno, where the callers look as they do after fsync().
    if (handle < 0)
        return false;
    const auto file = reinterpret_cast<HANDLE>(::_get_osfhandle(handle));
    if (file == INVALID_HANDLE_VALUE) {
        errno = EBADF;
        return false;
    }
    if (!::FlushFileBuffers(file)) {
        errno = errnoFromWinError(::GetLastError());
        return false;
    }
    return true;
}

QByteArray platformLineEnd()
{
    return QByteArrayLiteral("\r\n");
}

int lastFileError()
{
    const DWORD code = ::GetLastError();
    return code == ERROR_SUCCESS ? 0 : errnoFromWinError(code);
}

void clearFileError()
{
    ::SetLastError(ERROR_SUCCESS);
}
