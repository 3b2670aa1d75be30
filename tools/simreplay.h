#pragma once

// korvan-sim --replay: plays the device's side of a recorded trace (trace/tracefile.h) against a
// new upload, so that a helper without the user's device sees the same exchange. Each frame
// received is matched to the trace's next frame write at its address (a resend the trace has not
// there goes unanswered) and answered with the bytes the device sent after it, each arrival as
// one write after the delay recorded; a link error in the trace hangs the line up at its time.
// In a trace without data the right answers are worked out again from the frames received, so
// that a stand-in image with the same block layout gets the same verdict. Blocking I/O with
// poll, as the simulator's device: every wait has a deadline or the stop signal's descriptor to
// wake it.

#include "tools/simdevice.h"
#include "trace/tracefile.h"
#include "trace/tracereader.h"

#include <QByteArray>
#include <array>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace sim {

struct ReplayReport {
    SessionReport session;        // the counts a normal session gives
    int64_t unrecordedFrames = 0; // frames beyond the trace's, left unanswered
    int64_t mismatchedFrames = 0; // frames at another address than the trace's at that place
    int64_t recordedFrames = 0;   // frame writes in the trace

    std::string toJson() const;
};

class Replay {
public:
    // Of `config` the line settings and logFrames are used.
    explicit Replay(const DeviceConfig &config);
    ~Replay();
    Replay(const Replay &) = delete;
    Replay &operator=(const Replay &) = delete;

    // Opens the trace and checks it whole, event by event in a bounded amount of memory: false,
    // with `error` saying where and why, for a trace that cannot be replayed.
    bool open(const QString &path, trace::ReadError &error);
    // The trace's header.
    const trace::Trace &header() const;

    // The image to upload against the replay: with data, the one the trace's frames came from
    // (blocks never sent are zero; blocks that were still to go when the upload stopped get a
    // stand-in); without, a stand-in of the recorded size with the same blocks sent. Empty when
    // the trace holds no image (the upload ended before it read one). Reads the trace once more;
    // false, with `error`, when it can no longer be read.
    bool uploadImage(QByteArray &image, trace::ReadError &error);

    // The line to play on: `lineFd` must be non-blocking; `signalFd` becomes readable when the
    // simulator is asked to stop. Neither is owned.
    void attach(int lineFd, int signalFd);

    // Plays the trace once: until the end marker (and what the trace has after it), the
    // recorded hang-up, a lost line, a stop signal, or a fault met in the trace (it changed on
    // disk after it was checked; see fault()). The trace is read as frames come: what is in
    // memory is the frames and answers in play, never the whole trace.
    ReplayReport runSession(int number);

    // Why the last session ended at the trace (SessionEnd::BadTrace).
    const trace::ReadError &fault() const { return m_fault; }

    // The frames received in the last session, as Device::image() gives them.
    std::vector<uint8_t> image() const;

private:
    // One arrival of the trace (or the hang-up), and when it goes out relative to what it
    // follows.
    struct Reply {
        int64_t delayNanos = 0;
        bool fromFirstByte = false; // recorded while the write was still going
        bool hangUp = false;
        QByteArray bytes;
        QByteArray marks;
    };
    // A part of the trace whose replies are to go out: what the device did after one write
    // (or after the port was opened), and when that write came on this line.
    struct Scheduled {
        int64_t part = 0; // kOpening, kAfterEnd or the frame write's number (from 1)
        int64_t firstByteAt = 0;
        int64_t lastByteAt = 0;
        int64_t frame = 0; // the reception it answers (1-based), 0 for none
        uint8_t ack = 0;   // the right answer to that reception
        // The answers the trace's marks stand for when it came.
        std::optional<uint8_t> currentAck;
        std::optional<uint8_t> previousAck;
    };
    // A reply due on the line, with its bytes as they go out.
    struct Due {
        int64_t at = 0;
        bool hangUp = false;
        std::vector<uint8_t> bytes;
        int64_t frame = 0;
        uint8_t ack = 0;
        int64_t delayMs = 0;
    };
    static constexpr int64_t kOpening = 0;
    static constexpr int64_t kAfterEnd = -1;

    // Keeps the reader's fault for the session to end at; false.
    bool failed(const trace::TraceReader &reader);
    void schedule(int64_t part, int64_t firstByteAt, int64_t lastByteAt, int64_t frame,
                  uint8_t ack);
    // The next reply due, taken from the trace as it is needed; null when none is.
    Due *nextDue();
    std::optional<Reply> nextReply(int64_t part);
    void enterPart(int64_t part, int64_t baseUs);
    std::vector<uint8_t> outgoing(const Reply &reply, const Scheduled &scheduled) const;
    // Writes what is due; false when the session ends with it (a hang-up, a stop signal).
    bool playDue();
    void countAnswer(const Due &due);
    void closeAnswer();
    bool writeAll(const std::vector<uint8_t> &bytes);
    bool readAvailable();
    void refreshLine();
    void handleFrame();
    bool peekWrite();
    void consume(size_t count);
    ReplayReport finish(SessionEnd end);
    [[gnu::format(printf, 2, 3)]] void log(const char *format, ...) const;

    int m_lineFd = -1;
    int m_signalFd = -1;
    DeviceConfig m_config;
    QString m_path;
    trace::Trace m_header;
    bool m_withData = false;
    int64_t m_recordedFrames = 0; // frame writes in the trace
    trace::ReadError m_fault;

    // The trace as the frames come: one reader finds the frame write for each frame received
    // (the next one at its address), the other goes through the device's replies in order.
    std::unique_ptr<trace::TraceReader> m_frameReader;
    int64_t m_framesFound = 0;                // frame writes it has read
    std::optional<trace::Event> m_nextWrite; // the last of them, not matched yet
    std::unique_ptr<trace::TraceReader> m_replyReader;
    bool m_repliesOver = false;
    int64_t m_part = kOpening; // the part of the trace the reply reader is in
    int64_t m_partFrames = 0;  // frame writes it has passed
    int64_t m_baseUs = 0;
    int64_t m_doneUs = -1; // none yet
    bool m_hungUp = false;
    bool m_opened = false;
    // After the first end marker: where what follows it starts, and when it was written.
    std::optional<trace::TraceReader::Place> m_afterEndPlace;
    int64_t m_afterEndUs = 0;
    int64_t m_afterEndFrames = 0;

    // Per session
    ReplayReport m_report;
    std::vector<uint8_t> m_pending;
    int64_t m_lastByteAt = 0;
    int64_t m_frameStartAt = 0;
    std::deque<Scheduled> m_scheduled;
    std::optional<Due> m_next;
    int64_t m_lastDueAt = 0;
    int64_t m_received = 0; // frame receptions, matched by order to the trace's frame writes
    // The reception whose answer is being played, and whether its right answer was in it.
    int64_t m_answering = 0;
    bool m_answeredRight = false;
    std::optional<uint8_t> m_currentAck;  // the right answer to the frame on the line
    std::optional<uint8_t> m_previousAck; // and to the distinct frame before it
    int64_t m_currentAddress = -1;
    struct Block {
        std::array<uint8_t, upload::kBlockSize> data;
        int receptions = 0;
    };
    std::map<uint32_t, Block> m_blocks;
};

} // namespace sim
