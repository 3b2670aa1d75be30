/*
 * Prints stored uploads for --journal and warns when a new upload's record could not be kept.
 * printJournal() reads the entries into memory before writing, so a failed read leaves stdout
 * untouched; results go to stdout and problems to stderr.
 */
#include "tools/clijournal.h"

#include "journal/journalfile.h"
#include "journal/uploadrecord.h"
#include "texts/messages.h"
#include "tools/cliconsole.h"
#include "tools/cliports.h"

#include <QJsonDocument>

int printJournal(const QString &path, int count, bool json)
{
    journal::JournalFile file(path);
    QList<QJsonObject> entries;
    if (!file.readLast(count, entries)) {
        printLine(stderr, SerloadCli::tr("serload-cli: the upload journal cannot be read: %1")
                              .arg(texts::Messages::fileProblem(file.problem())));
        return kOutputFailedExit;
    }
    // Buffered, unlike printLine(), so that the flush below reports a failed write.
    if (json) {
        for (const QJsonObject &entry : std::as_const(entries))
            writeOutput(stdout,
                        QString::fromUtf8(QJsonDocument(entry).toJson(QJsonDocument::Compact)) +
                            u'\n');
    } else {
        bool first = true;
        // The count was applied when reading, before this filter, so fewer records may appear: 20
        // entries with 3 that are no records print 17. The JSON branch prints all 20.
        for (const QJsonObject &entry : std::as_const(entries)) {
            // An entry that is no upload record (another program's, or damaged) is left out.
            const std::optional<journal::UploadRecord> record =
                journal::UploadRecord::fromJson(entry);
            if (!record)
                continue;
            // The blank line goes before a record rather than after it, so none trails the last.
            writeOutput(stdout, (first ? QString() : QStringLiteral("\n")) +
                                    texts::Messages::uploadRecord(*record) + u'\n');
            first = false;
        }
        // Still true when entries were read but none was an upload record, not just for an empty
        // list.
        if (first)
            writeOutput(stdout,
                        SerloadCli::tr("No uploads in the journal yet (%1).").arg(path) + u'\n');
    }
    return finishOutput();
}

void warnOfKeptUpload(const journal::KeptUpload &kept)
{
    const auto warn = [](const QString &text) {
        printLine(stderr, SerloadCli::tr("serload-cli: warning: %1").arg(text));
    };
    // Journal and trace problems are reported independently: one upload can give both kinds of
    // warning.
    if (!kept.journalProblem.isNone())
        warn(texts::Messages::journalProblem(kept.journalProblem));
    for (const FileProblem &problem : kept.traceProblems())
        warn(texts::Messages::traceProblem(problem));
}
