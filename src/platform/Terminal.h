#pragma once

#include <optional>

namespace corvane::platform {

// Whether the process's standard output is a terminal (not a pipe or a file).
bool standardOutputIsTerminal();
// The width of that terminal in columns; none when it is not one or does not say.
std::optional<int> standardOutputColumns();

}  // namespace corvane::platform
