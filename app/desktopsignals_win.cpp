#include "app/taskbarsignals.h"

#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <QIcon>
#include <QPointer>
#include <QSystemTrayIcon>
#include <QWidget>

#include <cmath>

#include <windows.h>

#include <objbase.h>
#include <shobjidl.h>

namespace {

// The bar's scale: ITaskbarList3 takes the progress as a count of a total.
constexpr ULONGLONG kProgressTotal = 10000;
// What a message asks of the shell; Windows shows it as long as the user's settings say.
constexpr int kMessageMs = 10000;

// Windows' shell for `window`: the task bar button through ITaskbarList3, and the notification
// area through QSystemTrayIcon. The button takes calls only once Explorer has sent the window
// the registered "TaskbarButtonCreated" message, which an application-wide native event filter
// watches for; Explorer sends it again when it restarts. COM is already initialised on the GUI
// thread: Qt's Windows platform initialises OLE there.
class WindowsShell : public TaskbarShell, public QAbstractNativeEventFilter {
public:
    explicit WindowsShell(QWidget *window)
        : m_window(window), m_buttonCreatedMessage(RegisterWindowMessageW(L"TaskbarButtonCreated"))
    {
        QCoreApplication::instance()->installNativeEventFilter(this);
    }

    ~WindowsShell() override
    {
        if (QCoreApplication *app = QCoreApplication::instance())
            app->removeNativeEventFilter(this);
        releaseTaskbar();
    }

    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *) override
    {
        // Qt shows a posted message to the filters twice, from its event loop and from the window
        // procedure: the second time makes the interface anew and shows the bar again, harmlessly.
        if (m_buttonCreatedMessage == 0 || eventType != "windows_generic_MSG")
            return false;
        const MSG *msg = static_cast<const MSG *>(message);
        if (msg->message != m_buttonCreatedMessage || !m_window || msg->hwnd != button())
            return false;
        // A restarted Explorer is a new shell: the interface comes anew too.
        releaseTaskbar();
        ITaskbarList3 *taskbar = nullptr;
        if (SUCCEEDED(CoCreateInstance(CLSID_TaskbarList, nullptr, CLSCTX_INPROC_SERVER,
                                       IID_ITaskbarList3, reinterpret_cast<void **>(&taskbar)))) {
            if (SUCCEEDED(taskbar->HrInit()))
                m_taskbar = taskbar;
            else
                taskbar->Release();
        }
        if (m_taskbar)
            emit buttonCreated();
        return false; // the message is the window's too
    }

    void setProgress(double fraction) override
    {
        if (!m_taskbar || !m_window)
            return;
        m_taskbar->SetProgressState(button(), TBPF_NORMAL);
        m_taskbar->SetProgressValue(button(), ULONGLONG(std::llround(fraction * kProgressTotal)),
                                    kProgressTotal);
    }

    void clearProgress() override
    {
        if (m_taskbar && m_window)
            m_taskbar->SetProgressState(button(), TBPF_NOPROGRESS);
    }

    void showMessage(const QString &summary, const QString &body, bool failed) override
    {
        if (!m_tray) {
            m_tray = new QSystemTrayIcon(QApplication::windowIcon(), this);
            connect(m_tray, &QSystemTrayIcon::messageClicked, this, [this] {
                if (m_window) {
                    m_window->raise();
                    m_window->activateWindow();
                }
                emit messageClicked();
            });
        }
        if (m_window)
            m_tray->setToolTip(m_window->windowTitle());
        m_tray->show();
        m_tray->showMessage(summary, body,
                            failed ? QSystemTrayIcon::Critical : QSystemTrayIcon::Information,
                            kMessageMs);
    }

    void hideMessage() override
    {
        if (m_tray)
            m_tray->hide();
    }

private:
    // The window's own handle, without making one for a window not yet shown.
    HWND button() const { return reinterpret_cast<HWND>(m_window->internalWinId()); }

    void releaseTaskbar()
    {
        if (m_taskbar)
            m_taskbar->Release();
        m_taskbar = nullptr;
    }

    QPointer<QWidget> m_window;
    const UINT m_buttonCreatedMessage;
    ITaskbarList3 *m_taskbar = nullptr;
    QSystemTrayIcon *m_tray = nullptr;
};

} // namespace

std::unique_ptr<DesktopSignals> makeDesktopSignals(QWidget *window)
{
    return std::make_unique<TaskbarSignals>(std::make_unique<WindowsShell>(window));
}
