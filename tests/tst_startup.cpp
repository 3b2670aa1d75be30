// The real serload program where it has no display (over ssh, in a build job): --help and
// --version answer all the same, and a window that cannot open is said in one line with a plain
// exit code, never Qt's abort with a core. Each run's environment names no platform of its own.

#include "app/startup.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

namespace {

constexpr int kWaitMs = 60000; // generous: the machine may be busy; a hang still fails the test
const QString kSerload = QStringLiteral(SERLOAD_PATH);

enum class DisplayKind { None, Unreachable };

// An X display number with no server behind it.
QString unreachableDisplay()
{
    for (int n = 99;; ++n) {
        if (!QFile::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(n)))
            return QStringLiteral(":%1").arg(n);
    }
}

struct Run {
    QProcess::ExitStatus status = QProcess::CrashExit;
    int exitCode = -1;
    QString out;
    QString err;
};

Run runSerload(const QStringList &args, DisplayKind display)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The test itself runs on the offscreen platform; the program must find its own way.
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        env.remove(QLatin1String(name));
    if (display == DisplayKind::Unreachable)
        env.insert(QStringLiteral("DISPLAY"), unreachableDisplay());
    QProcess process;
    process.setProcessEnvironment(env);
    process.start(kSerload, args);
    Run run;
    if (!process.waitForFinished(kWaitMs)) {
        process.kill();
        process.waitForFinished();
        return run;
    }
    run.status = process.exitStatus();
    run.exitCode = process.exitCode();
    run.out = QString::fromLocal8Bit(process.readAllStandardOutput());
    run.err = QString::fromLocal8Bit(process.readAllStandardError());
    return run;
}

} // namespace

Q_DECLARE_METATYPE(DisplayKind)

class TestStartup : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void answersWithoutDisplay_data();
    void answersWithoutDisplay();
    void noWindowWithoutDisplay_data();
    void noWindowWithoutDisplay();
    void traceFolderCheckedAtStart_data();
    void traceFolderCheckedAtStart();
};

void TestStartup::initTestCase()
{
    QVERIFY(QFile::exists(kSerload));
}

void TestStartup::answersWithoutDisplay_data()
{
    QTest::addColumn<QString>("option");
    QTest::addColumn<DisplayKind>("display");

    QTest::newRow("--version, no display at all") << "--version" << DisplayKind::None;
    QTest::newRow("--version, DISPLAY names no server") << "--version" << DisplayKind::Unreachable;
    QTest::newRow("--help, no display at all") << "--help" << DisplayKind::None;
    QTest::newRow("--help, DISPLAY names no server") << "--help" << DisplayKind::Unreachable;
}

// The manual page is made from these two: the same text as with a window system.
void TestStartup::answersWithoutDisplay()
{
    QFETCH(QString, option);
    QFETCH(DisplayKind, display);

    const Run run = runSerload({option}, display);
    QCOMPARE(run.status, QProcess::NormalExit);
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(run.err, QString());
    if (option == QLatin1String("--version")) {
        QCOMPARE(run.out, QStringLiteral("serload 1.4\n"));
        return;
    }
    // As the program says it with an application object (which names itself in the usage line).
    const StartupRequest expected = ParseStartupArguments({kSerload, option});
    QVERIFY(expected.help);
    QStringList lines = expected.helpText.split(QLatin1Char('\n'));
    lines.first() = QStringLiteral("Usage: %1 [options] [FILE]").arg(kSerload);
    QCOMPARE(run.out, lines.join(QLatin1Char('\n')));
}

void TestStartup::noWindowWithoutDisplay_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<DisplayKind>("display");
    QTest::addColumn<QString>("says"); // what the one line holds

    QTest::newRow("no DISPLAY, no WAYLAND_DISPLAY: one line, no abort")
        << QStringList{} << DisplayKind::None << QStringLiteral("(DISPLAY is not set)");
    QTest::newRow("no display and a file: the same line")
        << QStringList{QStringLiteral("map.img")} << DisplayKind::None
        << QStringLiteral("(DISPLAY is not set)");
    QTest::newRow("DISPLAY with no X server: Qt's fatal start turned into one line")
        << QStringList{} << DisplayKind::Unreachable << unreachableDisplay();
}

void TestStartup::noWindowWithoutDisplay()
{
    QFETCH(QStringList, args);
    QFETCH(DisplayKind, display);
    QFETCH(QString, says);

    const Run run = runSerload(args, display);
    QCOMPARE(run.status, QProcess::NormalExit); // not SIGABRT
    QCOMPARE(run.exitCode, kExitNoDisplay);
    QCOMPARE(run.out, QString());
    QVERIFY2(run.err.count(QLatin1Char('\n')) == 1 && run.err.endsWith(QLatin1Char('\n')),
             qPrintable(run.err));
    QVERIFY2(run.err.startsWith(QLatin1String("serload: ")), qPrintable(run.err));
    QVERIFY2(run.err.contains(says), qPrintable(run.err));
    QVERIFY2(run.err.contains(QLatin1String("serload-cli")), qPrintable(run.err));
    QVERIFY2(!run.err.contains(QLatin1String("Reinstalling")), qPrintable(run.err));
}

void TestStartup::traceFolderCheckedAtStart_data()
{
    QTest::addColumn<QString>("folder"); // "@" for the test's folder
    QTest::addColumn<QString>("error");  // the start of the usage error, empty for none

    QTest::newRow("a folder") << "@"
                              << "";
    QTest::newRow("a missing folder, made") << "@/traces/new"
                                            << "";
    // Found out only after the first upload, these cost its trace.
    QTest::newRow("a file where the folder belongs")
        << "@/file"
        << "--trace: Cannot create the folder @/file: ";
    QTest::newRow("a device where the folder belongs")
        << "/dev/null"
        << "--trace: Cannot create the folder /dev/null: ";
}

void TestStartup::traceFolderCheckedAtStart()
{
    QFETCH(QString, folder);
    QFETCH(QString, error);

    QTemporaryDir dir;
    QFile file(dir.filePath(QStringLiteral("file")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    folder.replace(u'@', dir.path());
    const StartupRequest request =
        ParseStartupArguments({kSerload, QStringLiteral("--trace"), folder});
    if (error.isEmpty()) {
        QCOMPARE(request.error, QString());
        QCOMPARE(request.traceFolder, folder);
        QVERIFY(QFileInfo(folder).isDir());
        return;
    }
    QVERIFY2(request.error.startsWith(error.replace(u'@', dir.path())), qPrintable(request.error));
    QVERIFY(QFileInfo(dir.filePath(QStringLiteral("file"))).isFile());
}

QTEST_GUILESS_MAIN(TestStartup)
#include "tst_startup.moc"
