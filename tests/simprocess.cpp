#include "simprocess.h"

#include <QFile>
#include <QJsonDocument>

SimProcess::SimProcess(const QStringList &args, int waitMs) : m_waitMs(waitMs)
{
    m_process.setProgram(QStringLiteral(KORVAN_SIM_PATH));
    m_process.setArguments(QStringList{QStringLiteral("--image"), imagePath(),
                                       QStringLiteral("--summary"), summaryPath()} +
                           args);
    m_process.start();
    m_slavePath = QString::fromLocal8Bit(readStdoutLine()).trimmed();
}

SimProcess::~SimProcess()
{
    if (m_process.state() != QProcess::NotRunning) {
        m_process.kill();
        m_process.waitForFinished();
    }
}

QByteArray SimProcess::received() const
{
    QFile file(imagePath());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QByteArray SimProcess::readStdoutLine()
{
    while (!m_process.canReadLine() && m_process.waitForReadyRead(m_waitMs)) {
    }
    return m_process.readLine();
}

QJsonObject SimProcess::finish()
{
    if (!m_process.waitForFinished(m_waitMs))
        return {};
    const QList<QByteArray> lines = m_process.readAllStandardOutput().trimmed().split('\n');
    return QJsonDocument::fromJson(lines.constLast()).object();
}

QJsonObject SimProcess::stop()
{
    if (m_process.state() == QProcess::Running)
        m_process.terminate();
    return finish();
}
