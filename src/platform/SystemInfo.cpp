/*
 * Reads the processor count, kept at 1 or more, and system name.
 */
#include "platform/SystemInfo.h"

#include <QSysInfo>
#include <QThread>

namespace corvane {

SystemInfo SystemInfo::current()
{
    return SystemInfo{qMax(1, QThread::idealThreadCount()), QSysInfo::prettyProductName()};
}

}  // namespace corvane
