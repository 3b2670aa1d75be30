#include "app/desktopsignals_unix.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QStringList>
#include <QVariantMap>

#include <algorithm>
#include <cmath>

namespace {

// The entry's desktop file names our task bar entry; the object path is ours to choose.
const QString kAppUri = QStringLiteral("application://serload.desktop");
const QString kLauncherPath = QStringLiteral("/com/canonical/unity/launcherentry/serload");
const QString kLauncherInterface = QStringLiteral("com.canonical.Unity.LauncherEntry");

constexpr double kProgressStep = 0.01;
// 0.03 - 0.02 is a hair under 0.01 in binary: a whole percent must count as one.
constexpr double kStepSlack = 1e-9;

} // namespace

FreedesktopSignals::~FreedesktopSignals()
{
    // Without the application the bus connection is gone too.
    if (m_progressVisible && QCoreApplication::instance())
        hideProgress();
}

void FreedesktopSignals::showProgress(double fraction)
{
    if (std::isnan(fraction))
        return;
    fraction = std::clamp(fraction, 0.0, 1.0);
    const bool moved = std::abs(fraction - m_progressSent) >= kProgressStep - kStepSlack;
    const bool reachedEnd = fraction == 1.0 && m_progressSent != 1.0;
    if (m_progressVisible && !moved && !reachedEnd)
        return;
    sendProgress(fraction, true);
}

void FreedesktopSignals::hideProgress()
{
    if (!m_progressVisible)
        return;
    sendProgress(m_progressSent, false);
}

void FreedesktopSignals::sendProgress(double fraction, bool visible)
{
    m_progressSent = fraction;
    m_progressVisible = visible;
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
    call << QStringLiteral("serload") << m_notificationId << QStringLiteral("serload") << summary
         << body << QStringList() << hints << -1;
    const quint64 request = ++m_notifyRequest;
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

std::unique_ptr<DesktopSignals> makeDesktopSignals(QWidget *)
{
    return std::make_unique<FreedesktopSignals>();
}
