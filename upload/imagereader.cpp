#include "upload/imagereader.h"

#include <QtGlobal>
#include <algorithm>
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

ImageProblem osProblem(int osError)
{
    return {ImageProblem::Kind::OsError, osError, {}};
}

ImageProblem notAFile(mode_t mode)
{
    return {ImageProblem::Kind::NotAFile, 0, pathType(mode)};
}

} // namespace

ImageReader::ImageReader(QObject *parent) : QObject(parent)
{
    m_step.setSingleShot(true);
    m_step.setInterval(0);
    connect(&m_step, &QTimer::timeout, this, &ImageReader::step);
}

ImageReader::~ImageReader() = default;

bool ImageReader::start(const ImagePath &path)
{
    if (isReading())
        return false;
    m_path = path;
    m_expectedSize = 0;
    m_error = Error::None;
    m_problem = {};
    m_image = QByteArray();
    m_state = State::Opening;
    ++m_generation;
    m_step.start();
    return true;
}

void ImageReader::cancel()
{
    if (isReading())
        release();
}

void ImageReader::release()
{
    m_step.stop();
    m_fd.reset();
    m_buffer = QByteArray();
    m_state = State::Idle;
    ++m_generation;
}

void ImageReader::step()
{
    if (m_state == State::Opening)
        openFile();
    else if (m_state == State::Reading)
        readChunk();
}

void ImageReader::openFile()
{
    if (m_path.isEmpty())
        return fail(Error::NoFileName, {ImageProblem::Kind::NoFileName});

    // Non-blocking, so that a FIFO without a writer or a terminal without carrier cannot hold the
    // open (and with it the whole window) forever; the type check below refuses them anyway.
    const QByteArray &path = m_path.native();
    int fd = -1;
    do {
        fd = ::open(path.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        const int openError = errno;
        // A socket never opens, and a device without its driver only says "No such device or
        // address": tell the user what the path is instead.
        struct stat st {};
        if (::stat(path.constData(), &st) == 0 && !S_ISREG(st.st_mode))
            return fail(Error::NotAFile, notAFile(st.st_mode));
        return fail(Error::OpenFailed, osProblem(openError));
    }
    m_fd.reset(fd);

    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        const int statError = errno;
        return fail(Error::OpenFailed, osProblem(statError));
    }
    if (!S_ISREG(st.st_mode))
        return fail(Error::NotAFile, notAFile(st.st_mode));
    // The size is only believed when it is too large; the bytes read decide in the end.
    if (st.st_size > kMaxImageSize)
        return fail(Error::TooLarge, {ImageProblem::Kind::TooLarge});

    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) < 0) {
        const int fcntlError = errno;
        return fail(Error::OpenFailed, osProblem(fcntlError));
    }

    m_opened = {st.st_size, st.st_mtim.tv_sec, st.st_mtim.tv_nsec};
    m_expectedSize = st.st_size;
    // Room for the whole file and for the read that finds its end, so an honest size is read
    // without a copy; a file whose size lies grows the buffer as it goes.
    m_buffer.reserve(std::min(m_expectedSize + kChunkSize, kMaxImageSize + 1));
    m_state = State::Reading;
    m_step.start();
}

void ImageReader::readChunk()
{
    // One byte past the limit is asked for, so that a file that is too large is known as such.
    const qint64 done = m_buffer.size();
    const qint64 want = std::min<qint64>(kChunkSize, kMaxImageSize + 1 - done);
    m_buffer.resize(done + want);
    char *const at = m_buffer.data() + done;
    qint64 got = 0;
    bool atEnd = false;
    while (got < want) {
        const ssize_t n = ::read(m_fd.get(), at + got, size_t(want - got));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            const int readError = errno;
            return fail(Error::ReadFailed, osProblem(readError));
        }
        if (n == 0) {
            atEnd = true;
            break;
        }
        got += n;
    }
    m_buffer.resize(done + got);
    if (m_buffer.size() > kMaxImageSize)
        return fail(Error::TooLarge, {ImageProblem::Kind::TooLarge});

    if (atEnd) {
        struct stat now {};
        if (::fstat(m_fd.get(), &now) != 0) {
            const int statError = errno;
            return fail(Error::ReadFailed, osProblem(statError));
        }
        // A writer under the read would leave a mix of two files in the buffer. A new file
        // renamed over this one (an editor's save) leaves the open file alone and is no change.
        // Timestamps are only as fine as the file system keeps them, so this catches a file
        // being rewritten under the read, not every race.
        if (Stamp{now.st_size, now.st_mtim.tv_sec, now.st_mtim.tv_nsec} != m_opened)
            return fail(Error::ReadFailed, {ImageProblem::Kind::Changed});
        m_fd.reset();
    }

    if (got > 0) {
        const quint64 generation = m_generation;
        emit progress(m_buffer.size());
        if (m_generation != generation)
            return; // cancelled, or cancelled and started again, by a slot
    }
    if (atEnd)
        return succeed();
    m_step.start();
}

void ImageReader::succeed()
{
    m_image = std::move(m_buffer);
    release();
    emit finished(Error::None);
}

void ImageReader::fail(Error error, const ImageProblem &problem)
{
    release();
    m_error = error;
    m_problem = problem;
    emit finished(error);
}

} // namespace upload
