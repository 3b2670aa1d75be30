#include "upload/uploadframe.h"

#include "util/wutil.h"

#include <cstring>

namespace upload {

// The address bytes come from the offset's hex text, cut into pieces and read back, which is how
// the device's own loader has always derived them. Below 16 MiB this is the plain
// most-significant-first split of the 24-bit offset; from 16 MiB on the text has seven or eight
// digits and the pieces alias (see exceedsAddressRange), so callers refuse such images first.
void UploadFrame::setBlock(int32_t offset, const char *data)
{
    m_offset = offset;
    const QByteArray address = HexText(offset, 6);
    m_bytes[0] = uint8_t(ParseHexText(LeftChars(address, 2)));
    m_bytes[1] = uint8_t(ParseHexText(address.mid(2, 2)));
    m_bytes[2] = uint8_t(ParseHexText(RightChars(address, 2)));
    std::memcpy(m_bytes.data() + kAddressSize, data, kBlockSize);

    // At most 515 * 255 = 131,325: no overflow.
    m_total = 0;
    for (uint8_t b : m_bytes)
        m_total += b;
}

QByteArray UploadFrame::addressText() const
{
    return HexText(m_offset, 6);
}

// A block is empty when the frame's total is nothing but its address bytes.
bool UploadFrame::isZeroBlock() const
{
    return m_total == uint32_t(m_bytes[0]) + m_bytes[1] + m_bytes[2];
}

// The total's last two hex digits read back: the total modulo 256, address bytes included.
uint8_t UploadFrame::expectedAck() const
{
    return uint8_t(ParseHexText(RightChars(HexText(int32_t(m_total), 6), 2)));
}

ScannedBlock scanBlock(int32_t offset, const char *data)
{
    ScannedBlock block;
    block.frame.setBlock(offset, data);
    block.send = !block.frame.isZeroBlock();
    return block;
}

QList<ScannedBlock> scanImage(const QByteArray &image)
{
    QList<ScannedBlock> blocks;
    const int64_t count = wholeBlocks(image.size());
    blocks.reserve(qsizetype(count));
    for (int64_t i = 0; i < count; ++i) {
        const int64_t offset = i * kBlockSize;
        blocks.append(scanBlock(int32_t(offset), image.constData() + offset));
    }
    return blocks;
}

QByteArray expectedStream(const QByteArray &image)
{
    QByteArray stream;
    const int64_t count = wholeBlocks(image.size());
    for (int64_t i = 0; i < count; ++i) {
        const int64_t offset = i * kBlockSize;
        const ScannedBlock block = scanBlock(int32_t(offset), image.constData() + offset);
        if (block.send)
            stream.append(block.frame.bytes(), kFrameSize);
    }
    stream.append(char(kEndMarker));
    return stream;
}

} // namespace upload
