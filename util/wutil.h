#pragma once

// Hex and padding text helpers used to derive a frame's address bytes, the position label and the
// expected acknowledgement. Text is 8-bit (one byte a character); integers are 32-bit signed and
// wrap around, exactly as the device's address arithmetic expects.

#include <QByteArray>
#include <cstdint>

// The text repeated until it has at least `length` characters; empty when length <= 0.
// An empty text with a positive length gives the empty text (there is nothing to repeat).
QByteArray RepeatText(const QByteArray &text, int32_t length);

// `pad` repeated in front of `text` up to `width` characters; never cuts.
QByteArray PadLeftText(const QByteArray &text, int32_t width, char pad);

// base ** exponent with 32-bit wrap-around; 1 when the exponent is 0.
int32_t PowerInt(int32_t base, uint8_t exponent);

// The first / last `count` characters, or the whole text when it is shorter.
QByteArray LeftChars(const QByteArray &text, uint8_t count);
QByteArray RightChars(const QByteArray &text, uint8_t count);

// Upper-case hex digits of the value taken as unsigned 32-bit, left-padded with '0' to `width`.
QByteArray HexText(int32_t value, int32_t width);

// The number the hex digits stand for, summed with 32-bit wrap-around. Digits are '0'-'9' and
// upper-case 'A'-'F'. A blank counts as 0, and so does any other character (lower-case letters,
// signs, prefixes, any byte): it is worth nothing but keeps its place, so "$FF" gives 255 and
// "ff" gives 0. Takes any text of any length; the empty text gives 0.
int32_t ParseHexText(const QByteArray &text);
