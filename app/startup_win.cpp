#include "app/startup.h"

#include <QCoreApplication>

#include <windows.h>

namespace {

// Writes all of `bytes` to `handle`; false when it takes none.
bool writeAll(HANDLE handle, const QByteArray &bytes)
{
    const char *next = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        DWORD written = 0;
        if (!::WriteFile(handle, next, DWORD(left), &written, nullptr) || written == 0)
            return false;
        next += written;
        left -= written;
    }
    return true;
}

} // namespace

bool SystemNamesADisplay()
{
    return true; // the user's desktop
}

void SayAtStartup(const QString &text, StartupStream stream)
{
    // A program of the GUI subsystem gets no console of its own. Started with its output led
    // into a pipe or a file, it writes there, as UTF-8 with CR LF.
    const DWORD id = stream == StartupStream::Out ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE;
    const QByteArray bytes =
        QString(text).replace(QLatin1Char('\n'), QLatin1String("\r\n")).toUtf8();
    const HANDLE given = ::GetStdHandle(id);
    if (given && given != INVALID_HANDLE_VALUE && ::GetFileType(given) != FILE_TYPE_UNKNOWN &&
        writeAll(given, bytes))
        return;
    // Started from a console window: the text goes there, as UTF-16, whatever its code page.
    if (::AttachConsole(ATTACH_PARENT_PROCESS)) {
        const HANDLE console =
            ::CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE,
                          FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
        if (console != INVALID_HANDLE_VALUE) {
            // The prompt came back when the program started: begin on a line of its own.
            const QString shown = QLatin1Char('\n') + text;
            DWORD written = 0;
            const bool ok =
                ::WriteConsoleW(console, reinterpret_cast<const wchar_t *>(shown.utf16()),
                                DWORD(shown.size()), &written, nullptr) != 0;
            ::CloseHandle(console);
            ::FreeConsole();
            if (ok)
                return;
        } else {
            ::FreeConsole();
        }
    }
    // Started from Explorer or a shortcut: a message box.
    const QString caption = QStringLiteral("serload");
    ::MessageBoxW(nullptr, reinterpret_cast<const wchar_t *>(text.trimmed().utf16()),
                  reinterpret_cast<const wchar_t *>(caption.utf16()),
                  MB_OK | (stream == StartupStream::Err ? MB_ICONERROR : MB_ICONINFORMATION));
}
