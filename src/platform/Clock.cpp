#include "platform/Clock.h"

namespace corvane {

const Clock& systemClock()
{
    static const SystemClock clock;
    return clock;
}

}  // namespace corvane
