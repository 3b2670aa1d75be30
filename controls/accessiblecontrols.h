#pragma once

// What assistive technology (a screen reader) is told about the tool's own widgets, where Qt's
// guess from the base class falls short:
// - TColorProgressBar is a progress bar with a value, its minimum and maximum;
// - TMsgBox (the message dialog and the error box) is an alert: its title as name, its text as
//   description, so that a screen reader reads it out when it appears;
// - TfrmKorvan, the main window, is a window (a plain top-level QWidget would be a "client").
// The painted buttons need nothing: as QAbstractButtons they are buttons named by their caption.

// Installs the accessibility factory for the widgets above; idempotent. The constructors of the
// controls concerned call it, so a program needs no wiring of its own.
void installAccessibleControls();
