/*
 * Translates between the kernel's termios2 flags and LineSettings, and works out from those
 * settings how long a character lasts. The two functions that change a terminal fetch its current
 * state, edit it through the shared raw-flag helper and write it back, so flags they don't touch
 * survive. Stop bits are held in half-bit units throughout, which keeps one and a half an integer.
 * Nothing is cached between calls.
 */
#include "tools/simline.h"

// The kernel's own termios definitions (termios2, BOTHER); glibc's <termios.h> must stay out of
// this file because it defines a different struct termios.
#include <asm/termbits.h>
#include <sys/ioctl.h>

#include <algorithm>
#include <cctype>

namespace sim {

// Counts in half bits to stay in integers: 8N1 gives 2 * (1 + 8 + 0) + 2 = 20, which at 9600 baud
// is 1,041,666 ns, the fraction dropped.
int64_t LineSettings::charNanos() const
{
    if (baud <= 0)
        return 0;
    const int parityBits = parity == Parity::None ? 0 : 1;
    const int64_t halfBits = 2 * (1 + dataBits + parityBits) + stopHalfBits;
    return halfBits * 1'000'000'000LL / (2 * baud);
}

std::string LineSettings::frameText() const
{
    // Indexed by the enum's value, so the letters must keep the order of Parity.
    static constexpr char kParityLetters[] = {'N', 'O', 'E', 'M', 'S'};
    std::string text = std::to_string(dataBits);
    text += kParityLetters[static_cast<int>(parity)];
    text += stopHalfBits == 3 ? "1.5" : stopHalfBits == 4 ? "2" : "1";
    return text;
}

bool parseParity(const std::string &text, Parity *parity)
{
    std::string lower = text;
    // The lambda takes unsigned char because tolower is undefined for negative values other than
    // EOF.
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    // Same order as Parity, since the index is cast to it; *parity stays untouched when no name
    // matches.
    static const char *const kNames[] = {"none", "odd", "even", "mark", "space"};
    for (int i = 0; i < 5; ++i) {
        if (lower == kNames[i]) {
            *parity = static_cast<Parity>(i);
            return true;
        }
    }
    return false;
}

bool parseStopBits(const std::string &text, int *stopHalfBits)
{
    if (text == "1")
        *stopHalfBits = 2;
    else if (text == "1.5")
        *stopHalfBits = 3;
    else if (text == "2")
        *stopHalfBits = 4;
    else
        return false;
    return true;
}

bool readLineSettings(int fd, LineSettings *settings)
{
    struct termios2 t {};
    if (ioctl(fd, TCGETS2, &t) != 0)
        return false;
    // The kernel fills c_ospeed for standard rates as well as for BOTHER.
    settings->baud = t.c_ospeed;
    switch (t.c_cflag & CSIZE) {
    case CS5:
        settings->dataBits = 5;
        break;
    case CS6:
        settings->dataBits = 6;
        break;
    case CS7:
        settings->dataBits = 7;
        break;
    default:
        settings->dataBits = 8;
        break;
    }
    // With CMSPAR set, PARODD chooses mark over space instead of odd over even.
    if (!(t.c_cflag & PARENB))
        settings->parity = Parity::None;
    else if (t.c_cflag & CMSPAR)
        settings->parity = (t.c_cflag & PARODD) ? Parity::Mark : Parity::Space;
    else
        settings->parity = (t.c_cflag & PARODD) ? Parity::Odd : Parity::Even;
    // Two stop bits with five data bits is one and a half on a real UART.
    if (!(t.c_cflag & CSTOPB))
        settings->stopHalfBits = 2;
    else
        settings->stopHalfBits = settings->dataBits == 5 ? 3 : 4;
    return true;
}

// Leaves c_cflag to the callers. Without these clears, binary bytes could be altered or swallowed:
// ISTRIP cuts the eighth bit, IXON takes 0x11 and 0x13 as flow control.
static void setRawFlags(struct termios2 *t)
{
    t->c_iflag &= ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF);
    t->c_oflag &= ~OPOST;
    t->c_lflag &= ~(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    t->c_cc[VMIN] = 1;
    t->c_cc[VTIME] = 0;
}

bool makeRaw(int fd)
{
    struct termios2 t {};
    if (ioctl(fd, TCGETS2, &t) != 0)
        return false;
    setRawFlags(&t);
    t.c_cflag &= ~(CSIZE | PARENB);
    t.c_cflag |= CS8 | CREAD | CLOCAL;
    return ioctl(fd, TCSETS2, &t) == 0;
}

bool applyLineSettings(int fd, const LineSettings &settings)
{
    struct termios2 t {};
    if (ioctl(fd, TCGETS2, &t) != 0)
        return false;
    setRawFlags(&t);
    // The size and speed fields hold multi-bit values, so old bits must go before new ones are
    // ORed in.
    t.c_cflag &= ~(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CBAUD | (CBAUD << IBSHIFT));
    static constexpr tcflag_t kSizes[] = {CS5, CS6, CS7, CS8};
    // The clamp keeps the index within 0 to 3: 7 data bits pick CS7, 9 pick CS8. BOTHER makes the
    // kernel take the numeric speeds set below.
    t.c_cflag |= kSizes[std::clamp(settings.dataBits, 5, 8) - 5] | CREAD | CLOCAL | BOTHER |
                 (BOTHER << IBSHIFT);
    switch (settings.parity) {
    case Parity::None:
        break;
    case Parity::Odd:
        t.c_cflag |= PARENB | PARODD;
        break;
    case Parity::Even:
        t.c_cflag |= PARENB;
        break;
    case Parity::Mark:
        t.c_cflag |= PARENB | CMSPAR | PARODD;
        break;
    case Parity::Space:
        t.c_cflag |= PARENB | CMSPAR;
        break;
    }
    // One flag serves both 3 and 4 half bits, so 3 with eight data bits reads back as 4.
    if (settings.stopHalfBits > 2)
        t.c_cflag |= CSTOPB;
    t.c_ospeed = t.c_ispeed = static_cast<speed_t>(settings.baud);
    return ioctl(fd, TCSETS2, &t) == 0;
}

} // namespace sim
