#pragma once

// What the journal keeps of one upload, from the window or serload-cli: when and by whom, the
// image (its path, size and SHA-256 as the run read it), the port and its adapter, the line
// settings, the verdict with its cause, and the run's counters. Kinds are stored by stable English
// names in no language, never as sentences: a reader words them in its own (texts/messages.h). A
// record written by a newer program, with names this one does not know, still reads: the names
// are kept and the parts they stand for read as none.

#include "journal/journalfile.h"
#include "settings/settingspath.h"
#include "trace/tracefile.h"
#include "upload/imagepath.h"
#include "upload/uploadrun.h"

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace upload {
class Uploader;
}

namespace journal {

// The line settings the upload ran with, as the port's own texts ("8", "None", "1", "None"): as
// its trace has them.
using LineSettings = trace::LineSettings;

struct UploadRecord {
    QDateTime started; // UTC
    QString program;
    QString version;
    QString image;         // as ImagePath::toString() gives it
    qint64 imageSize = -1; // -1: the image was never read
    QString imageSha256;   // lower-case hex; empty when the image was never read
    QString portName;      // "COM1"
    QString devicePath;
    // What is known of the adapter behind the device path; empty where nothing is.
    QString adapter;
    QString usbIds; // "0403:6001"
    QString serialNumber;
    LineSettings line;
    // The verdict and its cause. While unknownVerdict is set, outcome.kind means nothing.
    upload::UploadOutcome outcome;
    QString unknownVerdict;
    // Other names a newer program wrote that this one does not know ("hint.kind: name"); the
    // parts they stand for read as none.
    QStringList unknownNames;
    upload::UploadCounters counters;
    qint64 durationMs = 0;
    QString tracePath; // the run's trace, written only when set

    bool verdictKnown() const { return unknownVerdict.isEmpty(); }
    // The verdict's stored name.
    QString verdictName() const;

    QJsonObject toJson() const;
    // Nothing when `object` is no upload record (no start time or no verdict).
    static std::optional<UploadRecord> fromJson(const QJsonObject &object);
};

// The record of an upload that has just finished on `uploader`: the port, its device path and
// what is known of its adapter are taken now, the image's size and hash from the run's snapshot.
UploadRecord recordUpload(upload::Uploader &uploader, const upload::ImagePath &image,
                          const upload::UploadOutcome &outcome, const QDateTime &startedUtc,
                          qint64 durationMs);

// The upload journal of a program whose settings are `settings`: for this process's own settings
// file, where journalPathFor() puts it (beside a portable program, the user's state folder for an
// installed one); for any other settings file (a test's, a folder of one's own), beside that file.
QString uploadJournalPath(const SettingsPath &settings);

// Appends `record` to the journal at `path`. False, with `problem` saying why, when it could not.
bool appendUpload(const QString &path, const UploadRecord &record, FileProblem &problem,
                  JournalLimits limits = {});

} // namespace journal
