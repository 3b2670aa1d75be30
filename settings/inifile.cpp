#include "settings/inifile.h"

#include "util/filesystem.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QSet>
#include <QStringDecoder>
#include <cerrno>

namespace {

// Shared by every line, so that a file of many short lines costs no allocation per ending.
const QByteArray kLf = QByteArrayLiteral("\n");
const QByteArray kCrLf = QByteArrayLiteral("\r\n");
const QByteArray kCr = QByteArrayLiteral("\r"); // old Mac editors
// What a new file's lines end with: what this platform's editors write.
const QByteArray kDefaultEol = platformLineEnd();

const QByteArray kUtf8Mark = QByteArrayLiteral("\xEF\xBB\xBF");
const QByteArray kUtf16LEMark = QByteArrayLiteral("\xFF\xFE");
const QByteArray kUtf16BEMark = QByteArrayLiteral("\xFE\xFF");

void appendUtf8(QByteArray &out, char32_t c)
{
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        out += char(0xC0 | c >> 6);
        out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += char(0xE0 | c >> 12);
        out += char(0x80 | (c >> 6 & 0x3F));
        out += char(0x80 | (c & 0x3F));
    } else {
        out += char(0xF0 | c >> 18);
        out += char(0x80 | (c >> 12 & 0x3F));
        out += char(0x80 | (c >> 6 & 0x3F));
        out += char(0x80 | (c & 0x3F));
    }
}

// UTF-16 code units to UTF-8. A surrogate without its partner is encoded on its own, in three
// bytes like any other code unit (strict UTF-8 has no such sequence), so that even a damaged
// file converts back to the very bytes it came from.
QByteArray utf16ToUtf8(QByteArrayView data, bool bigEndian)
{
    const qsizetype units = data.size() / 2;
    const auto unit = [&](qsizetype i) {
        const auto first = uchar(data[2 * i]);
        const auto second = uchar(data[2 * i + 1]);
        return bigEndian ? char32_t(first << 8 | second) : char32_t(second << 8 | first);
    };
    QByteArray out;
    out.reserve(units + 1);
    for (qsizetype i = 0; i < units; ++i) {
        char32_t c = unit(i);
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < units) {
            const char32_t low = unit(i + 1);
            if (low >= 0xDC00 && low < 0xE000) {
                c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
                ++i;
            }
        }
        appendUtf8(out, c);
    }
    return out;
}

// The way back. Only text that did not come from utf16ToUtf8 or QString::toUtf8 could hold a
// byte that starts no sequence, or a sequence cut short; each such byte becomes U+FFFD.
QByteArray utf8ToUtf16(QByteArrayView text, bool bigEndian)
{
    QByteArray out;
    out.reserve(text.size() * 2);
    const auto put = [&](char32_t unit) {
        const char high = char(unit >> 8);
        const char low = char(unit & 0xFF);
        out += bigEndian ? high : low;
        out += bigEndian ? low : high;
    };
    qsizetype i = 0;
    while (i < text.size()) {
        const auto lead = uchar(text[i]);
        int length = 0;
        char32_t c = 0;
        if (lead < 0x80) {
            length = 1;
            c = lead;
        } else if ((lead & 0xE0) == 0xC0) {
            length = 2;
            c = lead & 0x1F;
        } else if ((lead & 0xF0) == 0xE0) {
            length = 3;
            c = lead & 0x0F;
        } else if ((lead & 0xF8) == 0xF0) {
            length = 4;
            c = lead & 0x07;
        }
        bool whole = length > 0 && i + length <= text.size();
        for (int k = 1; whole && k < length; ++k) {
            const auto next = uchar(text[i + k]);
            whole = (next & 0xC0) == 0x80;
            c = c << 6 | (next & 0x3F);
        }
        if (!whole || c > 0x10FFFF) {
            put(0xFFFD);
            ++i;
            continue;
        }
        i += length;
        if (c >= 0x10000) {
            put(0xD800 + ((c - 0x10000) >> 10));
            put(0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
            put(c);
        }
    }
    return out;
}

// QString::fromUtf8 drops a byte-order mark at the start of its input; a name or value that
// begins with U+FEFF keeps it here, so that what is written reads back as it was.
QString textOf(const QByteArray &bytes)
{
    if (!bytes.startsWith(kUtf8Mark))
        return QString::fromUtf8(bytes);
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless |
                                                     QStringDecoder::Flag::ConvertInitialBom);
    return decoder(bytes);
}

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

QByteArray trimBlanks(const QByteArray &bytes)
{
    qsizetype begin = 0;
    qsizetype end = bytes.size();
    while (begin < end && isBlank(bytes[begin]))
        ++begin;
    while (end > begin && isBlank(bytes[end - 1]))
        --end;
    return bytes.mid(begin, end - begin);
}

// GetPrivateProfileString drops one pair of matching single or double quotes around a value.
QByteArray unquote(const QByteArray &value)
{
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
        value.back() == value.front())
        return value.mid(1, value.size() - 2);
    return value;
}

bool sameName(const QString &a, const QString &b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

bool fitsOnOneLine(const QString &text)
{
    return !text.contains(u'\n') && !text.contains(u'\r') && !text.contains(QChar(0));
}

} // namespace

IniFile::Line IniFile::parseLine(QByteArray text, QByteArray eol)
{
    Line line;
    line.text = std::move(text);
    line.eol = std::move(eol);
    const QByteArray trimmed = trimBlanks(line.text);
    if (trimmed.startsWith('[')) {
        const qsizetype close = trimmed.lastIndexOf(']');
        if (close > 0) {
            line.kind = Kind::Section;
            line.name = textOf(trimBlanks(trimmed.mid(1, close - 1)));
            return line;
        }
        // Without its ']' the line is no header; it may still hold a key, as in Windows.
    }
    if (trimmed.startsWith(';'))
        return line;
    const qsizetype equals = trimmed.indexOf('=');
    if (equals <= 0)
        return line;
    const QByteArray key = trimBlanks(trimmed.left(equals));
    if (key.isEmpty())
        return line;
    line.kind = Kind::Key;
    line.name = textOf(key);
    line.value = textOf(unquote(trimBlanks(trimmed.mid(equals + 1))));
    return line;
}

void IniFile::setContents(const QByteArray &data)
{
    m_tail.clear();
    if (data.startsWith(kUtf8Mark)) {
        m_encoding = Encoding::Utf8Marked;
        setText(data.mid(kUtf8Mark.size()));
    } else if (data.startsWith(kUtf16LEMark) || data.startsWith(kUtf16BEMark)) {
        const bool bigEndian = data.startsWith(kUtf16BEMark);
        m_encoding = bigEndian ? Encoding::Utf16BE : Encoding::Utf16LE;
        const QByteArrayView body = QByteArrayView(data).sliced(2);
        const qsizetype whole = body.size() & ~qsizetype(1);
        m_tail = body.sliced(whole).toByteArray();
        setText(utf16ToUtf8(body.first(whole), bigEndian));
    } else {
        m_encoding = Encoding::Bytes;
        setText(data);
    }
}

void IniFile::setText(const QByteArray &data)
{
    m_lines.clear();
    m_eol = kDefaultEol;
    // Room for a key written into a new section; a CRLF file is counted twice, which is cheap.
    m_lines.reserve(data.count('\n') + data.count('\r') + 4);
    const qsizetype size = data.size();
    qsizetype pos = 0;
    while (pos < size) {
        qsizetype next = pos;
        while (next < size && data[next] != '\n' && data[next] != '\r')
            ++next;
        if (next == size) {
            m_lines.append(parseLine(data.mid(pos), {}));
            break;
        }
        // "\r\n" is one end; a CR alone ends a line too.
        const QByteArray &eol = data[next] == '\n'                          ? kLf
                                : next + 1 < size && data[next + 1] == '\n' ? kCrLf
                                                                            : kCr;
        if (m_lines.isEmpty())
            m_eol = eol; // new lines take the file's first ending
        m_lines.append(parseLine(data.mid(pos, next - pos), eol));
        pos = next + eol.size();
    }
}

QByteArray IniFile::contents() const
{
    QByteArray text;
    for (const Line &line : m_lines)
        text += line.text + line.eol;
    switch (m_encoding) {
    case Encoding::Bytes:
        break;
    case Encoding::Utf8Marked:
        return kUtf8Mark + text;
    case Encoding::Utf16LE:
        return kUtf16LEMark + utf8ToUtf16(text, false) + m_tail;
    case Encoding::Utf16BE:
        return kUtf16BEMark + utf8ToUtf16(text, true) + m_tail;
    }
    return text;
}

bool IniFile::load(const QString &path)
{
    m_problem = {};
    m_missing = false;
    setContents({});

    int error = 0;
    if (whatIsAt(path, error) == PathKind::Missing) {
        m_missing = true;
        return true;
    }
    // A FIFO or a device in its place is refused by its kind, never waited on.
    QFile file;
    if (!openRegularFile(file, path, QIODevice::ReadOnly, AtLink::Follow,
                         FileProblem::Kind::CannotRead, m_problem))
        return false;
    // Read one byte past the cap so that a file that grew after the size check is caught too.
    clearFileError();
    const QByteArray data = file.read(kMaxFileSize + 1);
    if (file.error() != QFileDevice::NoError)
        return fail(FileProblem::Kind::CannotRead, path, lastFileError(), file.errorString());
    if (data.size() > kMaxFileSize) {
        fail(FileProblem::Kind::TooLarge, path);
        m_problem.limit = kMaxFileSize;
        return false;
    }
    setContents(data);
    return true;
}

bool IniFile::save(const QString &path)
{
    m_problem = {};
    const QString folder = QFileInfo(path).absolutePath();
    int folderError = 0;
    if (!makeFolder(folder, folderError))
        return fail(FileProblem::Kind::CannotCreateFolder, folder, folderError);
    // Only a regular file is replaced: a folder, a device or a FIFO at the path stays as it is.
    int error = 0;
    switch (whatIsAt(path, error)) {
    case PathKind::Folder:
        return fail(FileProblem::Kind::IsFolder, path);
    case PathKind::Other:
        return fail(FileProblem::Kind::NotRegularFile, path);
    default:
        break;
    }
    // QSaveFile writes a temporary file next to the target, syncs it and renames it over the
    // target, keeping the old file's permissions; without commit() the temporary file goes.
    QSaveFile file(path);
    clearFileError();
    if (!file.open(QIODevice::WriteOnly)) {
        const int openError = lastFileError();
        // The new file is made in the folder and renamed over the old one, so the folder must be
        // writable; QSaveFile also refuses to replace a file its owner made read-only.
        if (!mayWrite(folder))
            return fail(FileProblem::Kind::FolderNotWritable, folder, openError,
                        file.errorString());
        if (QFileInfo::exists(path) && !mayWrite(path))
            return fail(FileProblem::Kind::ReadOnly, path);
        return fail(FileProblem::Kind::CannotWrite, path, openError, file.errorString());
    }
    const QByteArray data = contents();
    // Flushed and synced here, not left to commit(): Qt 6.4's commit() renames the temporary file
    // over the old one even when its own final flush fails (a full disk), and it ignores a failed
    // sync. Any failure before commit() discards the temporary file.
    clearFileError();
    if (file.write(data) != data.size() || !file.flush()) {
        // Qt may only say "Unknown error" of a short write; the system's reason (a full disk, a
        // size limit) is in errno.
        fail(FileProblem::Kind::CannotWrite, path, lastFileError(), file.errorString());
        file.cancelWriting();
        return false;
    }
    if (!syncToDisk(file.handle())) {
        fail(FileProblem::Kind::CannotSync, path, lastFileError());
        file.cancelWriting();
        return false;
    }
    clearFileError();
    if (!file.commit())
        return fail(FileProblem::Kind::CannotReplace, path, lastFileError(), file.errorString());
    return true;
}

bool IniFile::fail(FileProblem::Kind kind, const QString &path, int osError, const QString &osText)
{
    m_problem.kind = kind;
    m_problem.path = path;
    m_problem.osError = osError;
    // The library's words only stand in for an errno that got lost on the way.
    if (osError == 0)
        m_problem.osText = osText;
    return false;
}

qsizetype IniFile::findSection(const QString &section) const
{
    const QString wanted = section.trimmed();
    for (qsizetype i = 0; i < m_lines.size(); ++i) {
        if (m_lines[i].kind == Kind::Section && sameName(m_lines[i].name, wanted))
            return i;
    }
    return -1;
}

qsizetype IniFile::sectionEnd(qsizetype header) const
{
    qsizetype i = header + 1;
    while (i < m_lines.size() && m_lines[i].kind != Kind::Section)
        ++i;
    return i;
}

qsizetype IniFile::findKey(const QString &section, const QString &key) const
{
    const qsizetype header = findSection(section);
    if (header < 0)
        return -1;
    const QString wanted = key.trimmed();
    const qsizetype end = sectionEnd(header);
    for (qsizetype i = header + 1; i < end; ++i) {
        if (m_lines[i].kind == Kind::Key && sameName(m_lines[i].name, wanted))
            return i;
    }
    return -1;
}

std::optional<QString> IniFile::value(const QString &section, const QString &key) const
{
    const qsizetype line = findKey(section, key);
    if (line < 0)
        return std::nullopt;
    return m_lines[line].value;
}

QString IniFile::readString(const QString &section, const QString &key,
                            const QString &defaultValue) const
{
    return value(section, key).value_or(defaultValue);
}

QList<QPair<QString, QString>> IniFile::sectionValues(const QString &section) const
{
    QList<QPair<QString, QString>> result;
    const qsizetype header = findSection(section);
    if (header < 0)
        return result;
    QSet<QString> seen; // case-folded, so that a section of many keys stays linear
    const qsizetype end = sectionEnd(header);
    for (qsizetype i = header + 1; i < end; ++i) {
        const Line &line = m_lines[i];
        if (line.kind != Kind::Key)
            continue;
        const QString folded = line.name.toCaseFolded();
        if (seen.contains(folded))
            continue;
        seen.insert(folded);
        result.append({line.name, line.value});
    }
    return result;
}

void IniFile::keepApart(qsizetype line)
{
    // A CR end followed by an empty LF line would read back as one CRLF, losing that line.
    if (line >= 0 && line + 1 < m_lines.size() && m_lines[line].eol == kCr &&
        m_lines[line + 1].text.isEmpty() && m_lines[line + 1].eol == kLf)
        m_lines[line].eol = kCrLf;
}

void IniFile::terminateLastLine()
{
    if (!m_lines.isEmpty() && m_lines.last().eol.isEmpty())
        m_lines.last().eol = m_eol;
}

bool IniFile::writeString(const QString &section, const QString &key, const QString &value)
{
    const QString sectionName = section.trimmed();
    const QString keyName = key.trimmed();
    if (sectionName.isEmpty() || keyName.isEmpty() || !fitsOnOneLine(sectionName) ||
        !fitsOnOneLine(keyName) || !fitsOnOneLine(value) || sectionName.contains(u']') ||
        keyName.contains(u'=') || keyName.startsWith(u';') || keyName.startsWith(u'['))
        return false;

    const QByteArray keyLine = keyName.toUtf8() + '=' + value.toUtf8();
    const qsizetype header = findSection(sectionName);
    if (header < 0) {
        terminateLastLine();
        if (!m_lines.isEmpty() && !trimBlanks(m_lines.last().text).isEmpty())
            m_lines.append(parseLine({}, m_eol));
        m_lines.append(parseLine('[' + sectionName.toUtf8() + ']', m_eol));
        m_lines.append(parseLine(keyLine, m_eol));
        return true;
    }

    const qsizetype end = sectionEnd(header);
    qsizetype insertAt = header + 1;
    for (qsizetype i = header + 1; i < end; ++i) {
        Line &line = m_lines[i];
        if (line.kind != Kind::Key)
            continue;
        if (sameName(line.name, keyName)) {
            line = parseLine(keyLine, line.eol);
            return true;
        }
        insertAt = i + 1;
    }
    // After the section's last key, so that blank lines and comments before the next section
    // stay where they are.
    if (m_lines[insertAt - 1].eol.isEmpty())
        m_lines[insertAt - 1].eol = m_eol;
    m_lines.insert(insertAt, parseLine(keyLine, m_eol));
    keepApart(insertAt);
    return true;
}

bool IniFile::removeKey(const QString &section, const QString &key)
{
    const QString keyName = key.trimmed();
    const qsizetype header = findSection(section.trimmed());
    if (header < 0 || keyName.isEmpty())
        return false;
    bool removed = false;
    for (qsizetype i = sectionEnd(header) - 1; i > header; --i) {
        if (m_lines[i].kind == Kind::Key && sameName(m_lines[i].name, keyName)) {
            // The file's last line loses its line ending with it: the line before takes its place.
            if (m_lines[i].eol.isEmpty() && i == m_lines.size() - 1)
                m_lines[i - 1].eol.clear();
            m_lines.removeAt(i);
            keepApart(i - 1);
            removed = true;
        }
    }
    return removed;
}

bool IniFile::keptAbove(qsizetype line, const QByteArray &mark) const
{
    if (line < 1 || !m_lines[line - 1].text.startsWith(mark))
        return false;
    const Line kept = parseLine(m_lines[line - 1].text.mid(mark.size()), {});
    return kept.kind == Kind::Key && sameName(kept.name, m_lines[line].name);
}

bool IniFile::writeStringKeepingOld(const QString &section, const QString &key,
                                    const QString &value, const QString &mark)
{
    const QByteArray markText = mark.toUtf8();
    if (!fitsOnOneLine(mark) || !trimBlanks(markText).startsWith(';'))
        return false;
    const qsizetype line = findKey(section, key);
    if (line >= 0 && m_lines[line].value == value)
        return true;
    if (line < 0 || keptAbove(line, markText))
        return writeString(section, key, value);
    const Line old = m_lines[line];
    if (!writeString(section, key, value)) // replaces that line in place
        return false;
    m_lines.insert(line, parseLine(markText + old.text, old.eol.isEmpty() ? m_eol : old.eol));
    return true;
}

bool IniFile::restoreKeptLine(const QString &section, const QString &key, const QString &mark)
{
    const QByteArray markText = mark.toUtf8();
    const qsizetype line = findKey(section, key);
    if (markText.isEmpty() || line < 0 || !keptAbove(line, markText))
        return false;
    Line &kept = m_lines[line - 1];
    // Back as the file's last line, it loses its line ending with the line it replaces.
    const bool last = line == m_lines.size() - 1 && m_lines[line].eol.isEmpty();
    kept = parseLine(kept.text.mid(markText.size()), last ? QByteArray() : kept.eol);
    m_lines.removeAt(line);
    keepApart(line - 1);
    return true;
}
