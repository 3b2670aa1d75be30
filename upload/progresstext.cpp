/*
 * Turns an upload's frame counters and elapsed time into a rate and remaining seconds, and formats
 * seconds as clock text.
 */
#include "upload/progresstext.h"

#include "upload/uploadframe.h"

#include <QLatin1Char>

namespace upload {

UploadPace uploadPace(const UploadCounters &counters, qint64 elapsedMs)
{
    UploadPace pace;
    const double seconds = double(elapsedMs) / 1000;
    const double framesPerSecond = seconds > 0 ? double(counters.framesSent) / seconds : 0;
    pace.kBytesPerSecond = framesPerSecond * kBlockSize / 1000;
    // Tested first, so an upload with nothing to send gets 0, not -1. Otherwise 100 of 300 frames
    // in 10,000 ms give 10 frames/s, 5.12 kB/s and 20 s left.
    if (counters.framesSent >= counters.framesToSend)
        pace.secondsLeft = 0;
    else if (framesPerSecond > 0)
        pace.secondsLeft =
            qint64(double(counters.framesToSend - counters.framesSent) / framesPerSecond + 0.5);
    return pace;
}

QString durationText(qint64 seconds)
{
    const auto twoDigits = [](qint64 n) {
        return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0'));
    };
    // 3725 gives "1:02:05"; 65 gives "1:05".
    if (seconds >= 3600)
        return QStringLiteral("%1:%2:%3")
            .arg(seconds / 3600)
            .arg(twoDigits(seconds / 60 % 60), twoDigits(seconds % 60));
    return QStringLiteral("%1:%2").arg(seconds / 60).arg(twoDigits(seconds % 60));
}

} // namespace upload
