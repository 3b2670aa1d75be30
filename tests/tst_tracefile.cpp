// The trace of an upload's exchange: its file format read back as written, a damaged file refused
// with the place of the damage, and what the tracing link records of real runs against the
// simulator.

#include "simprocess.h"
#include "testimage.h"
#include "trace/tracefile.h"
#include "trace/tracekeep.h"
#include "upload/uploader.h"

#include <QCryptographicHash>
#include <QTemporaryDir>
#include <QtTest>

#ifdef Q_OS_UNIX
#include <csignal>
#include <sys/resource.h>
#endif
#include <sys/stat.h>

using namespace trace;

namespace {

constexpr int kWaitMs = 20000;

// A small trace by hand: one frame answered wrong, then right, the end marker, the verdict.
Trace handTrace(bool withData)
{
    Trace t;
    t.program = QStringLiteral("serload-cli");
    t.version = QStringLiteral("1.4");
    t.started = QDateTime(QDate(2026, 12, 16), QTime(9, 41, 7, 250), Qt::UTC);
    t.comName = QStringLiteral("COM1");
    t.devicePath = QStringLiteral("/dev/serial/by-id/usb-FTDI ÁRVÍZ%1");
    t.line = {115200, QStringLiteral("8"), QStringLiteral("None"), QStringLiteral("1"),
              QStringLiteral("None")};
    const QByteArray image = testImage();
    t.imageSize = image.size();
    t.sha256 = QCryptographicHash::hash(image, QCryptographicHash::Sha256);
    t.blocks = upload::wholeBlocks(image.size());
    t.sentBlocks = sentBlockRanges(image);
    t.withData = withData;
    upload::UploadFrame frame;
    frame.setBlock(0, image.constData());
    const auto add = [&t](Event e) { t.events.append(e); };
    Event e;
    e.type = Event::Type::Open;
    e.timeUs = 10;
    add(e);
    e.type = Event::Type::Frame;
    e.timeUs = 20;
    e.address = 0;
    e.ack = frame.expectedAck();
    if (withData)
        e.data = image.left(upload::kBlockSize);
    add(e);
    e = {};
    e.type = Event::Type::WriteDone;
    e.timeUs = 60;
    e.count = upload::kFrameSize;
    add(e);
    e.type = Event::Type::Read;
    e.timeUs = 900;
    e.bytes = QByteArray::fromHex("00AB");
    e.marks = "--";
    add(e);
    e.type = Event::Type::EndMarker;
    e.timeUs = 1000;
    add(e);
    e.type = Event::Type::LinkError;
    e.timeUs = 1200;
    e.number = 3;
    e.osError = 5;
    add(e);
    e.type = Event::Type::Close;
    e.timeUs = 1300;
    add(e);
    t.finished = true;
    t.endUs = 1300;
    t.verdict = QStringLiteral("port-error");
    t.silence = QStringLiteral("none");
    return t;
}

// The offset of the start of line `number` (from 1) in `text`.
qint64 lineOffset(const QByteArray &text, int number)
{
    qint64 offset = 0;
    for (int i = 1; i < number; ++i)
        offset = text.indexOf('\n', offset) + 1;
    return offset;
}

} // namespace

class TestTraceFile : public QObject {
    Q_OBJECT
private slots:
    void roundTrip_data();
    void roundTrip();
    void damagedTraceIsRefusedWithItsPlace_data();
    void damagedTraceIsRefusedWithItsPlace();
    void fileRefusedBeforeItIsRead_data();
    void fileRefusedBeforeItIsRead();
    void writtenFileIsTheUsersAlone();
    void keepsOnlyTheLastFailedTraceWithoutData();
    void recordsRunsAgainstTheSimulator_data();
    void recordsRunsAgainstTheSimulator();
};

void TestTraceFile::roundTrip_data()
{
    QTest::addColumn<bool>("withData");
    QTest::newRow("with data") << true;
    QTest::newRow("without data") << false;
}

void TestTraceFile::roundTrip()
{
    QFETCH(bool, withData);
    const Trace written = handTrace(withData);
    const QByteArray text = toText(written, true);
    ReadError error;
    const std::optional<Trace> read = parseTrace(text, error);
    QVERIFY2(read, qPrintable(error.text()));
    QCOMPARE(toText(*read, true), text);
    // A path with a space, accents and a percent sign stays one field and comes back whole.
    QCOMPARE(read->devicePath, written.devicePath);
    QCOMPARE(read->started, written.started);
    QCOMPARE(read->sentBlocks, written.sentBlocks);
    QCOMPARE(read->events.size(), written.events.size());
    QCOMPARE(read->events.at(1).data, written.events.at(1).data);
    QCOMPARE(read->withData, withData);
    // Leaving the data out of a full trace gives the trace without data.
    if (withData)
        QCOMPARE(toText(written, false), toText(handTrace(false), true));
}

void TestTraceFile::damagedTraceIsRefusedWithItsPlace_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("line"); // the line named, from 1
    QTest::addColumn<QString>("what");

    const QByteArray good = toText(handTrace(true), true);
    const QList<QByteArray> lines = good.split('\n');
    const auto replaced = [&lines](int number, const QByteArray &line) {
        QList<QByteArray> copy = lines;
        copy[number - 1] = line;
        return copy.join('\n');
    };
    // Lines: 1 version, 2-6 header, 7 data, 8 open, 9 frame, 10 done, 11 read, ...
    QTest::newRow("empty file") << QByteArray() << 0 << "empty";
    QTest::newRow("not a trace") << QByteArray("hello\n") << 1 << "not a serload trace";
    QTest::newRow("newer format version") << replaced(1, "serload-trace 2") << 1 << "newer serload";
    QTest::newRow("cut off in the middle of a line")
        << good.left(good.indexOf("\nr ") + 8) << 11 << "truncated";
    QTest::newRow("no verdict") << good.left(good.indexOf("verdict")) << 15 << "no verdict";
    QTest::newRow("header line missing") << replaced(5, "data yes") << 5 << "'line'";
    QTest::newRow("bad SHA-256") << replaced(6, QByteArray(lines[5]).replace(lines[5].split(' ')[2],
                                                                             "abc"))
                                 << 6 << "SHA-256";
    QTest::newRow("time going back") << replaced(10, "d 5 515") << 10 << "never going back";
    QTest::newRow("bytes read not hex") << replaced(11, "r 900 0G -") << 11 << "hex";
    QTest::newRow("marks do not match the bytes") << replaced(11, "r 900 00AB -") << 11 << "marks";
    QTest::newRow("unknown mark") << replaced(11, "r 900 00 ?") << 11 << "mark";
    QTest::newRow("frame outside the image")
        << replaced(9, QByteArray(lines[8]).replace("000000", "000200")) << 9
        << "not one of the image";
    QList<QByteArray> wrongAck = lines[8].split(' ');
    wrongAck[3] = wrongAck[3] == "00" ? "01" : "00";
    QTest::newRow("frame data that does not match its answer")
        << replaced(9, wrongAck.join(' ')) << 9 << "does not match its data";
    QTest::newRow("unknown event") << replaced(10, "z 60") << 10 << "unknown event";
    QTest::newRow("line too long")
        << replaced(10, "d 60 " + QByteArray(5000, '1')) << 10 << "longer";
    QTest::newRow("a line after the verdict") << good + "c 2000\n" << 16 << "after the verdict";
    // Number fields stop at a NUL when read as C strings: a NUL anywhere is damage.
    QTest::newRow("NUL after a time field")
        << replaced(10, QByteArray("d 60\0 515", 10)) << 10 << "NUL";
    QTest::newRow("NUL in a header's text field")
        << replaced(4, QByteArray("port COM1\0 -", 13)) << 4 << "NUL";
    QTest::newRow("NUL at the end of an event")
        << replaced(11, QByteArray("r 900 00AB --\0", 14)) << 11 << "NUL";
    // Lines that straddle the file's reads on the way, then a fault: placed as in memory.
    QList<QByteArray> far = lines;
    for (int i = 0; i < 10000; ++i)
        far.insert(11, "r 900 00AB --");
    far[11 + 9999] = "r 900 00AB -?";
    QTest::newRow("a fault far in, past many reads of the file")
        << far.join('\n') << 11 + 10000 << "mark";
}

void TestTraceFile::damagedTraceIsRefusedWithItsPlace()
{
    QFETCH(QByteArray, text);
    QFETCH(int, line);
    QFETCH(QString, what);
    ReadError error;
    QVERIFY(!parseTrace(text, error));
    QVERIFY2(error.what.contains(what), qPrintable(error.text()));
    if (line > 0) {
        QCOMPARE(error.line, line);
        // Truncations are placed where the text stops; every other fault at its line's start.
        if (!what.contains(QLatin1String("truncated")))
            QCOMPARE(error.offset, lineOffset(text, line));
    }
    if (error.line > 0)
        QVERIFY(error.text().contains(QStringLiteral("(offset %1)").arg(error.offset)));

    // The file, read in chunks, is refused at the same place for the same reason.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("damaged.trace"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly) && file.write(text) == text.size());
    file.close();
    ReadError fromFile;
    QVERIFY(!readTraceFile(path, fromFile));
    QCOMPARE(fromFile.text(), error.text());
}

void TestTraceFile::fileRefusedBeforeItIsRead_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("what");
    // Its size as the file system gives it, not the bytes a read got up to the bound.
    QTest::newRow("a sparse file over the bound, by its real size")
        << "large" << QStringLiteral("holds %1 bytes").arg(kMaxTraceBytes + 12345);
    // Opened without blocking: a FIFO without a writer would hold a plain open forever.
    QTest::newRow("a FIFO without a writer, at once") << "fifo"
                                                      << "is a FIFO, not a trace";
    QTest::newRow("a folder") << "folder"
                              << "is a folder, not a trace";
}

void TestTraceFile::fileRefusedBeforeItIsRead()
{
    QFETCH(QString, kind);
    QFETCH(QString, what);
    QTemporaryDir dir;
    QString path = dir.filePath(QStringLiteral("trace"));
    if (kind == QLatin1String("large")) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.resize(kMaxTraceBytes + 12345));
    } else if (kind == QLatin1String("fifo")) {
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    } else {
        path = dir.path();
    }
    ReadError error;
    QVERIFY(!readTraceFile(path, error));
    QVERIFY2(error.what.contains(what), qPrintable(error.what));
    QCOMPARE(error.line, 0);
}

void TestTraceFile::writtenFileIsTheUsersAlone()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("run.trace"));
    FileProblem problem;
    QVERIFY(writeTraceFile(path, handTrace(true), true, problem));
    QCOMPARE(QFile::permissions(path) & 0x0077, QFileDevice::Permissions());
    ReadError error;
    QVERIFY2(readTraceFile(path, error), qPrintable(error.text()));
    // A folder that is not there: no trace, and the problem says so of the folder, not the file.
    const QString nowhere = dir.filePath(QStringLiteral("missing/run.trace"));
    QVERIFY(!writeTraceFile(nowhere, handTrace(true), true, problem));
    QCOMPARE(problem.kind, FileProblem::Kind::FolderMissing);
    QCOMPARE(problem.path, dir.filePath(QStringLiteral("missing")));
#ifdef Q_OS_UNIX
    // A write that fails on the way (a full disk, here a file size limit) leaves the older trace
    // as it was, never a short one in its place.
    QFile old(path);
    QVERIFY(old.open(QIODevice::ReadOnly));
    const QByteArray kept = old.readAll();
    old.close();
    Trace longer = handTrace(true);
    longer.events += longer.events; // longer than the limit below
    struct rlimit limit {};
    QCOMPARE(::getrlimit(RLIMIT_FSIZE, &limit), 0);
    const struct rlimit saved = limit;
    const auto restore = qScopeGuard([&] {
        ::setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, SIG_DFL);
    });
    std::signal(SIGXFSZ, SIG_IGN);
    limit.rlim_cur = rlim_t(kept.size() + 100);
    QCOMPARE(::setrlimit(RLIMIT_FSIZE, &limit), 0);
    QVERIFY(!writeTraceFile(path, longer, true, problem));
    QCOMPARE(problem.kind, FileProblem::Kind::CannotWrite);
    QCOMPARE(problem.osError, EFBIG);
    QFile after(path);
    QVERIFY(after.open(QIODevice::ReadOnly));
    QCOMPARE(after.readAll(), kept);
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("run.trace")});
#endif
    QVERIFY(!readTraceFile(dir.path(), error));
    QVERIFY(error.what.contains(QLatin1String("folder")));
}

void TestTraceFile::keepsOnlyTheLastFailedTraceWithoutData()
{
    // Only a failure after the port was opened leaves an exchange worth keeping.
    Trace failed = handTrace(true);
    QVERIFY(worthKeeping(failed));
    Trace t = failed;
    t.verdict = QStringLiteral("success");
    QVERIFY(!worthKeeping(t));
    t.verdict = QStringLiteral("cancelled");
    QVERIFY(!worthKeeping(t));
    t = failed;
    t.events.clear(); // the port never opened
    QVERIFY(!worthKeeping(t));

    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("state/serload"));
    FileProblem problem;
    // Named for its upload alone: the time, the port (its COM name and the device it stood for)
    // and the process, so that two failing at once never share a name.
    const QString first = keepFailedTrace(failed, folder, problem);
    QVERIFY2(!first.isEmpty(), qPrintable(problem.path));
    const QString pid = QString::number(QCoreApplication::applicationPid());
    QCOMPARE(QFileInfo(first).fileName(),
             QStringLiteral("failed-20261216T094107.250Z-COM1-usbFTDIRVZ1-%1.trace").arg(pid));
    // Another port's failure, another adapter given as COM1 at once, and another program's newer
    // one on this port: each journal line keeps the trace it names.
    Trace otherPort = failed;
    otherPort.comName = QStringLiteral("COM2");
    const QString second = keepFailedTrace(otherPort, folder, problem);
    Trace otherDevice = failed;
    otherDevice.devicePath = QStringLiteral("/dev/ttyUSB1");
    otherDevice.started = failed.started.addMSecs(10);
    const QString atOnce = keepFailedTrace(otherDevice, folder, problem);
    QCOMPARE(QFileInfo(atOnce).fileName(),
             QStringLiteral("failed-20261216T094107.260Z-COM1-ttyUSB1-%1.trace").arg(pid));
    QVERIFY(QFile::exists(first));
    const QString newerElsewhere = QDir(folder).filePath(
        QStringLiteral("failed-20261216T094300.000Z-COM1-usbFTDIRVZ1-1.trace"));
    QVERIFY(QFile::copy(first, newerElsewhere));
    // This port's next failure: the older trace of the port goes, a name of an older version too.
    const QString oldVersion =
        QDir(folder).filePath(QStringLiteral("failed-20261201T000000.000Z.trace"));
    QVERIFY(QFile::copy(first, oldVersion));
    failed.started = failed.started.addSecs(60);
    const QString third = keepFailedTrace(failed, folder, problem);
    QVERIFY(!third.isEmpty());
    QVERIFY(!QFile::exists(first));
    QVERIFY(!QFile::exists(oldVersion));
    QVERIFY(QFile::exists(second));
    QVERIFY(QFile::exists(atOnce));
    QVERIFY(QFile::exists(newerElsewhere));
    ReadError error;
    const std::optional<Trace> kept = readTraceFile(third, error);
    QVERIFY2(kept, qPrintable(error.text()));
    QVERIFY(!kept->withData);
    QVERIFY(kept->events.at(1).data.isEmpty());
    // A folder that cannot be made: no trace, the folder named.
    QVERIFY(QFile(dir.filePath(QStringLiteral("file"))).open(QIODevice::WriteOnly));
    QVERIFY(keepFailedTrace(failed, dir.filePath(QStringLiteral("file/sub")), problem).isEmpty());
    QCOMPARE(problem.path, dir.filePath(QStringLiteral("file/sub")));
}

void TestTraceFile::recordsRunsAgainstTheSimulator_data()
{
    QTest::addColumn<QStringList>("simArgs");
    QTest::addColumn<QString>("verdict");
    QTest::addColumn<QString>("silence");
    QTest::addColumn<QByteArray>("firstMarks"); // of the first frame's answers, in order
    QTest::addColumn<bool>("withData");

    const QStringList noPace{QStringLiteral("--no-pace")};
    QTest::newRow("wrong first answer, then right")
        << noPace + QStringList{"--wrong-first", "1"} << "success"
        << "none" << QByteArray("-+") << true;
    QTest::newRow("healthy, without data") << noPace << "success"
                                           << "none" << QByteArray("+") << false;
    QTest::newRow("silent device")
        << noPace + QStringList{"--silent-after", "0"} << "communication-error"
        << "no-answer" << QByteArray() << false;
}

void TestTraceFile::recordsRunsAgainstTheSimulator()
{
    QFETCH(QStringList, simArgs);
    QFETCH(QString, verdict);
    QFETCH(QString, silence);
    QFETCH(QByteArray, firstMarks);
    QFETCH(bool, withData);

    QTemporaryDir dir;
    const QString imagePath = dir.filePath(QStringLiteral("map.img"));
    const QByteArray image = testImage();
    {
        QFile file(imagePath);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(image);
    }
    SimProcess sim(simArgs, kWaitMs);
    QVERIFY(!sim.slavePath().isEmpty());
    upload::Uploader uploader(dir.filePath(QStringLiteral("Settings.ini")));
    uploader.deviceTable()->setOverride(QStringLiteral("COM1"), sim.slavePath());
    uploader.run().setTickInterval(50);
    uploader.setTraceData(withData);
    bool done = false;
    QObject::connect(&uploader.run(), &upload::UploadRun::finished, &uploader, [&] {
        // Whoever hears the verdict finds the trace whole already.
        QVERIFY(uploader.trace().finished);
        done = true;
    });
    QVERIFY(uploader.start(imagePath));
    QVERIFY(QTest::qWaitFor([&done] { return done; }, kWaitMs));

    const Trace &t = uploader.trace();
    QCOMPARE(t.verdict, verdict);
    QCOMPARE(t.silence, silence);
    QCOMPARE(t.comName, QStringLiteral("COM1"));
    QCOMPARE(t.devicePath, sim.slavePath());
    QCOMPARE(t.line.speed, 9600);
    QCOMPARE(t.imageSize, image.size());
    QCOMPARE(t.sha256, QCryptographicHash::hash(image, QCryptographicHash::Sha256));
    QCOMPARE(t.sentBlocks, (QList<QPair<qint64, qint64>>{{0, 0}, {2, 3}}));
    QCOMPARE(t.events.first().type, Event::Type::Open);
    QCOMPARE(t.events.last().type, Event::Type::Close);

    // The first frame: its address, its answer, its data as asked, and the marks of what came.
    const auto firstFrame = std::find_if(t.events.cbegin(), t.events.cend(), [](const Event &e) {
        return e.type == Event::Type::Frame;
    });
    QVERIFY(firstFrame != t.events.cend());
    upload::UploadFrame frame;
    frame.setBlock(0, image.constData());
    QCOMPARE(firstFrame->address, 0);
    QCOMPARE(firstFrame->ack, frame.expectedAck());
    QCOMPARE(firstFrame->data, withData ? image.left(upload::kBlockSize) : QByteArray());
    QByteArray marks;
    for (auto it = firstFrame; it != t.events.cend() && marks.size() < firstMarks.size() + 1;
         ++it) {
        if (it->type == Event::Type::Read)
            marks += it->marks;
    }
    QVERIFY2(marks.startsWith(firstMarks), marks.constData());

    // What was recorded reads back as it was.
    ReadError error;
    const QByteArray text = toText(t, true);
    const std::optional<Trace> read = parseTrace(text, error);
    QVERIFY2(read, qPrintable(error.text() + QLatin1Char('\n') + QString::fromUtf8(text)));
    QCOMPARE(toText(*read, true), text);
}

QTEST_GUILESS_MAIN(TestTraceFile)
#include "tst_tracefile.moc"
