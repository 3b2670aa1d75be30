#include "upload/imagepath.h"

namespace upload {

QStringList commandLineArguments(int argc, const char *const *argv)
{
    // A file name is bytes here: each argument is taken as bytes, whatever their encoding.
    QStringList arguments;
    arguments.reserve(argc);
    for (int i = 0; i < argc; ++i)
        arguments.append(ImagePath::fromNative(QByteArray(argv[i])).toString());
    return arguments;
}

} // namespace upload
