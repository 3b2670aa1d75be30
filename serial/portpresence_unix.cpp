#include "serial/portpresence.h"

#include "serial/uniquefd_unix.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace {

bool isPtySlave(dev_t rdev)
{
    const unsigned int m = major(rdev);
    return m >= 136 && m <= 143; // Unix98 pty slaves: the kernel files none of them in sysfs
}

PortPresence absent(int code, PortAbsence::Kind why, const QString &device = {},
                    const QString &detail = {})
{
    PortPresence presence;
    presence.code = code;
    presence.absence.kind = why;
    presence.absence.detail = detail;
    if (why == PortAbsence::Kind::OsError)
        presence.absence.osError = code;
    presence.device = device;
    return presence;
}

QByteArray readSmallFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.read(256).trimmed();
}

} // namespace

QString linkChainEnd(const QString &path)
{
    constexpr int kMaxLinkHops = 40; // as the kernel's own limit
    QString at = path;
    for (int hop = 0; hop < kMaxLinkHops; ++hop) {
        const QFileInfo link(at);
        if (!link.isSymLink())
            return at;
        at = link.symLinkTarget(); // absolute, against the link's own folder
    }
    return at;
}

PortPresence probePresence(const QString &path, const QString &sysRoot)
{
    const QByteArray name = QFile::encodeName(path);
    struct stat st {};
    if (path.isEmpty() || ::lstat(name.constData(), &st) != 0)
        return absent(ENOENT, PortAbsence::Kind::Missing);

    char resolved[PATH_MAX];
    if (!::realpath(name.constData(), resolved)) {
        const int code = errno;
        if (code == ELOOP)
            return absent(ELOOP, PortAbsence::Kind::LinkLoop);
        if (code != ENOENT && code != ENOTDIR)
            return absent(code, PortAbsence::Kind::OsError);
        // A link whose target is gone: what it pointed at is what the user has to look for.
        return absent(ENOENT, PortAbsence::Kind::DanglingLink, {}, linkChainEnd(path));
    }
    const QString device = QFile::decodeName(resolved);
    if (::stat(resolved, &st) != 0)
        return absent(ENOENT, PortAbsence::Kind::Missing);
    if (!S_ISCHR(st.st_mode))
        return absent(ENOTTY, PortAbsence::Kind::NotATerminal, device);

    // sysfs knows every registered character device by its numbers; the numbers, not the name,
    // so a node made by hand or renamed by udev rules is judged by what it really is.
    const QString sysDevice = QStringLiteral("%1/dev/char/%2:%3")
                                  .arg(sysRoot)
                                  .arg(major(st.st_rdev))
                                  .arg(minor(st.st_rdev));
    if (!QFileInfo::exists(sysDevice)) {
        if (isPtySlave(st.st_rdev))
            return PortPresence{true, device, 0, {}};
        if (!QFileInfo::exists(sysRoot + QStringLiteral("/dev/char")))
            return PortPresence{true, device, 0, {}}; // no sysfs: nothing to go by
        return absent(ENODEV, PortAbsence::Kind::NoDriver, device);
    }
    const QString subsystem =
        QFileInfo(QFileInfo(sysDevice + QStringLiteral("/subsystem")).symLinkTarget()).fileName();
    if (subsystem != QLatin1String("tty"))
        return absent(ENOTTY, PortAbsence::Kind::NotATerminal, device);
    // Serial-core ports show their UART type; 0 (PORT_UNKNOWN) is a ttyS line the kernel keeps
    // although no UART answered there.
    const QByteArray type = readSmallFile(sysDevice + QStringLiteral("/type"));
    if (type == "0") {
        const QString tty = QFileInfo(QFileInfo(sysDevice).canonicalFilePath()).fileName();
        return absent(ENODEV, PortAbsence::Kind::NoUart, device, tty);
    }
    return PortPresence{true, device, 0, {}};
}

UniqueFd openPortLocked(const QString &path, int &error)
{
    // O_NONBLOCK keeps open() from waiting for carrier on a modem line.
    UniqueFd fd(
        ::open(QFile::encodeName(path).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
    if (!fd.isValid()) {
        error = errno;
        return fd;
    }
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
        error = errno;
        return UniqueFd();
    }
    error = 0;
    return fd;
}

int tryOpenPort(const QString &path)
{
    int error = 0;
    openPortLocked(path, error); // let go of at once
    return error;
}
