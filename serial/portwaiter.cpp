/*
 * Runs every attempt to open the port through tryPort(), whether start(), a scan, the retry timer
 * or the deadline sets it off. A successful open ends the wait; a refusal is remembered, and the
 * deadline reports it after one last try. m_waiting guards them all, so a scan that comes after
 * the end opens nothing.
 */
#include "serial/portwaiter.h"

#include <algorithm>
#include <limits>

PortWaiter::PortWaiter(const PortCatalogue &names, const QString &portName, QObject *parent)
    : QObject(parent), m_names(names), m_watcher(names)
{
    m_watcher.setPortName(portName);
    m_retry.setInterval(kRetryMs);
    m_retry.setSingleShot(true);
    m_deadline.setSingleShot(true);
    connect(&m_watcher, &PortWatcher::scanned, this, [this] {
        if (m_waiting)
            tryPort();
    });
    connect(&m_retry, &QTimer::timeout, this, &PortWaiter::tryPort);
    connect(&m_deadline, &QTimer::timeout, this, [this] {
        tryPort(); // the last word: a port that just came is not turned away
        if (m_waiting)
            finish();
    });
}

void PortWaiter::start(int seconds)
{
    m_waiting = true;
    m_lastCode = 0;
    // QTimer counts in int milliseconds: about 24 days at most.
    m_deadline.start(std::clamp(seconds, 0, std::numeric_limits<int>::max() / 1000) * 1000);
    m_watcher.start();
    tryPort();
}

void PortWaiter::cancel()
{
    m_waiting = false;
    m_retry.stop();
    m_deadline.stop();
}

void PortWaiter::tryPort()
{
    if (!m_waiting)
        return;
    const PortInfo port = m_names.describe(m_watcher.portName());
    const int code = port.present ? m_names.tryOpen(port) : port.absentCode;
    if (code == 0) {
        // Before the signal, so that a slot calling start() again does not have its new wait
        // cancelled.
        cancel();
        emit ready(port);
        return;
    }
    // The code is nonzero here and start() zeroed m_lastCode, so the first refusal always counts
    // as news.
    const bool news = code != m_lastCode || port.devicePath != m_lastPort.devicePath;
    m_lastCode = code;
    m_lastPort = port;
    if (m_names.refusedForNow(code))
        m_retry.start();
    else
        m_retry.stop();
    if (news)
        emit waiting(port, code);
}

void PortWaiter::finish()
{
    cancel();
    emit timedOut(m_lastPort, m_lastCode);
}
