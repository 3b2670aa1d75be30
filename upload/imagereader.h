#pragma once

// Reads an image file once, whole, into memory before the port is touched, so that what an
// upload counts is what it sends: a file changed, truncated or grown later cannot reach the
// device. The read runs on the event loop a chunk per pass, so a stop is obeyed between chunks and
// the window stays painted even on slow media. Only regular files are read: a FIFO, a device or a
// directory is refused before a byte is read, and opening one never blocks.

#include "upload/imagefile.h"
#include "upload/imagepath.h"
#include "upload/uploadframe.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QTimer>

namespace upload {

// Why an image could not be read, as a kind with its data; each face words it.
struct ImageProblem {
    enum class Kind {
        None,
        NoFileName,
        OsError,  // the OS refused to open, examine or read the file: `osError`
        NotAFile, // the path is no regular file but a `type`
        Changed,  // the file changed while it was being read
        TooLarge, // more than ImageReader::kMaxImageSize bytes
    };
    enum class PathType { Other, Directory, Fifo, CharDevice, BlockDevice, Socket };

    Kind kind = Kind::None;
    int osError = 0;
    PathType type = PathType::Other;

    bool operator==(const ImageProblem &) const = default;
};

class ImageReader : public QObject {
    Q_OBJECT
public:
    enum class Error {
        None,
        NoFileName,
        OpenFailed, // the OS refused to open or examine the file
        NotAFile,   // a directory, FIFO, device or socket
        ReadFailed, // a read failed, or the file changed while it was being read
        TooLarge,   // more than kMaxImageSize bytes
    };
    Q_ENUM(Error)

    // Most bytes read in one event-loop pass.
    static constexpr int kChunkSize = 64 * 1024;
    // The last whole block must start below 16 MiB; a ragged tail after it is kept, never sent.
    static constexpr qint64 kMaxImageSize = kAddressLimit + kBlockSize - 1;

    explicit ImageReader(QObject *parent = nullptr);
    // Destroying a reader mid-read closes the file and frees the buffer; finished() is not
    // emitted then. Use deleteLater() from its own signals.
    ~ImageReader() override;

    // Starts reading `path`. Returns false, and changes nothing, while a read is in progress.
    // Every accepted start ends in exactly one finished(), always emitted from the event loop,
    // never from inside start(), unless cancel() or the destructor comes first.
    bool start(const ImagePath &path);
    bool start(const QString &fileName) { return start(ImagePath(fileName)); }
    // Ends a read in progress at once: the file is closed, what was read is dropped, and no signal
    // follows. A no-op while idle.
    void cancel();

    bool isReading() const { return m_state != State::Idle; }
    const ImagePath &path() const { return m_path; }
    QString fileName() const { return m_path.toString(); }
    // The size the file reported when it was opened (0 for /proc files and the like): a scale for
    // a progress display, not a promise. Known from the first progress() on.
    qint64 expectedSize() const { return m_expectedSize; }
    // The outcome of the last finished read, and its reason: the OS's error, or what the path is
    // when it is no regular file.
    Error error() const { return m_error; }
    const ImageProblem &problem() const { return m_problem; }
    // The snapshot of the last read that finished with Error::None; empty otherwise.
    QByteArray image() const { return m_image; }

signals:
    // Bytes read so far; once per chunk.
    void progress(qint64 bytesRead);
    void finished(upload::ImageReader::Error error);

private:
    using Stamp = ImageFile::Stamp;

    enum class State {
        Idle,
        Opening, // start() accepted, the file is opened on the next event-loop pass
        Reading,
    };

    void step();
    void openFile();
    void readChunk();
    void succeed();
    void fail(Error error, const ImageProblem &problem);
    void release();

    State m_state = State::Idle;
    quint64 m_generation = 0; // tells readChunk() that a progress slot cancelled or restarted
    ImagePath m_path;
    ImageFile m_file;
    Stamp m_opened;      // the file as it was when opened, to notice a change under the read
    QByteArray m_buffer; // the bytes read so far
    qint64 m_expectedSize = 0;
    QTimer m_step; // zero-time continuation: one pass per open or chunk

    Error m_error = Error::None;
    ImageProblem m_problem;
    QByteArray m_image;
};

} // namespace upload
