/*
 * Answers the platform-dependent port rules with constants and one stop-bit test.
 */
#include "serial/comport.h"

int highestComPort()
{
    return 16;
}

bool PortNamesFold()
{
    return true;
}

bool StopBitsAvailable(TStopBits value)
{
    return value != sbOne5StopBits;
}
