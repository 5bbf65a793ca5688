#pragma once

#include "platform/SystemInfo.h"

#include <QString>

namespace corvane {

// The tuning profile of a run's target: how many copy workers and which chunk
// sizes. Classified from two facts only: a server edition of the OS, and a
// target path that begins with two backslashes (a UNC path).
struct EnvironmentProfile {
    QString perfil;
    int workers = 1;
    int chunkSmall = 65536;
    int chunkLarge = 524288;
    bool preCreateDirs = true;
    bool isServer = false;
    bool isNetwork = false;

    static EnvironmentProfile detect(const QString& targetPath,
                                     const SystemInfo& system = SystemInfo::current());
    static bool detectIsServer(const SystemInfo& system = SystemInfo::current());
    static bool detectIsNetworkPath(const QString& targetPath);

    static EnvironmentProfile workstationLocal(int processors);
    static EnvironmentProfile workstationNetwork(int processors);
    static EnvironmentProfile serverLocal(int processors);
    static EnvironmentProfile serverNetwork(int processors);

    QString toString() const;
    bool operator==(const EnvironmentProfile& other) const = default;
};

}  // namespace corvane
