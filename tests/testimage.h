#pragma once

// The small image the simulator tests upload: five blocks and a ragged tail — data, zeros, all
// 0xFF, a single byte at the very end, zeros, then 100 bytes that are never sent. The device ends
// up with the first four blocks, three of them sent as frames.

#include "upload/uploadframe.h"

#include <QByteArray>

inline QByteArray testImage()
{
    QByteArray image(5 * upload::kBlockSize + 100, '\0');
    for (int i = 0; i < upload::kBlockSize; ++i)
        image[i] = char(i * 7 + 1);
    image.replace(2 * upload::kBlockSize, upload::kBlockSize,
                  QByteArray(upload::kBlockSize, char(0xFF)));
    image[4 * upload::kBlockSize - 1] = char(0x42);
    image.replace(5 * upload::kBlockSize, 100, QByteArray(100, char(0x55)));
    return image;
}
