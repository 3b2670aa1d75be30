#include "upload/imagefile.h"

#include "upload/imagereader.h"
#include "util/winerror_win.h"

#include <algorithm>
#include <cstdint>
#include <windows.h>

namespace upload {

namespace {

HANDLE handleOf(long long held)
{
    return reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(held));
}

bool osProblem(ImageProblem &problem, DWORD winError)
{
    problem = {ImageProblem::Kind::OsError, errnoFromWinError(winError), {}};
    return false;
}

bool notAFile(ImageProblem &problem, ImageProblem::PathType type)
{
    problem = {ImageProblem::Kind::NotAFile, 0, type};
    return false;
}

// A whole volume or disk named in the device namespace (\\.\C:, \\.\PhysicalDrive0,
// \\?\Volume{…}): a file on it has a folder after the name, the device itself has none. Windows
// calls it a disk file, so the name is what tells it from a file.
bool namesDiskDevice(const std::wstring &name)
{
    if (name.rfind(L"\\\\.\\", 0) != 0 && name.rfind(L"\\\\?\\", 0) != 0)
        return false;
    return name.find(L'\\', 4) == std::wstring::npos;
}

// What an open handle that is no file on a disk is instead.
ImageProblem::PathType typeOf(DWORD fileType)
{
    using Type = ImageProblem::PathType;
    switch (fileType) {
    case FILE_TYPE_CHAR: // a console, a serial port, NUL
        return Type::CharDevice;
    case FILE_TYPE_PIPE: // a named pipe, or a socket
        return Type::Fifo;
    default:
        return Type::Other;
    }
}

// FILETIME counts 100 ns steps from 1601; the stamp keeps seconds and nanoseconds from 1970, as
// on Linux, though only equality is asked of it.
constexpr std::int64_t kTicksPerSecond = 10'000'000;
constexpr std::int64_t kTicksFrom1601To1970 = 116'444'736'000'000'000;

bool stampOf(HANDLE file, ImageFile::Stamp &stamp, ImageProblem &problem)
{
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(file, &info))
        return osProblem(problem, ::GetLastError());
    const FILETIME &written = info.ftLastWriteTime;
    const auto since1601 = static_cast<std::int64_t>((std::uint64_t(written.dwHighDateTime) << 32) |
                                                     written.dwLowDateTime);
    const std::int64_t ticks = since1601 - kTicksFrom1601To1970;
    // Floored, so that a time before 1970 still has nanoseconds in [0, 1e9).
    std::int64_t seconds = ticks / kTicksPerSecond;
    std::int64_t rest = ticks % kTicksPerSecond;
    if (rest < 0) {
        --seconds;
        rest += kTicksPerSecond;
    }
    stamp.size = qint64((std::uint64_t(info.nFileSizeHigh) << 32) | info.nFileSizeLow);
    stamp.modifiedSec = seconds;
    stamp.modifiedNsec = rest * 100;
    return true;
}

} // namespace

bool ImageFile::open(const ImagePath &path, Stamp &stamp, ImageProblem &problem)
{
    close();
    // The name's bytes are UTF-8, with any other byte escaped as toString() escapes it; Windows
    // names are UTF-16, so the text is the name.
    const std::wstring name = winPath(path.toString());
    // Shared for writing and deleting too: the file is read once, whole, and a writer under the
    // read is caught by the stamp; another program must not be kept from its own file meanwhile.
    const HANDLE file = ::CreateFileW(name.c_str(), GENERIC_READ,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        const DWORD openError = ::GetLastError();
        // A folder does not open as a file, and says only "Access is denied": tell the user what
        // the path is instead.
        const DWORD attributes = ::GetFileAttributesW(name.c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
            return notAFile(problem, ImageProblem::PathType::Directory);
        return osProblem(problem, openError);
    }
    m_handle = static_cast<long long>(reinterpret_cast<std::intptr_t>(file));

    // A console, a pipe or a serial port opens like a file; the reader wants a file on a disk.
    const DWORD fileType = ::GetFileType(file);
    if (fileType != FILE_TYPE_DISK)
        return notAFile(problem, typeOf(fileType));
    if (namesDiskDevice(name))
        return notAFile(problem, ImageProblem::PathType::BlockDevice);
    return stampOf(file, stamp, problem);
}

qint64 ImageFile::read(char *at, qint64 size, ImageProblem &problem)
{
    // ReadFile counts in a DWORD; a shorter read is as good as any other to the caller.
    const DWORD want = DWORD(std::min<qint64>(size, MAXDWORD));
    DWORD got = 0;
    if (::ReadFile(handleOf(m_handle), at, want, &got, nullptr))
        return got;
    const DWORD error = ::GetLastError();
    if (error == ERROR_HANDLE_EOF)
        return 0;
    osProblem(problem, error);
    return -1;
}

bool ImageFile::stampNow(Stamp &stamp, ImageProblem &problem) const
{
    return stampOf(handleOf(m_handle), stamp, problem);
}

void ImageFile::close()
{
    if (m_handle >= 0)
        ::CloseHandle(handleOf(m_handle));
    m_handle = -1;
}

} // namespace upload
