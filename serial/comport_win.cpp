#include "serial/comport.h"

int highestComPort()
{
    // Windows numbers its ports itself and gives USB adapters high numbers every day; its own
    // port dialog offers COM1..COM256.
    return 256;
}

bool PortNamesFold()
{
    return false;
}

bool StopBitsAvailable(TStopBits)
{
    return true; // the DCB has one, one and a half and two stop bits
}
