#include "tools/simreplay.h"

#include "tools/simwait.h"

#include <QSet>

#include <algorithm>
#include <functional>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <ctime>
#include <numeric>
#include <poll.h>
#include <unistd.h>

namespace sim {

namespace {

constexpr int64_t kMilli = 1'000'000;
// No recorded delay is taken for longer than this: a real run gives up long before, and a
// hand-made trace must not overflow the clock.
constexpr int64_t kMaxDelayUs = 3600LL * 1'000'000;
// A reply the uploader does not take in this time (its side full, nobody reading) is dropped.
constexpr int64_t kWriteLimitNanos = 5000 * kMilli;

int64_t earliest(int64_t a, int64_t b)
{
    if (a < 0)
        return b;
    if (b < 0)
        return a;
    return std::min(a, b);
}

uint8_t checksumOf(const uint8_t *frame)
{
    return uint8_t(std::accumulate(frame, frame + upload::kFrameSize, 0u) & 0xFFu);
}

// A block of the stand-in image: repeatable bytes that differ from block to block and are never
// all zero, so that the block goes out as a frame as the recorded one did.
void fillStandIn(char *block, qint64 number)
{
    auto state = uint32_t(number + 1) * 0x9E3779B9u;
    for (int i = 0; i < upload::kBlockSize; ++i) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        block[i] = char(state >> 24);
    }
    block[0] = char(0x80 | (number & 0x7F));
}

// Reads the trace at `path` once, in order: its header into `header`, each event to `take`.
// False, with `error` saying where, at the first fault.
bool eachEvent(const QString &path, trace::ReadError &error, trace::Trace &header,
               const std::function<void(const trace::Event &)> &take)
{
    trace::TraceReader reader;
    if (!reader.open(path)) {
        error = reader.error();
        return false;
    }
    trace::Event event;
    for (;;) {
        const trace::TraceReader::Read read = reader.next(event);
        if (read == trace::TraceReader::Read::Fault) {
            error = reader.error();
            return false;
        }
        if (read == trace::TraceReader::Read::End)
            break;
        take(event);
    }
    header = reader.header();
    return true;
}

} // namespace

std::string ReplayReport::toJson() const
{
    std::string json = session.toJson();
    json.pop_back(); // the closing brace
    json += ",\"recorded_frames\":" + std::to_string(recordedFrames);
    json += ",\"unrecorded_frames\":" + std::to_string(unrecordedFrames);
    json += ",\"mismatched_frames\":" + std::to_string(mismatchedFrames);
    json += '}';
    return json;
}

Replay::Replay(const DeviceConfig &config) : m_config(config) {}

Replay::~Replay() = default;

bool Replay::open(const QString &path, trace::ReadError &error)
{
    m_path = path;
    // Checked whole before the line exists, so that a damaged trace is never half played: one
    // pass, one event at a time.
    int64_t frames = 0;
    if (!eachEvent(path, error, m_header, [&frames](const trace::Event &event) {
            if (event.type == trace::Event::Type::Frame)
                ++frames;
        }))
        return false;
    m_withData = m_header.withData;
    m_recordedFrames = frames;
    m_frameReader = std::make_unique<trace::TraceReader>();
    m_replyReader = std::make_unique<trace::TraceReader>();
    for (trace::TraceReader *playing : {m_frameReader.get(), m_replyReader.get()}) {
        if (!playing->open(path)) {
            error = playing->error();
            return false;
        }
    }
    return true;
}

const trace::Trace &Replay::header() const
{
    return m_header;
}

bool Replay::uploadImage(QByteArray &image, trace::ReadError &error)
{
    image.clear();
    if (m_header.imageSize < 0)
        return true;
    image = QByteArray(m_header.imageSize, '\0');
    QSet<qint64> rebuilt;
    if (m_withData) {
        trace::Trace header;
        if (!eachEvent(m_path, error, header, [&](const trace::Event &event) {
                if (event.type != trace::Event::Type::Frame)
                    return;
                image.replace(event.address, upload::kBlockSize, event.data);
                rebuilt.insert(event.address / upload::kBlockSize);
            }))
            return false;
    }
    for (const auto &[first, last] : m_header.sentBlocks) {
        for (qint64 block = first; block <= last; ++block) {
            if (!rebuilt.contains(block))
                fillStandIn(image.data() + block * upload::kBlockSize, block);
        }
    }
    return true;
}

void Replay::attach(int lineFd, int signalFd)
{
    m_lineFd = lineFd;
    m_signalFd = signalFd;
}

bool Replay::failed(const trace::TraceReader &reader)
{
    m_fault = reader.error();
    return false;
}

ReplayReport Replay::runSession(int number)
{
    m_report = ReplayReport{};
    m_report.session.session = number;
    m_report.session.line = m_config.fixedLine;
    m_report.recordedFrames = m_recordedFrames;
    m_blocks.clear();
    m_scheduled.clear();
    m_next.reset();
    m_lastDueAt = 0;
    m_received = 0;
    m_answering = 0;
    m_answeredRight = false;
    m_currentAck.reset();
    m_previousAck.reset();
    m_currentAddress = -1;
    m_fault = {};
    m_framesFound = 0;
    m_nextWrite.reset();
    m_repliesOver = false;
    m_partFrames = 0;
    m_opened = false;
    m_afterEndPlace.reset();
    enterPart(kOpening, 0);
    if (!m_frameReader->rewind())
        failed(*m_frameReader);
    else if (!m_replyReader->rewind())
        failed(*m_replyReader);
    if (!m_fault.what.isEmpty())
        return finish(SessionEnd::BadTrace);
    refreshLine();

    // What came before the first frame counts from now: the uploader opens the line after the
    // simulator is ready, and such bytes are in its buffer before its first write (which drops
    // them) as they were on the device's line.
    const int64_t start = monotonicNanos();
    schedule(kOpening, start, start, 0, 0);

    bool ended = false;
    for (;;) {
        if (!playDue())
            return finish(m_report.session.end);
        if (ended) {
            const Due *due = nextDue();
            if (!m_fault.what.isEmpty())
                return finish(SessionEnd::BadTrace);
            if (!due)
                return finish(SessionEnd::EndMarker);
            // Past the end marker nothing more is read: wait for the next reply only.
            pollfd fd{m_signalFd, POLLIN, 0};
            if (pollUntil(&fd, 1, due->at) != 0)
                return finish(SessionEnd::Signal);
            continue;
        }
        if (m_pending.size() >= size_t(upload::kFrameSize)) {
            handleFrame();
            if (!m_fault.what.isEmpty())
                return finish(SessionEnd::BadTrace);
            continue;
        }

        const bool markerCandidate = m_pending.size() == 1 && m_pending[0] == upload::kEndMarker;
        int64_t quietDeadline = -1;
        if (!m_pending.empty())
            quietDeadline =
                m_lastByteAt + (markerCandidate ? Device::endMarkerQuietNanos(m_report.session.line)
                                                : Device::resyncQuietNanos(m_report.session.line));
        const Due *due = nextDue();
        if (!m_fault.what.isEmpty())
            return finish(SessionEnd::BadTrace);
        const int64_t dueAt = due ? due->at : -1;

        LineWait wait = waitForLine(m_lineFd, m_signalFd, earliest(quietDeadline, dueAt));
        const bool quietOver = quietDeadline >= 0 && monotonicNanos() >= quietDeadline;
        // As on the device: the quiet period is decided by the clock, not by poll's order.
        if (wait == LineWait::Data && quietOver)
            wait = LineWait::Timeout;

        switch (wait) {
        case LineWait::Signal:
            m_report.session.bytes += int64_t(m_pending.size());
            m_report.session.droppedBytes += int64_t(m_pending.size());
            m_pending.clear();
            return finish(SessionEnd::Signal);
        case LineWait::Hangup:
            return finish(SessionEnd::LineLost);
        case LineWait::Timeout:
            if (!quietOver)
                break; // a reply is due
            if (markerCandidate) {
                const int64_t markerAt = m_lastByteAt;
                consume(1);
                m_report.session.endMarker = true;
                log("end marker");
                // As the trace marked it: no frame is on the line any more.
                m_previousAck = m_currentAck;
                m_currentAck.reset();
                m_currentAddress = -1;
                schedule(kAfterEnd, markerAt, markerAt, 0, 0);
                ended = true;
                break;
            }
            std::fprintf(stderr, "korvan-sim: dropped %zu bytes of an incomplete frame\n",
                         m_pending.size());
            m_report.session.droppedBytes += int64_t(m_pending.size());
            consume(m_pending.size());
            break;
        case LineWait::Data:
            if (!readAvailable())
                return finish(SessionEnd::LineLost);
            break;
        }
    }
}

ReplayReport Replay::finish(SessionEnd end)
{
    SessionReport &session = m_report.session;
    session.end = end;
    session.imageSize =
        m_blocks.empty() ? 0 : int64_t(m_blocks.rbegin()->first) + upload::kBlockSize;
    closeAnswer();
    m_scheduled.clear();
    m_next.reset();
    return m_report;
}

std::vector<uint8_t> Replay::image() const
{
    return placeBlocks(m_blocks);
}

void Replay::schedule(int64_t part, int64_t firstByteAt, int64_t lastByteAt, int64_t frame,
                      uint8_t ack)
{
    m_scheduled.push_back(
        Scheduled{part, firstByteAt, lastByteAt, frame, ack, m_currentAck, m_previousAck});
}

Replay::Due *Replay::nextDue()
{
    while (!m_next && !m_scheduled.empty() && m_fault.what.isEmpty()) {
        const Scheduled &scheduled = m_scheduled.front();
        const std::optional<Reply> reply = nextReply(scheduled.part);
        if (!reply) {
            m_scheduled.pop_front();
            continue;
        }
        // Replies keep the trace's order even when the uploader's writes come at other times.
        Due due;
        due.at = std::max(m_lastDueAt,
                          (reply->fromFirstByte ? scheduled.firstByteAt : scheduled.lastByteAt) +
                              reply->delayNanos);
        due.hangUp = reply->hangUp;
        due.bytes = outgoing(*reply, scheduled);
        due.frame = scheduled.frame;
        due.ack = scheduled.ack;
        due.delayMs = reply->delayNanos / kMilli;
        m_lastDueAt = due.at;
        m_next = std::move(due);
    }
    return m_fault.what.isEmpty() && m_next ? &*m_next : nullptr;
}

void Replay::enterPart(int64_t part, int64_t baseUs)
{
    m_part = part;
    m_baseUs = baseUs;
    m_doneUs = -1;
    m_hungUp = false;
}

// The opening's delays count from the port's opening (or the trace's start); a write's from the
// moment it finished, or while it was still going from its start.
std::optional<Replay::Reply> Replay::nextReply(int64_t part)
{
    using Type = trace::Event::Type;
    if (part == kAfterEnd && m_part != kAfterEnd && m_afterEndPlace) {
        // Gone past it (frames written after the end marker): back to it.
        if (!m_replyReader->seek(*m_afterEndPlace)) {
            failed(*m_replyReader);
            return std::nullopt;
        }
        m_repliesOver = false;
        m_partFrames = m_afterEndFrames;
        enterPart(kAfterEnd, m_afterEndUs);
    }
    trace::Event event;
    for (;;) {
        if (m_part != part && part != kAfterEnd &&
            (m_partFrames > part || (m_partFrames == part && m_part == kAfterEnd)))
            return std::nullopt; // its part is over
        if (m_repliesOver)
            return std::nullopt;
        switch (m_replyReader->next(event)) {
        case trace::TraceReader::Read::Fault:
            failed(*m_replyReader);
            return std::nullopt;
        case trace::TraceReader::Read::End:
            m_repliesOver = true;
            return std::nullopt;
        case trace::TraceReader::Read::Event:
            break;
        }
        switch (event.type) {
        case Type::Open:
            if (m_part == kOpening && !m_opened)
                m_baseUs = event.timeUs;
            m_opened = true;
            break;
        case Type::Frame:
            enterPart(++m_partFrames, event.timeUs);
            break;
        case Type::EndMarker:
            if (m_afterEndPlace)
                break; // a second end marker: what follows still belongs to the first
            m_afterEndPlace = m_replyReader->place();
            m_afterEndUs = event.timeUs;
            m_afterEndFrames = m_partFrames;
            enterPart(kAfterEnd, event.timeUs);
            break;
        case Type::WriteDone:
            if (m_part != kOpening && m_doneUs < 0)
                m_doneUs = event.timeUs;
            break;
        case Type::Read:
        case Type::LinkError: {
            // A line lost after the end marker is the device's session ending, as the
            // simulator's does.
            if (m_hungUp || (event.type == Type::LinkError && m_part == kAfterEnd))
                break;
            Reply reply;
            const int64_t delayUs = event.timeUs - (m_doneUs < 0 ? m_baseUs : m_doneUs);
            reply.delayNanos = std::clamp<int64_t>(delayUs, 0, kMaxDelayUs) * 1000;
            reply.fromFirstByte = m_part != kOpening && m_doneUs < 0;
            reply.hangUp = event.type == Type::LinkError;
            reply.bytes = event.bytes;
            reply.marks = event.marks;
            m_hungUp = reply.hangUp;
            if (m_part == part)
                return reply;
            break; // a reply of a part nobody asked for (its frame never came)
        }
        case Type::WriteAborted:
        case Type::Close:
            break;
        }
    }
}

std::vector<uint8_t> Replay::outgoing(const Reply &reply, const Scheduled &scheduled) const
{
    std::vector<uint8_t> bytes(reply.bytes.begin(), reply.bytes.end());
    if (m_withData)
        return bytes; // the very image is uploaded: the recorded answers fit it
    // Without data the frames are a stand-in's: each byte plays its part for them instead.
    const std::optional<uint8_t> &current = scheduled.currentAck;
    const std::optional<uint8_t> &previous = scheduled.previousAck;
    for (size_t i = 0; i < bytes.size(); ++i) {
        switch (reply.marks.at(qsizetype(i))) {
        case trace::kMarkRight:
            if (current)
                bytes[i] = *current;
            break;
        case trace::kMarkPrevious:
            if (previous)
                bytes[i] = *previous;
            break;
        default:
            // Any other byte stays one: neither of the answers it was not on the device.
            for (int tries = 0; tries < 3; ++tries) {
                if ((current && bytes[i] == *current) || (previous && bytes[i] == *previous))
                    bytes[i] = uint8_t(bytes[i] + 1);
            }
            break;
        }
    }
    return bytes;
}

bool Replay::playDue()
{
    for (;;) {
        Due *next = nextDue();
        if (!m_fault.what.isEmpty()) {
            m_report.session.end = SessionEnd::BadTrace;
            return false;
        }
        if (!next || next->at > monotonicNanos())
            return true;
        const Due due = std::move(*next);
        m_next.reset();
        if (due.hangUp) {
            log("hangup after %lld ms", static_cast<long long>(due.delayMs));
            m_report.session.end = SessionEnd::HangUp;
            return false;
        }
        if (!writeAll(due.bytes))
            return false;
        if (m_config.logFrames) {
            std::string text;
            char hex[8];
            for (const uint8_t b : due.bytes) {
                std::snprintf(hex, sizeof hex, " 0x%02x", b);
                text += hex;
            }
            log("answer%s after %lld ms", text.c_str(), static_cast<long long>(due.delayMs));
        }
        countAnswer(due);
    }
}

// Counted as the device counts its answers: a frame answered at all, and wrongly when none of
// the bytes it got was its right answer. Replies go out in the order of the frames they follow,
// so a reception's answer is whole once the next one's begins.
void Replay::countAnswer(const Due &due)
{
    if (due.frame <= 0)
        return;
    if (due.frame != m_answering) {
        closeAnswer();
        m_answering = due.frame;
        m_answeredRight = false;
    }
    m_answeredRight = m_answeredRight ||
                      std::find(due.bytes.begin(), due.bytes.end(), due.ack) != due.bytes.end();
}

void Replay::closeAnswer()
{
    if (m_answering <= 0)
        return;
    ++m_report.session.answers;
    if (!m_answeredRight)
        ++m_report.session.wrongAnswers;
    m_answering = 0;
}

bool Replay::writeAll(const std::vector<uint8_t> &bytes)
{
    const int64_t deadline = monotonicNanos() + kWriteLimitNanos;
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = write(m_lineFd, bytes.data() + done, bytes.size() - done);
        if (n > 0) {
            done += size_t(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno != EAGAIN) {
            m_report.session.end = SessionEnd::LineLost;
            return false;
        }
        pollfd fds[2] = {{m_lineFd, POLLOUT, 0}, {m_signalFd, POLLIN, 0}};
        const int ready = pollUntil(fds, 2, deadline);
        if (ready < 0 || (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL))) {
            m_report.session.end = SessionEnd::LineLost;
            return false;
        }
        if (fds[1].revents & POLLIN) {
            m_report.session.end = SessionEnd::Signal;
            return false;
        }
        if (ready == 0) {
            std::fprintf(stderr,
                         "korvan-sim: the uploader took no bytes for %lld s; %zu bytes of the "
                         "trace were not sent\n",
                         static_cast<long long>(kWriteLimitNanos / 1'000'000'000LL),
                         bytes.size() - done);
            return true;
        }
    }
    return true;
}

bool Replay::readAvailable()
{
    uint8_t chunk[4096];
    const ssize_t n = read(m_lineFd, chunk, sizeof chunk);
    if (n < 0 && (errno == EAGAIN || errno == EINTR))
        return true;
    if (n <= 0)
        return false;
    const int64_t now = monotonicNanos();
    if (m_pending.empty()) {
        m_frameStartAt = now;
        if (m_report.session.frames == 0)
            refreshLine();
    }
    m_pending.insert(m_pending.end(), chunk, chunk + n);
    m_lastByteAt = now;
    return true;
}

void Replay::refreshLine()
{
    if (m_config.readLineFromFd)
        readLineSettings(m_lineFd, &m_report.session.line);
}

void Replay::consume(size_t count)
{
    m_report.session.bytes += int64_t(count);
    m_pending.erase(m_pending.begin(), m_pending.begin() + std::ptrdiff_t(count));
    if (!m_pending.empty())
        m_frameStartAt = m_lastByteAt;
}

void Replay::handleFrame()
{
    refreshLine();
    SessionReport &session = m_report.session;
    const uint8_t *frame = m_pending.data();
    const uint8_t checksum = checksumOf(frame);
    const uint32_t address = uint32_t(frame[0]) << 16 | uint32_t(frame[1]) << 8 | frame[2];

    Block &block = m_blocks[address];
    std::copy(frame + upload::kAddressSize, frame + upload::kFrameSize, block.data.begin());
    const int receptions = ++block.receptions;
    if (receptions == 1)
        ++session.frames;
    else
        ++session.resends;
    if (!session.firstAddress)
        session.firstAddress = address;
    session.lastAddress = address;

    const int64_t firstByteAt = m_frameStartAt;
    const int64_t lastByteAt = m_lastByteAt;
    consume(upload::kFrameSize);

    // The answers the trace's marks stand for, as the tracing link works them out.
    if (int64_t(address) != m_currentAddress) {
        m_previousAck = m_currentAck;
        m_currentAddress = address;
    }
    m_currentAck = checksum;

    // The trace's write for this reception: the next one, when it is at this address. A first
    // reception passes over the trace's further attempts at frames this upload has left behind
    // (the recording resent them more often); a resend the trace has not there (an answer came
    // later here than in the recording) is left unanswered, and the next frame still meets its
    // own write, so that one resend more or less never shifts the rest of the upload.
    const int64_t reception = ++m_received;
    if (!peekWrite())
        return;
    while (receptions == 1 && m_nextWrite && uint32_t(m_nextWrite->address) != address &&
           m_blocks.count(uint32_t(m_nextWrite->address))) {
        m_nextWrite.reset();
        if (!peekWrite())
            return;
    }
    if (!m_nextWrite || (receptions > 1 && uint32_t(m_nextWrite->address) != address)) {
        ++m_report.unrecordedFrames;
        log("frame 0x%06x reception %d beyond the trace: no answer", address, receptions);
        return;
    }
    const trace::Event recorded = std::move(*m_nextWrite);
    m_nextWrite.reset();
    const int64_t write = m_framesFound;
    const auto recordedAddress = uint32_t(recorded.address);
    if (recordedAddress != address || (m_withData && recorded.ack != checksum)) {
        if (m_report.mismatchedFrames++ == 0)
            std::fprintf(stderr,
                         "korvan-sim: frame write %lld of the upload went to 0x%06x with answer "
                         "0x%02x, the trace's to 0x%06x with 0x%02x: this is not the upload "
                         "recorded\n",
                         static_cast<long long>(reception), address, checksum, recordedAddress,
                         recorded.ack);
    }
    log("frame 0x%06x reception %d trace write %lld", address, receptions,
        static_cast<long long>(write));
    schedule(write, firstByteAt, lastByteAt, reception, checksum);
}

// Reads the trace's next frame write into m_nextWrite unless one is there; false at a fault.
bool Replay::peekWrite()
{
    trace::Event event;
    while (!m_nextWrite && m_framesFound < m_recordedFrames) {
        const trace::TraceReader::Read read = m_frameReader->next(event);
        if (read == trace::TraceReader::Read::Fault)
            return failed(*m_frameReader);
        if (read == trace::TraceReader::Read::End) {
            m_framesFound = m_recordedFrames; // changed on disk: fewer frames than when checked
            break;
        }
        if (event.type == trace::Event::Type::Frame) {
            ++m_framesFound;
            m_nextWrite = std::move(event);
        }
    }
    return true;
}

void Replay::log(const char *format, ...) const
{
    if (!m_config.logFrames)
        return;
    va_list args;
    va_start(args, format);
    logLine(format, args);
    va_end(args);
}

} // namespace sim
