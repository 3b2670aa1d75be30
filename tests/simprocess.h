#pragma once

// korvan-sim as a child process, for the tests that talk to the simulated device: it writes its
// image and summary into a folder of its own, publishes the slave path of its pseudo-terminal
// on the first line of stdout, and is killed when the fixture goes away. The waits below wait for
// what the simulator shows (its output, the bytes it has read), each bounded by `waitMs` only so
// that a hang fails instead of blocking.

#include <QByteArray>
#include <QJsonObject>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

class SimProcess {
public:
    // Starts the simulator with `args` and waits for its slave path; slavePath() is empty when
    // none came.
    SimProcess(const QStringList &args, int waitMs);
    ~SimProcess();
    SimProcess(const SimProcess &) = delete;
    SimProcess &operator=(const SimProcess &) = delete;

    QString slavePath() const { return m_slavePath; }
    QString imagePath() const { return m_dir.filePath(QStringLiteral("image.bin")); }
    QString summaryPath() const { return m_dir.filePath(QStringLiteral("summary.json")); }
    QProcess &process() { return m_process; }

    // The image the device wrote at the end of its last session (empty when it wrote none).
    QByteArray received() const;

    // The next line on stdout: a session's summary, once the session has ended.
    QByteArray readStdoutLine();
    // Waits for the simulator to end on its own and returns its last summary ({} if it did not
    // end).
    QJsonObject finish();
    // Ends the simulator with a stop signal unless it has ended already, then as finish().
    QJsonObject stop();

    // Everything the simulator has written to stderr so far.
    QByteArray standardError();
    bool waitForStandardError(const QByteArray &text);

    // Bytes the simulator has read from its line since it published the slave path, as the
    // kernel counts its read calls (-1 when that count is not available). Once the path is out,
    // every read the simulator makes is a read of its line.
    qint64 bytesRead() const;
    bool waitForBytesRead(qint64 count);

private:
    qint64 readCallBytes() const;

    const int m_waitMs;
    QTemporaryDir m_dir;
    QProcess m_process;
    QString m_slavePath;
    QByteArray m_stderr;
    qint64 m_readBeforeLine = -1;
};

// Nobody holds the path: it opens (for writing, unless it is a directory) and takes an exclusive
// flock at once. For the image and the port after an upload, whichever way it ended.
bool released(const QString &path);
// The same for a simulator's line after a session that may have ended it: released, or gone with
// the simulator (the node removed, or still there but hung up, which no open can get past).
// While the simulator is closing the line it can be briefly neither (an open fails otherwise
// than a gone line's would): wait for it, as QTRY_VERIFY_WITH_TIMEOUT does.
bool lineReleased(const QString &slavePath);

// What a finished serload-cli run left: its exit status (-1 when it crashed or had to be
// killed) and everything it wrote.
struct CliResult {
    int exitCode = -1;
    QString out;
    QString err;
    // The verdict: the last line of whichever stream the tool wrote it to, or the line before
    // the last after a communication error, whose last line says what to check.
    QString lastLine() const { return lineFromEnd(exitCode == 1 ? 1 : 0); }
    // A line of that stream counted from its end: 0 the last.
    QString lineFromEnd(int n) const
    {
        const QString all = (exitCode == 0 ? out : err).trimmed();
        return all.section(QLatin1Char('\n'), -1 - n, -1 - n);
    }
};

// Waits up to `waitMs` for a started serload-cli to end; one that does not is killed.
CliResult finishCli(QProcess &cli, int waitMs);

// Writes `data` as the whole file at `path` (a test failure if it cannot).
void writeFile(const QString &path, const QByteArray &data);
