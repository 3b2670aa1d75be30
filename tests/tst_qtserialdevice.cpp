// The QSerialPort device behind TComPort, on pseudo-terminals: what reaches the line, what is
// refused, exclusivity, reopening under a new name, and closing a port whose other end is gone.

#include "ptyfixture.h"
#include "serial/comport.h"
#include "serial/qtserialdevice.h"
#include "texts/messages.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <termios.h>
#include <unistd.h>

namespace {

// Whether some descriptor holds `path` the way serload does (flock, or TIOCEXCL for non-root).
bool isHeld(const QString &path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return errno == EBUSY;
    const bool held = ::flock(fd, LOCK_EX | LOCK_NB) != 0;
    ::close(fd);
    return held;
}

// One port on the device under test, with COM3 pointing at a fresh pty.
struct Rig {
    Rig()
    {
        names.setOverride(QStringLiteral("COM3"), pty.slavePath());
        port.setPort(QStringLiteral("COM3"));
    }
    Pty pty;
    PortNameTable names;
    TComPort port{nullptr, std::make_unique<QtSerialDevice>(names)};
};

template <typename F> EComPort expectError(F &&call)
{
    try {
        call();
    } catch (const EComPort &error) {
        return error;
    }
    return EComPort(0);
}

} // namespace

class TestQtSerialDevice : public QObject {
    Q_OBJECT

private slots:
    void lineSettingsReachTheDevice_data();
    void lineSettingsReachTheDevice();
    void frameFlags_data();
    void frameFlags();
    void refusedLineSettings_data();
    void refusedLineSettings();
    void missingDeviceIsError1WithErrno_data();
    void missingDeviceIsError1WithErrno();
    void noSerialPortIsError1WithHint_data();
    void noSerialPortIsError1WithHint();
    void everyOpenErrorHasAHint_data();
    void everyOpenErrorHasAHint();
    void portIsExclusive();
    void portChangeReopensUnderNewName();
    void closeSucceedsAfterHangUp();
    void closeKeepsBytesThatLeftThePort();
};

void TestQtSerialDevice::lineSettingsReachTheDevice_data()
{
    QTest::addColumn<int>("baudRate");
    QTest::addColumn<int>("customBaudRate");
    QTest::addColumn<int>("stopBits");
    QTest::addColumn<int>("parity");
    QTest::addColumn<bool>("parityCheck");
    QTest::addColumn<int>("flowControl");
    QTest::addColumn<uint>("speed");
    QTest::addColumn<uint>("cflag"); // of CSTOPB, CRTSCTS, PARODD, CMSPAR
    QTest::addColumn<uint>("iflag"); // of IXON, IXOFF, IXANY, INPCK

    QTest::newRow("start settings: 9600 1 stop, no flow, no checking")
        << int(br9600) << 9600 << int(sbOneStopBit) << int(prNone) << false << int(fcNone) << 9600u
        << 0u << 0u;
    QTest::newRow("custom speed is not a B-constant")
        << int(brCustom) << 250000 << int(sbOneStopBit) << int(prNone) << false << int(fcNone)
        << 250000u << 0u << 0u;
    QTest::newRow("custom speed ignored unless brCustom")
        << int(br115200) << 250000 << int(sbTwoStopBits) << int(prNone) << false << int(fcNone)
        << 115200u << uint(CSTOPB) << 0u;
    QTest::newRow("hardware flow is CRTSCTS")
        << int(br9600) << 9600 << int(sbOneStopBit) << int(prNone) << false << int(fcHardware)
        << 9600u << uint(CRTSCTS) << 0u;
    QTest::newRow("software flow is IXON and IXOFF, never IXANY")
        << int(br9600) << 9600 << int(sbOneStopBit) << int(prNone) << false << int(fcSoftware)
        << 9600u << 0u << uint(IXON | IXOFF);
    QTest::newRow("odd parity keeps its sense")
        << int(br9600) << 9600 << int(sbOneStopBit) << int(prOdd) << false << int(fcNone) << 9600u
        << uint(PARODD) << 0u;
    QTest::newRow("mark parity is stick parity with odd sense")
        << int(br9600) << 9600 << int(sbOneStopBit) << int(prMark) << false << int(fcNone) << 9600u
        << uint(PARODD | CMSPAR) << 0u;
    QTest::newRow("space parity is stick parity with even sense")
        << int(br9600) << 9600 << int(sbOneStopBit) << int(prSpace) << false << int(fcNone) << 9600u
        << uint(CMSPAR) << 0u;
    QTest::newRow("parity checking is INPCK")
        << int(br9600) << 9600 << int(sbOneStopBit) << int(prEven) << true << int(fcNone) << 9600u
        << 0u << uint(INPCK);
}

void TestQtSerialDevice::lineSettingsReachTheDevice()
{
    QFETCH(int, baudRate);
    QFETCH(int, customBaudRate);
    QFETCH(int, stopBits);
    QFETCH(int, parity);
    QFETCH(bool, parityCheck);
    QFETCH(int, flowControl);
    QFETCH(uint, speed);
    QFETCH(uint, cflag);
    QFETCH(uint, iflag);

    Rig rig;
    QVERIFY(rig.pty.isValid());
    rig.port.setBaudRate(TBaudRate(baudRate));
    rig.port.setCustomBaudRate(customBaudRate);
    rig.port.setStopBits(TStopBits(stopBits));
    rig.port.setParity({TParityBits(parity), parityCheck, false, 0});
    TComFlowControl flow = rig.port.settings().FlowControl;
    flow.setMode(TFlowControl(flowControl));
    flow.XonChar = 0x21;
    flow.XoffChar = 0x23;
    rig.port.setFlowControl(flow);
    rig.port.Open();

    PtyLine line;
    QVERIFY(rig.pty.readLine(&line));
    QCOMPARE(line.speed, speed);
    QCOMPARE(line.cflag & uint(CSTOPB | CRTSCTS | PARODD | CMSPAR), cflag);
    QCOMPARE(line.iflag & uint(IXON | IXOFF | IXANY | INPCK), iflag);
    QCOMPARE(line.startChar, uint8_t(0x21));
    QCOMPARE(line.stopChar, uint8_t(0x23));
}

// Data bits and the parity bit, which a pty cannot show. Every row starts from a termios with all
// the frame bits set, so a bit left over from the previous settings shows.
void TestQtSerialDevice::frameFlags_data()
{
    QTest::addColumn<int>("dataBits");
    QTest::addColumn<int>("parity");
    QTest::addColumn<uint>("cflag");

    QTest::newRow("5 data bits, no parity clears every parity bit")
        << int(dbFive) << int(prNone) << uint(CS5);
    QTest::newRow("6 even") << int(dbSix) << int(prEven) << uint(CS6 | PARENB);
    QTest::newRow("7 odd") << int(dbSeven) << int(prOdd) << uint(CS7 | PARENB | PARODD);
    QTest::newRow("8 mark") << int(dbEight) << int(prMark) << uint(CS8 | PARENB | PARODD | CMSPAR);
    QTest::newRow("8 space") << int(dbEight) << int(prSpace) << uint(CS8 | PARENB | CMSPAR);
}

void TestQtSerialDevice::frameFlags()
{
    QFETCH(int, dataBits);
    QFETCH(int, parity);
    QFETCH(uint, cflag);

    ComPortSettings settings;
    settings.DataBits = TDataBits(dataBits);
    settings.Parity.Bits = TParityBits(parity);
    termios t{};
    t.c_cflag = CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS;
    QtSerialDevice::setLineFlags(settings, t);
    QCOMPARE(uint(t.c_cflag & (CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS)), cflag);
    QVERIFY(t.c_cflag & CREAD);
}

void TestQtSerialDevice::refusedLineSettings_data()
{
    QTest::addColumn<int>("stopBits");
    QTest::addColumn<int>("customBaudRate");
    QTest::addColumn<QString>("hint");

    QTest::newRow("1.5 stop bits do not exist on Linux, and the hint says so")
        << int(sbOne5StopBits) << 9600
        << "Linux serial drivers have no 1.5 stop bits: set 1 or 2 stop bits.";
    QTest::newRow("custom speed 0, and the hint names the setting")
        << int(sbOneStopBit) << 0
        << "CustomBaudRate=0 in Settings.ini is no line speed: give the device's speed in bits "
           "per second, for example CustomBaudRate=115200.";
    QTest::newRow("negative custom speed, and the hint names the setting")
        << int(sbOneStopBit) << -9600
        << "CustomBaudRate=-9600 in Settings.ini is no line speed: give the device's speed in "
           "bits per second, for example CustomBaudRate=115200.";
}

// Refused like a driver would refuse them, with the port left closed and free for the next try.
void TestQtSerialDevice::refusedLineSettings()
{
    QFETCH(int, stopBits);
    QFETCH(int, customBaudRate);
    QFETCH(QString, hint);

    Rig rig;
    rig.port.setBaudRate(brCustom);
    rig.port.setCustomBaudRate(customBaudRate);
    rig.port.setStopBits(TStopBits(stopBits));

    const EComPort error = expectError([&] { rig.port.Open(); });
    QCOMPARE(error.number(), int(CError_SetStateFailed));
    QCOMPARE(error.osError(), EINVAL);
    QCOMPARE(error.message(), QStringLiteral("SetCommState function failed (win error code: 22)"));
    QCOMPARE(texts::Messages::hint(error.hint()), hint);
    QVERIFY(!rig.port.Connected());
    QVERIFY(!isHeld(rig.pty.slavePath()));

    rig.port.setCustomBaudRate(19200);
    rig.port.setStopBits(sbTwoStopBits);
    rig.port.Open();
    QVERIFY(rig.port.Connected());
}

void TestQtSerialDevice::missingDeviceIsError1WithErrno_data()
{
    QTest::addColumn<QString>("mapping"); // where COM2's device comes from
    QTest::addColumn<QString>("said");    // how the hint names it; %1 is the device path

    QTest::newRow("the default device: named, and where another is set")
        << "default"
        << "the default device of COM2; a line COM2=PATH under [Devices] in Settings.ini names "
           "another";
    QTest::newRow("a [Devices] entry: the line itself")
        << "file"
        << "COM2=%1 under [Devices] in Settings.ini";
    QTest::newRow("an override: the command line") << "override"
                                                   << "given for COM2 on the command line";
}

// A missing device says which path was looked for and which mapping gave it: a wrong mapping
// looks exactly like an adapter that is not plugged in.
void TestQtSerialDevice::missingDeviceIsError1WithErrno()
{
    QFETCH(QString, mapping);
    QFETCH(QString, said);

    QTemporaryDir dir;
    PortNameTable names;
    names.setDeviceRoot(dir.path());
    QString device = dir.filePath(QStringLiteral("ttyUSB1")); // COM2's default under the root
    if (mapping == QLatin1String("file")) {
        device = dir.filePath(QStringLiteral("by-id/usb-FTDI"));
        QVERIFY(names.setFileEntries({{QStringLiteral("com2"), device}}).isEmpty());
    } else if (mapping == QLatin1String("override")) {
        device = dir.filePath(QStringLiteral("pts-gone"));
        names.setOverride(QStringLiteral("COM2"), device);
    }
    TComPort port(nullptr, std::make_unique<QtSerialDevice>(names));
    port.setPort(QStringLiteral("COM2"));

    const EComPort error = expectError([&] { port.Open(); });
    QCOMPARE(error.number(), int(CError_OpenFailed));
    QCOMPARE(error.osError(), ENOENT);
    QCOMPARE(error.message(), QStringLiteral("Unable to open com port (win error code: 2)"));
    QCOMPARE(texts::Messages::hint(error.hint()),
             QStringLiteral("There is no device at %1 (%2). Is the adapter plugged in?")
                 .arg(device, QString(said).replace(QStringLiteral("%1"), device)));
    QVERIFY(!port.Connected());
}

void TestQtSerialDevice::noSerialPortIsError1WithHint_data()
{
    QTest::addColumn<bool>("folder");
    QTest::addColumn<int>("osError");

    QTest::newRow("a regular file named as the device is no port, and the hint says so")
        << false << ENOTTY;
    QTest::newRow("a folder named as the device is no port, and the hint says so")
        << true << EISDIR;
}

// A path that exists but is no serial device (a typo in [Devices], a file chosen by mistake) is
// refused at open with a hint, before a byte could reach it.
void TestQtSerialDevice::noSerialPortIsError1WithHint()
{
    QFETCH(bool, folder);
    QFETCH(int, osError);

    QTemporaryDir dir;
    const QString device = dir.filePath(QStringLiteral("not-a-port"));
    if (folder)
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("not-a-port")));
    else {
        QFile file(device);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("unchanged");
    }
    PortNameTable names;
    names.setOverride(QStringLiteral("COM2"), device);
    TComPort port(nullptr, std::make_unique<QtSerialDevice>(names));
    port.setPort(QStringLiteral("COM2"));

    const EComPort error = expectError([&] { port.Open(); });
    QCOMPARE(error.number(), int(CError_OpenFailed));
    QCOMPARE(error.osError(), osError);
    QCOMPARE(texts::Messages::hint(error.hint()),
             QStringLiteral("%1 (given for COM2 on the command line) is no serial "
                            "port. Name the adapter's device, such as /dev/ttyUSB0.")
                 .arg(device));
    QVERIFY(!port.Connected());
    if (!folder) {
        QFile file(device);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QByteArray("unchanged"));
    }
}

void TestQtSerialDevice::everyOpenErrorHasAHint_data()
{
    QTest::addColumn<QString>("device"); // under the test's folder; empty: the hint alone
    QTest::addColumn<int>("osError");
    QTest::addColumn<QString>("hint"); // %1 is the device path, %2 where it came from

    const QString noPort = QStringLiteral(
        "%1 (%2) is no serial port. Name the adapter's device, such as /dev/ttyUSB0.");
    QTest::newRow("a symbolic link to itself (ELOOP): said, not left without a hint")
        << "loop" << ELOOP
        << "%1: a symbolic link points to itself. Name the adapter's device, such as "
           "/dev/ttyUSB0.";
    QTest::newRow("a file where the path needs a folder (ENOTDIR): no serial port")
        << "file/ttyUSB0" << ENOTDIR << noPort;
    QTest::newRow("a name too long for the system (ENAMETOOLONG): no serial port")
        << QString(300, u'x') << ENAMETOOLONG << noPort;
    // What cannot be staged here without root or a real adapter.
    QTest::newRow("a file on a read-only disk (EROFS): no serial port") << "" << EROFS << noPort;
    QTest::newRow("a running program's file (ETXTBSY): no serial port") << "" << ETXTBSY << noPort;
    QTest::newRow("an adapter going away, a pty whose other side closed (EIO): the device went")
        << "" << EIO
        << "The device went away: the adapter was unplugged or reset. Once it is back, the "
           "upload can be started again.";
    QTest::newRow("out of open files (EMFILE): close programs")
        << "" << EMFILE
        << "%1: Too many open files. Close programs that are not needed, then try again.";
    QTest::newRow("the system out of open files (ENFILE): close programs")
        << "" << ENFILE
        << "%1: Too many open files in system. Close programs that are not needed, then try "
           "again.";
    QTest::newRow("out of memory (ENOMEM): close programs")
        << "" << ENOMEM
        << "%1: Cannot allocate memory. Close programs that are not needed, then try again.";
    QTest::newRow("any other error still gets the system's words as a hint")
        << "" << EINTR << "%1: " + qt_error_string(EINTR) + ".";
}

// An open refused for any reason says why beneath the error, whose text stays as it is.
void TestQtSerialDevice::everyOpenErrorHasAHint()
{
    QFETCH(QString, device);
    QFETCH(int, osError);
    QFETCH(QString, hint);

    QTemporaryDir dir;
    const QString path = dir.filePath(device.isEmpty() ? QStringLiteral("ttyUSB0") : device);
    const QString said = QStringLiteral("given for COM2 on the command line");
    const QString expected =
        QString(hint).replace(QStringLiteral("%1"), path).replace(QStringLiteral("%2"), said);
    if (device.isEmpty()) {
        const PortOrigin origin{PortPathSource::Override, QStringLiteral("COM2"), path};
        QCOMPARE(texts::Messages::hint(QtSerialDevice::openHint(osError, path, origin)), expected);
        return;
    }

    QVERIFY(
        QFile::link(dir.filePath(QStringLiteral("loop")), dir.filePath(QStringLiteral("loop"))));
    QFile file(dir.filePath(QStringLiteral("file")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    PortNameTable names;
    names.setOverride(QStringLiteral("COM2"), path);
    TComPort port(nullptr, std::make_unique<QtSerialDevice>(names));
    port.setPort(QStringLiteral("COM2"));

    const EComPort error = expectError([&] { port.Open(); });
    QCOMPARE(error.number(), int(CError_OpenFailed));
    QCOMPARE(error.osError(), osError);
    QCOMPARE(error.message(),
             QStringLiteral("Unable to open com port (win error code: %1)").arg(osError));
    QCOMPARE(texts::Messages::hint(error.hint()), expected);
    QVERIFY(!port.Connected());
}

void TestQtSerialDevice::portIsExclusive()
{
    Rig first;
    first.port.Open();

    // A second port object, as another serload would have, on the same device.
    TComPort second(nullptr, std::make_unique<QtSerialDevice>(first.names));
    second.setPort(QStringLiteral("COM3"));
    const EComPort error = expectError([&] { second.Open(); });
    QCOMPARE(error.number(), int(CError_OpenFailed));
    // flock answers EWOULDBLOCK; TIOCEXCL (for a user without CAP_SYS_ADMIN) answers EBUSY.
    QVERIFY2(error.osError() == EWOULDBLOCK || error.osError() == EBUSY,
             qPrintable(error.message()));
    QCOMPARE(texts::Messages::hint(error.hint()),
             first.pty.slavePath() + QStringLiteral(" is in use by another program. Close the "
                                                    "other program (another serload, a terminal "
                                                    "program) and try again."));
    QVERIFY(!second.Connected());

    first.port.Close();
    QVERIFY(!isHeld(first.pty.slavePath()));
    second.Open();
    QVERIFY(second.Connected());
}

void TestQtSerialDevice::portChangeReopensUnderNewName()
{
    Rig rig;
    Pty other;
    rig.names.setOverride(QStringLiteral("COM4"), other.slavePath());
    rig.port.setBaudRate(br19200);
    rig.port.Open();
    QVERIFY(isHeld(rig.pty.slavePath()));

    rig.port.setPort(QStringLiteral("com4"));
    QVERIFY(rig.port.Connected());
    QCOMPARE(rig.port.Port(), QStringLiteral("COM4"));
    QVERIFY(!isHeld(rig.pty.slavePath()));
    QVERIFY(isHeld(other.slavePath()));

    // The reopened port has its settings, and a change on it is applied at once.
    rig.port.setStopBits(sbTwoStopBits);
    PtyLine line;
    QVERIFY(other.readLine(&line));
    QCOMPARE(line.speed, 19200u);
    QVERIFY(line.cflag & CSTOPB);
}

// An adapter pulled out mid-session: nothing is left to discard, so closing must not fail, or
// the port could never be closed (and so never reopened) again.
void TestQtSerialDevice::closeSucceedsAfterHangUp()
{
    Rig rig;
    rig.port.Open();
    rig.pty.closeMaster();

    rig.port.Close();
    QVERIFY(!rig.port.Connected());
}

// A byte the driver no longer holds is on its way to the device; on a pty it may still sit in the
// other side's input for a moment, and discarding output there would drop it.
void TestQtSerialDevice::closeKeepsBytesThatLeftThePort()
{
    Rig rig;
    constexpr int kRounds = 20;
    for (int i = 0; i < kRounds; ++i) {
        rig.port.Open();
        auto *device = dynamic_cast<QtSerialDevice *>(rig.port.device());
        QVERIFY(device);
        QCOMPARE(::write(device->handle(), "\xff", 1), ssize_t(1));
        rig.port.Close();
    }
    QCOMPARE(rig.pty.readAvailable().size(), kRounds);
}

QTEST_GUILESS_MAIN(TestQtSerialDevice)
#include "tst_qtserialdevice.moc"
