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
// serload-cli's exit status when the journal cannot be read.
inline constexpr int kJournalUnreadableExit = 4;

// Prints the last `count` entries of the journal at `path` (all with a negative count) on stdout,
// oldest first: in words, or with `json` one stored JSON object a line. Returns the exit status:
// 0, kJournalUnreadableExit with a message on stderr when the journal cannot be read, 1 when
// stdout cannot be written.
int printJournal(const QString &path, int count, bool json);

// Keeps what is kept of the upload that has just finished on `uploader` (its traces, its journal
// line: journal/keepupload.h); one warning line on stderr for each part that cannot be written.
void keepCliUpload(upload::Uploader &uploader, const upload::ImagePath &image,
                   const upload::UploadOutcome &outcome, const journal::TraceRequest &traces);
