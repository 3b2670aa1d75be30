#pragma once

// Tells, without polling, that the system's serial ports may have changed: whoever keeps a list of
// them (PortWatcher) scans the catalogue again. Changes that come in a burst may come as several
// signals; the watcher collects them.
//
// On Linux the folders where device paths appear and vanish are watched with inotify
// (QFileSystemWatcher): the device root (/dev), its by-id folder, the folder of every COM name's
// device path ([Devices] entries and overrides among them) and the folder each of those paths
// leads to when it is a link (so a link to a pseudo-terminal notices the terminal going). A folder
// that does not exist yet is watched through its nearest existing parent. On Windows the
// registry's list of serial ports is watched.

#include <QObject>
#include <QStringList>
#include <memory>

class PortCatalogue;

class PortChanges : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~PortChanges() override = default;

    // Watches what matters now; called again before every scan, so that what appeared since
    // (udev makes /dev/serial/by-id with the first adapter) is watched from then on.
    virtual void arm() = 0;
    // What matters now (the folders, the registry key), and what is watched for it: each folder
    // itself or, while it does not exist, its nearest existing parent.
    virtual QStringList wanted() const = 0;
    virtual QStringList watched() const = 0;

signals:
    void changed();
};

// The system's watch over `catalogue`'s ports; `catalogue` must outlive it.
std::unique_ptr<PortChanges> watchPortChanges(const PortCatalogue &catalogue);
