#include "settings/portsettingsfile.h"

#include "serial/comport.h"
#include "serial/portnames.h"
#include "settings/inifile.h"

#include <optional>

namespace {

using Reason = SettingsWarning::Reason;

const QString kSection = QStringLiteral("ComPort");
const QString kDevicesSection = QStringLiteral("Devices");
constexpr int32_t kDefaultCustomBaudRate = 9600;

// Decimal with an optional sign, 32-bit; anything else gives nothing.
std::optional<int32_t> toInt32(const QString &text)
{
    // QString::toInt() stops at a NUL and takes "96<NUL>00" for 96.
    if (text.contains(QChar(0)))
        return std::nullopt;
    bool ok = false;
    const int32_t value = text.toInt(&ok, 10);
    return ok ? std::optional<int32_t>(value) : std::nullopt;
}

std::optional<Reason> portNameProblem(const QString &text)
{
    const std::optional<int> number = PortNameNumber(text);
    if (!number)
        return Reason::NotAPortName;
    if (*number < 1 || *number > highestComPort())
        return Reason::NoSuchPort;
    return std::nullopt;
}

void readInto(TComPort &port, const IniFile &ini, QList<SettingsWarning> *warnings)
{
    const ComPortSettings &s = port.settings();
    // A missing key leaves its setting as it is (as reading it with the current value's text as
    // the default would).
    auto read = [&](const char *key) { return ini.value(kSection, QString::fromLatin1(key)); };
    auto warn = [&](Reason reason, const char *key, const QString &value, const QString &used) {
        if (warnings)
            warnings->append({reason, kSection, QString::fromLatin1(key), value, used});
    };

    if (const std::optional<QString> text = read("Port")) {
        port.setPort(NormalizePortName(*text));
        if (const std::optional<Reason> problem = portNameProblem(*text))
            warn(*problem, "Port", *text, s.Port);
    }
    if (const std::optional<QString> text = read("BaudRate")) {
        port.setBaudRate(StrToBaudRate(*text));
        if (!IsOneOfTexts(BaudRateTexts(), *text)) {
            const bool speed = toInt32(*text).value_or(0) > 0;
            warn(speed ? Reason::NotAStandardSpeed : Reason::UnknownText, "BaudRate", *text,
                 BaudRateToStr(s.BaudRate));
        }
    }
    if (s.BaudRate == brCustom) {
        // The default is 9600, not the current custom speed.
        const std::optional<QString> text = read("CustomBaudRate");
        const std::optional<int32_t> speed = text ? toInt32(*text) : std::nullopt;
        port.setCustomBaudRate(speed.value_or(kDefaultCustomBaudRate));
        if (text && !speed)
            warn(Reason::NotANumber, "CustomBaudRate", *text, QString::number(s.CustomBaudRate));
    }
    if (const std::optional<QString> text = read("StopBits")) {
        port.setStopBits(StrToStopBits(*text));
        if (!IsOneOfTexts(StopBitsTexts(), *text))
            warn(Reason::UnknownText, "StopBits", *text, StopBitsToStr(s.StopBits));
        else if (!StopBitsAvailable(s.StopBits))
            warn(Reason::StopBitsUnavailable, "StopBits", *text, StopBitsToStr(s.StopBits));
    }
    if (const std::optional<QString> text = read("DataBits")) {
        port.setDataBits(StrToDataBits(*text));
        if (!IsOneOfTexts(DataBitsTexts(), *text))
            warn(Reason::UnknownText, "DataBits", *text, DataBitsToStr(s.DataBits));
    }
    if (const std::optional<QString> text = read("Parity")) {
        port.setParityBits(StrToParity(*text));
        if (!IsOneOfTexts(ParityTexts(), *text))
            warn(Reason::UnknownText, "Parity", *text, ParityToStr(s.Parity.Bits));
    }
    if (const std::optional<QString> text = read("FlowControl")) {
        // An unknown mode is fcCustom, which leaves the switches as they are.
        port.setFlowControlMode(StrToFlowControl(*text));
        if (!IsOneOfTexts(FlowControlTexts(), *text))
            warn(Reason::UnknownText, "FlowControl", *text, FlowControlToStr(s.FlowControl.mode()));
    }
}

// The hint beneath error 16 or 17: which file and why; none when the cause is not the file's.
PortHint fileHint(const FileProblem &cause)
{
    PortHint hint;
    if (!cause.isNone()) {
        hint.kind = PortHint::Kind::SettingsFile;
        hint.file = cause;
    }
    return hint;
}

} // namespace

QString printableSettingsText(const QString &text)
{
    QString shown;
    shown.reserve(text.size());
    for (const QChar c : text) {
        switch (c.unicode()) {
        case 0:
            shown += u"\\0";
            break;
        case u'\t':
            shown += u"\\t";
            break;
        case u'\r':
            shown += u"\\r";
            break;
        case u'\n':
            shown += u"\\n";
            break;
        case u'\\':
            shown += u"\\\\";
            break;
        default:
            if (c.category() == QChar::Other_Control)
                shown += QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QChar(u'0'));
            else
                shown += c;
        }
    }
    return shown;
}

void ReadPortSettingsFile(IniFile &ini, const SettingsPath &where)
{
    if (!loadSettingsFile(ini, where))
        throw EComPort(CError_LoadFailed, -1, fileHint(ini.problem()));
}

void LoadPortSettings(TComPort &port, const IniFile &ini, QList<SettingsWarning> *warnings,
                      PortNameTable *devices)
{
    bool failed = false;
    port.BeginUpdate();
    try {
        readInto(port, ini, warnings);
    } catch (...) {
        failed = true;
    }
    try {
        port.EndUpdate();
    } catch (...) {
        failed = true;
    }
    // Error 17 stands for every cause, a port that would not reopen under the name read among
    // them; only a file that cannot be read has a hint (ReadPortSettingsFile).
    if (failed)
        throw EComPort(CError_LoadFailed, -1);
    if (devices) {
        const QList<SettingsWarning> found = LoadDevicesSection(*devices, ini);
        if (warnings)
            *warnings += found;
    }
}

void LoadPortSettings(TComPort &port, const SettingsPath &where, QList<SettingsWarning> *warnings,
                      PortNameTable *devices)
{
    IniFile ini;
    ReadPortSettingsFile(ini, where);
    LoadPortSettings(port, ini, warnings, devices);
}

void SavePortSettings(const TComPort &port, const SettingsPath &where,
                      const std::optional<DevicesLineChange> &devices,
                      const std::optional<ComPortSettings> &changedFrom)
{
    const ComPortSettings &s = port.settings();
    FileProblem cause;
    try {
        // The file is read first so that the lines serload does not own survive the save; the
        // first save of an installed program's file copies its defaults whole.
        IniFile ini;
        bool ok = ini.load(where.path);
        const bool fileExists = ok && !ini.wasMissing();
        if (ok && !fileExists && !where.defaultsPath.isEmpty())
            ok = ini.load(where.defaultsPath);
        if (!ok)
            cause = ini.problem();
        const QByteArray before = ini.contents();
        // A new file gets every key, so that it shows the user what can be set; otherwise only
        // what the user changed is written over what the file holds now.
        const bool everyKey = !changedFrom || (ok && ini.wasMissing());
        auto write = [&](const char *key, const QString &value, const QString &old) {
            if (everyKey || value != old)
                ok = ok && ini.writeString(kSection, QString::fromLatin1(key), value);
        };
        const ComPortSettings &o = changedFrom ? *changedFrom : s;
        write("Port", s.Port, o.Port);
        write("BaudRate", BaudRateToStr(s.BaudRate), BaudRateToStr(o.BaudRate));
        if (s.BaudRate == brCustom) {
            const bool wasCustom = o.BaudRate == brCustom;
            write("CustomBaudRate", QString::number(s.CustomBaudRate),
                  wasCustom ? QString::number(o.CustomBaudRate) : QString());
        }
        write("StopBits", StopBitsToStr(s.StopBits), StopBitsToStr(o.StopBits));
        write("DataBits", DataBitsToStr(s.DataBits), DataBitsToStr(o.DataBits));
        write("Parity", ParityToStr(s.Parity.Bits), ParityToStr(o.Parity.Bits));
        write("FlowControl", FlowControlToStr(s.FlowControl.mode()),
              FlowControlToStr(o.FlowControl.mode()));
        if (ok && devices)
            ok = applyDevicesLineChange(ini, *devices);
        if (ok) {
            if (fileExists && ini.contents() == before)
                return; // nothing to change: the file is not even touched
            if (ini.save(where.path))
                return;
            cause = ini.problem();
        }
    } catch (...) {
    }
    throw EComPort(CError_StoreFailed, -1, fileHint(cause));
}

bool applyDevicesLineChange(IniFile &ini, const DevicesLineChange &change)
{
    // A ';' line, so that the loader skips it; the words tell the user why it is there.
    const QString kept = QStringLiteral("; kept by serload: ");
    if (!change.devicePath.isEmpty())
        return ini.writeStringKeepingOld(kDevicesSection, change.portName, change.devicePath, kept);
    if (!ini.restoreKeptLine(kDevicesSection, change.portName, kept))
        ini.removeKey(kDevicesSection, change.portName); // none there is no error
    return true;
}

QList<SettingsWarning> LoadDevicesSection(PortNameTable &table, const IniFile &ini)
{
    const QList<QPair<QString, QString>> leftOut =
        table.setFileEntries(ini.sectionValues(kDevicesSection));
    QList<SettingsWarning> warnings;
    for (const auto &[key, value] : leftOut) {
        if (StrictPortNumber(key) == 0) {
            warnings.append({Reason::NotAPortKey, kDevicesSection, key, value, {}});
            continue;
        }
        Reason reason = Reason::RelativeDevicePath;
        if (value.isEmpty())
            reason = Reason::EmptyDevicePath;
        else if (hasControlChar(value))
            reason = Reason::ControlInDevicePath;
        warnings.append({reason, kDevicesSection, key, value, table.devicePath(key)});
    }
    return warnings;
}

QList<SettingsWarning> LoadDevicesSection(PortNameTable &table, const SettingsPath &where)
{
    IniFile ini;
    if (!loadSettingsFile(ini, where)) {
        table.setFileEntries({});
        return {};
    }
    return LoadDevicesSection(table, ini);
}
