/*
 * Puts upload progress and the verdict on the session D-Bus, the first as a broadcast signal, the
 * second as a method call. m_progress decides whether a change of the bar reaches sendProgress at
 * all. Nothing here waits for an answer: the call's reply comes later through the event loop, with
 * the id the next notify passes on to replace that message.
 */
#include "app/desktopsignals_unix.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QStringList>
#include <QVariantMap>

namespace {

// The entry's desktop file names our task bar entry; the object path is ours to choose.
const QString kAppUri = QStringLiteral("application://serload.desktop");
const QString kLauncherPath = QStringLiteral("/com/canonical/unity/launcherentry/serload");
const QString kLauncherInterface = QStringLiteral("com.canonical.Unity.LauncherEntry");

} // namespace

FreedesktopSignals::~FreedesktopSignals()
{
    // Without the application the bus connection is gone too.
    if (m_progress.visible() && QCoreApplication::instance())
        hideProgress();
}

void FreedesktopSignals::showProgress(double fraction)
{
    if (const std::optional<double> shown = m_progress.show(fraction))
        sendProgress(*shown, true);
}

void FreedesktopSignals::hideProgress()
{
    // Update carries both properties, so hiding sends a value too.
    if (m_progress.hide())
        sendProgress(m_progress.sent(), false);
}

void FreedesktopSignals::sendProgress(double fraction, bool visible)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    QDBusMessage update =
        QDBusMessage::createSignal(kLauncherPath, kLauncherInterface, QStringLiteral("Update"));
    const QVariantMap properties{{QStringLiteral("progress"), fraction},
                                 {QStringLiteral("progress-visible"), visible}};
    update << kAppUri << properties;
    bus.send(update);
}

void FreedesktopSignals::notify(const QString &summary, const QString &body, bool failed)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.Notifications"),
        QStringLiteral("/org/freedesktop/Notifications"),
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("Notify"));
    // The service wants the urgency as a byte: 1 normal, 2 critical.
    const QVariantMap hints{
        {QStringLiteral("desktop-entry"), QStringLiteral("serload")},
        {QStringLiteral("urgency"), QVariant::fromValue(uchar(failed ? 2 : 1))}};
    // Notify takes its arguments by position and exact D-Bus type. A replaced id of 0 asks for a
    // new notification; the final -1 leaves the display time to the service.
    call << QStringLiteral("serload") << m_notificationId << QStringLiteral("serload") << summary
         << body << QStringList() << hints << -1;
    // If calls 1 and 2 go out and 2 is answered first, m_idFromRequest becomes 2 and the late
    // answer to 1 is dropped, as 1 < 2.
    const quint64 request = ++m_notifyRequest;
    // Parent and connection context are both this object, so an answer after its destruction runs
    // nothing.
    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, request](QDBusPendingCallWatcher *finished) {
                finished->deleteLater();
                const QDBusPendingReply<uint> reply = *finished;
                // No service, or one that refused: the next notification simply stands alone.
                if (reply.isError() || request < m_idFromRequest)
                    return;
                m_notificationId = reply.value();
                m_idFromRequest = request;
            });
}

// The window goes unused: kAppUri names the entry.
std::unique_ptr<DesktopSignals> makeDesktopSignals(QWidget *)
{
    return std::make_unique<FreedesktopSignals>();
}
