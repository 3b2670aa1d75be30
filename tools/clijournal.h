#pragma once

// serload-cli and the upload journal: --journal prints the last uploads the journal holds (as
// sentences, or with --json as stored), and every upload that was started is appended to it
// before its verdict is printed. A journal that cannot be written costs a warning line, never the
// upload's verdict or exit status.

#include "journal/keepupload.h"
#include "upload/imagepath.h"
#include "upload/uploadrun.h"

#include <QDateTime>
#include <QString>

namespace upload {
class Uploader;
}

// How many uploads --journal prints without --all.
inline constexpr int kJournalEntries = 20;
// Prints the last `count` entries of the journal at `path` (all with a negative count) on stdout,
// oldest first: in words, or with `json` one stored JSON object a line. Returns the exit status:
// 0, or kOutputFailedExit (cliports.h) with a message on stderr when the journal cannot be read
// or stdout cannot be written.
int printJournal(const QString &path, int count, bool json);

// One warning line on stderr for each part of an upload's record that could not be written or
// was given up (journal/keepupload.h).
void warnOfKeptUpload(const journal::KeptUpload &kept);
