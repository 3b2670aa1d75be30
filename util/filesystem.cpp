/*
 * Decides before a save whether a new file could be renamed into place at a path, and recognises
 * file names that Windows gives to devices. newFileProblem resolves links first, then judges what
 * stands at the end of the chain, then the folder around it, and returns the first obstacle met.
 * The answer describes that moment only, so the write that follows can still fail and must handle
 * its own errors.
 */
#include "util/filesystem.h"

#include <QFileInfo>
#include <QStringList>

#include <cerrno>

FileProblem newFileProblem(const QString &path)
{
    const auto problem = [](FileProblem::Kind kind, const QString &at, int osError = 0) {
        return FileProblem{kind, at, osError, {}, 0};
    };
    // Where the file would go: the new file is renamed over the end of a chain of links (as
    // QSaveFile does), never over a link itself.
    QFileInfo place(path);
    // At most 40 links are followed, so a loop ends here and is reported as ELOOP below. A
    // dangling link ends at its missing target, which then counts as a place for a new file.
    for (int depth = 0; place.isSymLink() && depth < 40; ++depth)
        place.setFile(place.symLinkTarget());
    if (place.isSymLink())
        return problem(FileProblem::Kind::CannotWrite, path, ELOOP);
    const QString target = place.absoluteFilePath();
    int error = 0;
    switch (whatIsAt(target, error)) {
    case PathKind::Folder:
        return problem(FileProblem::Kind::IsFolder, target);
    case PathKind::Other:
        return problem(FileProblem::Kind::NotRegularFile, target);
    case PathKind::Unknown:
        return problem(FileProblem::Kind::CannotWrite, target, error);
    case PathKind::File:
        // A rename needs rights on the folder, not on the file it replaces, so without this check
        // a read-only file would be replaced.
        if (!mayWrite(target))
            return problem(FileProblem::Kind::ReadOnly, target);
        break;
    case PathKind::Missing:
        break;
    }
    const QString folder = place.absolutePath();
    if (whatIsAt(folder, error) != PathKind::Folder)
        return problem(FileProblem::Kind::FolderMissing, folder);
    if (!canCreateFilesIn(folder))
        return problem(FileProblem::Kind::FolderNotWritable, folder, EACCES);
    return {};
}

bool isWindowsDeviceName(const QString &fileName)
{
    // The name before its first dot, without the spaces Windows drops from its end.
    QString stem = fileName.section(QLatin1Char('.'), 0, 0);
    while (stem.endsWith(QLatin1Char(' ')))
        stem.chop(1);
    stem = stem.toUpper();
    static const QStringList kNames = {QStringLiteral("CON"),    QStringLiteral("PRN"),
                                       QStringLiteral("AUX"),    QStringLiteral("NUL"),
                                       QStringLiteral("CONIN$"), QStringLiteral("CONOUT$")};
    if (kNames.contains(stem))
        return true;
    // With exactly four characters required, "com1.log" goes on as "COM1" while "COM10" is an
    // ordinary name.
    if (stem.size() != 4 ||
        !(stem.startsWith(QLatin1String("COM")) || stem.startsWith(QLatin1String("LPT"))))
        return false;
    const char16_t digit = stem.at(3).unicode();
    return (digit >= u'0' && digit <= u'9') || digit == u'\u00B9' || digit == u'\u00B2' ||
           digit == u'\u00B3';
}
