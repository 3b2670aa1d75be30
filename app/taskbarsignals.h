#pragma once

// The desktop signals of a shell like Windows': the progress goes on the window's task bar
// button, which takes it only once the shell has said that it made the button, and a
// notification comes from an icon in the notification area, shown for the message alone. The
// decisions are here, the same on every system and tested on each; the calls are a TaskbarShell's
// (desktopsignals_win.cpp's, or a test's fake).

#include "app/desktopsignals.h"
#include "app/progressthrottle.h"

#include <QTimer>

#include <memory>

class TaskbarShell : public QObject {
    Q_OBJECT
public:
    explicit TaskbarShell(QObject *parent = nullptr) : QObject(parent) {}
    ~TaskbarShell() override = default;

    // The bar on the task bar button at `fraction` (0..1); called only after buttonCreated().
    virtual void setProgress(double fraction) = 0;
    // No bar on the button.
    virtual void clearProgress() = 0;
    // Shows the notification-area icon and on it the message, critical when `failed`.
    virtual void showMessage(const QString &summary, const QString &body, bool failed) = 0;
    // Takes the notification-area icon away.
    virtual void hideMessage() = 0;

signals:
    // The shell has made the window's task bar button, or made it again (its own restart).
    void buttonCreated();
    // The user clicked the message.
    void messageClicked();
};

class TaskbarSignals : public DesktopSignals {
    Q_OBJECT
public:
    // How long the icon stays for its message: the shell shows a message for a few seconds, longer
    // where the user's settings say so, and does not tell when it is gone.
    static constexpr int kMessageIconMs = 30000;

    explicit TaskbarSignals(std::unique_ptr<TaskbarShell> shell, int messageIconMs = kMessageIconMs,
                            QObject *parent = nullptr);
    // A bar or an icon still shown when the window goes is taken away.
    ~TaskbarSignals() override;

    // The value goes out as ProgressThrottle lets it, once the button exists; until then it is
    // kept, and the button gets the bar as it stands when the shell has made it.
    void showProgress(double fraction) override;
    void hideProgress() override;
    // The icon shows the message and goes kMessageIconMs later, or when the message is clicked;
    // a later message replaces the earlier one and gets the whole time again.
    void notify(const QString &summary, const QString &body, bool failed) override;

private:
    void onButtonCreated();
    void takeIconAway();

    std::unique_ptr<TaskbarShell> m_shell;
    ProgressThrottle m_progress;
    bool m_buttonMade = false;
    bool m_iconShown = false;
    QTimer m_iconTimer;
};
