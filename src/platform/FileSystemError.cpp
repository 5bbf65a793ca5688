/*
 * Composes the text of file-system errors and takes target paths apart. Only the part below the
 * root is ever cut or extended, so parent() and name() cannot climb above the root.
 */
#include "platform/FileSystem.h"
#include "platform/SystemPaths.h"

namespace corvane {

FileSystemError::FileSystemError(QString message, QString path, int osCode)
    : m_message(std::move(message)), m_path(std::move(path)), m_osCode(osCode)
{
    // Encoded once here because what() is noexcept and returns a pointer into these bytes, which
    // must live as long as the error.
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

QString TargetPath::full() const
{
    return relative.isEmpty() ? root : platform::joinPath(root, relative);
}

TargetPath TargetPath::parent() const
{
    const qsizetype cut = relative.lastIndexOf(platform::separator());
    // "a/b" gives "a"; "a" has no separator (-1) and gives the root itself.
    return TargetPath{root, cut < 0 ? QString() : relative.left(cut)};
}

QString TargetPath::name() const
{
    // Without a separator, -1 + 1 keeps the whole text.
    return relative.mid(relative.lastIndexOf(platform::separator()) + 1);
}

TargetPath TargetFolder::entry(const QString& name) const
{
    return TargetPath{m_path.root, m_path.relative.isEmpty() ? name : platform::joinPath(m_path.relative, name)};
}

FileSystemError linkOnPathError(const QString& linkPath)
{
    return FileSystemError(QStringLiteral("La ruta de destino pasa por un enlace simbólico; no se escribe a través de "
                                          "enlaces"),
                           linkPath);
}

bool isOwnTemporary(const FileStatus& status)
{
    // The mask drops file-type bits: 0100000 matches, 0100600 does not.
    return (status.permissions & 07777) == 0;
}

FileSystemError temporaryNameTakenError(const QString& path)
{
    return FileSystemError(QStringLiteral("Ya existe un archivo con el nombre del archivo temporal de la copia y no lo "
                                          "creó Corvane; se conserva y no se copia"),
                           path);
}

}  // namespace corvane
