#include "settings/portsettingsfile.h"

#include "serial/comport.h"
#include "serial/portnames.h"
#include "settings/inifile.h"

namespace {

const QString kSection = QStringLiteral("ComPort");
constexpr int32_t kDefaultCustomBaudRate = 9600;

// Decimal with an optional sign, 32-bit; anything else gives the default.
int32_t toInt32(const QString &text, int32_t defaultValue)
{
    bool ok = false;
    const int32_t value = text.toInt(&ok, 10);
    return ok ? value : defaultValue;
}

void readInto(TComPort &port, const IniFile &ini)
{
    const ComPortSettings &s = port.settings();
    auto read = [&](const char *key, const QString &current) {
        return ini.readString(kSection, QString::fromLatin1(key), current);
    };

    port.setPort(NormalizePortName(read("Port", s.Port)));
    port.setBaudRate(StrToBaudRate(read("BaudRate", BaudRateToStr(s.BaudRate))));
    if (s.BaudRate == brCustom) {
        // The default is 9600, not the current custom speed.
        const QString text = read("CustomBaudRate", QString::number(kDefaultCustomBaudRate));
        port.setCustomBaudRate(toInt32(text, kDefaultCustomBaudRate));
    }
    port.setStopBits(StrToStopBits(read("StopBits", StopBitsToStr(s.StopBits))));
    port.setDataBits(StrToDataBits(read("DataBits", DataBitsToStr(s.DataBits))));
    port.setParityBits(StrToParity(read("Parity", ParityToStr(s.Parity.Bits))));
    port.setFlowControlMode(
        StrToFlowControl(read("FlowControl", FlowControlToStr(s.FlowControl.mode()))));
}

// The hint beneath error 16 or 17: which file and why, as a sentence; none when the cause is
// not the file's.
QString fileHint(const QString &cause)
{
    return cause.isEmpty() ? cause : cause + u'.';
}

} // namespace

void LoadPortSettings(TComPort &port, const SettingsPath &where)
{
    QString cause;
    bool failed = false;
    port.BeginUpdate();
    try {
        IniFile ini;
        if (!loadSettingsFile(ini, where)) {
            failed = true;
            cause = ini.errorString();
        } else {
            readInto(port, ini);
        }
    } catch (...) {
        failed = true;
    }
    try {
        port.EndUpdate();
    } catch (...) {
        failed = true;
    }
    // Error 17 stands for every cause (a port that would not reopen under the name read among
    // them); where the file is the cause, the hint says which and why.
    if (failed)
        throw EComPort(CError_LoadFailed, -1, fileHint(cause));
}

void SavePortSettings(const TComPort &port, const SettingsPath &where)
{
    const ComPortSettings &s = port.settings();
    QString cause;
    try {
        // The file is read first so that the lines serload does not own survive the save; the
        // first save of an installed program's file copies its defaults whole.
        IniFile ini;
        bool ok = loadSettingsFile(ini, where);
        if (!ok)
            cause = ini.errorString();
        auto write = [&](const char *key, const QString &value) {
            ok = ok && ini.writeString(kSection, QString::fromLatin1(key), value);
        };
        write("Port", s.Port);
        write("BaudRate", BaudRateToStr(s.BaudRate));
        if (s.BaudRate == brCustom)
            write("CustomBaudRate", QString::number(s.CustomBaudRate));
        write("StopBits", StopBitsToStr(s.StopBits));
        write("DataBits", DataBitsToStr(s.DataBits));
        write("Parity", ParityToStr(s.Parity.Bits));
        write("FlowControl", FlowControlToStr(s.FlowControl.mode()));
        if (ok) {
            if (ini.save(where.path))
                return;
            cause = ini.errorString();
        }
    } catch (...) {
    }
    throw EComPort(CError_StoreFailed, -1, fileHint(cause));
}

void LoadDevicesSection(PortNameTable &table, const IniFile &ini)
{
    table.setFileEntries(ini.sectionValues(QStringLiteral("Devices")));
}

void LoadDevicesSection(PortNameTable &table, const SettingsPath &where)
{
    IniFile ini;
    if (!loadSettingsFile(ini, where)) {
        table.setFileEntries({});
        return;
    }
    LoadDevicesSection(table, ini);
}
