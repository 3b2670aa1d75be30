#pragma once

// A run clock on a virtual time line, for tests and the fuzz target: nothing happens until the
// driver advances it, and then every timer and scheduled event fires in time order (events due at
// the same time in the order they were set up). A run driven this way is exactly repeatable and
// takes no wall-clock time, however long its waits.

#include "upload/runclock.h"

#include <cstdint>
#include <functional>
#include <map>
#include <utility>

class VirtualClock final : public upload::RunClock {
public:
    qint64 nowMs() const override { return m_now; }
    void start(Timer timer, qint64 ms) override;
    void stop(Timer timer) override;
    bool isActive(Timer timer) const override;

    // Something else on the same time line (a device's answer), `delayMs` from now.
    void schedule(qint64 delayMs, std::function<void()> what);

    // Moves to the earliest pending timer or event and fires it. False when nothing is pending.
    bool advance();
    // Advances until `done` holds, letting the event loop in before every step; false when it
    // never held and nothing happened on the clock or the event loop for five seconds.
    bool advanceUntil(const std::function<bool()> &done);

private:
    struct Key {
        qint64 due;
        uint64_t order;
        bool operator<(const Key &other) const
        {
            return due != other.due ? due < other.due : order < other.order;
        }
    };
    struct Entry {
        int timer = -1; // the timer's number, or -1 for a scheduled event
        uint64_t arming = 0;
        std::function<void()> what;
    };

    void arm(int timer, qint64 due);

    static constexpr int kIdleLimitMs = 5000;

    qint64 m_now = 0;
    uint64_t m_order = 0;
    std::map<Key, Entry> m_queue;
    // Per timer: its period, and which arming is current (older queue entries are stale).
    qint64 m_period[kTimerCount] = {};
    uint64_t m_arming[kTimerCount] = {};
    bool m_active[kTimerCount] = {};
};
