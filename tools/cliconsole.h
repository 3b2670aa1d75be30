#pragma once

// serload-cli's side of the operating system: the stop requests (Ctrl-C, SIGTERM and SIGHUP on
// Linux; Ctrl-C, Ctrl-Break and closing the console on Windows) brought to the event loop as a
// Qt signal, and whether progress can be redrawn in place. cliconsole_<platform>.cpp.

#include <QObject>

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

// Whether stderr is a terminal, where a progress line can be redrawn in place.
bool stderrIsTerminal();
