#pragma once

// serload-cli's port options: --list-ports (with --json) tells every COM name's device and what is
// known of it; --wait SECONDS waits until the port can be opened before the upload starts, for
// the plug, upload, unplug, next rhythm of loading several devices.

#include "serial/portnames.h"
#include "serial/portwaiter.h"

#include <QCoreApplication>
#include <QObject>
#include <QString>

#include <cstdio>
#include <memory>

class QCommandLineParser;
namespace upload {
class Uploader;
}

// serload-cli's own words, under one name in the catalogue. The run's language is installed at
// start (texts/language.h): Hungarian under a hu locale, English otherwise.
class SerloadCli {
    Q_DECLARE_TR_FUNCTIONS(SerloadCli)
};

struct PortOptions {
    bool list = false;
    bool json = false;
    int waitSeconds = -1; // no wait
};

// One line of serload-cli's output on `out`, stdout or stderr (writeOutput(): cliconsole.h),
// flushed at once: progress and verdicts interleave on a terminal.
void printLine(std::FILE *out, const QString &text);

// serload-cli's exit status when what it was asked to print (the journal, the ports, --help)
// cannot be written to stdout, or the journal cannot be read: the file error's.
inline constexpr int kOutputFailedExit = 4;
// Writes out what is left of stdout's output: 0 when everything written to it went out;
// otherwise a message on stderr saying why, and kOutputFailedExit.
int finishOutput();
// Whether something written to stdout could not be written (a full disk, a closed pipe); one
// message on stderr says so the first time.
bool outputFailed();

void addPortOptions(QCommandLineParser &parser);
// The options as given; a usage error's text goes to `error` (empty when there is none).
PortOptions readPortOptions(const QCommandLineParser &parser, QString &error);

// One line per COM name on stdout (a JSON array with `json`): its device path, whether it is
// present, and what is known of it. Returns the exit status.
int listPorts(const PortCatalogue &names, const QString &configuredPort, bool json);

// Starts the upload: at once, or once the port can be opened when a wait was asked for. A wait
// tells on stderr what it waits for; one that runs out prints the last error and ends the event
// loop with `portExit`.
class UploadStarter : public QObject {
    Q_OBJECT
public:
    UploadStarter(upload::Uploader &uploader, int waitSeconds, int portExit, int cancelledExit);
    ~UploadStarter() override;

    void start(const QString &fileName);
    // Ends a wait in progress as a cancelled upload (its text, the event loop ended with
    // `cancelledExit`); false when no wait is in progress.
    bool cancelWait();

private:
    upload::Uploader &m_uploader;
    const int m_waitSeconds;
    const int m_portExit;
    const int m_cancelledExit;
    std::unique_ptr<PortWaiter> m_waiter;
    bool m_waited = false;
};
