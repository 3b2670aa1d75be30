/*
 * Checks how port settings travel between a TComPort and an INI file, down to the exact bytes.
 * Load tests write a file, load it into a port and compare the port's settings as one line of
 * text; save tests go the other way. The [Devices] tests cover the device lines of the same file:
 * their warnings, and the user's line that binding an adapter puts aside and unbinding brings
 * back. Failure tests expect an EComPort with the right code and check what the file and the port
 * hold afterwards. init() makes a new folder for each row, and the path and file helpers work
 * inside it.
 */
#include "fakeserialdevice.h"
#include "filesizelimit.h"
#include "serial/comport.h"
#include "serial/portnames.h"
#include "settings/inifile.h"
#include "settings/portsettingsfile.h"
#include "testsystem.h"
#include "texts/messages.h"
#include "util/filesystem.h"

#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

// Makes the type known to QVariant's type system, so that warningTextEscapes_data() can use it as
// a column. It has to stand before that use, outside any function.
Q_DECLARE_METATYPE(SettingsWarning)

class TestPortSettingsFile : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls this before each test function and, where there are data rows, before each
    // row.
    void init();

    void defaultSave();
    void load_data();
    void load();
    void warnings_data();
    void warnings();
    void warningTextEscapes_data();
    void warningTextEscapes();
    void customSpeedRoundTrip();
    void otherLinesSurviveSave();
    void devicesLineSave_data();
    void devicesLineSave();
    void devicesLineChange_data();
    void devicesLineChange();
    void failedSave_data();
    void failedSave();
    void loadFailures_data();
    void loadFailures();
    void loadOnOpenPort();
    void failedReopenOnLoadEndsGroup();

private:
    // Needs m_dir, so it can be called from the tests but not from the _data slots, which run
    // before init(). Expected hints there hold $D and $P instead, and the tests fill them in.
    QString path() const { return m_dir->filePath(QStringLiteral("Settings.ini")); }
    // An empty `to` means the settings file. Opening truncates what was there, and a short write
    // counts as failure.
    bool writeFile(const QByteArray &data, const QString &to = {}) const
    {
        QFile file(to.isEmpty() ? path() : to);
        return file.open(QIODevice::WriteOnly) && file.write(data) == data.size();
    }
    // A file that is missing or cannot be opened reads as empty, the same as a file without bytes.
    // Tests that need to tell them apart ask QFile::exists().
    QByteArray readFile() const
    {
        QFile file(path());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    // The stored settings in one line: port, speed, custom speed, stop bits, data bits, parity,
    // flow-control mode.
    static QString stored(const TComPort &port)
    {
        const ComPortSettings &s = port.settings();
        return QStringList{s.Port,
                           BaudRateToStr(s.BaudRate),
                           QString::number(s.CustomBaudRate),
                           StopBitsToStr(s.StopBits),
                           DataBitsToStr(s.DataBits),
                           ParityToStr(s.Parity.Bits),
                           FlowControlToStr(s.FlowControl.mode())}
            .join(u' ');
    }

    // Assigning a new folder in init() deletes the one of the row before together with its files.
    // A test that takes write permission from the folder has to give it back for that to work.
    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestPortSettingsFile::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

// A new file's lines end as the platform's do: LF on Linux, CR LF on Windows.
static QByteArray newFile(QByteArray lines)
{
    // Expected texts are written with LF and turned into the platform's line ends here. That fits
    // files the save creates; a file that exists already keeps its own line ends, so those tests
    // spell them out.
    return lines.replace("\n", platformLineEnd());
}

void TestPortSettingsFile::defaultSave()
{
    // An untouched port shows the defaults and the order of the keys. There is no CustomBaudRate
    // line, because the speed is not custom.
    TComPort port;
    SavePortSettings(port, path());
    QCOMPARE(readFile(), newFile("[ComPort]\n"
                                 "Port=COM1\n"
                                 "BaudRate=9600\n"
                                 "StopBits=1\n"
                                 "DataBits=8\n"
                                 "Parity=None\n"
                                 "FlowControl=None\n"));
}

void TestPortSettingsFile::load_data()
{
    QTest::addColumn<QByteArray>("file"); // null: no file at all
    QTest::addColumn<QString>("expected");

    // Every row starts from the settings below, none of them a fallback value, so that a key
    // left alone and a key that fell back can be told apart.
    const QString before = "COM2 19200 1234 2 7 Even Hardware";
    QTest::newRow("no file") << QByteArray() << before;
    // QByteArray("") is empty but not null, so load() writes a file of zero bytes; the null value
    // in the row above writes none.
    QTest::newRow("empty file") << QByteArray("") << before;
    QTest::newRow("keys of another section") << QByteArray("[Other]\nBaudRate=115200\n") << before;
    // Keys that are missing from the section leave the port as it was, instead of resetting it to
    // the defaults.
    QTest::newRow("only the speed")
        << QByteArray("[ComPort]\nBaudRate=115200\n") << "COM2 115200 1234 2 7 Even Hardware";
    QTest::newRow("every key")
        << QByteArray("[ComPort]\nPort=COM16\nBaudRate=57600\nStopBits=1.5\nDataBits=5\n"
                      "Parity=Space\nFlowControl=Software\n")
        << "COM16 57600 1234 1.5 5 Space Software";
    QTest::newRow("names in any case, custom speed")
        << QByteArray("[comport]\nbaudrate=custom\nCUSTOMBAUDRATE=57600\n")
        << "COM2 Custom 57600 2 7 Even Hardware";
    // Choosing Custom makes the missing key count as unusable, so 1234 gives way to 9600. With a
    // listed speed the 1234 would stay, as in the rows above.
    QTest::newRow("custom without its speed gives 9600, not the old one")
        << QByteArray("[ComPort]\nBaudRate=Custom\n") << "COM2 Custom 9600 2 7 Even Hardware";
    QTest::newRow("custom speed not a number")
        << QByteArray("[ComPort]\nBaudRate=Custom\nCustomBaudRate=fast\n")
        << "COM2 Custom 9600 2 7 Even Hardware";
    // 4294967296 is 2 to the power of 32, one more than the largest unsigned 32-bit value. It must
    // fall back and not wrap round to 0.
    QTest::newRow("custom speed past 32 bits")
        << QByteArray("[ComPort]\nBaudRate=Custom\nCustomBaudRate=4294967296\n")
        << "COM2 Custom 9600 2 7 Even Hardware";
    // Loading checks that the text is a number that fits, not that it makes sense as a speed, so
    // -5 goes through.
    QTest::newRow("custom speed taken unchecked")
        << QByteArray("[ComPort]\nBaudRate=Custom\nCustomBaudRate=-5\n")
        << "COM2 Custom -5 2 7 Even Hardware";
    QTest::newRow("stale custom speed ignored")
        << QByteArray("[ComPort]\nBaudRate=9600\nCustomBaudRate=57600\n")
        << "COM2 9600 1234 2 7 Even Hardware";
    // Stop bits, data bits and parity all move from 2, 7 and Even to their fallbacks 1, 8 and
    // None. Flow control is not in the file and stays.
    QTest::newRow("unrecognised values fall back")
        << QByteArray("[ComPort]\nBaudRate=9601\nStopBits=3\nDataBits=9\nParity=O\n")
        << "COM2 9600 1234 1 8 None Hardware";
    // A key with nothing after the equals sign is not a missing key: the speed goes from 19200 to
    // the fallback 9600.
    QTest::newRow("empty value is present and unrecognised")
        << QByteArray("[ComPort]\nBaudRate=\n") << "COM2 9600 1234 2 7 Even Hardware";
    // Flow control is the exception among the keys: an unknown text has no fallback value, and the
    // present setting stays.
    QTest::newRow("unknown flow control leaves the switches")
        << QByteArray("[ComPort]\nFlowControl=RTS\n") << before;
    QTest::newRow("flow control none")
        << QByteArray("[ComPort]\nFlowControl=none\n") << "COM2 19200 1234 2 7 Even None";
    // Letter case and leading zeros go: com007 becomes COM7.
    QTest::newRow("port name normalised")
        << QByteArray("[ComPort]\nPort=com007\n") << "COM7 19200 1234 2 7 Even Hardware";
#ifdef Q_OS_WIN
    QTest::newRow("COM17 kept: Windows numbers ports to COM256")
        << QByteArray("[ComPort]\nPort=COM17\n") << "COM17 19200 1234 2 7 Even Hardware";
#else
    // Here a port above the range turns into COM1; it neither stays COM17 nor leaves the earlier
    // COM2 in place.
    QTest::newRow("port out of range")
        << QByteArray("[ComPort]\nPort=COM17\n") << "COM1 19200 1234 2 7 Even Hardware";
#endif
    QTest::newRow("blanks and CRLF") << QByteArray("[ ComPort ]\r\n  BaudRate = 115200 \r\n")
                                     << "COM2 115200 1234 2 7 Even Hardware";
}

void TestPortSettingsFile::load()
{
    QFETCH(QByteArray, file);
    QFETCH(QString, expected);

    TComPort port;
    // These calls have to match the text `before` in load_data(), word for word in its order.
    port.setPort(QStringLiteral("COM2"));
    port.setBaudRate(br19200);
    port.setCustomBaudRate(1234);
    port.setStopBits(sbTwoStopBits);
    port.setDataBits(dbSeven);
    port.setParityBits(prEven);
    port.setFlowControlMode(fcHardware);
    // A null value means that no file is written at all, which the last check of this test relies
    // on.
    if (!file.isNull())
        QVERIFY(writeFile(file));

    LoadPortSettings(port, path());
    QCOMPARE(stored(port), expected);
    // A count above zero would mean that the load left its group of changes open on the port.
    QCOMPARE(port.updateCount(), 0);
    QCOMPARE(QFile::exists(path()), !file.isNull()); // loading creates no file
}

void TestPortSettingsFile::warnings_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("expected");     // the stored settings after the load
    QTest::addColumn<QStringList>("warnings"); // "reason key=value -> used", in file order

    // Every row starts from the same settings as load_data(), none of them a fallback value.
    QTest::newRow("usable values, names in any case: no warning")
        << QByteArray("[comport]\nport=com007\nbaudrate=custom\ncustombaudrate=-5\n"
                      "stopbits=2\ndatabits=5\nparity=mark\nflowcontrol=none\n")
        << "COM7 Custom -5 2 5 Mark None" << QStringList{};
    QTest::newRow("a bare number is a port name: no warning")
        << QByteArray("[ComPort]\nPort=3\n") << "COM3 19200 1234 2 7 Even Hardware"
        << QStringList{};
#ifdef Q_OS_WIN
    // Windows keeps what names no port as it was written, and its open refuses it by name.
    QTest::newRow("a device path as the port: kept, said")
        << QByteArray("[ComPort]\nPort=/dev/ttyUSB3\n")
        << "/dev/ttyUSB3 19200 1234 2 7 Even Hardware"
        << QStringList{"NotAPortName Port=/dev/ttyUSB3 -> /dev/ttyUSB3"};
    QTest::newRow("COM17 is a port of Windows': kept, no warning")
        << QByteArray("[ComPort]\nPort=COM17\n") << "COM17 19200 1234 2 7 Even Hardware"
        << QStringList{};
    QTest::newRow("COM256, the highest: kept, no warning")
        << QByteArray("[ComPort]\nPort=COM256\n") << "COM256 19200 1234 2 7 Even Hardware"
        << QStringList{};
    QTest::newRow("COM257 beyond the highest port: kept, said")
        << QByteArray("[ComPort]\nPort=COM257\n") << "COM257 19200 1234 2 7 Even Hardware"
        << QStringList{"NoSuchPort Port=COM257 -> COM257"};
    QTest::newRow("COM0 below the lowest port: kept, said")
        << QByteArray("[ComPort]\nPort=COM0\n") << "COM0 19200 1234 2 7 Even Hardware"
        << QStringList{"NoSuchPort Port=COM0 -> COM0"};
#else
    // Two reasons are kept apart: NotAPortName for a text that is no COM name, NoSuchPort for a
    // COM name whose number is out of range. Both end at COM1 here.
    QTest::newRow("a device path as the port: COM1, said")
        << QByteArray("[ComPort]\nPort=/dev/ttyUSB3\n") << "COM1 19200 1234 2 7 Even Hardware"
        << QStringList{"NotAPortName Port=/dev/ttyUSB3 -> COM1"};
    QTest::newRow("COM17 beyond the highest port: COM1, said")
        << QByteArray("[ComPort]\nPort=COM17\n") << "COM1 19200 1234 2 7 Even Hardware"
        << QStringList{"NoSuchPort Port=COM17 -> COM1"};
    QTest::newRow("COM0 below the lowest port: COM1, said")
        << QByteArray("[ComPort]\nPort=COM0\n") << "COM1 19200 1234 2 7 Even Hardware"
        << QStringList{"NoSuchPort Port=COM0 -> COM1"};
#endif
    // A value that is a number but not a listed speed gets its own reason, so that the message can
    // point to the custom speed. The empty value in the next row gets UnknownText.
    QTest::newRow("250000 is no speed name: 9600, said with the custom-speed way")
        << QByteArray("[ComPort]\nBaudRate=250000\n") << "COM2 9600 1234 2 7 Even Hardware"
        << QStringList{"NotAStandardSpeed BaudRate=250000 -> 9600"};
    QTest::newRow("an empty speed is present and unknown")
        << QByteArray("[ComPort]\nBaudRate=\n") << "COM2 9600 1234 2 7 Even Hardware"
        << QStringList{"UnknownText BaudRate= -> 9600"};
    QTest::newRow("custom speed not a number: 9600, said")
        << QByteArray("[ComPort]\nBaudRate=Custom\nCustomBaudRate=fast\n")
        << "COM2 Custom 9600 2 7 Even Hardware"
        << QStringList{"NotANumber CustomBaudRate=fast -> 9600"};
    // One past the 32-bit range gets the same reason as a word, NotANumber, since the conversion
    // fails in both cases.
    QTest::newRow("custom speed past 32 bits: 9600, said")
        << QByteArray("[ComPort]\nBaudRate=Custom\nCustomBaudRate=4294967296\n")
        << "COM2 Custom 9600 2 7 Even Hardware"
        << QStringList{"NotANumber CustomBaudRate=4294967296 -> 9600"};
    // A QByteArray with an explicit length holds the NUL; inside a string literal it would end the
    // text when the literal is converted.
    const QByteArray nul(1, '\0');
    // The value is the four digits with a NUL in the middle. Shown escaped, \0 is followed by the
    // two zeros of the value, hence 96\000.
    QTest::newRow("a NUL cuts no speed short: 96<NUL>00 is no number, not 96")
        << "[ComPort]\nBaudRate=Custom\nCustomBaudRate=96" + nul + "00\n"
        << "COM2 Custom 9600 2 7 Even Hardware"
        << QStringList{"NotANumber CustomBaudRate=96\\000 -> 9600"};
    QTest::newRow("... nor a standard speed that is not one")
        << "[ComPort]\nBaudRate=96" + nul + "00\n"
        << "COM2 9600 1234 2 7 Even Hardware"
        << QStringList{"UnknownText BaudRate=96\\000 -> 9600"};
    // CustomBaudRate is looked at only when the speed is Custom, so even a word in it causes no
    // warning.
    QTest::newRow("stale custom speed is not read, so not judged")
        << QByteArray("[ComPort]\nBaudRate=9600\nCustomBaudRate=fast\n")
        << "COM2 9600 1234 2 7 Even Hardware" << QStringList{};
    QTest::newRow("every unknown text falls back, each said")
        << QByteArray("[ComPort]\nStopBits=3\nDataBits=9\nParity=O\nFlowControl=RTS\n")
        << "COM2 19200 1234 1 8 None Hardware"
        << QStringList{"UnknownText StopBits=3 -> 1", "UnknownText DataBits=9 -> 8",
                       "UnknownText Parity=O -> None",
                       // fcCustom leaves the switches, here those of hardware flow control
                       "UnknownText FlowControl=RTS -> Hardware"};
    // Shared by both platform branches below. The last line has an absolute path and must cause no
    // warning; COM17 is a valid key on Windows and an unknown one elsewhere.
    const QByteArray devices("[Devices]\nCOM3=ttyUSB9\nCOM4=\nCOM17=/dev/a\nCOMX=/dev/b\n"
                             "COM5=/dev/serial/by-id/usb-FTDI\n");
#ifdef Q_OS_WIN
    // Windows' serial driver takes 1.5 stop bits; COM17 is one of its ports.
    QTest::newRow("1.5 stop bits stay loaded, no warning")
        << QByteArray("[ComPort]\nStopBits=1.5\n") << "COM2 19200 1234 1.5 7 Even Hardware"
        << QStringList{};
    QTest::newRow("[Devices]: a relative path keeps the default, a key that is no port is dropped")
        << devices << "COM2 19200 1234 2 7 Even Hardware"
        << QStringList{"RelativeDevicePath COM3=ttyUSB9 -> /dev/ttyUSB2",
                       "EmptyDevicePath COM4= -> /dev/ttyUSB3", "NotAPortKey COMX=/dev/b -> "};
#else
    // The one warning here whose value is kept: "used" repeats the loaded 1.5, and the port holds
    // it as well.
    QTest::newRow("1.5 stop bits stay loaded, with a warning")
        << QByteArray("[ComPort]\nStopBits=1.5\n") << "COM2 19200 1234 1.5 7 Even Hardware"
        << QStringList{"StopBitsUnavailable StopBits=1.5 -> 1.5"};
    // For a path that cannot be used, the text after the arrow is the port's default device. A
    // dropped key has nothing in its place, so its text ends right after the arrow and blank.
    QTest::newRow("[Devices]: a relative path keeps the default, a key that is no port is dropped")
        << devices << "COM2 19200 1234 2 7 Even Hardware"
        << QStringList{"RelativeDevicePath COM3=ttyUSB9 -> /dev/ttyUSB2",
                       "EmptyDevicePath COM4= -> /dev/ttyUSB3", "NotAPortKey COM17=/dev/a -> ",
                       "NotAPortKey COMX=/dev/b -> "};
#endif
    // The system would open the path up to a NUL: the default device is used, never the cut one.
    QTest::newRow("[Devices]: a NUL in the path keeps the default, not the path cut at the NUL")
        << "[Devices]\nCOM2=/dev/ttyUSB5" + nul + "x\n"
        << "COM2 19200 1234 2 7 Even Hardware"
        << QStringList{"ControlInDevicePath COM2=/dev/ttyUSB5\\0x -> /dev/ttyUSB1"};
    QTest::newRow("[Devices]: a NUL in a UTF-16 file is kept to be seen, not lost on reading")
        <<
        [&] {
            // FF FE is the byte order mark of little-endian UTF-16.
            QByteArray bytes("\xFF\xFE");
            for (const QChar c :
                 QString::fromUtf8("[Devices]\r\nCOM2=/dev/ttyUSB5" + nul + "x\r\n")) {
                // The low byte goes first: C is 43 00 and the NUL is 00 00. The NUL is thus a
                // character of the text here, not a padding byte.
                bytes += char(c.unicode() & 0xFF);
                bytes += char(c.unicode() >> 8);
            }
            return bytes;
        }()
        << "COM2 19200 1234 2 7 Even Hardware"
        << QStringList{"ControlInDevicePath COM2=/dev/ttyUSB5\\0x -> /dev/ttyUSB1"};
    // In these literals a hexadecimal escape ends at the first character that is no hexadecimal
    // digit, here the bracket and the backslash, so the following text is not swallowed.
    QTest::newRow("[Devices]: a TAB, an ESC or a DEL in the path keeps the default")
        << QByteArray("[Devices]\nCOM1=/dev/tty\tUSB7\nCOM2=/dev/\x1b[2J\nCOM3=/dev/ttyS\x7f\n")
        << "COM2 19200 1234 2 7 Even Hardware"
        << QStringList{"ControlInDevicePath COM1=/dev/tty\\tUSB7 -> /dev/ttyUSB0",
                       "ControlInDevicePath COM2=/dev/\\x1b[2J -> /dev/ttyUSB1",
                       "ControlInDevicePath COM3=/dev/ttyS\\x7f -> /dev/ttyUSB2"};
}

// A value that cannot be used takes its fallback as ever, and is named: its key, its value and
// what is used instead.
void TestPortSettingsFile::warnings()
{
    QFETCH(QByteArray, file);
    QFETCH(QString, expected);
    QFETCH(QStringList, warnings);

    TComPort port;
    // Keep these values equal to those in load(); the expected texts of both tables are written
    // for the same starting point.
    port.setPort(QStringLiteral("COM2"));
    port.setBaudRate(br19200);
    port.setCustomBaudRate(1234);
    port.setStopBits(sbTwoStopBits);
    port.setDataBits(dbSeven);
    port.setParityBits(prEven);
    port.setFlowControlMode(fcHardware);
    QVERIFY(writeFile(file));

    QList<SettingsWarning> found;
    // The optional third argument collects what the load could not use. Without it the same
    // fallbacks are taken silently, as load() relies on.
    LoadPortSettings(port, path(), &found);
    PortNameTable names;
    // The device warnings are appended after those for [ComPort], so that is the order the
    // expected lists need, whatever order the sections have in the file.
    found += LoadDevicesSection(names, path());
    QCOMPARE(stored(port), expected);

    // In the order of SettingsWarning::Reason.
    static const char *const reasons[] = {
        "NotAPortName",    "NoSuchPort",          "UnknownText",        "NotAStandardSpeed",
        "NotANumber",      "StopBitsUnavailable", "RelativeDevicePath", "NotAPortKey",
        "EmptyDevicePath", "ControlInDevicePath"};
    QStringList seen;
    for (const SettingsWarning &w : std::as_const(found)) {
        // The same escaping is used for the comparison and in the message, so a NUL or an ESC
        // shows up as readable text in both.
        const QString value = printableSettingsText(w.value);
        // The reason is used as an index without a check. A new value in SettingsWarning::Reason
        // needs its name at the same position in the array above, or the names shift or the index
        // runs past the end.
        seen << QStringLiteral("%1 %2=%3 -> %4")
                    .arg(QLatin1String(reasons[int(w.reason)]), w.key, value, w.used);
        // The line for the user names the entry and what takes its place.
        const QString text = texts::Messages::settingsWarning(w);
        // For a speed of 250000 the message has to contain "[ComPort] BaudRate=250000: ". The key
        // goes in as it is, which works because no key in these rows holds a control character.
        QVERIFY2(text.contains(QStringLiteral("[%1] %2=%3: ").arg(w.section, w.key, value)),
                 qPrintable(text));
        QVERIFY2(text.contains(w.used), qPrintable(text));
    }
    // Comparing whole lists also catches a warning that is missing, doubled, out of order or not
    // expected at all.
    QCOMPARE(seen, warnings);
}

// The warnings are put together by hand, in the order reason, section, key, value, used. No file
// is read, so a failure here points at the message text and not at the loader.
void TestPortSettingsFile::warningTextEscapes_data()
{
    QTest::addColumn<SettingsWarning>("warning");
    QTest::addColumn<QString>("text");

    using R = SettingsWarning::Reason;
    const QString com = QStringLiteral("ComPort");
    const QString devices = QStringLiteral("Devices");
    // The NUL is appended as a QChar, because a literal would stop at it. The 00 behind it must
    // still appear in the message.
    QTest::newRow("a NUL does not end the line, so the value is not taken for 96")
        << SettingsWarning{R::UnknownText, com, "BaudRate", QStringLiteral("96") + QChar(0) + "00",
                           "9600"}
        << "[ComPort] BaudRate=96\\000: not a known value; 9600 is used.";
    // ESC [2J is the terminal sequence that clears the screen. Only the ESC is replaced; the
    // characters behind it are printable and stay.
    QTest::newRow("an ESC cannot drive the terminal")
        << SettingsWarning{R::UnknownText, com, "Parity", "\x1b[2JO", "None"}
        << "[ComPort] Parity=\\x1b[2JO: not a known value; None is used.";
    // 0x9b lies above the ASCII range, but terminals may take it for ESC and a bracket in one
    // character. It has to be escaped like the controls below 0x20.
    QTest::newRow("a TAB, DEL and a C1 control are seen")
        << SettingsWarning{R::UnknownText, com, "StopBits",
                           QStringLiteral("1\t5\x7f") + QChar(0x9b), "1"}
        << "[ComPort] StopBits=1\\t5\\x7f\\x9b: not a known value; 1 is used.";
    // The value holds a real backslash followed by x1b. Printed as it is, it would look the same
    // as an escaped ESC; doubled, the two can be told apart.
    QTest::newRow("a backslash doubled, so that the escapes stay unambiguous")
        << SettingsWarning{R::RelativeDevicePath, devices, "COM3", "tty\\x1b", "/dev/ttyUSB2"}
        << "[Devices] COM3=tty\\\\x1b: not an absolute path; /dev/ttyUSB2 is used.";
    // The key appears twice in this message, and both places need the escape. The highest port is
    // filled in by call because it differs between platforms.
    QTest::newRow("a key is escaped wherever it is named")
        << SettingsWarning{R::NotAPortKey, devices, "COM\x01", "/dev/a", {}}
        << QStringLiteral(
               "[Devices] COM\\x01=/dev/a: COM\\x01 names no port (COM1..COM%1); the line "
               "is ignored.")
               .arg(highestComPort());
}

// Keys and values come from the file as they are: control characters in them are shown escaped,
// the rest of the line as ever.
void TestPortSettingsFile::warningTextEscapes()
{
    QFETCH(SettingsWarning, warning);
    QFETCH(QString, text);
    QCOMPARE(texts::Messages::settingsWarning(warning), text);
}

void TestPortSettingsFile::customSpeedRoundTrip()
{
    TComPort port;
    port.setBaudRate(brCustom);
    port.setCustomBaudRate(57600);
    port.setFlowControlMode(fcSoftware);
    SavePortSettings(port, path());
    // The custom speed gets its own line right after BaudRate, and that line is written only while
    // the speed is Custom.
    QCOMPARE(readFile(), newFile("[ComPort]\nPort=COM1\nBaudRate=Custom\nCustomBaudRate=57600\n"
                                 "StopBits=1\nDataBits=8\nParity=None\nFlowControl=Software\n"));

    TComPort loaded;
    LoadPortSettings(loaded, path());
    // Compares all seven values at once, so a key that is saved but not read back, or the reverse,
    // shows up here.
    QCOMPARE(stored(loaded), stored(port));

    // Back to a listed speed: the old custom line stays in the file, and loading ignores it.
    port.setBaudRate(br9600);
    // Saves over the file written above, so the result depends on what that file already held.
    SavePortSettings(port, path());
    QVERIFY(readFile().contains(newFile("CustomBaudRate=57600\n")));
    QVERIFY(readFile().contains(newFile("BaudRate=9600\n")));
    TComPort reloaded;
    // A marker value: if the load read the leftover line, 57600 would replace the 1.
    reloaded.setCustomBaudRate(1);
    LoadPortSettings(reloaded, path());
    QCOMPARE(reloaded.settings().BaudRate, br9600);
    QCOMPARE(reloaded.settings().CustomBaudRate, 1);
}

void TestPortSettingsFile::otherLinesSurviveSave()
{
    // The file has what a save could easily lose: a comment, a foreign section, an unknown key,
    // names in lower case, CR LF line ends and a last line without an end.
    QVERIFY(writeFile("; serload settings\r\n"
                      "[Devices]\r\n"
                      "COM2=/dev/serial/by-id/usb-FTDI_FT232R-if00-port0\r\n"
                      "\r\n"
                      "[comport]\r\n"
                      "port=COM3\r\n"
                      "Extra=keep me\r\n"
                      "BaudRate=9600"));
    TComPort port;
    port.setPort(QStringLiteral("COM4"));
    port.setBaudRate(br115200);
    SavePortSettings(port, path());
    // Known keys are found in any case and rewritten in place, so port= becomes Port=, while the
    // section header keeps its spelling. The last line gets the end it lacked before the missing
    // keys are added behind it, all with the file's CR LF. newFile() is not used, since an
    // existing file keeps its own line ends.
    QCOMPARE(readFile(), QByteArray("; serload settings\r\n"
                                    "[Devices]\r\n"
                                    "COM2=/dev/serial/by-id/usb-FTDI_FT232R-if00-port0\r\n"
                                    "\r\n"
                                    "[comport]\r\n"
                                    "Port=COM4\r\n"
                                    "Extra=keep me\r\n"
                                    "BaudRate=115200\r\n"
                                    "StopBits=1\r\n"
                                    "DataBits=8\r\n"
                                    "Parity=None\r\n"
                                    "FlowControl=None\r\n"));
}

void TestPortSettingsFile::devicesLineSave_data()
{
    QTest::addColumn<QString>("path"); // the COM2 line's new path; empty: the line goes
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QByteArray>("after"); // the [Devices] section as saved; empty: the save fails

    const QByteArray byId("/dev/serial/by-id/usb-FTDI_FT232R_A1-if00-port0");
    const QByteArray comments("; adapters\n[Devices]\n; the old one\nCOM1=/dev/ttyACM0\n");
    // The new line goes directly after the last key of the section, ahead of the blank line that
    // separates it from [Other].
    QTest::newRow("bind appends the line after the other keys, comments kept")
        << QString::fromLatin1(byId) << comments + "\n[Other]\nx=1\n"
        << comments + "COM2=" + byId + "\n\n[Other]\nx=1\n";
    QTest::newRow("bind replaces the port's old line in place, kept as a comment above")
        << QString::fromLatin1(byId) << comments + "COM2=/dev/ttyUSB1\nCOM3=/dev/ttyUSB2\n"
        << comments + "; kept by serload: COM2=/dev/ttyUSB1\nCOM2=" + byId +
               "\nCOM3=/dev/ttyUSB2\n";
    // The old line has no kept comment above it, so there is nothing to put back and the line
    // simply goes.
    QTest::newRow("unbind removes only that line, any spelling of the key")
        << QString() << comments + "com2 = " + byId + "\nCOM3=/dev/ttyUSB2\n"
        << comments + "COM3=/dev/ttyUSB2\n";
    QTest::newRow("unbind without a line is no error") << QString() << comments << comments;
    // The row exists only where the test can limit the size of a file, which plays the part of a
    // full disk.
    if (FileSizeLimit::kAvailable)
        QTest::newRow("disk full: the file stays exactly as it was")
            << QString::fromLatin1(byId) << comments << QByteArray();
}

// The one [Devices] line serload writes goes into the same atomic save as the port settings.
void TestPortSettingsFile::devicesLineSave()
{
    // This local variable hides the member function of the same name, which is why the calls below
    // are written this->path().
    QFETCH(QString, path);
    QFETCH(QByteArray, before);
    QFETCH(QByteArray, after);

    QVERIFY(writeFile(before));
    TComPort port;
    port.setPort(QStringLiteral("COM2"));
    // An empty path in the change asks for the port's line to be removed.
    const DevicesLineChange change{QStringLiteral("COM2"), path};
    if (after.isEmpty()) {
        // The new text is longer than the old one, as it gains a line for COM2 and a [ComPort]
        // section. A limit at the old size therefore makes the write fail.
        const FileSizeLimit limit(before.size());
        QVERIFY(limit.active());
        QVERIFY_THROWS_EXCEPTION(EComPort, SavePortSettings(port, this->path(), change));
        // Neither the device line nor the port settings may reach the file when the save fails, as
        // both go into one write.
        QCOMPARE(readFile(), before);
        return;
    }
    SavePortSettings(port, this->path(), change);
    const QByteArray saved = readFile();
    // Compared as a beginning only, because the save adds a [ComPort] section behind the text that
    // was there.
    QVERIFY2(saved.startsWith(after), saved.constData());
    QVERIFY(saved.contains("[ComPort]\nPort=COM2\n"));

    PortNameTable table;
    LoadDevicesSection(table, SettingsPath{this->path()});
    // Reads the file back through the table. The source tells a bound port from one on its
    // default, which the path alone would not do if the two were equal.
    QCOMPARE(table.pathSource(QStringLiteral("COM2")),
             path.isEmpty() ? PortPathSource::Default : PortPathSource::DevicesSection);
    if (!path.isEmpty())
        QCOMPARE(table.devicePath(QStringLiteral("COM2")), path);
}

void TestPortSettingsFile::devicesLineChange_data()
{
    QTest::addColumn<QString>("path"); // COM2's new path; empty: unbind
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QByteArray>("after");

    const QString byId = QStringLiteral("/dev/serial/by-id/usb-FTDI_A1-if00-port0");
    const QString other = QStringLiteral("/dev/serial/by-id/usb-CH340_B2-if00-port0");
    const QByteArray id = byId.toUtf8();
    const QByteArray mine("[Devices]\nCOM1=/dev/ttyACM0\nCOM2=/dev/ttyUSB5\nCOM3=/dev/ttyS0\n");
    const QByteArray kept("; kept by serload: COM2=/dev/ttyUSB5\n");
    // `mine` and `bound` are each other's opposite: binding COM2 turns the first into the second,
    // and unbinding has to give the first back byte for byte.
    const QByteArray bound =
        "[Devices]\nCOM1=/dev/ttyACM0\n" + kept + "COM2=" + id + "\nCOM3=/dev/ttyS0\n";
    QTest::newRow("bind over a hand-written line keeps it as a comment above")
        << byId << mine << bound;
    QTest::newRow("unbind puts the kept line back in its place") << QString() << bound << mine;
    // The line being replaced was written by a binding, not by the user, so it is not kept. A
    // second comment here would make unbinding restore the wrong line.
    QTest::newRow("rebind keeps the one comment, the user's")
        << other << bound << QByteArray(bound).replace(id, other.toUtf8());
    // The path is already the one wanted, so the line is left alone, with its lower case key and
    // the blanks around the equals sign.
    QTest::newRow("the same path again changes nothing, not even the spelling")
        << byId << "[Devices]\ncom2 = " + id + "\n"
        << "[Devices]\ncom2 = " + id + "\n";
    QTest::newRow("bind where there was no line adds no comment")
        << byId << QByteArray("[Devices]\nCOM1=/dev/ttyACM0\n")
        << "[Devices]\nCOM1=/dev/ttyACM0\nCOM2=" + id + "\n";
    const QByteArray keptCom3("[Devices]\n; kept by serload: COM3=/dev/ttyS0\n");
    // The comment for COM3 stands directly above the COM2 line. The port named in the comment has
    // to be compared, not just its place, and COM2 gets a comment of its own.
    QTest::newRow("a kept comment of another port is not this port's")
        << byId << keptCom3 + "COM2=/dev/ttyUSB5\n"
        << keptCom3 + kept + "COM2=" + id + "\n";
    QTest::newRow("CRLF: the comment takes the line's CRLF")
        << byId << QByteArray("[Devices]\r\nCOM2=/dev/ttyUSB5\r\n")
        << "[Devices]\r\n; kept by serload: COM2=/dev/ttyUSB5\r\nCOM2=" + id + "\r\n";
    // After the colon come one blank of the comment and the line's own two, which makes three. The
    // trailing blanks are kept as well.
    QTest::newRow("[devices] in another case: the line kept byte for byte, blanks and quotes too")
        << byId << QByteArray("[devices]\n  com2 = '/dev/ttyUSB5'  \n")
        << "[devices]\n; kept by serload:   com2 = '/dev/ttyUSB5'  \nCOM2=" + id + "\n";
    // The byte E9 followed by a line end is not valid UTF-8. Decoding the line and encoding it
    // again would put a replacement character there, so the kept line has to be copied as bytes.
    QTest::newRow("a byte that is no UTF-8 stays in the kept line")
        << byId << QByteArray("[Devices]\nCOM2=/dev/tty\xe9\n")
        << "[Devices]\n; kept by serload: COM2=/dev/tty\xe9\nCOM2=" + id + "\n";
    QTest::newRow("... and comes back with it") << QString()
                                                << QByteArray("[Devices]\n; kept by serload: "
                                                              "COM2=/dev/tty\xe9\nCOM2=x\n")
                                                << QByteArray("[Devices]\nCOM2=/dev/tty\xe9\n");
    // The comment needs a line end of its own to stay apart from the binding, while the binding,
    // now the last line, still has none.
    QTest::newRow("a last line without its end: bind")
        << byId << QByteArray("[Devices]\nCOM2=/dev/ttyUSB5")
        << "[Devices]\n" + kept + "COM2=" + id;
    QTest::newRow("a last line without its end: unbind gives the file back")
        << QString() << "[Devices]\n; kept by serload: COM2=/dev/ttyUSB5\nCOM2=" + id
        << QByteArray("[Devices]\nCOM2=/dev/ttyUSB5");
    // Only the line below the kept comment is replaced. The user's second line remains, and /dev/a
    // comes first again, which is the one that counts for a key given twice.
    QTest::newRow("unbind: a later COM2 line the user wrote stays")
        << QString() << "[Devices]\n; kept by serload: COM2=/dev/a\nCOM2=" + id + "\nCOM2=/dev/b\n"
        << QByteArray("[Devices]\nCOM2=/dev/a\nCOM2=/dev/b\n");
    // Cutting out the COM2 line alone would put the CR of the COM1 line next to the LF of the
    // blank line. The pair would read as one CR LF and the blank line would be gone. An LF is
    // added, so that CR LF ends the first line and the second LF is still a line of its own.
    QTest::newRow("unbind in a mixed file: a CR line and a blank LF line stay two lines")
        << QString() << "[Devices]\rCOM1=/dev/a\rCOM2=" + id + "\n\n[X]\r"
        << QByteArray("[Devices]\rCOM1=/dev/a\r\n\n[X]\r");
    // Encodes a text as little-endian UTF-16 with its byte order mark, low byte first, so that the
    // expected result can be compared as bytes.
    const auto utf16 = [](const QByteArray &text) {
        QByteArray bytes("\xFF\xFE");
        for (const QChar c : QString::fromUtf8(text)) {
            bytes += char(c.unicode() & 0xFF);
            bytes += char(c.unicode() >> 8);
        }
        return bytes;
    };
    // Both the added comment and its line end have to be in the file's encoding; a CR in
    // single-byte form would shift all the characters behind it by half a unit.
    QTest::newRow("UTF-16 with CR-only ends: the comment in UTF-16, with a CR")
        << byId << utf16("[Devices]\rCOM2=/dev/ttyUSB5\r")
        << utf16("[Devices]\r; kept by serload: COM2=/dev/ttyUSB5\rCOM2=" + id + "\r");
}

// Binding an adapter never loses the line the user wrote for that port: it stays as a comment
// above the binding, and unbinding puts it back.
void TestPortSettingsFile::devicesLineChange()
{
    QFETCH(QString, path);
    QFETCH(QByteArray, before);
    QFETCH(QByteArray, after);

    // Works on an IniFile in memory, without saving, so the comparison covers the change to the
    // lines and nothing a save would add.
    IniFile ini;
    ini.setContents(before);
    // The result is true for the row that changes nothing, too: it reports that the wanted state
    // holds, not that the text was edited.
    QVERIFY(applyDevicesLineChange(ini, {QStringLiteral("COM2"), path}));
    QCOMPARE(ini.contents(), after);
    // Looks the new path up as a reader would, which also covers the rows with [devices] in lower
    // case and with UTF-16.
    if (!path.isEmpty())
        QCOMPARE(ini.value(QStringLiteral("Devices"), QStringLiteral("COM2")), path);
}

void TestPortSettingsFile::failedSave_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("hint"); // $D: the test's folder

    if (FileSizeLimit::kAvailable)
        QTest::newRow("disk full while writing")
            << "full"
            << "Cannot write $D/Settings.ini: File too large. Check the free space and the disk; "
               "the old file stays as it was.";
    // A save reads the old file first, so that its other lines survive. A folder in its place
    // fails at that reading, hence the same text as for a failed load.
    QTest::newRow("existing file unreadable: the load's reason")
        << "folder"
        << "$D/Settings.ini is a folder, not a file. Move it away, so that the settings file can "
           "take its place.";
    QTest::newRow("a file where the folder should be: cannot create the folder")
        << "file in the way"
        << "Cannot create the folder $D/file: Not a directory. Create it, or make the folder above "
           "it writable for your user; the settings stay as they were.";
    if (permissionsStopUs()) { // root writes wherever the permissions say
        QTest::newRow("folder not writable") << "read-only folder"
                                             << "The folder $D is not writable: Permission denied. "
                                                "Make the folder writable for your "
                                                "user; the settings stay as they were.";
        QTest::newRow("file made read-only") << "read-only file"
                                             << "$D/Settings.ini is read-only. Make it writable "
                                                "(chmod u+w) to keep new settings; it "
                                                "stays as it was.";
    }
}

void TestPortSettingsFile::failedSave()
{
    QFETCH(QString, kind);
    QFETCH(QString, hint);

    // The port saved below has its default name and 115200, so a write that got through would
    // change this text.
    const QByteArray old("[ComPort]\nPort=COM3\n");
    QString target = path();
    if (kind == "folder") {
        QVERIFY(QDir(m_dir->path()).mkdir(QStringLiteral("Settings.ini")));
    } else if (kind == "file in the way") {
        // The target lies under "file", which is a plain file. The folder the save needs can
        // therefore not be created.
        target = m_dir->filePath(QStringLiteral("file/Settings.ini"));
        QVERIFY(writeFile(old, m_dir->filePath(QStringLiteral("file"))));
    } else {
        QVERIFY(writeFile(old));
    }
    const auto entries = [this] {
        // Hidden entries are included, since a temporary file may well have a name that starts
        // with a dot.
        return QDir(m_dir->path())
            .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    };
    const QStringList entriesBefore = entries();

    TComPort port;
    port.setBaudRate(br115200);
    const ComPortSettings before = port.settings();
    try {
        if (kind == "full") {
            // Even the shortest save is longer than the old text, which gets new keys added, so
            // this limit makes the write fail part way.
            const FileSizeLimit limit(old.size());
            QVERIFY(limit.active());
            SavePortSettings(port, target);
        } else if (kind == "read-only folder") {
            QVERIFY(QFile::setPermissions(m_dir->path(), QFile::ReadOwner | QFile::ExeOwner));
            // Gives the write permission back on any way out of this block, including the expected
            // exception. Without it QTemporaryDir could not delete what is in the folder.
            const auto writable = qScopeGuard([this] {
                QFile::setPermissions(m_dir->path(),
                                      QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
            });
            SavePortSettings(port, target);
        } else {
            if (kind == "read-only file")
                QVERIFY(QFile::setPermissions(target, QFile::ReadOwner));
            SavePortSettings(port, target);
        }
        // Reached only when nothing was thrown. QFAIL records the failure and returns, so the
        // checks below are not run on a save that went through.
        QFAIL("SavePortSettings did not throw");
    } catch (const EComPort &e) {
        QCOMPARE(e.number(), int(CError_StoreFailed));
        // The number of the system error is not passed on as osError(); its reason is part of the
        // hint.
        QCOMPARE(e.osError(), -1);
        QCOMPARE(e.message(), QStringLiteral("Failed to store settings"));
        QCOMPARE(texts::Messages::hint(e.hint()),
                 QString(hint).replace(QStringLiteral("$D"), m_dir->path()));
    }
    // For "file in the way" nothing was ever written at path(), so readFile() gives an empty
    // result there. In the remaining cases the old text must be back in full.
    if (kind == "folder")
        QVERIFY(QFileInfo(target).isDir());
    else
        QCOMPARE(readFile(), kind == "file in the way" ? QByteArray() : old); // not even a key
    QCOMPARE(entries(), entriesBefore); // no temporary file left behind
    // A failed save must not change the port it was asked to store.
    QVERIFY(port.settings() == before);
}

void TestPortSettingsFile::loadFailures_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("hint"); // $P: Settings.ini, $D: the test's folder

    QTest::newRow("a folder where the file should be")
        << "folder"
        << "$P is a folder, not a file. Move it away, so that the settings file can take its "
           "place.";
    // 262144 is 256 times 1024. The test makes the file one byte longer than the cap, so the row
    // checks the limit itself.
    QTest::newRow("larger than the cap")
        << "huge"
        << "$P is larger than 262144 bytes, too large for a settings file. A settings file holds a "
           "few hundred bytes: move this one away and set the port again.";
#ifdef Q_OS_UNIX
    // Opening a fifo for reading waits until some process opens it for writing. The type of the
    // file has to be checked before it is opened, or the load would hang.
    QTest::newRow("a fifo is no regular file, and is not opened")
        << "fifo"
        << "$P is not a regular file. Move it away, so that the settings file can take its place.";
    QTest::newRow("a loop of links: the system's reason")
        << "loop"
        << "$P cannot be read: Too many levels of symbolic links. Check that your user may read it "
           "and that its disk is readable.";
#endif
    // The defaults file is read when the settings file does not exist, so an error in it must be
    // reported under its own path.
    QTest::newRow("defaults file unreadable while there is no file: names the defaults")
        << "defaults folder"
        << "$D/defaults.ini is a folder, not a file. Move it away, so that the settings file can "
           "take its place.";
    if (permissionsStopUs()) // root reads whatever the permissions say
        QTest::newRow("no read permission") << "unreadable"
                                            << "$P cannot be read: Permission denied. Check that "
                                               "your user may read it and that its disk is "
                                               "readable.";
}

void TestPortSettingsFile::loadFailures()
{
    QFETCH(QString, kind);
    QFETCH(QString, hint);

    // Converting the path leaves defaultsPath for the one kind below that sets it.
    SettingsPath where(path());
    const QByteArray file("[ComPort]\nBaudRate=115200\n");
    if (kind == "folder") {
        QVERIFY(QDir(m_dir->path()).mkdir(QStringLiteral("Settings.ini")));
    } else if (kind == "huge") {
        QVERIFY(writeFile(file));
        // The file starts with valid settings and is only made longer, so its size is the reason
        // it is refused, not its text.
        QVERIFY(QFile::resize(path(), IniFile::kMaxFileSize + 1));
#ifdef Q_OS_UNIX
    } else if (kind == "fifo") {
        QCOMPARE(::mkfifo(QFile::encodeName(path()).constData(), 0600), 0);
#endif
    } else if (kind == "loop") {
        // The link points at itself, the shortest possible loop.
        QVERIFY(QFile::link(path(), path()));
    } else if (kind == "defaults folder") {
        where.defaultsPath = m_dir->filePath(QStringLiteral("defaults.ini"));
        QVERIFY(QDir(m_dir->path()).mkdir(QStringLiteral("defaults.ini")));
    } else {
        QVERIFY(writeFile(file));
        // Leaves write permission only: the file exists and can still be deleted, but not read.
        QVERIFY(QFile::setPermissions(path(), QFile::WriteOwner));
    }

    TComPort port;
    // 2400 is neither the default 9600 nor the 115200 in the file, so the last check can tell a
    // value left alone from one that was reset or loaded.
    port.setBaudRate(br2400);
    try {
        LoadPortSettings(port, where);
        QFAIL("LoadPortSettings did not throw");
    } catch (const EComPort &e) {
        QCOMPARE(e.number(), int(CError_LoadFailed));
        QCOMPARE(e.osError(), -1);
        QCOMPARE(e.message(), QStringLiteral("Failed to load settings"));
        QCOMPARE(texts::Messages::hint(e.hint()),
                 QString(hint)
                     .replace(QStringLiteral("$P"), path())
                     .replace(QStringLiteral("$D"), m_dir->path()));
    }
    // A load that throws must not leave an update group open on the port; later changes would
    // otherwise be held back.
    QCOMPARE(port.updateCount(), 0);
    QCOMPARE(port.settings().BaudRate, br2400);
}

void TestPortSettingsFile::loadOnOpenPort()
{
    QVERIFY(writeFile("[ComPort]\nPort=COM5\nBaudRate=115200\nParity=Odd\nFlowControl=Hardware\n"));
    FakePort f;
    f.port.Open();
    // Empties the log of the calls made by Open(), so that the next take() returns what the load
    // alone caused.
    f.log->take();

    // The log below has one line and one timeouts entry although speed, parity and flow control
    // all change: they are held back while the group is open and applied together.
    LoadPortSettings(f.port, path());
    // Reopened at once under the new name; settings applied once, when the load ends.
    QCOMPARE(f.log->take(), QStringLiteral("close,open:COM5,buffers,line,timeouts"));
    QVERIFY(f.port.Connected());
    // The second 9600 is the custom speed, untouched because the file names a listed speed. Stop
    // and data bits are missing from the file and stay at 1 and 8.
    QCOMPARE(stored(f.port), QStringLiteral("COM5 115200 9600 1 8 Odd Hardware"));
}

void TestPortSettingsFile::failedReopenOnLoadEndsGroup()
{
    QVERIFY(writeFile("[ComPort]\nPort=COM5\nBaudRate=115200\n"));
    FakePort f;
    f.port.Open();
    // Set after the port was opened, so that the first open works and the reopening under the new
    // name is the one that fails.
    f.log->failing = {"open"};
    f.log->take();

    try {
        LoadPortSettings(f.port, path());
        QFAIL("LoadPortSettings did not throw");
    } catch (const EComPort &e) {
        QCOMPARE(e.number(), int(CError_LoadFailed)); // replaces the open error
    }
    // Nothing follows the failed open: the buffers, line and timeouts steps of a good load are not
    // tried on a closed port.
    QCOMPARE(f.log->take(), QStringLiteral("close,open:COM5"));
    QCOMPARE(f.port.updateCount(), 0);
    QVERIFY(!f.port.Connected());
    QCOMPARE(f.port.Port(), QStringLiteral("COM5")); // set before the failure, stays set
    // The port name is set before the speed, and its failure ends the load. The 115200 in the file
    // is therefore never taken and the default stays.
    QCOMPARE(f.port.settings().BaudRate, br9600);
}

QTEST_GUILESS_MAIN(TestPortSettingsFile)
#include "tst_portsettingsfile.moc"
