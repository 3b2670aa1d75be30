#pragma once

// Settings.ini: the basic port settings (port, speed with the custom speed, stop bits, data
// bits, parity, flow-control mode) in section "ComPort", and the device behind each COM name in
// section "Devices". Other sections and keys of the file are kept as they are.

#include "serial/comport.h"
#include "settings/settingspath.h"

#include <QList>
#include <QString>
#include <optional>

class IniFile;
class PortNameTable;
class TComPort;

// A value of the file that cannot be used as it stands, and what is used in its place. Loading
// goes on with the fallback; the user is told, so that a typing error does not pass unnoticed.
struct SettingsWarning {
    enum class Reason {
        NotAPortName,        // Port= that is no COM name: a word, a device path
        NoSuchPort,          // Port= COM0, COM17: beyond COM1..highestComPort()
        UnknownText,         // none of the setting's texts (StopBits=3, Parity=O)
        NotAStandardSpeed,   // BaudRate= a number that is no listed speed (BaudRate=250000)
        NotANumber,          // CustomBaudRate= that is no 32-bit whole number
        StopBitsUnavailable, // StopBits=1.5 where the serial drivers have none; kept as it is
        RelativeDevicePath,  // [Devices] COMn= a path that is not absolute
        NotAPortKey,         // [Devices] a key that names no COM port
        EmptyDevicePath,     // [Devices] COMn= with no path after it
        ControlInDevicePath, // [Devices] COMn= a path with a control byte (a NUL, a TAB, ESC)
    };

    Reason reason = Reason::UnknownText;
    QString section; // "ComPort" or "Devices"
    QString key;     // as the setting is named ("BaudRate"), or the [Devices] key as written
    QString value;   // as written
    QString used;    // what is used instead (the value itself when it is kept); empty: nothing

    bool operator==(const SettingsWarning &) const = default;
};

// `text` as a line the user reads: control characters escaped ("\0" for NUL, "\t", "\r", "\n",
// "\x1b" for the others, DEL and U+0080..U+009F included) and a backslash doubled, so that the
// line is neither cut short nor taken over by the terminal, and stands for one text only. For
// keys and values of the file in a warning, in the CLI and the window alike.
QString printableSettingsText(const QString &text);

// Reads the stored settings into the port as one grouped change; a missing file, section or key
// leaves the setting as it is, an unrecognised value takes the setting's fallback and, when
// `warnings` is given, adds a warning there. While the file does not exist its defaults file, if
// any, is read instead. The group is ended whatever happens. Raises EComPort 17 (no code) on
// failure, its hint naming the file and the cause; settings set before the failure stay set.
// With `devices`, a load that succeeds also gives that table the [Devices] entries of the same
// reading of the file (as LoadDevicesSection), their warnings after the port's.
void LoadPortSettings(TComPort &port, const SettingsPath &where,
                      QList<SettingsWarning> *warnings = nullptr, PortNameTable *devices = nullptr);
// The same in two steps, for a caller that keeps what it read: the reading, which raises EComPort
// 17 (no code) with the hint when the file cannot be read, and the loading of what was read.
void ReadPortSettingsFile(IniFile &ini, const SettingsPath &where);
void LoadPortSettings(TComPort &port, const IniFile &ini,
                      QList<SettingsWarning> *warnings = nullptr, PortNameTable *devices = nullptr);

// One line of [Devices] to write along with the port settings: `portName`=`devicePath`, or, with
// an empty path, the removal of the port name's line. serload writes no other [Devices] line.
struct DevicesLineChange {
    QString portName;
    QString devicePath;
};

// Makes the change in the [Devices] section of `ini`. A line the change replaces with another
// path stays as a comment right above the new one ("; kept by serload: COM2=/dev/ttyUSB5"), once:
// a rebind keeps the comment that is there. Unbinding puts the kept line back in its place, or,
// with none kept, removes the port's lines. False, with nothing changed, for a path that cannot
// be stored on one line.
bool applyDevicesLineChange(IniFile &ini, const DevicesLineChange &change);

// Writes the stored settings, replacing the whole file atomically; the first save of a file with
// a defaults file starts from a copy of the defaults. With `changedFrom`, the file as it is now
// keeps every key whose setting is the same in the port as there (the user changed only the
// others), so that what another window or the user's editor wrote meanwhile stays; a file that
// does not exist yet (nor its defaults) still gets every key. With `devices`, that one [Devices]
// line is set or removed in the same save (as applyDevicesLineChange: a line of the user's that a
// binding replaces stays as a comment above it, and comes back when the binding goes); every
// other line of the section, comments included, stays. A save that would change no byte writes
// nothing. Raises EComPort 16 (no code) on failure, its hint naming the file and the cause; the old
// file is then left exactly as it was. Never touches the port.
void SavePortSettings(const TComPort &port, const SettingsPath &where,
                      const std::optional<DevicesLineChange> &devices = std::nullopt,
                      const std::optional<ComPortSettings> &changedFrom = std::nullopt);

// Gives the table the [Devices] entries of the settings, replacing the ones it had. A missing or
// unreadable file leaves it none. Entries the table cannot take are returned as warnings.
QList<SettingsWarning> LoadDevicesSection(PortNameTable &table, const IniFile &ini);
QList<SettingsWarning> LoadDevicesSection(PortNameTable &table, const SettingsPath &where);
