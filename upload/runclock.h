#pragma once

// Time and timers of an upload run. The run asks its clock for the time and starts and stops a
// handful of named timers on it; the clock calls back when one runs out. The real clock is Qt's
// timers on the event loop; the fuzz target and tests give a virtual one, so that a run's timing
// is exactly repeatable.

#include <QElapsedTimer>
#include <QTimer>
#include <array>
#include <functional>

namespace upload {

class RunClock {
public:
    enum class Timer {
        Tick,  // Timer1, the retry clock: repeats
        Step,  // zero-time continuation of the block loop
        Write, // bound on a write
        Wait,  // an attempt's own time while its write goes, then the bound on its answer; the
               // bound on absorbing owed answers; the pause after the end marker
    };
    static constexpr int kTimerCount = 4;

    virtual ~RunClock() = default;

    // Milliseconds on a monotonic clock.
    virtual qint64 nowMs() const = 0;
    // (Re)starts `timer` to run out `ms` from now; Tick then repeats every `ms`.
    virtual void start(Timer timer, qint64 ms) = 0;
    virtual void stop(Timer timer) = 0;
    virtual bool isActive(Timer timer) const = 0;

    // Called from the event loop when a timer runs out; never from inside start() or stop().
    std::function<void(Timer)> timeout;
};

class QtRunClock final : public RunClock {
public:
    QtRunClock();

    qint64 nowMs() const override { return m_elapsed.elapsed(); }
    void start(Timer timer, qint64 ms) override;
    void stop(Timer timer) override { at(timer).stop(); }
    bool isActive(Timer timer) const override { return at(timer).isActive(); }

private:
    QTimer &at(Timer timer) { return m_timers[size_t(timer)]; }
    const QTimer &at(Timer timer) const { return m_timers[size_t(timer)]; }

    std::array<QTimer, kTimerCount> m_timers;
    QElapsedTimer m_elapsed;
};

} // namespace upload
