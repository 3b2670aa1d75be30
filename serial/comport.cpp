/*
 * Converts port settings to and from their texts and drives a serial device through TComPort. The
 * text lists double as the enum mapping, because a text's position is its enum value. Each setter
 * stores a changed value in the settings and passes it on through one function, which reaches the
 * device only while the port is open and no update is pending. Open, Close and Release keep the
 * connected flag in step with the device, and a failure surfaces as an exception.
 */
#include "serial/comport.h"

#include <array>
#include <cerrno>

namespace {

// Upper case of ASCII letters only: "ſ" or a dotless "ı" must not turn into a match.
QString asciiUpper(const QString &text)
{
    QString result = text;
    for (QChar &c : result) {
        const char16_t u = c.unicode();
        if (u >= u'a' && u <= u'z')
            c = QChar(char16_t(u - (u'a' - u'A')));
    }
    return result;
}

// Index of the first text equal to `text` (whole text, ASCII letters compared without case),
// or -1.
int indexOfText(const QStringList &texts, const QString &text)
{
    const QString wanted = asciiUpper(text);
    for (int i = 0; i < texts.size(); ++i) {
        if (asciiUpper(texts.at(i)) == wanted)
            return i;
    }
    return -1;
}

// The position found is cast straight to the enum, so a list must hold its texts in the order of
// the enumerators, counted from zero. Text that is not in the list yields the fallback instead of
// an error.
template <typename E> E parseEnum(const QStringList &texts, const QString &text, E fallback)
{
    const int index = indexOfText(texts, text);
    return index < 0 ? fallback : E(index);
}

} // namespace

bool IsOneOfTexts(const QStringList &texts, const QString &text)
{
    return indexOfText(texts, text) >= 0;
}

namespace {

// The way back from value to text; an index outside the list gives a null string.
QString enumText(const QStringList &texts, int index)
{
    return index >= 0 && index < texts.size() ? texts.at(index) : QString();
}

// Runs parallel to BaudRateTexts(): entry 7 is 9600 in both. A rate added to one must be added to
// the other at the same place. Entry 0 belongs to "Custom" and has no speed of its own.
constexpr std::array<int32_t, 16> kBaudValues = {0,     110,    300,    600,   1200,  2400,
                                                 4800,  9600,   14400,  19200, 38400, 56000,
                                                 57600, 115200, 128000, 256000};

} // namespace

const QStringList &BaudRateTexts()
{
    static const QStringList texts = {
        QStringLiteral("Custom"), QStringLiteral("110"),    QStringLiteral("300"),
        QStringLiteral("600"),    QStringLiteral("1200"),   QStringLiteral("2400"),
        QStringLiteral("4800"),   QStringLiteral("9600"),   QStringLiteral("14400"),
        QStringLiteral("19200"),  QStringLiteral("38400"),  QStringLiteral("56000"),
        QStringLiteral("57600"),  QStringLiteral("115200"), QStringLiteral("128000"),
        QStringLiteral("256000")};
    return texts;
}

const QStringList &DataBitsTexts()
{
    static const QStringList texts = {QStringLiteral("5"), QStringLiteral("6"), QStringLiteral("7"),
                                      QStringLiteral("8")};
    return texts;
}

const QStringList &StopBitsTexts()
{
    static const QStringList texts = {QStringLiteral("1"), QStringLiteral("1.5"),
                                      QStringLiteral("2")};
    return texts;
}

const QStringList &ParityTexts()
{
    static const QStringList texts = {QStringLiteral("None"), QStringLiteral("Odd"),
                                      QStringLiteral("Even"), QStringLiteral("Mark"),
                                      QStringLiteral("Space")};
    return texts;
}

const QStringList &FlowControlTexts()
{
    static const QStringList texts = {QStringLiteral("Hardware"), QStringLiteral("Software"),
                                      QStringLiteral("None"), QStringLiteral("Custom")};
    return texts;
}

QString BaudRateToStr(TBaudRate value)
{
    return enumText(BaudRateTexts(), value);
}
QString DataBitsToStr(TDataBits value)
{
    return enumText(DataBitsTexts(), value);
}
QString StopBitsToStr(TStopBits value)
{
    return enumText(StopBitsTexts(), value);
}
QString ParityToStr(TParityBits value)
{
    return enumText(ParityTexts(), value);
}
QString FlowControlToStr(TFlowControl value)
{
    return enumText(FlowControlTexts(), value);
}

// This and the parsers below never fail: unknown text reads as 9600 baud, 8 data bits, 1 stop bit
// and no parity. Unknown flow control reads as fcCustom, which TComFlowControl::setMode() takes as
// leave everything unchanged.
TBaudRate StrToBaudRate(const QString &text)
{
    return parseEnum(BaudRateTexts(), text, br9600);
}
TDataBits StrToDataBits(const QString &text)
{
    return parseEnum(DataBitsTexts(), text, dbEight);
}
TStopBits StrToStopBits(const QString &text)
{
    return parseEnum(StopBitsTexts(), text, sbOneStopBit);
}
TParityBits StrToParity(const QString &text)
{
    return parseEnum(ParityTexts(), text, prNone);
}
TFlowControl StrToFlowControl(const QString &text)
{
    return parseEnum(FlowControlTexts(), text, fcCustom);
}

int32_t BaudRateValue(TBaudRate value)
{
    return value < kBaudValues.size() ? kBaudValues[value] : 0;
}

// Reads "COM7", "com7", "7" and "+7" as 7 and "-7" as -7; the prefix is optional. Blanks are not
// trimmed, so one anywhere gives nothing, as do "COM" alone and a lone sign. The range is left to
// the caller to check.
std::optional<int> PortNameNumber(const QString &text)
{
    QStringView rest(text);
    if (asciiUpper(text.left(3)) == QLatin1String("COM"))
        rest = rest.mid(3);

    // Optional sign, then one or more decimal digits and nothing else. The value saturates just
    // above the highest port: any longer digit string is out of range anyway, and it cannot
    // overflow.
    qsizetype pos = 0;
    bool negative = false;
    if (pos < rest.size() && (rest[pos] == u'+' || rest[pos] == u'-')) {
        negative = rest[pos] == u'-';
        ++pos;
    }
    if (pos == rest.size())
        return std::nullopt;
    int value = 0;
    for (; pos < rest.size(); ++pos) {
        const char16_t c = rest[pos].unicode();
        if (c < u'0' || c > u'9')
            return std::nullopt;
        value = std::min(value * 10 + int(c - u'0'), highestComPort() + 1);
    }
    return negative ? -value : value;
}

// A number in range always comes back in the one form "COMn", so "com07" and "7" both become
// "COM7". Other text is kept, trimmed, where PortNamesFold() is false, and becomes "COM1" where it
// is true.
QString NormalizePortName(const QString &text)
{
    constexpr int kFallback = 1;
    const std::optional<int> number = PortNameNumber(text);
    if (number && *number >= 1 && *number <= highestComPort())
        return QStringLiteral("COM%1").arg(*number);
    if (!PortNamesFold())
        return text.trimmed();
    return QStringLiteral("COM%1").arg(kFallback);
}

// Stricter than PortNameNumber(): the prefix is required and no sign is accepted, though blanks
// around the name are. 0 means no valid port, which "COM0" gives as well.
int StrictPortNumber(const QString &text)
{
    const QString name = text.trimmed();
    if (asciiUpper(name.left(3)) != QLatin1String("COM") || name.size() == 3)
        return 0;
    int number = 0;
    for (qsizetype i = 3; i < name.size(); ++i) {
        const char16_t c = name.at(i).unicode();
        if (c < u'0' || c > u'9')
            return 0;
        number = number * 10 + int(c - u'0');
        // Checked after every digit, so a long run of digits is rejected before the number can
        // overflow.
        if (number > highestComPort())
            return 0;
    }
    return number;
}

// Derives the mode from the four fields. Only an exact match counts: hardware handshake with
// XonXoffIn also set is fcCustom.
TFlowControl TComFlowControl::mode() const
{
    if (ControlRTS == rtsHandshake && OutCTSFlow && !XonXoffIn && !XonXoffOut)
        return fcHardware;
    if (ControlRTS == rtsDisable && !OutCTSFlow && XonXoffIn && XonXoffOut)
        return fcSoftware;
    if (ControlRTS == rtsDisable && !OutCTSFlow && !XonXoffIn && !XonXoffOut)
        return fcNone;
    return fcCustom;
}

void TComFlowControl::setMode(TFlowControl mode)
{
    // Custom stands for any other combination, so there is nothing definite to set and the fields
    // stay.
    if (mode == fcCustom)
        return;
    ControlRTS = rtsDisable;
    OutCTSFlow = false;
    XonXoffIn = false;
    XonXoffOut = false;
    if (mode == fcHardware) {
        ControlRTS = rtsHandshake;
        OutCTSFlow = true;
    } else if (mode == fcSoftware) {
        XonXoffIn = true;
        XonXoffOut = true;
    }
}

// The speed in baud for either case: CustomBaudRate counts only while BaudRate is brCustom, and is
// ignored otherwise.
int32_t ComPortSettings::lineSpeed() const
{
    return BaudRate == brCustom ? CustomBaudRate : BaudRateValue(BaudRate);
}

// Takes ownership of the device. A null one is accepted: settings can still be stored and read,
// and only Open() throws.
TComPort::TComPort(QObject *parent, std::unique_ptr<SerialDevice> device)
    : QObject(parent), m_device(std::move(device))
{
}

TComPort::~TComPort()
{
    if (!m_connected)
        return;
    // An exception leaving a destructor would end the program. When the device's close throws,
    // m_connected is still true, so Release() does not return early.
    try {
        Close();
    } catch (...) {
        // Nothing can be reported from a destructor; the port is let go all the same.
        Release();
    }
}

void TComPort::setPort(const QString &name)
{
    const QString normalized = NormalizePortName(name);
    // Compared after normalizing, so another spelling of the same port does not close and reopen
    // it.
    if (normalized == m_settings.Port)
        return;
    if (!m_connected) {
        m_settings.Port = normalized;
        return;
    }
    // Closing first: if the port refuses to close, it stays open under the name it has.
    Close();
    // Open() reads the name from the settings, so it must be stored first. If Open() throws, the
    // port is left closed under the new name.
    m_settings.Port = normalized;
    Open();
}

void TComPort::setBaudRate(TBaudRate value)
{
    if (value == m_settings.BaudRate)
        return;
    // Stored before applying, since the device is handed the whole settings record and not the
    // single value. The setters below follow the same pattern: an equal value returns early and
    // causes no device call.
    m_settings.BaudRate = value;
    applyChange(ApplyLine);
}

void TComPort::setCustomBaudRate(int32_t value)
{
    if (value == m_settings.CustomBaudRate)
        return;
    m_settings.CustomBaudRate = value;
    applyChange(ApplyLine);
}

void TComPort::setDataBits(TDataBits value)
{
    if (value == m_settings.DataBits)
        return;
    m_settings.DataBits = value;
    applyChange(ApplyLine);
}

void TComPort::setStopBits(TStopBits value)
{
    if (value == m_settings.StopBits)
        return;
    m_settings.StopBits = value;
    applyChange(ApplyLine);
}

void TComPort::setParity(const TComParity &value)
{
    if (value == m_settings.Parity)
        return;
    m_settings.Parity = value;
    applyChange(ApplyLine);
}

void TComPort::setParityBits(TParityBits value)
{
    // Changes one field of a copy and hands it to setParity(), which compares and applies; writing
    // to m_settings directly would make the two look equal and skip the device.
    TComParity parity = m_settings.Parity;
    parity.Bits = value;
    setParity(parity);
}

void TComPort::setFlowControl(const TComFlowControl &value)
{
    if (value == m_settings.FlowControl)
        return;
    m_settings.FlowControl = value;
    applyChange(ApplyLine);
}

void TComPort::setFlowControlMode(TFlowControl mode)
{
    TComFlowControl flow = m_settings.FlowControl;
    flow.setMode(mode);
    setFlowControl(flow);
}

void TComPort::setDiscardNull(bool value)
{
    if (value == m_settings.DiscardNull)
        return;
    m_settings.DiscardNull = value;
    applyChange(ApplyLine);
}

void TComPort::setEventChar(char value)
{
    if (value == m_settings.EventChar)
        return;
    m_settings.EventChar = value;
    applyChange(ApplyLine);
}

void TComPort::setBuffer(const TComBuffer &value)
{
    if (value == m_settings.Buffer)
        return;
    m_settings.Buffer = value;
    applyChange(ApplyBuffers);
}

void TComPort::setTimeouts(const TComTimeouts &value)
{
    if (value == m_settings.Timeouts)
        return;
    m_settings.Timeouts = value;
    applyChange(ApplyTimeouts);
}

// Calls nest: while the count is above zero, setters only store their values, and the outermost
// EndUpdate() applies them in one go.
void TComPort::BeginUpdate()
{
    ++m_updateCount;
}

void TComPort::EndUpdate()
{
    if (m_updateCount > 0)
        --m_updateCount;
    // The setters do not note what they changed, so all three parts are applied. Inside an outer
    // update, or on a closed port, applyChange() does nothing.
    applyChange(ApplyAll);
}

void TComPort::Open()
{
    if (m_connected)
        return;
    if (!m_device)
        throw EComPort(CError_OpenFailed, ENODEV);
    m_device->open(m_settings.Port);
    // Opened in the middle of an update, the port gets no settings yet; the EndUpdate() that
    // brings the count to zero applies them.
    if (m_updateCount == 0) {
        try {
            m_device->applyBuffers(m_settings);
            m_device->applyLine(m_settings);
            m_device->applyTimeouts(m_settings);
        } catch (...) {
            // A port that cannot take its settings is no use open; the first error is the one
            // the caller hears about, and the handle goes before it does.
            m_device->release();
            throw;
        }
    }
    // Set last, so that a failed open or a refused setting leaves the object unconnected and
    // Open() can be tried again.
    m_connected = true;
}

void TComPort::Close()
{
    if (!m_connected)
        return;
    m_device->close(); // EComPort 5 leaves the port open
    m_connected = false;
}

// Lets the handle go through the device's release() rather than its close(); the destructor uses
// it when Close() has thrown.
void TComPort::Release()
{
    if (!m_connected)
        return;
    m_device->release();
    m_connected = false;
}

// `parts` is a set of bits, so one call can cover several groups; they go to the device in the
// same order as in Open(). An exception from one group skips those after it and passes to the
// caller.
void TComPort::applyChange(int parts)
{
    if (!m_connected || m_updateCount > 0)
        return;
    if (parts & ApplyBuffers)
        m_device->applyBuffers(m_settings);
    if (parts & ApplyLine)
        m_device->applyLine(m_settings);
    if (parts & ApplyTimeouts)
        m_device->applyTimeouts(m_settings);
}
