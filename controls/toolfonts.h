#pragma once

// The layouts name the Windows fonts "MS Sans Serif" and "Tahoma". Where a system lacks them
// (any Linux desktop), Qt takes the first installed family of its list instead. Call once after
// the application object exists and before the first window is built.
void installFontSubstitutes();
