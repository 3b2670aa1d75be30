#include "serial/comport.h"

#include <cerrno>

// Stand-in until the QSerialPort layer replaces this file: there is no device to open yet.

namespace {

class NoSerialDevice final : public SerialDevice {
public:
    void open(const QString &) override { throw EComPort(CError_OpenFailed, ENODEV); }
    void applyBuffers(const ComPortSettings &) override {}
    void applyLine(const ComPortSettings &) override {}
    void applyTimeouts(const ComPortSettings &) override {}
    void close() override {}
};

} // namespace

std::unique_ptr<SerialDevice> createSystemSerialDevice()
{
    return std::make_unique<NoSerialDevice>();
}
