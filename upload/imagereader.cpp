#include "upload/imagereader.h"

#include <QtGlobal>
#include <algorithm>

namespace upload {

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
    m_file.close();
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
    ImageProblem problem;
    if (!m_file.open(m_path, m_opened, problem))
        return fail(problem.kind == ImageProblem::Kind::NotAFile ? Error::NotAFile
                                                                 : Error::OpenFailed,
                    problem);
    // The size is only believed when it is too large; the bytes read decide in the end.
    if (m_opened.size > kMaxImageSize)
        return fail(Error::TooLarge, {ImageProblem::Kind::TooLarge});

    m_expectedSize = m_opened.size;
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
        ImageProblem problem;
        const qint64 n = m_file.read(at + got, want - got, problem);
        if (n < 0)
            return fail(Error::ReadFailed, problem);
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
        ImageFile::Stamp now;
        if (ImageProblem problem; !m_file.stampNow(now, problem))
            return fail(Error::ReadFailed, problem);
        // A writer under the read would leave a mix of two files in the buffer. A new file
        // renamed over this one (an editor's save) leaves the open file alone and is no change.
        // Timestamps are only as fine as the file system keeps them, so this catches a file
        // being rewritten under the read, not every race.
        if (now != m_opened)
            return fail(Error::ReadFailed, {ImageProblem::Kind::Changed});
        m_file.close();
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
