/*
 * Reads the display from the environment and writes start-up texts through C stdio.
 */
#include "app/startup.h"

#include <cstdio>

bool SystemNamesADisplay()
{
    // A variable set to nothing counts as unset.
    return !qEnvironmentVariableIsEmpty("DISPLAY") ||
           !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}

void SayAtStartup(const QString &text, StartupStream stream)
{
    std::FILE *to = stream == StartupStream::Out ? stdout : stderr;
    std::fputs(text.toLocal8Bit().constData(), to);
    // std::_Exit may follow, which need not write out buffered text.
    std::fflush(to);
}
