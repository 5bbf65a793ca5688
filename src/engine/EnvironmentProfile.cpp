/*
 * Chooses one of four fixed sets of copy settings for a run. detect asks whether the system is a
 * server and whether the target is a network path, and the two answers select the profile; the
 * processor count then only sets the number of workers, within that profile's bounds.
 */
#include "engine/EnvironmentProfile.h"

#include <algorithm>

namespace corvane {

namespace {

int clampedWorkers(int processors, int lo, int hi)
{
    // One processor is left out of the count, then the bounds apply: with bounds 4 and 8, 16
    // processors give 8 workers and 2 give 4. lo must not exceed hi, or std::clamp is undefined.
    return std::clamp(processors - 1, lo, hi);
}

QString boolText(bool value) { return value ? QStringLiteral("true") : QStringLiteral("false"); }

}  // namespace

EnvironmentProfile EnvironmentProfile::workstationLocal(int p)
{
    // Values go in by field order, so the last three are preCreateDirs, isServer and isNetwork;
    // two swapped flags would still compile.
    return {QStringLiteral("Estación de Trabajo → Disco Local"), clampedWorkers(p, 4, 8), 65536, 524288,
            true, false, false};
}

EnvironmentProfile EnvironmentProfile::workstationNetwork(int p)
{
    return {QStringLiteral("Estación de Trabajo → Unidad de Red"), clampedWorkers(p, 2, 6), 65536, 262144,
            true, false, true};
}

EnvironmentProfile EnvironmentProfile::serverLocal(int p)
{
    return {QStringLiteral("Servidor → Disco Local"), clampedWorkers(p, 2, 4), 65536, 262144, true, true,
            false};
}

EnvironmentProfile EnvironmentProfile::serverNetwork(int p)
{
    return {QStringLiteral("Servidor → Unidad de Red"), clampedWorkers(p, 1, 2), 32768, 131072, true, true,
            true};
}

bool EnvironmentProfile::detectIsServer(const SystemInfo& system)
{
    return system.osVersionText.toLower().contains(QStringLiteral("server"));
}

bool EnvironmentProfile::detectIsNetworkPath(const QString& targetPath)
{
    // Only the text is looked at, not the disk; the literal is two backslashes once C++ escapes
    // are read.
    return targetPath.startsWith(QStringLiteral("\\\\"));
}

EnvironmentProfile EnvironmentProfile::detect(const QString& targetPath, const SystemInfo& system)
{
    const int p = system.logicalProcessors;
    const bool server = detectIsServer(system);
    const bool network = detectIsNetworkPath(targetPath);
    if (server)
        return network ? serverNetwork(p) : serverLocal(p);
    return network ? workstationNetwork(p) : workstationLocal(p);
}

QString EnvironmentProfile::toString() const
{
    return QStringLiteral("EnvironmentProfile(perfil: ") + perfil + QStringLiteral(", workers: ")
        + QString::number(workers) + QStringLiteral(", chunkSmall: ") + QString::number(chunkSmall / 1024)
        + QStringLiteral("KB, chunkLarge: ") + QString::number(chunkLarge / 1024)
        + QStringLiteral("KB, preCreateDirs: ") + boolText(preCreateDirs) + QStringLiteral(", isServer: ")
        + boolText(isServer) + QStringLiteral(", isNetwork: ") + boolText(isNetwork) + QStringLiteral(")");
}

}  // namespace corvane
