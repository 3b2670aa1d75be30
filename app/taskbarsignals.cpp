/*
 * Passes progress and messages on to the shell object. Progress goes through the throttle first,
 * whose state also serves as memory for a button that is made later.
 */
#include "app/taskbarsignals.h"

TaskbarSignals::TaskbarSignals(std::unique_ptr<TaskbarShell> shell, int messageIconMs,
                               QObject *parent)
    : DesktopSignals(parent), m_shell(std::move(shell))
{
    m_iconTimer.setSingleShot(true);
    m_iconTimer.setInterval(messageIconMs);
    connect(&m_iconTimer, &QTimer::timeout, this, &TaskbarSignals::takeIconAway);
    connect(m_shell.get(), &TaskbarShell::buttonCreated, this, &TaskbarSignals::onButtonCreated);
    connect(m_shell.get(), &TaskbarShell::messageClicked, this, &TaskbarSignals::takeIconAway);
}

TaskbarSignals::~TaskbarSignals()
{
    // Done here, while m_shell still exists.
    hideProgress();
    takeIconAway();
}

void TaskbarSignals::showProgress(double fraction)
{
    // The throttle is asked even without a button, so that onButtonCreated() finds the latest
    // value.
    const std::optional<double> shown = m_progress.show(fraction);
    if (shown && m_buttonMade)
        m_shell->setProgress(*shown);
}

void TaskbarSignals::hideProgress()
{
    // hide() has to run first: with the operands swapped, a bar hidden before the button exists
    // would appear on it later.
    if (m_progress.hide() && m_buttonMade)
        m_shell->clearProgress();
}

void TaskbarSignals::onButtonCreated()
{
    // A button made anew (the shell restarted) has no bar of its own either.
    m_buttonMade = true;
    if (m_progress.visible())
        m_shell->setProgress(m_progress.sent());
}

void TaskbarSignals::notify(const QString &summary, const QString &body, bool failed)
{
    m_iconShown = true;
    m_shell->showMessage(summary, body, failed);
    // Starting a running timer begins its interval anew.
    m_iconTimer.start();
}

void TaskbarSignals::takeIconAway()
{
    m_iconTimer.stop();
    // Timer, click and destructor all end here; the flag lets only the first of them hide the
    // icon.
    if (!std::exchange(m_iconShown, false))
        return;
    m_shell->hideMessage();
}
