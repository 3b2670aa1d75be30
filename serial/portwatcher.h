#pragma once

// Tells when serial ports come and go, without polling: inotify watches (QFileSystemWatcher) on
// the folders where device paths appear and vanish, and a scan of the COM-name table after each
// change. An idle watcher costs nothing but a few kernel watches.
//
// Watched are the device root (/dev), its by-id folder, the folder of every COM name's device path
// (the [Devices] entries and overrides among them) and the folder that each of those paths leads
// to when it is a link (so a link to a pseudo-terminal notices the terminal going). A folder that
// does not exist yet is watched through its nearest existing parent; the watches are re-armed
// before every scan, so a folder that appears (udev makes /dev/serial/by-id with the first
// adapter) is watched from then on. Changes that come in a burst (a node, its permissions, its
// links) make one scan.

#include "serial/portnames.h"

#include <QFileSystemWatcher>
#include <QList>
#include <QObject>
#include <QStringList>
#include <QTimer>

class PortWatcher : public QObject {
    Q_OBJECT
public:
    // `names` gives the device paths, the device root and the sysfs root (the tests' seams); it
    // must outlive the watcher. Call rescan() after changing it.
    explicit PortWatcher(const PortNameTable &names, QObject *parent = nullptr);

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

    // The folders that matter now (see above), and the paths watched for them: each folder
    // itself or, while it does not exist, its nearest existing parent.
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

    const PortNameTable &m_names;
    QString m_portName = QStringLiteral("COM1");
    QFileSystemWatcher m_watcher;
    QTimer m_settle;
    QList<PortInfo> m_ports;
    bool m_started = false;
};
