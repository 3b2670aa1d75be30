#pragma once

// Settings.ini: the basic port settings (port, speed with the custom speed, stop bits, data
// bits, parity, flow-control mode) in section "ComPort", and the device behind each COM name in
// section "Devices". Other sections and keys of the file are kept as they are.

#include <QString>

class IniFile;
class PortNameTable;
class TComPort;

// Reads the stored settings into the port as one grouped change; a missing file, section or key
// leaves the setting as it is, an unrecognised value takes the setting's fallback. The group is
// ended whatever happens. Raises EComPort 17 (no code) on failure, its hint naming the file and
// the cause; settings set before the failure stay set.
void LoadPortSettings(TComPort &port, const QString &path);

// Writes the stored settings, replacing the whole file atomically. Raises EComPort 16 (no code)
// on failure, its hint naming the file and the cause; the old file is then left exactly as it
// was. Never touches the port.
void SavePortSettings(const TComPort &port, const QString &path);

// Gives the table the [Devices] entries of the settings, replacing the ones it had. A missing or
// unreadable file leaves it none.
void LoadDevicesSection(PortNameTable &table, const IniFile &ini);
void LoadDevicesSection(PortNameTable &table, const QString &path);
