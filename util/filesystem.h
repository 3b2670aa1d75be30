#pragma once

// The file system as the settings file, the journal and the traces need it, behind one interface:
// what is at a path, whether it may be written, whether a folder takes new files, making the
// folders a file of ours goes into, flushing a new file to disk, and the line end of a new text
// file. Each platform answers in filesystem_<platform>.cpp.

#include <QByteArray>
#include <QString>

enum class PathKind { Missing, File, Folder, Other, Unknown };

// What is at `path`. For Unknown, `error` gets the reason (a folder on the way that may not be
// searched, a loop of links); a path that leads through a missing folder or a file is missing.
PathKind whatIsAt(const QString &path, int &error);

// Whether this process may write `path` (a file, or a folder to make files in).
bool mayWrite(const QString &path);

// Whether a new file can be made in `folder` now, found out by making one of a name no one else
// uses and removing it at once. Modes, ACLs and attributes do not tell it all: a medium or share
// mounted read-only, an immutable folder, a share's own rules, root's rights. False for a folder
// that is not there.
bool canCreateFilesIn(const QString &folder);

// Creates `folder` and the folders above it that are missing, each for its owner alone (the
// basedir rules ask that of configuration and state folders). On false `error` holds the errno.
bool makeFolder(const QString &folder, int &error);

// Flushes the file open as `handle` (QFileDevice::handle()) to the disk; false when the system
// says it could not.
bool syncToDisk(int handle);

// The line end of a text file this platform's editors write: "\n" here, "\r\n" on Windows.
QByteArray platformLineEnd();

// The system's error number for the file call that just failed, as an errno: Qt's file classes
// leave it in errno on Linux; on Windows it is the thread's last Win32 error, turned into the
// nearest errno. 0 when the system has none. clearFileError() first, so that an old one is never
// taken for it.
int lastFileError();
void clearFileError();
