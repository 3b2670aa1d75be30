#include "app/sleepinhibitor.h"

#include <windows.h>

namespace {

// SetThreadExecutionState: the system stays awake while the thread's continuous request holds.
// The request is the calling thread's and ends with it: the window asks from the GUI thread,
// which lives as long as the program. The display may still go dark; the upload needs none.
class ExecutionStateInhibitor : public SleepInhibitor {
public:
    ~ExecutionStateInhibitor() override { release(); }

    void acquire() override
    {
        if (m_held)
            return;
        // 0 is a refusal: nothing is held, and the next upload asks again.
        m_held = SetThreadExecutionState(ES_CONTINUOUS | ES_SYSTEM_REQUIRED) != 0;
    }

    void release() override
    {
        if (!m_held)
            return;
        SetThreadExecutionState(ES_CONTINUOUS);
        m_held = false;
    }

private:
    bool m_held = false;
};

} // namespace

std::unique_ptr<SleepInhibitor> makeSleepInhibitor()
{
    return std::make_unique<ExecutionStateInhibitor>();
}
