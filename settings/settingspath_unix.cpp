/*
 * Gives the Linux side of the settings-folder choice: relative paths for the marker and the
 * default folders, joined to a base elsewhere, and a place filled from the environment.
 */
#include "settings/settingspath.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <pwd.h>
#include <unistd.h>

QString installedMarker()
{
    return QStringLiteral("../share/serload/installed");
}

QString defaultConfigHome()
{
    return QStringLiteral(".config");
}

QString defaultStateHome()
{
    return QStringLiteral(".local/state");
}

SettingsPlace systemSettingsPlace()
{
    SettingsPlace place;
    place.executableDir = QCoreApplication::applicationDirPath();
    place.xdgConfigHome = qEnvironmentVariable("XDG_CONFIG_HOME");
    place.xdgStateHome = qEnvironmentVariable("XDG_STATE_HOME");
    place.home = qEnvironmentVariable("HOME");
    // A relative HOME counts as unset, since paths built on it would change with the working
    // directory.
    if (place.home.isEmpty() || QDir::isRelativePath(place.home)) {
        if (const passwd *user = ::getpwuid(::geteuid()); user && user->pw_dir)
            place.home = QFile::decodeName(user->pw_dir);
    }
    if (place.home.isEmpty())
        place.home = QDir::homePath();
    return place;
}
