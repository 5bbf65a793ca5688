#pragma once

#include <QString>
#include <QTemporaryDir>

namespace corvane::test {

// Points HOME and the XDG folders at a temporary folder for the life of the
// object, so the store, the report log and the diagnostic log of a test never
// touch the real user's files.
class UserFolders {
public:
    UserFolders();
    ~UserFolders();

    QString home() const { return m_dir.path(); }
    QString dataFolder() const;       // where "corvane.sqlite" lives
    QString reportLog() const;        // Documents/Corvane/sync_history.log
    QString diagnosticLog() const;    // Desktop/Corvane_Debug_Log.txt

private:
    QTemporaryDir m_dir;
    QByteArray m_oldHome, m_oldData, m_oldConfig;
};

}  // namespace corvane::test
