#include "serial/comport.h"

bool StopBitsAvailable(TStopBits value)
{
    return value != sbOne5StopBits;
}
