// Windows' port list from what the registry and SetupAPI say, on data recorded from real
// machines: Wine's SetupAPI lists nothing and its list never changes, so this is where the parsing
// and the list are tried.

#include "serial/winports.h"

#include <QTest>

using namespace winports;

class TestWinPorts : public QObject {
    Q_OBJECT
private slots:
    void instanceIds_data();
    void instanceIds();
    void comNames_data();
    void comNames();
    void list();
    void plugAndUnplug();
};

void TestWinPorts::instanceIds_data()
{
    QTest::addColumn<QString>("id");
    QTest::addColumn<bool>("usb");
    QTest::addColumn<QString>("ids"); // vendor:product
    QTest::addColumn<QString>("serial");

    QTest::newRow("CDC-ACM with a serial number")
        << R"(USB\VID_0403&PID_6001\A12345)" << true << "0403:6001" << "A12345";
    QTest::newRow("lower-case hex and bus")
        << R"(usb\vid_10c4&pid_ea60\0001)" << true << "10c4:ea60" << "0001";
    QTest::newRow("no serial number: Windows' made-up instance is not taken for one")
        << R"(USB\VID_1A86&PID_7523\5&2C0A7B2&0&2)" << true << "1a86:7523" << "";
    QTest::newRow("composite interface: ids kept, no serial of its own")
        << R"(USB\VID_2341&PID_8036&MI_00\6&3A1B2C3&0&0000)" << true << "2341:8036" << "";
    QTest::newRow("FTDI's own bus: the channel letter is no part of the serial")
        << R"(FTDIBUS\VID_0403+PID_6001+A700EGFDA\0000)" << true << "0403:6001" << "A700EGFD";
    QTest::newRow("a UART on the board: no USB ids") << R"(ACPI\PNP0501\1)" << false << "" << "";
    QTest::newRow("a truncated id is refused, not half read")
        << R"(USB\VID_0403&PID_60)" << false << "" << "";
    QTest::newRow("empty") << "" << false << "" << "";
}

void TestWinPorts::instanceIds()
{
    QFETCH(QString, id);
    QFETCH(bool, usb);
    QFETCH(QString, ids);
    QFETCH(QString, serial);
    const std::optional<UsbIds> parsed = parseInstanceId(id);
    QCOMPARE(parsed.has_value(), usb);
    if (!parsed)
        return;
    QCOMPARE(QStringLiteral("%1:%2")
                 .arg(parsed->vendorId, 4, 16, QLatin1Char('0'))
                 .arg(parsed->productId, 4, 16, QLatin1Char('0')),
             ids);
    QCOMPARE(parsed->serialNumber, serial);
}

void TestWinPorts::comNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("number"); // 0: no port

    QTest::newRow("COM1") << "COM1" << 1;
    QTest::newRow("COM23 keeps its number (never COM1)") << "COM23" << 23;
    QTest::newRow("COM256, the highest") << "com256" << 256;
    QTest::newRow("COM257 is beyond the range, not folded") << "COM257" << 0;
    QTest::newRow("COM0") << "COM0" << 0;
    QTest::newRow("a leading zero is no COM name") << "COM07" << 0;
    QTest::newRow("a device path") << R"(\\.\COM3)" << 0;
    QTest::newRow("COMX") << "COMX" << 0;
}

void TestWinPorts::comNames()
{
    QFETCH(QString, name);
    QFETCH(int, number);
    QCOMPARE(comNumber(name, 256).value_or(0), number);
}

// A machine with an on-board UART, an FTDI adapter on COM23 and a CH340 whose record is missing;
// a record left behind by an adapter that is gone does not make its port present.
void TestWinPorts::list()
{
    const QList<RegistryPort> registry{{R"(\Device\Serial0)", "COM1"},
                                       {R"(\Device\VCP0)", "COM23"},
                                       {R"(\Device\Serial2)", "COM7"},
                                       {R"(\Device\Odd)", "LPT1"}};
    const QList<DeviceRecord> devices{
        {"COM1", "Communications Port (COM1)", "(Standard port types)", R"(ACPI\PNP0501\1)"},
        {"COM23", "USB Serial Port (COM23)", "FTDI", R"(FTDIBUS\VID_0403+PID_6001+A12345A\0000)"},
        {"COM9", "USB-SERIAL CH340 (COM9)", "wch.cn", R"(USB\VID_1A86&PID_7523\5&1&0&1)"}};
    const QList<PortInfo> ports = portList(registry, devices, 256);
    QCOMPARE(ports.size(), 256);

    const PortInfo &com1 = ports.at(0);
    QVERIFY(com1.present);
    QCOMPARE(com1.devicePath, QStringLiteral(R"(\\.\COM1)"));
    QCOMPARE(com1.description, QStringLiteral("Communications Port"));
    QVERIFY(!com1.hasUsbIds);

    const PortInfo &com23 = ports.at(22);
    QVERIFY(com23.present);
    QCOMPARE(com23.portName, QStringLiteral("COM23"));
    QCOMPARE(com23.devicePath, QStringLiteral(R"(\\.\COM23)"));
    QCOMPARE(com23.description, QStringLiteral("USB Serial Port"));
    QCOMPARE(com23.manufacturer, QStringLiteral("FTDI"));
    QCOMPARE(com23.usbIds(), QStringLiteral("0403:6001"));
    QCOMPARE(com23.serialNumber, QStringLiteral("A12345"));

    QVERIFY(ports.at(6).present); // listed, but nothing describes it
    QVERIFY(ports.at(6).description.isEmpty());
    QVERIFY(!ports.at(8).present); // a record alone is no port
    QCOMPARE(ports.at(8).absence.kind, PortAbsence::Kind::Missing);
    QVERIFY(!ports.at(1).present);
}

// Two recorded states of the registry, before and after an adapter was plugged in and another
// pulled out: exactly those two ports change.
void TestWinPorts::plugAndUnplug()
{
    const QList<RegistryPort> before{{R"(\Device\Serial0)", "COM1"}, {R"(\Device\VCP0)", "COM5"}};
    const QList<RegistryPort> after{{R"(\Device\Serial0)", "COM1"},
                                    {R"(\Device\Silabser0)", "COM17"}};
    const QList<PortInfo> a = portList(before, {}, 256);
    const QList<PortInfo> b = portList(after, {}, 256);
    QStringList changed;
    for (int i = 0; i < a.size(); ++i)
        if (a[i].present != b[i].present)
            changed << b[i].portName + (b[i].present ? QStringLiteral("+") : QStringLiteral("-"));
    QCOMPARE(changed, (QStringList{"COM5-", "COM17+"}));
}

QTEST_GUILESS_MAIN(TestWinPorts)
#include "tst_winports.moc"
