#include "tools/cliconsole.h"

#include "util/winerror_win.h"

#include <QWinEventNotifier>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <windows.h>

namespace {

// The console's handler runs on a thread of its own that the system starts for each event; it
// only sets an event, which a QWinEventNotifier brings to the event loop. Auto-reset, so that
// quick repeats wait as one.
HANDLE g_stopEvent = nullptr;
// Set when StopRequests goes, after the port and the files are closed (it is made first in
// main() and so goes last): what a closing console waits for.
HANDLE g_doneEvent = nullptr;

// How long a closing console is held for the upload to stop; Windows ends the process itself
// about this long after the window is closed.
constexpr DWORD kCloseWaitMs = 5000;

BOOL WINAPI onConsoleEvent(DWORD event)
{
    // Once we are done, a stop is the system's own again: Ctrl-C ends the process at once.
    if (::WaitForSingleObject(g_doneEvent, 0) == WAIT_OBJECT_0)
        return FALSE;
    switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
        ::SetEvent(g_stopEvent);
        return TRUE;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
        // The process ends when this returns, whatever it returns: hold it until the upload has
        // stopped and closed the port, or the time is up.
        ::SetEvent(g_stopEvent);
        ::WaitForSingleObject(g_doneEvent, kCloseWaitMs);
        return TRUE;
    default:
        return FALSE;
    }
}

// One of the two output streams, as the process found it.
struct Output {
    HANDLE handle;
    bool console;
    bool failed = false; // a console write failed since the last flush
};

Output &output(std::FILE *stream)
{
    // Decided once: a process keeps the handles it started with. A console answers
    // GetConsoleMode; a file, a pipe or the NUL device does not.
    const auto make = [](DWORD id) {
        const HANDLE handle = ::GetStdHandle(id);
        DWORD mode = 0;
        return Output{handle, ::GetConsoleMode(handle, &mode) != 0};
    };
    static Output out = make(STD_OUTPUT_HANDLE);
    static Output err = make(STD_ERROR_HANDLE);
    return stream == stdout ? out : err;
}

// Characters per WriteConsoleW call: older consoles fail a single write of some tens of
// thousands.
constexpr qsizetype kConsoleChunk = 8192;

} // namespace

StopRequests::StopRequests(QObject *parent) : QObject(parent) {}

StopRequests::~StopRequests()
{
    if (g_doneEvent)
        ::SetEvent(g_doneEvent);
}

bool StopRequests::install()
{
    g_stopEvent = ::CreateEventW(nullptr, FALSE, FALSE, nullptr);
    g_doneEvent = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!g_stopEvent || !g_doneEvent || !::SetConsoleCtrlHandler(onConsoleEvent, TRUE)) {
        errno = errnoFromWinError(::GetLastError()); // for the caller's message
        return false;
    }
    // A parent that started us in a new process group left Ctrl-C ignored; we stop cleanly on it,
    // as on Linux, where an inherited SIGINT ignore is replaced too. Without a console there is
    // no Ctrl-C to take back, so a refusal here is no failure.
    ::SetConsoleCtrlHandler(nullptr, FALSE);
    auto *notifier = new QWinEventNotifier(g_stopEvent, this);
    connect(notifier, &QWinEventNotifier::activated, this, &StopRequests::requested);
    return true;
}

void writeOutput(std::FILE *stream, const QString &text)
{
    Output &to = output(stream);
    if (!to.console) {
        // As on Linux; the C library's text mode makes each line end CR LF.
        const QByteArray bytes = text.toUtf8();
        std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
        return;
    }
    const wchar_t *next = reinterpret_cast<const wchar_t *>(text.utf16());
    qsizetype left = text.size();
    while (left > 0 && !to.failed) {
        qsizetype chunk = std::min(left, kConsoleChunk);
        // A surrogate pair goes in one piece.
        if (chunk < left && QChar::isHighSurrogate(next[chunk - 1]))
            --chunk;
        DWORD written = 0;
        if (!::WriteConsoleW(to.handle, next, DWORD(chunk), &written, nullptr) || written == 0)
            to.failed = true;
        next += written;
        left -= written;
    }
}

bool flushOutput(std::FILE *stream)
{
    Output &to = output(stream);
    if (!to.console)
        return std::fflush(stream) == 0;
    const bool ok = !to.failed;
    to.failed = false;
    return ok;
}

bool outputIsTerminal(std::FILE *stream)
{
    return output(stream).console;
}
