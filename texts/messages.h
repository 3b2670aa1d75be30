#pragma once

// Where every kind the engine returns becomes a sentence: verdicts, port errors and their hints,
// settings warnings, file and image problems, absent ports. The sources are English and go
// through Qt's translation system, so each face speaks the language whose catalogue it installed
// (texts/language.h): the window Hungarian, serload-cli its run's language. The window's fixed
// English port messages are not taken from here: it shows EComPort::messageText() as it is.

#include "serial/porthint.h"
#include "settings/portsettingsfile.h"
#include "upload/uploadrun.h"

#include <QCoreApplication>
#include <QString>

namespace journal {
struct UploadRecord;
}

namespace texts {

class Messages {
    Q_DECLARE_TR_FUNCTIONS(Messages)
public:
    // The verdict of a run. In Hungarian these are the window's own texts, byte for byte.
    static QString verdict(upload::UploadOutcome::Kind kind);
    // What the message dialog and serload-cli's last line say of an outcome: the verdict, with a
    // file error's reason on a line of its own beneath it; for a port error, its message in the
    // running language (portError()).
    static QString outcome(const upload::UploadOutcome &outcome);
    // A port error's message: the fixed English table text, translated where a catalogue is
    // installed, and the OS error code where the error carries one.
    static QString portError(int number, int osError);

    // The advice beneath a port error; empty for none.
    static QString hint(const PortHint &hint);
    // What a communication error's line showed, and what to check: `portName` and `devicePath`
    // are the port the upload used. Empty for Silence::None.
    static QString silenceHint(upload::UploadOutcome::Silence silence, const QString &portName,
                               const QString &devicePath);
    // Where a COM name's device path came from, for a hint.
    static QString origin(const PortOrigin &origin);
    // Why a port's device counts as absent ("does not exist", "not a terminal", ...).
    static QString absence(const PortAbsence &absence);
    // Which file and why, as a sentence without its full stop.
    static QString fileProblem(const FileProblem &problem);
    // Why an image could not be used; empty when nothing more than the verdict can be said.
    static QString imageProblem(const upload::ImageProblem &problem);
    // One settings warning: "[ComPort] BaudRate=250000: not a standard speed; 9600 is used. ...".
    static QString settingsWarning(const SettingsWarning &warning);
    // The words for an OS error number.
    static QString osError(int code);

    // A journal's record of an upload for a reader, in a few short lines: the time (local), the
    // verdict, the image, the port and its device, the line settings, the counters and the cause,
    // each line after the first indented by two blanks.
    static QString uploadRecord(const journal::UploadRecord &record);
    // Why the upload journal could not be written, as a clause to follow a warning's lead.
    static QString journalProblem(const FileProblem &problem);
    // A trace of an upload that could not be written, for a warning.
    static QString traceProblem(const FileProblem &problem);

private:
    // What to do about a settings file that cannot be read or written.
    static QString settingsFileRemedy(FileProblem::Kind kind);
};

} // namespace texts
