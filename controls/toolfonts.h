#pragma once

#include <QFont>
#include <QString>

// The layouts name their faces as the Windows of their day had them: "MS Sans Serif" for the
// instruction lines, the buttons and the dialogs, "Tahoma" for the file box, the position and the
// status line. Each system sets them in faces of its own (toolfonts_<system>.cpp).

// The font for a layout's face at its pixel size: what the controls and dialogs are given.
QFont layoutFont(const QString &face, int pixelSize, bool bold);

// Where a system lacks the faces a layout font asks for, Qt takes the first installed family of
// the stand-ins installed here. Call once after the application object exists and before the
// first window is built.
void installFontSubstitutes();
