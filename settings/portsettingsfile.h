#pragma once

// Settings.ini: the basic port settings (port, speed with the custom speed, stop bits, data
// bits, parity, flow-control mode) in section "ComPort", and the device behind each COM name in
// section "Devices". Other sections and keys of the file are kept as they are.

#include "settings/settingspath.h"

#include <QString>

class IniFile;
class PortNameTable;
class TComPort;

// Reads the stored settings into the port as one grouped change; a missing file, section or key
// leaves the setting as it is, an unrecognised value takes the setting's fallback. While the file
// does not exist its defaults file, if any, is read instead. The group is ended whatever happens.
// Raises EComPort 17 (no code) on failure, its hint naming the file and the cause; settings set
// before the failure stay set.
void LoadPortSettings(TComPort &port, const SettingsPath &where);

// Writes the stored settings, replacing the whole file atomically; the first save of a file with
// a defaults file starts from a copy of the defaults. Raises EComPort 16 (no code) on failure,
// its hint naming the file and the cause; the old file is then left exactly as it was. Never
// touches the port.
void SavePortSettings(const TComPort &port, const SettingsPath &where);

// Gives the table the [Devices] entries of the settings, replacing the ones it had. A missing or
// unreadable file leaves it none.
void LoadDevicesSection(PortNameTable &table, const IniFile &ini);
void LoadDevicesSection(PortNameTable &table, const SettingsPath &where);
