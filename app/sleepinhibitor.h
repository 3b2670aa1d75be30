#pragma once

// Keeps the system from going to sleep while an upload runs: at 9,600 baud an upload takes
// hours, and a suspend resets the USB adapter under it. The platform's side comes from
// makeSleepInhibitor() (sleepinhibitor_<platform>.cpp); tests put a fake in its place.

#include <memory>

class SleepInhibitor {
public:
    virtual ~SleepInhibitor() = default;
    // Asks the system to stay awake until release(); a second acquire() adds nothing.
    virtual void acquire() = 0;
    // Lets the system sleep again; harmless when nothing is held.
    virtual void release() = 0;
};

// On Linux logind's "sleep" inhibitor lock; on Windows the GUI thread's execution state
// (SetThreadExecutionState), so acquire() and release() belong on that thread.
std::unique_ptr<SleepInhibitor> makeSleepInhibitor();
