#include "app/sleepinhibitor.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusUnixFileDescriptor>
#include <QObject>

namespace {

// logind's "sleep" inhibitor lock, asked for over the system D-Bus: the lock is a file
// descriptor that holds as long as it is open. The request does not block the window; where
// there is no system bus or no logind, nothing happens.
class LogindSleepInhibitor : public QObject, public SleepInhibitor {
    Q_OBJECT
public:
    void acquire() override;
    void release() override;

private:
    bool m_wanted = false;
    quint64 m_request = 0; // tells an answer to an earlier request from the current one
    QDBusUnixFileDescriptor m_lock;
};

} // namespace

void LogindSleepInhibitor::acquire()
{
    if (m_wanted)
        return;
    m_wanted = true;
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

std::unique_ptr<SleepInhibitor> makeSleepInhibitor()
{
    return std::make_unique<LogindSleepInhibitor>();
}

#include "sleepinhibitor_unix.moc"
