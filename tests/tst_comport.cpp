/*
 * Tests the serial port class and its helpers: error texts, the text forms of the settings, port
 * name folding, flow control modes, and when a setting reaches the device. The port tests drive a
 * real TComPort over a fake device that logs its calls, so a test acts on the port and then
 * compares the log as one string such as "open:COM1,buffers,line,timeouts". Taking the log also
 * empties it, so each comparison covers just the calls since the last one, and a bare take drops
 * calls that don't matter. Naming a step in the log's failing set makes that step fail, which is
 * how refused opens, closes and applies are staged.
 */
#include "fakeserialdevice.h"
#include "serial/comport.h"

#include <QRegularExpression>
#include <QTest>
#include <functional>

using PortAction = std::function<void(TComPort &)>;
// Lets a std::function travel through a QTest data column: addColumn and QFETCH store values in a
// QVariant, which needs the type declared as a metatype.
Q_DECLARE_METATYPE(PortAction)

class TestComPort : public QObject {
    Q_OBJECT

private slots:
    // Qt Test runs each private slot as a test. A slot ending in _data is not a test itself: it
    // fills the table first, and the slot of the same name without the suffix then runs once per
    // row.
    void errorMessages_data();
    void errorMessages();
    void errorNumbersCarryingCode();

    void enumTexts();
    void parseTexts_data();
    void parseTexts();

    void portNames_data();
    void portNames();

    void flowModeRead_data();
    void flowModeRead();
    void flowModeWrite_data();
    void flowModeWrite();

    void changeAppliesToOpenPort_data();
    void changeAppliesToOpenPort();
    void nestedGroupsApplyOnceAtOuterEnd();
    void endUpdateWithoutBegin();
    void setPortReopens();
    void setPortInsideGroup();
    void failedApplyOnOpenClosesDevice_data();
    void failedApplyOnOpenClosesDevice();
    void failedOpenAndClose();
    void destructorClosesOpenPort();
    void releaseAfterRefusedClose();
};

void TestComPort::errorMessages_data()
{
    QTest::addColumn<int>("number");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("message");

    QTest::newRow("open failure carries the code")
        << 1 << 2 << "Unable to open com port (win error code: 2)";
    QTest::newRow("last code-carrying number")
        << 15 << 1234 << "EnumPorts function failed (win error code: 1234)";
    // The code is kept but not shown: osError() must still return 87 although the message has no
    // code in it.
    QTest::newRow("code-less number ignores a given code") << 4 << 87 << "Invalid Async parameter";
    QTest::newRow("store failure has no code") << 16 << -1 << "Failed to store settings";
    QTest::newRow("load failure has no code") << 17 << -1 << "Failed to load settings";
    QTest::newRow("highest number") << 21 << -1 << "WaitForEvent method failed";
    // The number alone decides whether a code is printed. Error 7 is a code-carrying one, so even
    // the placeholder -1 appears in its text.
    QTest::newRow("code-carrying error without a code")
        << 7 << -1 << "SetCommState function failed (win error code: -1)";
}

void TestComPort::errorMessages()
{
    QFETCH(int, number);
    QFETCH(int, code);
    QFETCH(QString, message);

    // The hint's content has no bearing on the message. It is there to show that the error hands
    // back the same hint it was built with.
    const PortHint hint =
        PortHint::withPath(PortHint::Kind::NoPermission, QStringLiteral("/dev/x"));
    const EComPort error(number, code, hint);
    QCOMPARE(error.number(), number);
    QCOMPARE(error.osError(), code);
    QCOMPARE(error.message(), message);
    QCOMPARE(QString::fromUtf8(error.what()), message);
    QVERIFY(error.hint() == hint);
}

void TestComPort::errorNumbersCarryingCode()
{
    QList<int> carrying;
    // Runs one number past each end of the table, 0 and 22, so that numbers outside 1 to 21 are
    // shown to give an empty text instead of reading beyond the table.
    for (int n = 0; n <= 22; ++n) {
        if (EComPort::carriesCode(n))
            carrying.append(n);
        QCOMPARE(EComPort::tableText(n).isEmpty(), n < 1 || n > 21);
    }
    // The whole list is compared, so a number that starts or stops carrying a code fails here.
    // Outside numbers 0 and 22 must not carry one either.
    QCOMPARE(carrying, (QList<int>{1, 2, 3, 5, 7, 8, 9, 10, 11, 15}));
}

void TestComPort::enumTexts()
{
    // The setup dialog lists these in this order, and the settings file stores them.
    QCOMPARE(BaudRateTexts(),
             (QStringList{"Custom", "110", "300", "600", "1200", "2400", "4800", "9600", "14400",
                          "19200", "38400", "56000", "57600", "115200", "128000", "256000"}));
    QCOMPARE(DataBitsTexts(), (QStringList{"5", "6", "7", "8"}));
    QCOMPARE(StopBitsTexts(), (QStringList{"1", "1.5", "2"}));
    QCOMPARE(ParityTexts(), (QStringList{"None", "Odd", "Even", "Mark", "Space"}));
    QCOMPARE(FlowControlTexts(), (QStringList{"Hardware", "Software", "None", "Custom"}));

    // Each value's text, its parse and its speed agree with its place in the list.
    for (int i = 0; i < BaudRateTexts().size(); ++i) {
        // The cast ties the enum's numeric values to the list positions, so inserting or
        // reordering an enumerator without the list breaks this loop. For example, position 1 is
        // "110" and must give the speed 110, while position 0 is Custom, which has no speed of its
        // own and gives 0.
        const auto rate = TBaudRate(i);
        QCOMPARE(StrToBaudRate(BaudRateToStr(rate)), rate);
        QCOMPARE(BaudRateValue(rate), i == 0 ? 0 : BaudRateTexts().at(i).toInt());
    }
    for (int i = 0; i < 4; ++i)
        QCOMPARE(StrToDataBits(DataBitsToStr(TDataBits(i))), TDataBits(i));
    for (int i = 0; i < 3; ++i)
        QCOMPARE(StrToStopBits(StopBitsToStr(TStopBits(i))), TStopBits(i));
    for (int i = 0; i < 5; ++i)
        QCOMPARE(StrToParity(ParityToStr(TParityBits(i))), TParityBits(i));
    for (int i = 0; i < 4; ++i)
        QCOMPARE(StrToFlowControl(FlowControlToStr(TFlowControl(i))), TFlowControl(i));

    ComPortSettings settings;
    // Fresh settings run at 9600. Once BaudRate is brCustom, the speed comes from CustomBaudRate
    // instead.
    QCOMPARE(settings.lineSpeed(), 9600);
    settings.BaudRate = brCustom;
    settings.CustomBaudRate = 0; // passed on unchecked
    QCOMPARE(settings.lineSpeed(), 0);
}

// Tells parseTexts which of the five parsers a row is for, so that one table can serve them all.
// It travels through the table as an int.
enum ParsedType { Baud, Data, Stop, Parity, Flow };

void TestComPort::parseTexts_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("expected");

    QTest::newRow("speed in any letter case") << int(Baud) << "cUsToM" << int(brCustom);
    // Unknown text never raises an error in these rows; it gives the type's fallback: 9600 baud, 8
    // data bits, 1 stop bit, no parity, or custom flow control.
    QTest::newRow("speed not in the list falls back") << int(Baud) << "9601" << int(br9600);
    QTest::newRow("speed with a blank is not the whole text")
        << int(Baud) << " 115200" << int(br9600);
    // "11520" is the start of "115200", so a parser that matched by prefix would pick the wrong
    // speed here.
    QTest::newRow("speed prefix is not a match") << int(Baud) << "11520" << int(br9600);
    QTest::newRow("empty speed falls back") << int(Baud) << "" << int(br9600);
    // Unicode case folding treats the long s (U+017F) as an s, so a Unicode-aware comparison would
    // read this as "Custom" and give brCustom. The 9600 result shows that letter case is ignored
    // for ASCII letters alone.
    QTest::newRow("long s is not an ASCII s") << int(Baud) << "Cuſtom" << int(br9600);
    QTest::newRow("data bits 5") << int(Data) << "5" << int(dbFive);
    QTest::newRow("data bits 9 falls back") << int(Data) << "9" << int(dbEight);
    QTest::newRow("stop bits 1.5") << int(Stop) << "1.5" << int(sbOne5StopBits);
    // The decimal separator must be a point. With a comma the text matches nothing and becomes 1
    // stop bit, not 1.5.
    QTest::newRow("stop bits with comma falls back") << int(Stop) << "1,5" << int(sbOneStopBit);
    QTest::newRow("stop bits 3 falls back") << int(Stop) << "3" << int(sbOneStopBit);
    QTest::newRow("parity lower case") << int(Parity) << "space" << int(prSpace);
    QTest::newRow("parity abbreviation falls back") << int(Parity) << "O" << int(prNone);
    QTest::newRow("flow upper case") << int(Flow) << "SOFTWARE" << int(fcSoftware);
    QTest::newRow("flow unknown falls back to custom") << int(Flow) << "RTS" << int(fcCustom);
    // Upper-casing the long s gives a plain S, so comparing upper-cased texts would wrongly find
    // "Software" here.
    QTest::newRow("flow with Unicode-only upper case") << int(Flow) << "ſoftware" << int(fcCustom);
}

void TestComPort::parseTexts()
{
    QFETCH(int, type);
    QFETCH(QString, text);
    QFETCH(int, expected);

    // No enum value in the table is -1, so a row whose type reaches no case fails the comparison
    // instead of passing by chance.
    int parsed = -1;
    switch (ParsedType(type)) {
    case Baud:
        parsed = StrToBaudRate(text);
        break;
    case Data:
        parsed = StrToDataBits(text);
        break;
    case Stop:
        parsed = StrToStopBits(text);
        break;
    case Parity:
        parsed = StrToParity(text);
        break;
    case Flow:
        parsed = StrToFlowControl(text);
        break;
    }
    QCOMPARE(parsed, expected);
}

// Each platform's rows: Linux folds what is no COM1..COM16 to COM1; Windows numbers ports up to
// COM256 and keeps any other text as it was written, so that the port's open refuses it by name
// instead of uploading to COM1.
void TestComPort::portNames_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    // Takes the expected name for both platforms and adds the row with the one for the platform
    // being built, so each name is written once with its two outcomes side by side.
    const auto row = [](const char *name, const QString &text, const char *onLinux,
                        const QString &onWindows) {
#ifdef Q_OS_WIN
        Q_UNUSED(onLinux);
        QTest::newRow(name) << text << onWindows;
#else
        Q_UNUSED(onWindows);
        QTest::newRow(name) << text << QString::fromLatin1(onLinux);
#endif
    };
    // For names that both platforms normalize alike.
    const auto same = [&row](const char *name, const char *text, const char *expected) {
        row(name, QString::fromUtf8(text), expected, QString::fromLatin1(expected));
    };
    // For text that is no valid port on either platform: COM1 on Linux, the unchanged text on
    // Windows.
    const auto kept = [&row](const char *name, const QString &text) {
        row(name, text, "COM1", text);
    };

    same("lower-case prefix", "com3", "COM3");
    same("mixed-case prefix", "cOm12", "COM12");
    same("bare number", "3", "COM3");
    same("leading zeros", "COM007", "COM7");
    same("highest port stays", "COM16", "COM16");
    same("plus sign is a sign", "COM+3", "COM3");
    // Has more digits than a 64-bit number can hold, yet its value is 16. A parser that rejects by
    // length, or that counts leading zeros as significant digits, fails this row.
    same("many leading zeros", "COM000000000000000000000000000016", "COM16");
    row("COM17: Windows keeps the number a USB adapter gets", QStringLiteral("COM17"), "COM1",
        QStringLiteral("COM17"));
    row("COM256, Windows' highest", QStringLiteral("com256"), "COM1", QStringLiteral("COM256"));
    row("bare 23", QStringLiteral("23"), "COM1", QStringLiteral("COM23"));
    kept("COM257, past Windows' range", QStringLiteral("COM257"));
    kept("zero", QStringLiteral("COM0"));
    kept("negative", QStringLiteral("COM-2"));
    kept("sign alone", QStringLiteral("COM+"));
    kept("trailing colon", QStringLiteral("COM5:"));
    kept("inner blank", QStringLiteral("COM 3"));
    kept("empty text", QString());
    kept("prefix alone", QStringLiteral("COM"));
    kept("prefix twice", QStringLiteral("COMCOM3"));
    kept("device path", QStringLiteral("/dev/ttyUSB0"));
    kept("digit string past 64 bits", QStringLiteral("COM99999999999999999999999999"));
    // 4294967299 is 4294967296 + 3. Arithmetic in 32 bits would drop the first part and leave 3,
    // turning an absurd number into the real port COM3.
    kept("2^32 + 3 must not wrap to 3", QStringLiteral("COM4294967299"));
    // U+0663 is the Arabic-Indic digit three. Unicode-aware digit tests accept it, so the parser
    // has to check for '0' to '9' itself.
    kept("non-ASCII digit", QString::fromUtf8("COM\u0663"));
    // The explicit length of 5 keeps the NUL in the string. Without it the conversion would stop
    // at the NUL and yield the valid name COM3, and the row would test nothing.
    kept("embedded NUL", QString::fromUtf8("COM3\0", 5));
}

void TestComPort::portNames()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QCOMPARE(NormalizePortName(text), expected);

    // The setter must store the normalized name, so that Port() never hands back the raw text
    // where the two differ.
    TComPort port;
    port.setPort(text);
    QCOMPARE(port.Port(), expected);
}

void TestComPort::flowModeRead_data()
{
    QTest::addColumn<int>("rts");
    QTest::addColumn<bool>("cts");
    QTest::addColumn<bool>("xonIn");
    QTest::addColumn<bool>("xonOut");
    QTest::addColumn<int>("mode");

    // A mode is recognized when its four switches match exactly. Hardware needs RTS handshake with
    // CTS and no Xon/Xoff, software needs Xon/Xoff both ways with RTS disabled and no CTS, and
    // none needs RTS disabled and the rest off. One switch out of place gives custom, as the
    // following rows show.
    QTest::newRow("hardware") << int(rtsHandshake) << true << false << false << int(fcHardware);
    QTest::newRow("hardware plus xon is custom")
        << int(rtsHandshake) << true << true << false << int(fcCustom);
    QTest::newRow("handshake without cts")
        << int(rtsHandshake) << false << false << false << int(fcCustom);
    QTest::newRow("software") << int(rtsDisable) << false << true << true << int(fcSoftware);
    QTest::newRow("xon one way only") << int(rtsDisable) << false << true << false << int(fcCustom);
    QTest::newRow("none") << int(rtsDisable) << false << false << false << int(fcNone);
    QTest::newRow("rts enabled") << int(rtsEnable) << false << false << false << int(fcCustom);
    QTest::newRow("rts toggle") << int(rtsToggle) << false << false << false << int(fcCustom);
    QTest::newRow("cts without rts handshake")
        << int(rtsDisable) << true << false << false << int(fcCustom);
}

void TestComPort::flowModeRead()
{
    QFETCH(int, rts);
    QFETCH(bool, cts);
    QFETCH(bool, xonIn);
    QFETCH(bool, xonOut);
    QFETCH(int, mode);

    TComFlowControl flow;
    flow.ControlRTS = TRTSFlowControl(rts);
    flow.OutCTSFlow = cts;
    flow.XonXoffIn = xonIn;
    flow.XonXoffOut = xonOut;
    // These play no part in the mode.
    flow.ControlDTR = dtrHandshake;
    flow.OutDSRFlow = true;
    flow.DSRSensitivity = true;
    flow.TxContinueOnXoff = true;
    QCOMPARE(int(flow.mode()), mode);
}

void TestComPort::flowModeWrite_data()
{
    QTest::addColumn<int>("mode");
    QTest::newRow("hardware") << int(fcHardware);
    QTest::newRow("software") << int(fcSoftware);
    QTest::newRow("none") << int(fcNone);
    QTest::newRow("custom changes nothing") << int(fcCustom);
}

void TestComPort::flowModeWrite()
{
    QFETCH(int, mode);

    // Start from switches that stand for no mode, so that every switch has to be set.
    TComFlowControl before;
    before.ControlRTS = rtsToggle;
    before.OutCTSFlow = true;
    before.XonXoffIn = true;
    before.ControlDTR = dtrHandshake;
    before.OutDSRFlow = true;
    before.DSRSensitivity = true;
    before.TxContinueOnXoff = true;
    before.XonChar = 'A';
    before.XoffChar = 'B';
    // Checks the starting point: if these switches already stood for a mode, the test could pass
    // without setMode changing anything.
    QCOMPARE(before.mode(), fcCustom);

    TComFlowControl flow = before;
    flow.setMode(TFlowControl(mode));
    // Custom describes no particular set of switches, so there is nothing to write, and the whole
    // object must stay equal to its earlier copy.
    if (mode == fcCustom) {
        QVERIFY(flow == before);
        return;
    }
    QCOMPARE(int(flow.mode()), mode);
    // Selecting a mode must not reset what the mode does not describe: the DTR and DSR switches,
    // sending on after Xoff, and the Xon and Xoff characters.
    QCOMPARE(flow.ControlDTR, dtrHandshake);
    QVERIFY(flow.OutDSRFlow);
    QVERIFY(flow.DSRSensitivity);
    QVERIFY(flow.TxContinueOnXoff);
    QCOMPARE(flow.XonChar, 'A');
    QCOMPARE(flow.XoffChar, 'B');
}

void TestComPort::changeAppliesToOpenPort_data()
{
    // Each row pairs a change with the one group of settings it should send to an open port:
    // "line", "buffers", "timeouts", or an empty string for no device call.
    QTest::addColumn<PortAction>("change");
    QTest::addColumn<QString>("applied");

    const QString line = QStringLiteral("line");
    QTest::newRow("speed") << PortAction([](TComPort &p) { p.setBaudRate(br115200); }) << line;
    // BaudRate is still br9600, so the speed in use does not change, yet the line settings are
    // sent again: the setter compares the stored value, not the resulting speed.
    QTest::newRow("custom speed") << PortAction([](TComPort &p) { p.setCustomBaudRate(1); })
                                  << line;
    QTest::newRow("data bits") << PortAction([](TComPort &p) { p.setDataBits(dbSeven); }) << line;
    QTest::newRow("stop bits") << PortAction([](TComPort &p) { p.setStopBits(sbTwoStopBits); })
                               << line;
    QTest::newRow("parity bits") << PortAction([](TComPort &p) { p.setParityBits(prOdd); }) << line;
    QTest::newRow("parity check") << PortAction([](TComPort &p) {
        TComParity parity;
        parity.Check = true;
        p.setParity(parity);
    }) << line;
    QTest::newRow("flow mode") << PortAction([](TComPort &p) { p.setFlowControlMode(fcHardware); })
                               << line;
    QTest::newRow("flow switch") << PortAction([](TComPort &p) {
        TComFlowControl flow;
        flow.ControlDTR = dtrEnable;
        p.setFlowControl(flow);
    }) << line;
    QTest::newRow("discard null") << PortAction([](TComPort &p) { p.setDiscardNull(true); })
                                  << line;
    QTest::newRow("event char") << PortAction([](TComPort &p) { p.setEventChar('\n'); }) << line;
    QTest::newRow("buffer size") << PortAction([](TComPort &p) {
        p.setBuffer({4096, 4096});
    }) << "buffers";
    QTest::newRow("time-outs") << PortAction([](TComPort &p) {
        TComTimeouts timeouts;
        timeouts.WriteTotalConstant = 5000;
        p.setTimeouts(timeouts);
    }) << "timeouts";
    // Storing an equal value is not a change, so the device is left alone. A running transfer is
    // not disturbed by setting what is already set.
    QTest::newRow("same speed again")
        << PortAction([](TComPort &p) { p.setBaudRate(br9600); }) << "";
    QTest::newRow("custom flow mode")
        << PortAction([](TComPort &p) { p.setFlowControlMode(fcCustom); }) << "";
    // The name is normalized before it is compared. "com1" becomes COM1, which is the current
    // port, so the port is not closed and reopened.
    QTest::newRow("same port name") << PortAction([](TComPort &p) { p.setPort("com1"); }) << "";
}

void TestComPort::changeAppliesToOpenPort()
{
    QFETCH(PortAction, change);
    QFETCH(QString, applied);

    // Closed: remembered only.
    FakePort closed;
    change(closed.port);
    QCOMPARE(closed.log->take(), QString());

    FakePort f;
    f.port.Open();
    // Opening applies the three groups in a fixed order: buffers, line, then time-outs.
    QCOMPARE(f.log->take(), QStringLiteral("open:COM1,buffers,line,timeouts"));
    change(f.port);
    QCOMPARE(f.log->take(), applied);
}

void TestComPort::nestedGroupsApplyOnceAtOuterEnd()
{
    FakePort f;
    f.port.Open();
    f.log->take();

    f.port.BeginUpdate();
    f.port.setBaudRate(br57600);
    f.port.BeginUpdate();
    f.port.setBuffer({2048, 2048});
    f.port.setTimeouts({});
    f.port.setParityBits(prEven);
    f.port.EndUpdate();
    // The inner EndUpdate brings the count from 2 to 1. Settings go out when it reaches 0, so the
    // log has to be empty here.
    QCOMPARE(f.port.updateCount(), 1);
    QCOMPARE(f.log->take(), QString());
    f.port.EndUpdate();
    QCOMPARE(f.port.updateCount(), 0);
    // Two line settings were changed, yet "line" appears once: the group's end sends the final
    // state and does not replay the individual setters.
    QCOMPARE(f.log->take(), QStringLiteral("buffers,line,timeouts"));
    QCOMPARE(f.port.settings().BaudRate, br57600);
    QCOMPARE(f.port.settings().Parity.Bits, prEven);

    // A closed port applies nothing when the group ends.
    f.port.Close();
    f.log->take();
    f.port.BeginUpdate();
    f.port.setBaudRate(br110);
    f.port.EndUpdate();
    QCOMPARE(f.log->take(), QString());
}

void TestComPort::endUpdateWithoutBegin()
{
    FakePort f;
    f.port.EndUpdate();
    QCOMPARE(f.port.updateCount(), 0);
    f.port.Open();
    f.log->take();
    f.port.EndUpdate();
    QCOMPARE(f.port.updateCount(), 0);
    // Nothing was changed, yet the three groups are sent. EndUpdate on an open port applies them
    // whenever the count is 0 afterwards, without tracking what differs.
    QCOMPARE(f.log->take(), QStringLiteral("buffers,line,timeouts"));

    // The count did not go below 0: one Begin is enough to hold changes back.
    f.port.BeginUpdate();
    f.port.setBaudRate(br300);
    QCOMPARE(f.log->take(), QString());
}

void TestComPort::setPortReopens()
{
    FakePort f;
    f.port.setPort("COM4");
    QCOMPARE(f.log->take(), QString());
    f.port.Open();
    QCOMPARE(f.log->take(), QStringLiteral("open:COM4,buffers,line,timeouts"));

    f.port.setPort("com5");
    // An open port moves to a new name by closing the old device first, and the reopened one gets
    // its settings anew.
    QCOMPARE(f.log->take(), QStringLiteral("close,open:COM5,buffers,line,timeouts"));
    QVERIFY(f.port.Connected());
    QCOMPARE(f.port.Port(), QStringLiteral("COM5"));

    // A port that refuses to close stays open under its old name.
    f.log->failing = {"close"};
    // The close comes before the new name is stored. If the name were stored first, a refused
    // close would leave the port reporting COM6 while still holding COM5.
    QVERIFY_THROWS_EXCEPTION(EComPort, f.port.setPort("COM6"));
    QVERIFY(f.port.Connected());
    QCOMPARE(f.port.Port(), QStringLiteral("COM5"));

    // A new name that does not open leaves the port closed under the new name.
    f.log->failing = {"open"};
    // Drops the refused close from the step above, so the next comparison starts with the move to
    // COM7. Assigning the failing set replaced it, so closing works again.
    f.log->take();
    QVERIFY_THROWS_EXCEPTION(EComPort, f.port.setPort("COM7"));
    QCOMPARE(f.log->take(), QStringLiteral("close,open:COM7"));
    QVERIFY(!f.port.Connected());
    QCOMPARE(f.port.Port(), QStringLiteral("COM7"));
}

void TestComPort::setPortInsideGroup()
{
    FakePort f;
    f.port.Open();
    f.log->take();

    f.port.BeginUpdate();
    f.port.setPort("COM9");
    // A group holds back settings, not the port itself: the reopen happens at once, but the new
    // device gets no settings until EndUpdate.
    QCOMPARE(f.log->take(), QStringLiteral("close,open:COM9"));
    f.port.setBaudRate(br19200);
    QCOMPARE(f.log->take(), QString());
    f.port.EndUpdate();
    QCOMPARE(f.log->take(), QStringLiteral("buffers,line,timeouts"));
}

void TestComPort::failedApplyOnOpenClosesDevice_data()
{
    QTest::addColumn<QString>("step");
    QTest::addColumn<int>("error");
    QTest::addColumn<QString>("calls");

    // The steps after the failing one must not run, and the device is let go by "release" instead
    // of "close". With "line" failing, for example, the time-outs are never sent.
    QTest::newRow("buffers") << "buffers" << int(CError_SetupComFailed)
                             << "open:COM1,buffers,release";
    QTest::newRow("line") << "line" << int(CError_SetStateFailed) << "open:COM1,buffers,line,release";
    QTest::newRow("time-outs") << "timeouts" << int(CError_TimeoutsFailed)
                               << "open:COM1,buffers,line,timeouts,release";
}

void TestComPort::failedApplyOnOpenClosesDevice()
{
    QFETCH(QString, step);
    QFETCH(int, error);
    QFETCH(QString, calls);

    FakePort f;
    f.log->failing = {step, QStringLiteral("close")}; // the apply error wins over a close error
    try {
        f.port.Open();
        QFAIL("Open did not throw");
    } catch (const EComPort &e) {
        QCOMPARE(e.number(), error);
    }
    QCOMPARE(f.log->take(), calls);
    QVERIFY(!f.port.Connected());
    // The device is reachable through the port only while it is open, so a null pointer here
    // confirms that the failed Open left nothing behind.
    QVERIFY(!f.port.device());

    // The next Open starts afresh.
    f.log->failing.clear();
    f.port.Open();
    QVERIFY(f.port.Connected());
    QVERIFY(f.port.device());
}

void TestComPort::failedOpenAndClose()
{
    FakePort f;
    f.log->failing = {"open"};
    QVERIFY_THROWS_EXCEPTION(EComPort, f.port.Open());
    // A device that did not open gets no settings and needs no release, so the log ends with the
    // open itself.
    QCOMPARE(f.log->take(), QStringLiteral("open:COM1"));
    QVERIFY(!f.port.Connected());

    f.log->failing.clear();
    f.port.Open();
    f.port.Open(); // no-op when open
    QCOMPARE(f.log->take(), QStringLiteral("open:COM1,buffers,line,timeouts"));

    f.log->failing = {"close"};
    try {
        f.port.Close();
        QFAIL("Close did not throw");
    } catch (const EComPort &e) {
        // A refused close is reported as the purge error, and the port still counts as connected
        // so that the caller can try again.
        QCOMPARE(e.number(), int(CError_PurgeFailed));
    }
    QVERIFY(f.port.Connected());

    f.log->failing.clear();
    f.port.Close();
    f.port.Close(); // no-op when closed
    // The two entries are the refused close and the successful one. The third Close finds the port
    // closed and never reaches the device.
    QCOMPARE(f.log->take(), QStringLiteral("close,close"));
    QVERIFY(!f.port.Connected());

    // Opened inside a group, the settings wait for the group's end.
    f.port.BeginUpdate();
    f.port.Open();
    QCOMPARE(f.log->take(), QStringLiteral("open:COM1"));
    f.port.EndUpdate();
    QCOMPARE(f.log->take(), QStringLiteral("buffers,line,timeouts"));
}

void TestComPort::destructorClosesOpenPort()
{
    // The log is shared with the device and must outlive it: the port owns the device, and the
    // calls made by its destructor can be read only after both are gone.
    auto log = std::make_shared<FakeDeviceLog>();
    {
        TComPort port(nullptr, std::make_unique<FakeSerialDevice>(log));
        port.Open();
    }
    QCOMPARE(log->take(), QStringLiteral("open:COM1,buffers,line,timeouts,close"));

    // A close error cannot leave the destructor, nor keep the port: it is released.
    {
        TComPort port(nullptr, std::make_unique<FakeSerialDevice>(log));
        port.Open();
        // Set after Open, so that the failure hits the close made by the destructor at the end of
        // this scope. The destructor then falls back to releasing the device.
        log->failing = {"close"};
    }
    QCOMPARE(log->take(), QStringLiteral("open:COM1,buffers,line,timeouts,close,release"));
}

// A port whose Close() was refused stays open for another try; Release() lets it go for good.
void TestComPort::releaseAfterRefusedClose()
{
    FakePort f;
    f.port.Open();
    f.log->failing = {"close"};
    QVERIFY_THROWS_EXCEPTION(EComPort, f.port.Close());
    QVERIFY(f.port.Connected());
    f.log->take();
    // Closing is still set to fail. Release succeeds because it does not go through the device's
    // close, which is why the log shows "release" alone.
    f.port.Release();
    f.port.Release(); // no-op when closed
    QCOMPARE(f.log->take(), QStringLiteral("release"));
    QVERIFY(!f.port.Connected());
    QVERIFY(!f.port.device());
}

// Creates a main with a QCoreApplication, so the tests run without a display. The include after it
// is needed because a class with Q_OBJECT is defined in a source file, not a header.
QTEST_GUILESS_MAIN(TestComPort)
#include "tst_comport.moc"
