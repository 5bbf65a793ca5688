#pragma once

#include <QString>

namespace corvane::platform {

// How a person raises the per-user limit of watched folders that the folder
// watcher ran into, in the console's Spanish; `limit` is the current value
// when known (below 0 otherwise).
QString watchLimitAdvice(int limit);

}  // namespace corvane::platform
