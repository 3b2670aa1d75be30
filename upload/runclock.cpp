#include "upload/runclock.h"

#include "serial/uploadlink.h"

namespace upload {

QtRunClock::QtRunClock()
{
    m_elapsed.start();
    for (size_t i = 0; i < m_timers.size(); ++i) {
        QTimer &timer = m_timers[i];
        timer.setSingleShot(Timer(i) != Timer::Tick);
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
