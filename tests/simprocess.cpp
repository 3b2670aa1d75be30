/*
 * Starts the simulator, waits for what it shows, and collects what it leaves behind. The
 * constructor blocks until the first stdout line arrives, then notes how much the child has read
 * so far; bytesRead() reports growth from that mark. Stdout is consumed as it is read, so finish()
 * and stop() see only lines that readStdoutLine() has not taken. The free functions probe locks on
 * paths, gather a command-line run's result and write test files.
 */
#include "simprocess.h"

#include <QFile>
#include <QJsonDocument>
#include <QTest>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

SimProcess::SimProcess(const QStringList &args, int waitMs) : m_waitMs(waitMs)
{
    m_process.setProgram(QStringLiteral(KORVAN_SIM_PATH));
    m_process.setArguments(QStringList{QStringLiteral("--image"), imagePath(),
                                       QStringLiteral("--summary"), summaryPath()} +
                           args);
    m_process.start();
    m_slavePath = QString::fromLocal8Bit(readStdoutLine()).trimmed();
    // The mark leaves out what the child read while starting up: 5000 here and 5515 later make
    // bytesRead() return 515. With no path it stays -1, and so does bytesRead().
    if (!m_slavePath.isEmpty())
        m_readBeforeLine = readCallBytes();
}

SimProcess::~SimProcess()
{
    // Waiting after the kill means the child is gone before m_dir removes its folder.
    if (m_process.state() != QProcess::NotRunning) {
        m_process.kill();
        m_process.waitForFinished();
    }
}

QByteArray SimProcess::received() const
{
    QFile file(imagePath());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QByteArray SimProcess::readStdoutLine()
{
    // A line already buffered brings no new signal, hence canReadLine() first. The bound applies
    // to each wait, not to the whole loop.
    while (!m_process.canReadLine() && m_process.waitForReadyRead(m_waitMs)) {
    }
    return m_process.readLine();
}

QJsonObject SimProcess::finish()
{
    // waitForFinished() says false for a simulator that has already ended (after a hang-up, or
    // while the test was busy elsewhere): that is no failure.
    if (m_process.state() != QProcess::NotRunning && !m_process.waitForFinished(m_waitMs))
        return {};
    // Splitting empty output still gives one empty element, so constLast() is valid and the result
    // is {}.
    const QList<QByteArray> lines = m_process.readAllStandardOutput().trimmed().split('\n');
    return QJsonDocument::fromJson(lines.constLast()).object();
}

QJsonObject SimProcess::stop()
{
    if (m_process.state() == QProcess::Running)
        m_process.terminate();
    return finish();
}

QByteArray SimProcess::standardError()
{
    // Reading drains the pipe, so the text is accumulated; a match may span two reads.
    m_stderr += m_process.readAllStandardError();
    return m_stderr;
}

bool SimProcess::waitForStandardError(const QByteArray &text)
{
    return QTest::qWaitFor([&] { return standardError().contains(text); }, m_waitMs);
}

qint64 SimProcess::bytesRead() const
{
    const qint64 now = readCallBytes();
    return now < 0 || m_readBeforeLine < 0 ? -1 : now - m_readBeforeLine;
}

bool SimProcess::waitForBytesRead(qint64 count)
{
    // No count (no /proc, or the simulator has ended) will not come later: give up at once.
    qint64 read = -1;
    const auto arrivedOrHopeless = [&] {
        read = bytesRead();
        return read < 0 || read >= count;
    };
    // The wait also succeeds when the count is lost, so it is compared again: -1 ends the wait but
    // is not >= 515.
    return QTest::qWaitFor(arrivedOrHopeless, m_waitMs) && read >= count;
}

// The simulator prints nothing as bytes arrive, so the kernel's tally of its read calls
// ("rchar" in /proc/<pid>/io) is what shows that it has taken bytes off the line.
qint64 SimProcess::readCallBytes() const
{
    if (m_process.state() != QProcess::Running)
        return -1;
    QFile io(QStringLiteral("/proc/%1/io").arg(m_process.processId()));
    if (!io.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray key("rchar:");
    for (const QByteArray &line : io.readAll().split('\n')) {
        if (line.startsWith(key)) {
            bool ok = false;
            const qint64 value = line.mid(key.size()).trimmed().toLongLong(&ok);
            return ok ? value : -1;
        }
    }
    return -1;
}

bool released(const QString &path)
{
    struct stat st {};
    const QByteArray name = QFile::encodeName(path);
    const bool directory = ::stat(name.constData(), &st) == 0 && S_ISDIR(st.st_mode);
    // A directory cannot be opened for writing. O_NOCTTY keeps a terminal from becoming this
    // process's controlling one.
    const int fd = ::open(name.constData(),
                          (directory ? O_RDONLY | O_DIRECTORY : O_RDWR) | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return false;
    // Closing the descriptor drops the lock again, so the probe holds nothing afterwards.
    const bool locked = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    ::close(fd);
    return locked;
}

bool lineReleased(const QString &slavePath)
{
    if (released(slavePath))
        return true;
    const QByteArray name = QFile::encodeName(slavePath);
    // released() does not say whether the open or the lock failed; opening again tells them apart
    // and sets errno afresh.
    const int fd = ::open(name.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd >= 0) {
        ::close(fd);
        return false;
    }
    return errno == ENOENT || errno == EIO;
}

CliResult finishCli(QProcess &cli, int waitMs)
{
    CliResult result;
    if (!cli.waitForFinished(waitMs)) {
        cli.kill();
        cli.waitForFinished();
        return result;
    }
    // An exit code means nothing after a crash.
    result.exitCode = cli.exitStatus() == QProcess::NormalExit ? cli.exitCode() : -1;
    result.out = QString::fromUtf8(cli.readAllStandardOutput());
    result.err = QString::fromUtf8(cli.readAllStandardError());
    return result;
}

void writeFile(const QString &path, const QByteArray &data)
{
    QFile file(path);
    // A failed check returns from this helper only; the calling test runs on.
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(data), data.size());
}
