#pragma once

// Tells the desktop how an upload goes while the user is in other windows: the progress on the
// window's task bar entry and a notification with the verdict. Neither ever makes the window
// wait; where the desktop offers nothing of the kind, nothing happens. The texts of a notification
// are the caller's: no side adds its own. The platform's side comes from makeDesktopSignals()
// (desktopsignals_<platform>.cpp); tests of the window put a fake of their own in its place.

#include <QObject>
#include <QString>
#include <memory>

class QWidget;

class DesktopSignals : public QObject {
    Q_OBJECT
public:
    explicit DesktopSignals(QObject *parent = nullptr) : QObject(parent) {}
    ~DesktopSignals() override = default;

    // Shows `fraction` (0..1) on the task bar entry.
    virtual void showProgress(double fraction) { Q_UNUSED(fraction); }
    // Takes the bar away.
    virtual void hideProgress() {}
    // Shows a notification; a later one replaces the earlier one. `failed` makes it critical.
    virtual void notify(const QString &summary, const QString &body, bool failed)
    {
        Q_UNUSED(summary);
        Q_UNUSED(body);
        Q_UNUSED(failed);
    }
};

// The platform's desktop signals for `window`'s task bar entry: on Linux the Unity launcher entry
// and freedesktop notifications over the session D-Bus; on Windows the task bar button
// (ITaskbarList3) and a notification-area icon's message (taskbarsignals.h).
std::unique_ptr<DesktopSignals> makeDesktopSignals(QWidget *window);
