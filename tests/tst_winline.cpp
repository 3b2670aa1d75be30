// Windows' serial line against a scripted driver that does what real drivers do and Wine does not:
// reads ended as cancelled on unplug, status calls that fail, writes that a cancel does not end,
// writes cut short, purges that fail. Each row is an upload or a port's life as the user meets it.

#include "scripteddriver.h"
#include "testimage.h"

#include "serial/comportlink.h"
#include "serial/winline.h"
#include "upload/uploadrun.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <optional>

using upload::UploadOutcome;
using winline::Error;
namespace win = winline::win;

namespace {

// COM names as Windows has them: \\.\COMn, and the hints an open refusal gets.
class TestCatalogue final : public PortCatalogue {
public:
    QString devicePath(const QString &portName) const override
    {
        return QStringLiteral("\\\\.\\") + portName.trimmed().toUpper();
    }
    PortOrigin origin(const QString &portName) const override
    {
        return {PortPathSource::System, portName.trimmed().toUpper(), devicePath(portName)};
    }
    QList<PortInfo> ports() const override { return {}; }
    PortInfo describe(const QString &) const override { return {}; }
    QList<PortInfo> discover() const override { return {}; }
    int tryOpen(const PortInfo &) const override { return 0; }
    PortHint openHint(int code, const QString &portName) const override
    {
        if (code == int(win::kAccessDenied) || code == int(win::kSharingViolation))
            return PortHint::withPath(PortHint::Kind::InUse, devicePath(portName));
        return {};
    }
    bool refusedForNow(int) const override { return false; }
};

// A port on the scripted driver, as the upload opens it.
struct Rig {
    std::shared_ptr<ScriptedDriver::Script> script = std::make_shared<ScriptedDriver::Script>();
    ScriptedDriver *driver = nullptr; // owned by the port's device
    TestCatalogue catalogue;
    std::unique_ptr<TComPort> port;

    Rig()
    {
        auto scripted = std::make_unique<ScriptedDriver>(script);
        driver = scripted.get();
        port = std::make_unique<TComPort>(
            nullptr, std::make_unique<winline::Device>(catalogue, std::move(scripted)));
        port->setPort(QStringLiteral("COM5"));
        port->setBaudRate(br115200);
    }
};

// Uploads the test image through the rig's port; `duringRun` is called each time the counters
// change. The tick interval decides how long a give-up takes: short where the run is meant to
// give up, long where it must not wait at all.
std::optional<UploadOutcome> uploadTestImage(
    Rig &rig, int tickMs, const std::function<void(upload::UploadRun &)> &duringRun = {})
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("map.img"));
    QFile out(file);
    if (!out.open(QIODevice::WriteOnly) || out.write(testImage()) != testImage().size())
        return std::nullopt;
    out.close();

    ComPortLink link(*rig.port);
    upload::UploadRun run;
    run.setTickInterval(tickMs);
    run.setAnswerMargin(tickMs);
    if (duringRun)
        QObject::connect(&run, &upload::UploadRun::countersChanged, &run,
                         [&run, &duringRun] { duringRun(run); });
    QSignalSpy finished(&run, &upload::UploadRun::finished);
    if (!run.start(file, link))
        return std::nullopt;
    // A run that waits out its ticks instead of ending takes far longer than this: no verdict.
    if (!finished.wait(20000))
        return std::nullopt;
    return finished.first().first().value<UploadOutcome>();
}

// What each readyRead of `stream` brought, read at once, for as long as the stream lives.
const QList<QByteArray> &arrivalsOf(SerialStream &stream)
{
    auto *arrivals = new QList<QByteArray>;
    QObject::connect(&stream, &SerialStream::readyRead, &stream,
                     [&stream, arrivals] { arrivals->append(stream.readAll()); });
    QObject::connect(&stream, &QObject::destroyed, [arrivals] { delete arrivals; });
    return *arrivals;
}

// Every byte a device that answers every frame right receives: the frames, then the end marker.
QByteArray framesOfTestImage()
{
    return upload::expectedStream(testImage());
}

} // namespace

class TestWinLine : public QObject {
    Q_OBJECT
private slots:
    void uploadThroughScriptedDriver();
    void emptyReadsNeverSpin();
    void deviceGoneEndsRunAtOnce_data();
    void deviceGoneEndsRunAtOnce();
    void unaskedCancelWithDriverAliveGoesOn();
    void bytesThatCameTogetherArriveTogether();
    void clearedInputDropsEndedRead();
    void waitingCountAheadOfBytesNeverBlocks();
    void heldWriteNeverHoldsClose();
    void shortWriteIsAFailedAttempt();
    void refusedPurgeStillReleasesPort();
    void failedSetupAtOpenClosesHandle_data();
    void failedSetupAtOpenClosesHandle();
    void previousStateRestoredAtClose();
    void openRefusedAsInUse_data();
    void openRefusedAsInUse();
    void damagedSettingsRefused_data();
    void damagedSettingsRefused();
};

// The plain path: every frame answered at once, as a fast device or an eager driver does.
void TestWinLine::uploadThroughScriptedDriver()
{
    Rig rig;
    rig.script->answerFrames = true;
    winline::CommTimeouts during;
    const std::optional<UploadOutcome> outcome =
        uploadTestImage(rig, 1000, [&](upload::UploadRun &) { during = rig.script->timeouts; });
    QVERIFY(outcome && outcome->isSuccess());
    QCOMPARE(rig.script->written, framesOfTestImage());
    QCOMPARE(rig.script->handlesOpen, 0);
    // Reads wait on the event loop only: any byte completes them, with all that has come, and
    // one with nothing to read ends after a bounded time.
    QCOMPARE(during.readInterval, 0xFFFFFFFFu);
    QCOMPARE(during.readTotalMultiplier, 0xFFFFFFFFu);
    QVERIFY(during.readTotalConstant > 0 && during.readTotalConstant < 0xFFFFFFFFu);
    QCOMPARE(during.writeTotalConstant, 1000u); // the settings' own write time-outs
}

// A driver that ends every read at once with nothing, whatever the time-outs say: the line
// neither spins nor goes deaf.
void TestWinLine::emptyReadsNeverSpin()
{
    Rig rig;
    rig.script->readsEndEmpty = true;
    rig.port->Open();
    const QList<QByteArray> &arrivals = arrivalsOf(rig.port->device()->stream());
    // A spinning line starts a read at every pass of the event loop; this one at most one per
    // pause after the first few, however long the passes take.
    QElapsedTimer clock;
    clock.start();
    for (int pass = 0; pass < 200; ++pass)
        QCoreApplication::processEvents();
    const qint64 bound = 3 + clock.elapsed() / winline::kQuickReadPauseMs;
    QVERIFY2(rig.script->readsStarted <= bound,
             qPrintable(QStringLiteral("%1 reads, at most %2").arg(rig.script->readsStarted).arg(bound)));
    rig.driver->arrive(QByteArrayLiteral("ab"));
    QTRY_COMPARE(arrivals, QList<QByteArray>{QByteArrayLiteral("ab")});
}

void TestWinLine::deviceGoneEndsRunAtOnce_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<int>("code");

    for (const int code : {22, 31, 1167, 5}) {
        // The driver ends the pending read as cancelled, and its status says why.
        QTest::addRow("read cancelled by the driver, status fails with %d", code) << "cancel" << code;
        QTest::addRow("read fails with %d", code) << "read" << code;
        QTest::addRow("write fails with %d", code) << "write" << code;
    }
}

// The adapter pulled out mid-upload: the run ends at once with the device-gone hint (exit 3 in
// serload-cli), never after spending its ticks on a deaf line, and the port is released.
void TestWinLine::deviceGoneEndsRunAtOnce()
{
    QFETCH(QString, how);
    QFETCH(int, code);

    Rig rig;
    rig.script->answerFrames = true;
    const bool byWrite = how == QLatin1String("write");
    if (!byWrite) {
        // Pulled out while the run waits for the second frame's answer.
        rig.script->unplugAfterFrames = 2;
        rig.script->unplugReadError =
            how == QLatin1String("cancel") ? win::kOperationAborted : Error(code);
        rig.script->unplugGoneError = Error(code);
    }
    // Ticks of a minute: a run that waits instead of ending would not finish in time.
    const std::optional<UploadOutcome> outcome =
        uploadTestImage(rig, 60000, [&](upload::UploadRun &run) {
            // The driver fails the second frame's write.
            if (byWrite && run.counters().framesSent >= 1) {
                rig.script->writes = ScriptedDriver::Script::Writes::Failing;
                rig.script->writeError = Error(code);
            }
        });
    QVERIFY(outcome);
    QCOMPARE(outcome->kind, UploadOutcome::Kind::PortError);
    QCOMPARE(outcome->hint.kind, PortHint::Kind::DeviceGone);
    QCOMPARE(outcome->osError, code);
    QCOMPARE(rig.script->handlesOpen, 0);
    QVERIFY(!rig.port->Connected());
}

// A read the driver ends as cancelled while the device is still there (a driver that ends reads
// on a line error, say): the read is started again and the upload goes on.
void TestWinLine::unaskedCancelWithDriverAliveGoesOn()
{
    Rig rig;
    rig.script->answerFrames = true;
    int cancels = 0;
    const std::optional<UploadOutcome> outcome = uploadTestImage(rig, 1000, [&](upload::UploadRun &run) {
        if (cancels < 2 && run.counters().framesSent > cancels) {
            ++cancels;
            rig.driver->endRead(win::kOperationAborted, 0);
        }
    });
    QVERIFY(outcome && outcome->isSuccess());
    QCOMPARE(cancels, 2);
    QCOMPARE(rig.script->written, framesOfTestImage());
}

// Bytes that came together reach the run together, as one readyRead: a stray byte and the
// answer right behind it are judged as one arrival, as on Linux, not as two.
void TestWinLine::bytesThatCameTogetherArriveTogether()
{
    Rig rig;
    rig.port->Open();
    const QList<QByteArray> &arrivals = arrivalsOf(rig.port->device()->stream());
    rig.driver->arrive(QByteArrayLiteral("sa"));
    // Both bytes in the first arrival; split, they would come as "s" and then "a".
    QTRY_VERIFY(!arrivals.isEmpty());
    QCOMPARE(arrivals.first(), QByteArrayLiteral("sa"));
}

// Bytes whose read had ended but was not handled yet when the run dropped its input are dropped
// too: a stale byte must never be taken for the next frame's answer.
void TestWinLine::clearedInputDropsEndedRead()
{
    Rig rig;
    rig.port->Open();
    SerialStream &stream = rig.port->device()->stream();
    const QList<QByteArray> &arrivals = arrivalsOf(stream);
    rig.driver->arrive(QByteArrayLiteral("stale"));
    stream.clear(SerialStream::Direction::Input);
    rig.driver->arrive(QByteArrayLiteral("new"));
    // The ended read is handled before the new bytes can be: had it not been dropped, its byte
    // would come first.
    QTRY_COMPARE(arrivals.join(), QByteArrayLiteral("new"));
}

// A driver whose count of waiting bytes runs ahead of the bytes it hands over: nothing asks it,
// nothing waits on it; what came is used and the rest is read when it comes.
void TestWinLine::waitingCountAheadOfBytesNeverBlocks()
{
    Rig rig;
    rig.script->answerFrames = true;
    rig.script->claimedInQueue = 4096;
    const std::optional<UploadOutcome> outcome = uploadTestImage(rig, 1000);
    QVERIFY(outcome && outcome->isSuccess());
    for (const int wait : std::as_const(rig.script->waits))
        QVERIFY2(wait <= winline::kCancelWaitMs, qPrintable(QString::number(wait)));
}

// A write held by flow control that neither the purge nor the cancel ends: close() waits a
// bounded time, leaves the write to the driver (its buffer is not freed) and closes the handle.
void TestWinLine::heldWriteNeverHoldsClose()
{
    Rig rig;
    rig.script->writes = ScriptedDriver::Script::Writes::HeldForever;
    rig.port->Open();
    rig.port->device()->stream().write(QByteArray(upload::kFrameSize, 'x'));
    QVERIFY(rig.script->writePending);
    rig.port->Close();
    QCOMPARE(rig.script->handlesOpen, 0);
    QCOMPARE(rig.script->abandoned, 1);
    int waited = 0;
    for (const int wait : std::as_const(rig.script->waits))
        waited += wait;
    QVERIFY2(waited <= 500, qPrintable(QString::number(waited)));

    // Through a whole run: the write limit aborts the held write, each attempt is held again, the
    // run gives up with the communication error and the port is free for the next open.
    Rig run;
    run.script->writes = ScriptedDriver::Script::Writes::HeldForever;
    const std::optional<UploadOutcome> outcome = uploadTestImage(run, 10);
    QVERIFY(outcome);
    QCOMPARE(outcome->kind, UploadOutcome::Kind::CommunicationError);
    QCOMPARE(run.script->handlesOpen, 0);
    run.port->Open();
    QVERIFY(run.port->Connected());
}

// A write the write time-outs end short: the link reports what went, and the run takes it for a
// failed attempt, never for a frame sent. The device never saw a whole frame, and no success.
void TestWinLine::shortWriteIsAFailedAttempt()
{
    Rig rig;
    rig.script->answerFrames = true;
    rig.script->writes = ScriptedDriver::Script::Writes::Short;
    rig.script->shortBytes = 100;
    {
        rig.port->Open();
        ComPortLink link(*rig.port);
        link.open();
        QSignalSpy finished(&link, &upload::UploadLink::writeFinished);
        link.startWrite(QByteArray(upload::kFrameSize, 'x'));
        QVERIFY(finished.wait(5000));
        QCOMPARE(finished.first().first().toLongLong(), 100);
        link.close();
    }
    rig.script->written.clear();
    const std::optional<UploadOutcome> outcome = uploadTestImage(rig, 10);
    QVERIFY(outcome);
    QCOMPARE(outcome->kind, UploadOutcome::Kind::CommunicationError);
    QVERIFY(!rig.script->written.isEmpty());
    QCOMPARE(rig.script->written.size() % 100, 0);
}

// PurgeComm failing at close: close() raises error 5 and the port stays open for another try;
// but once its owner is done (the run over, the device gone) the handle goes all the same, and
// the next open succeeds.
void TestWinLine::refusedPurgeStillReleasesPort()
{
    {
        Rig rig;
        rig.port->Open();
        rig.script->failing[QStringLiteral("purge")] = 1117; // ERROR_IO_DEVICE: not a device gone
        try {
            rig.port->Close();
            QFAIL("a refused purge was not told");
        } catch (const EComPort &error) {
            QCOMPARE(error.number(), int(CError_PurgeFailed));
            QCOMPARE(error.osError(), 1117);
        }
        QVERIFY(rig.port->Connected());
        QCOMPARE(rig.script->handlesOpen, 1);
        rig.port.reset(); // the owner goes
        QCOMPARE(rig.script->handlesOpen, 0);
    }

    Rig rig;
    rig.script->answerFrames = true;
    rig.script->failing[QStringLiteral("purge")] = 1117;
    const std::optional<UploadOutcome> outcome = uploadTestImage(rig, 1000);
    QVERIFY(outcome);
    QCOMPARE(outcome->kind, UploadOutcome::Kind::PortError);
    QCOMPARE(outcome->errorNumber, int(CError_PurgeFailed));
    QCOMPARE(rig.script->handlesOpen, 0);
    rig.script->failing.clear();
    rig.port->Open();
    QCOMPARE(rig.script->handlesOpen, 1);
}

void TestWinLine::failedSetupAtOpenClosesHandle_data()
{
    QTest::addColumn<QString>("call");
    QTest::addColumn<int>("number");

    QTest::newRow("SetCommState fails") << "setState" << int(CError_SetStateFailed);
    QTest::newRow("SetCommTimeouts fails") << "setTimeouts" << int(CError_TimeoutsFailed);
}

// The handle is closed before the error is raised, even when the close's purge fails too.
void TestWinLine::failedSetupAtOpenClosesHandle()
{
    QFETCH(QString, call);
    QFETCH(int, number);

    Rig rig;
    rig.script->failing[call] = 87;
    rig.script->failing[QStringLiteral("purge")] = 1117;
    try {
        rig.port->Open();
        QFAIL("the open went through");
    } catch (const EComPort &error) {
        QCOMPARE(error.number(), number);
    }
    QCOMPARE(rig.script->handlesOpen, 0);
    QVERIFY(!rig.port->Connected());
}

// The next program on the port finds it as it was: the comm state and time-outs are put back at
// close, DTR and RTS kept as the run had them until the handle closes.
void TestWinLine::previousStateRestoredAtClose()
{
    Rig rig;
    winline::CommState before;
    before.baudRate = 1200;
    before.byteSize = 7;
    before.parity = 2;
    before.outX = true;
    before.eofChar = 26;
    const winline::CommTimeouts beforeTimeouts{50, 10, 500, 0, 0};
    rig.script->state = before;
    rig.script->timeouts = beforeTimeouts;

    TComFlowControl flow;
    flow.ControlDTR = dtrEnable;
    flow.ControlRTS = rtsEnable;
    rig.port->setFlowControl(flow);
    rig.port->Open();
    QCOMPARE(rig.script->state.baudRate, 115200u);
    QCOMPARE(rig.script->state.dtrControl, uint8_t(1));
    QCOMPARE(rig.script->state.rtsControl, uint8_t(1));

    rig.script->calls.clear();
    rig.port->Close();
    winline::CommState expected = before;
    expected.dtrControl = 1;
    expected.rtsControl = 1;
    QCOMPARE(rig.script->state, expected);
    QCOMPARE(rig.script->timeouts, beforeTimeouts);
    QCOMPARE(rig.script->calls.join(u','),
             QStringLiteral("cancel:read,purge:15,setTimeouts,setState,close"));
}

void TestWinLine::openRefusedAsInUse_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<int>("refusals");
    QTest::addColumn<bool>("opens");

    // Another serload's trial open holds the port for a moment: the Start waits it out.
    QTest::newRow("refused 5 three times, then free") << 5 << 3 << true;
    QTest::newRow("refused 32 once, then free") << 32 << 1 << true;
    // Held for good (another program): "in use" after half a second of trying.
    QTest::newRow("refused 5 for good") << 5 << -1 << false;
    // Not there: no use trying again.
    QTest::newRow("not found") << 2 << -1 << false;
}

void TestWinLine::openRefusedAsInUse()
{
    QFETCH(int, code);
    QFETCH(int, refusals);
    QFETCH(bool, opens);

    Rig rig;
    rig.script->failing[QStringLiteral("open")] = Error(code);
    rig.script->openFailures = refusals;
    if (opens) {
        rig.port->Open();
        QVERIFY(rig.port->Connected());
        QCOMPARE(rig.script->pauses, refusals);
        return;
    }
    try {
        rig.port->Open();
        QFAIL("the open went through");
    } catch (const EComPort &error) {
        QCOMPARE(error.number(), int(CError_OpenFailed));
        QCOMPARE(error.osError(), code);
    }
    const int retries = code == 2 ? 0 : winline::kOpenRetryMs / winline::kOpenRetryStepMs;
    QCOMPARE(rig.script->pauses, retries);
    QCOMPARE(rig.script->handlesOpen, 0);

    // Another serload uploading through the port (its lock): refused at once, not opened.
    Rig locked;
    locked.script->locked = true;
    QVERIFY_THROWS_EXCEPTION(EComPort, locked.port->Open());
    QVERIFY(locked.script->calls.isEmpty());
}

void TestWinLine::damagedSettingsRefused_data()
{
    QTest::addColumn<int>("field");
    QTest::newRow("data bits beyond the table") << 0;
    QTest::newRow("stop bits beyond the table") << 1;
    QTest::newRow("parity beyond the table") << 2;
    QTest::newRow("DTR control beyond the table") << 3;
    QTest::newRow("RTS control beyond the table") << 4;
}

// A value no table has is refused as a line-settings error, never read past the table's end.
void TestWinLine::damagedSettingsRefused()
{
    QFETCH(int, field);
    ComPortSettings settings;
    TComFlowControl &flow = settings.FlowControl;
    switch (field) {
    case 0: settings.DataBits = TDataBits(4); break;
    case 1: settings.StopBits = TStopBits(3); break;
    case 2: settings.Parity.Bits = TParityBits(5); break;
    case 3: flow.ControlDTR = TDTRFlowControl(3); break;
    case 4: flow.ControlRTS = TRTSFlowControl(4); break;
    }
    winline::CommState state;
    state.baudRate = 4800;
    const winline::CommState before = state;
    QVERIFY(!winline::setLineFields(settings, state));
    QCOMPARE(state, before);
    QVERIFY(winline::setLineFields(ComPortSettings(), state));
}

QTEST_GUILESS_MAIN(TestWinLine)
#include "tst_winline.moc"
