#include "app/desktopsignals.h"

// The task bar button's progress and the verdict's notification come with the Windows window;
// until then its desktop hears nothing.
std::unique_ptr<DesktopSignals> makeDesktopSignals(QWidget *)
{
    return std::make_unique<DesktopSignals>();
}
