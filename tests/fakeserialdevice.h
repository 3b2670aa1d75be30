#pragma once

// A SerialDevice that records what the port asks of it ("open:COM3", "buffers", "line",
// "timeouts", "close", "release") and fails the steps it is told to fail with that step's error number.

#include "serial/comport.h"

#include <QSet>
#include <QStringList>
#include <cerrno>
#include <memory>

struct FakeDeviceLog {
    QStringList calls;
    QSet<QString> failing; // step names: "open", "buffers", "line", "timeouts", "close"

    QString take()
    {
        const QString joined = calls.join(u',');
        calls.clear();
        return joined;
    }
};

class FakeSerialDevice final : public SerialDevice {
public:
    explicit FakeSerialDevice(std::shared_ptr<FakeDeviceLog> log) : m_log(std::move(log)) {}

    void open(const QString &portName) override
    {
        step(QStringLiteral("open"), CError_OpenFailed, QStringLiteral("open:") + portName);
    }
    void applyBuffers(const ComPortSettings &) override
    {
        step(QStringLiteral("buffers"), CError_SetupComFailed);
    }
    void applyLine(const ComPortSettings &) override
    {
        step(QStringLiteral("line"), CError_SetStateFailed);
    }
    void applyTimeouts(const ComPortSettings &) override
    {
        step(QStringLiteral("timeouts"), CError_TimeoutsFailed);
    }
    void close() override { step(QStringLiteral("close"), CError_PurgeFailed); }
    // Never fails: what an owner does with a port it is done with, whatever close() said.
    void release() noexcept override { m_log->calls.append(QStringLiteral("release")); }

    // No transfers: any write on its stream fails, and nothing ever arrives.
    SerialStream &stream() override { return m_stream; }
    qint64 queuedOutput() const override { return 0; }
    bool hasWire() const override { return false; }
    int goneError() const override { return 0; }

private:
    void step(const QString &name, int error, const QString &entry = {})
    {
        m_log->calls.append(entry.isEmpty() ? name : entry);
        if (m_log->failing.contains(name))
            throw EComPort(error, 5);
    }

    class DeadStream final : public SerialStream {
    public:
        qint64 write(const QByteArray &) override { return -1; }
        qint64 bytesToWrite() const override { return 0; }
        QByteArray readAll() override { return {}; }
        void clear(Direction) override {}
        int lastError() const override { return EBADF; }
    };

    std::shared_ptr<FakeDeviceLog> m_log;
    DeadStream m_stream;
};

// A port on a fake device, with the device's log.
struct FakePort {
    std::shared_ptr<FakeDeviceLog> log = std::make_shared<FakeDeviceLog>();
    TComPort port{nullptr, std::make_unique<FakeSerialDevice>(log)};
};
