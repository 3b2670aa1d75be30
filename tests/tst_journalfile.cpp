// The journal's file: lines kept whole however many write at once, a torn or damaged line
// skipped, the cap dropping the oldest lines whole (the file's mode kept), a place that cannot be
// written reported, and a lock another writer holds reported at once, never waited for.

#include "journal/journalfile.h"
#include "util/filelock.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <cerrno>
#include <memory>
#include <vector>
#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

using journal::JournalFile;
using journal::JournalLimits;

namespace {

QJsonObject entry(int n, const QString &who = QStringLiteral("test"))
{
    return {{QStringLiteral("n"), n}, {QStringLiteral("who"), who}};
}

QList<int> numbers(const QList<QJsonObject> &entries)
{
    QList<int> result;
    for (const QJsonObject &e : entries)
        result << e.value(QStringLiteral("n")).toInt();
    return result;
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeFile(const QString &path, const QByteArray &data)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(data), data.size());
}

} // namespace

class TestJournalFile : public QObject {
    Q_OBJECT
private slots:
    void appendsAndReadsInOrder();
    void tornAndDamagedLinesAreSkipped();
    void capDropsTheOldestLinesWhole_data();
    void capDropsTheOldestLinesWhole();
    void placeThatCannotBeWritten_data();
    void placeThatCannotBeWritten();
    void writersAtOnceKeepEveryLineWhole_data();
    void writersAtOnceKeepEveryLineWhole();
    void heldLockIsReportedAtOnce();
};

void TestJournalFile::appendsAndReadsInOrder()
{
    QTemporaryDir dir;
    // The folder is made as needed, for the user alone.
    const QString path = dir.filePath(QStringLiteral("state/serload/uploads.jsonl"));
    JournalFile journal(path);
    QList<QJsonObject> entries;
    QVERIFY(journal.readLast(10, entries)); // no journal yet: empty, no error
    QVERIFY(entries.isEmpty());
    for (int n = 1; n <= 3; ++n)
        QVERIFY2(journal.append(entry(n)), qPrintable(QString::number(journal.problem().osError)));
    QVERIFY(journal.readLast(-1, entries));
    QCOMPARE(numbers(entries), QList<int>({1, 2, 3}));
    QVERIFY(journal.readLast(2, entries));
    QCOMPARE(numbers(entries), QList<int>({2, 3}));
#ifdef Q_OS_UNIX // Windows keeps the folder private by its place in the profile
    QCOMPARE(QFileInfo(dir.filePath(QStringLiteral("state/serload"))).permissions() &
                 (QFile::ReadGroup | QFile::ReadOther),
             QFile::Permissions());
#endif
    // One compact line each.
    QCOMPARE(readFile(path).count('\n'), 3);
}

// A crash can leave the last line torn; a foreign hand can leave any line damaged. Readers skip
// them, and the next append starts a line of its own.
void TestJournalFile::tornAndDamagedLinesAreSkipped()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("uploads.jsonl"));
    writeFile(path, "{\"n\":1}\nnot json at all\n[1,2]\n{\"n\":2}\n{\"n\":3,\"who\":\"cra");
    JournalFile journal(path);
    QList<QJsonObject> entries;
    QVERIFY(journal.readLast(-1, entries));
    QCOMPARE(numbers(entries), QList<int>({1, 2}));
    QVERIFY(journal.append(entry(4)));
    QVERIFY(journal.readLast(-1, entries));
    QCOMPARE(numbers(entries), QList<int>({1, 2, 4}));
    QVERIFY(readFile(path).endsWith("\n{\"n\":4,\"who\":\"test\"}\n"));
}

void TestJournalFile::capDropsTheOldestLinesWhole_data()
{
    QTest::addColumn<int>("maxLines");
    QTest::addColumn<int>("maxBytes");
    QTest::addColumn<QList<int>>("kept"); // after entries 1..12

    QTest::newRow("by lines: the last five") << 5 << 1024 * 1024 << QList<int>{8, 9, 10, 11, 12};
    // Each line is 22 or 23 bytes: 100 bytes hold the last four.
    QTest::newRow("by bytes: what fits, in whole lines")
        << 1000 << 100 << QList<int>{9, 10, 11, 12};
}

void TestJournalFile::capDropsTheOldestLinesWhole()
{
    QFETCH(int, maxLines);
    QFETCH(int, maxBytes);
    QFETCH(QList<int>, kept);

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("uploads.jsonl"));
    JournalFile journal(path, JournalLimits{maxLines, maxBytes});
    QVERIFY(journal.append(entry(1)));
    // The user let the group read it: the trim's new file keeps that.
    const QFile::Permissions mode = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup;
    QVERIFY(QFile::setPermissions(path, mode));
    for (int n = 2; n <= 12; ++n)
        QVERIFY(journal.append(entry(n)));
    QList<QJsonObject> entries;
    QVERIFY(journal.readLast(-1, entries));
    QCOMPARE(numbers(entries), kept);
    const QByteArray data = readFile(path);
    QVERIFY(data.size() <= maxBytes);
    QVERIFY(data.endsWith('\n'));
    QVERIFY(!QFile::exists(path + QStringLiteral(".new"))); // no leftover of the trim
#ifdef Q_OS_UNIX
    QCOMPARE(QFileInfo(path).permissions() & ~(QFile::ReadUser | QFile::WriteUser), mode);
#endif
}

void TestJournalFile::placeThatCannotBeWritten_data()
{
    QTest::addColumn<QString>("place"); // under the test's folder, "@" for it
    QTest::addColumn<FileProblem::Kind>("kind");

    // Root may write anywhere a permission allows: a file where the folder belongs and a file
    // system that takes no folders stop everyone.
    QTest::newRow("a file where the folder belongs")
        << "@/file/serload/uploads.jsonl" << FileProblem::Kind::CannotCreateFolder;
    QTest::newRow("a read-only place (/proc)")
        << "/proc/serload-journal-test/uploads.jsonl" << FileProblem::Kind::CannotCreateFolder;
    QTest::newRow("a folder where the journal belongs")
        << "@/folder" << FileProblem::Kind::IsFolder;
#ifdef Q_OS_UNIX
    // Written through, a link would add to (and a trim rewrite) whatever it points to; a FIFO
    // would hold the append until someone reads it.
    QTest::newRow("a symbolic link to another file, neither written nor rewritten")
        << "@/link" << FileProblem::Kind::SymbolicLink;
    QTest::newRow("a FIFO where the journal belongs, never waited on")
        << "@/fifo" << FileProblem::Kind::NotRegularFile;
    QTest::newRow("a FIFO where its lock belongs, never waited on")
        << "@/locked-by-fifo" << FileProblem::Kind::NotRegularFile;
    QTest::newRow("a symbolic link where its lock belongs")
        << "@/locked-by-link" << FileProblem::Kind::SymbolicLink;
#endif
}

void TestJournalFile::placeThatCannotBeWritten()
{
    QFETCH(QString, place);
    QFETCH(FileProblem::Kind, kind);

    QTemporaryDir dir;
    const QByteArray other = "another program's file\n";
    writeFile(dir.filePath(QStringLiteral("file")), other);
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("folder")));
#ifdef Q_OS_UNIX
    QVERIFY(
        QFile::link(dir.filePath(QStringLiteral("file")), dir.filePath(QStringLiteral("link"))));
    const auto fifo = [&](const QString &name) {
        return ::mkfifo(QFile::encodeName(dir.filePath(name)).constData(), 0600) == 0;
    };
    QVERIFY(fifo(QStringLiteral("fifo")));
    QVERIFY(fifo(QStringLiteral("locked-by-fifo.lock")));
    QVERIFY(QFile::link(dir.filePath(QStringLiteral("file")),
                        dir.filePath(QStringLiteral("locked-by-link.lock"))));
#endif
    const QString path = place.replace(QStringLiteral("@"), dir.path());
    JournalFile journal(path, JournalLimits{1, 1}); // any append would trim
    QVERIFY(!journal.append(entry(1)));
    QCOMPARE(journal.problem().kind, kind);
    if (kind == FileProblem::Kind::CannotCreateFolder)
        QVERIFY(journal.problem().osError != 0);
    QVERIFY(!journal.problem().path.isEmpty());
    QCOMPARE(readFile(dir.filePath(QStringLiteral("file"))), other);
#ifdef Q_OS_UNIX
    QVERIFY(QFileInfo(dir.filePath(QStringLiteral("link"))).isSymLink());
#endif
    // Read back (serload-cli --journal) without waiting either, and said as what it is.
    if (path.endsWith(QLatin1String("/fifo")) || path.endsWith(QLatin1String("/folder"))) {
        QList<QJsonObject> entries;
        QVERIFY(!journal.readLast(-1, entries));
        QCOMPARE(journal.problem().kind, kind);
    }
}

void TestJournalFile::writersAtOnceKeepEveryLineWhole_data()
{
    QTest::addColumn<int>("maxLines");
    QTest::newRow("all kept") << 1000;
    QTest::newRow("trimmed while others append") << 40;
}

// Four writers of their own (as the window, serload-cli and tests are), fifty lines each: every
// line whole, none lost but by the cap, none twice.
void TestJournalFile::writersAtOnceKeepEveryLineWhole()
{
    QFETCH(int, maxLines);
    constexpr int kWriters = 4;
    constexpr int kEach = 50;

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("uploads.jsonl"));
    std::vector<std::unique_ptr<QThread>> writers;
    QAtomicInt failures = 0;
    for (int w = 0; w < kWriters; ++w) {
        writers.emplace_back(QThread::create([&, w] {
            JournalFile journal(path, JournalLimits{maxLines, 1024 * 1024});
            for (int i = 0; i < kEach; ++i) {
                // A long line, so that an interleaved write would show. Each writer tries again
                // while another holds the lock, as the programs do from their event loops.
                QJsonObject e = entry(w * kEach + i, QString(200, QChar(u'a' + w)));
                while (!journal.append(e)) {
                    if (journal.problem().kind != FileProblem::Kind::Locked) {
                        failures.fetchAndAddRelaxed(1);
                        break;
                    }
                    QThread::yieldCurrentThread();
                }
            }
        }));
        writers.back()->start();
    }
    for (auto &writer : writers)
        QVERIFY(writer->wait(60000));
    QCOMPARE(failures.loadRelaxed(), 0);

    const QByteArray data = readFile(path);
    const QList<QByteArray> lines = journal::wholeLines(data);
    QCOMPARE(lines.size(), std::min(maxLines, kWriters * kEach));
    QSet<int> seen;
    for (const QByteArray &line : lines) {
        const QJsonObject e = QJsonDocument::fromJson(line).object();
        QVERIFY2(!e.isEmpty(), line.constData());
        const int n = e.value(QStringLiteral("n")).toInt();
        QCOMPARE(e.value(QStringLiteral("who")).toString(), QString(200, QChar(u'a' + n / kEach)));
        QVERIFY(!seen.contains(n));
        seen.insert(n);
    }
    // Each writer's own lines stay in the order it wrote them.
    for (int w = 0; w < kWriters; ++w) {
        int last = -1;
        for (const QByteArray &line : lines) {
            const int n = QJsonDocument::fromJson(line).object().value(QStringLiteral("n")).toInt();
            if (n / kEach == w) {
                QVERIFY(n > last);
                last = n;
            }
        }
    }
}

// A writer stopped in the middle of its append (or a slow network folder) holds the lock: the
// append says so at once, writes nothing, and goes through once the lock is let go.
void TestJournalFile::heldLockIsReportedAtOnce()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("uploads.jsonl"));
    JournalFile journal(path);
    QVERIFY(journal.append(entry(1)));
    {
        const FileLock other(journal.lockPath());
        QVERIFY(other.isLocked());
        QVERIFY(!journal.append(entry(2)));
        QCOMPARE(journal.problem().kind, FileProblem::Kind::Locked);
        QCOMPARE(journal.problem().path, journal.lockPath());
        const FileLock third(journal.lockPath());
        QVERIFY(third.isBusy());
        QVERIFY(!third.isLocked());
    }
    QVERIFY(journal.append(entry(3)));
    QList<QJsonObject> entries;
    QVERIFY(journal.readLast(-1, entries));
    QCOMPARE(numbers(entries), QList<int>({1, 3}));
}

QTEST_GUILESS_MAIN(TestJournalFile)
#include "tst_journalfile.moc"
