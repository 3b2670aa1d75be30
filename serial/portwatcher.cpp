#include "serial/portwatcher.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>

namespace {

// Long enough for udev to make a node, set its permissions and add its links; short enough that
// nobody notices.
constexpr int kSettleMs = 50;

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
    while (!QFileInfo(folder).isDir()) {
        const QString parent = QFileInfo(folder).absolutePath();
        if (parent == folder)
            return {};
        folder = parent;
    }
    return folder;
}

} // namespace

PortWatcher::PortWatcher(const PortNameTable &names, QObject *parent)
    : QObject(parent), m_names(names)
{
    m_settle.setSingleShot(true);
    m_settle.setInterval(kSettleMs);
    connect(&m_settle, &QTimer::timeout, this, &PortWatcher::rescan);
    // Not restarted by later changes: a folder that keeps changing still gets scanned.
    const auto changed = [this] {
        if (!m_settle.isActive())
            m_settle.start();
    };
    connect(&m_watcher, &QFileSystemWatcher::directoryChanged, this, changed);
}

void PortWatcher::setPortName(const QString &portName)
{
    m_portName = NormalizePortName(portName);
    if (m_started)
        rescan();
}

void PortWatcher::start()
{
    m_started = true;
    arm();
    m_ports = m_names.ports();
}

void PortWatcher::rescan()
{
    m_settle.stop();
    arm();
    const QList<PortInfo> before = m_ports;
    m_ports = m_names.ports();
    QList<PortInfo> appeared;
    for (qsizetype i = 0; i < m_ports.size(); ++i) {
        const bool wasPresent = i < before.size() && before[i].present;
        if (m_ports[i].present && !wasPresent)
            appeared.append(m_ports[i]);
    }
    emit scanned(configuredPort(), appeared);
}

PortInfo PortWatcher::configuredPort() const
{
    const int number = m_portName.mid(3).toInt();
    if (number < 1 || number > m_ports.size())
        return {};
    return m_ports[number - 1];
}

QStringList PortWatcher::folders() const
{
    QStringList folders{QDir::cleanPath(m_names.deviceRoot()),
                        QDir::cleanPath(m_names.byIdFolder())};
    for (int number = 1; number <= kHighestComPort; ++number) {
        const QString path = m_names.devicePath(QStringLiteral("COM%1").arg(number));
        folders << folderOf(path);
        const QString target = linkTargetFolder(path);
        if (!target.isEmpty())
            folders << target;
    }
    folders.removeDuplicates();
    return folders;
}

QStringList PortWatcher::watchedPaths() const
{
    return m_watcher.directories();
}

void PortWatcher::arm()
{
    QSet<QString> wanted;
    for (const QString &folder : folders()) {
        const QString existing = nearestExisting(folder);
        if (!existing.isEmpty())
            wanted.insert(existing);
    }
    const QStringList watched = m_watcher.directories();
    QStringList stale;
    for (const QString &path : watched) {
        if (!wanted.remove(path))
            stale << path;
    }
    if (!stale.isEmpty())
        m_watcher.removePaths(stale);
    if (!wanted.isEmpty())
        m_watcher.addPaths(wanted.values());
}
