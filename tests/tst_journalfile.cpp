// The journal's file: lines kept whole however many write at once, a torn or damaged line
// skipped, the cap dropping the oldest lines whole, and a place that cannot be written reported.

#include "journal/journalfile.h"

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
    for (int n = 1; n <= 12; ++n)
        QVERIFY(journal.append(entry(n)));
    QList<QJsonObject> entries;
    QVERIFY(journal.readLast(-1, entries));
    QCOMPARE(numbers(entries), kept);
    const QByteArray data = readFile(path);
    QVERIFY(data.size() <= maxBytes);
    QVERIFY(data.endsWith('\n'));
    QVERIFY(!QFile::exists(path + QStringLiteral(".new"))); // no leftover of the trim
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
        << "@/folder" << FileProblem::Kind::CannotWrite;
}

void TestJournalFile::placeThatCannotBeWritten()
{
    QFETCH(QString, place);
    QFETCH(FileProblem::Kind, kind);

    QTemporaryDir dir;
    writeFile(dir.filePath(QStringLiteral("file")), "x");
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("folder")));
    const QString path = place.replace(QStringLiteral("@"), dir.path());
    JournalFile journal(path);
    QVERIFY(!journal.append(entry(1)));
    QCOMPARE(journal.problem().kind, kind);
    QVERIFY(journal.problem().osError != 0);
    QVERIFY(!journal.problem().path.isEmpty());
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
                // A long line, so that an interleaved write would show.
                QJsonObject e = entry(w * kEach + i, QString(200, QChar(u'a' + w)));
                if (!journal.append(e))
                    failures.fetchAndAddRelaxed(1);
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

QTEST_GUILESS_MAIN(TestJournalFile)
#include "tst_journalfile.moc"
