#include "serial/portwatcher.h"

namespace {

// Long enough for udev to make a node, set its permissions and add its links; short enough that
// nobody notices.
constexpr int kSettleMs = 50;

} // namespace

PortWatcher::PortWatcher(const PortCatalogue &names, QObject *parent)
    : QObject(parent), m_names(names), m_changes(watchPortChanges(names))
{
    m_settle.setSingleShot(true);
    m_settle.setInterval(kSettleMs);
    connect(&m_settle, &QTimer::timeout, this, &PortWatcher::rescan);
    // Not restarted by later changes: a folder that keeps changing still gets scanned.
    const auto changed = [this] {
        if (!m_settle.isActive())
            m_settle.start();
    };
    connect(m_changes.get(), &PortChanges::changed, this, changed);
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
    return m_changes->wanted();
}

QStringList PortWatcher::watchedPaths() const
{
    return m_changes->watched();
}

void PortWatcher::arm()
{
    m_changes->arm();
}
