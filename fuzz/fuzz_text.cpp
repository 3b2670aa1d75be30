// Drives the hex and padding text helpers with arbitrary bytes and checks what they promise:
// ParseHexText takes any text, HexText reads back, padding never cuts, cutting never pads.

#include "util/wutil.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

void check(bool ok)
{
    if (!ok)
        std::abort();
}

// Independent reading of a hex text: a digit e places from the end (e taken modulo 256) adds
// digit << 4e when e < 8 and nothing otherwise; every non-digit is 0.
uint32_t referenceParse(const QByteArray &text)
{
    uint32_t sum = 0;
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const unsigned places = unsigned((n - 1 - i) % 256);
        const char c = text.at(i);
        uint32_t digit = 0;
        if (c >= '0' && c <= '9')
            digit = uint32_t(c - '0');
        else if (c >= 'A' && c <= 'F')
            digit = uint32_t(c - 'A' + 10);
        if (places < 8)
            sum += digit << (4 * places);
    }
    return sum;
}

bool isUpperHex(const QByteArray &text)
{
    for (char c : text) {
        if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F')))
            return false;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // Header: width (4 bytes), count (1), pad (1); the rest is the text.
    int32_t width = 0;
    uint8_t count = 0;
    char pad = '0';
    if (size >= 6) {
        std::memcpy(&width, data, 4);
        count = data[4];
        pad = char(data[5]);
    }
    // Keep the texts short enough for many runs a second; negative widths stay as they are.
    if (width > 4096)
        width %= 4097;
    const QByteArray text(reinterpret_cast<const char *>(data), qsizetype(size));

    const int32_t value = ParseHexText(text);
    check(uint32_t(value) == referenceParse(text));

    const QByteArray hex = HexText(value, width);
    check(isUpperHex(hex));
    check(ParseHexText(hex) == value);
    check(hex.size() >= qsizetype(width));
    check(hex.size() >= 1 && hex.size() <= qMax<qsizetype>(8, width));
    check(hex.size() == 1 || hex.size() <= qsizetype(width) || hex.at(0) != '0');

    const QByteArray padded = PadLeftText(text, width, pad);
    check(padded.size() == qMax<qsizetype>(text.size(), width));
    check(padded.endsWith(text));
    for (qsizetype i = 0; i < padded.size() - text.size(); ++i)
        check(padded.at(i) == pad);

    const QByteArray left = LeftChars(text, count);
    const QByteArray right = RightChars(text, count);
    check(left.size() == qMin<qsizetype>(count, text.size()));
    check(right.size() == left.size());
    check(text.startsWith(left));
    check(text.endsWith(right));

    const QByteArray piece = LeftChars(text, uint8_t(count % 5));
    const QByteArray repeated = RepeatText(piece, width);
    if (piece.isEmpty() || width <= 0) {
        check(repeated.isEmpty());
    } else {
        check(repeated.size() >= width && repeated.size() < qsizetype(width) + piece.size());
        check(repeated.size() % piece.size() == 0);
        for (qsizetype i = 0; i < repeated.size(); ++i)
            check(repeated.at(i) == piece.at(i % piece.size()));
    }
    return 0;
}
