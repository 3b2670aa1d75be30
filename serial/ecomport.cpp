#include "serial/ecomport.h"

#include <array>

namespace {

// Indexed by error number - 1.
constexpr std::array<const char *, 21> kTexts = {
    "Unable to open com port",
    "WriteFile function failed",
    "ReadFile function failed",
    "Invalid Async parameter",
    "PurgeComm function failed",
    "Unable to get async status",
    "SetCommState function failed",
    "SetCommTimeouts failed",
    "SetupComm function failed",
    "ClearCommError function failed",
    "GetCommModemStatus function failed",
    "EscapeCommFunction function failed",
    "TransmitCommChar function failed",
    "Cannot set SyncMethod while connected",
    "EnumPorts function failed",
    "Failed to store settings",
    "Failed to load settings",
    "Link (un)registration failed",
    "Cannot change led state if ComPort is selected",
    "Cannot wait for event if event thread is created",
    "WaitForEvent method failed",
};

QString buildMessage(int number, int osError)
{
    QString text = EComPort::tableText(number);
    if (EComPort::carriesCode(number))
        text += QStringLiteral(" (win error code: %1)").arg(osError);
    return text;
}

} // namespace

EComPort::EComPort(int number, int osError, QString hint)
    : std::runtime_error(buildMessage(number, osError).toStdString()), m_number(number),
      m_osError(osError), m_message(buildMessage(number, osError)), m_hint(std::move(hint))
{
}

QString EComPort::tableText(int number)
{
    if (number < 1 || number > int(kTexts.size()))
        return {};
    return QString::fromLatin1(kTexts[size_t(number - 1)]);
}

bool EComPort::carriesCode(int number)
{
    switch (number) {
    case CError_OpenFailed:
    case CError_WriteFailed:
    case CError_ReadFailed:
    case CError_PurgeFailed:
    case CError_SetStateFailed:
    case CError_TimeoutsFailed:
    case CError_SetupComFailed:
    case CError_ClearComFailed:
    case CError_ModemStatFailed:
    case CError_EnumPortsFailed:
        return true;
    default:
        return false;
    }
}
