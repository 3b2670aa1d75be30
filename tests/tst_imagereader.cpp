// ImageReader on real files in a temporary folder: byte-exact snapshots at the sizes where blocks,
// chunks and the limit turn, every kind of path that is no image, files changed under the read,
// and cancel and destruction between chunks, names that are no UTF-8. Open descriptors are counted
// in /proc/self/fd on Linux. Special files are each system's own: FIFOs, sockets
// and /proc on Linux, NUL on Windows.

#include "texts/messages.h"
#include "upload/imagereader.h"

#include <QByteArray>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <memory>
#include <vector>
#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#endif

using upload::ImagePath;
using upload::ImageReader;
using upload::kBlockSize;
using Error = ImageReader::Error;

namespace {

constexpr int kFinishWaitMs = 60000;
constexpr qint64 kKiB = 1024;
constexpr qint64 kMiB = 1024 * kKiB;
constexpr qint64 kChunk = ImageReader::kChunkSize;
constexpr qint64 kLimit = ImageReader::kMaxImageSize;

enum class Fixture {
    EmptyName,
    Missing,
    Unreadable,
    Directory,
    Fifo,
    DevNull,
    DevZero,
    Socket,
    ProcMem
};
enum class Change { OverwriteInPlace, Truncate, Grow, GrowPastLimit };
enum class When { BeforeOpen, InProgressSlot, OnALaterPass };

// Bytes that differ from block to block and chunk to chunk, so a chunk stored in the wrong place
// shows.
QByteArray content(qint64 size, quint32 seed = 1)
{
    std::vector<quint32> words(size_t((size + 3) / 4));
    QRandomGenerator(seed).fillRange(words.data(), qsizetype(words.size()));
    return QByteArray(reinterpret_cast<const char *>(words.data()), size);
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(path));
}

#ifdef Q_OS_UNIX
// By its bytes: QFile cannot name a file whose name is no UTF-8.
void writeNative(const QByteArray &path, const QByteArray &bytes)
{
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0 || ::write(fd, bytes.constData(), size_t(bytes.size())) != bytes.size())
        qFatal("cannot write %s", path.constData());
    ::close(fd);
}

int openDescriptors()
{
    const QDir fds(QStringLiteral("/proc/self/fd"));
    return int(fds.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot).size());
}
constexpr bool kCountsDescriptors = true;
#else
// Wine answers no handle count: the counts are Linux's check, and read as equal here.
int openDescriptors()
{
    return 0;
}
constexpr bool kCountsDescriptors = false;
#endif

// A second finished() or a stray progress() could only come from events already queued (the
// reader's zero-time steps): deliver every one of them, so the counts after this are final.
void settle()
{
    for (int pass = 0; pass < 3; ++pass) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
}

// Everything one read showed to the outside.
struct Observed {
    bool started = false;
    bool signalInsideStart = false;
    int finishedCount = 0;
    Error error = Error::None;
    QList<qint64> progress;
    int descriptorsBefore = -1;
    int descriptorsAtFinish = -1;
};

Observed readToEnd(ImageReader &reader, const ImagePath &path)
{
    Observed seen;
    bool inStart = false;
    const auto onProgress = QObject::connect(&reader, &ImageReader::progress, [&](qint64 bytes) {
        seen.signalInsideStart |= inStart;
        seen.progress.append(bytes);
    });
    const auto onFinished = QObject::connect(&reader, &ImageReader::finished, [&](Error error) {
        seen.signalInsideStart |= inStart;
        ++seen.finishedCount;
        seen.error = error;
        seen.descriptorsAtFinish = openDescriptors();
    });
    // A real event loop, as in the window: passes follow each other at once.
    QSignalSpy finished(&reader, &ImageReader::finished);
    seen.descriptorsBefore = openDescriptors();
    inStart = true;
    seen.started = reader.start(path);
    inStart = false;
    if (seen.started && finished.wait(kFinishWaitMs))
        settle();
    QObject::disconnect(onProgress);
    QObject::disconnect(onFinished);
    return seen;
}

Observed readToEnd(ImageReader &reader, const QString &path)
{
    return readToEnd(reader, ImagePath(path));
}

// Started, ended in exactly one finished() from the event loop, with the file already closed.
void verifyOneCleanEnd(const Observed &seen, const ImageReader &reader)
{
    QVERIFY(seen.started);
    QVERIFY(!seen.signalInsideStart);
    QCOMPARE(seen.finishedCount, 1);
    QCOMPARE(seen.descriptorsAtFinish, seen.descriptorsBefore);
    QVERIFY(!reader.isReading());
    QCOMPARE(reader.error(), seen.error);
}

#ifdef Q_OS_UNIX
// A refusal that blocked would freeze the event loop for good: end the process with a word on
// what happened instead of waiting for the test runner's time-out.
extern "C" void onHang(int)
{
    static const char text[] = "FAIL!  : the reader blocked the event loop\n";
    [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, text, sizeof text - 1);
    ::_exit(1);
}

class HangGuard {
public:
    HangGuard()
    {
        m_old = std::signal(SIGALRM, onHang);
        ::alarm(20);
    }
    ~HangGuard()
    {
        ::alarm(0);
        std::signal(SIGALRM, m_old);
    }
    HangGuard(const HangGuard &) = delete;
    HangGuard &operator=(const HangGuard &) = delete;

private:
    void (*m_old)(int) = nullptr;
};

bool makeSocket(const QString &path)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray name = QFile::encodeName(path);
    if (name.size() >= qsizetype(sizeof(address.sun_path)))
        return false;
    std::memcpy(address.sun_path, name.constData(), size_t(name.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const bool bound =
        fd >= 0 && ::bind(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0;
    if (fd >= 0)
        ::close(fd); // the socket file stays
    return bound;
}

// Moves the file's modification time far into the past, so that any write shows in it even
// where timestamps are coarse.
bool age(const QString &path)
{
    const timespec times[2] = {{0, UTIME_OMIT}, {978307200, 0}}; // 2001-01-01
    return ::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0) == 0;
}
#else
// No alarm on Windows: the test runner's time-out ends a blocked reader.
struct HangGuard {};

bool age(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadWrite) &&
           file.setFileTime(QDateTime(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC),
                            QFileDevice::FileModificationTime);
}
#endif

} // namespace

Q_DECLARE_METATYPE(Fixture)
Q_DECLARE_METATYPE(Change)
Q_DECLARE_METATYPE(When)

class TestImageReader : public QObject {
    Q_OBJECT

private slots:
    void snapshotIsByteExact_data();
    void snapshotIsByteExact();
    void nameThatIsNoUtf8_data();
    void nameThatIsNoUtf8();
    void sizeOnDiskIsNotTrusted();
    void refusals_data();
    void refusals();
    void changeUnderTheReadIsNoSnapshot_data();
    void changeUnderTheReadIsNoSnapshot();
    void snapshotOutlivesTheFile();
    void cancelStopsReading_data();
    void cancelStopsReading();
    void cancelAndRestartFromProgress_data();
    void cancelAndRestartFromProgress();
    void destroyingMidReadReleasesTheFile_data();
    void destroyingMidReadReleasesTheFile();
    void oneFinishedPerStart();
};

void TestImageReader::snapshotIsByteExact_data()
{
    QTest::addColumn<qint64>("size");
    QTest::addColumn<Error>("error");

    QTest::newRow("empty") << qint64(0) << Error::None;
    QTest::newRow("a block less one byte") << qint64(511) << Error::None;
    QTest::newRow("one block") << qint64(512) << Error::None;
    QTest::newRow("a chunk less one byte") << kChunk - 1 << Error::None;
    QTest::newRow("a chunk and one byte") << kChunk + 1 << Error::None;
    QTest::newRow("a few MiB") << 3 * kMiB + 100 << Error::None;
    QTest::newRow("largest accepted: 16 MiB + 511") << kLimit << Error::None;
    QTest::newRow("one byte too many: 16 MiB + 512") << kLimit + 1 << Error::TooLarge;
}

void TestImageReader::snapshotIsByteExact()
{
    QFETCH(qint64, size);
    QFETCH(Error, error);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("map.img"));
    const QByteArray bytes = content(size);
    writeFile(path, bytes);

    ImageReader reader;
    const Observed seen = readToEnd(reader, path);
    verifyOneCleanEnd(seen, reader);
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(seen.error, error);

    if (error != Error::None) {
        // Refused on its size before a byte was read.
        QVERIFY(seen.progress.isEmpty());
        QVERIFY(reader.image().isEmpty());
        QVERIFY(!texts::Messages::imageProblem(reader.problem()).isEmpty());
        return;
    }
    QCOMPARE(reader.image().size(), size);
    QVERIFY(reader.image() == bytes);
    QCOMPARE(reader.expectedSize(), size);
    QVERIFY(texts::Messages::imageProblem(reader.problem()).isEmpty());
    // Progress grows by at most a chunk per signal and ends at the size.
    qint64 last = 0;
    for (const qint64 bytesRead : std::as_const(seen.progress)) {
        QVERIFY2(bytesRead > last && bytesRead - last <= kChunk,
                 qPrintable(QStringLiteral("%1 after %2").arg(bytesRead).arg(last)));
        last = bytesRead;
    }
    QCOMPARE(last, size);
}

void TestImageReader::nameThatIsNoUtf8_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<bool>("namesake"); // a file whose UTF-8 name reads as the lossy decoding
    QTest::addColumn<bool>("asText");   // handed over as ImagePath::toString()

#ifdef Q_OS_WIN
    QTest::newRow("a name outside every ANSI code page: opened, not \"No such file\"")
        << QByteArray() << false << false;
    return;
#endif
    const QByteArray latin1("t\xe9rk\xe9p.img");
    QTest::newRow("Latin-1 name: opened, not \"No such file\"") << latin1 << false << false;
    QTest::newRow("Latin-1 name beside its U+FFFD namesake: the file named, not the namesake")
        << latin1 << true << false;
    QTest::newRow("Latin-1 name through a QString") << latin1 << true << true;
    QTest::newRow("a lone UTF-8 continuation byte") << QByteArray("map\x80.img") << false << false;
}

// The open uses the name's own bytes: a decoding on the way would name another file or none.
void TestImageReader::nameThatIsNoUtf8()
{
#ifdef Q_OS_UNIX
    QFETCH(QByteArray, name);
    QFETCH(bool, namesake);
    QFETCH(bool, asText);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QByteArray folder = QFile::encodeName(dir.path()) + '/';
    const QByteArray bytes = content(3 * kBlockSize + 7);
    writeNative(folder + name, bytes);
    if (namesake)
        writeNative(QFile::encodeName(dir.filePath(QString::fromUtf8(name))), content(100, 2));

    const ImagePath path = ImagePath::fromNative(folder + name);
    ImageReader reader;
    const Observed seen = asText ? readToEnd(reader, path.toString()) : readToEnd(reader, path);
    verifyOneCleanEnd(seen, reader);
    if (QTest::currentTestFailed())
        return;
    QVERIFY2(seen.error == Error::None,
             qPrintable(texts::Messages::imageProblem(reader.problem())));
    QVERIFY(reader.image() == bytes);
    QCOMPARE(reader.path(), path);
#else
    // Windows names are UTF-16 and cannot be other than text: one outside every ANSI code page.
    QFETCH(QByteArray, name);
    Q_UNUSED(name);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("\u0150rs\u00e9g t\u00e9rk\u00e9p.img"));
    const QByteArray bytes = content(3 * kBlockSize + 7);
    writeFile(path, bytes);
    ImageReader reader;
    const Observed seen = readToEnd(reader, path);
    verifyOneCleanEnd(seen, reader);
    QCOMPARE(seen.error, Error::None);
    QVERIFY(reader.image() == bytes);
#endif
}

// /proc files say they are empty and still have content: the bytes read count, not the size.
void TestImageReader::sizeOnDiskIsNotTrusted()
{
#ifdef Q_OS_UNIX
    const QString path = QStringLiteral("/proc/version");
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    QVERIFY(!bytes.isEmpty());

    ImageReader reader;
    const Observed seen = readToEnd(reader, path);
    verifyOneCleanEnd(seen, reader);
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(seen.error, Error::None);
    QCOMPARE(reader.expectedSize(), qint64(0));
    QCOMPARE(reader.image(), bytes);
#else
    QSKIP("/proc is Linux's");
#endif
}

void TestImageReader::refusals_data()
{
    QTest::addColumn<Fixture>("fixture");
    QTest::addColumn<Error>("error");
    QTest::addColumn<QString>("reason"); // words the reason text holds

    QTest::newRow("empty name") << Fixture::EmptyName << Error::NoFileName << QString();
    QTest::newRow("missing file") << Fixture::Missing << Error::OpenFailed
                                  << QStringLiteral("No such file or directory");
#ifdef Q_OS_UNIX
    QTest::newRow("unreadable file")
        << Fixture::Unreadable << Error::OpenFailed << qt_error_string(EACCES);
#endif
    QTest::newRow("directory") << Fixture::Directory << Error::NotAFile
                               << QStringLiteral("directory");
#ifdef Q_OS_WIN
    QTest::newRow("NUL") << Fixture::DevNull << Error::NotAFile << QStringLiteral("device");
    return;
#endif
    QTest::newRow("FIFO without a writer")
        << Fixture::Fifo << Error::NotAFile << QStringLiteral("FIFO");
    QTest::newRow("/dev/null") << Fixture::DevNull << Error::NotAFile << QStringLiteral("device");
    QTest::newRow("/dev/zero, endless")
        << Fixture::DevZero << Error::NotAFile << QStringLiteral("device");
    QTest::newRow("socket, which never opens")
        << Fixture::Socket << Error::NotAFile << QStringLiteral("socket");
    QTest::newRow("read fails: /proc/self/mem at 0")
        << Fixture::ProcMem << Error::ReadFailed << qt_error_string(EIO);
}

void TestImageReader::refusals()
{
    QFETCH(Fixture, fixture);
    QFETCH(Error, error);
    QFETCH(QString, reason);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());

    QString path = dir.filePath(QStringLiteral("map.img"));
    switch (fixture) {
    case Fixture::EmptyName:
        path.clear();
        break;
    case Fixture::Missing:
        break;
    case Fixture::Directory:
        path = dir.path();
        break;
#ifdef Q_OS_UNIX
    case Fixture::Unreadable:
        if (::geteuid() == 0)
            QSKIP("root reads a file whatever its mode");
        writeFile(path, content(kBlockSize));
        QVERIFY(QFile::setPermissions(path, QFileDevice::Permissions()));
        break;
    case Fixture::Fifo:
        QVERIFY(::mkfifo(QFile::encodeName(path).constData(), 0600) == 0);
        break;
    case Fixture::DevNull:
        path = QStringLiteral("/dev/null");
        break;
    case Fixture::DevZero:
        path = QStringLiteral("/dev/zero");
        break;
    case Fixture::Socket:
        QVERIFY(makeSocket(path));
        break;
    case Fixture::ProcMem:
        path = QStringLiteral("/proc/self/mem"); // nothing is mapped at address 0
        break;
#else
    case Fixture::DevNull:
        path = QStringLiteral("NUL");
        break;
    default:
        QFAIL("a Linux fixture");
#endif
    }

    const HangGuard guard;
    ImageReader reader;
    const Observed seen = readToEnd(reader, path);
    verifyOneCleanEnd(seen, reader);
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(seen.error, error);
    QVERIFY(reader.problem().kind != upload::ImageProblem::Kind::None);
    QVERIFY2(texts::Messages::imageProblem(reader.problem()).contains(reason, Qt::CaseInsensitive),
             qPrintable(texts::Messages::imageProblem(reader.problem())));
    // The reason is the true one: what the path is, not the error an open of it gave.
    if (error == Error::NotAFile)
        QVERIFY2(texts::Messages::imageProblem(reader.problem())
                     .startsWith(QStringLiteral("Not a regular file but ")),
                 qPrintable(texts::Messages::imageProblem(reader.problem())));
    QVERIFY(seen.progress.isEmpty());
    QVERIFY(reader.image().isEmpty());
}

void TestImageReader::changeUnderTheReadIsNoSnapshot_data()
{
    QTest::addColumn<Change>("change");
    QTest::addColumn<qint64>("size");
    QTest::addColumn<Error>("error");

    QTest::newRow("overwritten in place") << Change::OverwriteInPlace << kMiB << Error::ReadFailed;
    QTest::newRow("truncated") << Change::Truncate << kMiB << Error::ReadFailed;
    QTest::newRow("grown") << Change::Grow << kMiB << Error::ReadFailed;
    // Opened at the limit, so only the count of bytes read can find it too large.
    QTest::newRow("grown past the limit") << Change::GrowPastLimit << kLimit << Error::TooLarge;
}

void TestImageReader::changeUnderTheReadIsNoSnapshot()
{
    QFETCH(Change, change);
    QFETCH(qint64, size);
    QFETCH(Error, error);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("map.img"));
    writeFile(path, content(size));
    QVERIFY(age(path));

    // The change comes after the first chunk, while the rest is still to be read.
    ImageReader reader;
    bool changed = false;
    connect(&reader, &ImageReader::progress, this, [&] {
        if (changed)
            return;
        changed = true;
        QFile file(path);
        switch (change) {
        case Change::OverwriteInPlace:
            QVERIFY(file.open(QIODevice::ReadWrite) && file.seek(size / 2));
            QCOMPARE(file.write("\x5A", 1), qint64(1));
            break;
        case Change::Truncate:
            QVERIFY(file.resize(size / 2));
            break;
        case Change::Grow:
        case Change::GrowPastLimit:
            QVERIFY(file.open(QIODevice::Append));
            QCOMPARE(file.write("\x5A", 1), qint64(1));
            break;
        }
    });
    const Observed seen = readToEnd(reader, path);
    QVERIFY(changed);
    verifyOneCleanEnd(seen, reader);
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(seen.error, error);
    QVERIFY(!texts::Messages::imageProblem(reader.problem()).isEmpty());
    QVERIFY(reader.image().isEmpty());
}

void TestImageReader::snapshotOutlivesTheFile()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("map.img"));
    const QByteArray bytes = content(kChunk + kBlockSize);
    writeFile(path, bytes);

    ImageReader reader;
    const Observed seen = readToEnd(reader, path);
    verifyOneCleanEnd(seen, reader);
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(seen.error, Error::None);

    writeFile(path, content(bytes.size(), 2));
    QVERIFY(reader.image() == bytes);
    QVERIFY(QFile::resize(path, kBlockSize));
    QVERIFY(reader.image() == bytes);
    QVERIFY(QFile::remove(path));
    QVERIFY(reader.image() == bytes);
}

void TestImageReader::cancelStopsReading_data()
{
    QTest::addColumn<When>("when");

    QTest::newRow("before the file is opened") << When::BeforeOpen;
    QTest::newRow("from the progress slot") << When::InProgressSlot;
    QTest::newRow("on a later pass") << When::OnALaterPass;
}

void TestImageReader::cancelStopsReading()
{
    QFETCH(When, when);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("map.img"));
    const qint64 chunks = 16;
    const QByteArray bytes = content(chunks * kChunk);
    writeFile(path, bytes);

    ImageReader reader;
    QSignalSpy finished(&reader, &ImageReader::finished);
    const int descriptorsBefore = openDescriptors();
    int progressCount = 0;
    int progressAtCancel = -1;
    int descriptorsWhileReading = -1;
    int descriptorsAfterCancel = -1;
    bool cancelled = false;
    const auto cancel = [&] {
        progressAtCancel = progressCount;
        reader.cancel();
        descriptorsAfterCancel = openDescriptors();
        cancelled = true;
    };
    connect(&reader, &ImageReader::progress, this, [&] {
        if (++progressCount != 1)
            return;
        descriptorsWhileReading = openDescriptors();
        if (when == When::InProgressSlot)
            cancel();
        else if (when == When::OnALaterPass)
            QTimer::singleShot(0, &reader, cancel);
    });

    QVERIFY(reader.start(path));
    if (when == When::BeforeOpen)
        cancel();
    QVERIFY(QTest::qWaitFor([&] { return cancelled; }, kFinishWaitMs));
    settle();

    QCOMPARE(progressCount, progressAtCancel); // nothing read after the cancel
    QVERIFY(progressAtCancel < chunks);
    QCOMPARE(finished.count(), 0);
    QVERIFY(!reader.isReading());
    QVERIFY(reader.image().isEmpty());
    QCOMPARE(descriptorsAfterCancel, descriptorsBefore);
    if (when != When::BeforeOpen && kCountsDescriptors)
        QCOMPARE(descriptorsWhileReading, descriptorsBefore + 1); // the count does see the file

    // Nothing of the cancelled read is left to spoil the next one.
    const Observed again = readToEnd(reader, path);
    verifyOneCleanEnd(again, reader);
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(again.error, Error::None);
    QVERIFY(reader.image() == bytes);
}

void TestImageReader::cancelAndRestartFromProgress_data()
{
    QTest::addColumn<qint64>("firstSize");

    QTest::newRow("progress of the last chunk") << qint64(100);
    QTest::newRow("progress of a middle chunk") << 4 * kChunk;
}

// A slot that cancels and starts again must leave only the new read running.
void TestImageReader::cancelAndRestartFromProgress()
{
    QFETCH(qint64, firstSize);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString first = dir.filePath(QStringLiteral("first.img"));
    const QString second = dir.filePath(QStringLiteral("second.img"));
    writeFile(first, content(firstSize, 1));
    const QByteArray secondBytes = content(kChunk + 7, 2);
    writeFile(second, secondBytes);

    ImageReader reader;
    bool restarted = false;
    connect(&reader, &ImageReader::progress, this, [&] {
        if (restarted)
            return;
        restarted = true;
        reader.cancel();
        QVERIFY(reader.start(second));
    });
    const Observed seen = readToEnd(reader, first);
    QVERIFY(restarted);
    verifyOneCleanEnd(seen, reader);
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(seen.error, Error::None);
    QCOMPARE(reader.fileName(), second);
    QVERIFY(reader.image() == secondBytes);
}

void TestImageReader::destroyingMidReadReleasesTheFile_data()
{
    QTest::addColumn<bool>("afterFirstChunk");

    QTest::newRow("before the file is opened") << false;
    QTest::newRow("between chunks") << true;
}

void TestImageReader::destroyingMidReadReleasesTheFile()
{
    QFETCH(bool, afterFirstChunk);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("map.img"));
    writeFile(path, content(16 * kChunk));

    const int descriptorsBefore = openDescriptors();
    auto reader = std::make_unique<ImageReader>();
    QSignalSpy progress(reader.get(), &ImageReader::progress);
    QSignalSpy finished(reader.get(), &ImageReader::finished);
    QVERIFY(reader->start(path));
    if (afterFirstChunk) {
        QVERIFY(QTest::qWaitFor([&] { return !progress.isEmpty(); }, kFinishWaitMs));
        if (kCountsDescriptors)
            QCOMPARE(openDescriptors(), descriptorsBefore + 1);
    }
    reader.reset();
    QCOMPARE(openDescriptors(), descriptorsBefore);
    settle();
    QCOMPARE(finished.count(), 0);
}

void TestImageReader::oneFinishedPerStart()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString first = dir.filePath(QStringLiteral("first.img"));
    const QString second = dir.filePath(QStringLiteral("second.img"));
    const QByteArray firstBytes = content(3 * kChunk, 1);
    const QByteArray secondBytes = content(2 * kChunk, 2);
    writeFile(first, firstBytes);
    writeFile(second, secondBytes);

    // A second start while reading is refused and leaves the first read alone.
    ImageReader reader;
    QSignalSpy finished(&reader, &ImageReader::finished);
    QVERIFY(reader.start(first));
    QVERIFY(!reader.start(second));
    QVERIFY(reader.isReading());
    QVERIFY(finished.wait(kFinishWaitMs));
    settle();
    QCOMPARE(finished.count(), 1);
    QCOMPARE(reader.fileName(), first);
    QVERIFY(reader.image() == firstBytes);

    // Idle, cancel changes nothing.
    reader.cancel();
    QCOMPARE(reader.error(), Error::None);
    QVERIFY(reader.image() == firstBytes);

    // A start from the finished() slot is a read of its own, with its own finished().
    finished.clear();
    bool chained = false;
    const auto chain = connect(&reader, &ImageReader::finished, this, [&] {
        if (!chained)
            chained = reader.start(second);
    });
    QVERIFY(reader.start(first));
    QVERIFY(QTest::qWaitFor([&] { return finished.count() == 2; }, kFinishWaitMs));
    settle();
    disconnect(chain);
    QVERIFY(chained);
    QCOMPARE(finished.count(), 2);
    QVERIFY(reader.image() == secondBytes);

    // A failed read leaves no snapshot of an earlier one behind.
    const Observed failed = readToEnd(reader, dir.filePath(QStringLiteral("missing.img")));
    verifyOneCleanEnd(failed, reader);
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(failed.error, Error::OpenFailed);
    QVERIFY(reader.image().isEmpty());
}

QTEST_GUILESS_MAIN(TestImageReader)
#include "tst_imagereader.moc"
