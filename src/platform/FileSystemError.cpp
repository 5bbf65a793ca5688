#include "platform/FileSystem.h"

namespace corvane {

FileSystemError::FileSystemError(QString message, QString path, int osCode)
    : m_message(std::move(message)), m_path(std::move(path)), m_osCode(osCode)
{
    m_what = toString().toUtf8();
}

QString FileSystemError::toString() const
{
    QString text = QStringLiteral("FileSystemError: ") + m_message;
    if (!m_path.isEmpty())
        text += QStringLiteral(", path = '%1'").arg(m_path);
    if (m_osCode != 0)
        text += QStringLiteral(" (OS Error: %1)").arg(m_osCode);
    return text;
}

}  // namespace corvane
