#include "settings/settingspath.h"

#include "settings/inifile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#ifdef Q_OS_UNIX
#include <pwd.h>
#include <unistd.h>
#endif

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
    return QFileInfo(exeDir.filePath(QString::fromLatin1(kInstalledMarker))).isFile();
}

} // namespace

SettingsPath settingsPathFor(const SettingsPlace &place)
{
    const QDir exeDir(place.executableDir);
    if (!isInstalled(place))
        return SettingsPath(exeDir.filePath(kFileName));

    // An empty or relative $XDG_CONFIG_HOME is to be ignored, so the basedir rules say.
    const QString configHome =
        !place.xdgConfigHome.isEmpty() && QDir::isAbsolutePath(place.xdgConfigHome)
            ? place.xdgConfigHome
            : QDir(place.home).filePath(QStringLiteral(".config"));
    return SettingsPath(QDir::cleanPath(configHome + QStringLiteral("/serload/") + kFileName),
                        exeDir.filePath(kFileName));
}

QString journalPathFor(const SettingsPlace &place)
{
    const QString fileName = QStringLiteral("uploads.jsonl");
    if (!isInstalled(place))
        return QDir(place.executableDir).filePath(fileName);
    const QString stateHome =
        !place.xdgStateHome.isEmpty() && QDir::isAbsolutePath(place.xdgStateHome)
            ? place.xdgStateHome
            : QDir(place.home).filePath(QStringLiteral(".local/state"));
    return QDir::cleanPath(stateHome + QStringLiteral("/serload/") + fileName);
}

SettingsPlace currentSettingsPlace()
{
    SettingsPlace place;
    place.executableDir = QCoreApplication::applicationDirPath();
    place.xdgConfigHome = qEnvironmentVariable("XDG_CONFIG_HOME");
    place.xdgStateHome = qEnvironmentVariable("XDG_STATE_HOME");
    place.home = qEnvironmentVariable("HOME");
#ifdef Q_OS_UNIX
    if (place.home.isEmpty() || QDir::isRelativePath(place.home)) {
        if (const passwd *user = ::getpwuid(::geteuid()); user && user->pw_dir)
            place.home = QFile::decodeName(user->pw_dir);
    }
#endif
    if (place.home.isEmpty())
        place.home = QDir::homePath();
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
