#include "tools/clijournal.h"

#include "journal/journalfile.h"
#include "journal/uploadrecord.h"
#include "texts/messages.h"
#include "tools/cliports.h"

#include <QJsonDocument>

#include <cstdio>

int printJournal(const QString &path, int count, bool json)
{
    journal::JournalFile file(path);
    QList<QJsonObject> entries;
    if (!file.readLast(count, entries)) {
        printLine(stderr, SerloadCli::tr("serload-cli: the upload journal cannot be read: %1")
                              .arg(texts::Messages::fileProblem(file.problem())));
        return kJournalUnreadableExit;
    }
    // Buffered, unlike printLine(), so that the flush below reports a failed write.
    if (json) {
        for (const QJsonObject &entry : std::as_const(entries))
            std::fprintf(stdout, "%s\n",
                         QJsonDocument(entry).toJson(QJsonDocument::Compact).constData());
    } else {
        bool first = true;
        for (const QJsonObject &entry : std::as_const(entries)) {
            // An entry that is no upload record (another program's, or damaged) is left out.
            const std::optional<journal::UploadRecord> record =
                journal::UploadRecord::fromJson(entry);
            if (!record)
                continue;
            std::fprintf(stdout, "%s%s\n", first ? "" : "\n",
                         texts::Messages::uploadRecord(*record).toUtf8().constData());
            first = false;
        }
        if (first)
            std::fprintf(stdout, "%s\n",
                         SerloadCli::tr("No uploads in the journal yet (%1).")
                             .arg(path)
                             .toUtf8()
                             .constData());
    }
    return std::fflush(stdout) == 0 ? 0 : 1;
}

void keepCliUpload(upload::Uploader &uploader, const upload::ImagePath &image,
                   const upload::UploadOutcome &outcome, const journal::TraceRequest &traces)
{
    const journal::KeptUpload kept = journal::keepUpload(uploader, image, outcome, traces);
    const auto warn = [](const QString &text) {
        printLine(stderr, SerloadCli::tr("serload-cli: warning: %1").arg(text));
    };
    if (!kept.journalProblem.isNone())
        warn(texts::Messages::journalProblem(kept.journalProblem));
    for (const FileProblem &problem : kept.traceProblems())
        warn(texts::Messages::traceProblem(problem));
}
