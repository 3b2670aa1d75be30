#pragma once

// The serial port object the tool talks to the device through: its settings with their start
// values and texts, the port-name rule, the flow-control mode read from and written into its
// switches, grouped changes, and opening / closing through a SerialDevice.

#include "serial/ecomport.h"
#include "serial/serialstream.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <memory>
#include <optional>

enum TBaudRate : uint8_t {
    brCustom,
    br110,
    br300,
    br600,
    br1200,
    br2400,
    br4800,
    br9600,
    br14400,
    br19200,
    br38400,
    br56000,
    br57600,
    br115200,
    br128000,
    br256000
};
enum TDataBits : uint8_t { dbFive, dbSix, dbSeven, dbEight };
enum TStopBits : uint8_t { sbOneStopBit, sbOne5StopBits, sbTwoStopBits };
enum TParityBits : uint8_t { prNone, prOdd, prEven, prMark, prSpace };
enum TFlowControl : uint8_t { fcHardware, fcSoftware, fcNone, fcCustom };
enum TDTRFlowControl : uint8_t { dtrDisable, dtrEnable, dtrHandshake };
enum TRTSFlowControl : uint8_t { rtsDisable, rtsEnable, rtsHandshake, rtsToggle };
enum TSyncMethod : uint8_t { smThreadSync, smWindowSync, smNone };
enum TComEvent : uint8_t {
    evRxChar,
    evTxEmpty,
    evRxFlag,
    evRing,
    evBreak,
    evCTS,
    evDSR,
    evError,
    evRLSD,
    evRx80Full
};
using TComEvents = uint16_t; // bit (1 << TComEvent)
inline constexpr TComEvents kAllComEvents = 0x3FF;

// Texts of the enumerations, in the enumerations' order (the setup dialog lists them so).
const QStringList &BaudRateTexts();
const QStringList &DataBitsTexts();
const QStringList &StopBitsTexts();
const QStringList &ParityTexts();
const QStringList &FlowControlTexts();

QString BaudRateToStr(TBaudRate value);
QString DataBitsToStr(TDataBits value);
QString StopBitsToStr(TStopBits value);
QString ParityToStr(TParityBits value);
QString FlowControlToStr(TFlowControl value);

// Whole-text, ASCII-case-insensitive match; without a match the type's fallback
// (br9600, dbEight, sbOneStopBit, prNone, fcCustom).
TBaudRate StrToBaudRate(const QString &text);
TDataBits StrToDataBits(const QString &text);
TStopBits StrToStopBits(const QString &text);
TParityBits StrToParity(const QString &text);
TFlowControl StrToFlowControl(const QString &text);
// Whether `text` is one of `texts` by that same match, rather than a text that takes the fallback.
bool IsOneOfTexts(const QStringList &texts, const QString &text);

// Bits per second of a speed; 0 for brCustom (CustomBaudRate gives it then).
int32_t BaudRateValue(TBaudRate value);

// Whether this platform's serial drivers can put `value` on the line (comport_<platform>.cpp).
// Linux ones have no 1.5 stop bits: termios knows one or two.
bool StopBitsAvailable(TStopBits value);

// Port names go from COM1 to this number (comport_<platform>.cpp): 16 on Linux, where the names
// are our own, 256 on Windows, which numbers the ports itself.
int highestComPort();

// Whether a name outside COM1..highestComPort() becomes COM1 (comport_<platform>.cpp). Linux's
// names are our own and fold as they always did; Windows gives adapters numbers of its own, and a
// COM23 folded to COM1 would send a map to another device, so there a bad name is kept and refused
// when the port is opened.
bool PortNamesFold();

// "COM" followed by 1..highestComPort(), any case, as "COMn"; anything else becomes "COM1" where
// names fold, and is kept as written (blanks around it dropped) where they do not.
QString NormalizePortName(const QString &text);

// The number the port name rule reads from a text ("COM" in any case dropped, then an optional
// sign and decimal digits), before the range check: "com007" gives 7, "COM17" 17 (values beyond
// the highest port are capped just above it), and no number at all ("COMX", "/dev/ttyUSB0")
// gives nothing.
std::optional<int> PortNameNumber(const QString &text);

// n for "COMn" with n in 1..16 (any letter case, blanks around it ignored), 0 for anything else.
// Nothing falls back here: "COMX" or "COM17" names no port at all.
int StrictPortNumber(const QString &text);

struct TComParity {
    TParityBits Bits = prNone;
    bool Check = false;
    bool Replace = false;
    char ReplaceChar = 0;
    bool operator==(const TComParity &) const = default;
};

struct TComFlowControl {
    bool OutCTSFlow = false;
    bool OutDSRFlow = false;
    TDTRFlowControl ControlDTR = dtrDisable;
    TRTSFlowControl ControlRTS = rtsDisable;
    bool XonXoffOut = false;
    bool XonXoffIn = false;
    bool DSRSensitivity = false;
    bool TxContinueOnXoff = false;
    char XonChar = 17;
    char XoffChar = 19;

    // The mode the four switches ControlRTS, OutCTSFlow, XonXoffIn and XonXoffOut stand for.
    TFlowControl mode() const;
    // Writes a mode into the four switches; fcCustom leaves them as they are.
    void setMode(TFlowControl mode);
    bool operator==(const TComFlowControl &) const = default;
};

struct TComBuffer {
    int32_t InputSize = 1024;
    int32_t OutputSize = 1024;
    bool operator==(const TComBuffer &) const = default;
};

struct TComTimeouts {
    int32_t ReadInterval = -1;
    int32_t ReadTotalMultiplier = 0;
    int32_t ReadTotalConstant = 0;
    int32_t WriteTotalMultiplier = 100;
    int32_t WriteTotalConstant = 1000;

    // Longest time a write of `bytes` bytes may take, in milliseconds.
    int64_t writeLimitMs(int64_t bytes) const
    {
        return int64_t(WriteTotalMultiplier) * bytes + WriteTotalConstant;
    }
    bool operator==(const TComTimeouts &) const = default;
};

// Every setting of the port, with its start value.
struct ComPortSettings {
    QString Port = QStringLiteral("COM1");
    TBaudRate BaudRate = br9600;
    int32_t CustomBaudRate = 9600;
    TDataBits DataBits = dbEight;
    TStopBits StopBits = sbOneStopBit;
    TComParity Parity;
    TComFlowControl FlowControl;
    bool DiscardNull = false;
    char EventChar = 0;
    TComBuffer Buffer;
    TComTimeouts Timeouts;
    TComEvents Events = kAllComEvents;
    TSyncMethod SyncMethod = smThreadSync;

    // The line speed in bits per second: the speed's own value, or CustomBaudRate for brCustom.
    int32_t lineSpeed() const;

    bool operator==(const ComPortSettings &) const = default;
};

// What actually opens the device and applies settings to it, and what the upload link needs of
// the open device for its transfers. The real one works on the operating system's serial driver;
// tests give a fake.
class SerialDevice {
public:
    virtual ~SerialDevice() = default;
    virtual void open(const QString &portName) = 0;                  // EComPort 1
    virtual void applyBuffers(const ComPortSettings &settings) = 0;  // EComPort 9
    virtual void applyLine(const ComPortSettings &settings) = 0;     // EComPort 7
    virtual void applyTimeouts(const ComPortSettings &settings) = 0; // EComPort 8
    virtual void close() = 0;                                        // EComPort 5
    // Lets go of the port whatever it takes, after a close() that was refused or when its owner
    // goes: nothing is discarded that could fail first, nothing is raised.
    virtual void release() noexcept
    {
        try {
            close();
        } catch (...) {
        }
    }

    // The transfer side, valid between open() and close(). The same object serves every session,
    // so connections made to it outlive a reopen.
    virtual SerialStream &stream() = 0;
    // Bytes the driver still holds for sending (not counted by stream().bytesToWrite()); 0 when
    // it cannot say.
    virtual qint64 queuedOutput() const = 0;
    // False where written bytes take no time on a line (a pseudo-terminal): there the empty queue
    // alone says they have gone.
    virtual bool hasWire() const = 0;
    // 0 while the driver still answers; the OS error number once the device has gone away
    // (unplugged, or the other end of a pseudo-terminal closed).
    virtual int goneError() const = 0;
};

class TComPort : public QObject {
    Q_OBJECT
public:
    // A port without a device keeps and checks its settings but cannot be opened (EComPort 1).
    explicit TComPort(QObject *parent = nullptr, std::unique_ptr<SerialDevice> device = nullptr);
    ~TComPort() override;

    const ComPortSettings &settings() const { return m_settings; }

    QString Port() const { return m_settings.Port; }
    // Passes through NormalizePortName; an open port is closed and reopened under the new name.
    void setPort(const QString &name);
    void setBaudRate(TBaudRate value);
    void setCustomBaudRate(int32_t value);
    void setDataBits(TDataBits value);
    void setStopBits(TStopBits value);
    void setParity(const TComParity &value);
    void setParityBits(TParityBits value);
    void setFlowControl(const TComFlowControl &value);
    TFlowControl flowControlMode() const { return m_settings.FlowControl.mode(); }
    void setFlowControlMode(TFlowControl mode);
    void setDiscardNull(bool value);
    void setEventChar(char value);
    void setBuffer(const TComBuffer &value);
    void setTimeouts(const TComTimeouts &value);

    // Grouped changes: nothing is applied to an open port until the outermost group ends; then
    // buffers, line settings and time-outs are applied once, in that order.
    void BeginUpdate();
    void EndUpdate();
    int updateCount() const { return m_updateCount; }

    void Open();  // no-op when open; EComPort 1, 7, 8, 9
    void Close(); // no-op when closed; EComPort 5
    // Closed whatever the driver says, never raising: for an owner that is done with the port,
    // after a refused Close() too.
    void Release();
    bool Connected() const { return m_connected; }

    // The device behind an open port (for the transfer layer); null while closed.
    SerialDevice *device() const { return m_connected ? m_device.get() : nullptr; }

private:
    enum ApplyPart { ApplyBuffers = 1, ApplyLine = 2, ApplyTimeouts = 4, ApplyAll = 7 };
    void applyChange(int parts);

    ComPortSettings m_settings;
    std::unique_ptr<SerialDevice> m_device;
    int m_updateCount = 0;
    bool m_connected = false;
};
