#include "util/wutil.h"

// All 32-bit arithmetic here is done on uint32_t and converted back at the end: unsigned
// arithmetic wraps by definition, so the device's wrap-around address sums never become signed
// overflow.

namespace {

// Value of one character of a hex text. Only '0'-'9' and upper-case 'A'-'F' are digits. A blank
// counts as 0 (a text padded with blanks reads like one padded with zeros), and so does every
// other character: lower-case letters, signs, a "$" or "0x" prefix, control bytes. The rule is
// simply "a non-digit is worth nothing, but still holds its place", so "$FF" reads as 0x0FF and
// "-1" as 0x01. The program only ever parses text that HexText made.
uint32_t hexDigitValue(char c)
{
    if (c >= '0' && c <= '9')
        return uint32_t(c - '0');
    if (c >= 'A' && c <= 'F')
        return uint32_t(c - 'A' + 10);
    return 0;
}

uint32_t powerUnsigned(uint32_t base, uint8_t exponent)
{
    // Square and multiply: the same product modulo 2^32 as multiplying `exponent` times.
    uint32_t result = 1;
    while (exponent != 0) {
        if (exponent & 1u)
            result *= base;
        base *= base;
        exponent >>= 1;
    }
    return result;
}

} // namespace

QByteArray RepeatText(const QByteArray &text, int32_t length)
{
    if (length <= 0 || text.isEmpty())
        return {};
    const qsizetype copies = (qsizetype(length) + text.size() - 1) / text.size();
    return text.repeated(copies);
}

QByteArray PadLeftText(const QByteArray &text, int32_t width, char pad)
{
    const qsizetype missing = qsizetype(width) - text.size();
    if (missing <= 0)
        return text;
    return RepeatText(QByteArray(1, pad), int32_t(missing)) + text;
}

int32_t PowerInt(int32_t base, uint8_t exponent)
{
    return int32_t(powerUnsigned(uint32_t(base), exponent));
}

QByteArray LeftChars(const QByteArray &text, uint8_t count)
{
    return text.left(count);
}

QByteArray RightChars(const QByteArray &text, uint8_t count)
{
    return text.right(count);
}

QByteArray HexText(int32_t value, int32_t width)
{
    static constexpr char kDigits[] = "0123456789ABCDEF";
    char digits[8];
    int first = int(sizeof digits);
    uint32_t rest = uint32_t(value);
    do {
        digits[--first] = kDigits[rest % 16];
        rest /= 16;
    } while (rest != 0);
    return PadLeftText(QByteArray(digits + first, qsizetype(sizeof digits) - first), width, '0');
}

// Each character's digit value times 16 to the power of the number of characters after it, that
// count taken as a byte (modulo 256) like the exponent of PowerInt. 16^8 wraps to 0, so in a text
// of up to 256 characters only the last eight matter; in a longer one the characters 256, 512, …
// places from the end line up with the last eight again and count too.
// A blank and any other non-digit count as 0 (see hexDigitValue).
int32_t ParseHexText(const QByteArray &text)
{
    uint32_t sum = 0;
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const auto exponent = uint8_t(uint64_t(n - 1 - i) & 0xFFu);
        sum += hexDigitValue(text[i]) * powerUnsigned(16, exponent);
    }
    return int32_t(sum);
}
