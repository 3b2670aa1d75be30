#include "virtualclock.h"

#include <QCoreApplication>
#include <QTimer>
#include <algorithm>

void VirtualClock::arm(int timer, qint64 due)
{
    m_queue.emplace(Key{due, m_order++}, Entry{timer, m_arming[timer], {}});
}

void VirtualClock::start(Timer timer, qint64 ms)
{
    const int t = int(timer);
    m_period[t] = std::max<qint64>(ms, 0);
    ++m_arming[t];
    m_active[t] = true;
    arm(t, m_now + m_period[t]);
}

void VirtualClock::stop(Timer timer)
{
    const int t = int(timer);
    ++m_arming[t];
    m_active[t] = false;
}

bool VirtualClock::isActive(Timer timer) const
{
    return m_active[int(timer)];
}

void VirtualClock::schedule(qint64 delayMs, std::function<void()> what)
{
    m_queue.emplace(Key{m_now + std::max<qint64>(delayMs, 0), m_order++},
                    Entry{-1, 0, std::move(what)});
}

bool VirtualClock::advance()
{
    while (!m_queue.empty()) {
        auto first = m_queue.begin();
        const Key key = first->first;
        Entry entry = std::move(first->second);
        m_queue.erase(first);
        if (entry.timer >= 0 && (!m_active[entry.timer] || entry.arming != m_arming[entry.timer]))
            continue; // stopped or restarted since
        m_now = std::max(m_now, key.due);
        if (entry.timer < 0) {
            entry.what();
            return true;
        }
        const Timer timer = Timer(entry.timer);
        if (timer == Timer::Tick)
            arm(entry.timer, m_now + std::max<qint64>(m_period[entry.timer], 1));
        else
            m_active[entry.timer] = false;
        if (timeout)
            timeout(timer);
        return true;
    }
    return false;
}

bool VirtualClock::advanceUntil(const std::function<bool()> &done)
{
    // Work that is no business of the clock (reading the image) runs on the event loop: it gets
    // its turn before every step, and while the clock has nothing to fire the loop waits for its
    // next event. The guard wakes it when nothing at all happens for a while.
    QTimer guard;
    guard.setSingleShot(true);
    bool stuck = false;
    QObject::connect(&guard, &QTimer::timeout, [&stuck] { stuck = true; });
    while (!done()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        if (done())
            break;
        if (advance()) {
            guard.stop();
            continue;
        }
        if (stuck)
            return false;
        if (!guard.isActive())
            guard.start(kIdleLimitMs);
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    return true;
}
