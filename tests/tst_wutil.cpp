/*
 * Checks small text and number helpers: writing a 32-bit integer as hex and reading it back,
 * integer powers, left padding, repetition, and taking characters from either end. Mostly a slot
 * ending in _data fills a table, and Qt Test then runs the slot of the same name once per row,
 * with QFETCH reading the cells by column name. The long-text and round-trip slots have no table
 * and build their input themselves. No state is shared between slots, so each can be run alone.
 */
#include "util/wutil.h"

#include <QTest>

#include <limits>

class TestWutil : public QObject {
    Q_OBJECT

private slots:
    void hexText_data();
    void hexText();
    void parseHexText_data();
    void parseHexText();
    void parseHexTextLongText();
    void hexRoundTrip();
    void powerInt_data();
    void powerInt();
    void padLeftText_data();
    void padLeftText();
    void repeatText_data();
    void repeatText();
    void leftRightChars_data();
    void leftRightChars();
};

void TestWutil::hexText_data()
{
    // Cells are streamed in the order the columns are declared, and each must have exactly the
    // column's type. A bare literal such as 255 is an int, which matches int32_t; a long or
    // unsigned value would need a cast. The type named in QFETCH must match too.
    QTest::addColumn<int32_t>("value");
    QTest::addColumn<int32_t>("width");
    QTest::addColumn<QByteArray>("expected");

    QTest::newRow("zero is one digit, padded") << 0 << 6 << QByteArray("000000");
    QTest::newRow("zero with no width keeps its digit") << 0 << 0 << QByteArray("0");
    QTest::newRow("upper-case digits") << 255 << 6 << QByteArray("0000FF");
    QTest::newRow("largest frame total") << 131325 << 6 << QByteArray("0200FD");
    QTest::newRow("seven digits are not cut") << 16777216 << 6 << QByteArray("1000000");
    QTest::newRow("highest block address") << 0xFFFE00 << 6 << QByteArray("FFFE00");
    // Width is a minimum, so the eight digits of the bit pattern come back whole although only six
    // were asked for.
    QTest::newRow("-1 is 32-bit two's complement") << -1 << 6 << QByteArray("FFFFFFFF");
    QTest::newRow("most negative not sign-extended")
        << std::numeric_limits<int32_t>::min() << 6 << QByteArray("80000000");
    QTest::newRow("largest positive")
        << std::numeric_limits<int32_t>::max() << 0 << QByteArray("7FFFFFFF");
    QTest::newRow("negative width means no padding") << 10 << -5 << QByteArray("A");
    QTest::newRow("pads beyond eight digits") << 1 << 10 << QByteArray("0000000001");
}

void TestWutil::hexText()
{
    QFETCH(int32_t, value);
    QFETCH(int32_t, width);
    QFETCH(QByteArray, expected);
    QCOMPARE(HexText(value, width), expected);
}

// Each character is worth its digit times 16 to the number of characters after it, summed in 32
// bits. "F " is therefore 15 * 16 + 0 = 240, while " F" is 0 * 16 + 15 = 15.
void TestWutil::parseHexText_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int32_t>("expected");

    QTest::newRow("FF") << QByteArray("FF") << 255;
    QTest::newRow("leading zero digit") << QByteArray("0C") << 12;
    QTest::newRow("00") << QByteArray("00") << 0;
    QTest::newRow("blank counts as 0") << QByteArray(" F") << 15;
    QTest::newRow("blank holds its place") << QByteArray("F ") << 0xF0;
    QTest::newRow("empty text") << QByteArray() << 0;
    QTest::newRow("eight digits give the full bit pattern") << QByteArray("FFFFFFFF") << -1;
    QTest::newRow("most negative") << QByteArray("80000000") << std::numeric_limits<int32_t>::min();
    // The leading 1 has eight characters after it, so it weighs 16^8 = 2^32, which is 0 in 32
    // bits.
    QTest::newRow("ninth digit wraps away") << QByteArray("100000000") << 0;
    QTest::newRow("only the last eight digits count")
        << QByteArray("ABCDEF0123456789") << 0x23456789;
    // A non-digit is worth 0 but still occupies a position.
    QTest::newRow("lower case is not a digit") << QByteArray("ff") << 0;
    QTest::newRow("mixed case: only upper counts") << QByteArray("fF") << 15;
    QTest::newRow("dollar prefix holds a place") << QByteArray("$FF") << 255;
    QTest::newRow("0x prefix") << QByteArray("0x1F") << 0x1F;
    QTest::newRow("minus sign does not negate") << QByteArray("-1") << 1;
    QTest::newRow("letters beyond F") << QByteArray("GZ") << 0;
    // The literal is split because a hex escape takes every hex digit that follows, so an unsplit
    // "\x001" would be one character. The explicit length 4 is needed because the zero byte would
    // otherwise end the text.
    QTest::newRow("high and control bytes") << QByteArray("\xFF\x80\x00"
                                                          "1",
                                                          4)
                                            << 1;
}

void TestWutil::parseHexText()
{
    QFETCH(QByteArray, text);
    QFETCH(int32_t, expected);
    QCOMPARE(ParseHexText(text), expected);
}

// The exponent is the number of following characters taken as a byte, so in a text longer than
// 256 characters the digits 256 places from the end weigh like the last ones again.
void TestWutil::parseHexTextLongText()
{
    QByteArray text(257, '0');
    text[0] = '7'; // 256 characters after it: exponent 0
    QCOMPARE(ParseHexText(text), 7);

    // The last character has exponent 0 as well, so both ends add at full value: 7 + 2 = 9.
    text[text.size() - 1] = '2';
    QCOMPARE(ParseHexText(text), 9);

    // Two full sets of eight F's count: the last eight and the eight 256 places before them.
    QCOMPARE(ParseHexText(QByteArray(300, 'F')), -2);
}

// Covers every value that fits six hex digits; 0x1000000 would already need seven. The size is
// checked separately because parsing alone would not notice lost padding: "FF" and "0000FF" both
// read as 255. QFAIL returns from the slot, so only the first failing value is reported.
void TestWutil::hexRoundTrip()
{
    for (int32_t v = 0; v <= 0xFFFFFF; ++v) {
        const QByteArray text = HexText(v, 6);
        if (text.size() != 6 || ParseHexText(text) != v)
            QFAIL(qPrintable(QStringLiteral("round trip fails at %1 (text %2)")
                                 .arg(v)
                                 .arg(QString::fromLatin1(text))));
    }
}

void TestWutil::powerInt_data()
{
    QTest::addColumn<int32_t>("base");
    // Held as int so that rows can use plain literals, then narrowed to uint8_t for the call. Keep
    // rows within 0 to 255: 256 would silently test exponent 0.
    QTest::addColumn<int>("exponent");
    QTest::addColumn<int32_t>("expected");

    QTest::newRow("exponent 0") << 16 << 0 << 1;
    QTest::newRow("0 to the 0 is 1") << 0 << 0 << 1;
    QTest::newRow("negative base, exponent 0") << -7 << 0 << 1;
    QTest::newRow("16^2") << 16 << 2 << 256;
    QTest::newRow("16^7 is the top hex place") << 16 << 7 << 0x10000000;
    QTest::newRow("16^8 wraps to 0") << 16 << 8 << 0;
    QTest::newRow("16^255 stays 0") << 16 << 255 << 0;
    QTest::newRow("2^31 wraps negative") << 2 << 31 << std::numeric_limits<int32_t>::min();
    QTest::newRow("2^32 wraps to 0") << 2 << 32 << 0;
    // Powers of 16 run out to 0 because they gather factors of two. An odd base has none, so its
    // low 32 bits can never become 0, however large the exponent.
    QTest::newRow("3^255 wraps, odd stays odd") << 3 << 255 << 0x0265A6AB;
    QTest::newRow("negative base, odd exponent") << -2 << 3 << -8;
    QTest::newRow("-1 to an odd exponent") << -1 << 255 << -1;
    // The square is 2^62, a multiple of 2^32, so no low bits remain.
    QTest::newRow("most negative squared wraps") << std::numeric_limits<int32_t>::min() << 2 << 0;
}

void TestWutil::powerInt()
{
    QFETCH(int32_t, base);
    QFETCH(int, exponent);
    QFETCH(int32_t, expected);
    QCOMPARE(PowerInt(base, uint8_t(exponent)), expected);
}

void TestWutil::padLeftText_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int32_t>("width");
    QTest::addColumn<char>("pad");
    QTest::addColumn<QByteArray>("expected");

    QTest::newRow("longer than width is not cut")
        << QByteArray("ABC") << 2 << '0' << QByteArray("ABC");
    QTest::newRow("exact width unchanged") << QByteArray("ABC") << 3 << '0' << QByteArray("ABC");
    QTest::newRow("empty text fully padded") << QByteArray() << 3 << '0' << QByteArray("000");
    QTest::newRow("pads on the left") << QByteArray("FF") << 6 << '0' << QByteArray("0000FF");
    QTest::newRow("other pad character") << QByteArray("x") << 4 << ' ' << QByteArray("   x");
    QTest::newRow("zero width") << QByteArray("AB") << 0 << '0' << QByteArray("AB");
    QTest::newRow("negative width") << QByteArray("AB") << -100 << '0' << QByteArray("AB");
    // Subtracting the text length 2 from this width in 32 bits would wrap to 2147483646, a huge
    // pad count; the expected result is the unchanged text.
    QTest::newRow("most negative width")
        << QByteArray("AB") << std::numeric_limits<int32_t>::min() << '0' << QByteArray("AB");
}

void TestWutil::padLeftText()
{
    QFETCH(QByteArray, text);
    QFETCH(int32_t, width);
    QFETCH(char, pad);
    QFETCH(QByteArray, expected);
    QCOMPARE(PadLeftText(text, width, pad), expected);
}

// Only whole copies are made, so the result may exceed the length asked for: "ab" for length 3
// needs two copies and gives four characters.
void TestWutil::repeatText_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int32_t>("length");
    QTest::addColumn<QByteArray>("expected");

    QTest::newRow("shortest repetition reaching length")
        << QByteArray("ab") << 3 << QByteArray("abab");
    QTest::newRow("exact multiple") << QByteArray("ab") << 4 << QByteArray("abab");
    QTest::newRow("one copy is enough") << QByteArray("abc") << 1 << QByteArray("abc");
    QTest::newRow("single character") << QByteArray("0") << 5 << QByteArray("00000");
    QTest::newRow("zero length") << QByteArray("ab") << 0 << QByteArray();
    QTest::newRow("negative length") << QByteArray("ab") << -3 << QByteArray();
    // Nothing to repeat: must end, and with nothing.
    QTest::newRow("empty text, positive length") << QByteArray() << 10 << QByteArray();
}

void TestWutil::repeatText()
{
    QFETCH(QByteArray, text);
    QFETCH(int32_t, length);
    QFETCH(QByteArray, expected);
    QCOMPARE(RepeatText(text, length), expected);
}

// Both ends are cut from the same text with the same count. The pieces overlap when the text is
// shorter than twice the count, and leave out the middle when it is longer.
void TestWutil::leftRightChars_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("count");
    QTest::addColumn<QByteArray>("left");
    QTest::addColumn<QByteArray>("right");

    QTest::newRow("address text pieces")
        << QByteArray("123400") << 2 << QByteArray("12") << QByteArray("00");
    QTest::newRow("shorter text comes back whole")
        << QByteArray("5") << 2 << QByteArray("5") << QByteArray("5");
    QTest::newRow("count 0 gives empty") << QByteArray("ABC") << 0 << QByteArray() << QByteArray();
    QTest::newRow("exact length") << QByteArray("ABC") << 3 << QByteArray("ABC")
                                  << QByteArray("ABC");
    QTest::newRow("empty text") << QByteArray() << 255 << QByteArray() << QByteArray();
    QTest::newRow("seven-digit address")
        << QByteArray("1000000") << 2 << QByteArray("10") << QByteArray("00");
    // The text has 301 characters and 255 is the largest count a uint8_t holds. The closing Z
    // shows which end was taken: the left piece lacks it, the right piece has 254 a's before it.
    QTest::newRow("count 255 of a longer text")
        << QByteArray(300, 'a').append("Z") << 255 << QByteArray(255, 'a')
        << QByteArray(254, 'a').append("Z");
}

void TestWutil::leftRightChars()
{
    QFETCH(QByteArray, text);
    QFETCH(int, count);
    QFETCH(QByteArray, left);
    QFETCH(QByteArray, right);
    QCOMPARE(LeftChars(text, uint8_t(count)), left);
    QCOMPARE(RightChars(text, uint8_t(count)), right);
}

// This main creates no application object, which suffices while the slots only call plain
// functions; a test needing an event loop would need another macro. The moc include after it is
// required because the Q_OBJECT class is declared in a source file, not a header.
QTEST_APPLESS_MAIN(TestWutil)
#include "tst_wutil.moc"
