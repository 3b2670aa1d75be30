#pragma once

// One upload of an image file into the device, as a state machine on the event loop: the image is
// read once into memory (in chunks, before the port is opened), then each non-empty block goes
// out as a frame and its one-byte answer is awaited; a wrong or missing answer sends the frame
// again until Timer1 has ticked ten times since the frame's first failure, and a complete upload
// is closed by the end marker and a quiet pause. The run is driven only by the link's signals and
// its clock; it never blocks, never spins an event loop of its own and never touches a widget.
// What the user sees is reported through signals.

#include "serial/uploadlink.h"
#include "upload/imagereader.h"
#include "upload/runclock.h"
#include "upload/uploadframe.h"

#include <QMetaType>
#include <QObject>
#include <QString>
#include <cstdint>
#include <memory>

namespace upload {

struct UploadOutcome {
    enum class Kind {
        Success,            // every block went out, end marker written
        CommunicationError, // a frame was given up
        PortError,          // the link raised an EComPort error
        NoFileName,
        FileOpenFailed,
        FileReadFailed,
        FileTooLarge,
        Cancelled,
    };

    // For CommunicationError: what the line showed, so that the user knows what to check.
    enum class Silence {
        None,
        NoAnswer,      // not a byte from the device, from the first frame on
        NeverRight,    // bytes came, but never the right answer to a frame
        StoppedMidway, // frames went through, then the answers stopped
    };

    Kind kind = Kind::Success;
    Silence silence = Silence::None;
    // For PortError: the EComPort number, OS error code (-1 if none) and the hint beneath it.
    int errorNumber = 0;
    int osError = -1;
    PortHint hint;
    // For the file kinds: why the image could not be used.
    ImageProblem image;

    bool isSuccess() const { return kind == Kind::Success; }
};

// Figures for a progress line; blocks count every whole block, frames only the non-empty ones.
struct UploadCounters {
    int64_t blocksTotal = 0;
    int64_t blocksDone = 0;
    int64_t framesToSend = 0;
    int64_t framesSent = 0;    // acknowledged frames
    int64_t attempts = 0;      // frame writes started
    int64_t resends = 0;       // attempts beyond the first of a frame
    int64_t bytesSent = 0;     // bytes of finished writes, end marker included
    int64_t lateAnswers = 0;   // answers that came after their attempt's wait had run out
    int64_t bytesReceived = 0; // every byte the device sent while answers were awaited
    int64_t stalls = 0;        // attempts that met no answer (or stayed on the line) in their time
    // The longest a frame waited, from its first attempt to its right answer or its give-up.
    qint64 longestAnswerWaitMs = 0;
};

// The image as the run read it at Start: what is sent, whatever happens to the file meanwhile.
struct ImageSnapshot {
    qint64 size = -1; // -1: not read (yet)
    QByteArray sha256;
};

// A frame whose answer is outstanding: how long since its first attempt went out, and when the
// run gives it up if the device stays silent, counted from the same moment: the first answer
// wait runs out, then ten ticks of Timer1, those within one attempt's own time counting as one.
struct AnswerWait {
    qint64 waitedMs = -1; // -1: no answer is awaited now
    qint64 limitMs = 0;
};

class UploadRun : public QObject {
    Q_OBJECT
public:
    enum class State {
        Idle,
        Starting,       // start() accepted, the image is read from the next event-loop pass on
        ReadingImage,   // the image is being read into memory
        Stepping,       // going through the blocks, skipping empty ones
        Writing,        // a frame write is in progress
        AwaitingAnswer, // the frame is out, waiting for its answer byte
        Absorbing,      // the frame is through; answers still owed by its earlier attempts drain
        WritingEnd,     // the end marker is being written
        QuietAfterEnd,  // the end marker is out; the line stays quiet before the port closes
    };

    static constexpr int kGiveUpTicks = 10;
    static constexpr int kTickIntervalMs = 1000;
    static constexpr int kAnswerMarginMs = 1000;
    // A late answer stretches the answer wait to the delay seen plus the margin, up to this.
    static constexpr int kMaxAnswerWaitMs = 10000;
    // After the end marker the line stays quiet at least this long, and eight character times.
    static constexpr int kQuietAfterEndMs = 100;
    static constexpr int kQuietAfterEndChars = 8;

    // Without a clock the run uses Qt's timers.
    explicit UploadRun(QObject *parent = nullptr, std::unique_ptr<RunClock> clock = nullptr);
    // Destroying a run in progress releases the file, stops the timers and closes the link
    // (errors swallowed); finished() is not emitted then. Use deleteLater() from its own signals.
    ~UploadRun() override;

    // Timer1's interval (1,000 ms unless a test wants it quicker).
    void setTickInterval(int ms) { m_tickIntervalMs = ms; }
    // Added to a frame's line time to bound the wait for its answer.
    void setAnswerMargin(int ms) { m_answerMarginMs = ms; }

    // Starts uploading `image` through `link`, which must outlive the run. Returns false, and
    // changes nothing, while a run is in progress. Every accepted start ends in exactly one
    // finished(), always emitted from the event loop, never from inside start().
    bool start(const ImagePath &image, UploadLink &link);
    bool start(const QString &fileName, UploadLink &link)
    {
        return start(ImagePath(fileName), link);
    }
    // Ends a run in progress at once: the link is closed without an end marker and finished()
    // reports Cancelled before cancel() returns. A no-op while idle.
    void cancel();

    bool isRunning() const { return m_state != State::Idle; }
    State state() const { return m_state; }

    // Timer1's tick: one more tick for the frame being retried. Ticks that fall due while an
    // attempt is within its own time on the line (the frame at the line's speed plus the answer
    // margin) count as one, as queued timer messages would; ticks beyond that count one by one.
    void Timer1Timer();
    int32_t TimerTicks() const { return m_timerTicks; }
    bool timer1Active() const { return m_clock->isActive(RunClock::Timer::Tick); }

    // The wait for the answer to a frame, in milliseconds: the frame's time on the line, the
    // margin, and what late answers have taught this run so far.
    qint64 answerWaitMs(const UploadLink &link) const;

    const UploadCounters &counters() const { return m_counters; }
    // The image this run sends (or sent): kept after finished() until the next start().
    const ImageSnapshot &snapshot() const { return m_snapshot; }
    // The wait for the current frame's answer, for a status line that says the device is silent.
    AnswerWait answerWait() const;
    QString positionText() const { return m_positionText; }
    qint32 progressPosition() const { return m_progress; }

signals:
    // "$" and the six-digit address of the block being handled, skipped blocks included.
    void positionChanged(const QString &text);
    // The offset of the last block handled, for a bar scaled 0..kProgressMaximum.
    void progressChanged(qint32 offset);
    void countersChanged();
    // Bytes of the image read into memory so far (before anything is sent).
    void imageReadProgress(qint64 bytes);
    // The image is in memory and will be sent as it is; emitted before the port is opened.
    void imageTaken(const QByteArray &image);
    void finished(const upload::UploadOutcome &outcome);

private:
    struct Session;
    using Timer = RunClock::Timer;

    void onTimeout(Timer timer);
    void onTick();
    void startTimer1();
    // When the frame in hand is given up if no answer comes: where the tick rule of Timer1Timer()
    // reaches ten against attempts that each take their whole time. Clock time.
    qint64 giveUpAtMs() const;
    void begin();
    void onImageRead(ImageReader::Error error);
    void openLink();
    void stepBlocks();
    void sendFrame();
    void onWriteFinished(qint64 bytes);
    void onReadyRead();
    void onLinkError(int number, int osError, const PortHint &hint);
    void onWriteTimeout();
    void onWaitTimeout();
    void takeAnswers();
    void attemptFailed();
    void frameDone();
    void nextFrame();
    void sendEndMarker();
    void giveUp();
    // Keeps the longest wait for a frame's answer, as the frame ends.
    void noteFrameWait();
    // The communication error, with what the line showed until now.
    UploadOutcome communicationError() const;
    void finish(UploadOutcome outcome);
    void finishPortError(const EComPort &error);
    void setPosition(const QString &text);
    void setProgress(qint32 offset);
    // The frame's time on the line plus the answer margin: how long an attempt may take.
    qint64 attemptOwnTimeMs() const;
    // How much longer to hear a device out after its frame is through.
    qint64 absorbWaitMs() const;
    bool withinAttemptTime() const;
    // Whether the attempt being written can have reached the device whole by `nowMs`.
    bool attemptMayBeThrough(qint64 nowMs) const;
    // How long bytes right behind an answer are taken for what came with it.
    qint64 noiseWindowMs() const;
    bool stillCurrent(quint64 generation) const
    {
        return m_generation == generation && m_state != State::Idle;
    }

    State m_state = State::Idle;
    std::unique_ptr<RunClock> m_clock;
    std::unique_ptr<Session> m_session;
    quint64 m_generation = 0; // tells handlers that a slot ended or restarted the run under them

    int m_tickIntervalMs = kTickIntervalMs;
    int m_answerMarginMs = kAnswerMarginMs;
    int32_t m_timerTicks = 0;

    UploadCounters m_counters;
    ImageSnapshot m_snapshot;
    QString m_positionText;
    qint32 m_progress = 0;
};

} // namespace upload

Q_DECLARE_METATYPE(upload::UploadOutcome)
