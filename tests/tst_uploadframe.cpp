#include "upload/uploadframe.h"

#include <QRandomGenerator>
#include <QTest>

using namespace upload;

namespace {

// 512 data bytes: zeros with the given bytes written from `at` on.
QByteArray block(const QByteArray &bytes = {}, int at = 0)
{
    QByteArray data(kBlockSize, '\0');
    data.replace(at, bytes.size(), bytes);
    return data;
}

QByteArray bytes(std::initializer_list<uint8_t> list)
{
    QByteArray out;
    for (uint8_t b : list)
        out.append(char(b));
    return out;
}

// An image whose every byte is non-zero and depends on its position, so a frame carrying the
// wrong block's data, or data shifted by a byte, does not match.
QByteArray filledImage(qsizetype size)
{
    QByteArray image(size, '\0');
    for (qsizetype i = 0; i < size; ++i)
        image[i] = char(i % 251 + 1);
    return image;
}

} // namespace

class TestUploadFrame : public QObject {
    Q_OBJECT

private slots:
    void frame_data();
    void frame();
    void addressBytesOfEveryBlock();
    void ackIsTotalModulo256();
    void singleNonZeroByteIsSent_data();
    void singleNonZeroByteIsSent();
    void addressCountsInAck();
    void stream_data();
    void stream();
    void exceedsAddressRange_data();
    void exceedsAddressRange();
};

void TestUploadFrame::frame_data()
{
    QTest::addColumn<int32_t>("offset");
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QByteArray>("address");
    QTest::addColumn<QByteArray>("addressText");
    QTest::addColumn<bool>("send");
    QTest::addColumn<int>("ack");

    QTest::newRow("second block, data 01 02 03 04")
        << 512 << block(bytes({1, 2, 3, 4})) << bytes({0x00, 0x02, 0x00}) << QByteArray("000200")
        << true << 0x0C;
    QTest::newRow("offset 123400, all FF")
        << 0x123400 << QByteArray(kBlockSize, char(0xFF)) << bytes({0x12, 0x34, 0x00})
        << QByteArray("123400") << true << 0x46;
    QTest::newRow("all zero block at 400 is skipped")
        << 1024 << block() << bytes({0x00, 0x04, 0x00}) << QByteArray("000400") << false << 0x04;
    QTest::newRow("all zero block 0 is skipped")
        << 0 << block() << bytes({0, 0, 0}) << QByteArray("000000") << false << 0x00;
    QTest::newRow("highest block address FFFE00")
        << 0xFFFE00 << block(bytes({0x10})) << bytes({0xFF, 0xFE, 0x00}) << QByteArray("FFFE00")
        << true << 0x0D;
    // Skip is decided on the full total, not modulo 256: data summing to 256 are still sent, and
    // the resulting acknowledgement 0x00 is an ordinary answer.
    QTest::newRow("data summing to 256: sent, ack 00")
        << 0 << block(bytes({0x80, 0x80}), 100) << bytes({0, 0, 0}) << QByteArray("000000") << true
        << 0x00;
    QTest::newRow("address bytes wrap the ack to 00")
        << 0xFFFE00 << block(bytes({0x03}), 511) << bytes({0xFF, 0xFE, 0x00})
        << QByteArray("FFFE00") << true << 0x00;
}

void TestUploadFrame::frame()
{
    QFETCH(int32_t, offset);
    QFETCH(QByteArray, data);
    QFETCH(QByteArray, address);
    QFETCH(QByteArray, addressText);
    QFETCH(bool, send);
    QFETCH(int, ack);

    const ScannedBlock scanned = scanBlock(offset, data.constData());
    QCOMPARE(scanned.frame.offset(), offset);
    QCOMPARE(scanned.frame.toByteArray(), address + data);
    QCOMPARE(scanned.frame.addressText(), addressText);
    QCOMPARE(scanned.send, send);
    QCOMPARE(scanned.frame.isZeroBlock(), !send);
    QCOMPARE(int(scanned.frame.expectedAck()), ack);
}

// The address bytes come from cutting hex text; check that against plain bit arithmetic for every
// block below 16 MiB.
void TestUploadFrame::addressBytesOfEveryBlock()
{
    const QByteArray zeros = block();
    UploadFrame frame;
    for (int32_t offset = 0; offset < kAddressLimit; offset += kBlockSize) {
        frame.setBlock(offset, zeros.constData());
        const auto *b = reinterpret_cast<const uint8_t *>(frame.bytes());
        if (b[0] != (offset >> 16) || b[1] != ((offset >> 8) & 0xFF) || b[2] != 0)
            QFAIL(qPrintable(QStringLiteral("wrong address bytes at offset %1").arg(offset)));
    }
}

// Against an independent oracle on random blocks: the ack is the byte sum of all 515 bytes, and a
// block is skipped exactly when its data are all zero.
void TestUploadFrame::ackIsTotalModulo256()
{
    QRandomGenerator rng(20240515);
    UploadFrame frame;
    for (int round = 0; round < 2000; ++round) {
        const int32_t offset = int32_t(rng.bounded(int(kAddressLimit / kBlockSize))) * kBlockSize;
        QByteArray data = block();
        // One block in four stays all zero, so the skip case comes up as well.
        const int nonZero = int(rng.bounded(4)) == 0 ? 0 : int(rng.bounded(kBlockSize + 1));
        for (int i = 0; i < nonZero; ++i)
            data[int(rng.bounded(kBlockSize))] = char(rng.bounded(256));

        frame.setBlock(offset, data.constData());
        unsigned sum = 0;
        for (int i = 0; i < kFrameSize; ++i)
            sum += uint8_t(frame.bytes()[i]);
        QCOMPARE(frame.expectedAck(), uint8_t(sum & 0xFF));
        QCOMPARE(frame.isZeroBlock(), data.count('\0') == kBlockSize);
    }
}

void TestUploadFrame::singleNonZeroByteIsSent_data()
{
    QTest::addColumn<int>("position");
    QTest::addColumn<int>("value");

    QTest::newRow("first byte, 01") << 0 << 0x01;
    QTest::newRow("second byte, FF") << 1 << 0xFF;
    QTest::newRow("byte 255, 80") << 255 << 0x80;
    QTest::newRow("byte 256, 01") << 256 << 0x01;
    QTest::newRow("last byte, 01") << 511 << 0x01;
    QTest::newRow("last byte, FF") << 511 << 0xFF;
}

void TestUploadFrame::singleNonZeroByteIsSent()
{
    QFETCH(int, position);
    QFETCH(int, value);
    // At several addresses, the highest included: the skip test must not confuse a small data
    // sum with the address sum.
    for (int32_t offset : {0, 512, 0x010000, 0xFFFE00}) {
        const QByteArray data = block(bytes({uint8_t(value)}), position);
        const ScannedBlock scanned = scanBlock(offset, data.constData());
        QVERIFY2(scanned.send, qPrintable(QStringLiteral("offset %1").arg(offset)));
    }
}

void TestUploadFrame::addressCountsInAck()
{
    const QByteArray data = block(bytes({0x11, 0x22, 0x33}), 7);
    UploadFrame a;
    UploadFrame b;
    a.setBlock(0x000200, data.constData());
    b.setBlock(0x000400, data.constData());
    QCOMPARE(int(a.expectedAck()), (0x66 + 0x02) & 0xFF);
    QCOMPARE(int(b.expectedAck()), (0x66 + 0x04) & 0xFF);
    QVERIFY(a.expectedAck() != b.expectedAck());

    // Two addresses with the same byte sum (02 00 00 and 00 02 00) give the same ack.
    UploadFrame c;
    c.setBlock(0x020000, data.constData());
    QCOMPARE(c.expectedAck(), a.expectedAck());
}

void TestUploadFrame::stream_data()
{
    QTest::addColumn<QByteArray>("image");
    QTest::addColumn<int>("considered");      // whole blocks looked at
    QTest::addColumn<QList<int32_t>>("sent"); // offsets of the frames on the line

    QTest::newRow("empty file: end marker only") << QByteArray() << 0 << QList<int32_t>{};
    QTest::newRow("511 bytes: no whole block") << filledImage(511) << 0 << QList<int32_t>{};
    QTest::newRow("512 bytes: one frame") << filledImage(512) << 1 << QList<int32_t>{0};
    QTest::newRow("1000 bytes: ragged tail not sent")
        << filledImage(1000) << 1 << QList<int32_t>{0};
    QTest::newRow("1024 bytes: two frames") << filledImage(1024) << 2 << QList<int32_t>{0, 512};
    QTest::newRow("all zero image: end marker only")
        << QByteArray(4096, '\0') << 8 << QList<int32_t>{};

    // A gap is not announced: the next frame's address places its data.
    QByteArray gap = filledImage(2048);
    gap.replace(512, 1024, QByteArray(1024, '\0'));
    QTest::newRow("zero blocks in the middle are skipped") << gap << 4 << QList<int32_t>{0, 1536};

    // The ragged tail is ignored even when the last whole block is empty.
    QByteArray tail = QByteArray(512, '\0') + filledImage(300);
    QTest::newRow("zero block then non-zero tail") << tail << 1 << QList<int32_t>{};
}

void TestUploadFrame::stream()
{
    QFETCH(QByteArray, image);
    QFETCH(int, considered);
    QFETCH(QList<int32_t>, sent);

    const QList<ScannedBlock> blocks = scanImage(image);
    QCOMPARE(blocks.size(), considered);
    QList<int32_t> scannedSent;
    for (qsizetype i = 0; i < blocks.size(); ++i) {
        QCOMPARE(blocks[i].frame.offset(), int32_t(i * kBlockSize));
        if (blocks[i].send)
            scannedSent.append(blocks[i].frame.offset());
    }
    QCOMPARE(scannedSent, sent);

    // The stream: each sent block's address and data, in order, then 0xFF.
    QByteArray expected;
    for (int32_t offset : sent) {
        expected += bytes({uint8_t(offset >> 16), uint8_t(offset >> 8), uint8_t(offset)});
        expected += image.mid(offset, kBlockSize);
    }
    expected += char(kEndMarker);
    QCOMPARE(expectedStream(image), expected);
}

void TestUploadFrame::exceedsAddressRange_data()
{
    QTest::addColumn<qint64>("size");
    QTest::addColumn<bool>("exceeds");

    QTest::newRow("empty") << qint64(0) << false;
    QTest::newRow("15 MiB") << qint64(kProgressMaximum) << false;
    QTest::newRow("16 MiB: last block at FFFE00") << qint64(kAddressLimit) << false;
    QTest::newRow("16 MiB + 511: tail is never sent") << qint64(kAddressLimit + 511) << false;
    QTest::newRow("16 MiB + 512: a block at 1000000") << qint64(kAddressLimit + 512) << true;
    QTest::newRow("256 MiB") << qint64(256) * 1024 * 1024 << true;
}

void TestUploadFrame::exceedsAddressRange()
{
    QFETCH(qint64, size);
    QFETCH(bool, exceeds);
    QCOMPARE(upload::exceedsAddressRange(size), exceeds);
}

QTEST_APPLESS_MAIN(TestUploadFrame)
#include "tst_uploadframe.moc"
