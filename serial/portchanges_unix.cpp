/*
 * Turns the table's device paths into folders and keeps a QFileSystemWatcher on them. wanted()
 * works the folders out afresh on each call, and arm() swaps a missing one for its nearest
 * existing parent, then changes the watcher only where it differs. The constructor watches
 * nothing, so changed() cannot come before the first arm().
 */
#include "serial/portchanges.h"

#include "serial/portnames.h"
#include "serial/portpresence.h"

#include <QDir>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QSet>

namespace {

QString folderOf(const QString &path)
{
    return QFileInfo(path).absolutePath();
}

// The folder a link at `path` leads to in the end (or where its chain breaks off); empty when
// `path` is no link.
QString linkTargetFolder(const QString &path)
{
    if (!QFileInfo(path).isSymLink())
        return {};
    return folderOf(linkChainEnd(path));
}

QString nearestExisting(QString folder)
{
    // Without adapters /dev/serial/by-id climbs to /dev/serial and then to /dev; the root is its
    // own parent, which ends the climb.
    while (!QFileInfo(folder).isDir()) {
        const QString parent = QFileInfo(folder).absolutePath();
        if (parent == folder)
            return {};
        folder = parent;
    }
    return folder;
}

class FolderPortChanges final : public PortChanges {
public:
    explicit FolderPortChanges(const PortNameTable &names) : m_names(names)
    {
        connect(&m_watcher, &QFileSystemWatcher::directoryChanged, this, &PortChanges::changed);
    }

    void arm() override
    {
        QSet<QString> wanted;
        for (const QString &folder : this->wanted()) {
            const QString existing = nearestExisting(folder);
            if (!existing.isEmpty())
                wanted.insert(existing);
        }
        // Read back from the watcher, which drops a deleted folder by itself; once made again, the
        // folder has to be added anew.
        const QStringList watched = m_watcher.directories();
        QStringList stale;
        for (const QString &path : watched) {
            // remove() does two jobs: a folder already watched leaves the set, so what remains is
            // new, and one not found there is stale.
            if (!wanted.remove(path))
                stale << path;
        }
        if (!stale.isEmpty())
            m_watcher.removePaths(stale);
        if (!wanted.isEmpty())
            m_watcher.addPaths(wanted.values());
    }

    QStringList wanted() const override
    {
        QStringList folders{QDir::cleanPath(m_names.deviceRoot()),
                            QDir::cleanPath(m_names.byIdFolder())};
        for (int number = 1; number <= highestComPort(); ++number) {
            const QString path = m_names.devicePath(QStringLiteral("COM%1").arg(number));
            folders << folderOf(path);
            const QString target = linkTargetFolder(path);
            if (!target.isEmpty())
                folders << target;
        }
        folders.removeDuplicates();
        return folders;
    }

    QStringList watched() const override { return m_watcher.directories(); }

private:
    // Held by reference: the table must outlive this object, and entries changed in it count from
    // the next arm().
    const PortNameTable &m_names;
    QFileSystemWatcher m_watcher;
};

} // namespace

std::unique_ptr<PortChanges> watchPortChanges(const PortCatalogue &catalogue)
{
    // Linux's catalogue is always the [Devices] table.
    return std::make_unique<FolderPortChanges>(*catalogue.deviceTable());
}
