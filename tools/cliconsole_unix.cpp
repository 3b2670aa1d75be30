/*
 * Turns SIGINT, SIGTERM and SIGHUP into a Qt signal and writes UTF-8 text through the C streams.
 * The handler puts a byte in a pipe; the notifier that install() sets on the read end wakes the
 * event loop, which drains the pipe and emits requested(). Text from writeOutput() may stay
 * buffered until flushOutput().
 */
#include "tools/cliconsole.h"

#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace {

// Stop signals reach the event loop through a pipe: the handler only writes one byte.
int g_signalPipe[2] = {-1, -1};

extern "C" void onStopSignal(int)
{
    // write() may change errno, and the interrupted code may be about to read its own.
    const int saved = errno;
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(g_signalPipe[1], &byte, 1);
    errno = saved;
}

} // namespace

StopRequests::StopRequests(QObject *parent) : QObject(parent) {}

StopRequests::~StopRequests() = default;

bool StopRequests::install()
{
    // Non-blocking at both ends: a full pipe cannot stall the handler, and the draining read loop
    // ends once the pipe is empty.
    if (::pipe2(g_signalPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return false;
    struct sigaction action {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        if (::sigaction(signal, &action, nullptr) != 0)
            return false;
    }
    // A closed stderr must not kill us with the port still open.
    std::signal(SIGPIPE, SIG_IGN);
    auto *notifier = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, this);
    connect(notifier, &QSocketNotifier::activated, this, [this] {
        char bytes[16];
        while (::read(g_signalPipe[0], bytes, sizeof bytes) > 0) {
        }
        emit requested();
    });
    return true;
}

void writeOutput(std::FILE *stream, const QString &text)
{
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
}

bool flushOutput(std::FILE *stream)
{
    return std::fflush(stream) == 0;
}

bool outputIsTerminal(std::FILE *stream)
{
    return ::isatty(::fileno(stream)) == 1;
}
