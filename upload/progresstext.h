#pragma once

// The figures of a progress line, shared by the window's status line and serload-cli's: the
// payload rate and the time left of a running upload, and how a duration is written.

#include "upload/uploadrun.h"

#include <QString>

namespace upload {

struct UploadPace {
    double kBytesPerSecond = 0; // payload (512 bytes a frame), kB = 1,000 bytes
    qint64 secondsLeft = -1;    // -1 while no frame has gone through
};

// The pace of the frames acknowledged in `elapsedMs` since the port opened, and the time the
// frames still to send take at that pace.
UploadPace uploadPace(const UploadCounters &counters, qint64 elapsedMs);

// "m:ss", from an hour on "h:mm:ss".
QString durationText(qint64 seconds);

} // namespace upload
