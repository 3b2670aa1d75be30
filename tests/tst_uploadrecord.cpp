// The upload journal's record: what a real upload into korvan-sim leaves in it (the image's hash
// against the file's), the stored names of every kind and their round trip, a record from a newer
// program with names this one does not know, and serload-cli's side: an append on every upload it
// started, a journal that cannot be written costing a warning and nothing else (one another
// program holds locked given up within seconds, or at once by Ctrl-C, the verdict kept), a
// --trace place that is no file's refused before the upload, and --journal.

#include "journal/journalfile.h"
#include "journal/keepupload.h"
#include "journal/uploadrecord.h"
#include "simprocess.h"
#include "texts/messages.h"
#include "trace/tracefile.h"
#include "upload/uploader.h"
#include "util/filelock.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <csignal>
#include <sys/stat.h>

using journal::UploadRecord;
using texts::Messages;
using upload::ImageProblem;
using upload::UploadOutcome;

namespace {

constexpr int kWaitMs = 60000; // generous: the machine may be busy; a hang still fails the test
// SERLOAD_CLI_PATH comes from the build and must expand to a string literal, since QStringLiteral
// accepts nothing else. initTestCase checks that the program is really there.
const QString kCli = QStringLiteral(SERLOAD_CLI_PATH);

// Four blocks with data and a zero one between them, and a ragged tail.
QByteArray sampleImage()
{
    // The size is 2637 bytes, which is five whole blocks and 77 bytes over. An upload therefore
    // counts 5 blocks but sends 4 frames, and the tests below expect just these numbers, so a
    // change here has to be carried over to them.
    QByteArray image(5 * 512 + 77, '\0');
    for (int i = 0; i < image.size(); ++i) {
        // Integer division gives the block index, so 2 covers bytes 1024 to 1535, which stay zero.
        // The formula itself yields a zero byte now and then, but no other block comes out zero
        // throughout, because 37 is odd and the values run through 256 different ones.
        if (i / 512 != 2)
            image[i] = char((i * 37 + 11) & 0xFF);
    }
    return image;
}

// A file that cannot be opened reads as empty, so a missing journal shows up in the callers as a
// wrong line count or an empty JSON object, not as an error of its own.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// serload-cli, copied into `folder` so that its Settings.ini and its journal are the folder's.
QString cliIn(const QTemporaryDir &folder)
{
    // The tests look for uploads.jsonl in this folder, which works because the program runs from
    // its copy there. A second call with the same folder finds the copy and reuses it. QFile::copy
    // carries the permissions over, so the copy can be executed.
    const QString program = folder.filePath(QStringLiteral("serload-cli"));
    if (!QFile::exists(program))
        QFile::copy(kCli, program);
    return program;
}

// Runs the program to its end and hands back its exit status and both outputs. Tests that must
// redirect the output, or act while the program is still running, set up their own QProcess and
// call finishCli themselves.
CliResult runCli(const QString &program, const QStringList &args)
{
    QProcess cli;
    cli.start(program, args);
    return finishCli(cli, kWaitMs);
}

QStringList lines(const QString &text)
{
    // Skipping empty parts keeps the newline at the end of the output from counting as one more
    // line, so the size of the result is the number of lines with text.
    return text.split(u'\n', Qt::SkipEmptyParts);
}

// A failing QCOMPARE or QVERIFY returns from this helper and not from the test that called it. The
// failure is still recorded, but the caller goes on, so nothing after a call may rely on the
// records being equal.
void compareRecords(const UploadRecord &got, const UploadRecord &want)
{
    QCOMPARE(got.started, want.started);
    QCOMPARE(got.program, want.program);
    QCOMPARE(got.version, want.version);
    QCOMPARE(got.image, want.image);
    QCOMPARE(got.imageSize, want.imageSize);
    QCOMPARE(got.imageSha256, want.imageSha256);
    QCOMPARE(got.portName, want.portName);
    QCOMPARE(got.devicePath, want.devicePath);
    QCOMPARE(got.adapter, want.adapter);
    QCOMPARE(got.usbIds, want.usbIds);
    QCOMPARE(got.serialNumber, want.serialNumber);
    QVERIFY(got.line == want.line);
    // The name is compared as well as the kind, because a verdict this program does not know lives
    // on in its name alone.
    QCOMPARE(got.verdictName(), want.verdictName());
    QCOMPARE(got.outcome.kind, want.outcome.kind);
    QCOMPARE(got.outcome.silence, want.outcome.silence);
    QCOMPARE(got.outcome.errorNumber, want.outcome.errorNumber);
    QCOMPARE(got.outcome.osError, want.outcome.osError);
    QVERIFY(got.outcome.hint == want.outcome.hint);
    QVERIFY(got.outcome.image == want.outcome.image);
    QCOMPARE(got.unknownNames, want.unknownNames);
    const upload::UploadCounters &a = got.counters, &b = want.counters;
    QCOMPARE(a.blocksTotal, b.blocksTotal);
    QCOMPARE(a.blocksDone, b.blocksDone);
    QCOMPARE(a.framesSent, b.framesSent);
    QCOMPARE(a.framesToSend, b.framesToSend);
    QCOMPARE(a.attempts, b.attempts);
    QCOMPARE(a.resends, b.resends);
    QCOMPARE(a.stalls, b.stalls);
    QCOMPARE(a.longestAnswerWaitMs, b.longestAnswerWaitMs);
    QCOMPARE(got.durationMs, want.durationMs);
    QCOMPARE(got.tracePath, want.tracePath);
}

// A record with every plain field set, for the outcome rows to change.
UploadRecord plainRecord()
{
    // The counters all have different values, so two of them swapped on the way to JSON or back
    // make the comparison fail. The milliseconds in the time and the accented letters in the path
    // are there to be lost if the stored form cannot hold them.
    UploadRecord r;
    r.started = QDateTime(QDate(2024, 3, 9), QTime(14, 5, 6, 789), Qt::UTC);
    r.program = QStringLiteral("serload");
    r.version = QStringLiteral("1.4");
    r.image = QStringLiteral("/home/user/térkép.img");
    r.imageSize = 1048576;
    r.imageSha256 = QString(64, u'a');
    r.portName = QStringLiteral("COM2");
    r.devicePath = QStringLiteral("/dev/serial/by-id/usb-FTDI_FT232R_A1B2-if00-port0");
    r.adapter = QStringLiteral("FT232R USB UART");
    r.usbIds = QStringLiteral("0403:6001");
    r.serialNumber = QStringLiteral("A1B2");
    r.line = {115200, QStringLiteral("8"), QStringLiteral("Even"), QStringLiteral("2"),
              QStringLiteral("Hardware")};
    // 2048 is the image size above in blocks: 1048576 / 512.
    r.counters.blocksTotal = 2048;
    r.counters.blocksDone = 1000;
    r.counters.framesSent = 990;
    r.counters.framesToSend = 2000;
    r.counters.attempts = 1003;
    r.counters.resends = 12;
    r.counters.stalls = 3;
    r.counters.longestAnswerWaitMs = 4321;
    r.durationMs = 61234;
    return r;
}

} // namespace

// Lets a test data column carry a whole record from roundTrip_data to roundTrip. The macro
// specialises a Qt template, so it has to stand outside the unnamed namespace and the class.
Q_DECLARE_METATYPE(UploadRecord)

class TestUploadRecord : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls these slots in the order they are declared, this one first, and fills a test's
    // rows from the slot of the same name ending in _data. If this one fails, none of the others
    // run.
    void initTestCase();
    void realUpload();
    void roundTrip_data();
    void roundTrip();
    void newerProgramsNames();
    void notARecord();
    void cliJournalUnwritable_data();
    void cliJournalUnwritable();
    void cliJournal();
    void cliJournalLocked_data();
    void cliJournalLocked();
    void cliTracePlaceRefused_data();
    void cliTracePlaceRefused();
    void cliKeepsTraces_data();
    void cliKeepsTraces();
};

void TestUploadRecord::initTestCase()
{
    QVERIFY(QFile::exists(kCli));
}

// An upload into the simulator, in this process: the record has what the run and the port knew,
// and lands in the journal beside the uploader's settings file.
void TestUploadRecord::realUpload()
{
    SimProcess sim({QStringLiteral("--no-pace")}, kWaitMs);
    QVERIFY(!sim.slavePath().isEmpty());
    QTemporaryDir dir;
    const QString imagePath = dir.filePath(QStringLiteral("map.img"));
    const QByteArray image = sampleImage();
    writeFile(imagePath, image);

    upload::Uploader uploader(dir.filePath(QStringLiteral("Settings.ini")));
    // The port keeps the name COM3 while the table leads it to the simulator's pseudo-terminal.
    // That is why the record is expected to hold two different values further down, the name and
    // the device path.
    uploader.deviceTable()->setOverride(QStringLiteral("COM3"), sim.slavePath());
    TComPort &port = uploader.port();
    port.setPort(QStringLiteral("COM3"));
    port.setBaudRate(br57600);
    port.setParityBits(prNone);
    // The spy has to be connected before start(), or an early signal would go unseen. wait() runs
    // the event loop and counts a signal that arrives during the wait, so the upload needs this
    // loop to turn.
    QSignalSpy finished(&uploader.run(), &upload::UploadRun::finished);
    // Taken in UTC and handed to recordUpload, as is the made-up duration 1234. The record must
    // pass both through unchanged rather than take times of its own.
    const QDateTime started = QDateTime::currentDateTimeUtc();
    QVERIFY(uploader.start(imagePath));
    QVERIFY(finished.wait(kWaitMs));
    const auto outcome = finished.constFirst().constFirst().value<UploadOutcome>();
    QCOMPARE(outcome.kind, UploadOutcome::Kind::Success);

    const UploadRecord r =
        journal::recordUpload(uploader, upload::ImagePath(imagePath), outcome, started, 1234);
    QCOMPARE(r.started, started);
    QCOMPARE(r.program, QCoreApplication::applicationName());
    QCOMPARE(r.version, QStringLiteral(SERLOAD_VERSION));
    QCOMPARE(r.image, imagePath);
    QCOMPARE(r.imageSize, qint64(image.size()));
    // The expected hash is computed from the file read back from disk and covers all 2637 bytes. A
    // hash taken over the five whole blocks alone, without the 77 byte tail, would not match.
    QCOMPARE(r.imageSha256,
             QString::fromLatin1(
                 QCryptographicHash::hash(readAll(imagePath), QCryptographicHash::Sha256).toHex()));
    QCOMPARE(r.portName, QStringLiteral("COM3"));
    QCOMPARE(r.devicePath, sim.slavePath());
    QVERIFY(r.usbIds.isEmpty()); // a pseudo-terminal has no USB adapter
    // Speed and parity were set on the port above. The 8 data bits, 1 stop bit and missing flow
    // control were not, so these three also pin down what a port has when nobody sets them.
    const journal::LineSettings line{57600, QStringLiteral("8"), QStringLiteral("None"),
                                     QStringLiteral("1"), QStringLiteral("None")};
    QVERIFY(r.line == line);
    QCOMPARE(r.verdictName(), QStringLiteral("success"));
    QCOMPARE(r.counters.blocksTotal, int64_t(5));
    QCOMPARE(r.counters.blocksDone, int64_t(5));
    QCOMPARE(r.counters.framesSent, int64_t(4));
    QCOMPARE(r.counters.framesToSend, int64_t(4));
    // As many attempts as frames means that no frame had to be sent twice.
    QCOMPARE(r.counters.attempts, int64_t(4));
    QCOMPARE(r.durationMs, qint64(1234));
    // The simulator's own count, taken at the other end of the line, has to agree with the
    // uploader's counters.
    QCOMPARE(sim.finish().value("frames").toInt(), 4);

    // Stored as the journal keeps it: the counters by name, the skipped block counted.
    const QJsonObject json = r.toJson();
    QCOMPARE(json.value("started").toString(), started.toString(Qt::ISODateWithMs));
    QVERIFY(json.value("started").toString().endsWith(u'Z'));
    QCOMPARE(json.value("blocksSkipped").toInt(), 1);
    QCOMPARE(json.value("imageSha256").toString(), r.imageSha256);
    // A part with nothing to say is left out of the object altogether and not stored as an empty
    // value. Readers can thus test for the key.
    QVERIFY(!json.contains("trace") && !json.contains("hint") && !json.contains("portError"));

    // The journal's place is derived from the uploader's settings file: same folder, fixed name.
    // The folder is new for this test, so the append creates the file and exactly one entry can be
    // read back.
    const QString path = journal::uploadJournalPath(uploader.settingsFile());
    QCOMPARE(path, dir.filePath(QStringLiteral("uploads.jsonl")));
    FileProblem problem;
    QVERIFY(journal::appendUpload(path, r, problem));
    journal::JournalFile file(path);
    QList<QJsonObject> entries;
    QVERIFY(file.readLast(-1, entries));
    QCOMPARE(entries.size(), 1);
    const std::optional<UploadRecord> back = UploadRecord::fromJson(entries.constFirst());
    QVERIFY(back);
    compareRecords(*back, r);
}

void TestUploadRecord::roundTrip_data()
{
    QTest::addColumn<UploadRecord>("record");
    // As stored, which readers of the journal rely on: empty for a part that is not stored.
    QTest::addColumn<QString>("verdict");
    // Both JSON columns are compared as text. QJsonObject keeps its keys sorted, so the literals
    // in the rows must list theirs alphabetically, at each level of nesting, and without spaces,
    // or they will not match.
    QTest::addColumn<QByteArray>("hint");
    QTest::addColumn<QByteArray>("image");

    using Kind = UploadOutcome::Kind;
    using HintKind = PortHint::Kind;
    // Each row starts from a fresh plainRecord, so a change made for one row cannot leak into
    // another. portError and withImage build on this lambda and add the parts that belong to their
    // kind of outcome.
    const auto withOutcome = [](Kind kind) {
        UploadRecord r = plainRecord();
        r.outcome.kind = kind;
        return r;
    };
    // osError is an errno value such as ENOENT in the rows that have one and -1 in the rows for
    // the custom speed and the settings file. Both kinds must come back unchanged.
    const auto portError = [&withOutcome](int number, int osError, const PortHint &hint) {
        UploadRecord r = withOutcome(Kind::PortError);
        r.outcome.errorNumber = number;
        r.outcome.osError = osError;
        r.outcome.hint = hint;
        return r;
    };
    const auto withImage = [&withOutcome](Kind kind, const ImageProblem &image) {
        UploadRecord r = withOutcome(kind);
        r.outcome.image = image;
        return r;
    };

    UploadRecord traced = withOutcome(Kind::Success);
    traced.tracePath = QStringLiteral("/tmp/traces/upload-1.trace");
    UploadRecord neverRead = withOutcome(Kind::Cancelled);
    // -1 stands for an image that was never read, which differs from an empty file of size 0.
    // roundTrip expects a stored hash for sizes from 0 up and none for -1.
    neverRead.imageSize = -1;
    neverRead.imageSha256.clear();
    neverRead.adapter.clear();
    neverRead.usbIds.clear();
    neverRead.serialNumber.clear();
    UploadRecord silent = withOutcome(Kind::CommunicationError);
    silent.outcome.silence = UploadOutcome::Silence::StoppedMidway;

    // The path is given twice, for the hint itself and for the origin that says where it was
    // found. The stored form keeps both, as the expected JSON of this row shows.
    const PortHint noDevice = PortHint::withPath(
        HintKind::NoDevice, QStringLiteral("/dev/ttyUSB7"),
        {PortPathSource::DevicesSection, QStringLiteral("COM2"), QStringLiteral("/dev/ttyUSB7")});
    PortHint absent = PortHint::withPath(HintKind::PortAbsent, QStringLiteral("/dev/korvan"));
    // The last value, 0, has no counterpart in the expected JSON: a number that is zero is not
    // written, and must still read back as 0.
    absent.absence = {PortAbsence::Kind::DanglingLink, QStringLiteral("/dev/ttyUSB3"), 0};
    PortHint badSpeed;
    badSpeed.kind = HintKind::BadCustomSpeed;
    badSpeed.speed = 3;
    PortHint settings;
    settings.kind = HintKind::SettingsFile;
    // Here too the two zeros are missing from the stored form, which has just the kind, the path
    // and the text. The text is free wording with no error number behind it, so it can survive
    // only by being stored itself.
    settings.file = {FileProblem::Kind::CannotRead, QStringLiteral("/home/u/Settings.ini"), 0,
                     QStringLiteral("odd error"), 0};
    const PortHint gone = PortHint::withPath(
        HintKind::DeviceGone, QStringLiteral("/dev/pts/4"),
        {PortPathSource::Override, QStringLiteral("COM1"), QStringLiteral("/dev/pts/4")});

    const QByteArray none;
    QTest::newRow("success, with its trace") << traced << "success" << none << none;
    QTest::newRow("an image never read: no size, no hash")
        << neverRead << "cancelled" << none << none;
    QTest::newRow("communication error: what the line showed")
        << silent << "communication-error" << none << none;
    QTest::newRow("no device, its path from [Devices]")
        << portError(1, ENOENT, noDevice) << "port-error"
        << QByteArray(R"({"kind":"no-device","origin":{"path":"/dev/ttyUSB7","port":"COM2",)"
                      R"("source":"devices"},"path":"/dev/ttyUSB7"})")
        << none;
    QTest::newRow("absent: a link to nowhere")
        << portError(1, ENOENT, absent) << "port-error"
        << QByteArray(R"({"absence":{"detail":"/dev/ttyUSB3","kind":"dangling-link"},)"
                      R"("kind":"port-absent","path":"/dev/korvan"})")
        << none;
    QTest::newRow("a custom speed that is none")
        << portError(7, -1, badSpeed) << "port-error"
        << QByteArray(R"({"kind":"bad-custom-speed","speed":3})") << none;
    QTest::newRow("the settings file, with its file problem")
        << portError(17, -1, settings) << "port-error"
        << QByteArray(R"({"file":{"kind":"cannot-read","osText":"odd error",)"
                      R"("path":"/home/u/Settings.ini"},"kind":"settings-file"})")
        << none;
    QTest::newRow("a device gone, the --port override")
        << portError(3, EIO, gone) << "port-error"
        << QByteArray(R"({"kind":"device-gone","origin":{"path":"/dev/pts/4","port":"COM1",)"
                      R"("source":"override"},"path":"/dev/pts/4"})")
        << none;
    // Shows which parts of an image problem are written. The FIFO has a path type but error number
    // 0, so the number is left out; the read error in the next row has a number, 5 for EIO, and
    // the type Other, so there the type is left out.
    QTest::newRow("image: a FIFO")
        << withImage(Kind::FileOpenFailed,
                     {ImageProblem::Kind::NotAFile, 0, ImageProblem::PathType::Fifo})
        << "file-open-failed" << none << QByteArray(R"({"kind":"not-a-file","type":"fifo"})");
    QTest::newRow("image: a read error")
        << withImage(Kind::FileReadFailed,
                     {ImageProblem::Kind::OsError, EIO, ImageProblem::PathType::Other})
        << "file-read-failed" << none << QByteArray(R"({"kind":"os-error","osError":5})");
    // An outcome that says everything by its verdict: neither a hint nor an image problem may
    // appear in the object.
    QTest::newRow("image: too large")
        << withOutcome(Kind::FileTooLarge) << "file-too-large" << none << none;
}

// A record survives the journal's JSON line whole, under its stable names, and reads as the
// faces' own words: the verdict, its hint and what the line showed, never written twice.
void TestUploadRecord::roundTrip()
{
    QFETCH(UploadRecord, record);
    QFETCH(QString, verdict);
    QFETCH(QByteArray, hint);
    QFETCH(QByteArray, image);

    const QJsonObject json = record.toJson();
    QCOMPARE(json.value("verdict").toString(), verdict);
    // Gives an absent key as an empty array and a present one as compact JSON. An object stored
    // with nothing in it would come out as {} and so would not pass for an absent one.
    const auto stored = [&json](const char *key) {
        return json.contains(QLatin1String(key))
                   ? QJsonDocument(json.value(QLatin1String(key)).toObject())
                         .toJson(QJsonDocument::Compact)
                   : QByteArray();
    };
    QCOMPARE(stored("hint"), hint);
    QCOMPARE(stored("imageProblem"), image);
    QCOMPARE(json.contains("imageSha256"), record.imageSize >= 0);
    // Through the bytes of a line, as the journal stores it.
    const std::optional<UploadRecord> back = UploadRecord::fromJson(
        QJsonDocument::fromJson(QJsonDocument(json).toJson(QJsonDocument::Compact)).object());
    QVERIFY(back);
    compareRecords(*back, record);

    // The text is made from the record that was read back, while the expected words below come
    // from the one that went in. Anything lost on the way through the JSON therefore shows here as
    // well.
    const QString text = Messages::uploadRecord(*back);
    const QStringList said = text.split(u'\n');
    QVERIFY2(said.constFirst().startsWith(
                 record.started.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))),
             qPrintable(text));
    // An outcome can run to several lines. Its first belongs in the heading beside the time, and
    // the loop below looks for the rest anywhere in the text.
    QVERIFY2(said.constFirst().contains(Messages::outcome(record.outcome).section(u'\n', 0, 0)),
             qPrintable(text));
    // Most rows have only some of these parts. One that is empty for the row is passed over, so a
    // record without a trace or an image problem is held to the parts it has.
    for (const QString &part :
         {Messages::hint(record.outcome.hint),
          Messages::silenceHint(record.outcome.silence, record.portName, record.devicePath),
          Messages::imageProblem(record.outcome.image), record.tracePath, record.devicePath}) {
        if (!part.isEmpty())
            QVERIFY2(text.contains(part), qPrintable(text + QStringLiteral("\nlacks: ") + part));
    }
    QVERIFY2(text.contains(QStringLiteral("térkép.img")), qPrintable(text));
    // Starting at 1 leaves out the heading. As each further line must begin with two spaces, a
    // record cannot contain an empty line, and cliJournal relies on that when it splits the
    // printed journal at blank lines.
    for (qsizetype i = 1; i < said.size(); ++i)
        QVERIFY(said[i].startsWith(QStringLiteral("  ")));
}

// Names a newer program wrote: the record still reads, its unknown verdict kept and said, the
// parts behind other unknown names read as none.
void TestUploadRecord::newerProgramsNames()
{
    // Starting from a valid record keeps the time and the other fields readable, so whatever goes
    // wrong below is due to the inserted names. insert() replaces a key that is already there.
    QJsonObject json = plainRecord().toJson();
    json.insert("verdict", "brown-out");
    json.insert("silence", "humming");
    json.insert("hint", QJsonObject{{"kind", "usb-storm"}, {"path", "/dev/ttyUSB0"}});
    // The kind is known here and the type is not, so the problem itself must survive as OsError
    // and only its type be listed as unknown. The hint above is the opposite case: with its kind
    // unknown, the whole hint reads as none in spite of its path.
    json.insert("imageProblem", QJsonObject{{"kind", "os-error"}, {"type", "door"}});
    json.insert("somethingNew", QJsonArray{1, 2, 3});

    const std::optional<UploadRecord> r = UploadRecord::fromJson(json);
    QVERIFY(r);
    QVERIFY(!r->verdictKnown());
    QCOMPARE(r->verdictName(), QStringLiteral("brown-out"));
    // The order is that in which the parts are read. The verdict is missing from the list because
    // verdictName() keeps it, and the key somethingNew is missing because an unknown key, unlike
    // an unknown value, is passed over in silence.
    QCOMPARE(r->unknownNames, QStringList({QStringLiteral("silence: humming"),
                                           QStringLiteral("hint.kind: usb-storm"),
                                           QStringLiteral("imageProblem.type: door")}));
    QVERIFY(r->outcome.hint.isNone());
    QCOMPARE(r->outcome.image.kind, ImageProblem::Kind::OsError);
    QCOMPARE(r->portName, QStringLiteral("COM2"));
    // Writing the record again must give back the name as it came. Falling back to a known verdict
    // would change what the newer program had recorded.
    QCOMPARE(r->toJson().value("verdict").toString(), QStringLiteral("brown-out"));
    const QString text = Messages::uploadRecord(*r);
    QVERIFY2(text.contains(QStringLiteral("brown-out")) &&
                 text.contains(QStringLiteral("usb-storm")),
             qPrintable(text));
    // outcome.kind still holds some value when the verdict is unknown, and the text must not
    // present that value as the result.
    QVERIFY(!text.contains(Messages::verdict(UploadOutcome::Kind::Success)));
}

void TestUploadRecord::notARecord()
{
    // The cases are an empty object, a line of some other kind, a time that does not parse and a
    // missing verdict. A record thus needs both a readable time and a verdict, though the verdict
    // may be an unknown one, as the test above shows.
    for (const QJsonObject &json : {QJsonObject{}, QJsonObject{{"n", 1}, {"who", "test"}},
                                    QJsonObject{{"started", "yesterday"}, {"verdict", "success"}},
                                    QJsonObject{{"started", "2024-03-09T14:05:06.789Z"}}})
        QVERIFY(!UploadRecord::fromJson(json));
}

void TestUploadRecord::cliJournalUnwritable_data()
{
    QTest::addColumn<bool>("missingImage");
    QTest::addColumn<int>("exitCode");
    QTest::newRow("success") << false << 0;
    QTest::newRow("file error") << true << 4;
}

// A folder where serload-cli's journal belongs stops everyone, root too: the verdict and the exit
// status are as ever, and one warning line says why nothing was journalled.
void TestUploadRecord::cliJournalUnwritable()
{
    QFETCH(bool, missingImage);
    QFETCH(int, exitCode);

    SimProcess sim({QStringLiteral("--no-pace")}, kWaitMs);
    QTemporaryDir folder;
    const QString program = cliIn(folder);
    const QString journalPath = folder.filePath(QStringLiteral("uploads.jsonl"));
    QVERIFY(QDir(folder.path()).mkdir(QStringLiteral("uploads.jsonl")));
    const QString imagePath = folder.filePath(QStringLiteral("map.img"));
    // Without the file the upload is still started and fails on opening its image, so a journal
    // line is due and the warning must appear in this row too.
    if (!missingImage)
        writeFile(imagePath, sampleImage());

    const CliResult cli =
        runCli(program, {"--port", sim.slavePath(), "--baud", "115200", imagePath});
    QCOMPARE(cli.exitCode, exitCode);
    const UploadOutcome::Kind kind =
        missingImage ? UploadOutcome::Kind::FileOpenFailed : UploadOutcome::Kind::Success;
    const QString verdict = Messages::verdict(kind);
    QVERIFY2((missingImage ? cli.err : cli.out).contains(verdict), qPrintable(cli.err));
    const QStringList warnings = lines(cli.err).filter(QStringLiteral("warning"));
    // The verdict goes to stdout on success and to stderr on failure, but the warning is on stderr
    // in both rows. Their order can therefore be compared only in the row with the missing image.
    QCOMPARE(warnings.size(), 1);
    QVERIFY2(warnings.constFirst().startsWith(
                 QStringLiteral("serload-cli: warning: the upload journal could not be written: ")),
             qPrintable(warnings.constFirst()));
    QVERIFY(warnings.constFirst().contains(journalPath));
    // Said before the verdict, which stays the last word.
    if (missingImage)
        QVERIFY(lines(cli.err).indexOf(warnings.constFirst()) < lines(cli.err).indexOf(verdict));
    // The program must leave the folder in its way alone and not replace it with a journal file.
    QVERIFY(QFileInfo(journalPath).isDir());
}

// Two uploads that were started, then the journal as words and as stored; usage errors and an
// unreadable journal append nothing and say what is wrong.
void TestUploadRecord::cliJournal()
{
    SimProcess sim({QStringLiteral("--no-pace")}, kWaitMs);
    QTemporaryDir folder;
    const QString program = cliIn(folder);
    const QString journalPath = folder.filePath(QStringLiteral("uploads.jsonl"));
    const QString imagePath = folder.filePath(QStringLiteral("map.img"));
    writeFile(imagePath, sampleImage());

    QCOMPARE(runCli(program, {"--port", sim.slavePath(), "--baud", "115200", imagePath}).exitCode,
             0);
    // The second upload fails on its image but was started, so it gets a line. Listing the ports
    // and the bad --baud value below start nothing, which is why four runs leave two lines.
    QCOMPARE(runCli(program, {"--port", sim.slavePath(), folder.filePath("gone.img")}).exitCode, 4);
    QCOMPARE(runCli(program, {"--list-ports"}).exitCode, 0);
    QCOMPARE(runCli(program, {"--baud", "fast", imagePath}).exitCode, 2);
    // Splitting two lines that each end in a newline gives three parts, the last one empty; mid(0,
    // 2) drops that one. The count after it proves that there were exactly two lines before
    // stored[1] is used.
    const QList<QByteArray> stored = readAll(journalPath).split('\n').mid(0, 2);
    QCOMPARE(readAll(journalPath).count('\n'), 2);

    CliResult cli = runCli(program, {"--journal", "--json"});
    QCOMPARE(cli.exitCode, 0);
    // With --json the stored lines are printed byte for byte, not parsed and written anew.
    QCOMPARE(cli.out.toUtf8(), stored.join('\n') + '\n');
    const QJsonObject first = QJsonDocument::fromJson(stored[0]).object();
    QCOMPARE(first.value("verdict").toString(), QStringLiteral("success"));
    QCOMPARE(first.value("program").toString(), QStringLiteral("serload-cli"));
    QCOMPARE(first.value("image").toString(), imagePath);
    QCOMPARE(first.value("devicePath").toString(), sim.slavePath());
    QCOMPARE(first.value("blocksSent").toInt(), 4);
    QCOMPARE(QJsonDocument::fromJson(stored[1]).object().value("verdict").toString(),
             QStringLiteral("file-open-failed"));

    cli = runCli(program, {"--journal"});
    QCOMPARE(cli.exitCode, 0);
    // Entries are separated by an empty line, and none can occur within a record, so the number of
    // parts is the number of uploads.
    const QStringList entries = cli.out.split(QStringLiteral("\n\n"));
    QCOMPARE(entries.size(), 2);
    QVERIFY2(
        entries[0].section(u'\n', 0, 0).contains(Messages::verdict(UploadOutcome::Kind::Success)),
        qPrintable(cli.out));
    QVERIFY2(entries[1]
                 .section(u'\n', 0, 0)
                 .contains(Messages::verdict(UploadOutcome::Kind::FileOpenFailed)),
             qPrintable(cli.out));
    QVERIFY(entries[1].contains(Messages::osError(ENOENT)));

    // The last 20 unless --all, oldest first.
    FileProblem problem;
    // These 20 records join the two real uploads, which makes 22. The last 20 then begin with the
    // record of duration 0, so a limit that is off by one would show either the failed upload or
    // duration 1 in first place.
    for (int n = 0; n < 20; ++n) {
        UploadRecord r = plainRecord();
        r.durationMs = n;
        QVERIFY(journal::appendUpload(journalPath, r, problem));
    }
    cli = runCli(program, {"--journal", "--json"});
    QCOMPARE(lines(cli.out).size(), 20);
    QCOMPARE(QJsonDocument::fromJson(lines(cli.out).constFirst().toUtf8())
                 .object()
                 .value("durationMs")
                 .toInt(),
             0);
    cli = runCli(program, {"--journal", "--json", "--all"});
    QCOMPARE(lines(cli.out).size(), 22);
    QCOMPARE(lines(cli.out).constFirst().toUtf8(), stored[0]);

    // --journal takes no image, and --all has no meaning without --journal. Both are usage errors,
    // hence exit status 2 and not 4.
    QCOMPARE(runCli(program, {"--journal", imagePath}).exitCode, 2);
    QCOMPARE(runCli(program, {"--all", imagePath}).exitCode, 2);

    // What was asked for cannot be printed (a full disk): said on stderr, exit status 4.
    QProcess full;
    // On Linux each write to /dev/full fails with ENOSPC, which stands in for a full disk without
    // filling one.
    full.setStandardOutputFile(QStringLiteral("/dev/full"));
    full.start(program, {"--journal", "--json"});
    cli = finishCli(full, kWaitMs);
    QCOMPARE(cli.exitCode, 4);
    QVERIFY2(cli.err.startsWith(QStringLiteral("serload-cli: the output cannot be written: ") +
                                Messages::osError(ENOSPC)),
             qPrintable(cli.err));

    // A journal that cannot be read says what it is, never waits on it, and exits with 4.
    QVERIFY(QFile::remove(journalPath));
    // The journal's path is put to use twice more, first as a folder and then, after rmdir, as a
    // FIFO. Each step needs the path free, so the order of removing and creating matters.
    QVERIFY(QDir(folder.path()).mkdir(QStringLiteral("uploads.jsonl")));
    cli = runCli(program, {"--journal"});
    QCOMPARE(cli.exitCode, 4);
    QCOMPARE(cli.err.trimmed(),
             QStringLiteral("serload-cli: the upload journal cannot be read: %1 is a folder, "
                            "not a file")
                 .arg(journalPath));
    QVERIFY(cli.out.isEmpty());
    QVERIFY(QDir(folder.path()).rmdir(QStringLiteral("uploads.jsonl")));
    // Opening a FIFO for reading normally blocks until somebody opens it for writing, and nobody
    // does here. A program that simply opened its journal would hang until kWaitMs runs out.
    QVERIFY(::mkfifo(QFile::encodeName(journalPath).constData(), 0600) == 0);
    cli = runCli(program, {"--journal"});
    QCOMPARE(cli.exitCode, 4);
    QCOMPARE(cli.err.trimmed(),
             QStringLiteral("serload-cli: the upload journal cannot be read: %1 is not a regular "
                            "file")
                 .arg(journalPath));
    sim.stop();
}

void TestUploadRecord::cliJournalLocked_data()
{
    QTest::addColumn<int>("stopSignal"); // 0: none
    QTest::newRow("lock never let go: the line given up after a while") << 0;
    QTest::newRow("Ctrl-C while waiting: given up at once, still a success") << int(SIGINT);
    QTest::newRow("SIGTERM while waiting: given up at once, still a success") << int(SIGTERM);
}

// Another program holds the journal's lock (a serload stopped in the middle of its append, a slow
// network folder): the finished upload says so, gives its line up within seconds or at a stop,
// and keeps its verdict and exit status.
void TestUploadRecord::cliJournalLocked()
{
    QFETCH(int, stopSignal);

    SimProcess sim({QStringLiteral("--no-pace")}, kWaitMs);
    QTemporaryDir folder;
    const QString program = cliIn(folder);
    const QString journalPath = folder.filePath(QStringLiteral("uploads.jsonl"));
    const QString imagePath = folder.filePath(QStringLiteral("map.img"));
    writeFile(imagePath, sampleImage());
    // The lock has to be taken before the program starts and is released when this local goes out
    // of scope at the end of the test. The program thus has no chance of getting it during its
    // whole run.
    const FileLock held(journal::JournalFile(journalPath).lockPath());
    QVERIFY(held.isLocked());

    QProcess cli;
    cli.start(program, {"--port", sim.slavePath(), "--baud", "115200", imagePath});
    QString err;
    // Reading stderr consumes it, so the pieces are gathered in err. The wait also ends when the
    // program exits, which makes a missing message fail at once instead of after a minute. In the
    // expected message "lock" is the last word, so once it has arrived the message is complete.
    QVERIFY2(QTest::qWaitFor(
                 [&] {
                     err += QString::fromUtf8(cli.readAllStandardError());
                     return err.contains(QStringLiteral("lock")) ||
                            cli.state() == QProcess::NotRunning;
                 },
                 kWaitMs),
             qPrintable(err));
    QVERIFY2(err.contains(QStringLiteral("another program holds the upload journal's lock")),
             qPrintable(err));
    // The signal is sent only after the message has been seen, when the upload is over and the
    // program is waiting for the lock. Sent earlier, it could stop the upload itself, and the
    // result would no longer have to be a success.
    if (stopSignal != 0)
        QCOMPARE(::kill(pid_t(cli.processId()), stopSignal), 0);
    CliResult result = finishCli(cli, kWaitMs);
    // finishCli sees only what came after the loop above had read its share. Joining the two gives
    // the whole of stderr, so that the count of warnings below covers the entire run.
    result.err.prepend(err);
    QCOMPARE(result.exitCode, 0);
    QCOMPARE(result.out.trimmed(), Messages::verdict(UploadOutcome::Kind::Success));
    const QStringList warnings = lines(result.err).filter(QStringLiteral("warning"));
    QCOMPARE(warnings.size(), 1);
    QVERIFY2(warnings.constFirst().contains(journal::JournalFile(journalPath).lockPath()),
             qPrintable(warnings.constFirst()));
    // The line was given up, not written without the lock, and the lock file is a file apart from
    // the journal.
    QVERIFY(!QFile::exists(journalPath));
}

void TestUploadRecord::cliTracePlaceRefused_data()
{
    QTest::addColumn<QString>("place"); // under the test's folder, "@" for it
    QTest::addColumn<QString>("said");
    // Replaced by a regular file, a device node or a FIFO would be lost (a reader of the FIFO
    // left waiting); a folder or a missing one was found out only after the upload.
    QTest::newRow("a device") << "/dev/null"
                              << "/dev/null is not a regular file";
    QTest::newRow("a FIFO") << "@/fifo"
                            << "@/fifo is not a regular file";
    // The message names the target and not the link: the place is resolved before it is judged.
    QTest::newRow("a link to a device") << "@/to-null"
                                        << "/dev/null is not a regular file";
    QTest::newRow("a folder") << "@/folder"
                              << "@/folder is a folder, not a file";
    QTest::newRow("a missing folder") << "@/missing/x.trace"
                                      << "The folder @/missing does not exist";
}

// A trace goes only where a trace can go, and that is known before the upload starts: a usage
// error, nothing sent, nothing replaced.
void TestUploadRecord::cliTracePlaceRefused()
{
    QFETCH(QString, place);
    QFETCH(QString, said);

    SimProcess sim({QStringLiteral("--no-pace")}, kWaitMs);
    QTemporaryDir folder;
    const QString program = cliIn(folder);
    const QString imagePath = folder.filePath(QStringLiteral("map.img"));
    writeFile(imagePath, sampleImage());
    // The FIFO, the folder and the link are made for every row, whichever of them it uses. The
    // folder called missing is deliberately not created.
    QVERIFY(::mkfifo(QFile::encodeName(folder.filePath("fifo")).constData(), 0600) == 0);
    QVERIFY(QDir(folder.path()).mkdir(QStringLiteral("folder")));
    QVERIFY(QFile::link(QStringLiteral("/dev/null"), folder.filePath("to-null")));

    // replace() changes the row's own copy of the text. The place /dev/null has no @ in it and
    // passes through unchanged.
    const CliResult cli = runCli(program, {"--port", sim.slavePath(), "--trace",
                                           place.replace(u'@', folder.path()), imagePath});
    QCOMPARE(cli.exitCode, 2);
    QVERIFY2(cli.err.startsWith(QStringLiteral("serload-cli: --trace: ") +
                                said.replace(u'@', folder.path())),
             qPrintable(cli.err));
    // An upload that was started leaves a line even when its image cannot be opened, so the
    // absence of a journal proves that the check came first.
    QVERIFY(!QFile::exists(folder.filePath("uploads.jsonl"))); // no upload started
    struct stat info {};
    // stat looks at the FIFO without opening it, so it cannot block. It shows that the FIFO was
    // not replaced by a regular file, and the next check shows the same for the link.
    QVERIFY(::stat(QFile::encodeName(folder.filePath("fifo")).constData(), &info) == 0);
    QVERIFY(S_ISFIFO(info.st_mode));
    QVERIFY(QFileInfo(folder.filePath("to-null")).isSymLink());
    sim.stop();
}

void TestUploadRecord::cliKeepsTraces_data()
{
    QTest::addColumn<QStringList>("simArgs");
    QTest::addColumn<bool>("withData");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("verdict");
    QTest::newRow("success, full trace asked for") << QStringList() << true << 0 << "success";
    QTest::newRow("silent device, trace without data asked for")
        << QStringList{"--silent-after", "1"} << false << 1 << "communication-error";
}

// A failed upload leaves its trace, without data, beside the journal, and its journal line names
// it; a later failure replaces it. The trace asked for is written with or without the frames'
// data as asked.
void TestUploadRecord::cliKeepsTraces()
{
    QFETCH(QStringList, simArgs);
    QFETCH(bool, withData);
    QFETCH(int, exitCode);
    QFETCH(QString, verdict);

    // The simulator's own arguments make the difference between the rows: with --silent-after 1 it
    // stops answering midway, and the upload ends as a communication error with exit status 1.
    SimProcess sim(QStringList{QStringLiteral("--no-pace")} + simArgs, kWaitMs);
    QTemporaryDir folder;
    const QString program = cliIn(folder);
    const QString imagePath = folder.filePath(QStringLiteral("map.img"));
    const QByteArray image = sampleImage();
    writeFile(imagePath, image);
    const QString asked = folder.filePath(QStringLiteral("asked.trace"));
    QStringList args{"--port", sim.slavePath(), "--tick-ms", "50", "--trace", asked};
    if (!withData)
        args << QStringLiteral("--trace-no-data");
    const CliResult cli = runCli(program, args << imagePath);
    QCOMPARE(cli.exitCode, exitCode);

    trace::ReadError error;
    const std::optional<trace::Trace> written = trace::readTraceFile(asked, error);
    QVERIFY2(written, qPrintable(error.text()));
    // The trace file uses the same stable verdict names as the journal.
    QCOMPARE(written->verdict, verdict);
    QCOMPARE(written->withData, withData);
    // The trace holds the hash as raw bytes, whereas a journal record has it as hex text, so no
    // toHex() here.
    QCOMPARE(written->sha256, QCryptographicHash::hash(image, QCryptographicHash::Sha256));
    // A frame's address is its offset in the image, so the 512 bytes found there are the data it
    // must carry. A trace without data still has its frame events, with the data left empty.
    for (const trace::Event &event : written->events) {
        if (event.type == trace::Event::Type::Frame)
            QCOMPARE(event.data,
                     withData ? image.mid(event.address, 512) : QByteArray()); // the map, or none
    }

    // A missing journal reads as empty, and splitting that still gives one empty part. The object
    // is then empty too, and the comparison of its trace fails cleanly.
    const QList<QByteArray> journal = readAll(folder.filePath("uploads.jsonl")).split('\n');
    const QJsonObject line = QJsonDocument::fromJson(journal.value(0)).object();
    const QStringList kept = QDir(folder.path()).entryList({"failed-*.trace"}, QDir::Files);
    if (exitCode == 0) {
        // Nothing failed: nothing kept, and the line names the trace asked for.
        QVERIFY(kept.isEmpty());
        QCOMPARE(line.value("trace").toString(), asked);
        return;
    }
    QCOMPARE(kept.size(), 1);
    const QString failedTrace = folder.filePath(kept.constFirst());
    // In this row two traces were written, the one asked for and the one kept for the failure. The
    // journal line names the kept one, while after a success it names the one asked for.
    QCOMPARE(line.value("trace").toString(), failedTrace);
    const std::optional<trace::Trace> failed = trace::readTraceFile(failedTrace, error);
    QVERIFY2(failed, qPrintable(error.text()));
    QVERIFY(!failed->withData);
    QCOMPARE(failed->silence, QStringLiteral("stopped-midway"));

    // Another failure (a process start later, so a start time of its own): its own trace, the
    // older one gone.
    QCOMPARE(runCli(program, {"--port", sim.slavePath(), "--tick-ms", "50", imagePath}).exitCode,
             1);
    const QStringList after = QDir(folder.path()).entryList({"failed-*.trace"}, QDir::Files);
    // Still one file but under another name: the new failure's trace was written and the earlier
    // one removed, so failures do not pile up in the folder.
    QCOMPARE(after.size(), 1);
    QVERIFY(after.constFirst() != kept.constFirst());
}

// Creates a QCoreApplication, which the event loop, the processes and applicationName() in these
// tests build on, but no GUI application, so the tests run without a display.
QTEST_GUILESS_MAIN(TestUploadRecord)
#include "tst_uploadrecord.moc"
