#include "serial/comport.h"

int highestComPort()
{
    return 16;
}

bool StopBitsAvailable(TStopBits value)
{
    return value != sbOne5StopBits;
}
