#pragma once

// What the simulated device and the replay share on their side of the line: the monotonic clock,
// waits with absolute deadlines, one log line at a time on stderr, and the image the frames
// received put together.

#include "upload/uploadframe.h"

#include <algorithm>
#include <cstdarg>
#include <cstdint>
#include <poll.h>
#include <vector>

namespace sim {

int64_t monotonicNanos();

// ppoll with an absolute deadline (-1: none), retried after a signal; the result as ppoll's.
int pollUntil(pollfd *fds, nfds_t count, int64_t deadline);

enum class LineWait { Data, Timeout, Signal, Hangup };

// Waits until the line has bytes, hangs up, the stop signal comes or `deadline` passes.
LineWait waitForLine(int lineFd, int signalFd, int64_t deadline);

// Writes one line made from `format` to stderr in a single write, so that a test waiting for it
// never sees half of it.
void logLine(const char *format, va_list args);

// The image of `blocks` (by address, each with its 512 `data` bytes): each block at its address,
// gaps zero, up to the highest address + 512. Where addresses off the 512 grid overlap, the higher
// one wins.
template <typename Blocks> std::vector<uint8_t> placeBlocks(const Blocks &blocks)
{
    std::vector<uint8_t> image;
    if (blocks.empty())
        return image;
    image.resize(size_t(blocks.rbegin()->first) + upload::kBlockSize, 0);
    for (const auto &[address, block] : blocks)
        std::copy(block.data.begin(), block.data.end(), image.begin() + std::ptrdiff_t(address));
    return image;
}

} // namespace sim
