#pragma once

// korvan-sim --replay: plays the device's side of a recorded trace (trace/tracefile.h) against a
// new upload, so that a helper without the user's device sees the same exchange. The k-th frame
// received is matched to the k-th frame write of the trace and answered with the bytes the
// device sent after it, each arrival as one write after the delay recorded; a link error in the
// trace hangs the line up at its time. In a trace without data the right answers are worked out
// again from the frames received, so that a stand-in image with the same block layout gets the
// same verdict. Blocking I/O with poll, as the simulator's device: every wait has a deadline or
// the stop signal's descriptor to wake it.

#include "tools/simdevice.h"
#include "trace/tracefile.h"

#include <QByteArray>
#include <array>
#include <cstdint>
#include <deque>
#include <map>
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
    // `lineFd` must be non-blocking; `signalFd` becomes readable when the simulator is asked to
    // stop. Neither is owned. Of `config` the line settings and logFrames are used.
    Replay(const trace::Trace &trace, int lineFd, int signalFd, const DeviceConfig &config);

    // Plays the trace once: until the end marker (and what the trace has after it), the
    // recorded hang-up, a lost line or a stop signal.
    ReplayReport runSession(int number);

    // The frames received in the last session, as Device::image() gives them.
    std::vector<uint8_t> image() const;

    // The image to upload against the replay: with data, the one the trace's frames came from
    // (blocks never sent are zero; blocks that were still to go when the upload stopped get a
    // stand-in); without, a stand-in of the recorded size with the same blocks sent. Empty when
    // the trace holds no image (the upload ended before it read one).
    static QByteArray uploadImage(const trace::Trace &trace);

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
    // What the device did after one write of the trace (or after the port was opened).
    struct Step {
        uint32_t address = 0; // of a frame, and the right answer to it
        uint8_t ack = 0;
        std::vector<Reply> replies;
    };
    // A reply due on the line, with its bytes as they go out.
    struct Due {
        int64_t at = 0;
        bool hangUp = false;
        std::vector<uint8_t> bytes;
        int64_t frame = 0; // the reception it answers (1-based), 0 for none
        int64_t delayMs = 0;
    };

    static Step stepOf(const QList<trace::Event> &events, qsizetype &at, int64_t baseUs);
    void schedule(const Step &step, int64_t firstByteAt, int64_t lastByteAt, int64_t frame);
    std::vector<uint8_t> outgoing(const Reply &reply) const;
    // Writes what is due; false when the session ends with it (a hang-up, a stop signal).
    bool playDue();
    bool writeAll(const std::vector<uint8_t> &bytes);
    bool readAvailable();
    void refreshLine();
    void handleFrame();
    void consume(size_t count);
    ReplayReport finish(SessionEnd end);
    [[gnu::format(printf, 2, 3)]] void log(const char *format, ...) const;

    int m_lineFd = -1;
    int m_signalFd = -1;
    DeviceConfig m_config;
    bool m_withData = false;
    Step m_opening;                 // what came before the first frame write
    std::vector<Step> m_frames;     // one per frame write, in order
    std::optional<Step> m_afterEnd; // what came after the end marker

    // Per session
    ReplayReport m_report;
    std::vector<uint8_t> m_pending;
    int64_t m_lastByteAt = 0;
    int64_t m_frameStartAt = 0;
    std::deque<Due> m_due;
    int64_t m_received = 0; // frame receptions, matched by order to the trace's frame writes
    struct Answered {
        uint8_t ack = 0;
        bool answered = false;
        bool right = false;
    };
    std::map<int64_t, Answered> m_answers; // by reception
    std::optional<uint8_t> m_currentAck;   // the right answer to the frame on the line
    std::optional<uint8_t> m_previousAck;  // and to the distinct frame before it
    int64_t m_currentAddress = -1;
    struct Block {
        std::array<uint8_t, upload::kBlockSize> data;
        int receptions = 0;
    };
    std::map<uint32_t, Block> m_blocks;
};

} // namespace sim
