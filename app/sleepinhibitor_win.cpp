#include "app/sleepinhibitor.h"

namespace {

// Keeping Windows awake comes with the Windows window; until then nothing is asked.
class NoSleepInhibitor : public SleepInhibitor {
public:
    void acquire() override {}
    void release() override {}
};

} // namespace

std::unique_ptr<SleepInhibitor> makeSleepInhibitor()
{
    return std::make_unique<NoSleepInhibitor>();
}
