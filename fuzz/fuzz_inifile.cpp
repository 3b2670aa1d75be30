// Takes arbitrary bytes as an INI file: parsing must keep every byte (a UTF-16 file, damaged or
// not, included), reading must not fail, a key written (when the routine accepts it) must read
// back after a fresh parse of the result without disturbing the other sections or the file's
// byte-order mark, and a line replaced with its old one kept must come back byte for byte.

#include "settings/inifile.h"

#include <QString>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>

namespace {

void check(bool ok)
{
    if (!ok)
        std::abort();
}

// What reading gives for a value that was written: blanks trimmed, one pair of matching quotes
// dropped.
QString readBack(const QString &value)
{
    auto blank = [](QChar c) {
        return c == u' ' || c == u'\t' || c == u'\r' || c == u'\v' || c == u'\f';
    };
    qsizetype begin = 0;
    qsizetype end = value.size();
    while (begin < end && blank(value[begin]))
        ++begin;
    while (end > begin && blank(value[end - 1]))
        --end;
    QString trimmed = value.mid(begin, end - begin);
    if (trimmed.size() >= 2 && (trimmed.front() == u'"' || trimmed.front() == u'\'') &&
        trimmed.back() == trimmed.front())
        trimmed = trimmed.mid(1, trimmed.size() - 2);
    return trimmed;
}

// Whether `text` (ASCII) may be in the file: as bytes, or as UTF-16 units of either order.
bool mayHold(const QByteArray &bytes, const QByteArray &text)
{
    QByteArray le;
    QByteArray be;
    for (const char c : text) {
        le += c;
        le += '\0';
        be += '\0';
        be += c;
    }
    return bytes.contains(text) || bytes.contains(le) || bytes.contains(be);
}

const std::array<const char *, 6> kSections = {"ComPort", "Devices", "comport", " A ", "[x", "B;"};
const std::array<const char *, 6> kKeys = {"Port", "BaudRate", "port", "New Key", "COM2", "a]b"};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > size_t(IniFile::kMaxFileSize))
        return 0;
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));

    IniFile ini;
    ini.setContents(bytes);
    check(ini.contents() == bytes);
    for (const char *section : kSections) {
        for (const char *key : kKeys)
            (void)ini.readString(QString::fromLatin1(section), QString::fromLatin1(key), {});
        (void)ini.sectionValues(QString::fromLatin1(section));
    }
    if (size == 0)
        return 0;

    // The first byte picks the section and key; the last bytes (up to 64) are the value.
    const QString section = QString::fromLatin1(kSections[data[0] % kSections.size()]);
    const QString key = QString::fromLatin1(kKeys[(data[0] / kSections.size()) % kKeys.size()]);
    const size_t valueLength = std::min<size_t>(size - 1, 64);
    const QString value = QString::fromUtf8(
        reinterpret_cast<const char *>(data + size - valueLength), qsizetype(valueLength));

    // A line replaced and kept as a comment comes back byte for byte (unless the file has such
    // comments of its own, which count as kept lines).
    const QString mark = QStringLiteral("; kept: ");
    if (!mayHold(bytes, mark.toUtf8())) {
        IniFile kept;
        kept.setContents(bytes);
        const std::optional<QString> old = kept.value(section, key);
        if (!kept.writeStringKeepingOld(section, key, value, mark)) {
            check(kept.contents() == bytes);
        } else if (old && *old != value) {
            IniFile reread;
            reread.setContents(kept.contents());
            check(reread.value(section, key) == readBack(value));
            check(kept.restoreKeptLine(section, key, mark));
            check(kept.contents() == bytes);
        }
    }

    // Other sections as they read before the write.
    QList<QList<QPair<QString, QString>>> others;
    for (const char *other : kSections) {
        if (QString::fromLatin1(other).trimmed().compare(section.trimmed(), Qt::CaseInsensitive))
            others.append(ini.sectionValues(QString::fromLatin1(other)));
    }

    if (!ini.writeString(section, key, value)) {
        check(ini.contents() == bytes);
        return 0;
    }
    for (const char *mark : {"\xEF\xBB\xBF", "\xFF\xFE", "\xFE\xFF"}) {
        if (bytes.startsWith(mark))
            check(ini.contents().startsWith(mark));
    }
    IniFile reread;
    reread.setContents(ini.contents());
    check(reread.value(section, key) == readBack(value));
    qsizetype i = 0;
    for (const char *other : kSections) {
        if (QString::fromLatin1(other).trimmed().compare(section.trimmed(), Qt::CaseInsensitive))
            check(reread.sectionValues(QString::fromLatin1(other)) == others[i++]);
    }
    return 0;
}
