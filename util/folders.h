#pragma once

// Making the folder a file of ours goes into (the settings file, the upload journal).

#include <QString>

// Creates `folder` and the folders above it that are missing, each for its owner alone (the
// basedir rules ask that of configuration and state folders). On false `error` holds the errno.
bool makeFolder(const QString &folder, int &error);
