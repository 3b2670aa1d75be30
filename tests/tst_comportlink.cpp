// The upload link over the real port: whole upload runs against korvan-sim on its
// pseudo-terminal, with the image the device received compared to the file, and the line's time
// per byte the run's answer wait is built on.

#include "fakeserialdevice.h"
#include "ptyfixture.h"
#include "serial/comportlink.h"
#include "serial/qtserialdevice.h"
#include "simprocess.h"
#include "testimage.h"
#include "texts/messages.h"
#include "upload/uploadframe.h"
#include "upload/uploadrun.h"

#include <QFile>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>

namespace {

constexpr int kWaitMs = 20000; // generous bound for a run that takes well under a second

// The simulator as a child process, the image file, and a port whose COM1 is the simulator's
// line.
class SimRig {
public:
    explicit SimRig(const QStringList &faults) : m_sim(faults, kWaitMs)
    {
        slavePath = m_sim.slavePath();
        names.setOverride(QStringLiteral("COM1"), slavePath);
        port.setBaudRate(br115200);

        QFile file(imagePath());
        if (file.open(QIODevice::WriteOnly))
            file.write(testImage());
    }
    QString imagePath() const { return m_dir.filePath(QStringLiteral("map.img")); }
    QString receivedPath() const { return m_sim.imagePath(); }

    static upload::UploadOutcome cancelled()
    {
        upload::UploadOutcome outcome;
        outcome.kind = upload::UploadOutcome::Kind::Cancelled;
        return outcome;
    }

    // Runs one upload to its end.
    upload::UploadOutcome upload()
    {
        upload::UploadRun run;
        QSignalSpy finished(&run, &upload::UploadRun::finished);
        run.start(imagePath(), link);
        if (!finished.wait(kWaitMs))
            return cancelled();
        counters = run.counters();
        return finished.at(0).at(0).value<upload::UploadOutcome>();
    }

    // The simulator's summary once it has ended.
    QJsonObject summary() { return m_sim.finish(); }

    QString slavePath;
    PortNameTable names;
    TComPort port{nullptr, std::make_unique<QtSerialDevice>(names)};
    ComPortLink link{port};
    upload::UploadCounters counters;

private:
    QTemporaryDir m_dir;
    SimProcess m_sim;
};

template <typename F> int expectNumber(F &&call)
{
    try {
        call();
    } catch (const EComPort &error) {
        return error.number();
    }
    return 0;
}

} // namespace

class TestComPortLink : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void byteTime_data();
    void byteTime();
    void writeLimitFollowsThePortTimeouts();
    void linkWorksOnAnyDevice();
    void refusedCloseReleasesPort();
    void uploadArrivesByteExact_data();
    void uploadArrivesByteExact();
    void hangUpEndsRunWithDriverError();
    void signalsComeFromTheEventLoopAndStopAtClose();
};

void TestComPortLink::initTestCase()
{
    qRegisterMetaType<upload::UploadOutcome>();
}

void TestComPortLink::byteTime_data()
{
    QTest::addColumn<int>("baudRate");
    QTest::addColumn<int>("customBaudRate");
    QTest::addColumn<int>("dataBits");
    QTest::addColumn<int>("parity");
    QTest::addColumn<int>("stopBits");
    QTest::addColumn<qint64>("micros");

    QTest::newRow("9600 8N1: 10 bits, rounded up")
        << int(br9600) << 0 << int(dbEight) << int(prNone) << int(sbOneStopBit) << qint64(1042);
    QTest::newRow("9600 7E2: parity and both stop bits count")
        << int(br9600) << 0 << int(dbSeven) << int(prEven) << int(sbTwoStopBits) << qint64(1146);
    QTest::newRow("110 5N1.5: half a stop bit counts")
        << int(br110) << 0 << int(dbFive) << int(prNone) << int(sbOne5StopBits) << qint64(68182);
    QTest::newRow("custom speed is CustomBaudRate")
        << int(brCustom) << 1000000 << int(dbEight) << int(prNone) << int(sbOneStopBit)
        << qint64(10);
    QTest::newRow("no speed, no time")
        << int(brCustom) << 0 << int(dbEight) << int(prNone) << int(sbOneStopBit) << qint64(0);
}

void TestComPortLink::byteTime()
{
    QFETCH(int, baudRate);
    QFETCH(int, customBaudRate);
    QFETCH(int, dataBits);
    QFETCH(int, parity);
    QFETCH(int, stopBits);
    QFETCH(qint64, micros);

    ComPortSettings settings;
    settings.BaudRate = TBaudRate(baudRate);
    settings.CustomBaudRate = customBaudRate;
    settings.DataBits = TDataBits(dataBits);
    settings.Parity.Bits = TParityBits(parity);
    settings.StopBits = TStopBits(stopBits);
    QCOMPARE(ComPortLink::byteTimeUs(settings), micros);
}

void TestComPortLink::writeLimitFollowsThePortTimeouts()
{
    TComPort port; // start values: 100 ms a byte plus 1,000 ms
    ComPortLink link(port);
    QCOMPARE(link.writeLimitMs(upload::kFrameSize), 52500);
    QCOMPARE(link.writeLimitMs(1), 1100);

    TComTimeouts quick;
    quick.WriteTotalMultiplier = 0;
    quick.WriteTotalConstant = 250;
    port.setTimeouts(quick);
    QCOMPARE(link.writeLimitMs(upload::kFrameSize), 250);
}

// The link asks the port's device for what it needs, whatever the device is: a port on another
// device opens, and a transfer it cannot carry fails as a write error, not as an open error.
void TestComPortLink::linkWorksOnAnyDevice()
{
    FakePort fake;
    ComPortLink link(fake.port);
    link.open();
    QVERIFY(link.isOpen());
    QCOMPARE(fake.log->take(), QStringLiteral("open:COM1,buffers,line,timeouts"));
    try {
        link.startWrite(QByteArray(1, 'x'));
        QFAIL("a write on a device without a stream went through");
    } catch (const EComPort &error) {
        QCOMPARE(error.number(), int(CError_WriteFailed));
    }
    link.close();
    QVERIFY(!link.isOpen());
    QCOMPARE(fake.log->take(), QStringLiteral("close"));
}

// The run is over when it closes the link: a driver that cannot discard its queues still gets
// error 5 told, but the port is released, not held until the program ends.
void TestComPortLink::refusedCloseReleasesPort()
{
    FakePort fake;
    ComPortLink link(fake.port);
    link.open();
    fake.log->take();
    fake.log->failing = {"close"};
    try {
        link.close();
        QFAIL("a refused close was not told");
    } catch (const EComPort &error) {
        QCOMPARE(error.number(), int(CError_PurgeFailed));
    }
    QCOMPARE(fake.log->take(), QStringLiteral("close,release"));
    QVERIFY(!link.isOpen());
    QVERIFY(!fake.port.Connected());
}

void TestComPortLink::uploadArrivesByteExact_data()
{
    QTest::addColumn<QStringList>("faults");
    QTest::addColumn<int>("resends");

    QTest::newRow("every answer right") << QStringList{} << 0;
    // Wrong answers make the run discard input and write the same frame again.
    QTest::newRow("first answer to every frame wrong") << QStringList{"--wrong-first", "1"} << 3;
}

void TestComPortLink::uploadArrivesByteExact()
{
    QFETCH(QStringList, faults);
    QFETCH(int, resends);

    SimRig rig(faults);
    QVERIFY(!rig.slavePath.isEmpty());
    const upload::UploadOutcome outcome = rig.upload();
    QVERIFY2(outcome.isSuccess(), qPrintable(texts::Messages::outcome(outcome)));
    QVERIFY(!rig.link.isOpen());
    QVERIFY(!rig.port.Connected());
    QCOMPARE(rig.counters.resends, resends);

    // The end marker got out before the port was closed, so the device ended its session.
    const QJsonObject summary = rig.summary();
    QCOMPARE(summary.value("end_marker").toBool(), true);
    QCOMPARE(summary.value("frames").toInt(), 3);
    QCOMPARE(summary.value("baud").toInt(), 115200);
    QFile received(rig.receivedPath());
    QVERIFY(received.open(QIODevice::ReadOnly));
    QCOMPARE(received.readAll(), testImage().left(4 * upload::kBlockSize));
}

// The device's line goes away in the middle: the run ends with the port's own error, with the
// OS reason and a hint that says what happened and that the upload can be started again, and the
// port is closed (not stuck open on a dead device).
void TestComPortLink::hangUpEndsRunWithDriverError()
{
    SimRig rig({QStringLiteral("--hangup-after"), QStringLiteral("1")});
    QVERIFY(!rig.slavePath.isEmpty());
    const upload::UploadOutcome outcome = rig.upload();

    QCOMPARE(outcome.kind, upload::UploadOutcome::Kind::PortError);
    QCOMPARE(outcome.errorNumber, int(CError_ClearComFailed));
    QCOMPARE(outcome.osError, EIO);
    QCOMPARE(EComPort::messageText(outcome.errorNumber, outcome.osError),
             QStringLiteral("ClearCommError function failed (win error code: 5)"));
    QCOMPARE(outcome.hint.kind, PortHint::Kind::DeviceGone);
    QVERIFY(!rig.port.Connected());
}

// The link's rules as the run relies on them, on a bare pty: no signal from inside a call,
// received bytes kept until read or discarded, nothing at all after close().
void TestComPortLink::signalsComeFromTheEventLoopAndStopAtClose()
{
    Pty pty;
    PortNameTable names;
    names.setOverride(QStringLiteral("COM1"), pty.slavePath());
    TComPort port(nullptr, std::make_unique<QtSerialDevice>(names));
    ComPortLink link(port);
    QSignalSpy finished(&link, &upload::UploadLink::writeFinished);
    QSignalSpy ready(&link, &upload::UploadLink::readyRead);
    link.open();

    link.startWrite("abc");
    QCOMPARE(finished.count(), 0);
    QVERIFY(finished.wait(kWaitMs));
    QCOMPARE(finished.at(0).at(0).toLongLong(), 3);
    QCOMPARE(pty.readAvailable(), QByteArray("abc"));

    link.startWrite(QByteArray());
    QCOMPARE(finished.count(), 1);
    QVERIFY(finished.wait(kWaitMs));
    QCOMPARE(finished.at(1).at(0).toLongLong(), 0);

    QVERIFY(pty.send("xy"));
    QVERIFY(ready.wait(kWaitMs));
    QCOMPARE(link.readAll(), QByteArray("xy"));
    QVERIFY(pty.send("z"));
    QVERIFY(ready.wait(kWaitMs));
    link.discardInput();
    QCOMPARE(link.readAll(), QByteArray());

    // Its completion is already queued when the session ends.
    link.startWrite(QByteArray());
    QVERIFY(pty.send("late answer"));
    link.close();
    QVERIFY(!port.Connected());
    const int readySeen = int(ready.count());
    // Neither the queued completion nor the late answer may be signalled after close(); only a
    // wait that runs out can show that nothing comes.
    QTest::qWait(100);
    QCOMPARE(finished.count(), 2);
    QCOMPARE(ready.count(), readySeen);
    QCOMPARE(expectNumber([&] { link.readAll(); }), int(CError_ReadFailed));
    QCOMPARE(expectNumber([&] { link.startWrite("x"); }), int(CError_WriteFailed));
}

QTEST_GUILESS_MAIN(TestComPortLink)
#include "tst_comportlink.moc"
