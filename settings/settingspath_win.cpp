#include "settings/settingspath.h"

#include <QCoreApplication>
#include <QDir>

#include <windows.h>

#include <shlobj.h>

namespace {

// A known folder of the user's, where Windows keeps it (it may be redirected to another drive or
// a share); the environment's variable, which Windows sets from it at logon, when it cannot say.
QString knownFolder(const KNOWNFOLDERID &id, const char *variable)
{
    QString folder;
    PWSTR path = nullptr;
    if (SUCCEEDED(::SHGetKnownFolderPath(id, KF_FLAG_DEFAULT, nullptr, &path)))
        folder = QDir::fromNativeSeparators(QString::fromWCharArray(path));
    ::CoTaskMemFree(path); // asked of the caller even when the call fails
    if (folder.isEmpty())
        folder = QDir::fromNativeSeparators(qEnvironmentVariable(variable));
    return QDir::isAbsolutePath(folder) ? folder : QString();
}

} // namespace

QString installedMarker()
{
    return QStringLiteral("installed");
}

QString defaultConfigHome()
{
    return QStringLiteral("AppData/Roaming");
}

QString defaultStateHome()
{
    return QStringLiteral("AppData/Local");
}

SettingsPlace systemSettingsPlace()
{
    // The settings roam with the user's profile; the journal and the traces are this machine's
    // and may grow, so they stay local.
    SettingsPlace place;
    place.executableDir = QCoreApplication::applicationDirPath();
    place.xdgConfigHome = knownFolder(FOLDERID_RoamingAppData, "APPDATA");
    place.xdgStateHome = knownFolder(FOLDERID_LocalAppData, "LOCALAPPDATA");
    place.home = knownFolder(FOLDERID_Profile, "USERPROFILE");
    if (place.home.isEmpty())
        place.home = QDir::homePath();
    return place;
}
