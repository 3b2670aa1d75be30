#pragma once

// Stable names for an upload's verdict and its silence, as the journal and the trace store them:
// plain identifiers in no language, rendered into words only by whoever reads them. A name, once
// written, keeps its meaning; a new kind gets a new name.

#include "upload/uploadrun.h"

#include <QString>
#include <optional>

namespace upload {

QString outcomeKindName(UploadOutcome::Kind kind);
std::optional<UploadOutcome::Kind> outcomeKindFromName(const QString &name);

QString silenceName(UploadOutcome::Silence silence);

// Which mapping gave a COM name its device path, as --list-ports and the journal name it.
QString portPathSourceName(PortPathSource source);
std::optional<UploadOutcome::Silence> silenceFromName(const QString &name);

} // namespace upload
