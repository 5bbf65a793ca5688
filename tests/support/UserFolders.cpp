/*
 * Swaps three environment variables of the whole process for paths in a temporary folder and puts
 * the saved values back at the end, so objects whose lives overlap must end in reverse order.
 */
#include "support/UserFolders.h"

#include "platform/SystemPaths.h"

#include <QDir>

namespace corvane::test {

UserFolders::UserFolders()
    : m_oldHome(qgetenv("HOME")), m_oldData(qgetenv("XDG_DATA_HOME")), m_oldConfig(qgetenv("XDG_CONFIG_HOME"))
{
    qputenv("HOME", QFile::encodeName(m_dir.path()));
    qputenv("XDG_DATA_HOME", QFile::encodeName(m_dir.path() + QStringLiteral("/.local/share")));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_dir.path() + QStringLiteral("/.config")));
}

UserFolders::~UserFolders()
{
    // Runs before m_dir is destroyed, so the variables stop naming the folder before it is
    // deleted.
    qputenv("HOME", m_oldHome);
    qputenv("XDG_DATA_HOME", m_oldData);
    qputenv("XDG_CONFIG_HOME", m_oldConfig);
}

QString UserFolders::dataFolder() const
{
    return platform::applicationSupportDir();
}

QString UserFolders::reportLog() const
{
    return platform::documentsDir() + QStringLiteral("/Corvane/sync_history.log");
}

QString UserFolders::diagnosticLog() const
{
    return m_dir.path() + QStringLiteral("/Desktop/Corvane_Debug_Log.txt");
}

}  // namespace corvane::test
