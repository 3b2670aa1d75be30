#pragma once

// Where Settings.ini lives. A program run where it was built or unpacked (the build tree, the
// demo, a portable copy) keeps it beside its executable, as on Windows. An installed program may
// not write there, so it keeps the file in the user's configuration folder,
// $XDG_CONFIG_HOME/serload/Settings.ini; a Settings.ini beside the installed executable, if there
// is one, gives the first start's defaults. Installed is decided at run time from the layout: the
// install step leaves a marker under its prefix (installedMarker()), so any prefix counts (/usr,
// /usr/local, /opt/serload, ~/.local) without the build having to know it. A copy that is not
// installed but cannot write its folder (unpacked under C:\Program Files or /opt by another user,
// on a read-only share or medium) is treated as installed for as long as that lasts.

#include <QString>

class IniFile;

struct SettingsPath {
    SettingsPath() = default;
    // A file of its own, without defaults. Implicit, so that a plain path serves wherever a
    // settings path is asked for (tests, a folder of one's own).
    SettingsPath(QString file) : path(std::move(file)) {}
    SettingsPath(QString file, QString defaults)
        : path(std::move(file)), defaultsPath(std::move(defaults))
    {
    }

    QString path;         // the file that is read and written
    QString defaultsPath; // read in its place while `path` does not exist; empty: none
};

// What the choice depends on, each part settable by tests. The folders are named as Linux knows
// them; on Windows they hold the user's roaming and local application data folders.
struct SettingsPlace {
    QString executableDir; // installed when installedMarker() is a file beside it
    // Whether a new file could be made in executableDir: tried once at the start of a program
    // that is not installed (see currentSettingsPlace()).
    bool executableDirWritable = true;
    QString xdgConfigHome; // $XDG_CONFIG_HOME as set; ignored when empty or relative
    QString xdgStateHome;  // $XDG_STATE_HOME, likewise
    QString home;
};

SettingsPath settingsPathFor(const SettingsPlace &place);
// Where the upload journal lives, by the same rule: uploads.jsonl beside a program run where it
// was built or unpacked, $XDG_STATE_HOME/serload/uploads.jsonl (~/.local/state/serload/) for an
// installed one.
QString journalPathFor(const SettingsPlace &place);
// True when the program is not installed but cannot write its folder, so that its files go to
// the user's folders as an installed one's do; the programs say so at each start.
bool programFolderReadOnly(const SettingsPlace &place);

// The platform's side (settingspath_<platform>.cpp). The marker of an installed program,
// relative to its executable's folder (links resolved): <prefix>/bin/../share/serload/installed on
// Linux (packaging/CMakeLists.txt installs it), a file "installed" beside serload.exe on Windows
// (the installer writes it).
QString installedMarker();
// This process's place as the system gives it: the executable's folder and the environment
// (HOME, else the user database; Windows's known folders).
SettingsPlace systemSettingsPlace();
// serload's folder for an installed program's settings, and for its journal and kept traces:
// $XDG_CONFIG_HOME/serload (~/.config/serload) and $XDG_STATE_HOME/serload
// (~/.local/state/serload) on Linux, %APPDATA%\serload and %LOCALAPPDATA%\serload on Windows.
QString userConfigFolder(const SettingsPlace &place);
// Where those folders are under the home when the place names none (settingspath_<platform>.cpp):
// .config and .local/state on Linux, AppData/Roaming and AppData/Local on Windows.
QString defaultConfigHome();
QString defaultStateHome();
QString userStateFolder(const SettingsPlace &place);

// This process's place: the system's, with whether a portable program's folder takes new files,
// tried by making one the first time it is asked (canCreateFilesIn()) and kept for the rest of
// the run, so that the settings, the journal and the traces agree on one answer.
SettingsPlace currentSettingsPlace();

// Reads the settings into `ini`: the file itself, or while it does not exist the defaults file
// (a missing one reads as empty). False as IniFile::load, with its problem() naming the file.
bool loadSettingsFile(IniFile &ini, const SettingsPath &where);
