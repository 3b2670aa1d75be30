#pragma once

// Waits until a COM name's device can really be opened: plug the adapter in, and the upload
// starts. Presence alone is not enough: udev makes the node before it sets its permissions, and
// ModemManager may hold a fresh ttyACM for a moment. So the port counts as ready once an open
// as the upload does it succeeds. The port is tried again after every change a PortWatcher sees,
// and, while it is there but refused (no permission yet, or busy), also every retry interval,
// since neither shows in the file system when it ends.

#include "serial/portcatalogue.h"
#include "serial/portwatcher.h"

#include <QObject>
#include <QTimer>

class PortWaiter : public QObject {
    Q_OBJECT
public:
    static constexpr int kRetryMs = 250;

    // `names` must outlive the waiter.
    PortWaiter(const PortCatalogue &names, const QString &portName, QObject *parent = nullptr);

    // Tries at once, then keeps trying for up to `seconds`. Either ready() or timedOut() follows,
    // unless cancel() comes first; ready() may come before start() returns.
    void start(int seconds);
    void cancel();
    bool isWaiting() const { return m_waiting; }

    void setRetryInterval(int ms) { m_retry.setInterval(ms); }

signals:
    // Not ready, for a reason other than at the last try (the first refusal included): `code` is
    // the port's absence (see PortPresence) or the error of the open.
    void waiting(const PortInfo &port, int code);
    void ready(const PortInfo &port);
    // The time ran out; `code` is the last reason.
    void timedOut(const PortInfo &port, int code);

private:
    void tryPort();
    void finish();

    const PortCatalogue &m_names;
    PortWatcher m_watcher;
    QTimer m_retry;
    QTimer m_deadline;
    bool m_waiting = false;
    int m_lastCode = 0;
    PortInfo m_lastPort;
};
