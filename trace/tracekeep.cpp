#include "trace/tracekeep.h"

#include "util/filesystem.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

namespace trace {

bool worthKeeping(const Trace &trace)
{
    if (!trace.finished || trace.verdict == QLatin1String("success") ||
        trace.verdict == QLatin1String("cancelled"))
        return false;
    for (const Event &event : trace.events) {
        if (event.type == Event::Type::Open)
            return true;
    }
    return false;
}

namespace {

// Letters and digits of `text`, at most `most` of them: a part of a file name on every system.
QString namePart(const QString &text, qsizetype most)
{
    QString part;
    for (const QChar c : text) {
        if ((c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9'))
            part += c;
    }
    return part.left(most);
}

// The port of a trace as a part of its name: the COM name, and the device it stood for where
// that says more (two adapters given as COM1 on two command lines at once are two ports).
QString portPart(const Trace &trace)
{
    const QString com = namePart(trace.comName, 16);
    const QString device = namePart(QFileInfo(trace.devicePath).fileName(), 32);
    QString part = com.isEmpty() ? QStringLiteral("port") : com;
    if (!device.isEmpty() && device.compare(com, Qt::CaseInsensitive) != 0)
        part += QLatin1Char('-') + device;
    return part;
}

// A failed trace's name: its time and its port ("" for the names older versions gave, with
// neither port nor process).
const QRegularExpression &failedTraceName()
{
    static const QRegularExpression name(
        QStringLiteral(R"(^failed-(\d{8}T\d{6}\.\d{3}Z)(?:-([A-Za-z0-9-]+)-\d+)?\.trace$)"));
    return name;
}

} // namespace

QString traceFileName(const Trace &trace, const QString &prefix)
{
    return prefix + QLatin1Char('-') +
           trace.started.toUTC().toString(QStringLiteral("yyyyMMdd'T'HHmmss.zzz'Z'")) +
           QLatin1Char('-') + portPart(trace) + QLatin1Char('-') +
           QString::number(QCoreApplication::applicationPid()) + QStringLiteral(".trace");
}

bool placeTraceFile(const QString &path, const Trace &trace, bool withData, FileProblem &problem)
{
    problem = newFileProblem(path);
    return problem.isNone() && writeTraceFile(path, trace, withData, problem);
}

QString keepFailedTrace(const Trace &trace, const QString &folder, FileProblem &problem)
{
    problem = {};
    int error = 0;
    if (!makeFolder(folder, error)) {
        problem.kind = FileProblem::Kind::CannotCreateFolder;
        problem.path = folder;
        problem.osError = error;
        return {};
    }
    const QString name = traceFileName(trace, QStringLiteral("failed"));
    const QString path = QDir(folder).filePath(name);
    if (!placeTraceFile(path, trace, false, problem))
        return {};
    // Only the last one of each port is kept: an older one is of an upload the user has moved on
    // from. One that is newer than ours is another program's, just written: it stays.
    const QRegularExpressionMatch ours = failedTraceName().match(name);
    const QDir dir(folder);
    const QStringList older =
        dir.entryList({QStringLiteral("failed-*.trace")}, QDir::Files | QDir::NoSymLinks);
    for (const QString &file : older) {
        const QRegularExpressionMatch match = failedTraceName().match(file);
        if (file == name || !match.hasMatch() || match.captured(1) > ours.captured(1))
            continue;
        if (match.captured(2).isEmpty() || match.captured(2) == ours.captured(2))
            QFile::remove(dir.filePath(file));
    }
    return path;
}

} // namespace trace
