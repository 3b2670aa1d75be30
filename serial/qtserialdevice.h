#pragma once

// The real SerialDevice on Linux: QSerialPort for the I/O, the port-name table for the device
// path, and termios / ioctl calls for what QSerialPort has no switch for. Opening is exclusive:
// besides Qt's lock file and TIOCEXCL, the device is held with flock(LOCK_EX) on a descriptor of
// our own, which other serload instances and flock-aware tools respect. Errors carry the OS
// error number; a missing permission or a port held elsewhere adds a hint line naming the device.

#include "serial/comport.h"
#include "serial/portnames.h"
#include "serial/uniquefd_unix.h"

#include <QSerialPort>
#include <QString>
#include <memory>

struct termios;

class QtSerialDevice final : public SerialDevice {
public:
    // `names` resolves COM names to device paths; it must outlive the device.
    explicit QtSerialDevice(const PortNameTable &names);
    ~QtSerialDevice() override;
    QtSerialDevice(const QtSerialDevice &) = delete;
    QtSerialDevice &operator=(const QtSerialDevice &) = delete;

    void open(const QString &portName) override;
    void applyBuffers(const ComPortSettings &settings) override;
    void applyLine(const ComPortSettings &settings) override;
    void applyTimeouts(const ComPortSettings &settings) override;
    void close() override;
    void release() noexcept override;

    SerialStream &stream() override { return *m_stream; }
    qint64 queuedOutput() const override;
    bool hasWire() const override { return m_hasWire; }
    int goneError() const override;

    bool isOpen() const { return m_port.isOpen(); }
    // The open port's descriptor (-1 while closed), for the tests.
    int handle() const { return int(m_port.handle()); }
    // The device path of the open port (empty while closed).
    QString devicePath() const { return m_path; }

    // Character frame, flow control and parity checking of `settings` written into `t`; the speed
    // and everything else of `t` are left alone. Exposed for the tests: a pseudo-terminal forces
    // 8 data bits and no parity, so those cannot be seen on one.
    static void setLineFlags(const ComPortSettings &settings, termios &t);

    // The OS error number behind the port's last error: recovered from its text where Qt kept
    // the errno's text, otherwise the nearest errno for Qt's error kind.
    static int errnoOf(const QSerialPort &port);

    // The hint for an open that failed with `code` on `path`: every error gets one. `origin`
    // says where the path came from: a missing device names it, since a wrong mapping looks just
    // like an adapter that is not plugged in.
    static PortHint openHint(int code, const QString &path, const PortOrigin &origin);

private:
    void requestLowLatency();
    void restoreLowLatency();

    const PortNameTable &m_names;
    QSerialPort m_port;
    std::unique_ptr<SerialStream> m_stream; // m_port's bytes as the upload link takes them
    QString m_path;
    UniqueFd m_lock; // holds the flock for as long as the port is open
    bool m_hasWire = true;
    bool m_lowLatencySet = false;
};
