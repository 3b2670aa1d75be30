/*
 * Holds the master side of a pseudo-terminal, through which a test reads the slave's line settings
 * and exchanges bytes with it. A failed setup leaves m_master at -1, which isValid() reports.
 */
#include "ptyfixture.h"

// The kernel's termios2; glibc's <termios.h> must stay out of this file.
#include <asm/termbits.h>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

Pty::Pty()
{
    m_master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (m_master < 0)
        return;
    if (grantpt(m_master) != 0 || unlockpt(m_master) != 0) {
        closeMaster();
        return;
    }
    m_slavePath = QString::fromLocal8Bit(ptsname(m_master));
}

Pty::~Pty()
{
    closeMaster();
}

void Pty::closeMaster()
{
    if (m_master >= 0)
        ::close(m_master);
    // Makes a second call, such as the destructor's after a test's hang-up, do nothing.
    m_master = -1;
}

bool Pty::readLine(PtyLine *line) const
{
    struct termios2 t {};
    if (ioctl(m_master, TCGETS2, &t) != 0)
        return false;
    line->cflag = t.c_cflag;
    line->iflag = t.c_iflag;
    line->speed = t.c_ospeed;
    line->startChar = t.c_cc[VSTART];
    line->stopChar = t.c_cc[VSTOP];
    return true;
}

QByteArray Pty::readAvailable()
{
    // Each round waits up to 200 ms, so the call ends after that long without a byte, or sooner on
    // a hang-up or failed read.
    QByteArray got;
    pollfd p{m_master, POLLIN, 0};
    // A short grace for bytes still being handed across; then whatever is there.
    while (poll(&p, 1, 200) > 0 && (p.revents & POLLIN)) {
        char buffer[256];
        const ssize_t n = ::read(m_master, buffer, sizeof buffer);
        if (n <= 0)
            break;
        got.append(buffer, n);
    }
    return got;
}

bool Pty::send(const QByteArray &bytes)
{
    return ::write(m_master, bytes.constData(), size_t(bytes.size())) == bytes.size();
}
