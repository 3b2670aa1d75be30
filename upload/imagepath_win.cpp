#include "upload/imagepath.h"

#include <windows.h>
// After windows.h, which it builds on.
#include <shellapi.h>

namespace upload {

QStringList commandLineArguments(int argc, const char *const *argv)
{
    // argv holds the arguments in the ANSI code page, which loses every character outside it
    // (a Hungarian file name on a machine set to another language): the command line itself is
    // UTF-16.
    int count = 0;
    LPWSTR *wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    if (!wide) {
        QStringList arguments;
        for (int i = 0; i < argc; ++i)
            arguments.append(QString::fromLocal8Bit(argv[i]));
        return arguments;
    }
    QStringList arguments;
    arguments.reserve(count);
    for (int i = 0; i < count; ++i)
        arguments.append(QString::fromWCharArray(wide[i]));
    ::LocalFree(wide);
    return arguments;
}

} // namespace upload
