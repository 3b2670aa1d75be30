/*
 * Turns an ended upload into an UploadRecord, and a record into the JSON object of its journal
 * line and back. recordUpload() gathers the facts from the uploader, toJson() writes them, and
 * appendUpload() hands the object to JournalFile; fromJson() goes the other way. Kinds are stored
 * by name, through switch tables that serve both directions, since fromName() searches the same
 * table. Reading is lenient: a kind's name this program does not know becomes a fallback and is
 * noted in the record. A key that is renamed has to change in both the writing and the reading
 * code.
 */
#include "journal/uploadrecord.h"

#include "serial/comport.h"
#include "upload/outcomenames.h"
#include "upload/uploader.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QJsonValue>

namespace journal {

namespace {

using upload::ImageProblem;
using upload::UploadOutcome;

// The kinds' stored names. A name, once written, keeps its meaning; a new kind gets a new name.
// Each table is a switch without a default, so that a kind added to the engine fails the build
// here until it has a name.

QString hintKindName(PortHint::Kind kind)
{
    using Kind = PortHint::Kind;
    switch (kind) {
    case Kind::None:
        return QStringLiteral("none");
    case Kind::NoPermission:
        return QStringLiteral("no-permission");
    case Kind::InUse:
        return QStringLiteral("in-use");
    case Kind::NoDevice:
        return QStringLiteral("no-device");
    case Kind::NotASerialPort:
        return QStringLiteral("not-a-serial-port");
    case Kind::DeviceGone:
        return QStringLiteral("device-gone");
    case Kind::StopBitsUnavailable:
        return QStringLiteral("stop-bits-unavailable");
    case Kind::BadCustomSpeed:
        return QStringLiteral("bad-custom-speed");
    case Kind::PortAbsent:
        return QStringLiteral("port-absent");
    case Kind::SettingsFile:
        return QStringLiteral("settings-file");
    case Kind::NoSuchPort:
        return QStringLiteral("no-such-port");
    }
    // Doubles as the end marker of fromName()'s search, so no kind may itself be stored as
    // "unknown": the search would stop there and never find that kind or the ones after it.
    return QStringLiteral("unknown");
}

QString absenceKindName(PortAbsence::Kind kind)
{
    using Kind = PortAbsence::Kind;
    switch (kind) {
    case Kind::None:
        return QStringLiteral("none");
    case Kind::Missing:
        return QStringLiteral("missing");
    case Kind::LinkLoop:
        return QStringLiteral("link-loop");
    case Kind::DanglingLink:
        return QStringLiteral("dangling-link");
    case Kind::NotATerminal:
        return QStringLiteral("not-a-terminal");
    case Kind::NoDriver:
        return QStringLiteral("no-driver");
    case Kind::NoUart:
        return QStringLiteral("no-uart");
    case Kind::OsError:
        return QStringLiteral("os-error");
    }
    return QStringLiteral("unknown");
}

QString fileKindName(FileProblem::Kind kind)
{
    using Kind = FileProblem::Kind;
    switch (kind) {
    case Kind::None:
        return QStringLiteral("none");
    case Kind::IsFolder:
        return QStringLiteral("is-folder");
    case Kind::NotRegularFile:
        return QStringLiteral("not-regular-file");
    case Kind::SymbolicLink:
        return QStringLiteral("symbolic-link");
    case Kind::FolderMissing:
        return QStringLiteral("folder-missing");
    case Kind::Locked:
        return QStringLiteral("locked");
    case Kind::CannotRead:
        return QStringLiteral("cannot-read");
    case Kind::TooLarge:
        return QStringLiteral("too-large");
    case Kind::CannotCreateFolder:
        return QStringLiteral("cannot-create-folder");
    case Kind::FolderNotWritable:
        return QStringLiteral("folder-not-writable");
    case Kind::ReadOnly:
        return QStringLiteral("read-only");
    case Kind::CannotWrite:
        return QStringLiteral("cannot-write");
    case Kind::CannotSync:
        return QStringLiteral("cannot-sync");
    case Kind::CannotReplace:
        return QStringLiteral("cannot-replace");
    }
    return QStringLiteral("unknown");
}

QString imageKindName(ImageProblem::Kind kind)
{
    using Kind = ImageProblem::Kind;
    switch (kind) {
    case Kind::None:
        return QStringLiteral("none");
    case Kind::NoFileName:
        return QStringLiteral("no-file-name");
    case Kind::OsError:
        return QStringLiteral("os-error");
    case Kind::NotAFile:
        return QStringLiteral("not-a-file");
    case Kind::Changed:
        return QStringLiteral("changed");
    case Kind::TooLarge:
        return QStringLiteral("too-large");
    }
    return QStringLiteral("unknown");
}

QString pathTypeName(ImageProblem::PathType type)
{
    using Type = ImageProblem::PathType;
    switch (type) {
    case Type::Other:
        return QStringLiteral("other");
    case Type::Directory:
        return QStringLiteral("directory");
    case Type::Fifo:
        return QStringLiteral("fifo");
    case Type::CharDevice:
        return QStringLiteral("char-device");
    case Type::BlockDevice:
        return QStringLiteral("block-device");
    case Type::Socket:
        return QStringLiteral("socket");
    }
    return QStringLiteral("unknown");
}

// The kind whose name is `name`. The kinds are numbered from 0 on; the first number past the
// last kind is named "unknown" by its table.
template <typename Enum> std::optional<Enum> fromName(QString (*nameOf)(Enum), const QString &name)
{
    const QString unknown = QStringLiteral("unknown");
    // The loop has no bound other than the name "unknown", so each table passed in,
    // portPathSourceName() among them, must return it for the first number past its last kind;
    // otherwise a name that matches nothing would never end the search. A gap in the numbering
    // would hide the kinds behind it.
    for (int i = 0;; ++i) {
        const QString candidate = nameOf(Enum(i));
        if (candidate == unknown)
            return std::nullopt;
        if (candidate == name)
            return Enum(i);
    }
}

// Reads the names of one record, noting those this program does not know.
class NameReader {
public:
    explicit NameReader(QStringList &unknown) : m_unknown(unknown) {}

    // The kind named by `object`'s `key`; `fallback` when the key is missing or its name unknown.
    template <typename Enum>
    Enum read(const QJsonObject &object, const QString &key, const QString &where,
              QString (*nameOf)(Enum), Enum fallback)
    {
        const QJsonValue value = object.value(key);
        // A key left out or null falls back without a note, because the writers below leave out
        // parts that hold only their defaults.
        if (value.isUndefined() || value.isNull())
            return fallback;
        const QString name = value.toString();
        if (const std::optional<Enum> kind = fromName(nameOf, name))
            return *kind;
        // Both texts go in with one arg() call, which does not look for place markers in what it
        // has just inserted, so a name holding "%2" is kept as it is. A hint kind "foo" is noted
        // as "hint.kind: foo".
        m_unknown << QStringLiteral("%1: %2").arg(where, name);
        return fallback;
    }

private:
    QStringList &m_unknown;
};

void putText(QJsonObject &object, const QString &key, const QString &text)
{
    // An empty text is left out; toString() on the missing key gives empty text again when the
    // line is read, so nothing is lost.
    if (!text.isEmpty())
        object.insert(key, text);
}

void putNumber(QJsonObject &object, const QString &key, qint64 value)
{
    // Zero is left out, as a missing key reads back as 0. A value for which 0 differs from absent
    // must not go through here: imageSize and the port error's osError, both read as -1 when
    // missing, are inserted directly.
    if (value != 0)
        object.insert(key, value);
}

QJsonObject fileJson(const FileProblem &file)
{
    QJsonObject object{{QStringLiteral("kind"), fileKindName(file.kind)}};
    putText(object, QStringLiteral("path"), file.path);
    putNumber(object, QStringLiteral("osError"), file.osError);
    putText(object, QStringLiteral("osText"), file.osText);
    putNumber(object, QStringLiteral("limit"), file.limit);
    return object;
}

QJsonObject hintJson(const PortHint &hint)
{
    QJsonObject object{{QStringLiteral("kind"), hintKindName(hint.kind)}};
    putText(object, QStringLiteral("path"), hint.path);
    // The origin is written once any of its three parts differs from the default. Without it
    // hintFromJson() reads an empty object, which gives Default and two empty texts, the same
    // origin again.
    if (!hint.origin.portName.isEmpty() || !hint.origin.path.isEmpty() ||
        hint.origin.source != PortPathSource::Default) {
        QJsonObject origin{
            {QStringLiteral("source"), upload::portPathSourceName(hint.origin.source)}};
        putText(origin, QStringLiteral("port"), hint.origin.portName);
        putText(origin, QStringLiteral("path"), hint.origin.path);
        object.insert(QStringLiteral("origin"), origin);
    }
    putNumber(object, QStringLiteral("speed"), hint.speed);
    // An absence of kind None is left out together with its detail and osError; hintFromJson()
    // likewise skips those two for None.
    if (!hint.absence.isNone()) {
        QJsonObject absence{{QStringLiteral("kind"), absenceKindName(hint.absence.kind)}};
        putText(absence, QStringLiteral("detail"), hint.absence.detail);
        putNumber(absence, QStringLiteral("osError"), hint.absence.osError);
        object.insert(QStringLiteral("absence"), absence);
    }
    if (!hint.file.isNone())
        object.insert(QStringLiteral("file"), fileJson(hint.file));
    return object;
}

QJsonObject imageJson(const ImageProblem &image)
{
    QJsonObject object{{QStringLiteral("kind"), imageKindName(image.kind)}};
    putNumber(object, QStringLiteral("osError"), image.osError);
    // The path type is stored for NotAFile alone; imageFromJson() reads the missing key as Other
    // for the rest.
    if (image.kind == ImageProblem::Kind::NotAFile)
        object.insert(QStringLiteral("type"), pathTypeName(image.type));
    return object;
}

FileProblem fileFromJson(const QJsonObject &object, NameReader &names)
{
    FileProblem file;
    // The third argument is the place given in the note of an unknown name, not a key to look up:
    // its dots show where in the record the object sits.
    file.kind = names.read(object, QStringLiteral("kind"), QStringLiteral("hint.file.kind"),
                           fileKindName, FileProblem::Kind::None);
    file.path = object.value(QStringLiteral("path")).toString();
    file.osError = int(object.value(QStringLiteral("osError")).toInteger());
    file.osText = object.value(QStringLiteral("osText")).toString();
    file.limit = object.value(QStringLiteral("limit")).toInteger();
    return file;
}

PortHint hintFromJson(const QJsonObject &object, NameReader &names)
{
    PortHint hint;
    hint.kind = names.read(object, QStringLiteral("kind"), QStringLiteral("hint.kind"),
                           hintKindName, PortHint::Kind::None);
    // A missing, "none" or unfamiliar kind ends here, before the nested objects are read, so an
    // unfamiliar hint leaves one note, for its kind, and none for the names within it.
    if (hint.kind == PortHint::Kind::None)
        return {}; // nothing of an unknown hint can be worded
    hint.path = object.value(QStringLiteral("path")).toString();
    const QJsonObject origin = object.value(QStringLiteral("origin")).toObject();
    // toObject() on a missing key gives an empty object, so an origin that was left out falls to
    // Default without a note.
    hint.origin.source =
        names.read(origin, QStringLiteral("source"), QStringLiteral("hint.origin.source"),
                   upload::portPathSourceName, PortPathSource::Default);
    hint.origin.portName = origin.value(QStringLiteral("port")).toString();
    hint.origin.path = origin.value(QStringLiteral("path")).toString();
    hint.speed = object.value(QStringLiteral("speed")).toInteger();
    const QJsonObject absence = object.value(QStringLiteral("absence")).toObject();
    hint.absence.kind =
        names.read(absence, QStringLiteral("kind"), QStringLiteral("hint.absence.kind"),
                   absenceKindName, PortAbsence::Kind::None);
    if (!hint.absence.isNone()) {
        hint.absence.detail = absence.value(QStringLiteral("detail")).toString();
        hint.absence.osError = int(absence.value(QStringLiteral("osError")).toInteger());
    }
    if (object.contains(QStringLiteral("file")))
        hint.file = fileFromJson(object.value(QStringLiteral("file")).toObject(), names);
    return hint;
}

ImageProblem imageFromJson(const QJsonObject &object, NameReader &names)
{
    ImageProblem image;
    image.kind = names.read(object, QStringLiteral("kind"), QStringLiteral("imageProblem.kind"),
                            imageKindName, ImageProblem::Kind::None);
    if (image.kind == ImageProblem::Kind::None)
        return {};
    image.osError = int(object.value(QStringLiteral("osError")).toInteger());
    image.type = names.read(object, QStringLiteral("type"), QStringLiteral("imageProblem.type"),
                            pathTypeName, ImageProblem::PathType::Other);
    return image;
}

} // namespace

QString UploadRecord::verdictName() const
{
    // A verdict this program does not know is given back as it was read, so a record that is read
    // and written again keeps it.
    return verdictKnown() ? upload::outcomeKindName(outcome.kind) : unknownVerdict;
}

QJsonObject UploadRecord::toJson() const
{
    // These keys are written whatever their value, so 0 attempts is stored as 0; the optional ones
    // follow below. QJsonObject keeps its keys sorted, so the order here is not the order in the
    // file. framesSent is stored as "blocksSent", and "blocksSkipped" is derived: 120 blocks done
    // with 100 frames sent gives 20. fromJson() does not read that last one back.
    QJsonObject object{
        {QStringLiteral("started"), started.toUTC().toString(Qt::ISODateWithMs)},
        {QStringLiteral("program"), program},
        {QStringLiteral("version"), version},
        {QStringLiteral("image"), image},
        {QStringLiteral("port"), portName},
        {QStringLiteral("devicePath"), devicePath},
        {QStringLiteral("line"), QJsonObject{{QStringLiteral("speed"), line.speed},
                                             {QStringLiteral("dataBits"), line.dataBits},
                                             {QStringLiteral("parity"), line.parity},
                                             {QStringLiteral("stopBits"), line.stopBits},
                                             {QStringLiteral("flowControl"), line.flow}}},
        {QStringLiteral("verdict"), verdictName()},
        {QStringLiteral("silence"), upload::silenceName(outcome.silence)},
        {QStringLiteral("blocksTotal"), qint64(counters.blocksTotal)},
        {QStringLiteral("blocksDone"), qint64(counters.blocksDone)},
        {QStringLiteral("blocksSent"), qint64(counters.framesSent)},
        {QStringLiteral("blocksSkipped"), qint64(counters.blocksDone - counters.framesSent)},
        {QStringLiteral("framesToSend"), qint64(counters.framesToSend)},
        {QStringLiteral("attempts"), qint64(counters.attempts)},
        {QStringLiteral("resends"), qint64(counters.resends)},
        {QStringLiteral("stalls"), qint64(counters.stalls)},
        {QStringLiteral("longestAnswerWaitMs"), counters.longestAnswerWaitMs},
        {QStringLiteral("durationMs"), durationMs},
    };
    // Size and digest go together. A negative size means that the image's size is not known; 0 is
    // a real size and is written, which putNumber() would not do. fromJson() turns a missing size
    // into -1 again.
    if (imageSize >= 0) {
        object.insert(QStringLiteral("imageSize"), imageSize);
        object.insert(QStringLiteral("imageSha256"), imageSha256);
    }
    putText(object, QStringLiteral("adapter"), adapter);
    putText(object, QStringLiteral("usbIds"), usbIds);
    putText(object, QStringLiteral("serialNumber"), serialNumber);
    // verdictKnown() is asked first because, after an unfamiliar verdict was read, outcome.kind
    // holds only its default and says nothing about the upload.
    if (verdictKnown() && outcome.kind == UploadOutcome::Kind::PortError) {
        QJsonObject port{{QStringLiteral("number"), outcome.errorNumber}};
        // -1 stands for no OS error and is left out; fromJson() supplies -1 for the missing key,
        // while 0 is stored as 0.
        if (outcome.osError != -1)
            port.insert(QStringLiteral("osError"), outcome.osError);
        object.insert(QStringLiteral("portError"), port);
    }
    if (!outcome.hint.isNone())
        object.insert(QStringLiteral("hint"), hintJson(outcome.hint));
    if (outcome.image.kind != ImageProblem::Kind::None)
        object.insert(QStringLiteral("imageProblem"), imageJson(outcome.image));
    putText(object, QStringLiteral("trace"), tracePath);
    return object;
}

std::optional<UploadRecord> UploadRecord::fromJson(const QJsonObject &object)
{
    const QDateTime started = QDateTime::fromString(
        object.value(QStringLiteral("started")).toString(), Qt::ISODateWithMs);
    const QString verdict = object.value(QStringLiteral("verdict")).toString();
    // The start time and the verdict are the two things a line must have; without a valid time or
    // with an empty verdict there is no record. What is read after this takes a fallback when its
    // key is missing.
    if (!started.isValid() || verdict.isEmpty())
        return std::nullopt;

    UploadRecord record;
    NameReader names(record.unknownNames);
    record.started = started.toUTC();
    const auto text = [&object](const char *key) {
        return object.value(QLatin1String(key)).toString();
    };
    // A number that is missing, of another type or not whole gives the fallback. That is 0 except
    // for imageSize, where -1 keeps an unknown size apart from an empty image.
    const auto number = [&object](const char *key, qint64 fallback = 0) {
        return object.value(QLatin1String(key)).toInteger(fallback);
    };
    record.program = text("program");
    record.version = text("version");
    record.image = text("image");
    record.imageSize = number("imageSize", -1);
    record.imageSha256 = text("imageSha256");
    record.portName = text("port");
    record.devicePath = text("devicePath");
    record.adapter = text("adapter");
    record.usbIds = text("usbIds");
    record.serialNumber = text("serialNumber");
    const QJsonObject line = object.value(QStringLiteral("line")).toObject();
    record.line.speed = line.value(QStringLiteral("speed")).toInteger();
    record.line.dataBits = line.value(QStringLiteral("dataBits")).toString();
    record.line.parity = line.value(QStringLiteral("parity")).toString();
    record.line.stopBits = line.value(QStringLiteral("stopBits")).toString();
    record.line.flow = line.value(QStringLiteral("flowControl")).toString();

    UploadOutcome &outcome = record.outcome;
    // An unfamiliar verdict goes to unknownVerdict and not to unknownNames; outcome.kind then
    // keeps its default, so callers have to ask verdictKnown() before they rely on it.
    if (const std::optional<UploadOutcome::Kind> kind = upload::outcomeKindFromName(verdict))
        outcome.kind = *kind;
    else
        record.unknownVerdict = verdict;
    const QString silence = text("silence");
    if (const std::optional<UploadOutcome::Silence> known = upload::silenceFromName(silence))
        outcome.silence = *known;
    else if (!silence.isEmpty())
        record.unknownNames << QStringLiteral("silence: %1").arg(silence);
    const QJsonObject port = object.value(QStringLiteral("portError")).toObject();
    outcome.errorNumber = int(port.value(QStringLiteral("number")).toInteger());
    outcome.osError = int(port.value(QStringLiteral("osError")).toInteger(-1));
    if (object.contains(QStringLiteral("hint")))
        outcome.hint = hintFromJson(object.value(QStringLiteral("hint")).toObject(), names);
    if (object.contains(QStringLiteral("imageProblem")))
        outcome.image =
            imageFromJson(object.value(QStringLiteral("imageProblem")).toObject(), names);

    upload::UploadCounters &c = record.counters;
    c.blocksTotal = number("blocksTotal");
    c.blocksDone = number("blocksDone");
    c.framesSent = number("blocksSent");
    c.framesToSend = number("framesToSend");
    c.attempts = number("attempts");
    c.resends = number("resends");
    c.stalls = number("stalls");
    c.longestAnswerWaitMs = number("longestAnswerWaitMs");
    record.durationMs = number("durationMs");
    record.tracePath = text("trace");
    return record;
}

UploadRecord recordUpload(upload::Uploader &uploader, const upload::ImagePath &image,
                          const UploadOutcome &outcome, const QDateTime &startedUtc,
                          qint64 durationMs)
{
    UploadRecord record;
    record.started = startedUtc.toUTC();
    record.program = QCoreApplication::applicationName();
    record.version = QStringLiteral(SERLOAD_VERSION);
    // An upload without a path is stored with an empty image text; otherwise the path is made
    // absolute, since a relative one would mean nothing to a reader in another folder.
    record.image = image.isEmpty() ? QString() : image.absolute().toString();
    // The snapshot and, further down, the counters are those of the run the uploader holds at this
    // moment, so the record has to be taken before the uploader begins another.
    const upload::ImageSnapshot &snapshot = uploader.run().snapshot();
    if (snapshot.size >= 0) {
        record.imageSize = snapshot.size;
        record.imageSha256 = QString::fromLatin1(snapshot.sha256.toHex());
    }

    // The port, its device and its adapter as they were at Start: an adapter pulled during the
    // upload is no longer known to the system now.
    const trace::Trace &trace = uploader.trace();
    record.portName = trace.comName;
    record.devicePath = trace.devicePath;
    const PortInfo &info = uploader.portAtStart();
    // The manufacturer stands in when the adapter has no description; with neither, the text is
    // empty and toJson() leaves the key out.
    record.adapter = !info.description.isEmpty() ? info.description : info.manufacturer;
    record.usbIds = info.usbIds();
    record.serialNumber = info.serialNumber;
    record.line = trace.line;

    record.outcome = outcome;
    record.counters = uploader.run().counters();
    record.durationMs = durationMs;
    return record;
}

QString uploadJournalPath(const SettingsPath &settings)
{
    const SettingsPlace place = currentSettingsPlace();
    // For the settings file of the current place the journal is that place's own. Any other
    // settings file has its journal beside it: /tmp/a/x.conf gives /tmp/a/uploads.jsonl.
    if (settings.path == settingsPathFor(place).path)
        return journalPathFor(place);
    return QFileInfo(settings.path).dir().filePath(QStringLiteral("uploads.jsonl"));
}

bool appendUpload(const QString &path, const UploadRecord &record, FileProblem &problem,
                  JournalLimits limits)
{
    // Each call works on a new JournalFile, so a retry repeats the whole append. problem() refers
    // into that local object, so a failure is copied out before the function returns.
    JournalFile file(path, limits);
    if (file.append(record.toJson()))
        return true;
    problem = file.problem();
    return false;
}

} // namespace journal
