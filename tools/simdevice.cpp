/*
 * Plays the receiving end of an upload on a serial line, with faults on request. runSession()
 * gathers bytes in m_pending and hands each full frame to handleFrame(), which stores the block,
 * waits as the configured timing demands and writes an answer; a quiet period decides what becomes
 * of anything shorter than a frame. Times are monotonic nanoseconds, and the stamps m_lastByteAt,
 * m_frameStartAt, m_lineFreeAt and m_busyUntil link reading, pacing and the quiet periods. The
 * report fills up along the way and is returned when the session ends; image() then gives the
 * received blocks.
 */
#include "tools/simdevice.h"

#include "tools/simwait.h"

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <ctime>
#include <numeric>
#include <poll.h>
#include <sys/signalfd.h>
#include <unistd.h>

namespace sim {

namespace {

// Nanoseconds in a millisecond: a configured delay of 5 ms becomes 5,000,000.
constexpr int64_t kMilli = 1'000'000;

const char *endText(SessionEnd end)
{
    switch (end) {
    case SessionEnd::EndMarker:
        return "end_marker";
    case SessionEnd::HangUp:
        return "hangup";
    case SessionEnd::LineLost:
        return "line_lost";
    case SessionEnd::Signal:
        return "signal";
    case SessionEnd::BadTrace:
        return "bad_trace";
    }
    return "";
}

// A bare JSON null keeps "no frame came" apart from the valid address 0.
std::string optionalNumber(const std::optional<uint32_t> &value)
{
    return value ? std::to_string(*value) : "null";
}

} // namespace

std::string SessionReport::toJson() const
{
    std::string json = "{";
    // Values go in verbatim, so a text value must bring its own quotes, as "line" and "end" do. A
    // length above 1 means that a member already follows the brace, hence the comma.
    auto add = [&json](const char *key, const std::string &value) {
        if (json.size() > 1)
            json += ',';
        json += '"';
        json += key;
        json += "\":";
        json += value;
    };
    add("session", std::to_string(session));
    add("frames", std::to_string(frames));
    add("resends", std::to_string(resends));
    add("bytes", std::to_string(bytes));
    add("end_marker", endMarker ? "true" : "false");
    add("first_address", optionalNumber(firstAddress));
    add("last_address", optionalNumber(lastAddress));
    add("image_size", std::to_string(imageSize));
    add("answers", std::to_string(answers));
    add("wrong_answers", std::to_string(wrongAnswers));
    add("dropped_bytes", std::to_string(droppedBytes));
    add("stalls", std::to_string(stalls));
    add("baud", std::to_string(line.baud));
    add("line", '"' + line.frameText() + '"');
    add("end", std::string("\"") + endText(end) + '"');
    json += '}';
    return json;
}

Device::Device(int lineFd, int signalFd, const DeviceConfig &config)
    : m_lineFd(lineFd), m_signalFd(signalFd), m_config(config)
{
}

int64_t Device::endMarkerQuietNanos(const LineSettings &line)
{
    // The floor of 50 ms holds until a character takes longer than 12.5 ms; at 30 ms a character
    // the wait is 120 ms.
    return std::max<int64_t>(50 * kMilli, 4 * line.charNanos());
}

int64_t Device::resyncQuietNanos(const LineSettings &line)
{
    return std::max<int64_t>(500 * kMilli, 32 * line.charNanos());
}

SessionReport Device::runSession(int number)
{
    m_report = SessionReport{};
    m_report.session = number;
    m_report.line = m_config.fixedLine;
    m_blocks.clear();
    m_silent = false;
    refreshLine();

    // The map is ordered by address, so its last key plus one block is the image's extent. Gaps
    // below it count as well.
    const auto finish = [this](SessionEnd end) {
        m_report.end = end;
        m_report.imageSize =
            m_blocks.empty() ? 0 : int64_t(m_blocks.rbegin()->first) + upload::kBlockSize;
        return m_report;
    };

    for (;;) {
        // Full frames go before any wait: one read may deliver several, and waiting first would
        // leave them unanswered until more bytes came.
        if (m_pending.size() >= size_t(upload::kFrameSize)) {
            if (!handleFrame())
                return finish(m_report.end);
            continue;
        }

        // The marker's value can also be the first address byte of a frame, so only the silence
        // after it tells the two apart.
        const bool markerCandidate = m_pending.size() == 1 && m_pending[0] == upload::kEndMarker;
        int64_t quiet = -1;
        if (!m_pending.empty()) {
            quiet = markerCandidate ? endMarkerQuietNanos(m_report.line)
                                    : resyncQuietNanos(m_report.line);
        }
        // Nothing is read while an answer is prepared, so the quiet period starts no earlier than
        // the end of that work. With the last byte at 100 ms and the answer out at 700 ms, a 50 ms
        // wait ends at 750 ms, not at 150 ms.
        const int64_t gapStart = std::max(m_lastByteAt, m_busyUntil);
        const int64_t deadline = quiet < 0 ? -1 : gapStart + quiet;

        LineWait wait = waitForLine(m_lineFd, m_signalFd, deadline);
        // Decide the quiet period by the clock, not by which of poll's answers came first: a
        // late wake-up with new bytes waiting must not glue them to a stale 0xFF or fragment.
        if (wait == LineWait::Data && deadline >= 0 && monotonicNanos() >= deadline)
            wait = LineWait::Timeout;

        switch (wait) {
        case LineWait::Signal:
            // Counted by hand because consume() is bypassed here; bytes includes the dropped ones,
            // as it does after a timeout.
            m_report.bytes += int64_t(m_pending.size());
            m_report.droppedBytes += int64_t(m_pending.size());
            m_pending.clear();
            return finish(SessionEnd::Signal);
        case LineWait::Hangup:
            return finish(SessionEnd::LineLost);
        case LineWait::Timeout:
            if (markerCandidate) {
                consume(1);
                m_report.endMarker = true;
                log("end marker");
                return finish(SessionEnd::EndMarker);
            }
            std::fprintf(stderr, "korvan-sim: dropped %zu bytes of an incomplete frame\n",
                         m_pending.size());
            m_report.droppedBytes += int64_t(m_pending.size());
            consume(m_pending.size());
            break;
        case LineWait::Data:
            if (!readAvailable())
                return finish(SessionEnd::LineLost);
            break;
        }
    }
}

std::vector<uint8_t> Device::image() const
{
    return placeBlocks(m_blocks);
}

// True once the deadline is reached, false when a signal cuts the sleep short or polling fails.
// The serial line is left out on purpose, or incoming bytes would end the sleep.
bool Device::sleepUntil(int64_t deadline)
{
    pollfd fd{m_signalFd, POLLIN, 0};
    return pollUntil(&fd, 1, deadline) == 0;
}

bool Device::readAvailable()
{
    uint8_t chunk[4096];
    const ssize_t n = read(m_lineFd, chunk, sizeof chunk);
    // No data yet or an interrupted call is no loss of the line; the caller simply waits again.
    if (n < 0 && (errno == EAGAIN || errno == EINTR))
        return true;
    if (n <= 0)
        return false;
    const int64_t now = monotonicNanos();
    if (m_pending.empty()) {
        m_frameStartAt = now;
        // Before the first frame, read the settings while the uploader surely has the line open
        // (an upload of nothing but the end marker). Later the summary keeps the last frame's
        // settings: an uploader that closes right after the end marker may put back the ones it
        // found.
        if (m_report.frames == 0)
            refreshLine();
    }
    m_pending.insert(m_pending.end(), chunk, chunk + n);
    m_lastByteAt = now;
    return true;
}

bool Device::writeAll(const std::vector<uint8_t> &bytes)
{
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = write(m_lineFd, bytes.data() + done, bytes.size() - done);
        if (n > 0) {
            done += size_t(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno != EAGAIN)
            return false;
        // Waiting on the signal too keeps a write to a full line interruptible, as this poll has
        // no deadline.
        pollfd fds[2] = {{m_lineFd, POLLOUT, 0}, {m_signalFd, POLLIN, 0}};
        if (pollUntil(fds, 2, -1) < 0 || (fds[1].revents & POLLIN))
            return false;
        if (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL))
            return false;
    }
    return true;
}

void Device::refreshLine()
{
    if (m_config.readLineFromFd)
        readLineSettings(m_lineFd, &m_report.line);
}

void Device::consume(size_t count)
{
    m_report.bytes += int64_t(count);
    m_pending.erase(m_pending.begin(), m_pending.begin() + std::ptrdiff_t(count));
    // Bytes left over were read together with the frame; they start the next one.
    if (!m_pending.empty())
        m_frameStartAt = m_lastByteAt;
}

uint8_t Device::junkByte(uint8_t avoid)
{
    // xorshift32: cheap, repeatable junk.
    m_junkState ^= m_junkState << 13;
    m_junkState ^= m_junkState >> 17;
    m_junkState ^= m_junkState << 5;
    const auto value = uint8_t(m_junkState);
    // Stepping past the avoided value keeps junk from passing as the right answer; 0xFF wraps to
    // 0x00, which still differs.
    return value == avoid ? uint8_t(value + 1) : value;
}

// Frames count from 1 and stallEvery wins over stallAt: a stallEvery of 3 hits frames 3, 6 and 9.
bool Device::stallsOn(int64_t distinctFrame) const
{
    const Faults &faults = m_config.faults;
    if (faults.stallEvery > 0)
        return distinctFrame % faults.stallEvery == 0;
    return faults.stallAt > 0 && distinctFrame == faults.stallAt;
}

void Device::log(const char *format, ...) const
{
    if (!m_config.logFrames)
        return;
    va_list args;
    va_start(args, format);
    logLine(format, args);
    va_end(args);
}

// Needs at least kFrameSize pending bytes. On false, m_report.end already holds the reason, which
// runSession() passes on.
bool Device::handleFrame()
{
    const Faults &faults = m_config.faults;
    refreshLine();
    const int64_t charNanos = m_config.pace ? m_report.line.charNanos() : 0;

    const uint8_t *frame = m_pending.data();
    // Low byte of the sum over address and data: a sum of 0x1234 gives 0x34.
    const uint8_t checksum =
        uint8_t(std::accumulate(frame, frame + upload::kFrameSize, 0u) & 0xFFu);
    const uint32_t address = uint32_t(frame[0]) << 16 | uint32_t(frame[1]) << 8 | frame[2];

    // The device writes what it got, whatever it answers.
    Block &block = m_blocks[address];
    std::copy(frame + upload::kAddressSize, frame + upload::kFrameSize, block.data.begin());
    const int receptions = ++block.receptions;
    const bool isNew = receptions == 1;
    if (isNew)
        ++m_report.frames;
    else
        ++m_report.resends;
    if (!m_report.firstAddress)
        m_report.firstAddress = address;
    m_report.lastAddress = address;

    // Frames read in one go still take their turn on the line: the second starts when the first
    // would have finished arriving.
    const int64_t start = std::max(m_frameStartAt, m_lineFreeAt);
    m_lineFreeAt = start + upload::kFrameSize * charNanos;
    // Only now may the bytes go, since `frame` points into m_pending.
    consume(upload::kFrameSize);

    // With hangupAfter at 3 the fourth distinct frame ends the session, stored but unanswered; 0
    // hits the first and a negative value turns this off.
    if (faults.hangupAfter >= 0 && isNew && m_report.frames > faults.hangupAfter) {
        log("frame 0x%06x reception %d hangup", address, receptions);
        m_report.end = SessionEnd::HangUp;
        return false;
    }
    // Lasts for the rest of the session, so resends of frames answered earlier get nothing either.
    if (faults.silentAfter >= 0 && isNew && m_report.frames > faults.silentAfter)
        m_silent = true;
    if (m_silent) {
        log("frame 0x%06x reception %d answer none", address, receptions);
        m_busyUntil = monotonicNanos();
        return true;
    }

    // The answer leaves after the flash write and reaches the uploader one character later.
    // A stall comes on top; nothing is read meanwhile, so whatever the uploader sends waits in
    // the tty buffer and is answered afterwards, in order, as on the device.
    int64_t delay = int64_t(faults.flashDelayMs) * kMilli;
    // Only a first reception stalls, so a resend of the same frame is not held up again.
    if (isNew && stallsOn(m_report.frames)) {
        ++m_report.stalls;
        delay += int64_t(faults.stallMs) * kMilli;
        log("stall %d ms", faults.stallMs);
    }
    const int64_t answerAt =
        m_config.pace ? m_lineFreeAt + delay + charNanos : monotonicNanos() + delay;
    if (!sleepUntil(answerAt)) {
        m_report.end = SessionEnd::Signal;
        return false;
    }

    const int64_t answerNumber = ++m_report.answers;
    std::vector<uint8_t> out;
    // The XOR with a nonzero constant makes the stray byte differ from the checksum. It precedes
    // the real answer and does not count as a wrong one.
    if (faults.strayEvery > 0 && answerNumber % faults.strayEvery == 0)
        out.push_back(uint8_t(checksum ^ 0xA5));
    bool wrong = true;
    if (faults.garbage) {
        const int count = 2 + int(m_junkState % 3);
        for (int i = 0; i < count; ++i)
            out.push_back(junkByte(checksum));
    } else {
        // wrongFirst counts per address, wrongEvery over the session's answers: with wrongFirst at
        // 2, a frame is answered correctly at its third reception at the earliest.
        wrong = faults.alwaysWrong || receptions <= faults.wrongFirst ||
                (faults.wrongEvery > 0 && answerNumber % faults.wrongEvery == 0);
        out.push_back(wrong ? uint8_t(checksum + 1) : checksum);
    }
    if (wrong)
        ++m_report.wrongAnswers;

    const bool written = writeAll(out);
    m_busyUntil = monotonicNanos();
    // Checked here as well as in log(), to spare building the hex text when nothing is printed.
    if (m_config.logFrames) {
        std::string bytes;
        char hex[8];
        for (const uint8_t b : out) {
            std::snprintf(hex, sizeof hex, " 0x%02x", b);
            bytes += hex;
        }
        log("frame 0x%06x reception %d answer%s", address, receptions,
            written ? bytes.c_str() : " not sent");
    }
    if (!written) {
        // A stop signal during a blocked write ends the session like any other signal.
        pollfd fd{m_signalFd, POLLIN, 0};
        // writeAll() polls the signal descriptor without reading it, so a signal that stopped the
        // write still shows here.
        m_report.end = poll(&fd, 1, 0) > 0 ? SessionEnd::Signal : SessionEnd::LineLost;
        return false;
    }
    return true;
}

} // namespace sim
