#pragma once

// A pseudo-terminal for the serial tests: the test holds the master, the code under test opens
// the slave path. The slave's line settings are read through the master with the kernel's
// termios2 call, so custom speeds show as numbers. A pty keeps speed, stop bits, flow-control
// flags and the parity sense, but forces 8 data bits and clears PARENB.

#include <QByteArray>
#include <QString>
#include <cstdint>

struct PtyLine {
    uint32_t cflag = 0;
    uint32_t iflag = 0;
    uint32_t speed = 0; // bits per second
    uint8_t startChar = 0;
    uint8_t stopChar = 0;
};

class Pty {
public:
    Pty();
    ~Pty();
    Pty(const Pty &) = delete;
    Pty &operator=(const Pty &) = delete;

    bool isValid() const { return m_master >= 0; }
    QString slavePath() const { return m_slavePath; }
    // Hangs the slave side up, as an unplugged adapter does.
    void closeMaster();
    bool readLine(PtyLine *line) const;
    // Every byte the slave side has written so far.
    QByteArray readAvailable();
    // Bytes for the slave side to read, as the device would send them.
    bool send(const QByteArray &bytes);

private:
    int m_master = -1;
    QString m_slavePath;
};
