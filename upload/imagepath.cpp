#include "upload/imagepath.h"

#include <QDir>
#include <QUrl>

namespace upload {

namespace {

// Where a byte that is no part of UTF-8 goes in toString(): U+DC00 plus the byte.
constexpr char16_t kEscapeBase = 0xDC00;

// The length of the UTF-8 sequence that starts at `at`, or 0 when none does.
qsizetype sequenceAt(const QByteArray &bytes, qsizetype at)
{
    const uchar lead = uchar(bytes.at(at));
    const qsizetype length = lead < 0x80   ? 1
                             : lead < 0xC2 ? 0
                             : lead < 0xE0 ? 2
                             : lead < 0xF0 ? 3
                             : lead < 0xF5 ? 4
                                           : 0;
    if (length == 0 || at + length > bytes.size())
        return 0;
    return QByteArrayView(bytes).sliced(at, length).isValidUtf8() ? length : 0;
}

// `bytes` decoded as UTF-8, with `escape` standing in for each byte that is no part of it.
template <typename Escape> QString decode(const QByteArray &bytes, Escape escape)
{
    if (bytes.isValidUtf8())
        return QString::fromUtf8(bytes);
    QString text;
    qsizetype run = 0; // start of the UTF-8 run not yet taken
    qsizetype at = 0;
    while (at < bytes.size()) {
        const qsizetype length = sequenceAt(bytes, at);
        if (length > 0) {
            at += length;
            continue;
        }
        text += QString::fromUtf8(bytes.constData() + run, at - run);
        escape(text, uchar(bytes.at(at)));
        run = ++at;
    }
    text += QString::fromUtf8(bytes.constData() + run, at - run);
    return text;
}

} // namespace

ImagePath::ImagePath(const QString &path)
{
    const auto escaped = [](char16_t c) {
        return c >= kEscapeBase + 0x80 && c <= kEscapeBase + 0xFF;
    };
    qsizetype run = 0;
    for (qsizetype at = 0; at < path.size(); ++at) {
        const QChar c = path.at(at);
        if (c.isHighSurrogate() && at + 1 < path.size() && path.at(at + 1).isLowSurrogate()) {
            ++at; // a pair: one character
        } else if (escaped(c.unicode())) {
            m_native += QStringView(path).sliced(run, at - run).toUtf8();
            m_native += char(c.unicode() - kEscapeBase);
            run = at + 1;
        }
    }
    m_native += QStringView(path).sliced(run).toUtf8();
}

ImagePath ImagePath::fromNative(const QByteArray &bytes)
{
    ImagePath path;
    path.m_native = bytes;
    return path;
}

ImagePath ImagePath::fromLocalFileUrl(const QUrl &url)
{
    if (!url.isLocalFile())
        return {};
    // Fully encoded, every byte that is no plain ASCII is %HH of the name's own bytes.
    return fromNative(QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1()));
}

QString ImagePath::displayText() const
{
    return decode(m_native, [](QString &text, uchar byte) {
        text += QStringLiteral("\\x") + QString::number(byte, 16).toUpper().rightJustified(2, u'0');
    });
}

QString ImagePath::toString() const
{
    return decode(m_native,
                  [](QString &text, uchar byte) { text += QChar(char16_t(kEscapeBase + byte)); });
}

ImagePath ImagePath::absolute() const
{
    if (isEmpty())
        return {};
    // QFileInfo would take the name through the file system's encoding and lose the odd bytes;
    // cleanPath() only works on the text.
    const QString text = toString();
    return ImagePath(QDir::cleanPath(
        QDir::isAbsolutePath(text) ? text : QDir::currentPath() + QLatin1Char('/') + text));
}

} // namespace upload
