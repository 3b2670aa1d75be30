#include "app/journalopener.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>

#include <windows.h>

bool openJournalOnDesktop(const QString &journalPath)
{
    // Explorer from the Windows folder by its full path: a bare name would be looked for in the
    // current folder and beside the program first.
    wchar_t windowsFolder[MAX_PATH];
    const UINT length = GetWindowsDirectoryW(windowsFolder, MAX_PATH);
    if (length == 0 || length >= MAX_PATH)
        return false;
    const QString explorer =
        QDir::toNativeSeparators(QDir(QString::fromWCharArray(windowsFolder, int(length)))
                                     .filePath(QStringLiteral("explorer.exe")));
    // "/select," and the file as two arguments, which Explorer reads as one; QProcess quotes a
    // path with blanks. Explorer's exit code means nothing: started is all there is to know.
    return QProcess::startDetached(
        explorer, {QStringLiteral("/select,"),
                   QDir::toNativeSeparators(QFileInfo(journalPath).absoluteFilePath())});
}
