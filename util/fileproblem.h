#pragma once

// Why a file could not be read or written, as a kind with its data. The engine never words it:
// each face says it in its own language (texts/messages.h).

#include <QString>

struct FileProblem {
    enum class Kind {
        None,
        IsFolder,           // `path` is a folder where a file belongs
        NotRegularFile,     // `path` is a device, a FIFO, a socket or a Windows device name
        SymbolicLink,       // `path` is a symbolic link where a file of our own belongs
        FolderMissing,      // `path` is the folder a new file would go in, and it is not there
        Locked,             // `path` is a lock another held for `limit` ms, when we gave up
        CannotRead,         // opening or reading `path` failed
        TooLarge,           // `path` holds more than `limit` bytes
        CannotCreateFolder, // `path` is the folder that could not be made
        FolderNotWritable,  // `path` is the folder the new file would be made in
        ReadOnly,           // `path` exists and its owner made it read-only
        CannotWrite,        // writing the new file for `path` failed
        CannotSync,         // the new file for `path` could not be flushed to disk
        CannotReplace,      // the new file could not be renamed over `path`
    };

    Kind kind = Kind::None;
    QString path;
    // The OS error number of the failed call; 0 where none was left to keep, `osText` then
    // holding what the library said instead (it may be empty).
    int osError = 0;
    QString osText;
    qint64 limit = 0;

    bool isNone() const { return kind == Kind::None; }
    bool operator==(const FileProblem &) const = default;
};
