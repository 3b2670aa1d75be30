// Where Settings.ini lives: beside a program run where it was built or unpacked, in the user's
// configuration folder for an installed one, with the defaults beside the installed executable
// read until the first save copies them; a copy that cannot write its folder is taken for an
// installed one. The last test runs this executable as another user
// (`--as-installed`, below) to show an installed program's save as a normal user. Each platform
// has its own rows: Linux's prefixes with share/serload/installed and XDG folders, Windows' marker
// beside the program and %APPDATA% / %LOCALAPPDATA%.

#include "serial/comport.h"
#include "settings/portsettingsfile.h"
#include "settings/settingspath.h"
#include "texts/messages.h"
#include "upload/uploader.h"
#include "util/filesystem.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>
#ifdef Q_OS_UNIX
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

// A missing or unreadable file gives an empty array, the same as an empty file, so callers compare
// with content that is not empty and a file that was never made fails the comparison.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Replaces what the file held, but makes no folders: the parent must exist, hence the mkpath()
// calls before it. Empty data succeeds too, since 0 bytes written equals size 0; the Windows
// install markers are made that way.
bool writeFile(const QString &path, const QByteArray &data)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(data) == data.size();
}

#ifdef Q_OS_UNIX
mode_t modeOf(const QString &path)
{
    struct stat info {};
    // The mask drops the file type bits and keeps the permissions with the setuid, setgid and
    // sticky bits: a folder's 040700 becomes 0700. A failed stat gives 0, so a missing folder
    // cannot match an expected 0700.
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_mode & 07777 : 0;
}
#endif

// A new file's lines end as the platform's do: LF on Linux, CR LF on Windows.
QByteArray newFile(QByteArray lines)
{
    // The parameter is a copy, so replacing in place leaves the caller's array alone. With CR LF,
    // "A\nB\n" becomes "A\r\nB\r\n"; with LF nothing changes.
    return lines.replace("\n", platformLineEnd());
}

// The `--as-installed` helper: this executable, copied into a prefix with the install marker,
// plays an installed serload. It loads the settings, picks COM5 and saves; it prints the file's
// path on success, the error's message and hint otherwise.
int runAsInstalled()
{
    // The place comes from the running process, so asNormalUser() steers this through the copy's
    // location and the environment it passes (HOME, XDG_CONFIG_HOME).
    const SettingsPath where = settingsPathFor(currentSettingsPlace());
    TComPort port;
    // Load and save share one handler: a failed load skips the save, and the message's first line
    // tells asNormalUser() which of the two failed.
    try {
        LoadPortSettings(port, where);
        port.setPort(QStringLiteral("COM5"));
        SavePortSettings(port, where);
    } catch (const EComPort &error) {
        // Message, line feed, hint: the rows of asNormalUser_data() hold exactly this text, and
        // the test compares the whole of stderr, so anything else printed there would break it.
        std::fprintf(stderr, "%s\n%s\n", qPrintable(error.message()),
                     qPrintable(texts::Messages::hint(error.hint())));
        return 1;
    }
    // The path must be the only thing on stdout, because the parent compares the complete output
    // with the path it expects and then opens that file.
    std::printf("%s\n", qPrintable(where.path));
    return 0;
}

} // namespace

// Qt Test runs initTestCase() first and then the other private slots, calling each "_data" slot to
// fill the table for the test of the same name. The tree in m_tree is built once and shared by the
// rows with $T; firstStart() and asNormalUser() build folders of their own, because they change
// modes and owners and write settings.
class TestSettingsPath : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void choice_data();
    void choice();
    void journalPlace_data();
    void journalPlace();
    void folderTrial_data();
    void folderTrial();
    void thisBuildIsNoInstall();
    void buildProgramsShareOneFile();
    void firstStart_data();
    void firstStart();
    void asNormalUser_data();
    void asNormalUser();

private:
    // Fake install trees under $T ("$T" in the rows stands for the folder): a prefix is installed
    // when its share/serload/installed exists. $T/bin links to $T/usr/bin (a merged /usr).
    QTemporaryDir m_tree;
    // Works on a copy because replace() changes its string. Text without $T passes through as it
    // is, which the rows rely on: "xdg" stays relative, "/proc" stays absolute and an empty
    // string, meaning unset, stays empty.
    QString expand(const QString &text) const
    {
        return QString(text).replace(QStringLiteral("$T"), m_tree.path());
    }
};

void TestSettingsPath::initTestCase()
{
    QVERIFY(m_tree.isValid());
    QDir tree(m_tree.path());
#ifdef Q_OS_WIN
    // $T/portable as unpacked; $T/installed with the installer's marker beside the program.
    for (const char *dir : {"portable", "installed", "home"})
        QVERIFY(tree.mkpath(QString::fromLatin1(dir)));
    // The marker is empty here: the file's presence has to be enough to make the folder count as
    // installed.
    QVERIFY(writeFile(tree.filePath(QStringLiteral("installed/installed")), ""));
    return;
#endif
    // unpacked/share/serload is made here but gets no marker below, and usr/bin/sub lies one level
    // too deep for the marker of usr. Both are there to be mistaken for installed programs if the
    // rule is loosened.
    for (const char *dir :
         {"usr/bin/sub", "usr/local/bin", "opt/serload/bin", "home/.local/bin", "build/bin",
          "build/tests", "unpacked/bin", "unpacked/share/serload", "home"})
        QVERIFY(tree.mkpath(QString::fromLatin1(dir)));
    // Only these four prefixes get the marker, so a program in their bin folder is installed;
    // build and unpacked stay portable.
    for (const char *prefix : {"usr", "usr/local", "opt/serload", "home/.local"}) {
        const QString shared = tree.filePath(QString::fromLatin1(prefix) + "/share/serload");
        QVERIFY(tree.mkpath(shared));
        QVERIFY(writeFile(shared + QStringLiteral("/installed"), "installed\n"));
    }
    // The first argument is what the link points to, the second the link's own name. $T itself has
    // no share/serload, so the marker is found from $T/bin only if the link is followed.
    QVERIFY(QFile::link(tree.filePath(QStringLiteral("usr/bin")),
                        tree.filePath(QStringLiteral("bin"))));
}

// Values are streamed in the order of the columns and must match their types; an empty QString()
// stands for a variable that is not set, or for no defaults file. All paths are written with $T
// and expanded in choice().
void TestSettingsPath::choice_data()
{
    QTest::addColumn<QString>("exeDir");
    QTest::addColumn<QString>("xdgConfigHome");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("defaultsPath");
    QTest::addColumn<bool>("writable"); // whether the executable's folder took a new file
    QTest::addColumn<bool>("note");     // programFolderReadOnly(): the programs say where

#ifdef Q_OS_WIN
    // xdgConfigHome holds %APPDATA%; unset, Windows' default under the profile is taken.
    QTest::newRow("portable copy: beside the program, no defaults")
        << "$T/portable"
        << "$T/roaming"
        << "$T/portable/Settings.ini" << QString() << true << false;
    QTest::newRow("installed (marker beside the program): %APPDATA%\\serload, defaults beside")
        << "$T/installed"
        << "$T/roaming"
        << "$T/roaming/serload/Settings.ini"
        << "$T/installed/Settings.ini" << true << false;
    QTest::newRow("installed, %APPDATA% unknown: AppData\\Roaming under the profile")
        << "$T/installed" << QString() << "$T/home/AppData/Roaming/serload/Settings.ini"
        << "$T/installed/Settings.ini" << true << false;
    QTest::newRow("portable copy whose folder cannot be written: as installed, with a note")
        << "$T/portable"
        << "$T/roaming"
        << "$T/roaming/serload/Settings.ini"
        << "$T/portable/Settings.ini" << false << true;
    QTest::newRow("installed in a folder that cannot be written: no note")
        << "$T/installed"
        << "$T/roaming"
        << "$T/roaming/serload/Settings.ini"
        << "$T/installed/Settings.ini" << false << false;
    return;
#endif
    // XDG_CONFIG_HOME is set in the portable rows as well, to show that it has no say while the
    // program's own folder can be written.
    QTest::newRow("build tree: beside the executable, no defaults")
        << "$T/build/bin"
        << "$T/xdg"
        << "$T/build/bin/Settings.ini" << QString() << true << false;
    QTest::newRow("unpacked copy with a share/serload folder but no marker stays portable")
        << "$T/unpacked/bin"
        << "$T/xdg"
        << "$T/unpacked/bin/Settings.ini" << QString() << true << false;
    // The marker belongs to the folder above the executable's own: for $T/usr/bin/sub that is
    // $T/usr/bin, which has none. A search climbing further would reach $T/usr and fail this row.
    QTest::newRow("a folder below an installed bin folder is a portable copy")
        << "$T/usr/bin/sub"
        << "$T/xdg"
        << "$T/usr/bin/sub/Settings.ini" << QString() << true << false;
    QTest::newRow("package layout (/usr), XDG_CONFIG_HOME set: the file goes there")
        << "$T/usr/bin"
        << "$T/xdg"
        << "$T/xdg/serload/Settings.ini"
        << "$T/usr/bin/Settings.ini" << true << false;
    QTest::newRow("package layout, XDG_CONFIG_HOME unset: ~/.config")
        << "$T/usr/bin" << QString() << "$T/home/.config/serload/Settings.ini"
        << "$T/usr/bin/Settings.ini" << true << false;
    // This value has no $T, so it reaches settingsPathFor() as the relative path "xdg". Used as it
    // is, it would make the file's place depend on the working directory.
    QTest::newRow("package layout, a relative XDG_CONFIG_HOME is ignored")
        << "$T/usr/bin"
        << "xdg"
        << "$T/home/.config/serload/Settings.ini"
        << "$T/usr/bin/Settings.ini" << true << false;
    QTest::newRow("/usr/local (cmake --install as root) is installed")
        << "$T/usr/local/bin"
        << "$T/xdg"
        << "$T/xdg/serload/Settings.ini"
        << "$T/usr/local/bin/Settings.ini" << true << false;
    QTest::newRow("/opt/serload is installed though no build knew that prefix")
        << "$T/opt/serload/bin"
        << "$T/xdg"
        << "$T/xdg/serload/Settings.ini"
        << "$T/opt/serload/bin/Settings.ini" << true << false;
    QTest::newRow("~/.local is installed: never writes into ~/.local/bin")
        << "$T/home/.local/bin" << QString() << "$T/home/.config/serload/Settings.ini"
        << "$T/home/.local/bin/Settings.ini" << true << false;
    // The link is followed to find the marker, yet the defaults path keeps the folder as given:
    // $T/bin/Settings.ini, not $T/usr/bin/Settings.ini.
    QTest::newRow("started through a link to the bin folder, as /bin on a merged /usr")
        << "$T/bin"
        << "$T/xdg"
        << "$T/xdg/serload/Settings.ini"
        << "$T/bin/Settings.ini" << true << false;
    // The same folder as in the build tree row, with only writable changed: the file moves from
    // $T/build/bin to $T/xdg/serload, and the file beside the program becomes the defaults, so
    // settings already lying there are still read.
    QTest::newRow("portable copy whose folder cannot be written: as installed, with a note")
        << "$T/build/bin"
        << "$T/xdg"
        << "$T/xdg/serload/Settings.ini"
        << "$T/build/bin/Settings.ini" << false << true;
    QTest::newRow("unwritable portable copy, XDG_CONFIG_HOME unset: ~/.config")
        << "$T/unpacked/bin" << QString() << "$T/home/.config/serload/Settings.ini"
        << "$T/unpacked/bin/Settings.ini" << false << true;
    // Both paths equal those of the writable /usr row: for an installed program the folder's
    // writability changes neither the choice nor the note, which is for portable copies alone.
    QTest::newRow("installed in a folder that cannot be written: no note, nothing new to say")
        << "$T/usr/bin"
        << "$T/xdg"
        << "$T/xdg/serload/Settings.ini"
        << "$T/usr/bin/Settings.ini" << false << false;
}

void TestSettingsPath::choice()
{
    QFETCH(QString, exeDir);
    QFETCH(QString, xdgConfigHome);
    QFETCH(QString, path);
    QFETCH(QString, defaultsPath);
    QFETCH(bool, writable);
    QFETCH(bool, note);

    // Everything the choice needs from the process is passed in this struct, so the rows can claim
    // a folder is unwritable without changing its mode, and the tester's own environment plays no
    // part. The marker is still looked up on disk, in the tree of initTestCase().
    SettingsPlace place;
    place.executableDir = expand(exeDir);
    place.executableDirWritable = writable;
    place.xdgConfigHome = expand(xdgConfigHome);
    place.home = expand(QStringLiteral("$T/home"));
    const SettingsPath where = settingsPathFor(place);
    QCOMPARE(where.path, expand(path));
    QCOMPARE(where.defaultsPath, expand(defaultsPath));
    QCOMPARE(programFolderReadOnly(place), note);
}

// The journal has no defaults file, so one path is enough. The user's folder comes from
// XDG_STATE_HOME here, with ~/.local/state as the fallback, not from the configuration folder.
void TestSettingsPath::journalPlace_data()
{
    QTest::addColumn<QString>("exeDir");
    QTest::addColumn<QString>("xdgStateHome");
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("writable");

#ifdef Q_OS_WIN
    // xdgStateHome holds %LOCALAPPDATA%: the journal is this machine's, it does not roam.
    QTest::newRow("portable copy: beside the program") << "$T/portable"
                                                       << "$T/local"
                                                       << "$T/portable/uploads.jsonl" << true;
    QTest::newRow("installed: %LOCALAPPDATA%\\serload") << "$T/installed"
                                                        << "$T/local"
                                                        << "$T/local/serload/uploads.jsonl" << true;
    QTest::newRow("installed, %LOCALAPPDATA% unknown: AppData\\Local under the profile")
        << "$T/installed" << QString() << "$T/home/AppData/Local/serload/uploads.jsonl" << true;
    QTest::newRow("portable copy whose folder cannot be written: %LOCALAPPDATA%\\serload")
        << "$T/portable"
        << "$T/local"
        << "$T/local/serload/uploads.jsonl" << false;
    return;
#endif
    QTest::newRow("build tree: beside the executable") << "$T/build/bin"
                                                       << "$T/state"
                                                       << "$T/build/bin/uploads.jsonl" << true;
    QTest::newRow("installed, XDG_STATE_HOME set: there")
        << "$T/usr/bin"
        << "$T/state"
        << "$T/state/serload/uploads.jsonl" << true;
    QTest::newRow("installed, XDG_STATE_HOME unset: ~/.local/state")
        << "$T/usr/bin" << QString() << "$T/home/.local/state/serload/uploads.jsonl" << true;
    QTest::newRow("installed, a relative XDG_STATE_HOME is ignored")
        << "$T/usr/bin"
        << "state"
        << "$T/home/.local/state/serload/uploads.jsonl" << true;
    // With writable false, $T/build/bin gives $T/state/serload/uploads.jsonl instead of the
    // $T/build/bin/uploads.jsonl of the first row, so journal and settings leave the program's
    // folder under the same condition.
    QTest::newRow("portable copy whose folder cannot be written: the state folder")
        << "$T/build/bin"
        << "$T/state"
        << "$T/state/serload/uploads.jsonl" << false;
    QTest::newRow("unwritable portable copy, XDG_STATE_HOME unset: ~/.local/state")
        << "$T/unpacked/bin" << QString() << "$T/home/.local/state/serload/uploads.jsonl" << false;
}

// The journal follows the settings' rule: beside a portable program, in the user's state folder
// for an installed one.
void TestSettingsPath::journalPlace()
{
    QFETCH(QString, exeDir);
    QFETCH(QString, xdgStateHome);
    QFETCH(QString, path);
    QFETCH(bool, writable);

    // xdgConfigHome is left unset, as the journal must not depend on it; home is set in each row
    // so that the fallback has something to build on.
    SettingsPlace place;
    place.executableDir = expand(exeDir);
    place.executableDirWritable = writable;
    place.xdgStateHome = expand(xdgStateHome);
    place.home = expand(QStringLiteral("$T/home"));
    QCOMPARE(journalPathFor(place), expand(path));
}

void TestSettingsPath::folderTrial_data()
{
    QTest::addColumn<QString>("folder");
    QTest::addColumn<bool>("takesFiles");

    QTest::newRow("a folder of our own takes files") << "$T/home" << true;
#ifdef Q_OS_UNIX
    // A folder made read-only by its mode would not serve as this row: root may write there
    // regardless, and this test is also run as root for the sake of asNormalUser().
    QTest::newRow("/proc takes none, though its mode and root's rights say it would")
        << "/proc" << false;
#endif
    QTest::newRow("a folder that is not there takes none") << "$T/nowhere" << false;
}

// Whether a portable program's folder takes files is found out by making one there, which is
// removed again at once.
void TestSettingsPath::folderTrial()
{
    QFETCH(QString, folder);
    QFETCH(bool, takesFiles);

    const QDir dir(expand(folder));
    // Hidden and system entries are listed too, so a trial file left behind shows up even if its
    // name starts with a dot.
    const auto entries = QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot;
    const QStringList before = dir.entryList(entries);
    QCOMPARE(canCreateFilesIn(dir.path()), takesFiles);
    // The listing is compared only where files can be made. That of /proc changes by itself as
    // processes come and go, and would fail at random.
    if (takesFiles)
        QCOMPARE(dir.entryList(entries), before);
}

// The test runs from the build tree, so the program's own choice is the file beside it.
void TestSettingsPath::thisBuildIsNoInstall()
{
    // Asks for the path the program itself would use, not for one built from a made-up place. It
    // holds only while the build folder has no marker and can be written; otherwise the user's
    // folder would be chosen.
    const SettingsPath where = upload::Uploader::defaultSettingsPath();
    QCOMPARE(where.path, QDir(QCoreApplication::applicationDirPath()).filePath("Settings.ini"));
    QVERIFY(where.defaultsPath.isEmpty());
}

// A port chosen in the window is the one serload-cli uses: a build's programs read one file.
void TestSettingsPath::buildProgramsShareOneFile()
{
#ifdef Q_OS_WIN
    QSKIP("the Windows build has no window yet");
#else
    // Only the folder is swapped, the rest of the place stays that of this process. Both macros
    // must expand to string literals, as QStringLiteral accepts nothing else.
    SettingsPlace place = currentSettingsPlace();
    place.executableDir = QStringLiteral(SERLOAD_WINDOW_DIR);
    const SettingsPath window = settingsPathFor(place);
    place.executableDir = QStringLiteral(SERLOAD_CLI_DIR);
    const SettingsPath cli = settingsPathFor(place);
    QCOMPARE(cli.path, window.path);
    // Equal paths alone would prove little, since two installed programs also share the user's one
    // file. No defaults path means that the shared file is the portable one.
    QVERIFY(window.defaultsPath.isEmpty());
#endif
}

// Null and empty arrays differ here: firstStart() tests isNull() to decide whether a file is
// written at all. The saved column is compared byte for byte, line ends included.
void TestSettingsPath::firstStart_data()
{
    QTest::addColumn<QByteArray>("defaults"); // beside the executable; null: none
    QTest::addColumn<QByteArray>("user");     // the user's file before the start; null: none
    QTest::addColumn<QString>("port");        // the port after loading
    QTest::addColumn<QString>("device");      // the device COM2 names after loading
    QTest::addColumn<QByteArray>("saved");    // the user's file after DataBits=7 is saved

    // CR LF on every platform, so that on Linux the saved copy shows whether the line ends of the
    // defaults survive. StopBits, DataBits, Parity and FlowControl are left out for the save to
    // add.
    const QByteArray shipped("; serload, as shipped\r\n"
                             "[Devices]\r\n"
                             "COM2=/dev/serial/by-id/usb-FTDI-port0\r\n"
                             "\r\n"
                             "[ComPort]\r\n"
                             "Port=COM2\r\n"
                             "BaudRate=115200\r\n");
    QTest::newRow("no defaults: start values, the first save makes folder and file")
        << QByteArray() << QByteArray() << "COM1"
        << "/dev/ttyUSB1"
        << newFile("[ComPort]\nPort=COM1\nBaudRate=9600\nStopBits=1\nDataBits=7\n"
                   "Parity=None\nFlowControl=None\n");
    // The comment, [Devices] and the blank line survive, Port and BaudRate=115200 keep their
    // places, and the four missing keys are added to the end of [ComPort].
    QTest::newRow("defaults read at first start, copied whole by the first save")
        << shipped << QByteArray() << "COM2"
        << "/dev/serial/by-id/usb-FTDI-port0"
        << QByteArray("; serload, as shipped\r\n"
                      "[Devices]\r\n"
                      "COM2=/dev/serial/by-id/usb-FTDI-port0\r\n"
                      "\r\n"
                      "[ComPort]\r\n"
                      "Port=COM2\r\n"
                      "BaudRate=115200\r\n"
                      "StopBits=1\r\n"
                      "DataBits=7\r\n"
                      "Parity=None\r\n"
                      "FlowControl=None\r\n");
    // Nothing is merged from the defaults: the baud rate is 9600, not the shipped 115200, and COM2
    // names /dev/ttyUSB1, not the shipped by-id device. The expected text is not passed through
    // newFile(), because an existing file keeps its LF ends on Windows too.
    QTest::newRow("once the user's file exists the defaults are not read")
        << shipped << QByteArray("[ComPort]\nPort=COM3\n") << "COM3"
        << "/dev/ttyUSB1"
        << QByteArray("[ComPort]\nPort=COM3\nBaudRate=9600\nStopBits=1\nDataBits=7\n"
                      "Parity=None\nFlowControl=None\n");
}

// Plays one first start: choose the path, load, change one value, save. The user's file, the new
// folders' modes and the untouched program folder are checked afterwards.
void TestSettingsPath::firstStart()
{
    QFETCH(QByteArray, defaults);
    QFETCH(QByteArray, user);
    QFETCH(QString, port);
    QFETCH(QString, device);
    QFETCH(QByteArray, saved);

    // An installed program in a read-only folder; the configuration folder does not exist yet
    // unless the row has a user's file.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QDir root(dir.path());
#ifdef Q_OS_WIN
    QVERIFY(root.mkpath(QStringLiteral("serload")));
    QVERIFY(writeFile(root.filePath(QStringLiteral("serload/installed")), ""));
    const QString exeDir = root.filePath(QStringLiteral("serload"));
    const QString userFolder = QStringLiteral("home/AppData/Roaming/serload");
#else
    QVERIFY(root.mkpath(QStringLiteral("usr/bin")));
    QVERIFY(root.mkpath(QStringLiteral("usr/share/serload")));
    QVERIFY(writeFile(root.filePath(QStringLiteral("usr/share/serload/installed")), "installed\n"));
    const QString exeDir = root.filePath(QStringLiteral("usr/bin"));
    const QString userFolder = QStringLiteral("home/.config/serload");
#endif
    if (!defaults.isNull())
        QVERIFY(writeFile(exeDir + QStringLiteral("/Settings.ini"), defaults));
    // Comes after the marker and the defaults are written, since a normal user could not add them
    // later. Root is not stopped by the mode, so the listing compared at the end is what catches a
    // stray file.
    QVERIFY(QFile::setPermissions(exeDir, QFile::ReadOwner | QFile::ExeOwner | QFile::ReadOther |
                                              QFile::ExeOther));
    // A failed QVERIFY or QCOMPARE returns at once, so the mode is restored by a guard. Being
    // declared after dir, it runs before dir is removed; without write permission the files in
    // this folder could not be deleted.
    const auto writable = qScopeGuard([&] {
        QFile::setPermissions(exeDir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    });
    const QStringList exeFolderBefore = QDir(exeDir).entryList(QDir::AllEntries | QDir::Hidden);

    SettingsPlace place;
    place.executableDir = exeDir;
    place.home = root.filePath(QStringLiteral("home"));
    const SettingsPath where = settingsPathFor(place);
    QCOMPARE(where.path, root.filePath(userFolder + QStringLiteral("/Settings.ini")));
    // The folder is made only for a row with a user's file. In the other rows it must stay
    // missing, so that the save has to create it.
    if (!user.isNull()) {
        QVERIFY(root.mkpath(userFolder));
        QVERIFY(writeFile(where.path, user));
    }

    upload::Uploader uploader(where);
    uploader.loadSettings();
    QCOMPARE(uploader.port().Port(), port);
#ifdef Q_OS_UNIX // Windows reads no [Devices]
    QCOMPARE(uploader.portNames().devicePath(QStringLiteral("COM2")), device);
#else
    Q_UNUSED(device);
#endif
    QCOMPARE(QFile::exists(where.path), !user.isNull()); // loading writes nothing

    // One value differs from what was loaded, so DataBits=7 in the saved file comes from this line
    // and the other values from the load.
    uploader.port().setDataBits(dbSeven);
    uploader.saveSettings();
    QCOMPARE(readFile(where.path), saved);
#ifdef Q_OS_UNIX
    // Only folders made by the save are checked: the configuration folder and serload in it must
    // be closed to other users. In the row with a user's file, mkpath() made them with the usual
    // mode.
    if (user.isNull()) {
        QCOMPARE(modeOf(root.filePath(QStringLiteral("home/.config"))), mode_t(0700));
        QCOMPARE(modeOf(root.filePath(QStringLiteral("home/.config/serload"))), mode_t(0700));
    }
#endif
    // The executable's folder is left as it was, the defaults file included.
    QCOMPARE(QDir(exeDir).entryList(QDir::AllEntries | QDir::Hidden), exeFolderBefore);
    if (!defaults.isNull())
        QCOMPARE(readFile(exeDir + QStringLiteral("/Settings.ini")), defaults);
}

void TestSettingsPath::asNormalUser_data()
{
#ifdef Q_OS_UNIX
    // Changing the owner of files and starting a process as another user both need root. Skipping
    // here, before any row exists, skips the whole test.
    if (geteuid() != 0)
        QSKIP("Needs root, to run this program as the user nobody");
    if (QStandardPaths::findExecutable(QStringLiteral("setpriv")).isEmpty())
        QSKIP("setpriv (util-linux) is not installed");
    QTest::addColumn<bool>("setXdg");
    QTest::addColumn<QString>("obstacle");
    QTest::addColumn<QString>("result"); // the saved file, or the error's two lines

    QTest::newRow("XDG_CONFIG_HOME unset: the save lands in ~/.config/serload")
        << false << QString() << "$H/.config/serload/Settings.ini";
    QTest::newRow("XDG_CONFIG_HOME set: the save lands there")
        << true << QString() << "$H/xdg/serload/Settings.ini";
    // The expected text is the two lines runAsInstalled() prints, without the last line feed,
    // which the test trims. $H stands for the home folder and is filled in by asNormalUser().
    QTest::newRow("a file the user may not read: load says permission denied")
        << false << "unreadable file"
        << "Failed to load settings\n"
           "$H/.config/serload/Settings.ini cannot be read: Permission denied. Check that your "
           "user "
           "may read it and that its disk is readable.";
    QTest::newRow("a home the user may not write: save says the folder cannot be made")
        << false << "home not writable"
        << "Failed to store settings\n"
           "Cannot create the folder $H/.config/serload: Permission denied. Create it, or make the "
           "folder above it writable for your user; the settings stay as they were.";
#else
    QSKIP("Linux's users and file modes");
#endif
}

// Builds an installed prefix around a copy of this executable, gives the home folder the owner and
// modes the row asks for, then runs the copy as nobody and checks what it printed and wrote.
void TestSettingsPath::asNormalUser()
{
#ifdef Q_OS_UNIX
    QFETCH(bool, setXdg);
    QFETCH(QString, obstacle);
    QFETCH(QString, result);

    const QString setpriv = QStandardPaths::findExecutable(QStringLiteral("setpriv"));
    // The record belongs to the C library and may be overwritten by a later getpw call, so none
    // must be added before its last use below.
    const passwd *nobody = ::getpwnam("nobody");
    QVERIFY(nobody);

    // $D/bin holds a copy of this program (root's, read-only to nobody) in an installed prefix
    // $D; $D/home is nobody's.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QDir root(dir.path());
    QVERIFY(root.mkpath(QStringLiteral("bin")));
    QVERIFY(root.mkpath(QStringLiteral("share/serload")));
    QVERIFY(writeFile(root.filePath(QStringLiteral("share/serload/installed")), "installed\n"));
    QVERIFY(root.mkpath(QStringLiteral("home")));
    const QString home = root.filePath(QStringLiteral("home"));
    const QString helper = root.filePath(QStringLiteral("bin/serload-helper"));
    QVERIFY(QFile::copy(QCoreApplication::applicationFilePath(), helper));
    // QTemporaryDir makes its folder with access for the owner only; nobody could not even reach
    // the helper inside it. The helper's own mode is set as well, so that others may run it.
    QCOMPARE(::chmod(QFile::encodeName(dir.path()).constData(), 0755), 0);
    QCOMPARE(::chmod(QFile::encodeName(helper).constData(), 0755), 0);
    if (obstacle == QLatin1String("unreadable file")) {
        QVERIFY(root.mkpath(QStringLiteral("home/.config/serload")));
        QVERIFY(writeFile(home + QStringLiteral("/.config/serload/Settings.ini"), "[ComPort]\n"));
        QCOMPARE(
            ::chmod(QFile::encodeName(home + "/.config/serload/Settings.ini").constData(), 0600),
            0);
        // The folders go to nobody but the file stays root's with mode 0600, so the user can reach
        // it and fails only on opening it. The empty entry is the home folder itself.
        for (const char *owned : {"", "/.config", "/.config/serload"}) {
            QCOMPARE(::chown(QFile::encodeName(home + QString::fromLatin1(owned)).constData(),
                             nobody->pw_uid, nobody->pw_gid),
                     0);
        }
    } else if (obstacle != QLatin1String("home not writable")) {
        // In the row "home not writable" neither branch runs: home stays root's, and with mode
        // 0755 nobody can enter it but cannot create .config there.
        QCOMPARE(::chown(QFile::encodeName(home).constData(), nobody->pw_uid, nobody->pw_gid), 0);
    }
    QCOMPARE(::chmod(QFile::encodeName(home).constData(), 0755), 0);

    // Starts from the tester's environment, so XDG_CONFIG_HOME has to be removed where a row wants
    // it unset; a value left over from the tester would send the save elsewhere.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home);
    if (setXdg)
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/xdg"));
    else
        env.remove(QStringLiteral("XDG_CONFIG_HOME"));
    QProcess process;
    process.setProcessEnvironment(env);
    process.setWorkingDirectory(dir.path());
    // Clearing the groups matters because root's supplementary groups would otherwise stay with
    // the process and could grant access nobody lacks. The helper gets exactly one argument, as
    // main() requires.
    process.start(setpriv,
                  {QStringLiteral("--reuid=nobody"), QStringLiteral("--regid=nogroup"),
                   QStringLiteral("--clear-groups"), helper, QStringLiteral("--as-installed")});
    QVERIFY(process.waitForFinished(60000));
    const QString out = QString::fromLocal8Bit(process.readAllStandardOutput()).trimmed();
    const QString err = QString::fromLocal8Bit(process.readAllStandardError()).trimmed();
    const QString expected = QString(result).replace(QStringLiteral("$H"), home);

    // These rows end here: the helper must have reported the error itself with exit code 1, and
    // there is no saved file to look at.
    if (!obstacle.isEmpty()) {
        QCOMPARE(process.exitCode(), 1);
        QCOMPARE(err, expected);
        return;
    }
    QVERIFY2(process.exitCode() == 0, qPrintable(err));
    QCOMPARE(out, expected);
    // The line feed right after COM5 also shows that a new file gets LF ends on this platform.
    QVERIFY(readFile(expected).contains("Port=COM5\n"));
    struct stat info {};
    QCOMPARE(::stat(QFile::encodeName(expected).constData(), &info), 0);
    // The owner proves that the save really ran as nobody and not as root; the folder's 0700 shows
    // that the save created it closed to others.
    QCOMPARE(info.st_uid, nobody->pw_uid);
    QCOMPARE(modeOf(QFileInfo(expected).path()), mode_t(0700));
    // No settings file or other leftover, hidden ones included, may appear beside the installed
    // program.
    QCOMPARE(QDir(root.filePath(QStringLiteral("bin"))).entryList(QDir::Files | QDir::Hidden),
             QStringList{"serload-helper"});
#else
    QSKIP("Linux's users and file modes");
#endif
}

// Written out instead of using QTEST_MAIN, because the helper switch has to be handled before Qt
// Test reads the arguments and rejects it as unknown. The application object comes first, since
// both ways ask it for the executable's folder.
int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    // Taken only as the sole argument; any other command line goes to Qt Test, so its usual
    // options and test names still work.
    if (argc == 2 && qstrcmp(argv[1], "--as-installed") == 0)
        return runAsInstalled();
    TestSettingsPath test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_settingspath.moc"
