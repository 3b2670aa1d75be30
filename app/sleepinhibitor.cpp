/*
 * Takes and drops the sleep lock over the system bus without waiting for the answer. acquire()
 * sends the request, the reply's handler stores the descriptor, and release() lets it go. m_wanted
 * and m_request are shared by all three and decide whether a late answer still counts.
 */
#include "app/sleepinhibitor.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

void LogindSleepInhibitor::acquire()
{
    if (m_wanted)
        return;
    // Set before the bus is checked: without a bus, further calls do nothing until release().
    m_wanted = true;
    // With acquire, release, acquire the counter goes 1, 2, 3: an answer to request 1 is dropped
    // although m_wanted is true again.
    const quint64 request = ++m_request;
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected())
        return;
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
        QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("Inhibit"));
    call << QStringLiteral("sleep") << QStringLiteral("serload")
         << QStringLiteral("Uploading a map image to the GPS device") << QStringLiteral("block");
    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, request](QDBusPendingCallWatcher *finished) {
                finished->deleteLater();
                const QDBusPendingReply<QDBusUnixFileDescriptor> reply = *finished;
                // An upload that ended before the answer came wants no lock: the reply's
                // descriptor closes with the reply.
                if (reply.isError() || !m_wanted || request != m_request)
                    return;
                m_lock = reply.value();
            });
}

void LogindSleepInhibitor::release()
{
    m_wanted = false;
    ++m_request;
    m_lock = QDBusUnixFileDescriptor(); // closes our copy of the descriptor: the lock ends
}
