#pragma once

// Linux's desktop signals: the task bar entry's progress by the com.canonical.Unity.LauncherEntry
// protocol, which docks and task bars follow, and a desktop notification by
// org.freedesktop.Notifications, both over the session D-Bus. Where there is no session bus or
// nobody listens, nothing happens.

#include "app/desktopsignals.h"
#include "app/progressthrottle.h"

class FreedesktopSignals : public DesktopSignals {
    Q_OBJECT
public:
    explicit FreedesktopSignals(QObject *parent = nullptr) : DesktopSignals(parent) {}
    // A bar still shown when the window goes is taken away.
    ~FreedesktopSignals() override;

    // The value goes out as ProgressThrottle lets it: by whole percents, the end always.
    void showProgress(double fraction) override;
    // Nothing goes out when the bar is not shown.
    void hideProgress() override;
    void notify(const QString &summary, const QString &body, bool failed) override;
    // The id the notification service gave our latest notification; 0 before any answer.
    uint notificationId() const { return m_notificationId; }

private:
    void sendProgress(double fraction, bool visible);

    ProgressThrottle m_progress;
    uint m_notificationId = 0;
    quint64 m_notifyRequest = 0; // numbers the Notify calls, so an older answer loses
    quint64 m_idFromRequest = 0; // the call whose answer gave m_notificationId
};
