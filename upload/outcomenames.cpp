/*
 * Maps upload enums to fixed text and, for outcome kinds and silences, back again. The forward
 * direction is a switch per enum. The reverse direction keeps no second table of strings: it runs
 * the forward function over a list of values and compares, so both directions share one spelling.
 */
#include "upload/outcomenames.h"

namespace upload {

namespace {

// Values the reverse lookup tries. A kind with a case in outcomeKindName() but no entry here could
// be written yet not read back.
constexpr UploadOutcome::Kind kKinds[] = {
    UploadOutcome::Kind::Success,        UploadOutcome::Kind::CommunicationError,
    UploadOutcome::Kind::PortError,      UploadOutcome::Kind::NoFileName,
    UploadOutcome::Kind::FileOpenFailed, UploadOutcome::Kind::FileReadFailed,
    UploadOutcome::Kind::FileTooLarge,   UploadOutcome::Kind::Cancelled,
};

constexpr UploadOutcome::Silence kSilences[] = {
    UploadOutcome::Silence::None,
    UploadOutcome::Silence::NoAnswer,
    UploadOutcome::Silence::NeverRight,
    UploadOutcome::Silence::StoppedMidway,
};

} // namespace

QString outcomeKindName(UploadOutcome::Kind kind)
{
    using Kind = UploadOutcome::Kind;
    // Without a default label, compilers that check enum switches can report an enumerator lacking
    // a case.
    switch (kind) {
    case Kind::Success:
        return QStringLiteral("success");
    case Kind::CommunicationError:
        return QStringLiteral("communication-error");
    case Kind::PortError:
        return QStringLiteral("port-error");
    case Kind::NoFileName:
        return QStringLiteral("no-file-name");
    case Kind::FileOpenFailed:
        return QStringLiteral("file-open-failed");
    case Kind::FileReadFailed:
        return QStringLiteral("file-read-failed");
    case Kind::FileTooLarge:
        return QStringLiteral("file-too-large");
    case Kind::Cancelled:
        return QStringLiteral("cancelled");
    }
    // Reached only by a value without a case; no entry of kKinds yields this text, so reading it
    // back gives nullopt.
    return QStringLiteral("unknown");
}

std::optional<UploadOutcome::Kind> outcomeKindFromName(const QString &name)
{
    // The match is exact and case-sensitive: "port-error" gives PortError, "Port-Error" gives
    // nullopt.
    for (const UploadOutcome::Kind kind : kKinds) {
        if (outcomeKindName(kind) == name)
            return kind;
    }
    return std::nullopt;
}

QString silenceName(UploadOutcome::Silence silence)
{
    using Silence = UploadOutcome::Silence;
    switch (silence) {
    case Silence::None:
        return QStringLiteral("none");
    case Silence::NoAnswer:
        return QStringLiteral("no-answer");
    case Silence::NeverRight:
        return QStringLiteral("never-right");
    case Silence::StoppedMidway:
        return QStringLiteral("stopped-midway");
    }
    return QStringLiteral("unknown");
}

QString portPathSourceName(PortPathSource source)
{
    switch (source) {
    case PortPathSource::Default:
        return QStringLiteral("default");
    case PortPathSource::DevicesSection:
        return QStringLiteral("devices");
    case PortPathSource::Override:
        return QStringLiteral("override");
    case PortPathSource::System:
        return QStringLiteral("system");
    }
    return QStringLiteral("unknown");
}

std::optional<UploadOutcome::Silence> silenceFromName(const QString &name)
{
    // As with kinds, a silence must also stand in kSilences to be found.
    for (const UploadOutcome::Silence silence : kSilences) {
        if (silenceName(silence) == name)
            return silence;
    }
    return std::nullopt;
}

} // namespace upload
