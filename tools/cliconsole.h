#pragma once

// serload-cli's side of the operating system: the stop requests (Ctrl-C, SIGTERM and SIGHUP on
// Linux; Ctrl-C, Ctrl-Break and closing the console on Windows) brought to the event loop as a
// Qt signal, and its two output streams. cliconsole_<platform>.cpp.

#include <QObject>
#include <QString>

#include <cstdio>

class StopRequests : public QObject {
    Q_OBJECT
public:
    explicit StopRequests(QObject *parent = nullptr);
    ~StopRequests() override;

    // Catches the stop requests from now on; false when the system refused. Once per process.
    bool install();

signals:
    // A stop was asked for; several quick ones may come as one.
    void requested();
};

// serload-cli's output: every line it writes to stdout (what was asked for: the success verdict,
// --help, the lists) or stderr (progress, warnings, failures) goes through these, `stream` being
// one of the two.
//
// Writes `text` as it is, line ends included. A Windows console is given the text itself
// (WriteConsoleW), so that every letter shows whatever its code page; anything else (a Linux
// terminal, a pipe, a file) gets its UTF-8 bytes through the stream's buffer.
void writeOutput(std::FILE *stream, const QString &text);
// Writes out what writeOutput() left buffered; false when something written since the last flush
// could not be written (a full disk, a closed pipe).
bool flushOutput(std::FILE *stream);
// Whether the stream is a terminal (a console on Windows), where a line can be redrawn in place.
bool outputIsTerminal(std::FILE *stream);
