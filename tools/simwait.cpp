#include "tools/simwait.h"

#include <cerrno>
#include <cstdio>
#include <ctime>

namespace sim {

int64_t monotonicNanos()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1'000'000'000LL + ts.tv_nsec;
}

// ppoll takes a relative time-out; deadlines stay absolute so waits never drift.
int pollUntil(pollfd *fds, nfds_t count, int64_t deadline)
{
    for (;;) {
        timespec rel{};
        timespec *timeout = nullptr;
        if (deadline >= 0) {
            const int64_t left = std::max<int64_t>(0, deadline - monotonicNanos());
            rel.tv_sec = time_t(left / 1'000'000'000LL);
            rel.tv_nsec = long(left % 1'000'000'000LL);
            timeout = &rel;
        }
        const int n = ppoll(fds, count, timeout, nullptr);
        if (n >= 0 || errno != EINTR)
            return n;
    }
}

LineWait waitForLine(int lineFd, int signalFd, int64_t deadline)
{
    pollfd fds[2] = {{lineFd, POLLIN, 0}, {signalFd, POLLIN, 0}};
    const int n = pollUntil(fds, 2, deadline);
    if (n < 0)
        return LineWait::Hangup;
    if (fds[1].revents & POLLIN)
        return LineWait::Signal;
    if (fds[0].revents & POLLIN)
        return LineWait::Data;
    if (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL))
        return LineWait::Hangup;
    return LineWait::Timeout;
}

void logLine(const char *format, va_list args)
{
    char line[512];
    const int length = std::vsnprintf(line, sizeof line, format, args);
    if (length < 0)
        return;
    // One write per line, out at once: a test waits for the line, not for a buffer to fill.
    const size_t size = std::min(size_t(length), sizeof line - 1);
    line[size] = '\n';
    std::fwrite(line, 1, size + 1, stderr);
    std::fflush(stderr);
}

} // namespace sim
