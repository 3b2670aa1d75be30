// The presence rule: links resolved, a terminal with a driver behind it, judged by sysfs without
// opening the device; and the try at opening that tells a free port from a busy one. Stand-in
// sysfs folders give the device numbers of a real pseudo-terminal and of /dev/null the kinds of
// entry a UART, a UART-less ttyS line and a non-terminal have.

#include "ptyfixture.h"
#include "serial/portpresence.h"
#include "texts/messages.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace {

// Gives the numbers as "major:minor", the form in which entries under dev/char are named. stat()
// follows links, and st_rdev is the device the node stands for, not the disk the node lies on. A
// path that cannot be read gives an empty string, which initTestCase() rejects.
QString numbersOf(const QString &device)
{
    struct stat st {};
    if (::stat(QFile::encodeName(device).constData(), &st) != 0)
        return {};
    return QStringLiteral("%1:%2").arg(major(st.st_rdev)).arg(minor(st.st_rdev));
}

// A sysfs stand-in under `root` holding one character device, `numbers`, filed as `name` in the
// class `subsystem`, with a serial-core type when `type` is not empty.
bool makeSysfs(const QString &root, const QString &numbers, const QString &name,
               const QString &subsystem, const QByteArray &type)
{
    // For the name ttyS1 and the class tty this is devices/platform/serial8250/tty/ttyS1.
    const QString deviceDir =
        QStringLiteral("devices/platform/serial8250/%1/%2").arg(subsystem, name);
    QDir dir(root);
    if (!dir.mkpath(deviceDir) || !dir.mkpath(QStringLiteral("dev/char")) ||
        !dir.mkpath(QStringLiteral("class/") + subsystem))
        return false;
    if (!QFile::link(QStringLiteral("../../") + deviceDir,
                     dir.filePath(QStringLiteral("dev/char/") + numbers)) ||
        !QFile::link(dir.filePath(QStringLiteral("class/") + subsystem),
                     dir.filePath(deviceDir + QStringLiteral("/subsystem"))))
        return false;
    // Without a type the entry gets no type file at all, which differs from a type file holding 0.
    if (type.isEmpty())
        return true;
    QFile file(dir.filePath(deviceDir + QStringLiteral("/type")));
    return file.open(QIODevice::WriteOnly) && file.write(type + '\n') > 0;
}

} // namespace

class TestPortPresence : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void rule_data();
    void rule();
    void openTryTellsFreeFromBusy();

private:
    QString path(const char *name) const { return m_dir.filePath(QLatin1String(name)); }

    QTemporaryDir m_dir;
    Pty m_pty;
};

// Runs once before the other slots, so rule_data() can already name paths in m_dir. A failure here
// stops the whole test.
void TestPortPresence::initTestCase()
{
    QVERIFY(m_dir.isValid());
    QVERIFY(m_pty.isValid());
    const QString pty = m_pty.slavePath();
    const QString ptyNumbers = numbersOf(pty);
    const QString nullNumbers = numbersOf(QStringLiteral("/dev/null"));
    QVERIFY(!ptyNumbers.isEmpty() && !nullNumbers.isEmpty());

    QVERIFY(QFile::link(pty, path("to-pty")));
    QVERIFY(QFile::link(path("to-pty"), path("to-link-to-pty")));
    // The target is never created. The next link points at this one, giving a chain whose second
    // hop is missing.
    QVERIFY(QFile::link(path("unplugged"), path("dangling")));
    QVERIFY(QFile::link(path("dangling"), path("to-dangling")));
    // A symbolic link may be made before its target exists, so the two can point at each other.
    QVERIFY(QFile::link(path("loop-b"), path("loop-a")));
    QVERIFY(QFile::link(path("loop-a"), path("loop-b")));
    QFile plain(path("plain-file"));
    QVERIFY(plain.open(QIODevice::WriteOnly));
    QVERIFY(QDir(m_dir.path()).mkdir(QStringLiteral("folder")));

    // The pty's numbers filed as serial-core ports: one with a 16550A, one where no UART answered.
    QVERIFY(makeSysfs(path("sys-uart"), ptyNumbers, QStringLiteral("ttyS1"), QStringLiteral("tty"),
                      "4"));
    // The type is the one difference from sys-uart, so the differing results of the two ttyS rows
    // can rest on nothing else.
    QVERIFY(makeSysfs(path("sys-no-uart"), ptyNumbers, QStringLiteral("ttyS1"),
                      QStringLiteral("tty"), "0"));
    // /dev/null is a character device with real numbers, filed here under mem instead of tty and
    // without a type file.
    QVERIFY(
        makeSysfs(path("sys-mem"), nullNumbers, QStringLiteral("null"), QStringLiteral("mem"), {}));
    // sys-empty has a dev/char folder that lists no device, while sys-none lacks even the folder.
    // The first stands for a sysfs that does not know the device, the second for no sysfs.
    QVERIFY(QDir(m_dir.path()).mkpath(QStringLiteral("sys-empty/dev/char")));
    QVERIFY(QDir(m_dir.path()).mkpath(QStringLiteral("sys-none")));
}

void TestPortPresence::rule_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("sysRoot");
    QTest::addColumn<bool>("present");
    QTest::addColumn<QString>("device"); // empty: leads nowhere
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("reason");

    const QString pty = m_pty.slavePath();
    const QString sys = QStringLiteral("/sys");
    // The pty is accepted from the same empty sysfs that makes /dev/null absent with ENODEV in a
    // later row, so pty slaves are an exception to the rule.
    QTest::newRow("a pty slave is present while it exists, though sysfs does not list it")
        << pty << path("sys-empty") << true << pty << 0 << QString();
    QTest::newRow("a [Devices] link to a pty leads to it")
        << path("to-pty") << sys << true << pty << 0 << QString();
    QTest::newRow("a link to a link is followed to the end")
        << path("to-link-to-pty") << sys << true << pty << 0 << QString();
    QTest::newRow("nothing at the path") << path("nothing") << sys << false << QString() << ENOENT
                                         << QStringLiteral("does not exist");
    QTest::newRow("a dangling link is absent and says where it points")
        << path("dangling") << sys << false << QString() << ENOENT
        << QStringLiteral("link to %1, which does not exist").arg(path("unplugged"));
    // The path leads to "dangling" and from there to "unplugged"; the text has to name the latter.
    QTest::newRow("a chain of links names its missing end, not its first hop")
        << path("to-dangling") << sys << false << QString() << ENOENT
        << QStringLiteral("link to %1, which does not exist").arg(path("unplugged"));
    QTest::newRow("links in a loop do not hang the probe")
        << path("loop-a") << sys << false << QString() << ELOOP
        << QStringLiteral("links in a loop");
    // The device is filled in although the port is absent: the path led somewhere, just not to a
    // terminal. It is empty in the rows where nothing is reached.
    QTest::newRow("a plain file is no terminal")
        << path("plain-file") << sys << false << path("plain-file") << ENOTTY
        << QStringLiteral("not a terminal");
    QTest::newRow("a folder is no terminal") << path("folder") << sys << false << path("folder")
                                             << ENOTTY << QStringLiteral("not a terminal");
    QTest::newRow("a character device of another class is no terminal")
        << QStringLiteral("/dev/null") << path("sys-mem") << false << QStringLiteral("/dev/null")
        << ENOTTY << QStringLiteral("not a terminal");
    QTest::newRow("a ttyS line with a UART is present")
        << pty << path("sys-uart") << true << pty << 0 << QString();
    // The path probed is the pty's own, yet the text says ttyS1: that name comes from the sysfs
    // entry found by device number.
    QTest::newRow("a ttyS line whose UART type is unknown has no UART")
        << pty << path("sys-no-uart") << false << pty << ENODEV
        << QStringLiteral("no UART behind ttyS1");
    QTest::newRow("a node sysfs does not know has no driver (a leftover of a static /dev)")
        << QStringLiteral("/dev/null") << path("sys-empty") << false << QStringLiteral("/dev/null")
        << ENODEV << QStringLiteral("no driver behind the device node");
    // Without sysfs nothing can be said about class or driver, so even /dev/null passes. The same
    // node is absent in the two rows where sysfs can be asked.
    QTest::newRow("without sysfs a character device is taken as present")
        << QStringLiteral("/dev/null") << path("sys-none") << true << QStringLiteral("/dev/null")
        << 0 << QString();
}

void TestPortPresence::rule()
{
    QFETCH(QString, path);
    QFETCH(QString, sysRoot);
    QFETCH(bool, present);
    QFETCH(QString, device);
    QFETCH(int, code);
    QFETCH(QString, reason);

    const PortPresence presence = probePresence(path, sysRoot);
    QCOMPARE(presence.present, present);
    QCOMPARE(presence.device, device);
    QCOMPARE(presence.code, code);
    // The probe reports the reason as data and the text is made here. For a present port the text
    // must be empty.
    QCOMPARE(texts::Messages::absence(presence.absence), reason);
}

// Another uploader's flock makes the port busy; once it lets go the port opens, and the try holds
// nothing afterwards.
void TestPortPresence::openTryTellsFreeFromBusy()
{
    const QString pty = m_pty.slavePath();
    QCOMPARE(tryOpenPort(path("nothing")), ENOENT);
    // O_NOCTTY keeps the pty from becoming the controlling terminal of the test, and O_NONBLOCK
    // keeps the open from waiting.
    const int holder = ::open(QFile::encodeName(pty).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    QVERIFY(holder >= 0);
    // An flock belongs to the open file, not to the process. The second open inside tryOpenPort()
    // therefore meets this lock even though both happen in one process.
    QCOMPARE(::flock(holder, LOCK_EX | LOCK_NB), 0);
    QCOMPARE(tryOpenPort(path("to-pty")), EWOULDBLOCK);
    ::close(holder);
    // Two tries in a row, through the link and directly: if the first kept its lock, the second
    // would give EWOULDBLOCK.
    QCOMPARE(tryOpenPort(path("to-pty")), 0);
    QCOMPARE(tryOpenPort(pty), 0);
}

QTEST_GUILESS_MAIN(TestPortPresence)
#include "tst_portpresence.moc"
