/*
 * Hands out two shared clocks, each built on the first call and living until the process ends.
 */
#include "platform/Clock.h"

#include <chrono>

namespace corvane {

namespace {

class SteadyClock final : public Clock {
public:
    qint64 nowMs() const override
    {
        // The cast truncates, so 1.9 ms reads as 1.
        return std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }
};

}  // namespace

const Clock& systemClock()
{
    static const SystemClock clock;
    return clock;
}

const Clock& steadyClock()
{
    static const SteadyClock clock;
    return clock;
}

}  // namespace corvane
