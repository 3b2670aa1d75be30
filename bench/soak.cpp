// soak: many uploads in a row against korvan-sim with a random device fault each, to show what
// one upload cannot: that nothing piles up and no verdict drifts. `make soak`; not a test.
//
// (a) Uploads through one upload::Uploader in this process, each against a simulator of its own:
//     every verdict must be the one its fault calls for, the open descriptors after the last
//     upload must be those after the first, and resident memory may grow by less than 1 MiB from
//     the tenth upload to the end.
// (b) serload-cli runs, a few at a time: every exit status and verdict line right, and afterwards
//     no simulator or uploader process of this soak alive and no pseudo-terminal left behind.
//
// Each upload draws its image and its fault from a generator seeded by --seed and its number, so
// a failing upload can be told apart and run again. Exit status 0 when everything held, 1 when
// anything failed, 2 on usage errors.

#include "serial/comport.h"
#include "texts/messages.h"
#include "upload/uploader.h"
#include "upload/uploadframe.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTimer>

#include <array>
#include <cstdio>
#include <dirent.h>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <unistd.h>

namespace {

const QString kSim = QStringLiteral(KORVAN_SIM_PATH);
const QString kCli = QStringLiteral(SERLOAD_CLI_PATH);

// The pace of the line: a speed whose character time rounds to nothing (the simulator unpaced),
// or a fast real speed the simulator paces.
constexpr qint32 kFastBaud = 2000000000;
constexpr std::array<qint32, 2> kPacedBauds = {460800, 921600};

// In this process the retry clock is shortened as far as a test would: 20 ms ticks and a 150 ms
// answer margin, so a give-up (ten attempts) takes about 1.6 s. serload-cli only has --tick-ms;
// its answer margin stays 1,000 ms, so a silent device is given up after eleven answer waits of
// about a second each, whatever the tick.
constexpr int kTickMs = 20;
constexpr int kMarginMs = 150;
constexpr int kCliTickMs = 50;
constexpr int kCliMarginMs = 1000;

constexpr int kUploadLimitMs = 60000; // a hang fails instead of blocking the soak
constexpr int kSimWaitMs = 15000;
constexpr qint64 kRssLimitKiB = 1024;

enum class Fault {
    Healthy,
    WrongFirst,
    WrongEvery,
    Garbage,
    SilentAfter,
    Stall,
    FlashDelay,
    HangUp,
    Stray,
};
constexpr int kFaultCount = 9;

const char *faultName(Fault fault)
{
    switch (fault) {
    case Fault::Healthy:
        return "healthy";
    case Fault::WrongFirst:
        return "wrong-first";
    case Fault::WrongEvery:
        return "wrong-every";
    case Fault::Garbage:
        return "garbage";
    case Fault::SilentAfter:
        return "silent-after";
    case Fault::Stall:
        return "stall";
    case Fault::FlashDelay:
        return "flash-delay";
    case Fault::HangUp:
        return "hangup-after";
    case Fault::Stray:
        return "stray-every";
    }
    return "?";
}

// The verdict a fault calls for. A hang-up shows as a dead port or as a missing answer, which
// one is the driver's call; it is never a success.
enum class Expect { Success, CommunicationError, NoSuccess };

enum class Verdict { Success, CommunicationError, PortError, Other };
constexpr int kVerdictCount = 4;

// One upload's image and fault, and what the device must have seen.
struct Plan {
    int number = 0;
    QByteArray image;
    int frames = 0;         // non-empty whole blocks
    QByteArray deviceImage; // what the simulator holds after a whole upload
    Fault fault = Fault::Healthy;
    QString detail; // the fault switches as given to the simulator
    QStringList simArgs;
    Expect expect = Expect::Success;
    qint32 baud = kFastBaud;
    bool paced = false;
    int minResendsPerFrame = 0; // --wrong-first N: the device sees each frame N more times
    int stalls = 0;             // stalls the device must have performed
    int framesAtFault = -1;     // silent, hang-up, garbage: the distinct frames the device saw
};

// `blocks` random blocks of which about one in six is zero (never sent), at least two sent,
// sometimes with a ragged tail that is never sent either.
void makeImage(QRandomGenerator &random, Plan *plan)
{
    const int blocks = int(random.bounded(4, 33));
    const int tail = random.bounded(4) == 0 ? int(random.bounded(1, upload::kBlockSize)) : 0;
    QByteArray image(qsizetype(blocks) * upload::kBlockSize + tail, '\0');
    for (qsizetype i = 0; i < image.size(); ++i)
        image[i] = char(random.bounded(256));
    int frames = blocks;
    for (int b = 0; b < blocks && frames > 2; ++b) {
        if (random.bounded(6) == 0) {
            image.replace(qsizetype(b) * upload::kBlockSize, upload::kBlockSize,
                          QByteArray(upload::kBlockSize, '\0'));
            --frames;
        }
    }
    int lastSent = -1;
    frames = 0;
    for (int b = 0; b < blocks; ++b) {
        if (upload::scanBlock(b * upload::kBlockSize, image.constData() + b * upload::kBlockSize)
                .send) {
            ++frames;
            lastSent = b;
        }
    }
    plan->image = image;
    plan->frames = frames;
    // Zero blocks stay zero on the device too; nothing beyond the last block sent is placed.
    plan->deviceImage = image.left(qsizetype(lastSent + 1) * upload::kBlockSize);
}

// `marginMs` is the uploader's answer margin: stalls and slow flash writes are drawn around it,
// some shorter (no resend) and some longer (one resend, then the wait is learned), all well short
// of a give-up.
Plan makePlan(quint32 seed, int number, int marginMs)
{
    QRandomGenerator random(seed * 100003u + quint32(number));
    Plan plan;
    plan.number = number;
    makeImage(random, &plan);
    plan.fault = Fault(random.bounded(kFaultCount));
    plan.paced = random.bounded(3) == 0;
    plan.baud = plan.paced ? kPacedBauds[random.bounded(int(kPacedBauds.size()))] : kFastBaud;

    const auto use = [&plan](const QStringList &args) {
        plan.simArgs += args;
        plan.detail = args.join(QLatin1Char(' '));
    };
    const auto n = [](qint64 value) { return QString::number(value); };
    const int frames = plan.frames;
    switch (plan.fault) {
    case Fault::Healthy:
        plan.detail = QStringLiteral("healthy");
        break;
    case Fault::WrongFirst:
        plan.minResendsPerFrame = int(random.bounded(1, 3));
        use({QStringLiteral("--wrong-first"), n(plan.minResendsPerFrame)});
        break;
    case Fault::WrongEvery:
        use({QStringLiteral("--wrong-every"), n(random.bounded(2, 7))});
        break;
    case Fault::Garbage:
        plan.expect = Expect::CommunicationError;
        plan.framesAtFault = 1;
        use({QStringLiteral("--garbage")});
        break;
    case Fault::SilentAfter: {
        const int after = int(random.bounded(frames));
        plan.expect = Expect::CommunicationError;
        plan.framesAtFault = after + 1;
        use({QStringLiteral("--silent-after"), n(after)});
        break;
    }
    case Fault::Stall: {
        const int ms = int(random.bounded(marginMs / 2, marginMs * 5 / 2 + 1));
        if (random.bounded(2) == 0) {
            const int at = int(random.bounded(1, frames + 1));
            plan.stalls = 1;
            use({QStringLiteral("--stall-ms"), n(ms), QStringLiteral("--stall-at"), n(at)});
        } else {
            // At most three stalls, so a long stall does not make a long upload.
            const int every = int(random.bounded((frames + 2) / 3, frames + 1));
            plan.stalls = frames / every;
            use({QStringLiteral("--stall-ms"), n(ms), QStringLiteral("--stall-every"), n(every)});
        }
        break;
    }
    case Fault::FlashDelay: {
        // Up to the margin in the CLI (its frames then take a second each), beyond it here.
        const int top = marginMs >= 1000 ? 120 : marginMs * 5 / 3;
        use({QStringLiteral("--flash-delay"), n(random.bounded(5, top + 1))});
        break;
    }
    case Fault::HangUp: {
        const int after = int(random.bounded(frames));
        plan.expect = Expect::NoSuccess;
        plan.framesAtFault = after + 1;
        use({QStringLiteral("--hangup-after"), n(after)});
        break;
    }
    case Fault::Stray:
        use({QStringLiteral("--stray-every"), n(random.bounded(2, 6))});
        break;
    }
    if (!plan.paced)
        plan.simArgs += QStringLiteral("--no-pace");
    return plan;
}

QString planText(const Plan &plan)
{
    return QStringLiteral("#%1 %2, %3 frames, %4")
        .arg(plan.number)
        .arg(plan.detail)
        .arg(plan.frames)
        .arg(plan.paced ? QStringLiteral("paced at %1 baud").arg(plan.baud)
                        : QStringLiteral("unpaced"));
}

bool writeFile(const QString &path, const QByteArray &data)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           file.write(data) == data.size() && file.flush();
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// --- what the process holds ----------------------------------------------------------------

std::string readLink(const std::string &path)
{
    char target[4096];
    const ssize_t n = ::readlink(path.c_str(), target, sizeof target - 1);
    return n < 0 ? std::string() : std::string(target, size_t(n));
}

// The open descriptors of a process and what each refers to.
std::map<int, std::string> openFds(const std::string &pid = "self")
{
    std::map<int, std::string> fds;
    const std::string folder = "/proc/" + pid + "/fd";
    DIR *dir = ::opendir(folder.c_str());
    if (!dir)
        return fds;
    const int own = pid == "self" ? ::dirfd(dir) : -1;
    while (const dirent *entry = ::readdir(dir)) {
        if (entry->d_name[0] == '.')
            continue;
        const int fd = std::atoi(entry->d_name);
        if (fd != own)
            fds[fd] = readLink(folder + '/' + entry->d_name);
    }
    ::closedir(dir);
    return fds;
}

qint64 residentKiB()
{
    for (const QByteArray &line : readFile(QStringLiteral("/proc/self/status")).split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').constFirst().toLongLong();
    }
    return -1;
}

std::vector<std::string> processIds()
{
    std::vector<std::string> pids;
    DIR *dir = ::opendir("/proc");
    if (!dir)
        return pids;
    while (const dirent *entry = ::readdir(dir)) {
        if (entry->d_name[0] >= '1' && entry->d_name[0] <= '9')
            pids.emplace_back(entry->d_name);
    }
    ::closedir(dir);
    return pids;
}

// The parent of a process (-1 when it is gone): the field after the command's closing bracket.
long parentOf(const std::string &pid)
{
    const QByteArray stat = readFile(QString::fromStdString("/proc/" + pid + "/stat"));
    const qsizetype close = stat.lastIndexOf(')');
    if (close < 0)
        return -1;
    const QList<QByteArray> fields = stat.mid(close + 2).split(' ');
    return fields.size() > 1 ? fields.at(1).toLong() : -1;
}

std::set<std::string> ptsEntries()
{
    std::set<std::string> entries;
    DIR *dir = ::opendir("/dev/pts");
    if (!dir)
        return entries;
    while (const dirent *entry = ::readdir(dir)) {
        if (entry->d_name[0] >= '0' && entry->d_name[0] <= '9')
            entries.insert(entry->d_name);
    }
    ::closedir(dir);
    return entries;
}

// Who holds pseudo-terminal `number` open, as "pid exe" texts: its slave path, or a master
// (/dev/ptmx) whose tty-index it is. Only processes whose descriptors we may read are seen.
std::vector<std::pair<std::string, std::string>> ptsHolders(const std::string &number)
{
    std::vector<std::pair<std::string, std::string>> holders;
    const std::string slave = "/dev/pts/" + number;
    for (const std::string &pid : processIds()) {
        for (const auto &[fd, target] : openFds(pid)) {
            bool holds = target == slave;
            if (!holds && (target == "/dev/ptmx" || target == "/dev/pts/ptmx")) {
                const QByteArray info = readFile(
                    QString::fromStdString("/proc/" + pid + "/fdinfo/" + std::to_string(fd)));
                holds = info.contains("tty-index:\t" + QByteArray(number.c_str()) + '\n');
            }
            if (holds) {
                holders.emplace_back(pid, readLink("/proc/" + pid + "/exe"));
                break;
            }
        }
    }
    return holders;
}

// --- the simulator --------------------------------------------------------------------------

// korvan-sim as a child for one upload: its slave path from the first line, its summary (the last
// line) once it has ended.
class Sim {
public:
    bool start(const QStringList &args, QString *error)
    {
        m_process.setProgram(kSim);
        m_process.setArguments(args);
        m_process.setStandardErrorFile(QProcess::nullDevice()); // "dropped N bytes" notes
        m_process.start();
        QElapsedTimer clock;
        clock.start();
        while (!m_process.canReadLine() && clock.elapsed() < kSimWaitMs &&
               m_process.state() != QProcess::NotRunning)
            m_process.waitForReadyRead(100);
        m_slavePath = QString::fromLocal8Bit(m_process.readLine()).trimmed();
        if (m_slavePath.isEmpty())
            *error = QStringLiteral("the simulator published no slave path (%1)")
                         .arg(m_process.errorString());
        return !m_slavePath.isEmpty();
    }

    QString slavePath() const { return m_slavePath; }
    qint64 pid() const { return m_process.processId(); }

    // Waits for the simulator to end (asking it to with SIGTERM when `stop`), then its summary;
    // {} when it had to be killed or said nothing.
    QJsonObject finish(bool stop, QString *error)
    {
        if (stop && m_process.state() == QProcess::Running)
            m_process.terminate();
        if (m_process.state() != QProcess::NotRunning && !m_process.waitForFinished(kSimWaitMs)) {
            m_process.kill();
            m_process.waitForFinished();
            *error = QStringLiteral("the simulator did not end");
            return {};
        }
        if (m_process.exitStatus() != QProcess::NormalExit || m_process.exitCode() != 0)
            *error = QStringLiteral("the simulator exited with %1").arg(m_process.exitCode());
        const QList<QByteArray> lines = m_process.readAllStandardOutput().trimmed().split('\n');
        return QJsonDocument::fromJson(lines.constLast()).object();
    }

private:
    QProcess m_process;
    QString m_slavePath;
};

// --- checking one upload --------------------------------------------------------------------

struct Tally {
    std::array<int, kFaultCount> runs{};
    std::array<std::array<int, kVerdictCount>, kFaultCount> verdicts{};
    std::array<int, kFaultCount> failed{};
    std::map<QString, int> portErrors; // port error texts seen at the hang-up fault
    qint64 extraResends = 0;           // beyond what the fault asks for: slow wake-ups, stalls
    int failures = 0;
    QStringList failureLines;

    void fail(const Plan &plan, const QString &what)
    {
        ++failures;
        ++failed[int(plan.fault)];
        const QString line = QStringLiteral("FAIL %1: %2").arg(planText(plan), what);
        failureLines += line;
        std::fprintf(stderr, "soak: %s\n", qPrintable(line));
    }
};

// What the device's summary must show for the upload's fault and verdict. Returns the failures.
QStringList checkDevice(const Plan &plan, Verdict verdict, const QJsonObject &summary,
                        const QByteArray &received, Tally *tally)
{
    QStringList wrong;
    if (summary.isEmpty())
        return {QStringLiteral("no summary from the simulator")};
    const bool endMarker = summary.value(QStringLiteral("end_marker")).toBool();
    const int frames = summary.value(QStringLiteral("frames")).toInt();
    const int resends = summary.value(QStringLiteral("resends")).toInt();
    const int stalls = summary.value(QStringLiteral("stalls")).toInt();
    const QString summaryText =
        QString::fromUtf8(QJsonDocument(summary).toJson(QJsonDocument::Compact));
    if (endMarker != (verdict == Verdict::Success))
        wrong +=
            QStringLiteral("end marker %1 with this verdict: %2")
                .arg(endMarker ? QStringLiteral("seen") : QStringLiteral("missing"), summaryText);
    if (verdict == Verdict::Success) {
        if (frames != plan.frames)
            wrong += QStringLiteral("the device got %1 of %2 frames").arg(frames).arg(plan.frames);
        if (received != plan.deviceImage)
            wrong += QStringLiteral("the device's image differs from the file");
        const int minResends = plan.minResendsPerFrame * plan.frames;
        if (resends < minResends)
            wrong += QStringLiteral("%1 resends, fewer than the %2 the fault forces")
                         .arg(resends)
                         .arg(minResends);
        if (plan.fault != Fault::WrongEvery && plan.fault != Fault::Stray &&
            plan.fault != Fault::Stall)
            tally->extraResends += std::max(0, resends - minResends);
    }
    if (plan.stalls > 0 && verdict == Verdict::Success && stalls != plan.stalls)
        wrong += QStringLiteral("%1 stalls, not %2").arg(stalls).arg(plan.stalls);
    if (plan.framesAtFault >= 0 && frames != plan.framesAtFault)
        wrong += QStringLiteral("the device saw %1 distinct frames, not %2: %3")
                     .arg(frames)
                     .arg(plan.framesAtFault)
                     .arg(summaryText);
    if (plan.fault == Fault::HangUp &&
        summary.value(QStringLiteral("end")).toString() != QStringLiteral("hangup"))
        wrong += QStringLiteral("the device did not hang up: %1").arg(summaryText);
    return wrong;
}

bool verdictFits(Expect expect, Verdict verdict)
{
    switch (expect) {
    case Expect::Success:
        return verdict == Verdict::Success;
    case Expect::CommunicationError:
        return verdict == Verdict::CommunicationError;
    case Expect::NoSuccess:
        return verdict == Verdict::CommunicationError || verdict == Verdict::PortError;
    }
    return false;
}

const char *expectText(Expect expect)
{
    switch (expect) {
    case Expect::Success:
        return "success";
    case Expect::CommunicationError:
        return "communication error";
    case Expect::NoSuccess:
        return "communication or port error";
    }
    return "?";
}

void printTally(const Tally &tally)
{
    std::printf("    %-13s %5s %8s %8s %8s %6s\n", "fault", "runs", "success", "comm.err",
                "port.err", "wrong");
    std::array<int, kVerdictCount> total{};
    int runs = 0;
    int failed = 0;
    for (int f = 0; f < kFaultCount; ++f) {
        const auto &v = tally.verdicts[size_t(f)];
        std::printf("    %-13s %5d %8d %8d %8d %6d\n", faultName(Fault(f)), tally.runs[size_t(f)],
                    v[0], v[1], v[2], tally.failed[size_t(f)]);
        for (int i = 0; i < kVerdictCount; ++i)
            total[size_t(i)] += v[size_t(i)];
        runs += tally.runs[size_t(f)];
        failed += tally.failed[size_t(f)];
    }
    std::printf("    %-13s %5d %8d %8d %8d %6d\n", "all", runs, total[0], total[1], total[2],
                failed);
    for (const auto &[text, count] : tally.portErrors)
        std::printf("    port error at hang-up (%dx): %s\n", count, qPrintable(text));
    std::printf("    resends on healthy, wrong-first and flash-delay runs beyond those forced: "
                "%lld\n",
                static_cast<long long>(tally.extraResends));
}

// --- (a) uploads in this process ------------------------------------------------------------

struct InProcessFigures {
    int uploads = 0;
    size_t fdsFirst = 0;
    size_t fdsLast = 0;
    std::map<int, std::string> fdsAtFirst;
    std::map<int, std::string> fdsAtLast;
    qint64 rssTenth = -1;
    qint64 rssLast = -1;
    std::vector<qint64> rssSamples; // after every 25th upload
    double seconds = 0;
};

upload::UploadOutcome runUpload(upload::Uploader &uploader, const QString &imagePath, bool *hung)
{
    upload::UploadOutcome result;
    result.kind = upload::UploadOutcome::Kind::Cancelled;
    bool done = false;
    QEventLoop loop;
    const QMetaObject::Connection finished =
        QObject::connect(&uploader.run(), &upload::UploadRun::finished, &loop,
                         [&](const upload::UploadOutcome &outcome) {
                             result = outcome;
                             done = true;
                             loop.quit();
                         });
    QTimer watchdog;
    watchdog.setSingleShot(true);
    QObject::connect(&watchdog, &QTimer::timeout, &loop, [&] {
        *hung = true;
        uploader.cancel();
    });
    if (!uploader.start(imagePath)) {
        QObject::disconnect(finished);
        return result; // refused: counted as a cancelled upload
    }
    watchdog.start(kUploadLimitMs);
    if (!done)
        loop.exec();
    QObject::disconnect(finished);
    return result;
}

Verdict verdictOf(upload::UploadOutcome::Kind kind)
{
    using Kind = upload::UploadOutcome::Kind;
    return kind == Kind::Success              ? Verdict::Success
           : kind == Kind::CommunicationError ? Verdict::CommunicationError
           : kind == Kind::PortError          ? Verdict::PortError
                                              : Verdict::Other;
}

void runInProcess(quint32 seed, int count, const QDir &dir, Tally *tally, InProcessFigures *fig)
{
    QElapsedTimer clock;
    clock.start();
    upload::Uploader uploader(dir.filePath(QStringLiteral("Settings.ini")));
    uploader.run().setTickInterval(kTickMs);
    uploader.run().setAnswerMargin(kMarginMs);
    TComPort &port = uploader.port();
    port.setBaudRate(brCustom);
    const QString imagePath = dir.filePath(QStringLiteral("inprocess.img"));
    const QString receivedPath = dir.filePath(QStringLiteral("inprocess.received"));

    for (int number = 1; number <= count; ++number) {
        const Plan plan = makePlan(seed, number, kMarginMs);
        ++tally->runs[int(plan.fault)];
        QFile::remove(receivedPath);
        if (!writeFile(imagePath, plan.image)) {
            tally->fail(plan, QStringLiteral("cannot write the image"));
            continue;
        }
        {
            Sim sim;
            QString error;
            if (!sim.start(QStringList{QStringLiteral("--image"), receivedPath} + plan.simArgs,
                           &error)) {
                tally->fail(plan, error);
                continue;
            }
            port.setCustomBaudRate(plan.baud);
            uploader.deviceTable()->setOverride(port.Port(), sim.slavePath());

            bool hung = false;
            const upload::UploadOutcome outcome = runUpload(uploader, imagePath, &hung);
            const Verdict verdict = verdictOf(outcome.kind);
            ++tally->verdicts[int(plan.fault)][int(verdict)];
            if (verdict == Verdict::PortError)
                ++tally->portErrors[texts::Messages::outcome(outcome)];

            const QJsonObject summary = sim.finish(verdict != Verdict::Success, &error);
            QStringList wrong;
            if (hung)
                wrong += QStringLiteral("no verdict within %1 s").arg(kUploadLimitMs / 1000);
            if (!verdictFits(plan.expect, verdict))
                wrong += QStringLiteral("verdict '%1' where %2 was due")
                             .arg(texts::Messages::outcome(outcome),
                                  QString::fromLatin1(expectText(plan.expect)));
            if (!error.isEmpty())
                wrong += error;
            wrong += checkDevice(plan, verdict, summary, readFile(receivedPath), tally);
            if (!wrong.isEmpty())
                tally->fail(plan, wrong.join(QStringLiteral("; ")));
        }

        // The simulator is gone and its QProcess with it: what is left open is the uploader's.
        if (number == 1) {
            fig->fdsAtFirst = openFds();
            fig->fdsFirst = fig->fdsAtFirst.size();
        }
        if (number == 10)
            fig->rssTenth = residentKiB();
        if (number % 25 == 0)
            fig->rssSamples.push_back(residentKiB());
        if (number % 20 == 0)
            std::fprintf(stderr, "soak: (a) %d/%d uploads, %d failed, %.0f s\n", number, count,
                         tally->failures, double(clock.elapsed()) / 1000);
    }
    fig->uploads = count;
    fig->fdsAtLast = openFds();
    fig->fdsLast = fig->fdsAtLast.size();
    fig->rssLast = residentKiB();
    fig->seconds = double(clock.elapsed()) / 1000;
}

// --- (b) serload-cli runs -------------------------------------------------------------------

struct CliFigures {
    int runs = 0;
    int jobs = 0;
    double seconds = 0;
    std::map<int, int> exitCodes;
    std::set<std::string> ptsBefore;
    std::set<std::string> ptsAfter;
    std::set<qint64> pids; // every simulator and serload-cli started
    QStringList leftovers; // processes of this soak still alive, pseudo-terminals of ours
    QStringList othersPts; // new pseudo-terminals held by processes not of this soak
};

// One serload-cli run against a simulator of its own.
struct CliJob {
    Plan plan;
    Sim sim;
    QProcess cli;
    QTimer watchdog;
    QString imagePath;
    QString receivedPath;
    bool hung = false;
};

void runCli(quint32 seed, int count, int jobs, const QDir &dir, Tally *tally, CliFigures *fig)
{
    QElapsedTimer clock;
    clock.start();
    QEventLoop loop;
    std::map<int, std::unique_ptr<CliJob>> running;
    // Finished jobs wait here until the next one finishes: a QProcess is not deleted from inside
    // its own signal.
    std::vector<std::unique_ptr<CliJob>> finished;
    int next = 1;
    int done = 0;
    std::function<void()> launch;

    const QString success = texts::Messages::verdict(upload::UploadOutcome::Kind::Success);
    const QString commError =
        texts::Messages::verdict(upload::UploadOutcome::Kind::CommunicationError);

    const auto evaluate = [&](CliJob &job) {
        const Plan &plan = job.plan;
        QProcess &cli = job.cli;
        const bool normal = cli.exitStatus() == QProcess::NormalExit && !job.hung;
        const int code = normal ? cli.exitCode() : -1;
        ++fig->exitCodes[code];
        const QString out = QString::fromUtf8(cli.readAllStandardOutput()).trimmed();
        const QString err = QString::fromUtf8(cli.readAllStandardError()).trimmed();
        const QString errLast = err.section(QLatin1Char('\n'), -1);
        Verdict verdict = Verdict::Other;
        if (code == 0 && out == success)
            verdict = Verdict::Success;
        else if (code == 1 && errLast == commError && out.isEmpty())
            verdict = Verdict::CommunicationError;
        else if (code == 3 && !err.isEmpty() && out.isEmpty())
            verdict = Verdict::PortError;
        ++tally->verdicts[int(plan.fault)][int(verdict)];
        if (verdict == Verdict::PortError)
            ++tally->portErrors[errLast];

        QString error;
        const QJsonObject summary = job.sim.finish(verdict != Verdict::Success, &error);
        QStringList wrong;
        if (job.hung)
            wrong += QStringLiteral("no exit within %1 s").arg(kUploadLimitMs / 1000);
        if (!verdictFits(plan.expect, verdict))
            wrong +=
                QStringLiteral("exit %1, verdict '%2' where %3 was due")
                    .arg(code)
                    .arg(code == 0 ? out : errLast, QString::fromLatin1(expectText(plan.expect)));
        if (verdict != Verdict::Success && (out.contains(success) || err.contains(success)))
            wrong += QStringLiteral("the success text on a failure");
        if (!error.isEmpty())
            wrong += error;
        wrong += checkDevice(plan, verdict, summary, readFile(job.receivedPath), tally);
        if (!wrong.isEmpty())
            tally->fail(plan, wrong.join(QStringLiteral("; ")));
        QFile::remove(job.imagePath);
        QFile::remove(job.receivedPath);
    };

    const auto finishJob = [&](int number) {
        auto found = running.find(number);
        if (found == running.end())
            return;
        found->second->watchdog.stop();
        evaluate(*found->second);
        finished.clear();
        finished.push_back(std::move(found->second));
        running.erase(found);
        ++done;
        if (done % 20 == 0)
            std::fprintf(stderr, "soak: (b) %d/%d serload-cli runs, %d failed, %.0f s\n", done,
                         count, tally->failures, double(clock.elapsed()) / 1000);
        launch();
    };

    launch = [&] {
        while (int(running.size()) < jobs && next <= count) {
            const int number = next++;
            auto job = std::make_unique<CliJob>();
            job->plan = makePlan(seed ^ 0x5eed5eedu, number, kCliMarginMs);
            Plan &plan = job->plan;
            ++tally->runs[int(plan.fault)];
            job->imagePath = dir.filePath(QStringLiteral("cli-%1.img").arg(number));
            job->receivedPath = dir.filePath(QStringLiteral("cli-%1.received").arg(number));
            QString error;
            if (!writeFile(job->imagePath, plan.image)) {
                tally->fail(plan, QStringLiteral("cannot write the image"));
                continue;
            }
            if (!job->sim.start(QStringList{QStringLiteral("--image"), job->receivedPath} +
                                    plan.simArgs,
                                &error)) {
                tally->fail(plan, error);
                continue;
            }
            fig->pids.insert(job->sim.pid());
            QProcess &cli = job->cli;
            QObject::connect(&cli, &QProcess::finished, &loop,
                             [&finishJob, number] { finishJob(number); });
            QObject::connect(&cli, &QProcess::errorOccurred, &loop,
                             [&finishJob, number](QProcess::ProcessError e) {
                                 if (e == QProcess::FailedToStart)
                                     finishJob(number);
                             });
            CliJob *raw = job.get();
            job->watchdog.setSingleShot(true);
            QObject::connect(&job->watchdog, &QTimer::timeout, &loop, [raw] {
                raw->hung = true;
                raw->cli.kill();
            });
            cli.start(kCli,
                      {QStringLiteral("--port"), job->sim.slavePath(), QStringLiteral("--baud"),
                       QString::number(plan.baud), QStringLiteral("--tick-ms"),
                       QString::number(kCliTickMs), job->imagePath});
            job->watchdog.start(kUploadLimitMs);
            if (cli.waitForStarted(kSimWaitMs))
                fig->pids.insert(cli.processId());
            running.emplace(number, std::move(job));
        }
        if (running.empty())
            loop.quit();
    };

    QTimer::singleShot(0, &loop, [&launch] { launch(); });
    loop.exec();
    finished.clear();
    fig->runs = count;
    fig->jobs = jobs;
    fig->seconds = double(clock.elapsed()) / 1000;
}

// After the runs: no process of this soak alive (a child of ours, or one running our simulator or
// serload-cli), and every pseudo-terminal that is new since the start held by someone else.
void checkLeftovers(CliFigures *fig)
{
    const std::string self = std::to_string(::getpid());
    const std::string simExe = QFileInfo(kSim).canonicalFilePath().toStdString();
    const std::string cliExe = QFileInfo(kCli).canonicalFilePath().toStdString();
    std::set<std::string> ours;
    for (const std::string &pid : processIds()) {
        const std::string exe = readLink("/proc/" + pid + "/exe");
        const bool child = parentOf(pid) == ::getpid();
        const bool ourTool = (exe == simExe || exe == cliExe) && pid != self;
        if (child || ourTool) {
            ours.insert(pid);
            fig->leftovers += QStringLiteral("process %1 (%2) is still alive")
                                  .arg(QString::fromStdString(pid), QString::fromStdString(exe));
        }
    }
    for (const auto &[fd, target] : openFds()) {
        if (target.rfind("/dev/pts", 0) == 0 || target == "/dev/ptmx")
            fig->leftovers += QStringLiteral("the soak itself holds %1 (fd %2)")
                                  .arg(QString::fromStdString(target))
                                  .arg(fd);
    }
    fig->ptsAfter = ptsEntries();
    for (const std::string &entry : fig->ptsAfter) {
        if (fig->ptsBefore.count(entry))
            continue;
        const auto holders = ptsHolders(entry);
        QStringList names;
        // Every process of this soak is ours to read: a holder we cannot see is someone else's.
        bool mine = false;
        for (const auto &[pid, exe] : holders) {
            names += QStringLiteral("%1 %2").arg(QString::fromStdString(pid),
                                                 QString::fromStdString(exe));
            if (pid == self || ours.count(pid) || fig->pids.count(std::stoll(pid)))
                mine = true;
        }
        const QString text = QStringLiteral("/dev/pts/%1 held by %2")
                                 .arg(QString::fromStdString(entry),
                                      holders.empty() ? QStringLiteral("nobody we can see")
                                                      : names.join(QStringLiteral(", ")));
        if (mine)
            fig->leftovers += text;
        else
            fig->othersPts += text;
    }
}

QString fdDiff(const std::map<int, std::string> &a, const std::map<int, std::string> &b)
{
    QStringList lines;
    for (const auto &[fd, target] : b) {
        const auto found = a.find(fd);
        if (found == a.end() || found->second != target)
            lines += QStringLiteral("      + %1 -> %2").arg(fd).arg(QString::fromStdString(target));
    }
    for (const auto &[fd, target] : a) {
        const auto found = b.find(fd);
        if (found == b.end() || found->second != target)
            lines += QStringLiteral("      - %1 -> %2").arg(fd).arg(QString::fromStdString(target));
    }
    return lines.join(QLatin1Char('\n'));
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("soak"));
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Soak of serload: uploads with random device faults through upload::Uploader in this "
        "process, then serload-cli runs; checks verdicts, descriptors, memory, processes and "
        "pseudo-terminals."));
    parser.addHelpOption();
    const QCommandLineOption seedOption(QStringLiteral("seed"),
                                        QStringLiteral("Seed of the random faults (20240611)."),
                                        QStringLiteral("N"), QStringLiteral("20240611"));
    const QCommandLineOption uploadsOption(QStringLiteral("uploads"),
                                           QStringLiteral("Uploads in this process (200)."),
                                           QStringLiteral("N"), QStringLiteral("200"));
    const QCommandLineOption cliOption(QStringLiteral("cli-runs"),
                                       QStringLiteral("serload-cli runs (200)."),
                                       QStringLiteral("N"), QStringLiteral("200"));
    const QCommandLineOption jobsOption(QStringLiteral("jobs"),
                                        QStringLiteral("serload-cli runs at a time (3)."),
                                        QStringLiteral("N"), QStringLiteral("3"));
    parser.addOptions({seedOption, uploadsOption, cliOption, jobsOption});
    parser.process(app);
    bool ok[4] = {};
    const quint32 seed = parser.value(seedOption).toUInt(&ok[0]);
    const int uploads = parser.value(uploadsOption).toInt(&ok[1]);
    const int cliRuns = parser.value(cliOption).toInt(&ok[2]);
    const int jobs = parser.value(jobsOption).toInt(&ok[3]);
    if (!ok[0] || !ok[1] || !ok[2] || !ok[3] || uploads < 0 || cliRuns < 0 || jobs < 1 ||
        (uploads > 0 && uploads < 10)) {
        std::fprintf(stderr, "soak: --seed, --uploads (0 or at least 10), --cli-runs and --jobs "
                             "need whole numbers\n");
        return 2;
    }
    for (const QString &tool : {kSim, kCli}) {
        if (!QFileInfo(tool).isExecutable()) {
            std::fprintf(stderr, "soak: %s is missing; build first\n", qPrintable(tool));
            return 2;
        }
    }

    QElapsedTimer total;
    total.start();
    QTemporaryDir temp;
    if (!temp.isValid()) {
        std::fprintf(stderr, "soak: no temporary folder\n");
        return 2;
    }
    const QDir dir(temp.path());
    CliFigures cliFig;
    cliFig.ptsBefore = ptsEntries();

    Tally inTally;
    InProcessFigures inFig;
    if (uploads > 0)
        runInProcess(seed, uploads, dir, &inTally, &inFig);
    Tally cliTally;
    if (cliRuns > 0)
        runCli(seed, cliRuns, jobs, dir, &cliTally, &cliFig);
    checkLeftovers(&cliFig);

    bool failed = false;
    const auto verdict = [&failed](bool pass) {
        failed = failed || !pass;
        return pass ? "PASS" : "FAIL";
    };

    std::printf("\nsoak: seed %u\n", seed);
    if (uploads > 0) {
        std::printf("\n(a) %d uploads through one upload::Uploader in this process, %.1f s "
                    "(ticks %d ms, answer margin %d ms)\n",
                    inFig.uploads, inFig.seconds, kTickMs, kMarginMs);
        printTally(inTally);
        std::printf("    verdicts and device summaries: %d wrong %s\n", inTally.failures,
                    verdict(inTally.failures == 0));
        std::printf(
            "    open descriptors after upload 1: %zu, after upload %d: %zu %s\n", inFig.fdsFirst,
            inFig.uploads, inFig.fdsLast,
            verdict(inFig.fdsFirst == inFig.fdsLast && inFig.fdsAtFirst == inFig.fdsAtLast));
        const QString diff = fdDiff(inFig.fdsAtFirst, inFig.fdsAtLast);
        if (!diff.isEmpty())
            std::printf("%s\n", qPrintable(diff));
        const qint64 growth = inFig.rssLast - inFig.rssTenth;
        std::printf("    VmRSS after upload 10: %lld KiB, after upload %d: %lld KiB, growth %lld "
                    "KiB (limit < %lld) %s\n",
                    static_cast<long long>(inFig.rssTenth), inFig.uploads,
                    static_cast<long long>(inFig.rssLast), static_cast<long long>(growth),
                    static_cast<long long>(kRssLimitKiB),
                    verdict(inFig.rssTenth > 0 && growth < kRssLimitKiB));
        QStringList samples;
        for (size_t i = 0; i < inFig.rssSamples.size(); ++i)
            samples += QStringLiteral("%1: %2").arg((i + 1) * 25).arg(inFig.rssSamples[i]);
        if (!samples.isEmpty())
            std::printf("    VmRSS (KiB) after upload %s\n",
                        qPrintable(samples.join(QStringLiteral(", "))));
    }
    if (cliRuns > 0) {
        std::printf("\n(b) %d serload-cli runs, %d at a time, %.1f s (--tick-ms %d, answer margin "
                    "%d ms)\n",
                    cliFig.runs, cliFig.jobs, cliFig.seconds, kCliTickMs, kCliMarginMs);
        printTally(cliTally);
        QStringList codes;
        for (const auto &[code, n] : cliFig.exitCodes)
            codes += QStringLiteral("%1: %2x").arg(code).arg(n);
        std::printf("    exit statuses: %s\n", qPrintable(codes.join(QStringLiteral(", "))));
        std::printf("    exit statuses, verdict lines and device summaries: %d wrong %s\n",
                    cliTally.failures, verdict(cliTally.failures == 0));
    }
    std::printf("    processes started: %zu; /dev/pts entries before: %zu, after: %zu\n",
                cliFig.pids.size(), cliFig.ptsBefore.size(), cliFig.ptsAfter.size());
    for (const QString &line : std::as_const(cliFig.othersPts))
        std::printf("    new since the start, not ours: %s\n", qPrintable(line));
    for (const QString &line : std::as_const(cliFig.leftovers))
        std::printf("    left behind: %s\n", qPrintable(line));
    std::printf("    processes and pseudo-terminals left behind: %lld %s\n",
                static_cast<long long>(cliFig.leftovers.size()),
                verdict(cliFig.leftovers.isEmpty()));

    QStringList failures = inTally.failureLines + cliTally.failureLines;
    if (!failures.isEmpty()) {
        std::printf("\nfailures:\n");
        for (const QString &line : std::as_const(failures))
            std::printf("  %s\n", qPrintable(line));
    }
    std::printf("\nsoak: %s in %.1f s\n", failed ? "FAILED" : "passed",
                double(total.elapsed()) / 1000);
    return failed ? 1 : 0;
}
