#include "upload/imagefile.h"

#include "upload/imagereader.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace upload {

namespace {

// What a path that is no regular file is instead.
ImageProblem::PathType pathType(mode_t mode)
{
    using Type = ImageProblem::PathType;
    if (S_ISDIR(mode))
        return Type::Directory;
    if (S_ISFIFO(mode))
        return Type::Fifo;
    if (S_ISCHR(mode))
        return Type::CharDevice;
    if (S_ISBLK(mode))
        return Type::BlockDevice;
    if (S_ISSOCK(mode))
        return Type::Socket;
    return Type::Other;
}

bool osProblem(ImageProblem &problem, int osError)
{
    problem = {ImageProblem::Kind::OsError, osError, {}};
    return false;
}

bool notAFile(ImageProblem &problem, mode_t mode)
{
    problem = {ImageProblem::Kind::NotAFile, 0, pathType(mode)};
    return false;
}

ImageFile::Stamp stampOf(const struct stat &st)
{
    return {st.st_size, st.st_mtim.tv_sec, st.st_mtim.tv_nsec};
}

} // namespace

bool ImageFile::open(const ImagePath &path, Stamp &stamp, ImageProblem &problem)
{
    close();
    // Non-blocking, so that a FIFO without a writer or a terminal without carrier cannot hold the
    // open (and with it the whole window) forever; the type check below refuses them anyway.
    const QByteArray &name = path.native();
    int fd = -1;
    do {
        fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        const int openError = errno;
        // A socket never opens, and a device without its driver only says "No such device or
        // address": tell the user what the path is instead.
        struct stat st {};
        if (::stat(name.constData(), &st) == 0 && !S_ISREG(st.st_mode))
            return notAFile(problem, st.st_mode);
        return osProblem(problem, openError);
    }
    m_handle = fd;

    struct stat st {};
    if (::fstat(fd, &st) != 0)
        return osProblem(problem, errno);
    if (!S_ISREG(st.st_mode))
        return notAFile(problem, st.st_mode);
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) < 0)
        return osProblem(problem, errno);
    stamp = stampOf(st);
    return true;
}

qint64 ImageFile::read(char *at, qint64 size, ImageProblem &problem)
{
    for (;;) {
        const ssize_t n = ::read(int(m_handle), at, size_t(size));
        if (n >= 0)
            return n;
        if (errno != EINTR) {
            osProblem(problem, errno);
            return -1;
        }
    }
}

bool ImageFile::stampNow(Stamp &stamp, ImageProblem &problem) const
{
    struct stat st {};
    if (::fstat(int(m_handle), &st) != 0)
        return osProblem(problem, errno);
    stamp = stampOf(st);
    return true;
}

void ImageFile::close()
{
    if (m_handle >= 0)
        ::close(int(m_handle));
    m_handle = -1;
}

} // namespace upload
