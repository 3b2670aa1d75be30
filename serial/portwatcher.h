#pragma once

// Tells when serial ports come and go, without polling: the system's watch (portchanges.h) says
// that something may have changed, and a scan of the port catalogue compares. An idle watcher
// costs nothing but a few kernel watches. The watches are re-armed before every scan; changes
// that come in a burst (a node, its permissions, its links) make one scan.

#include "serial/comport.h"
#include "serial/portcatalogue.h"
#include "serial/portchanges.h"

#include <QList>
#include <QObject>
#include <QStringList>
#include <QTimer>
#include <memory>

class PortWatcher : public QObject {
    Q_OBJECT
public:
    // `names` must outlive the watcher; on Linux it gives the device paths, the device root and the
    // sysfs root (the tests' seams). Call rescan() after changing it.
    explicit PortWatcher(const PortCatalogue &names, QObject *parent = nullptr);

    // The COM name whose presence scanned() reports (normalised by the port name rule); a started
    // watcher rescans at once.
    void setPortName(const QString &portName);
    QString portName() const { return m_portName; }

    // Arms the watches and takes the first scan, the one later scans compare with. Emits nothing:
    // configuredPort() and ports() hold its outcome.
    void start();
    bool isStarted() const { return m_started; }
    // Re-arms the watches and scans now, then emits scanned(). For a changed table; changes on
    // disk come by themselves.
    void rescan();

    // The outcome of the last scan: every COM name in COM order, and the configured one.
    const QList<PortInfo> &ports() const { return m_ports; }
    PortInfo configuredPort() const;

    // What matters now and what is watched for it (see portchanges.h).
    QStringList folders() const;
    QStringList watchedPaths() const;

    // How long a burst of changes is collected before the scan (ms).
    void setSettleInterval(int ms) { m_settle.setInterval(ms); }

signals:
    // After every scan set off by a change in a watched folder or by rescan(): the configured COM
    // name as it is now, and the COM names present now that were absent at the scan before (in
    // COM order). It comes for changes that touch no port too (a node's permissions, a folder
    // made): whoever waits to open the port takes it as the moment to try again.
    void scanned(const PortInfo &configured, const QList<PortInfo> &appeared);

private:
    void arm();

    const PortCatalogue &m_names;
    QString m_portName = QStringLiteral("COM1");
    std::unique_ptr<PortChanges> m_changes;
    QTimer m_settle;
    QList<PortInfo> m_ports;
    bool m_started = false;
};
