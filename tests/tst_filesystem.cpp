// The file system as our own files meet it: a file of ours opened without ever waiting on a FIFO
// or a device put in its place, the places a new file (a trace) may go to and the ones it may
// never replace, and the names that are devices on Windows whatever the folder.

#include "util/filesystem.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

// Three table-driven tests: Qt calls each test slot once per row that its _data slot adds. The
// first two build a fresh folder per row with makePlaces, put its path in place of "@" in the
// row's strings, then call the function under test and compare the FileProblem it reports. No row
// therefore sees what an earlier one wrote. The third works on bare names, touches no disk and
// runs the same rows on every platform, while the place tables differ between Unix and the rest.
class TestFileSystem : public QObject {
    Q_OBJECT
private slots:
    void newFilePlaces_data();
    void newFilePlaces();
    void openNeverWaits_data();
    void openNeverWaits();
    void windowsDeviceNames_data();
    void windowsDeviceNames();

private:
    // A folder with a file, a folder, and on Linux a FIFO and links to them and to a device.
    void makePlaces(const QTemporaryDir &dir);
};

void TestFileSystem::makePlaces(const QTemporaryDir &dir)
{
    QFile file(dir.filePath(QStringLiteral("file")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("kept\n");
    file.close();
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("folder")));
#ifdef Q_OS_UNIX
    // mkfifo is a system call and takes the name as native bytes. Mode 0600 lets the owner read
    // and write, so a refusal comes from the file's type, not from its permissions.
    QVERIFY(::mkfifo(QFile::encodeName(dir.filePath(QStringLiteral("fifo"))).constData(), 0600) ==
            0);
    QVERIFY(QFile::link(QStringLiteral("/dev/null"), dir.filePath(QStringLiteral("to-device"))));
    QVERIFY(
        QFile::link(dir.filePath(QStringLiteral("file")), dir.filePath(QStringLiteral("to-file"))));
    // "gone" is deliberately never created: openNeverWaits ends by checking that it still does not
    // exist.
    QVERIFY(QFile::link(dir.filePath(QStringLiteral("gone")),
                        dir.filePath(QStringLiteral("to-nothing"))));
    // Resolving this link leads back to itself, so there is no final target to judge.
    QVERIFY(
        QFile::link(dir.filePath(QStringLiteral("loop")), dir.filePath(QStringLiteral("loop"))));
#endif
}

void TestFileSystem::newFilePlaces_data()
{
    // The rows are built before the test makes its folder, so they cannot hold the real path.
    QTest::addColumn<QString>("place"); // "@" for the test's folder
    QTest::addColumn<FileProblem::Kind>("kind");
    QTest::addColumn<QString>("named"); // the path the problem names

    using Kind = FileProblem::Kind;
    QTest::newRow("a regular file, replaced") << "@/file" << Kind::None << "";
    QTest::newRow("a new name in a folder") << "@/new.trace" << Kind::None << "";
    QTest::newRow("a folder is never replaced") << "@/folder" << Kind::IsFolder << "@/folder";
    // The problem names the folder that is missing, not the file asked for.
    QTest::newRow("a missing folder, known before")
        << "@/missing/new.trace" << Kind::FolderMissing << "@/missing";
#ifdef Q_OS_UNIX
    QTest::newRow("a FIFO is never replaced") << "@/fifo" << Kind::NotRegularFile << "@/fifo";
    QTest::newRow("a device is never replaced")
        << "/dev/null" << Kind::NotRegularFile << "/dev/null";
    QTest::newRow("a link to a device: the device named")
        << "@/to-device" << Kind::NotRegularFile << "/dev/null";
    QTest::newRow("a link to a file, followed") << "@/to-file" << Kind::None << "";
    QTest::newRow("a link to nothing, followed") << "@/to-nothing" << Kind::None << "";
    // With no target to be reached, the link itself is named.
    QTest::newRow("a link to itself") << "@/loop" << Kind::CannotWrite << "@/loop";
#else
    QTest::newRow("NUL is the null device in every folder")
        << "@/NUL" << Kind::NotRegularFile << "@/NUL";
    QTest::newRow("COM1 with an extension is still the port")
        << "@/com1.trace" << Kind::NotRegularFile << "@/com1.trace";
#endif
}

void TestFileSystem::newFilePlaces()
{
    QFETCH(QString, place);
    QFETCH(FileProblem::Kind, kind);
    QFETCH(QString, named);

    QTemporaryDir dir;
    makePlaces(dir);
    const FileProblem problem = newFileProblem(place.replace(u'@', dir.path()));
    QCOMPARE(problem.kind, kind);
    // An empty "named" stays empty, so rows of Kind::None also check that no path is reported. The
    // rows use forward slashes, hence the conversion.
    QCOMPARE(QDir::fromNativeSeparators(problem.path), named.replace(u'@', dir.path()));
}

void TestFileSystem::openNeverWaits_data()
{
    QTest::addColumn<QString>("place");
    QTest::addColumn<int>("mode"); // QIODevice::OpenMode
    QTest::addColumn<bool>("followLinks");
    QTest::addColumn<FileProblem::Kind>("kind");

    using Kind = FileProblem::Kind;
    // Held as int because a row's value must have exactly its column's type; a bare QIODevice
    // enumerator would not match.
    const int read = QIODevice::ReadOnly;
    const int append = QIODevice::ReadWrite | QIODevice::Append;
    QTest::newRow("a file, read") << "@/file" << read << false << Kind::None;
    QTest::newRow("a new file, made") << "@/new" << append << false << Kind::None;
    // CannotRead is the kind the test hands to openRegularFile, and the one expected back when
    // opening itself fails.
    QTest::newRow("a missing file, read: not found")
        << "@/missing" << read << true << Kind::CannotRead;
    QTest::newRow("a folder") << "@/folder" << read << true << Kind::IsFolder;
#ifdef Q_OS_UNIX
    // Opened as usual, each of these would hold the thread until a writer or reader came.
    QTest::newRow("a FIFO, read") << "@/fifo" << read << true << Kind::NotRegularFile;
    QTest::newRow("a FIFO, appended to") << "@/fifo" << append << true << Kind::NotRegularFile;
    QTest::newRow("a link to a device") << "@/to-device" << read << true << Kind::NotRegularFile;
    QTest::newRow("a link, followed") << "@/to-file" << read << true << Kind::None;
    QTest::newRow("a link, refused") << "@/to-file" << append << false << Kind::SymbolicLink;
    // Opened for append through the link, "gone" would come into being.
    QTest::newRow("a link to nothing, refused: nothing made through it")
        << "@/to-nothing" << append << false << Kind::SymbolicLink;
#else
    QTest::newRow("NUL") << "@/NUL" << append << true << Kind::NotRegularFile;
#endif
}

void TestFileSystem::openNeverWaits()
{
    QFETCH(QString, place);
    QFETCH(int, mode);
    QFETCH(bool, followLinks);
    QFETCH(FileProblem::Kind, kind);

    QTemporaryDir dir;
    makePlaces(dir);
    const QString path = place.replace(u'@', dir.path());
    QFile file;
    FileProblem problem;
    const bool opened = openRegularFile(file, path, QIODevice::OpenMode(mode),
                                        followLinks ? AtLink::Follow : AtLink::Refuse,
                                        FileProblem::Kind::CannotRead, problem);
    QCOMPARE(problem.kind, kind);
    // The return value, the reported kind and the file's state must agree: a refusal leaves
    // nothing open.
    QCOMPARE(opened, kind == FileProblem::Kind::None);
    QCOMPARE(file.isOpen(), opened);
    // ReadWrite includes the WriteOnly bit: append is 3 | 4 = 7, and 7 & 2 is non-zero, while read
    // is 1, and 1 & 2 is 0.
    if (opened && (mode & QIODevice::WriteOnly)) {
        QCOMPARE(file.write("line\n"), qint64(5));
        file.close();
        QVERIFY(QFile::exists(path));
    }
    QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("gone")))); // nothing made through a link
}

void TestFileSystem::windowsDeviceNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("device");
    QTest::newRow("NUL") << "NUL" << true;
    QTest::newRow("nul, any case") << "nul" << true;
    QTest::newRow("CON with an extension") << "con.trace" << true;
    // The part before the dot is "COM1 ", which counts as COM1 once its trailing space is dropped.
    QTest::newRow("COM1 with spaces before the dot") << "COM1 .txt" << true;
    QTest::newRow("LPT9") << "lpt9" << true;
    QTest::newRow("COM superscript one") << QStringLiteral("COM\u00B9") << true;
    QTest::newRow("CONOUT$") << "CONOUT$" << true;
    // It begins with COM1, but the further digit makes it an ordinary name.
    QTest::newRow("COM10 is a file") << "COM10" << false;
    QTest::newRow("a name that starts like one") << "console.trace" << false;
    // COM1 inside a longer name does not count: the part before the first dot is no device name.
    QTest::newRow("a trace's own name") << "upload-20261216T094107.250Z-COM1-42.trace" << false;
}

void TestFileSystem::windowsDeviceNames()
{
    QFETCH(QString, name);
    QFETCH(bool, device);
    QCOMPARE(isWindowsDeviceName(name), device);
}

// Runs on a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(TestFileSystem)
#include "tst_filesystem.moc"
