#include "upload/runclock.h"

#include "serial/uploadlink.h"

namespace upload {

QtRunClock::QtRunClock()
{
    m_elapsed.start();
    for (size_t i = 0; i < m_timers.size(); ++i) {
        QTimer &timer = m_timers[i];
        timer.setSingleShot(Timer(i) != Timer::Tick);
        // A coarse timer may fire 5 % early to share a wake-up with another: an answer wait would
        // end before a device that answers in time, and the ticks would drift against the
        // attempts, so that when a frame is given up could not be told in advance.
        timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&timer, &QTimer::timeout, [this, i] {
            if (timeout)
                timeout(Timer(i));
        });
    }
}

void QtRunClock::start(Timer timer, qint64 ms)
{
    at(timer).start(timerMs(ms));
}

} // namespace upload
