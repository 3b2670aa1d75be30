#pragma once

// The image file as the system opens it for ImageReader: a regular file only, opened without ever
// blocking (a FIFO without a writer, a terminal without carrier), read in chunks, and stamped by
// size and modification time so that a write under the read is noticed. The platform's side is
// imagefile_<platform>.cpp.

#include "upload/imagepath.h"

#include <QtGlobal>

namespace upload {

struct ImageProblem;

class ImageFile {
public:
    // What a writer changes: size and modification time.
    struct Stamp {
        qint64 size = 0;
        qint64 modifiedSec = 0;
        qint64 modifiedNsec = 0;
        bool operator==(const Stamp &) const = default;
    };

    ImageFile() = default;
    ~ImageFile() { close(); }
    ImageFile(const ImageFile &) = delete;
    ImageFile &operator=(const ImageFile &) = delete;

    // Opens `path` for reading and stamps it. False, with `problem` saying why (the system's
    // error, or what the path is when it is no regular file), when it cannot.
    bool open(const ImagePath &path, Stamp &stamp, ImageProblem &problem);
    // Reads up to `size` bytes into `at`, retrying interrupted reads: the count, 0 at the end, or
    // -1 with `problem` set.
    qint64 read(char *at, qint64 size, ImageProblem &problem);
    // The open file's stamp now; false with `problem` set when it cannot be had.
    bool stampNow(Stamp &stamp, ImageProblem &problem) const;
    void close();
    bool isOpen() const { return m_handle >= 0; }

private:
    long long m_handle = -1;
};

} // namespace upload
