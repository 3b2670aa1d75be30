#pragma once

// Tells the desktop how an upload goes while the user is in other windows: the task bar entry's
// progress (the com.canonical.Unity.LauncherEntry protocol, which docks and task bars follow) and
// a desktop notification (org.freedesktop.Notifications). Both go over the session D-Bus and
// never make the window wait; where there is no session bus or nobody listens, nothing happens.
// The texts of a notification are the caller's: this class adds none of its own. Tests of the
// window put a fake of their own in its place.

#include <QObject>
#include <QString>

class DesktopSignals : public QObject {
    Q_OBJECT
public:
    explicit DesktopSignals(QObject *parent = nullptr) : QObject(parent) {}
    // A bar still shown when the window goes is taken away.
    ~DesktopSignals() override;

    // Shows `fraction` (0..1, clamped; NaN is ignored) on the task bar entry. An upload reports
    // thousands of frames: the value goes out only when it moved by 1 % or more since the last
    // one sent, when it reaches the end, or when the bar was hidden.
    virtual void showProgress(double fraction);
    // Takes the bar away; nothing goes out when it is not shown.
    virtual void hideProgress();

    // Shows a notification; a later one replaces the earlier one. `failed` makes it critical.
    virtual void notify(const QString &summary, const QString &body, bool failed);
    // The id the notification service gave our latest notification; 0 before any answer.
    uint notificationId() const { return m_notificationId; }

private:
    void sendProgress(double fraction, bool visible);

    bool m_progressVisible = false;
    double m_progressSent = 0.0;
    uint m_notificationId = 0;
    quint64 m_notifyRequest = 0; // numbers the Notify calls, so an older answer loses
    quint64 m_idFromRequest = 0; // the call whose answer gave m_notificationId
};
