#pragma once

// Whether a port's device is there: its path exists and leads, links resolved, to a terminal with
// a driver behind it. Decided from the file system and sysfs alone, without opening the device,
// so that asking never disturbs an upload running on it:
// - a link that leads nowhere (an unplugged adapter's [Devices] or by-id link) is absent;
// - a character device is a terminal when sysfs files it under the tty class; a serial-core port
//   whose type is PORT_UNKNOWN (a ttyS node without a UART) is absent;
// - a node that sysfs does not know is absent (a leftover of a static /dev), except a
//   pseudo-terminal slave, which is present while it exists;
// - without sysfs at all there is nothing to ask, and a character device counts as present.
// Readiness is another matter: whether the device can be opened now (permissions, another program
// holding it) only an open tells.

#include "serial/porthint.h"
#include "serial/uniquefd_unix.h"

#include <QString>

inline constexpr const char *kSysRoot = "/sys";

struct PortPresence {
    bool present = false;
    // The device node the path leads to, links resolved; empty when it leads nowhere.
    QString device;
    // For an absent port: an errno that says why (ENOENT: nothing there, or a link leading
    // nowhere; ENOTTY: not a terminal; ENODEV: no driver or no UART behind the node; ELOOP) and
    // its kind, naming what was found (the end of a link chain that leads nowhere).
    int code = 0;
    PortAbsence absence;
};

// The presence of the device at `path`; `sysRoot` stands for /sys (tests point it elsewhere).
PortPresence probePresence(const QString &path,
                           const QString &sysRoot = QString::fromLatin1(kSysRoot));

// Where a chain of links at `path` ends (or breaks off): the first path along it that is no link;
// `path` itself when it is none.
QString linkChainEnd(const QString &path);

// The first step of opening a port for an upload: a descriptor of its own, read and write,
// without becoming the controlling terminal, and an exclusive lock that another serload or
// serload-cli respects. An invalid descriptor on failure, `error` then holding the errno of the
// open or of the lock (EACCES: no permission yet; EBUSY or EWOULDBLOCK: held by another program).
UniqueFd openPortLocked(const QString &path, int &error);

// Opens `path` as an upload does, without changing its settings, and lets go of it at once:
// 0 when it could be opened and locked, otherwise the errno, as openPortLocked().
int tryOpenPort(const QString &path);
