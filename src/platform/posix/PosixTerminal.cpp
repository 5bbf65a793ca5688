/*
 * Asks the system whether standard output is a terminal and how many columns it has; a width of 0
 * counts as unknown.
 */
#include "platform/Terminal.h"

#include <sys/ioctl.h>
#include <unistd.h>

namespace corvane::platform {

bool standardOutputIsTerminal()
{
    return ::isatty(STDOUT_FILENO) == 1;
}

std::optional<int> standardOutputColumns()
{
    winsize size{};
    if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0 || size.ws_col == 0)
        return std::nullopt;
    return int(size.ws_col);
}

}  // namespace corvane::platform
