// The port watcher against a temporary folder in place of /dev and of the [Devices] folders:
// korvan-sim publishing its pseudo-terminal as a [Devices] link and taking it away again, a link
// that leads nowhere, a folder that appears after the watch began, and two ports that appear in
// one change. Every wait is for the watcher's own report.

#include "ptyfixture.h"
#include "serial/portnames.h"
#include "serial/portwatcher.h"
#include "simprocess.h"
#include "texts/messages.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>

namespace {

constexpr int kWaitMs = 60000; // generous: the machine may be busy; a hang still fails the test

// What the watcher reported, scan by scan.
struct Reports {
    explicit Reports(PortWatcher &watcher)
    {
        QObject::connect(&watcher, &PortWatcher::scanned, &watcher,
                         [this](const PortInfo &configured, const QList<PortInfo> &appeared) {
                             last = configured;
                             ++scans;
                             QStringList names;
                             for (const PortInfo &port : appeared)
                                 names << port.portName;
                             if (!names.isEmpty())
                                 appearances << names;
                         });
    }
    // Waits until a scan reports the configured port `present`.
    bool waitForConfigured(bool present)
    {
        return QTest::qWaitFor([&] { return scans > 0 && last.present == present; }, kWaitMs);
    }

    PortInfo last;
    int scans = 0;
    QList<QStringList> appearances; // the appeared list of each scan that had one
};

// One scan's worth of appeared ports.
QList<QStringList> oneScan(const QStringList &names)
{
    return QList<QStringList>() << names;
}

} // namespace

class TestPortWatcher : public QObject {
    Q_OBJECT

private slots:
    void init();
    void simulatorLinkComesAndGoes();
    void danglingLinkIsAbsent();
    void folderThatAppearsLater();
    void twoPortsAtOnce();

private:
    QString path(const QString &name) const { return m_dir->filePath(name); }

    std::unique_ptr<QTemporaryDir> m_dir;
    PortNameTable m_names;
};

void TestPortWatcher::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    // An empty device root: no port of the machine the test runs on can show up.
    QVERIFY(QDir(m_dir->path()).mkdir(QStringLiteral("dev")));
    m_names = PortNameTable();
    m_names.setDeviceRoot(path(QStringLiteral("dev")));
}

void TestPortWatcher::simulatorLinkComesAndGoes()
{
    QVERIFY(QDir(m_dir->path()).mkdir(QStringLiteral("links")));
    const QString link = path(QStringLiteral("links/korvan"));
    m_names.setFileEntries({{QStringLiteral("COM5"), link}});
    PortWatcher watcher(m_names);
    watcher.setPortName(QStringLiteral("com5"));
    Reports reports(watcher);
    watcher.start();
    QVERIFY(!watcher.configuredPort().present);
    QCOMPARE(watcher.configuredPort().absentCode, ENOENT);
    QVERIFY(watcher.watchedPaths().contains(path(QStringLiteral("links"))));

    {
        SimProcess sim({QStringLiteral("--link"), link}, kWaitMs);
        QVERIFY(!sim.slavePath().isEmpty());
        QVERIFY(reports.waitForConfigured(true));
        QCOMPARE(reports.last.portName, QStringLiteral("COM5"));
        QCOMPARE(reports.last.devicePath, link);
        QCOMPARE(reports.last.device, sim.slavePath());
        QCOMPARE(reports.last.devicesLine(), QStringLiteral("COM5=") + link);
        QCOMPARE(reports.appearances, oneScan({QStringLiteral("COM5")}));
        // The simulator ends and takes its link along.
        sim.stop();
    }
    QVERIFY(reports.waitForConfigured(false));
    QCOMPARE(reports.last.absentCode, ENOENT);
    QCOMPARE(reports.appearances.size(), 1);
}

void TestPortWatcher::danglingLinkIsAbsent()
{
    const QString link = path(QStringLiteral("adapter"));
    m_names.setFileEntries({{QStringLiteral("COM2"), link}});
    PortWatcher watcher(m_names);
    watcher.setPortName(QStringLiteral("COM2"));
    Reports reports(watcher);
    watcher.start();

    // The link comes, but what it leads to does not: still absent, and it says where it points.
    QVERIFY(QFile::link(path(QStringLiteral("unplugged")), link));
    QVERIFY(QTest::qWaitFor([&] { return reports.scans > 0; }, kWaitMs));
    QVERIFY(!reports.last.present);
    QCOMPARE(texts::Messages::absence(reports.last.absence),
             QStringLiteral("link to %1, which does not exist").arg(path("unplugged")));
    QVERIFY(reports.appearances.isEmpty());
    QVERIFY(m_names.discover().isEmpty());
}

void TestPortWatcher::folderThatAppearsLater()
{
    const QString link = path(QStringLiteral("later/deeper/port"));
    m_names.setFileEntries({{QStringLiteral("COM7"), link}});
    PortWatcher watcher(m_names);
    watcher.setPortName(QStringLiteral("COM7"));
    Reports reports(watcher);
    watcher.start();
    QVERIFY(watcher.folders().contains(path(QStringLiteral("later/deeper"))));
    QVERIFY(watcher.watchedPaths().contains(m_dir->path()));

    // Each folder that appears is watched from then on, in place of its parent.
    QDir root(m_dir->path());
    QVERIFY(root.mkdir(QStringLiteral("later")));
    QVERIFY(QTest::qWaitFor(
        [&] { return watcher.watchedPaths().contains(path(QStringLiteral("later"))); }, kWaitMs));
    QVERIFY(root.mkdir(QStringLiteral("later/deeper")));
    QVERIFY(QTest::qWaitFor(
        [&] { return watcher.watchedPaths().contains(path(QStringLiteral("later/deeper"))); },
        kWaitMs));
    QVERIFY(!watcher.watchedPaths().contains(path(QStringLiteral("later"))));

    Pty pty;
    QVERIFY(pty.isValid());
    QVERIFY(QFile::link(pty.slavePath(), link));
    QVERIFY(reports.waitForConfigured(true));
    QCOMPARE(reports.last.device, pty.slavePath());
    QCOMPARE(reports.appearances, oneScan({QStringLiteral("COM7")}));
}

// Both links are made in a folder of their own, which is then moved into place: one change in the
// file system, one scan, both ports in its list.
void TestPortWatcher::twoPortsAtOnce()
{
    m_names.setFileEntries({{QStringLiteral("COM3"), path(QStringLiteral("by-id/first"))},
                            {QStringLiteral("COM4"), path(QStringLiteral("by-id/second"))}});
    PortWatcher watcher(m_names);
    watcher.setPortName(QStringLiteral("COM4"));
    Reports reports(watcher);
    watcher.start();

    Pty first;
    Pty second;
    QVERIFY(first.isValid() && second.isValid());
    QVERIFY(QDir(m_dir->path()).mkdir(QStringLiteral("staging")));
    QVERIFY(QFile::link(first.slavePath(), path(QStringLiteral("staging/first"))));
    QVERIFY(QFile::link(second.slavePath(), path(QStringLiteral("staging/second"))));
    QVERIFY(QDir(m_dir->path()).rename(QStringLiteral("staging"), QStringLiteral("by-id")));

    QVERIFY(reports.waitForConfigured(true));
    QCOMPARE(reports.appearances, oneScan({QStringLiteral("COM3"), QStringLiteral("COM4")}));
    const QList<PortInfo> present = m_names.discover();
    QCOMPARE(present.size(), 2);
    QCOMPARE(present[0].device, first.slavePath());
    QCOMPARE(present[1].device, second.slavePath());
}

QTEST_GUILESS_MAIN(TestPortWatcher)
#include "tst_portwatcher.moc"
