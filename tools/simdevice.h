#pragma once

// The device side of the upload protocol for korvan-sim: reads 515-byte frames from a line,
// answers each with its checksum (or a fault's wrong answer), recognises the end marker and keeps
// the image the frames placed. Blocking I/O with poll; every wait has a deadline or a file
// descriptor to wake it, so the simulator uses no CPU while the line is idle.

#include "tools/simline.h"
#include "upload/uploadframe.h"

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace sim {

// Fault switches; each is off at its default value.
struct Faults {
    int wrongFirst = 0; // the first N answers to every frame are wrong
    int wrongEvery = 0; // every k-th answer of a session is wrong
    bool alwaysWrong = false;
    int silentAfter = -1; // after N distinct frames nothing is answered any more
    bool garbage = false; // answers are several junk bytes, never the checksum
    int hangupAfter = -1; // the frame after the first N distinct frames is met by a hang-up
    int strayEvery = 0;   // a stray byte goes out before every k-th answer
    int flashDelayMs = 0; // a slow flash write before each answer
    // A stall (a flash erase, say) holds the answer to the first reception of some distinct
    // frames, counted from 1 in a session: every k-th one, or the n-th one only.
    int stallMs = 0;
    int stallEvery = 0;
    int stallAt = 0;
};

struct DeviceConfig {
    Faults faults;
    bool pace = true;
    // On a pseudo-terminal master the uploader's settings are read from the line for every
    // frame; otherwise `fixedLine` gives the pace.
    bool readLineFromFd = true;
    LineSettings fixedLine;
    // One line per reception, stall and end marker on stderr, as evidence for tests.
    bool logFrames = false;
};

// BadTrace: a replay met a fault in its trace (korvan-sim --replay).
enum class SessionEnd { EndMarker, HangUp, LineLost, Signal, BadTrace };

struct SessionReport {
    int session = 0;
    int64_t frames = 0;  // distinct frame addresses received
    int64_t resends = 0; // frames received again for an address already seen
    int64_t bytes = 0;   // every byte received: frames, end marker, dropped bytes
    int64_t answers = 0;
    int64_t wrongAnswers = 0; // answers that were not the frame's checksum
    int64_t droppedBytes = 0; // partial frames discarded by the resync rule
    int64_t stalls = 0;
    bool endMarker = false;
    std::optional<uint32_t> firstAddress;
    std::optional<uint32_t> lastAddress;
    int64_t imageSize = 0;
    LineSettings line;
    SessionEnd end = SessionEnd::EndMarker;

    std::string toJson() const;
};

class Device {
public:
    // `lineFd` must be non-blocking; `signalFd` becomes readable when the simulator is asked to
    // stop. Neither is owned.
    Device(int lineFd, int signalFd, const DeviceConfig &config);

    // Handles one upload until the end marker, the hang-up fault, a lost line or a stop signal.
    SessionReport runSession(int number);

    // The image of the last session: each frame's data at its address, gaps zero, up to the
    // highest address + 512.
    std::vector<uint8_t> image() const;

    // A lone 0xFF at a frame boundary is the end marker when nothing follows it for this long;
    // otherwise it is the address high byte of a frame at 0xFF0000 or above.
    static int64_t endMarkerQuietNanos(const LineSettings &line);
    // A frame that has stopped arriving for this long is dropped, so that the next write of the
    // uploader starts a frame again.
    static int64_t resyncQuietNanos(const LineSettings &line);

private:
    bool sleepUntil(int64_t deadline);
    bool writeAll(const std::vector<uint8_t> &bytes);
    bool readAvailable();
    void refreshLine();
    // Returns false when the session ends with this frame (hang-up, signal, lost line).
    bool handleFrame();
    void consume(size_t count);
    uint8_t junkByte(uint8_t avoid);
    bool stallsOn(int64_t distinctFrame) const;
    [[gnu::format(printf, 2, 3)]] void log(const char *format, ...) const;

    int m_lineFd = -1;
    int m_signalFd = -1;
    DeviceConfig m_config;

    std::vector<uint8_t> m_pending; // received bytes not yet taken as a frame or end marker
    int64_t m_lastByteAt = 0;       // when the newest pending byte was read
    int64_t m_frameStartAt = 0;     // when the first pending byte was read
    int64_t m_lineFreeAt = 0;       // when the last frame finished on the simulated line
    int64_t m_busyUntil = 0;        // while answering we do not read, so gaps start here
    uint32_t m_junkState = 0x2545F491u;

    // Per session
    SessionReport m_report;
    struct Block {
        std::array<uint8_t, upload::kBlockSize> data;
        int receptions = 0;
    };
    // Kept by address and put together only at the end, so that a frame far up the address
    // range costs no more than any other while the line is being paced.
    std::map<uint32_t, Block> m_blocks;
    bool m_silent = false;
};

} // namespace sim
