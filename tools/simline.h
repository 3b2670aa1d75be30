#pragma once

// Line settings of a terminal device as the simulator sees them: the speed and character frame
// that set how long bytes take on the wire. Reads and writes them with the kernel's termios2
// ioctls, so any speed (not only the B-constants) comes through.

#include <cstdint>
#include <string>

namespace sim {

enum class Parity { None, Odd, Even, Mark, Space };

struct LineSettings {
    int64_t baud = 9600;
    int dataBits = 8;
    Parity parity = Parity::None;
    int stopHalfBits = 2; // 2 = one stop bit, 3 = one and a half, 4 = two

    // Time one character takes on the line: start bit, data bits, parity bit, stop bits.
    // Zero when the speed is zero (no pacing possible).
    int64_t charNanos() const;
    // "8N1", "7E2", "5N1.5".
    std::string frameText() const;
};

// Parses "none", "odd", "even", "mark", "space" (any case). False when unknown.
bool parseParity(const std::string &text, Parity *parity);
// Parses "1", "1.5", "2" into half bits. False when unknown.
bool parseStopBits(const std::string &text, int *stopHalfBits);

// Reads the settings of the terminal behind `fd`. On a pseudo-terminal master these are the
// settings the program on the slave side has set. False (errno set) when the ioctl fails.
bool readLineSettings(int fd, LineSettings *settings);

// Puts the terminal behind `fd` into raw mode (no echo, no line editing, no translation, reads
// return as soon as one byte is there) and leaves its speed and frame alone.
bool makeRaw(int fd);

// Raw mode plus the given speed and frame, receiver on, modem lines ignored.
bool applyLineSettings(int fd, const LineSettings &settings);

} // namespace sim
