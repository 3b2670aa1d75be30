/*
 * Keeps Browse's DontUseNativeDialog option off in the Windows build.
 */
#include "app/filedialogs.h"

bool UseSystemFileDialog()
{
    return true;
}
