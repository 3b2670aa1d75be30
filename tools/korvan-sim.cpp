// korvan-sim: a simulated KORVAN device on a pseudo-terminal (or on one end of a socat pty pair),
// for the tests, the demo and the benchmarks. See --help for the behaviour and the fault switches.

#include "serial/uniquefd_unix.h"
#include "tools/simdevice.h"
#include "tools/simline.h"
#include "tools/simreplay.h"
#include "trace/tracefile.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QSaveFile>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <optional>
#include <sys/signalfd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Also returned for a trace that cannot be replayed, so a script can tell bad input from a line or
// file that failed.
constexpr int kUsageError = 2;
constexpr int kRunError = 1;

// Printed by --help above the option list. As a raw string it keeps its line breaks and quotes as
// typed, and a closing parenthesis directly followed by a double quote would end it early.
const char *const kDescription = R"(Simulated KORVAN GPS device for serload.

By default it creates a pseudo-terminal, prints the slave path as the first line on stdout and
acts as the device on it. It keeps a slave descriptor open itself, so the uploader may close and
reopen the path between uploads. With --device it works on an existing terminal instead, for
example one end of a socat pty pair.

Protocol: every 515 bytes (3 address bytes, 512 data bytes) are one frame, answered with the sum
of the 515 bytes modulo 256 (a wrong answer is that sum + 1); the data land in the image at the frame's address. A 0xFF at a frame
boundary is the end marker when no further byte follows within the quiet period (four character
times, at least 50 ms); when more bytes follow, it is the address high byte of a frame at
0xFF0000 or above. (An uploader that starts its next upload within that period after the end
marker is therefore read as sending such a frame.) A frame that stays incomplete while the line is
quiet for 32 character times (at least 500 ms) is dropped, so that the uploader's next write
starts a frame again.

Pacing: a frame is answered no earlier than the time its 515 characters take on the line after
its first byte arrived, plus one character for the answer. On a pseudo-terminal the speed and
character frame are the ones the uploader set on the slave, read again for every frame (Linux
keeps the speed and the stop bits of a pty but forces 8 data bits and no parity); with --device
they come from --baud, --data-bits, --parity and --stop-bits.

A session is one upload. It ends at the end marker, at the hang-up fault, when the line is lost,
or at SIGTERM/SIGINT/SIGHUP; then the image is written (--image) and a one-line JSON summary goes
to stdout (and to --summary). Counts: "frames" = distinct frame addresses received, "resends" =
frames received again for an address already seen, "bytes" = all bytes received, "baud" and
"line" = the line settings of the last frame, "stalls" = stalls performed. After a hang-up, a
lost line or a signal the simulator exits even when more sessions were asked for.

Stalls: with --stall-every K the first reception of every K-th distinct frame of a session (K, 2K,
3K, ... counted from 1) is answered MS milliseconds (--stall-ms) later than it would be, on top of
the pacing and --flash-delay; with --stall-at N only the first reception of the N-th distinct
frame is. A resend of a frame already seen never stalls, nor does a frame that is not answered
(--silent-after, --hangup-after). The device reads nothing while it stalls: bytes that arrive
meanwhile wait in the tty buffer and are handled afterwards, in order, each answered as usual.

Frame log: with --log-frames every frame received is one line on stderr, written at once:
"frame 0x000200 reception 1 answer 0x5a" (its address, which reception of that address in the
session it is, counted from 1, and the bytes sent in answer; "answer none" when silent, "hangup"
when met by the hang-up). A stall adds "stall 1500 ms" when it begins, before the line of the
frame it holds; the end marker adds "end marker".

Replay: with --replay FILE the simulator plays the device's side of a trace serload recorded. It
checks the whole trace first, reading it event by event (a trace of any length takes little
memory): a damaged, truncated or newer trace, a file larger than a trace can be (512 MiB, told by
its size before it is read) or a path that is no regular file (a FIFO, a device, a folder) ends it
at once, before the line is opened, with the line and offset at fault and exit status 2; so a
damaged trace is never half played. The trace is then read again as the frames come, for each
session: should it have changed on disk since, a fault met there ends the session at once (its
summary says "end":"bad_trace"), then the simulator, with the same message and status 2. Each frame
received is answered as the device answered the trace's next frame write at its address (a resend
the trace has not there gets no answer): every arrival recorded after that write goes out as one
write, after the delay recorded (from the end of the frame, or from its first byte for bytes that
came while the write was still going); no arrival, no answer; a link error recorded there hangs the
line up at its time. The delays are the uploader's: when it heard of the bytes, not when the device
sent them. Bytes that came before the first frame go out as the session starts (the uploader drops
them at its first write, as it did). After the end marker the trace's arrivals after it go out,
then the session ends (a link error recorded there was the device's session ending). Frames beyond
the trace's get no answer. The summary counts as in a normal session, with "answers" the frame
writes followed by bytes and "wrong_answers" those whose bytes held no right answer to them
("stalls" stays 0), plus "recorded_frames" (frame writes in the trace), "unrecorded_frames" (frames
received beyond them, resends included) and "mismatched_frames" (frames at another address than the
trace's at that place, or with data with another answer: not the upload recorded). The fault
switches and --no-pace do not go with --replay.

--replay-image FILE writes the image to upload against the replay, before the line is opened.
From a trace with data it is the very image the frames came from (blocks never sent are zero;
blocks still to go when the upload stopped get stand-in bytes) and the recorded answers go out as
they are. From a trace without data it is a stand-in of the recorded size with the same blocks
sent (fixed bytes, different for each block); each recorded answer is then worked out again for
the frame received: a byte that was the right answer to the frame on the line becomes that
frame's checksum, one that was the right answer to the frame before becomes that one's, and any
other byte stays neither.

Exit status: 0 after the sessions (or a signal), 1 when the line cannot be opened or is lost or
the image cannot be written, 2 on usage errors and traces that cannot be replayed.)";

// A symlink to the slave path, removed again when the simulator ends (if it is still ours).
class PublishedLink {
public:
    PublishedLink() = default;
    PublishedLink(const PublishedLink &) = delete;
    PublishedLink &operator=(const PublishedLink &) = delete;
    ~PublishedLink()
    {
        if (m_path.empty())
            return;
        char target[4096];
        // readlink() adds no terminating zero, so the length it returns is used. The link is
        // removed only if it still points at this run's slave: another simulator may have
        // published the same path since, and its link must stay.
        const ssize_t n = readlink(m_path.c_str(), target, sizeof target - 1);
        if (n >= 0 && std::string(target, size_t(n)) == m_target)
            unlink(m_path.c_str());
    }

    // Replaces an existing symlink at `path`, never another kind of file.
    bool publish(const std::string &path, const std::string &target)
    {
        // lstat() looks at the link itself, so one left dangling by a killed run is found and
        // replaced. A regular file there fails with EEXIST. When lstat() fails, normally because
        // nothing is there, symlink() reports what is wrong.
        struct stat st {};
        if (lstat(path.c_str(), &st) == 0) {
            if (!S_ISLNK(st.st_mode)) {
                errno = EEXIST;
                return false;
            }
            unlink(path.c_str());
        }
        if (symlink(target.c_str(), path.c_str()) != 0)
            return false;
        // Stored only once the link exists, so after a failed publish() the destructor has nothing
        // to remove.
        m_path = path;
        m_target = target;
        return true;
    }

private:
    std::string m_path;
    std::string m_target;
};

// The command line after checking. An empty path means the option was not given; an empty `device`
// selects the pseudo-terminal, and `sessions` 0 means no limit.
struct Options {
    std::string link;
    std::string device;
    std::string imagePath;
    std::string summaryPath;
    QString replayPath;
    QString replayImagePath;
    int sessions = 1;
    sim::DeviceConfig deviceConfig;
};

// std::exit() does not run the destructors of main()'s local objects, so this must be called only
// before a link is published, or the link would stay behind.
[[noreturn]] void usageError(const QString &message)
{
    std::fprintf(stderr, "korvan-sim: %s\nTry 'korvan-sim --help'.\n", qPrintable(message));
    std::exit(kUsageError);
}

// Reads a whole number, or ends the run when it is malformed or below `minimum`. The fallback is
// returned unchecked, so it may lie below the minimum and stand for an option not given.
int intOption(const QCommandLineParser &parser, const QString &name, int minimum, int fallback)
{
    if (!parser.isSet(name))
        return fallback;
    bool ok = false;
    const int value = parser.value(name).toInt(&ok);
    if (!ok || value < minimum)
        usageError(QStringLiteral("--%1 needs a whole number of at least %2, not '%3'")
                       .arg(name)
                       .arg(minimum)
                       .arg(parser.value(name)));
    return value;
}

// Checks the command line as a whole and fills Options, ending the run with status 2 at the first
// conflict. Nothing is opened here, so the order of the checks decides just which message comes
// out.
Options parseOptions(const QCoreApplication &app)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QString::fromUtf8(kDescription));
    parser.addHelpOption();
    const auto opt = [&parser](const char *name, const char *help, const char *valueName = "") {
        parser.addOption(QCommandLineOption(QString::fromLatin1(name), QString::fromUtf8(help),
                                            QString::fromLatin1(valueName)));
    };
    opt("link", "Also publish the slave path as a symlink at PATH (removed on exit).", "PATH");
    opt("device", "Work on this existing terminal device instead of a new pseudo-terminal.",
        "PATH");
    opt("baud", "With --device: line speed used for pacing and set on the device (9600).", "N");
    opt("data-bits", "With --device: data bits 5..8 (8).", "N");
    opt("parity", "With --device: none, odd, even, mark or space (none).", "P");
    opt("stop-bits", "With --device: stop bits 1, 1.5 or 2 (1).", "S");
    opt("no-pace", "Answer as fast as possible instead of at the pace of the line.");
    opt("image", "Write the received image here when a session ends (each session replaces it).",
        "FILE");
    opt("summary", "Also write the summary lines here (one per session).", "FILE");
    opt("sessions", "Handle N uploads in a row, one summary each; 0 = forever (1).", "N");
    opt("wrong-first", "Answer the first N receptions of every frame with a wrong byte.", "N");
    opt("wrong-every", "Answer every K-th answer of a session with a wrong byte.", "K");
    opt("always-wrong", "Answer every frame with a wrong byte.");
    opt("silent-after", "After N distinct frames, answer nothing more.", "N");
    opt("garbage", "Answer with several junk bytes, never the right checksum.");
    opt("hangup-after",
        "After N distinct frames, close the line when the next frame arrives (the uploader sees "
        "a hang-up); the simulator then exits.",
        "N");
    opt("stray-byte", "Send a stray byte (never the checksum) before each answer.");
    opt("stray-every", "Send a stray byte before every K-th answer.", "K");
    opt("flash-delay", "Spend MS milliseconds writing flash after each frame before answering.",
        "MS");
    opt("stall-ms",
        "Stall MS milliseconds more before answering the frames --stall-every or --stall-at "
        "picks.",
        "MS");
    opt("stall-every", "Stall on the first reception of every K-th distinct frame.", "K");
    opt("stall-at", "Stall on the first reception of the N-th distinct frame only.", "N");
    opt("log-frames", "Print a line per frame received, stall and end marker to stderr.");
    opt("replay", "Play the device's side of this trace instead of a healthy device (see Replay).",
        "FILE");
    opt("replay-image",
        "With --replay: write the image to upload against the replay here (see Replay).", "FILE");

    // parse() rather than process(), which would exit by itself with another status. The help is
    // looked at next, so --help with a stray argument still prints it, while an unknown option
    // fails first.
    if (!parser.parse(app.arguments()))
        usageError(parser.errorText());
    if (parser.isSet(QStringLiteral("help")))
        parser.showHelp(0);
    if (!parser.positionalArguments().isEmpty())
        usageError(QStringLiteral("unexpected argument '%1'")
                       .arg(parser.positionalArguments().constFirst()));

    Options options;
    options.link = parser.value(QStringLiteral("link")).toStdString();
    options.device = parser.value(QStringLiteral("device")).toStdString();
    options.imagePath = parser.value(QStringLiteral("image")).toStdString();
    options.summaryPath = parser.value(QStringLiteral("summary")).toStdString();
    options.sessions = intOption(parser, QStringLiteral("sessions"), 0, 1);

    sim::DeviceConfig &config = options.deviceConfig;
    config.pace = !parser.isSet(QStringLiteral("no-pace"));
    // On a pseudo-terminal the settings come from the descriptor, so the line switches would have
    // no say; they are refused below instead of being ignored.
    config.readLineFromFd = options.device.empty();
    const bool lineFlags =
        parser.isSet(QStringLiteral("baud")) || parser.isSet(QStringLiteral("data-bits")) ||
        parser.isSet(QStringLiteral("parity")) || parser.isSet(QStringLiteral("stop-bits"));
    if (lineFlags && options.device.empty())
        usageError(QStringLiteral("--baud, --data-bits, --parity and --stop-bits need --device; "
                                  "on a pseudo-terminal the uploader's settings are used"));
    if (!options.device.empty() && !options.link.empty())
        usageError(QStringLiteral("--link publishes a pseudo-terminal; it does not go with "
                                  "--device"));
    // Without the switches these become 9600 baud and 8 data bits, also on a pseudo-terminal.
    // intOption() checks the lower bound alone, so --data-bits 9 passes it and is caught by the
    // next test.
    config.fixedLine.baud = intOption(parser, QStringLiteral("baud"), 1, 9600);
    config.fixedLine.dataBits = intOption(parser, QStringLiteral("data-bits"), 5, 8);
    if (config.fixedLine.dataBits > 8)
        usageError(QStringLiteral("--data-bits must be 5, 6, 7 or 8"));
    if (parser.isSet(QStringLiteral("parity")) &&
        !sim::parseParity(parser.value(QStringLiteral("parity")).toStdString(),
                          &config.fixedLine.parity))
        usageError(QStringLiteral("--parity must be none, odd, even, mark or space"));
    if (parser.isSet(QStringLiteral("stop-bits")) &&
        !sim::parseStopBits(parser.value(QStringLiteral("stop-bits")).toStdString(),
                            &config.fixedLine.stopHalfBits))
        usageError(QStringLiteral("--stop-bits must be 1, 1.5 or 2"));

    sim::Faults &faults = config.faults;
    // Where the fallback is below the minimum, a switch left out differs from each number that can
    // be typed: --wrong-every 0 is refused, yet 0 is what its absence gives. --hangup-after 0 is
    // accepted, so there the absent value is -1.
    faults.wrongFirst = intOption(parser, QStringLiteral("wrong-first"), 0, 0);
    faults.wrongEvery = intOption(parser, QStringLiteral("wrong-every"), 1, 0);
    faults.alwaysWrong = parser.isSet(QStringLiteral("always-wrong"));
    faults.silentAfter = intOption(parser, QStringLiteral("silent-after"), 0, -1);
    faults.garbage = parser.isSet(QStringLiteral("garbage"));
    faults.hangupAfter = intOption(parser, QStringLiteral("hangup-after"), 0, -1);
    faults.strayEvery = intOption(parser, QStringLiteral("stray-every"), 1, 0);
    // --stray-byte is the same fault as --stray-every 1, so it sets that value; it comes after the
    // read above, which has left 0 here.
    if (parser.isSet(QStringLiteral("stray-byte"))) {
        if (parser.isSet(QStringLiteral("stray-every")))
            usageError(QStringLiteral("--stray-byte and --stray-every exclude each other"));
        faults.strayEvery = 1;
    }
    faults.flashDelayMs = intOption(parser, QStringLiteral("flash-delay"), 0, 0);

    const bool stallPicked =
        parser.isSet(QStringLiteral("stall-every")) || parser.isSet(QStringLiteral("stall-at"));
    if (parser.isSet(QStringLiteral("stall-every")) && parser.isSet(QStringLiteral("stall-at")))
        usageError(QStringLiteral("--stall-every and --stall-at exclude each other"));
    // The two sides must agree: --stall-ms 1500 alone gives false against true and is refused, as
    // is --stall-at 3 alone, while both together pass.
    if (stallPicked != parser.isSet(QStringLiteral("stall-ms")))
        usageError(QStringLiteral("--stall-ms goes with --stall-every or --stall-at: one says "
                                  "how long, the other which frames"));
    faults.stallMs = intOption(parser, QStringLiteral("stall-ms"), 0, 0);
    faults.stallEvery = intOption(parser, QStringLiteral("stall-every"), 1, 0);
    faults.stallAt = intOption(parser, QStringLiteral("stall-at"), 1, 0);
    config.logFrames = parser.isSet(QStringLiteral("log-frames"));

    options.replayPath = parser.value(QStringLiteral("replay"));
    options.replayImagePath = parser.value(QStringLiteral("replay-image"));
    if (!options.replayImagePath.isEmpty() && options.replayPath.isEmpty())
        usageError(QStringLiteral("--replay-image goes with --replay"));
    if (!options.replayPath.isEmpty()) {
        // The trace says how the device answers: a fault on top would be another device.
        for (const char *name :
             {"no-pace", "wrong-first", "wrong-every", "always-wrong", "silent-after", "garbage",
              "hangup-after", "stray-byte", "stray-every", "flash-delay", "stall-ms", "stall-every",
              "stall-at"}) {
            // isSet() is asked rather than the value, so --flash-delay 0 is refused too, though 0
            // is also the default. A new fault switch must be added to this list, or it would
            // reach the replay unnoticed. --log-frames and the line switches stay allowed.
            if (parser.isSet(QString::fromLatin1(name)))
                usageError(QStringLiteral("--%1 does not go with --replay: the trace says how "
                                          "the device answers")
                               .arg(QLatin1String(name)));
        }
    }
    return options;
}

// The line the device listens on: a pseudo-terminal master with our own slave descriptor, or an
// existing terminal device.
struct Line {
    // The end the simulator reads and writes: the master, or the terminal given with --device.
    // `ownSlave` and `slavePath` are filled in for a pseudo-terminal alone.
    UniqueFd fd;
    UniqueFd ownSlave;
    std::string slavePath;

    // On a pseudo-terminal, closing the master is what the uploader sees as a hang-up. Our own
    // slave goes too, as it has no further use.
    void hangUp()
    {
        fd.reset();
        ownSlave.reset();
    }
};

// The status flags are read first and O_NONBLOCK added, since F_SETFL replaces the whole set;
// close-on-exec is the one descriptor flag, so it is set outright.
bool setNonBlockingCloexec(int fd)
{
    const int flags = fcntl(fd, F_GETFL);
    return flags >= 0 && fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0 &&
           fcntl(fd, F_SETFD, FD_CLOEXEC) == 0;
}

bool openPseudoTerminal(Line *line)
{
    // posix_openpt() portably takes just these two flags, so non-blocking and close-on-exec follow
    // by fcntl(). The slave cannot be opened until unlockpt() has run; the chained test keeps that
    // order and stops at the first failure.
    line->fd = UniqueFd(posix_openpt(O_RDWR | O_NOCTTY));
    if (line->fd.get() < 0 || grantpt(line->fd.get()) != 0 || unlockpt(line->fd.get()) != 0 ||
        !setNonBlockingCloexec(line->fd.get()))
        return false;
    char path[256];
    if (ptsname_r(line->fd.get(), path, sizeof path) != 0)
        return false;
    line->slavePath = path;
    // Holding a slave open keeps the master readable (no endless hang-up) while the uploader
    // has the device closed, and keeps the settings the uploader leaves behind.
    line->ownSlave = UniqueFd(open(path, O_RDWR | O_NOCTTY | O_CLOEXEC));
    // Raw mode turns off echo and the translation of control characters and line ends; without it
    // the terminal layer would alter binary frames or echo the answers back to the simulator.
    return line->ownSlave.get() >= 0 && sim::makeRaw(line->ownSlave.get());
}

bool openDevice(const std::string &path, const sim::LineSettings &settings, Line *line)
{
    // O_NONBLOCK also keeps open() from waiting for a carrier on a serial port. O_NOCTTY keeps the
    // terminal from becoming the controlling one, whose hang-up would send SIGHUP, a stop signal
    // here.
    line->fd = UniqueFd(open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
    return line->fd.get() >= 0 && sim::applyLineSettings(line->fd.get(), settings);
}

// Blocks the stop signals and hands them out through a descriptor that poll can wait on.
UniqueFd stopSignals()
{
    // With SIGPIPE ignored, writing to a closed stdout fails with an error instead of killing the
    // run, so the link is still removed.
    std::signal(SIGPIPE, SIG_IGN);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGHUP);
    // The signals must be blocked before the descriptor is made and stay so: an unblocked one
    // would take its default action and end the process at once, with no image, no summary and the
    // link left behind.
    if (sigprocmask(SIG_BLOCK, &set, nullptr) != 0)
        return UniqueFd();
    return UniqueFd(signalfd(-1, &set, SFD_CLOEXEC | SFD_NONBLOCK));
}

// Why a trace cannot be replayed, on stderr.
void reportBadTrace(const QString &path, const trace::ReadError &error)
{
    std::fprintf(stderr, "korvan-sim: cannot replay %s: %s\n", qPrintable(path),
                 qPrintable(error.text()));
}

bool writeImage(const std::string &path, const std::vector<uint8_t> &image)
{
    // QSaveFile writes to a temporary file that replaces the target in commit(). On an early
    // return the destructor drops it, so a failed write leaves the previous session's image whole.
    QSaveFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::WriteOnly))
        return false;
    const auto size = qint64(image.size());
    if (file.write(reinterpret_cast<const char *>(image.data()), size) != size)
        return false;
    return file.commit();
}

struct FileCloser {
    void operator()(std::FILE *file) const { std::fclose(file); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

} // namespace

// Runs in a fixed order: options, trace and upload image, signals, summary file, line, then the
// sessions. The event loop is not started; the sessions work on the line and stop descriptors they
// are given. Failures after the options return from here rather than exit, so the destructors
// remove the link and close the line.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("korvan-sim"));
    const Options options = parseOptions(app);

    // A trace is checked and its image written before anything else: a bad one ends the run
    // before a line exists, and the image is there when the slave path is.
    std::optional<sim::Replay> replay;
    if (!options.replayPath.isEmpty()) {
        replay.emplace(options.deviceConfig);
        trace::ReadError error;
        if (!replay->open(options.replayPath, error)) {
            reportBadTrace(options.replayPath, error);
            return kUsageError;
        }
        if (!options.replayImagePath.isEmpty()) {
            if (replay->header().imageSize < 0) {
                std::fprintf(stderr,
                             "korvan-sim: %s holds no image to upload: the upload ended before "
                             "it read one\n",
                             qPrintable(options.replayPath));
                return kUsageError;
            }
            QByteArray image;
            if (!replay->uploadImage(image, error)) {
                reportBadTrace(options.replayPath, error);
                return kUsageError;
            }
            if (!writeImage(options.replayImagePath.toStdString(),
                            std::vector<uint8_t>(image.begin(), image.end()))) {
                std::fprintf(stderr, "korvan-sim: cannot write the image to %s\n",
                             qPrintable(options.replayImagePath));
                return kRunError;
            }
        }
    }

    // From here on a stop signal no longer ends the process by itself; it stays pending until it
    // is read from this descriptor. During the trace check above it still has its default effect.
    UniqueFd stopFd = stopSignals();
    if (stopFd.get() < 0) {
        std::perror("korvan-sim: signalfd");
        return kRunError;
    }

    FilePtr summaryFile;
    // Opened before the line, so a bad path ends the run before an uploader can see a terminal.
    // Mode "w" empties an earlier file once; the sessions then add their lines to the open stream.
    if (!options.summaryPath.empty()) {
        summaryFile.reset(std::fopen(options.summaryPath.c_str(), "w"));
        if (!summaryFile) {
            std::fprintf(stderr, "korvan-sim: cannot write %s: %s\n", options.summaryPath.c_str(),
                         std::strerror(errno));
            return kRunError;
        }
    }

    Line line;
    // Declared after `line`, so it is destroyed first: the link disappears before the terminal it
    // points to.
    PublishedLink link;
    if (options.device.empty()) {
        if (!openPseudoTerminal(&line)) {
            std::perror("korvan-sim: cannot create a pseudo-terminal");
            return kRunError;
        }
        // The link is published before the path is printed, so whoever reads the first line can
        // use the link already.
        if (!options.link.empty() && !link.publish(options.link, line.slavePath)) {
            std::fprintf(stderr, "korvan-sim: cannot publish %s: %s\n", options.link.c_str(),
                         std::strerror(errno));
            return kRunError;
        }
        std::printf("%s\n", line.slavePath.c_str());
        // stdout is fully buffered when it is a pipe; without the flush a test waiting for the
        // path would get nothing while the simulator waits for frames.
        std::fflush(stdout);
    } else if (!openDevice(options.device, options.deviceConfig.fixedLine, &line)) {
        std::fprintf(stderr, "korvan-sim: cannot open %s as a terminal: %s\n",
                     options.device.c_str(), std::strerror(errno));
        return kRunError;
    }

    // The descriptors are lent: `line` and `stopFd` own them and are destroyed later. `device` is
    // made for a replay too, but the sessions are then run by `replay`, which gets the same two
    // descriptors.
    sim::Device device(line.fd.get(), stopFd.get(), options.deviceConfig);
    if (replay)
        replay->attach(line.fd.get(), stopFd.get());
    int status = 0;
    // --sessions 2 runs numbers 1 and 2; with 0 there is no limit and the loop ends through the
    // returns and the break below.
    for (int number = 1; options.sessions == 0 || number <= options.sessions; ++number) {
        sim::SessionReport report;
        std::string json;
        if (replay) {
            const sim::ReplayReport played = replay->runSession(number);
            report = played.session;
            json = played.toJson();
        } else {
            report = device.runSession(number);
            json = report.toJson();
        }
        // Closed before the image is written, so the uploader sees the hang-up without waiting for
        // the disk. `device` and `replay` were given the number of the descriptor now closed,
        // which is why no further session may run; the test at the end of the loop sees to that.
        if (report.end == sim::SessionEnd::HangUp)
            line.hangUp();

        // The image comes before the summary, so a reader that has seen the summary line can open
        // the file. A failed write is kept in `status` and the loop goes on: after a failure in
        // session 1 and a good session 2 the run still ends with 1.
        if (!options.imagePath.empty() &&
            !writeImage(options.imagePath, replay ? replay->image() : device.image())) {
            std::fprintf(stderr, "korvan-sim: cannot write the image to %s\n",
                         options.imagePath.c_str());
            status = kRunError;
        }
        // Printed before the end is judged, so a lost line or a bad trace has its summary too.
        // Each line is flushed, so readers can follow along while the simulator still runs.
        std::printf("%s\n", json.c_str());
        std::fflush(stdout);
        if (summaryFile) {
            std::fprintf(summaryFile.get(), "%s\n", json.c_str());
            std::fflush(summaryFile.get());
        }

        if (report.end == sim::SessionEnd::LineLost) {
            std::fprintf(stderr, "korvan-sim: the line was lost\n");
            return kRunError;
        }
        if (report.end == sim::SessionEnd::BadTrace) {
            reportBadTrace(options.replayPath, replay->fault());
            return kUsageError;
        }
        // What is left, such as a hang-up or a stop signal, ends the run however many sessions
        // were asked for, with 0 unless an image could not be written.
        if (report.end != sim::SessionEnd::EndMarker)
            break;
    }
    return status;
}
