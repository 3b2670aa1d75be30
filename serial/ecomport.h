#pragma once

// The serial port's numbered errors. The message texts are fixed and English; errors that carry
// the operating system's error number append " (win error code: %d)". What helps beyond the
// message travels as a hint kind (porthint.h), worded by each face.

#include "serial/porthint.h"

#include <QString>
#include <stdexcept>

enum TComErrorNumber {
    CError_OpenFailed = 1,
    CError_WriteFailed = 2,
    CError_ReadFailed = 3,
    CError_InvalidAsync = 4,
    CError_PurgeFailed = 5,
    CError_AsyncCheck = 6,
    CError_SetStateFailed = 7,
    CError_TimeoutsFailed = 8,
    CError_SetupComFailed = 9,
    CError_ClearComFailed = 10,
    CError_ModemStatFailed = 11,
    CError_EscapeComFailed = 12,
    CError_TransmitFailed = 13,
    CError_ConnChangeProp = 14,
    CError_EnumPortsFailed = 15,
    CError_StoreFailed = 16,
    CError_LoadFailed = 17,
    CError_RegFailed = 18,
    CError_LedStateFailed = 19,
    CError_ThreadCreated = 20,
    CError_WaitFailed = 21,
};

class EComPort : public std::runtime_error {
public:
    // `osError` is the OS error number of the failed call, or -1 where the error carries none.
    // `hint` is optional advice shown beneath the message (e.g. the dialout group).
    explicit EComPort(int number, int osError = -1, PortHint hint = {});

    int number() const { return m_number; }
    int osError() const { return m_osError; }
    QString message() const { return m_message; }
    const PortHint &hint() const { return m_hint; }

    // The fixed table text of an error number (empty for numbers outside 1..21).
    static QString tableText(int number);
    // The message of an error: the table text, and " (win error code: N)" where it carries one.
    static QString messageText(int number, int osError);
    // Whether errors of this number carry the OS error code in their message.
    static bool carriesCode(int number);

private:
    int m_number;
    int m_osError;
    QString m_message;
    PortHint m_hint;
};
