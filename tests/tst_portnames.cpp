// COM names to device paths: the default table, [Devices] overrides from the settings file, the
// in-memory overrides, and discovery against a folder of links to a pseudo-terminal standing in
// for the devices.

#include "ptyfixture.h"
#include "serial/portnames.h"
#include "settings/inifile.h"
#include "settings/portsettingsfile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

// A slot ending in _data fills a table, and the slot of the same name then runs once for each of
// its rows. The tests build their own PortNameTable on the stack, so no entry or override carries
// over from one test or row to the next.
class TestPortNames : public QObject {
    Q_OBJECT

private slots:
    void defaultTable_data();
    void defaultTable();
    void devicesSection_data();
    void devicesSection();
    void devicesSectionFromFile();
    void overridesWinAndFallBack();
    void discoveryListsExistingDevicesInComOrder();
    void boundAdapterListedOnceUnderItsName();
};

void TestPortNames::defaultTable_data()
{
    // QFETCH in defaultTable() finds a column by this name and type, so the strings here and the
    // variable names there have to agree.
    QTest::addColumn<QString>("portName");
    QTest::addColumn<QString>("path");

    QTest::newRow("COM1 is the first USB adapter")
        << QStringLiteral("COM1") << QStringLiteral("/dev/ttyUSB0");
    QTest::newRow("COM8 last USB adapter")
        << QStringLiteral("COM8") << QStringLiteral("/dev/ttyUSB7");
    // The rows sit on the edges of the three ranges: COM1 to COM8 count from ttyUSB0, COM9 to
    // COM12 from ttyACM0, COM13 to COM16 from ttyS0. COM9 is thus 9 - 9 = 0 in the second range.
    QTest::newRow("COM9 first CDC-ACM, not ttyUSB8")
        << QStringLiteral("COM9") << QStringLiteral("/dev/ttyACM0");
    QTest::newRow("COM12 last CDC-ACM")
        << QStringLiteral("COM12") << QStringLiteral("/dev/ttyACM3");
    QTest::newRow("COM13 first UART, not ttyACM4")
        << QStringLiteral("COM13") << QStringLiteral("/dev/ttyS0");
    QTest::newRow("COM16 last UART") << QStringLiteral("COM16") << QStringLiteral("/dev/ttyS3");
    QTest::newRow("lower case goes through the port name rule")
        << QStringLiteral("com10") << QStringLiteral("/dev/ttyACM1");
    // A lookup with a name out of range ends at COM1. Keys in the [Devices] section are treated
    // differently: there COM17 is dropped, as devicesSection_data() checks.
    QTest::newRow("COM17 is COM1 by the port name rule")
        << QStringLiteral("COM17") << QStringLiteral("/dev/ttyUSB0");
}

void TestPortNames::defaultTable()
{
    QFETCH(QString, portName);
    QFETCH(QString, path);
    // The table is a fresh temporary with neither file entries nor overrides, so the answer can
    // come from the defaults alone.
    QCOMPARE(PortNameTable().devicePath(portName), path);
}

void TestPortNames::devicesSection_data()
{
    QTest::addColumn<QString>("portName");
    QTest::addColumn<QString>("path");

    QTest::newRow("by-id link overrides COM2")
        << QStringLiteral("COM2") << QStringLiteral("/dev/serial/by-id/usb-FTDI_A1");
    // The line in the file reads "  com10 = /dev/ttyACM9". The default for COM10 is /dev/ttyACM1,
    // so the 9 shows that the line was found.
    QTest::newRow("key case and blanks do not matter")
        << QStringLiteral("COM10") << QStringLiteral("/dev/ttyACM9");
    // COM3=ttyUSB9 has no leading slash, so COM3 keeps its default, 3 - 1 = 2.
    QTest::newRow("relative path ignored")
        << QStringLiteral("COM3") << QStringLiteral("/dev/ttyUSB2");
    QTest::newRow("empty value ignored")
        << QStringLiteral("COM4") << QStringLiteral("/dev/ttyUSB3");
    QTest::newRow("first occurrence of a key counts")
        << QStringLiteral("COM5") << QStringLiteral("/dev/first");
    // COM17, COM0, COMX and a bare COM must not fall to COM1 through the port name rule.
    QTest::newRow("keys outside COM1..COM16 ignored")
        << QStringLiteral("COM1") << QStringLiteral("/dev/ttyUSB0");
    // COM6=/dev/wrong stands under [ComPort], so COM6 keeps its default path.
    QTest::newRow("ComPort section not read")
        << QStringLiteral("COM6") << QStringLiteral("/dev/ttyUSB5");
}

void TestPortNames::devicesSection()
{
    QFETCH(QString, portName);
    QFETCH(QString, path);

    IniFile ini;
    // The rows share this one text, so a row also shows that the lines for other ports do not
    // disturb its own.
    ini.setContents("[ComPort]\r\nPort=COM2\r\nCOM6=/dev/wrong\r\n"
                    "[Devices]\r\n"
                    "COM2=/dev/serial/by-id/usb-FTDI_A1\r\n"
                    "  com10 = /dev/ttyACM9\r\n"
                    "COM3=ttyUSB9\r\n"
                    "COM4=\r\n"
                    "COM5=/dev/first\r\nCOM5=/dev/second\r\n"
                    "COM17=/dev/a\r\nCOM0=/dev/b\r\nCOMX=/dev/c\r\nCOM=/dev/d\r\nCOM-1=/dev/e\r\n");
    PortNameTable table;
    LoadDevicesSection(table, ini);
    QCOMPARE(table.devicePath(portName), path);
}

// Loading again replaces the earlier entries; a file that is gone leaves none.
void TestPortNames::devicesSectionFromFile()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Settings.ini"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("[Devices]\nCOM7=/dev/ttyUSB0\n");
    // Closing flushes the buffered text to disk; the load below opens the file by its path.
    file.close();

    PortNameTable table;
    LoadDevicesSection(table, path);
    // The default for COM7 is /dev/ttyUSB6, so ttyUSB0 must come from the file.
    QCOMPARE(table.devicePath(QStringLiteral("COM7")), QStringLiteral("/dev/ttyUSB0"));

    QVERIFY(QFile::remove(path));
    // The same table is used again, still holding the entry for COM7. The missing file has to
    // clear it, which brings back the default ttyUSB6.
    LoadDevicesSection(table, path);
    QCOMPARE(table.devicePath(QStringLiteral("COM7")), QStringLiteral("/dev/ttyUSB6"));
}

// The order of precedence is override, then file entry, then default. COM2 has all three and COM3
// has no file entry, so taking overrides away leads them to different places.
void TestPortNames::overridesWinAndFallBack()
{
    IniFile ini;
    ini.setContents("[Devices]\nCOM2=/dev/from-file\n");
    PortNameTable table;
    LoadDevicesSection(table, ini);

    // Set in lower case and looked up as COM2: overrides go by port name, not by spelling.
    table.setOverride(QStringLiteral("com2"), QStringLiteral("/dev/pts/7"));
    table.setOverride(QStringLiteral("COM3"), QStringLiteral("/dev/pts/8"));
    QCOMPARE(table.devicePath(QStringLiteral("COM2")), QStringLiteral("/dev/pts/7"));
    QCOMPARE(table.devicePath(QStringLiteral("COM3")), QStringLiteral("/dev/pts/8"));

    // An empty path removes the override of this one port and uncovers the file entry below it;
    // the one for COM3 stays until clearOverrides().
    table.setOverride(QStringLiteral("COM2"), QString());
    QCOMPARE(table.devicePath(QStringLiteral("COM2")), QStringLiteral("/dev/from-file"));
    table.clearOverrides();
    QCOMPARE(table.devicePath(QStringLiteral("COM3")), QStringLiteral("/dev/ttyUSB2"));
}

void TestPortNames::discoveryListsExistingDevicesInComOrder()
{
    QTemporaryDir root;
    Pty pty;
    QVERIFY(pty.isValid());
    // ttyUSB9 is a working link too, but the default USB names end at ttyUSB7, so no COM name
    // leads to it and it must not show up.
    for (const char *name : {"ttyS3", "ttyACM0", "ttyUSB1", "ttyUSB9"})
        QVERIFY(QFile::link(pty.slavePath(), root.filePath(QLatin1String(name))));
    // A file where a device belongs is no terminal: not listed.
    QFile plain(root.filePath(QStringLiteral("ttyUSB3")));
    QVERIFY(plain.open(QIODevice::WriteOnly));
    QVERIFY(QFile::link(root.filePath(QStringLiteral("ttyUSB1")),
                        root.filePath(QStringLiteral("by-id-adapter"))));
    // The target "unplugged" does not exist, so this link dangles, like a by-id link whose adapter
    // is gone.
    QVERIFY(QFile::link(root.filePath(QStringLiteral("unplugged")),
                        root.filePath(QStringLiteral("by-id-gone"))));

    PortNameTable table;
    // The default names are now looked up in this folder instead of /dev; the overrides below are
    // full paths already.
    table.setDeviceRoot(root.path());
    table.setOverride(QStringLiteral("COM5"), root.filePath(QStringLiteral("by-id-adapter")));
    table.setOverride(QStringLiteral("COM6"), root.filePath(QStringLiteral("by-id-gone")));
    // Overriding an existing default away hides it.
    table.setOverride(QStringLiteral("COM9"), root.filePath(QStringLiteral("nothing-here")));

    QStringList names;
    QStringList paths;
    const QList<PortInfo> ports = table.discover();
    for (const PortInfo &port : ports) {
        names << port.portName;
        // devicePath is the path the table holds for the port, before links are followed;
        // port.device is where it ends.
        paths << QDir(root.path()).relativeFilePath(port.devicePath);
        QVERIFY(port.present);
        QCOMPARE(port.device, pty.slavePath());
        // A pseudo-terminal is unknown to QSerialPortInfo.
        QVERIFY(port.description.isEmpty() && !port.hasUsbIds && port.usbIds().isEmpty());
    }
    // COM2 is ttyUSB1, COM5 the overridden link and COM16 is ttyS3. All three end at the same pty
    // and are still listed. COM4 (a plain file), COM6 (dangling) and COM9 (overridden away) are
    // left out.
    QCOMPARE(names, (QStringList{"COM2", "COM5", "COM16"}));
    QCOMPARE(paths, (QStringList{"ttyUSB1", "by-id-adapter", "ttyS3"}));

    // Both ids are padded to four hexadecimal digits: 0x0403 gives "0403", not "403".
    PortInfo ftdi;
    ftdi.hasUsbIds = true;
    ftdi.vendorId = 0x0403;
    ftdi.productId = 0x6001;
    QCOMPARE(ftdi.usbIds(), QStringLiteral("0403:6001"));
}

// COM3 is bound to the adapter by its by-id link; the adapter sits in the socket COM1 leads to by
// default. Discovery names it once, as COM3.
void TestPortNames::boundAdapterListedOnceUnderItsName()
{
    Pty pty;
    QVERIFY(pty.isValid());
    QTemporaryDir dir;
    const QDir root(dir.path());
    QVERIFY(root.mkpath(QStringLiteral("serial/by-id")));
    QVERIFY(QFile::link(pty.slavePath(), root.filePath(QStringLiteral("ttyUSB0"))));
    const QString byId = root.filePath(QStringLiteral("serial/by-id/usb-FTDI_A1-if00-port0"));
    // This makes a chain: the by-id link leads to ttyUSB0, which leads to the pty. Both names
    // therefore end at one device.
    QVERIFY(QFile::link(root.filePath(QStringLiteral("ttyUSB0")), byId));

    PortNameTable table;
    table.setDeviceRoot(dir.path());
    QStringList names;
    for (const PortInfo &port : table.discover())
        names << port.portName;
    // Without an entry for it the by-id link is no port of its own; the device is found through
    // ttyUSB0 as COM1.
    QCOMPARE(names, QStringList{"COM1"});

    // This binds COM3 as a line in [Devices] would. COM1 still leads to the same device by default
    // but gives way to the bound name, and byIdLink carries the link.
    table.setFileEntries({{QStringLiteral("COM3"), byId}});
    names.clear();
    for (const PortInfo &port : table.discover())
        names << port.portName + u'=' + port.byIdLink;
    QCOMPARE(names, QStringList{"COM3=" + byId});
}

QTEST_GUILESS_MAIN(TestPortNames)
#include "tst_portnames.moc"
