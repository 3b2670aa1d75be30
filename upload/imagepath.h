#pragma once

// An image file's path as the file system knows it: bytes, which need not be UTF-8 (a Latin-1
// name unpacked from an old archive, say). Qt takes file names for UTF-8, and a byte that is no
// part of UTF-8 comes back from a QString as another byte, so the path keeps its bytes from where
// it came in (the command line, a drop) to the open.

#include <QByteArray>
#include <QString>
#include <QStringList>

class QUrl;

namespace upload {

class ImagePath {
public:
    ImagePath() = default;
    // A name as text: typed, from Qt's file dialog, or made by toString().
    explicit ImagePath(const QString &path);
    // A name as the system gave it (argv, a directory listing).
    static ImagePath fromNative(const QByteArray &bytes);
    // A local file URL, from its percent-encoded bytes (QUrl::toLocalFile() decodes them as UTF-8
    // and loses the others). Empty for a URL that is no local file.
    static ImagePath fromLocalFileUrl(const QUrl &url);

    bool isEmpty() const { return m_native.isEmpty(); }
    const QByteArray &native() const { return m_native; }
    // Whether the name is UTF-8 through and through, so that displayText() names the file.
    bool isText() const { return m_native.isValidUtf8(); }
    // The name for people: UTF-8 as it reads, each byte that is no part of UTF-8 as \xHH (so
    // Latin-1 "térkép.img" shows as "t\xE9rk\xE9p.img").
    QString displayText() const;
    // The name as a QString that ImagePath(QString) turns back into the same bytes, for code that
    // carries a path as text: a byte that is no part of UTF-8 becomes a lone surrogate
    // U+DC80..U+DCFF (Python's surrogateescape), which no decoded name contains.
    QString toString() const;
    // Against the current folder, cleaned as QFileInfo::absoluteFilePath() cleans it (which would
    // lose the odd bytes).
    ImagePath absolute() const;

    bool operator==(const ImagePath &) const = default;

private:
    QByteArray m_native;
};

// The command line as QCoreApplication::arguments() gives it, but with every byte kept: each
// argument as ImagePath::toString() writes it, so that a file name in it comes through whole
// (imagepath_<platform>.cpp; Windows reads its UTF-16 command line instead of argv).
QStringList commandLineArguments(int argc, const char *const *argv);

} // namespace upload
