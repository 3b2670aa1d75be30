/*
 * Turns the kinds, error numbers and values that the upload, the settings and the journal report
 * into sentences for the user. Small functions word one thing each, and larger ones build on them:
 * an outcome takes its reason from the image problem, a hint takes its cause from the port's
 * absence, origin or file problem, and a journal record puts outcome, hint and silence together.
 * Texts are looked up at the moment of the call, so they follow the catalogue installed then. No
 * function here keeps state. Except in osError(), the switches have no default branch, so a
 * compiler can warn about a kind that has no text yet.
 */
#include "texts/messages.h"

#include "journal/uploadrecord.h"
#include "serial/comport.h"
#include "serial/ecomport.h"
#include "upload/progresstext.h"

#include <QFileInfo>
#include <QLocale>

#include <cerrno>

namespace texts {

using upload::ImageProblem;
using upload::UploadOutcome;

// The bare verdict without its reason; outcome() adds that where there is one.
QString Messages::verdict(UploadOutcome::Kind kind)
{
    using Kind = UploadOutcome::Kind;
    switch (kind) {
    case Kind::Success:
        return tr("The upload was successful");
    case Kind::CommunicationError:
        return tr("Communication error! Try again!");
    case Kind::PortError:
        return tr("Port error");
    case Kind::NoFileName:
        return tr("No IMG file loaded!");
    case Kind::FileOpenFailed:
        return tr("The IMG file cannot be opened!");
    case Kind::FileReadFailed:
        return tr("Reading the IMG file failed!");
    case Kind::FileTooLarge:
        return tr("The IMG file is too large: at most 16 MiB can be sent!");
    case Kind::Cancelled:
        return tr("The upload was cancelled!");
    }
    // Reached only by a value outside the enumeration; the caller then gets an empty string.
    return {};
}

// Gives the verdict, and for a file that could not be opened or read a second line with the
// reason, such as "The IMG file cannot be opened!" above "No such file or directory".
// uploadRecord() splits the text at that line break, so the verdict itself must stay on one line.
QString Messages::outcome(const UploadOutcome &outcome)
{
    using Kind = UploadOutcome::Kind;
    // A port error is worded from its number and not by verdict(), whose "Port error" would say
    // less.
    if (outcome.kind == Kind::PortError)
        return portError(outcome.errorNumber, outcome.osError);
    const QString text = verdict(outcome.kind);
    if (outcome.kind != Kind::FileOpenFailed && outcome.kind != Kind::FileReadFailed)
        return text;
    const QString reason = imageProblem(outcome.image);
    // Without a known reason no line break is added, so no empty second line appears.
    return reason.isEmpty() ? text : text + QLatin1Char('\n') + reason;
}

QString Messages::portError(int number, int osError)
{
    // The table's own text is the key for the lookup, under the context "EComPort". A text changed
    // in the table but not in the catalogue falls back to the untranslated one.
    QString text = QCoreApplication::translate("EComPort", EComPort::tableText(number).toLatin1());
    // Only some error numbers come with a system code; for the others the number would tell the
    // user nothing.
    if (EComPort::carriesCode(number))
        text += tr(" (win error code: %1)").arg(osError);
    return text;
}

// Gives advice on what to do next, as whole sentences, while absence(), origin() and fileProblem()
// supply the fragments set into them.
QString Messages::hint(const PortHint &hint)
{
    using Kind = PortHint::Kind;
    switch (hint.kind) {
    case Kind::None:
        return {};
    case Kind::NoPermission:
        return tr("No permission for %1. Add your user to the 'dialout' group: sudo adduser $USER "
                  "dialout, then log in again.")
            .arg(hint.path);
    case Kind::InUse:
        return tr("%1 is in use by another program. Close the other program (another serload, a "
                  "terminal program) and try again.")
            .arg(hint.path);
    case Kind::NoDevice:
        // Both values go in with one arg() call, so a path that itself contains "%2" is not taken
        // for a place marker.
        return tr("There is no device at %1 (%2). Is the adapter plugged in?")
            .arg(hint.path, origin(hint.origin));
    case Kind::NotASerialPort:
        return tr("%1 (%2) is no serial port. Name the adapter's device, such as /dev/ttyUSB0.")
            .arg(hint.path, origin(hint.origin));
    case Kind::DeviceGone:
        return tr("The device went away: the adapter was unplugged or reset. Once it is back, the "
                  "upload can be started again.");
    case Kind::StopBitsUnavailable:
        return tr("Linux serial drivers have no 1.5 stop bits: set 1 or 2 stop bits.");
    case Kind::BadCustomSpeed:
        return tr("CustomBaudRate=%1 in Settings.ini is no line speed: give the device's speed in "
                  "bits per second, for example CustomBaudRate=115200.")
            .arg(hint.speed);
    case Kind::PortAbsent:
        // A loop gets advice of its own: closing programs or plugging in the adapter would not
        // mend it.
        if (hint.absence.kind == PortAbsence::Kind::LinkLoop)
            return tr("%1: a symbolic link points to itself. Name the adapter's device, such as "
                      "/dev/ttyUSB0.")
                .arg(hint.path);
        // These three errors mean that files or memory ran out, not that the port is at fault.
        // With EMFILE the text reads "/dev/ttyUSB0: Too many open files. Close programs that are
        // not needed, then try again."
        if (hint.absence.kind == PortAbsence::Kind::OsError &&
            (hint.absence.osError == EMFILE || hint.absence.osError == ENFILE ||
             hint.absence.osError == ENOMEM))
            return tr("%1: %2. Close programs that are not needed, then try again.")
                .arg(hint.path, absence(hint.absence));
        // Every other absence is just stated, for example "/dev/ttyUSB0: does not exist."
        return tr("%1: %2.").arg(hint.path, absence(hint.absence));
    case Kind::SettingsFile:
        // fileProblem() ends without a full stop, which the pattern adds before the remedy.
        return tr("%1. %2").arg(fileProblem(hint.file), settingsFileRemedy(hint.file.kind));
    case Kind::NoSuchPort:
        return tr("%1 is no port: the ports are COM1..COM%2. Choose one in the port settings.")
            .arg(hint.path)
            .arg(highestComPort());
    }
    return {};
}

// Adds a guess at the cause when the device fell silent, from how far the talk got: no answer, no
// right answer, or a stop midway. An empty string means there is nothing to add. Callers pass the
// port's name and path, which the midway text does not use.
QString Messages::silenceHint(UploadOutcome::Silence silence, const QString &portName,
                              const QString &devicePath)
{
    using Silence = UploadOutcome::Silence;
    switch (silence) {
    case Silence::None:
        return {};
    case Silence::NoAnswer:
        return tr("The device did not answer at all. Is it in map-update mode (the display shows "
                  "\"TERKEP FRISSITES, VAROM A PC ADATOKAT\")? Is %1 (%2) its port? Is the cable "
                  "plugged in?")
            .arg(portName, devicePath);
    case Silence::NeverRight:
        return tr("The device on %1 (%2) answered, but never as it should. Do the port settings "
                  "(speed, data bits, parity, stop bits) match the device's? Is the cable long or "
                  "poor?")
            .arg(portName, devicePath);
    case Silence::StoppedMidway:
        return tr(
            "The device stopped answering in the middle of the upload. Was it reset or "
            "switched off, or did the cable come loose? Put it in map-update mode again, then "
            "start the upload again.");
    }
    return {};
}

// The second half of the settings file hint: fileProblem() says what is wrong, this says what to
// do. A new FileProblem kind needs a text in both.
QString Messages::settingsFileRemedy(FileProblem::Kind kind)
{
    using Kind = FileProblem::Kind;
    switch (kind) {
    case Kind::None:
        return {};
    case Kind::IsFolder:
    case Kind::NotRegularFile:
    case Kind::SymbolicLink:
        // In all three cases something other than a plain file sits at the path, and moving it
        // away is the common cure.
        return tr("Move it away, so that the settings file can take its place.");
    case Kind::CannotRead:
        return tr("Check that your user may read it and that its disk is readable.");
    case Kind::TooLarge:
        return tr("A settings file holds a few hundred bytes: move this one away and set the port "
                  "again.");
    case Kind::CannotCreateFolder:
    case Kind::FolderMissing:
        return tr("Create it, or make the folder above it writable for your user; the settings "
                  "stay as they were.");
    case Kind::FolderNotWritable:
        return tr("Make the folder writable for your user; the settings stay as they were.");
    case Kind::ReadOnly:
        return tr("Make it writable (chmod u+w) to keep new settings; it stays as it was.");
    case Kind::CannotWrite:
    case Kind::CannotSync:
    case Kind::CannotReplace:
    case Kind::Locked:
        // Four different failures while saving share this advice, since the previous file is still
        // in place after each of them.
        return tr("Check the free space and the disk; the old file stays as it was.");
    }
    return {};
}

// Tells where the device path came from. The result is a clause without a full stop, because
// hint() sets it in brackets after the path.
QString Messages::origin(const PortOrigin &origin)
{
    switch (origin.source) {
    case PortPathSource::Override:
        return tr("given for %1 on the command line").arg(origin.portName);
    case PortPathSource::DevicesSection:
        // Repeats the entry in the form it has in the file, such as COM3=/dev/ttyUSB0, so that the
        // user can find the line.
        return tr("%1=%2 under [Devices] in Settings.ini").arg(origin.portName, origin.path);
    case PortPathSource::System:
        return tr("the system's port %1").arg(origin.portName);
    // Leaves the switch for the text below, which also serves a value outside the enumeration.
    case PortPathSource::Default:
        break;
    }
    // One arg() call fills both places of %1: for COM1 the text names "the default device of COM1"
    // and "a line COM1=PATH".
    return tr("the default device of %1; a line %1=PATH under [Devices] in Settings.ini names "
              "another")
        .arg(origin.portName);
}

// Fragments in lower case, made to follow a path and a colon in hint(). The detail is the link's
// target for a dangling link.
QString Messages::absence(const PortAbsence &absence)
{
    using Kind = PortAbsence::Kind;
    switch (absence.kind) {
    case Kind::None:
        return {};
    case Kind::Missing:
        return tr("does not exist");
    case Kind::LinkLoop:
        return tr("links in a loop");
    case Kind::DanglingLink:
        return tr("link to %1, which does not exist").arg(absence.detail);
    case Kind::NotATerminal:
        return tr("not a terminal");
    case Kind::NoDriver:
        return tr("no driver behind the device node");
    case Kind::NoUart:
        return tr("no UART behind %1").arg(absence.detail);
    case Kind::OsError:
        return osError(absence.osError);
    }
    return {};
}

QString Messages::fileProblem(const FileProblem &problem)
{
    using Kind = FileProblem::Kind;
    // The error number wins over the ready-made text, since osError() can word it in the installed
    // language; "unknown error" is left when neither is set. With EACCES the cause is "Permission
    // denied".
    const QString cause = problem.osError != 0        ? osError(problem.osError)
                          : !problem.osText.isEmpty() ? problem.osText
                                                      : tr("unknown error");
    switch (problem.kind) {
    case Kind::None:
        return {};
    case Kind::IsFolder:
        return tr("%1 is a folder, not a file").arg(problem.path);
    case Kind::NotRegularFile:
        return tr("%1 is not a regular file").arg(problem.path);
    case Kind::SymbolicLink:
        return tr("%1 is a symbolic link, not a file of its own").arg(problem.path);
    case Kind::FolderMissing:
        return tr("The folder %1 does not exist").arg(problem.path);
    case Kind::Locked:
        // The limit is in milliseconds for this kind, so 5000 is shown as 5.0 s. The decimal sign
        // is a point in either language, as a plain %2 does not use the locale.
        return tr("Another program kept %1 locked for %2 s")
            .arg(problem.path)
            .arg(double(problem.limit) / 1000.0, 0, 'f', 1);
    case Kind::CannotRead:
        return tr("%1 cannot be read: %2").arg(problem.path, cause);
    case Kind::TooLarge:
        // Here the same field holds a number of bytes.
        return tr("%1 is larger than %2 bytes, too large for a settings file")
            .arg(problem.path)
            .arg(problem.limit);
    case Kind::CannotCreateFolder:
        return tr("Cannot create the folder %1: %2").arg(problem.path, cause);
    case Kind::FolderNotWritable:
        return tr("The folder %1 is not writable: %2").arg(problem.path, cause);
    case Kind::ReadOnly:
        return tr("%1 is read-only").arg(problem.path);
    case Kind::CannotWrite:
        return tr("Cannot write %1: %2").arg(problem.path, cause);
    case Kind::CannotSync:
        return tr("Cannot sync %1: %2").arg(problem.path, cause);
    case Kind::CannotReplace:
        return tr("Cannot replace %1 with the new file: %2").arg(problem.path, cause);
    }
    return {};
}

// The reason beneath a verdict, without a full stop. It is empty when there is no problem or no
// file name, as the verdict then says it all.
QString Messages::imageProblem(const ImageProblem &problem)
{
    using Kind = ImageProblem::Kind;
    using Type = ImageProblem::PathType;
    switch (problem.kind) {
    case Kind::None:
    case Kind::NoFileName:
        return {};
    case Kind::OsError:
        return osError(problem.osError);
    case Kind::Changed:
        return tr("The file changed while it was being read");
    case Kind::TooLarge:
        // The number follows kBlockSize, so this text keeps in step if the block size changes,
        // while the 16 MiB is written out here and in verdict().
        return tr("Larger than 16 MiB + %1 bytes").arg(upload::kBlockSize - 1);
    case Kind::NotAFile:
        switch (problem.type) {
        case Type::Directory:
            return tr("Not a regular file but a directory");
        case Type::Fifo:
            return tr("Not a regular file but a FIFO (named pipe)");
        case Type::CharDevice:
            return tr("Not a regular file but a character device");
        case Type::BlockDevice:
            return tr("Not a regular file but a block device");
        case Type::Socket:
            return tr("Not a regular file but a socket");
        case Type::Other:
            // Leaves only the inner switch; the general text after it then applies.
            break;
        }
        return tr("Not a regular file");
    }
    return {};
}

QString Messages::settingsWarning(const SettingsWarning &warning)
{
    using Reason = SettingsWarning::Reason;
    // Key and value are text from the settings file and may hold control characters, so they are
    // made printable before being shown.
    const QString key = printableSettingsText(warning.key);
    const QString value = printableSettingsText(warning.value);
    // The start of each warning quotes the entry, for example "[Port] BaudRate=abc: ". Below,
    // arg() is applied to the translated part alone before the two are joined, so a "%1" typed in
    // the file stays as it is.
    const QString entry = QStringLiteral("[%1] %2=%3: ").arg(warning.section, key, value);
    switch (warning.reason) {
    case Reason::NotAPortName:
        // When port names do not fold, no other port takes the place of the bad one, so the
        // warning says that no upload starts instead of naming a replacement. The next reason
        // makes the same choice.
        if (!PortNamesFold())
            return entry + tr("not a COM name (COM1..COM%1); no upload starts until one is set.")
                               .arg(highestComPort());
        return entry + tr("not a COM name (COM1..COM%1); %2 is used. A device is named under "
                          "[Devices], as COMn=PATH.")
                           .arg(highestComPort())
                           .arg(warning.used);
    case Reason::NoSuchPort:
        if (!PortNamesFold())
            return entry + tr("there is no such port, only COM1..COM%1; no upload starts until "
                              "one of them is set.")
                               .arg(highestComPort());
        return entry + tr("there is no such port, only COM1..COM%1; %2 is used.")
                           .arg(highestComPort())
                           .arg(warning.used);
    case Reason::UnknownText:
        return entry + tr("not a known value; %1 is used.").arg(warning.used);
    case Reason::NotAStandardSpeed:
        // Offers the rejected number as a custom speed: for BaudRate=12345 the text names
        // CustomBaudRate=12345.
        return entry + tr("not a standard speed; %1 is used. Other speeds are set as "
                          "BaudRate=Custom and CustomBaudRate=%2.")
                           .arg(warning.used, value);
    case Reason::NotANumber:
        return entry + tr("not a whole number; %1 is used.").arg(warning.used);
    // Unlike most warnings this one names no replacement: the setting stays in force and opening
    // the port fails until it is changed.
    case Reason::StopBitsUnavailable:
        return entry + tr("Linux serial drivers have no 1.5 stop bits; the port will not open "
                          "until 1 or 2 is set.");
    case Reason::RelativeDevicePath:
        return entry + tr("not an absolute path; %1 is used.").arg(warning.used);
    case Reason::NotAPortKey:
        return entry + tr("%1 names no port (COM1..COM%2); the line is ignored.")
                           .arg(key)
                           .arg(highestComPort());
    case Reason::EmptyDevicePath:
        return entry + tr("no device path; %1 is used.").arg(warning.used);
    case Reason::ControlInDevicePath:
        return entry + tr("a control character in the path; %1 is used.").arg(warning.used);
    }
    // A reason outside the enumeration still shows the entry it is about.
    return entry;
}

QString Messages::osError(int code)
{
    // The errors a user of this tool meets, worded here so that they follow the catalogue; any
    // other is left to the system's own words.
    switch (code) {
    case EPERM:
        return tr("Operation not permitted");
    case ENOENT:
        return tr("No such file or directory");
    case EIO:
        return tr("Input/output error");
    case ENXIO:
        return tr("No such device or address");
    case EACCES:
        return tr("Permission denied");
    case EBUSY:
        return tr("Device or resource busy");
    case EEXIST:
        return tr("File exists");
    case ENODEV:
        return tr("No such device");
    case ENOTDIR:
        return tr("Not a directory");
    case EISDIR:
        return tr("Is a directory");
    case EINVAL:
        return tr("Invalid argument");
    case ENOTTY:
        return tr("Inappropriate ioctl for device");
    case EFBIG:
        return tr("File too large");
    case ENOSPC:
        return tr("No space left on device");
    case EROFS:
        return tr("Read-only file system");
    case ENAMETOOLONG:
        return tr("File name too long");
    case ELOOP:
        return tr("Too many levels of symbolic links");
#ifdef EDQUOT // a C library without disk quotas (MinGW's) has no number for it
    case EDQUOT:
        return tr("Disk quota exceeded");
#endif
    // EWOULDBLOCK has the same number on Linux, so it needs no case of its own and could not have
    // one there.
    case EAGAIN:
        return tr("Resource temporarily unavailable");
    case EMFILE:
        return tr("Too many open files");
    case ENFILE:
        return tr("Too many open files in system");
    case ENOMEM:
        return tr("Cannot allocate memory");
    default:
        return qt_error_string(code);
    }
}

// Builds the text of one journal record: a heading with time, verdict and program, then the image,
// the port, the line settings, the counters, the causes, and last the unknown names and the trace
// if there are some.
QString Messages::uploadRecord(const journal::UploadRecord &record)
{
    // The default locale, which installLanguage() sets, so sizes and waits are written as the
    // installed language does. In English that is the C locale, without group separators.
    const QLocale locale;
    QStringList lines;
    // Collected now, together with the verdict, but added only after the counters.
    QStringList cause;
    QString verdict;
    // A verdict that is not known has no kind to word, so the record's own name for it is shown,
    // and reason, hint and silence are left out.
    if (!record.verdictKnown()) {
        verdict = tr("An outcome this version does not know: %1").arg(record.unknownVerdict);
    } else {
        // The verdict as the run's own faces said it, with its reason, its hint and what the
        // line showed beneath.
        const QStringList said = outcome(record.outcome).split(u'\n');
        // split() returns at least one element even for an empty text, so there is always a first
        // one.
        verdict = said.constFirst();
        // For a verdict of one line this is an empty list and adds nothing.
        cause << said.mid(1);
        if (!record.outcome.hint.isNone())
            cause << hint(record.outcome.hint);
        const QString silence =
            silenceHint(record.outcome.silence, record.portName, record.devicePath);
        if (!silence.isEmpty())
            cause << silence;
    }
    // Shown in the reader's local time, in a fixed form that does not change with the language.
    const QString when =
        record.started.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    lines << QStringLiteral("%1  %2  (%3 %4)").arg(when, verdict, record.program, record.version);

    if (!record.image.isEmpty()) {
        // Only the file's name is shown, not its folder: "/data/maps/new.img" becomes "new.img".
        const QString name = QFileInfo(upload::ImagePath(record.image).displayText()).fileName();
        // A negative size means that it is not known and is left out; an empty file still shows 0
        // bytes.
        lines << (record.imageSize >= 0
                      ? tr("Image: %1, %2 bytes").arg(name, locale.toString(record.imageSize))
                      : tr("Image: %1").arg(name));
    }
    QString port = tr("Port: %1 (%2)").arg(record.portName, record.devicePath);
    // Each optional part brings its own comma, so a missing adapter, USB id or serial number
    // leaves no gap in the line.
    if (!record.adapter.isEmpty())
        port += QStringLiteral(", ") + record.adapter;
    if (!record.usbIds.isEmpty())
        port += QStringLiteral(", USB ") + record.usbIds;
    if (!record.serialNumber.isEmpty())
        port += QStringLiteral(", ") + tr("serial number %1").arg(record.serialNumber);
    lines << port;
    const journal::LineSettings &line = record.line;
    // The speed fills %1, then the four texts fill %2 to %5 in one call, so their order must match
    // the pattern.
    lines << tr("Line: %1 bit/s, data bits %2, parity %3, stop bits %4, flow control %5")
                 .arg(line.speed)
                 .arg(line.dataBits, line.parity, line.stopBits, line.flow);
    const upload::UploadCounters &c = record.counters;
    // The arg() calls fill the markers from the lowest up, so their order is that of %1 to %8.
    // Skipped blocks are those done but not sent: 100 done and 90 sent make 10. The longest wait
    // has one decimal, 2340 ms giving 2.3 s, while the run's duration is cut to whole seconds,
    // 59999 ms giving 59.
    lines << tr("Blocks: %1 sent, %2 skipped, of %3 · %4 attempts, %5 resends, %6 stalls · "
                "longest answer wait %7 s · %8")
                 .arg(c.framesSent)
                 .arg(c.blocksDone - c.framesSent)
                 .arg(c.blocksTotal)
                 .arg(c.attempts)
                 .arg(c.resends)
                 .arg(c.stalls)
                 .arg(locale.toString(double(c.longestAnswerWaitMs) / 1000.0, 'f', 1),
                      upload::durationText(record.durationMs / 1000));
    // Appends each cause as a line of its own; an empty list adds none.
    lines << cause;
    if (!record.unknownNames.isEmpty())
        lines << tr("Names this version does not know: %1")
                     .arg(record.unknownNames.join(QStringLiteral(", ")));
    if (!record.tracePath.isEmpty())
        lines << tr("Trace: %1").arg(record.tracePath);
    // The break carries two spaces, so every line after the heading is indented and the next
    // record's heading stands out.
    return lines.join(QStringLiteral("\n  "));
}

// Only the opening clause is worded here and in traceProblem(); the fault comes from
// fileProblem(), as in "the upload journal could not be written: The folder /data does not exist".
// Call it only for a real problem, since Kind::None would leave nothing after the colon.
QString Messages::journalProblem(const FileProblem &problem)
{
    return tr("the upload journal could not be written: %1").arg(fileProblem(problem));
}

QString Messages::traceProblem(const FileProblem &problem)
{
    return tr("the upload's trace could not be written: %1").arg(fileProblem(problem));
}

} // namespace texts
