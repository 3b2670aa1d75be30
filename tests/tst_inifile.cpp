/*
 * Exercises IniFile at two levels: on bytes held in memory, through setContents(), value lookups,
 * writeString() and contents(), and on real files in a temporary folder, through load() and
 * save(). Most checks compare whole byte sequences, so a change to a line end, a comment, a
 * byte-order mark or an undecodable byte fails a test even when the value itself reads correctly.
 * Tables of rows feed the read, write, mark and failure tests. The failure tests also require a
 * non-empty message for problem() and look at what is left in memory or on disk.
 */
#include "filesizelimit.h"
#include "settings/inifile.h"
#include "testsystem.h"
#include "texts/messages.h"
#include "util/filesystem.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

// Qt Test runs the private slots in declaration order. A slot whose name ends in _data is not a
// test itself: it fills the table for the slot of the same name, which then runs once per row. The
// static helpers sit under plain private so that they are not taken for tests.
class TestIniFile : public QObject {
    Q_OBJECT

private slots:
    void read_data();
    void read();
    void sectionValues();
    void write_data();
    void write();
    void marks_data();
    void marks();
    void refusedWrites_data();
    void refusedWrites();
    void saveAndLoad();
    void loadFailures_data();
    void loadFailures();
    void failedSaveKeepsOldFile_data();
    void failedSaveKeepsOldFile();

private:
    static bool writeFile(const QString &path, const QByteArray &data)
    {
        // WriteOnly truncates an existing file. Without the Text flag no line end is translated,
        // so the CR and LF bytes in the tables reach the disk unchanged on Windows too.
        QFile file(path);
        return file.open(QIODevice::WriteOnly) && file.write(data) == data.size();
    }
    static QByteArray readFile(const QString &path)
    {
        // A file that cannot be opened gives an empty array. The callers compare with non-empty
        // bytes, so a missing file still fails their check.
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
};

void TestIniFile::read_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("section");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("expected"); // null: missing

    // A null string stands for "no such key", while the "" of the empty value row is empty but not
    // null. read() relies on that difference when it compares isNull() with has_value().
    const QString missing;
    QTest::newRow("LF") << QByteArray("[ComPort]\nPort=COM3\n") << "ComPort"
                        << "Port"
                        << "COM3";
    QTest::newRow("CRLF leaves no CR in the value")
        << QByteArray("[ComPort]\r\nPort=COM3\r\nBaudRate=9600\r\n") << "ComPort"
        << "Port"
        << "COM3";
    QTest::newRow("no trailing newline") << QByteArray("[ComPort]\nPort=COM3") << "ComPort"
                                         << "Port"
                                         << "COM3";
    QTest::newRow("names in any case") << QByteArray("[comport]\nPORT=COM3\n") << "ComPort"
                                       << "Port"
                                       << "COM3";
    QTest::newRow("blanks around names and value")
        << QByteArray("  [ ComPort ]  \n \t Port  =  COM3 \t \n") << "ComPort"
        << "Port"
        << "COM3";
    QTest::newRow("quotes around the value") << QByteArray("[A]\nDev=\"/dev/tty USB\"\n") << "A"
                                             << "Dev"
                                             << "/dev/tty USB";
    QTest::newRow("unmatched quote stays") << QByteArray("[A]\nDev='x\n") << "A"
                                           << "Dev"
                                           << "'x";
    QTest::newRow("empty value is present") << QByteArray("[A]\nBaudRate=\n") << "A"
                                            << "BaudRate"
                                            << "";
    QTest::newRow("value keeps later equals signs") << QByteArray("[A]\nk=a=b\n") << "A"
                                                    << "k"
                                                    << "a=b";
    QTest::newRow("first duplicate key wins") << QByteArray("[A]\nPort=COM3\nPort=COM4\n") << "A"
                                              << "Port"
                                              << "COM3";
    // The second [A] is not merged into the first: y exists only there and so counts as missing.
    QTest::newRow("first duplicate section counts")
        << QByteArray("[A]\nx=1\n[B]\n[A]\ny=2\n") << "A"
        << "y" << missing;
    QTest::newRow("key of another section")
        << QByteArray("[Other]\nPort=COM3\n[ComPort]\n") << "ComPort"
        << "Port" << missing;
    QTest::newRow("key before any section") << QByteArray("Port=COM3\n[ComPort]\n") << "ComPort"
                                            << "Port" << missing;
    QTest::newRow("comment") << QByteArray("[A]\n;Port=COM3\n") << "A"
                             << "Port" << missing;
    QTest::newRow("line without equals") << QByteArray("[A]\nPort\n") << "A"
                                         << "Port" << missing;
    // Without its closing bracket the line is no header, so [A] is still the current section when
    // Port is reached.
    QTest::newRow("header without bracket ends no section")
        << QByteArray("[A]\n[Broken\nPort=COM3\n") << "A"
        << "Port"
        << "COM3";
    QTest::newRow("missing section") << QByteArray("[A]\nPort=COM3\n") << "B"
                                     << "Port" << missing;
    QTest::newRow("empty file") << QByteArray() << "A"
                                << "Port" << missing;
    // The explicit length of 31 is needed because the literal holds NUL bytes. Without it the
    // array would stop at the first NUL, after 3 bytes, and the section would not be in the test
    // data at all.
    QTest::newRow("binary junk around the section")
        << QByteArray("\x01\xff\xfe\0junk\n[A]\n\x80\x81=\0\x02\nPort=COM3\n\xff\0", 31) << "A"
        << "Port"
        << "COM3";
    QTest::newRow("CR-only ends are line ends, not one long line")
        << QByteArray("[ComPort]\rPort=COM2\r") << "ComPort"
        << "Port"
        << "COM2";
    // Split at LF only, x=0 and y=1 would form one line and y would not be found. Each of the
    // three line ends has to be recognized within the same file.
    QTest::newRow("mixed ends: a CR line among CRLF and LF lines")
        << QByteArray("[A]\r\nx=0\ry=1\nz=2\r") << "A"
        << "y"
        << "1";
    // The 300000 characters before Port guard against a fixed line length, and the missing last
    // newline adds the end-of-file case.
    QTest::newRow("very long line before the key")
        << QByteArray("[A]\nx=" + QByteArray(300000, 'x') + "\nPort=COM3") << "A"
        << "Port"
        << "COM3";
}

void TestIniFile::read()
{
    QFETCH(QByteArray, file);
    QFETCH(QString, section);
    QFETCH(QString, key);
    QFETCH(QString, expected);

    IniFile ini;
    ini.setContents(file);
    // Presence and value are checked separately. For "BaudRate=" value() must hold something and
    // readString() must return the empty string, not the default, which is only for a key that is
    // absent.
    QCOMPARE(ini.value(section, key).has_value(), !expected.isNull());
    QCOMPARE(ini.readString(section, key, QStringLiteral("default")),
             expected.isNull() ? QStringLiteral("default") : expected);
    QCOMPARE(ini.contents(), file); // reading changes nothing
}

void TestIniFile::sectionValues()
{
    IniFile ini;
    // The section mixes entries that count with ones that must be skipped: a comment, a line
    // without an equals sign, and com2, which repeats COM2 in another case. The key in [Other]
    // checks that the listing stops at the next header.
    ini.setContents("[ComPort]\nPort=COM3\n[devices]\nCOM2=/dev/a\n; COM9=/dev/no\n"
                    "com2=/dev/second\n junk\n COM3 = /dev/b \n[Other]\nCOM4=/dev/c\n");
    using Entries = QList<QPair<QString, QString>>;
    // The section is found in any case, yet the key names come back as the file spells them, in
    // file order and without the blanks around them. Of COM2 and com2 the first one stays, with
    // its own value.
    QCOMPARE(ini.sectionValues(QStringLiteral("Devices")),
             (Entries{{"COM2", "/dev/a"}, {"COM3", "/dev/b"}}));
    QVERIFY(ini.sectionValues(QStringLiteral("Missing")).isEmpty());
}

void TestIniFile::write_data()
{
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QString>("section");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QByteArray>("after");

    // The replaced line is written anew as key=value, so the blanks of "x = 1 " go. The x in [B]
    // shows that the search stays within the section.
    QTest::newRow("replace in place, other lines untouched")
        << QByteArray("; top\n[A]\nx = 1 \ny=2\n\n[B]\nx=9\n") << "A"
        << "x"
        << "5" << QByteArray("; top\n[A]\nx=5\ny=2\n\n[B]\nx=9\n");
    // The new line takes the key as the caller spells it, so X becomes x, while the header keeps
    // its own spelling.
    QTest::newRow("replace matches names in any case") << QByteArray("[a]\nX=1\n") << "A"
                                                       << "x"
                                                       << "5" << QByteArray("[a]\nx=5\n");
    QTest::newRow("replace only the first duplicate") << QByteArray("[A]\nx=1\nx=2\n") << "A"
                                                      << "x"
                                                      << "5" << QByteArray("[A]\nx=5\nx=2\n");
    // The new key goes directly after x=1, not at the end of the section's lines. Otherwise it
    // would land below the blank line and the comment that introduces [B].
    QTest::newRow("append after the section's last key")
        << QByteArray("[A]\nx=1\n\n; about B\n[B]\ny=2\n") << "A"
        << "z"
        << "3" << QByteArray("[A]\nx=1\nz=3\n\n; about B\n[B]\ny=2\n");
    QTest::newRow("append to an empty section") << QByteArray("[A]\n[B]\n") << "A"
                                                << "z"
                                                << "3" << QByteArray("[A]\nz=3\n[B]\n");
    // A blank line separates the new section from existing text. The next row shows that an empty
    // file gets none.
    QTest::newRow("new section at the end") << QByteArray("[A]\nx=1\n") << "B"
                                            << "y"
                                            << "2" << QByteArray("[A]\nx=1\n\n[B]\ny=2\n");
    // A new file takes the platform's line end: LF on Linux, CR LF on Windows.
    const QByteArray eol = platformLineEnd();
    QTest::newRow("new file") << QByteArray() << "B"
                              << "y"
                              << "2"
                              << "[B]" + eol + "y=2" + eol;
    QTest::newRow("CRLF kept when appending") << QByteArray("[A]\r\nx=1\r\n") << "A"
                                              << "y"
                                              << "2" << QByteArray("[A]\r\nx=1\r\ny=2\r\n");
    QTest::newRow("CRLF kept in a new section")
        << QByteArray("[A]\r\nx=1\r\n") << "B"
        << "y"
        << "2" << QByteArray("[A]\r\nx=1\r\n\r\n[B]\r\ny=2\r\n");
    QTest::newRow("CRLF kept when replacing") << QByteArray("[A]\r\nx=1\r\ny=1\r\n") << "A"
                                              << "x"
                                              << "2" << QByteArray("[A]\r\nx=2\r\ny=1\r\n");
    QTest::newRow("CR-only: replace keeps the CR ends") << QByteArray("[A]\rx=1\ry=1\r") << "A"
                                                        << "x"
                                                        << "2" << QByteArray("[A]\rx=2\ry=1\r");
    // The last line has no end of its own, so it is given one before the new line follows. Both
    // take CR, the end the file already uses.
    QTest::newRow("CR-only: an appended key ends in CR") << QByteArray("[A]\rx=1") << "A"
                                                         << "y"
                                                         << "2" << QByteArray("[A]\rx=1\ry=2\r");
    QTest::newRow("CR-only: a new section ends in CR")
        << QByteArray("[A]\rx=1\r") << "B"
        << "y"
        << "2" << QByteArray("[A]\rx=1\r\r[B]\ry=2\r");
    // A replaced line keeps the end it had, here LF, although the file's first line ends in CR LF.
    QTest::newRow("mixed ends: each line keeps its own") << QByteArray("[A]\r\nx=1\ry=1\n") << "A"
                                                         << "y"
                                                         << "2" << QByteArray("[A]\r\nx=1\ry=2\n");
    QTest::newRow("mixed ends: a new line takes the file's first, here CR")
        << QByteArray("[A]\rx=1\r\n") << "A"
        << "y"
        << "2" << QByteArray("[A]\rx=1\r\ny=2\r");
    QTest::newRow("a CR at the very end of an LF file ends that line")
        << QByteArray("[A]\nx=1\r") << "A"
        << "y"
        << "2" << QByteArray("[A]\nx=1\ry=2\n");
    // The file's first end is CR, but the line after the insertion is just an LF. Writing "y=2"
    // with a bare CR would join that LF into one CR LF and the blank line would vanish. The new
    // line therefore ends in CR LF, and the blank line keeps its LF.
    QTest::newRow("a new CR line before a blank LF line: no CRLF made of the two")
        << QByteArray("[A]\rx=1\n\n[B]\r") << "A"
        << "y"
        << "2" << QByteArray("[A]\rx=1\ny=2\r\n\n[B]\r");
    QTest::newRow("append after a last line without newline")
        << QByteArray("[A]\nx=1") << "A"
        << "y"
        << "2" << QByteArray("[A]\nx=1\ny=2\n");
    // Replacing adds no line end where there was none, unlike appending, which has to end the old
    // last line first.
    QTest::newRow("replace a last line without newline") << QByteArray("[A]\nx=1") << "A"
                                                         << "x"
                                                         << "2" << QByteArray("[A]\nx=2");
    // A UTF-8 decoder may drop a mark at the start of its input. If that happened to the value
    // alone, the read-back in write() would give "v" without the mark.
    QTest::newRow("a value that begins with a byte-order mark reads back with it")
        << QByteArray("[A]\n") << "A"
        << "x" << QStringLiteral("\uFEFFv") << QByteArray("[A]\nx=\xEF\xBB\xBFv\n");
    // The length of 18 keeps the bytes after the NUL in both arrays. The bytes 80 and 81 are not
    // valid UTF-8, so a trip of the whole file through a string would not bring them back.
    QTest::newRow("binary junk untouched")
        << QByteArray("\xff\0junk\n[A]\nx=1\n\x80\x81\n", 18) << "A"
        << "x"
        << "2" << QByteArray("\xff\0junk\n[A]\nx=2\n\x80\x81\n", 18);
}

void TestIniFile::write()
{
    QFETCH(QByteArray, before);
    QFETCH(QString, section);
    QFETCH(QString, key);
    QFETCH(QString, value);
    QFETCH(QByteArray, after);

    IniFile ini;
    ini.setContents(before);
    QVERIFY(ini.writeString(section, key, value));
    QCOMPARE(ini.contents(), after);
    // Reading the value back catches a line that has the expected bytes but is parsed differently
    // from how it was written.
    QCOMPARE(ini.readString(section, key, {}), value);
}

// UTF-16 in the given byte order, each QChar one code unit (so a lone surrogate stays one).
QByteArray utf16(const QString &text, bool bigEndian)
{
    QByteArray bytes;
    for (const QChar c : text) {
        // For U+0151 the high byte is 01 and the low byte 51: little endian gives 51 01, big
        // endian 01 51.
        const char high = char(c.unicode() >> 8);
        const char low = char(c.unicode() & 0xFF);
        bytes += bigEndian ? high : low;
        bytes += bigEndian ? low : high;
    }
    return bytes;
}

void TestIniFile::marks_data()
{
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QString>("port");  // Port= in [ComPort] as read; null: missing
    QTest::addColumn<QString>("value"); // written as Port=
    QTest::addColumn<QByteArray>("after");

    const QByteArray utf8Mark("\xEF\xBB\xBF");
    const QByteArray le("\xFF\xFE");
    const QByteArray be("\xFE\xFF");
    const QString text = QStringLiteral("[ComPort]\r\nPort=COM3\r\n");
    const QString written = QStringLiteral("[ComPort]\r\nPort=COM4\r\n");
    const QByteArray eol = platformLineEnd(); // a file without lines takes the platform's
    // The line end is needed as text as well, since in a UTF-16 file it has to pass through
    // utf16() like the rest: CR LF takes four bytes there, not two.
    const QString eolText = QString::fromLatin1(eol);

    QTest::newRow("UTF-8 mark before [ComPort] hides no section, and is kept")
        << utf8Mark + text.toUtf8() << "COM3"
        << "COM4" << utf8Mark + written.toUtf8();
    // A mark is not a line, so the file counts as empty: no blank line comes before the section,
    // and the platform's line end is used.
    QTest::newRow("UTF-8 mark alone: the new section follows it")
        << utf8Mark << QString() << "COM4" << utf8Mark + "[ComPort]" + eol + "Port=COM4" + eol;
    QTest::newRow("UTF-16LE read, written back in UTF-16LE")
        << le + utf16(text, false) << "COM3"
        << "COM4" << le + utf16(written, false);
    QTest::newRow("UTF-16BE read, written back in UTF-16BE") << be + utf16(text, true) << "COM3"
                                                             << "COM4" << be + utf16(written, true);
    // U+1F4E1 takes two code units, D83D and DCE1, which must both survive although only the Port
    // line is rewritten.
    const QString accented =
        QStringLiteral("; Beállítások \U0001F4E1\r\n[ComPort]\r\nPort=COM3\r\n");
    QTest::newRow("UTF-16: text beyond ASCII both ways, a pair of surrogates included")
        << le + utf16(accented, false) << "COM3" << QStringLiteral("Hő")
        << le + utf16(QString(accented).replace(QStringLiteral("COM3"), QStringLiteral("Hő")),
                      false);
    // A damaged file: a surrogate without its partner and an odd last byte.
    const QString lone = QStringLiteral("[A]\nx=") + QChar(0xD800) + QStringLiteral("\n");
    // The mark and the eight code units take 18 bytes, so Z sits alone at offset 18. The new
    // section goes in before it: placed after it, the section would start at an odd offset and
    // each of its code units would be split across two pairs.
    QTest::newRow("UTF-16 with a lone surrogate and an odd byte: every byte kept")
        << le + utf16(lone, false) + 'Z' << QString() << "COM4"
        << le + utf16(lone + QStringLiteral("\n[ComPort]\nPort=COM4\n"), false) + 'Z';
    const QString crOnly = QStringLiteral("[ComPort]\rPort=COM3\r");
    QTest::newRow("UTF-16 with CR-only ends: read as lines, CRs kept")
        << le + utf16(crOnly, false) << "COM3"
        << "COM4" << le + utf16(QStringLiteral("[ComPort]\rPort=COM4\r"), false);
    QTest::newRow("UTF-16 mark alone: the new section in UTF-16")
        << be << QString() << "COM4"
        << be + utf16(QStringLiteral("[ComPort]") + eolText + QStringLiteral("Port=COM4") + eolText,
                      true);
    // Within the file the mark is an ordinary character, so that line does not begin with a
    // bracket and is no header. Port=COM3 belongs to [A], and the write has to add a [ComPort]
    // section of its own.
    QTest::newRow("a mark after the start is text: no section hides behind it")
        << QByteArray("[A]\n") + utf8Mark + "[ComPort]\nPort=COM3\n"
        << QString() << "COM4"
        << QByteArray("[A]\n") + utf8Mark + "[ComPort]\nPort=COM3\n\n[ComPort]\nPort=COM4\n";
}

// Files from Windows editors: read a value, write one, and compare the bytes.
void TestIniFile::marks()
{
    QFETCH(QByteArray, before);
    QFETCH(QString, port);
    QFETCH(QString, value);
    QFETCH(QByteArray, after);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("Settings.ini"));
    QVERIFY(writeFile(path, before));

    IniFile ini;
    QVERIFY(ini.load(path));
    // contents() gives the file's own bytes, mark and encoding included, not a UTF-8 form of the
    // text.
    QCOMPARE(ini.contents(), before);
    QCOMPARE(ini.value(QStringLiteral("ComPort"), QStringLiteral("Port")).value_or(QString()),
             port);
    QVERIFY(ini.writeString(QStringLiteral("ComPort"), QStringLiteral("Port"), value));
    QVERIFY2(ini.save(path), qPrintable(texts::Messages::fileProblem(ini.problem())));
    QCOMPARE(readFile(path), after);

    // A fresh object has no state from the write, so this value can only come from the saved file.
    IniFile again;
    QVERIFY(again.load(path));
    QCOMPARE(again.readString(QStringLiteral("ComPort"), QStringLiteral("Port"), {}), value);
}

void TestIniFile::refusedWrites_data()
{
    // Accepted as they are, such names and values would be read back as something else or alter
    // the lines around them, so writeString() has to return false for each row.
    QTest::addColumn<QString>("section");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("value");

    QTest::newRow("line break in the value would add a key") << "A"
                                                             << "x"
                                                             << "1\nPort=COM9";
    // A lone CR ends a line, so the value would read back as "1" with an extra line behind it.
    QTest::newRow("carriage return in the value") << "A"
                                                  << "x"
                                                  << "1\r";
    // The length of 2 keeps the NUL in the string. A plain literal would end before it and leave
    // "1", a valid value.
    QTest::newRow("NUL in the value") << "A"
                                      << "x" << QString::fromUtf8("1\0", 2);
    // A line is split at its first equals sign, so "a=b=1" would come back as key a with value
    // "b=1".
    QTest::newRow("equals sign in the key") << "A"
                                            << "a=b"
                                            << "1";
    // Blanks around names are ignored on reading, which leaves nothing of this key.
    QTest::newRow("empty key") << "A"
                               << " "
                               << "1";
    QTest::newRow("key that reads as a comment") << "A"
                                                 << ";x"
                                                 << "1";
    QTest::newRow("key that reads as a header") << "A"
                                                << "[x]"
                                                << "1";
    QTest::newRow("empty section") << ""
                                   << "x"
                                   << "1";
    QTest::newRow("bracket in the section") << "A]"
                                            << "x"
                                            << "1";
    // Written out, the header would become two lines, "[A" and "[B]", and the key would end up in
    // section B.
    QTest::newRow("line break in the section") << "A\n[B"
                                               << "x"
                                               << "1";
}

void TestIniFile::refusedWrites()
{
    QFETCH(QString, section);
    QFETCH(QString, key);
    QFETCH(QString, value);

    // Several rows name section A and key x, which exist here, so a check made only after the edit
    // had begun would show up as changed contents.
    const QByteArray before("[A]\nx=0\n");
    IniFile ini;
    ini.setContents(before);
    QVERIFY(!ini.writeString(section, key, value));
    QCOMPARE(ini.contents(), before);
}

void TestIniFile::saveAndLoad()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("Settings.ini"));

    IniFile ini;
    QVERIFY(ini.load(path)); // a missing file is no error
    QVERIFY(ini.contents().isEmpty());
    // Loading a missing file must not create it.
    QVERIFY(!QFile::exists(path));

    QVERIFY(writeFile(path, "; mine\r\n[A]\r\nx=1\r\n"));
    // The group's read permission makes this mode differ from an owner-only one, so a save that
    // puts a new file in place without copying the mode is noticed below.
    QVERIFY(QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup));
    QVERIFY(ini.load(path));
    QVERIFY(ini.writeString(QStringLiteral("A"), QStringLiteral("y"), QStringLiteral("2")));
    QVERIFY2(ini.save(path), qPrintable(texts::Messages::fileProblem(ini.problem())));
    QCOMPARE(readFile(path), QByteArray("; mine\r\n[A]\r\nx=1\r\ny=2\r\n"));
#ifdef Q_OS_UNIX // the new file keeps the old one's mode; Windows has none
    // Qt reports the rights of the current user in separate User flags. The test owns the file, so
    // these repeat the owner's flags and have to be in the expected set.
    QCOMPARE(QFile::permissions(path), QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup |
                                           QFile::ReadUser | QFile::WriteUser);
#endif
    // After a successful save no second file, such as a temporary one, may remain in the folder.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{"Settings.ini"});

    IniFile again;
    QVERIFY(again.load(path));
    // The lookup uses the other case for both names, so matching in any case is checked on a
    // loaded file too.
    QCOMPARE(again.readString(QStringLiteral("a"), QStringLiteral("Y"), {}), QStringLiteral("2"));
}

void TestIniFile::loadFailures_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("path is a folder") << "folder";
    QTest::newRow("file past the size cap") << "huge";
#ifdef Q_OS_UNIX
    // Opened as a file is, it would hold the window until someone wrote to it; saved over, the
    // other program's FIFO would be gone.
    QTest::newRow("a FIFO in its place: never waited on, never replaced") << "fifo";
#endif
    if (permissionsStopUs()) // root reads whatever the permissions say
        QTest::newRow("file without read permission") << "unreadable";
}

void TestIniFile::loadFailures()
{
    QFETCH(QString, kind);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("Settings.ini"));
    if (kind == "folder") {
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("Settings.ini")));
#ifdef Q_OS_UNIX
    } else if (kind == "fifo") {
        // Mode 0600 lets the owner read and write, so the refusal has to come from the file's type
        // and not from its permissions.
        QVERIFY(::mkfifo(QFile::encodeName(path).constData(), 0600) == 0);
#endif
    } else {
        // Both remaining kinds start from a valid file, so only the size or the permission can
        // make the load fail. The huge one is just one byte past the cap.
        QVERIFY(writeFile(path, "[A]\nx=1\n"));
        if (kind == "huge")
            QVERIFY(QFile::resize(path, IniFile::kMaxFileSize + 1));
        else
            QVERIFY(QFile::setPermissions(path, QFile::WriteOwner));
    }

    IniFile ini;
    // A failed load has to clear what the object held before. Otherwise values from earlier
    // contents would pass for those of the file that could not be read.
    ini.setContents("[Stale]\nk=v\n");
    QVERIFY(!ini.load(path));
    QVERIFY(!texts::Messages::fileProblem(ini.problem()).isEmpty());
    QVERIFY(ini.contents().isEmpty());
#ifdef Q_OS_UNIX
    // save() must refuse the FIFO as load() did. stat() looks at the path without opening it, so
    // the check cannot block, and it shows that the FIFO was not replaced by a regular file.
    if (kind == "fifo") {
        QCOMPARE(ini.problem().kind, FileProblem::Kind::NotRegularFile);
        QVERIFY(!ini.save(path));
        QCOMPARE(ini.problem().kind, FileProblem::Kind::NotRegularFile);
        struct stat info {};
        QVERIFY(::stat(QFile::encodeName(path).constData(), &info) == 0 && S_ISFIFO(info.st_mode));
    }
#endif
}

void TestIniFile::failedSaveKeepsOldFile_data()
{
    QTest::addColumn<QString>("kind");
    if (FileSizeLimit::kAvailable)
        QTest::newRow("disk full while writing") << "full";
    // The target path goes through Settings.ini as if it were a folder, so no file can be created
    // there.
    QTest::newRow("folder is a regular file") << "notafolder";
}

void TestIniFile::failedSaveKeepsOldFile()
{
    QFETCH(QString, kind);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QByteArray old("[A]\nx=1\n");
    QString path = dir.filePath(QStringLiteral("Settings.ini"));
    QVERIFY(writeFile(path, old));

    IniFile ini;
    QVERIFY(ini.load(path));
    // With 64 digits the new contents come to 71 bytes against the old 8, so a limit set to the
    // old size is sure to be hit.
    QVERIFY(ini.writeString(QStringLiteral("A"), QStringLiteral("x"), QString(64, u'2')));
    bool saved = false;
    if (kind == "full") {
        // The limit object lives only within this branch, so the result is kept in saved and the
        // checks that follow run after the object is gone.
        const FileSizeLimit limit(old.size());
        QVERIFY(limit.active());
        saved = ini.save(path);
    } else {
        saved = ini.save(path + QStringLiteral("/Settings.ini"));
    }
    QVERIFY(!saved);
    QVERIFY(!texts::Messages::fileProblem(ini.problem()).isEmpty());
    // This rules out writing over the file in place: cut off at 8 bytes, it would hold "[A]" and
    // "x=22" instead of the old contents. The folder listing below includes hidden files, as a
    // temporary file may have a name starting with a dot.
    QCOMPARE(readFile(path), old);
    // No temporary file is left behind.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"Settings.ini"});
}

// The guiless main creates a QCoreApplication, so the test needs no display. The moc output is
// included below because the Q_OBJECT class is defined in a source file, not a header.
QTEST_GUILESS_MAIN(TestIniFile)
#include "tst_inifile.moc"
