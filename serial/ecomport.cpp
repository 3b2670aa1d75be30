/*
 * Builds the message of a numbered port error from a fixed table. The constructor goes through
 * messageText(), which takes the wording from tableText() and lets carriesCode() decide whether
 * the OS error number is appended. These helpers are static and keep no state, so a message can be
 * had without throwing.
 */
#include "serial/ecomport.h"

#include <QCoreApplication>
#include <array>

namespace {

// Indexed by error number - 1. The window shows them as they are; the terminal uploader says them
// in its run's language, hence the marks.
constexpr std::array<const char *, 21> kTexts = {
    QT_TRANSLATE_NOOP("EComPort", "Unable to open com port"),
    QT_TRANSLATE_NOOP("EComPort", "WriteFile function failed"),
    QT_TRANSLATE_NOOP("EComPort", "ReadFile function failed"),
    QT_TRANSLATE_NOOP("EComPort", "Invalid Async parameter"),
    QT_TRANSLATE_NOOP("EComPort", "PurgeComm function failed"),
    QT_TRANSLATE_NOOP("EComPort", "Unable to get async status"),
    QT_TRANSLATE_NOOP("EComPort", "SetCommState function failed"),
    QT_TRANSLATE_NOOP("EComPort", "SetCommTimeouts failed"),
    QT_TRANSLATE_NOOP("EComPort", "SetupComm function failed"),
    QT_TRANSLATE_NOOP("EComPort", "ClearCommError function failed"),
    QT_TRANSLATE_NOOP("EComPort", "GetCommModemStatus function failed"),
    QT_TRANSLATE_NOOP("EComPort", "EscapeCommFunction function failed"),
    QT_TRANSLATE_NOOP("EComPort", "TransmitCommChar function failed"),
    QT_TRANSLATE_NOOP("EComPort", "Cannot set SyncMethod while connected"),
    QT_TRANSLATE_NOOP("EComPort", "EnumPorts function failed"),
    QT_TRANSLATE_NOOP("EComPort", "Failed to store settings"),
    QT_TRANSLATE_NOOP("EComPort", "Failed to load settings"),
    QT_TRANSLATE_NOOP("EComPort", "Link (un)registration failed"),
    QT_TRANSLATE_NOOP("EComPort", "Cannot change led state if ComPort is selected"),
    QT_TRANSLATE_NOOP("EComPort", "Cannot wait for event if event thread is created"),
    QT_TRANSLATE_NOOP("EComPort", "WaitForEvent method failed"),
};

} // namespace

// The text is built twice because the base class is initialised before m_message: once as UTF-8
// for what(), once as a QString for message().
EComPort::EComPort(int number, int osError, PortHint hint)
    : std::runtime_error(messageText(number, osError).toStdString()), m_number(number),
      m_osError(osError), m_message(messageText(number, osError)), m_hint(std::move(hint))
{
}

QString EComPort::messageText(int number, int osError)
{
    QString text = tableText(number);
    // Number 1 with osError 2 ends in "(win error code: 2)"; number 14 ignores osError.
    if (carriesCode(number))
        text += QStringLiteral(" (win error code: %1)").arg(osError);
    return text;
}

QString EComPort::tableText(int number)
{
    // Guards the shift to a zero-based index: 21 reads entry 20, while 0 and 22 give an empty
    // text.
    if (number < 1 || number > int(kTexts.size()))
        return {};
    return QString::fromLatin1(kTexts[size_t(number - 1)]);
}

// A number not listed here shows no code in its message, though osError() still returns it.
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
