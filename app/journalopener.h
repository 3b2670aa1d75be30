#pragma once

// What the desktop shows when the user asks for the upload journal (Ctrl+J, the status line's
// menu): on Linux the file, in the desktop's handler for it; on Windows, where a .jsonl file has
// no handler, its folder in Explorer with the file selected (journalopener_<platform>.cpp).

#include <QString>

// False when nothing could be started.
bool openJournalOnDesktop(const QString &journalPath);
