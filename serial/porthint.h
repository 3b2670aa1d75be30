#pragma once

// What the serial layer knows about a port problem beyond its fixed error text, as kinds with
// their data: where a COM name's device path came from, why a device counts as absent, and the
// hint that goes beneath an error (the missing device, the busy port, the dialout group, ...).
// Nothing here is worded: each face says it in its own language (texts/messages.h).

#include "util/fileproblem.h"

#include <QString>

// Where a COM name's device path comes from.
// Default, [Devices] and Override are Linux's table; System is a port the system numbers itself
// (Windows).
enum class PortPathSource { Default, DevicesSection, Override, System };

// The mapping that gave a port its device path: the built-in default, a [Devices] line of the
// settings file, or a path given for this run (serload-cli's --port).
struct PortOrigin {
    PortPathSource source = PortPathSource::Default;
    QString portName; // "COM2"
    QString path;     // the device path the mapping gives

    bool operator==(const PortOrigin &) const = default;
};

// Why a port's device counts as absent (see portpresence.h).
struct PortAbsence {
    enum class Kind {
        None,
        Missing,      // nothing at the path
        LinkLoop,     // links that lead round in a loop
        DanglingLink, // a link whose chain ends at `detail`, which does not exist
        NotATerminal, // the path leads to something that is no terminal
        NoDriver,     // a device node that no driver stands behind
        NoUart,       // a serial-core line (`detail`: its tty name) without a UART
        OsError,      // the path could not be examined: `osError`
    };

    Kind kind = Kind::None;
    QString detail;
    int osError = 0;

    bool isNone() const { return kind == Kind::None; }
    bool operator==(const PortAbsence &) const = default;
};

// The advice beneath a port error: its cause, and what to do about it.
struct PortHint {
    enum class Kind {
        None,
        NoPermission,        // `path` may not be opened: the dialout group
        InUse,               // another program holds `path`
        NoDevice,            // nothing at `path`; `origin` says where the path came from
        NotASerialPort,      // `path` is no serial port; `origin` as above
        DeviceGone,          // the adapter was unplugged or reset during the upload
        StopBitsUnavailable, // 1.5 stop bits, which the serial drivers do not have
        BadCustomSpeed,      // CustomBaudRate=`speed` is no line speed
        PortAbsent,          // `path` is absent for the reason in `absence`
        SettingsFile,
        NoSuchPort, // `path` holds a port name outside COM1..highestComPort()        // the
                    // settings file could not be read or written: `file`
    };

    Kind kind = Kind::None;
    QString path;
    PortOrigin origin;
    qint64 speed = 0;
    PortAbsence absence;
    FileProblem file;

    bool isNone() const { return kind == Kind::None; }
    bool operator==(const PortHint &) const = default;

    static PortHint withPath(Kind kind, const QString &path, const PortOrigin &origin = {})
    {
        PortHint hint;
        hint.kind = kind;
        hint.path = path;
        hint.origin = origin;
        return hint;
    }
};
