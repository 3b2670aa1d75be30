#pragma once

// The file system as the settings file, the journal and the traces need it, behind one interface:
// what is at a path, whether it may be written, whether a folder takes new files, making the
// folders a file of ours goes into, flushing a new file to disk, and the line end of a new text
// file. Each platform answers in filesystem_<platform>.cpp.

#include "util/fileproblem.h"

#include <QByteArray>
#include <QIODevice>
#include <QString>

class QFile;

enum class PathKind { Missing, File, Folder, Other, Unknown };

// What is at `path`. Other is a device, a FIFO or a socket, and on Windows a device's name (NUL,
// COM1…) in any folder. For Unknown, `error` gets the reason (a folder on the way that may not be
// searched, a loop of links); a path that leads through a missing folder or a file is missing.
PathKind whatIsAt(const QString &path, int &error);

// What opening a file of ours does with a symbolic link at its path.
enum class AtLink { Follow, Refuse };

// Opens the regular file at `path` into `file` with `mode` (ReadOnly, or ReadWrite / WriteOnly
// with Append and Unbuffered as asked; writing creates a missing file, for its owner alone),
// never waiting on what is there: a FIFO, a device or a socket is refused by its kind
// (NotRegularFile), as is a folder (IsFolder) and, with AtLink::Refuse, a symbolic link
// (SymbolicLink). Any other failure is `failKind` with the system's error (ENOENT for a file
// that is not there to read). False, with `problem` saying why, when the file is not open.
bool openRegularFile(QFile &file, const QString &path, QIODevice::OpenMode mode, AtLink links,
                     FileProblem::Kind failKind, FileProblem &problem);

// Why a new file of ours (written whole beside its place, then renamed into it) cannot go to
// `path`; None when it can. A symbolic link is followed to where the file would go. Refused: a
// folder, a device, a FIFO or a socket (nothing that is not a regular file is ever replaced), a
// Windows device name (NUL, CON, COM1…) on Windows, a folder that is not there or takes no new
// file, a file its owner made read-only. Nothing is opened or changed.
FileProblem newFileProblem(const QString &path);

// Whether `fileName` (without its folder) names a device on Windows whatever the folder: CON,
// PRN, AUX, NUL, COM0-9, LPT0-9 (and their superscript-digit forms), CONIN$ and CONOUT$, in any
// case, with any extension and trailing spaces or dots.
bool isWindowsDeviceName(const QString &fileName);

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
