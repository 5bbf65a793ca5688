/*
 * Turns the executable's location into the paths of the tray icon and the logo; the disk is asked
 * again at each call, as nothing is cached.
 */
#include "ui/shell/AppAssets.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace corvane::assets {

QString folderFor(const QString& executableFolder)
{
    const QDir base(executableFolder);
    const QString beside = base.filePath(QStringLiteral("assets"));
    if (QFileInfo(beside).isDir())
        return beside;
    // cleanPath folds the ".." away as text, so /usr/bin leads to /usr/share/corvane/assets.
    const QString installed = QDir::cleanPath(base.filePath(QStringLiteral("../share/corvane/assets")));
    return QFileInfo(installed).isDir() ? installed : beside;
}

QString folder()
{
    // The executable's resolved folder, so a link to the program still finds them.
    const QString executable = QFileInfo(QCoreApplication::applicationFilePath()).canonicalFilePath();
    // canonicalFilePath is empty when the file cannot be found, so Qt's own idea of the folder
    // stands in.
    const QString base = executable.isEmpty() ? QCoreApplication::applicationDirPath()
                                              : QFileInfo(executable).absolutePath();
    return folderFor(base);
}

QString trayIconPath()
{
    return QDir(folder()).filePath(QStringLiteral("cvicon.ico"));
}

QString logoPath()
{
    return QDir(folder()).filePath(QStringLiteral("img/Logo_Cuadrado_Negro.png"));
}

}  // namespace corvane::assets
