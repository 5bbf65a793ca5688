#pragma once

#include <QString>

namespace corvane {

// What the tuning profile reads from the machine. Tests build their own.
struct SystemInfo {
    int logicalProcessors = 1;
    QString osVersionText;  // e.g. "Windows Server 2022", "Debian GNU/Linux 12"

    static SystemInfo current();
};

}  // namespace corvane
