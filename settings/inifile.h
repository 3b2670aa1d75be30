#pragma once

// Profile-style INI file, read and written the way the Windows profile routines treat one:
// section and key names match without regard to case, blanks around names and values are
// trimmed, a value in matching quotes loses them, the first occurrence of a section or key is the
// one that counts, and lines outside any section, comments (';') and lines without '=' are
// ignored. Writing a key replaces its line in place or appends it to its section (the section
// and the file are created as needed); every other byte of the file stays as it was, line ending
// style included. A line ends in LF, CRLF or a CR alone (old Mac editors), each line keeping its
// own; a new line takes the file's first ending. Saving is atomic: a temporary file in the same
// folder, synced, then renamed over the old one.
//
// Files from Windows editors: a UTF-8 byte-order mark is read past and kept (Windows' own
// routines take it for part of the first line and so miss the first section; we don't), and a
// UTF-16 file with its mark, little- or big-endian, is read and written back in UTF-16 with its
// mark, as Windows does.

#include "util/fileproblem.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <optional>

class IniFile {
public:
    // A settings file is a few hundred bytes; anything past this is refused rather than read.
    // Parsed, a file of this size takes at most about 30 MB (every byte a line ending).
    static constexpr qint64 kMaxFileSize = 256 * 1024;

    IniFile() = default;

    // Reads the file at `path`. A missing file reads as an empty one (wasMissing() then says so).
    // A path that exists but is no regular file, cannot be read, or is larger than kMaxFileSize
    // gives false and leaves the object empty.
    bool load(const QString &path);
    bool wasMissing() const { return m_missing; }
    // Writes the whole text to `path` atomically, creating its folder (mode 0700) and the
    // folders above it as needed; on false the old file is as it was.
    bool save(const QString &path);
    // Why the last load() or save() failed, naming the file or folder and the OS error; none
    // after a success.
    const FileProblem &problem() const { return m_problem; }

    // The file's bytes as they stand, byte-order mark and encoding included, and taking bytes as
    // the file (no size cap here).
    QByteArray contents() const;
    void setContents(const QByteArray &data);

    // The value of the key's first occurrence in the section's first occurrence, if any.
    std::optional<QString> value(const QString &section, const QString &key) const;
    QString readString(const QString &section, const QString &key,
                       const QString &defaultValue) const;
    // Every key of the section with its value, in file order, each key's first occurrence only.
    QList<QPair<QString, QString>> sectionValues(const QString &section) const;

    // Sets a key. False, with nothing changed, for names or values that cannot be stored on one
    // line: an empty name, a line break or NUL anywhere, '=' in the key, ']' in the section, or a
    // key beginning with ';' or '['.
    bool writeString(const QString &section, const QString &key, const QString &value);
    // Removes every line of the key in the section's first occurrence; every other line stays as
    // it was. False when there was no such line.
    bool removeKey(const QString &section, const QString &key);

    // A key's old line kept as a comment: `mark` (a comment, beginning with ';') followed by the
    // line byte for byte, right above the key's line in the section.
    // Sets the key as writeString does. Where that replaces a line with another value, the old
    // line stays as such a comment, unless the line above already is one of that key (the first
    // line kept is the one to go back to). A line that has the value already stays as written.
    bool writeStringKeepingOld(const QString &section, const QString &key, const QString &value,
                               const QString &mark);
    // Removes the key's first line in the section and puts the line kept in the comment above it
    // back in that comment's place. False, with nothing changed, when no such comment is there.
    bool restoreKeptLine(const QString &section, const QString &key, const QString &mark);

private:
    enum class Kind { Other, Section, Key };
    // How the text is stored in the file. Lines are kept as UTF-8 whatever the file's encoding.
    enum class Encoding { Bytes, Utf8Marked, Utf16LE, Utf16BE };
    struct Line {
        QByteArray text; // without its line ending
        QByteArray eol;  // "\n", "\r\n", "\r", or empty for a last line without one
        Kind kind = Kind::Other;
        QString name;  // section or key name, trimmed
        QString value; // key value, trimmed and unquoted
    };

    static Line parseLine(QByteArray text, QByteArray eol);
    // Index of the section header line, or -1.
    qsizetype findSection(const QString &section) const;
    // Index just past the section's last line (the next header or the end).
    qsizetype sectionEnd(qsizetype header) const;
    // Index of the key's first line in the section's first occurrence, or -1.
    qsizetype findKey(const QString &section, const QString &key) const;
    // Whether the line above `line` (a key line) is its kept old line behind `mark`.
    bool keptAbove(qsizetype line, const QByteArray &mark) const;
    void terminateLastLine();
    // Called where an edit joins `line` to the one after it.
    void keepApart(qsizetype line);

    void setText(const QByteArray &text);
    // Records why load() or save() failed; always false.
    bool fail(FileProblem::Kind kind, const QString &path, int osError = 0,
              const QString &osText = {});

    QList<Line> m_lines;
    QByteArray m_eol;
    Encoding m_encoding = Encoding::Bytes;
    QByteArray m_tail; // a UTF-16 file's odd last byte, written back as it was
    bool m_missing = false;
    FileProblem m_problem;
};
