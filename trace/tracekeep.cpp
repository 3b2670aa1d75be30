#include "trace/tracekeep.h"

#include "util/filesystem.h"

#include <QDir>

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

QString traceFileName(const Trace &trace, const QString &prefix)
{
    return prefix + QLatin1Char('-') +
           trace.started.toUTC().toString(QStringLiteral("yyyyMMdd'T'HHmmss.zzz'Z'")) +
           QStringLiteral(".trace");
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
    if (!writeTraceFile(path, trace, false, problem))
        return {};
    // Only the last one is kept: an older one is of an upload the user has moved on from.
    const QDir dir(folder);
    const QStringList older =
        dir.entryList({QStringLiteral("failed-*.trace")}, QDir::Files | QDir::NoSymLinks);
    for (const QString &file : older) {
        if (file != name)
            QFile::remove(dir.filePath(file));
    }
    return path;
}

} // namespace trace
