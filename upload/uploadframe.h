#pragma once

// The bytes the device receives for one image: a 515-byte frame per non-empty 512-byte block,
// answered by one checksum byte, and a single end marker after a complete upload. Pure code,
// shared by the upload run, the device simulator and the terminal uploader.

#include <QByteArray>
#include <QList>
#include <array>
#include <cstdint>

namespace upload {

inline constexpr int kBlockSize = 512;
inline constexpr int kAddressSize = 3;
inline constexpr int kFrameSize = kAddressSize + kBlockSize; // 515
inline constexpr uint8_t kEndMarker = 0xFF;
// Three address bytes cannot place a block at 16 MiB or beyond.
inline constexpr int64_t kAddressLimit = 16 * 1024 * 1024;
// The progress display is scaled to 15 MiB whatever the file's size.
inline constexpr int32_t kProgressMaximum = 15 * 1024 * 1024; // 15,728,640

class UploadFrame {
public:
    // Builds the frame for the block at `offset` (a multiple of 512 below 16 MiB) from exactly
    // 512 data bytes.
    void setBlock(int32_t offset, const char *data);

    int32_t offset() const { return m_offset; }
    // Six upper-case hex digits of the offset, e.g. "000200"; the position label is "$" + this.
    QByteArray addressText() const;
    // True when the 512 data bytes are all zero: such a block is never sent.
    bool isZeroBlock() const;
    // Sum of all 515 bytes modulo 256: the answer a healthy device gives.
    uint8_t expectedAck() const;

    const char *bytes() const { return reinterpret_cast<const char *>(m_bytes.data()); }
    QByteArray toByteArray() const { return QByteArray(bytes(), kFrameSize); }

private:
    int32_t m_offset = 0;
    uint32_t m_total = 0;
    std::array<uint8_t, kFrameSize> m_bytes{};
};

// One block of an image as the upload sees it: its frame, and whether it goes on the line.
struct ScannedBlock {
    UploadFrame frame;
    bool send = false;
};

// Number of whole blocks in an image of `size` bytes (a ragged tail is never sent).
inline int64_t wholeBlocks(int64_t size)
{
    return size / kBlockSize;
}

// True when an image of `size` bytes holds a whole block at an offset of 16 MiB or more, whose
// address would alias an earlier block on the device.
inline bool exceedsAddressRange(int64_t size)
{
    return wholeBlocks(size) * kBlockSize > kAddressLimit;
}

// Frame and send decision for the block of 512 bytes at `data`, placed at `offset`.
ScannedBlock scanBlock(int32_t offset, const char *data);

// Every whole block of `image` in file order, sent or not; a ragged tail gives no block.
QList<ScannedBlock> scanImage(const QByteArray &image);

// The complete byte stream a successful upload of `image` puts on the line when every frame is
// acknowledged at once: the frames of the non-empty whole blocks in order, then the end marker.
QByteArray expectedStream(const QByteArray &image);

} // namespace upload
