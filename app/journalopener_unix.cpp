/*
 * Passes the path on as a file URL, which QDesktopServices needs.
 */
#include "app/journalopener.h"

#include <QDesktopServices>
#include <QUrl>

bool openJournalOnDesktop(const QString &journalPath)
{
    return QDesktopServices::openUrl(QUrl::fromLocalFile(journalPath));
}
