#include "settings/settingspath.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <pwd.h>
#include <unistd.h>

// An empty or relative $XDG_… folder is to be ignored, so the basedir rules say.
static QString xdgFolder(const QString &set, const SettingsPlace &place, const char *fallback)
{
    return !set.isEmpty() && QDir::isAbsolutePath(set)
               ? set
               : QDir(place.home).filePath(QString::fromLatin1(fallback));
}

QString installedMarker()
{
    return QStringLiteral("../share/serload/installed");
}

QString userConfigFolder(const SettingsPlace &place)
{
    return QDir::cleanPath(xdgFolder(place.xdgConfigHome, place, ".config") +
                           QStringLiteral("/serload"));
}

QString userStateFolder(const SettingsPlace &place)
{
    return QDir::cleanPath(xdgFolder(place.xdgStateHome, place, ".local/state") +
                           QStringLiteral("/serload"));
}

SettingsPlace systemSettingsPlace()
{
    SettingsPlace place;
    place.executableDir = QCoreApplication::applicationDirPath();
    place.xdgConfigHome = qEnvironmentVariable("XDG_CONFIG_HOME");
    place.xdgStateHome = qEnvironmentVariable("XDG_STATE_HOME");
    place.home = qEnvironmentVariable("HOME");
    if (place.home.isEmpty() || QDir::isRelativePath(place.home)) {
        if (const passwd *user = ::getpwuid(::geteuid()); user && user->pw_dir)
            place.home = QFile::decodeName(user->pw_dir);
    }
    if (place.home.isEmpty())
        place.home = QDir::homePath();
    return place;
}
