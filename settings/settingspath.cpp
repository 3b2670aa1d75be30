#include "settings/settingspath.h"

#include "settings/inifile.h"
#include "util/filesystem.h"

#include <QDir>
#include <QFileInfo>

namespace {

const QString kFileName = QStringLiteral("Settings.ini");

// The folder with its links resolved; as written (cleaned) when it does not exist.
QString resolvedDir(const QString &dir)
{
    const QString canonical = QFileInfo(dir).canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(dir) : canonical;
}

// Links resolved first, so that /bin on a merged /usr finds /usr/share, not /share.
bool isInstalled(const SettingsPlace &place)
{
    if (place.executableDir.isEmpty())
        return false;
    const QDir exeDir(resolvedDir(place.executableDir));
    return QFileInfo(exeDir.filePath(installedMarker())).isFile();
}

// Installed, or a portable copy that may not write where it is: its files go where an installed
// program's do.
bool usesUserFolders(const SettingsPlace &place)
{
    return isInstalled(place) || !place.executableDirWritable;
}

// A folder the place names (an empty or relative one is ignored, as the XDG rules say and as
// Windows' known folders cannot be), else its default under the home; serload's folder in it.
QString serloadFolderIn(const QString &set, const SettingsPlace &place, const QString &fallback)
{
    const QString base =
        !set.isEmpty() && QDir::isAbsolutePath(set) ? set : QDir(place.home).filePath(fallback);
    return QDir::cleanPath(base + QStringLiteral("/serload"));
}

} // namespace

QString userConfigFolder(const SettingsPlace &place)
{
    return serloadFolderIn(place.xdgConfigHome, place, defaultConfigHome());
}

QString userStateFolder(const SettingsPlace &place)
{
    return serloadFolderIn(place.xdgStateHome, place, defaultStateHome());
}

SettingsPath settingsPathFor(const SettingsPlace &place)
{
    const QDir exeDir(place.executableDir);
    if (!usesUserFolders(place))
        return SettingsPath(exeDir.filePath(kFileName));

    return SettingsPath(QDir::cleanPath(userConfigFolder(place) + QLatin1Char('/') + kFileName),
                        exeDir.filePath(kFileName));
}

QString journalPathFor(const SettingsPlace &place)
{
    const QString fileName = QStringLiteral("uploads.jsonl");
    if (!usesUserFolders(place))
        return QDir(place.executableDir).filePath(fileName);
    return QDir::cleanPath(userStateFolder(place) + QLatin1Char('/') + fileName);
}

bool programFolderReadOnly(const SettingsPlace &place)
{
    return !place.executableDirWritable && !isInstalled(place);
}

SettingsPlace currentSettingsPlace()
{
    SettingsPlace place = systemSettingsPlace();
    // An installed program's folder is never written, so it is not tried.
    static const bool writable = place.executableDir.isEmpty() || isInstalled(place) ||
                                 canCreateFilesIn(place.executableDir);
    place.executableDirWritable = writable;
    return place;
}

bool loadSettingsFile(IniFile &ini, const SettingsPath &where)
{
    if (!ini.load(where.path))
        return false;
    if (where.defaultsPath.isEmpty() || !ini.wasMissing())
        return true;
    return ini.load(where.defaultsPath);
}
