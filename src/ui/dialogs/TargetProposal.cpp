#include "ui/dialogs/TargetProposal.h"

#include "platform/SystemPaths.h"

namespace corvane {

namespace {

bool isSeparator(QChar c)
{
#ifdef Q_OS_WIN
    return c == QLatin1Char('\\') || c == QLatin1Char('/');
#else
    // On Linux a backslash is an ordinary character of a file name.
    return c == QLatin1Char('/');
#endif
}

bool isDriveDesignator(const QString& name)
{
#ifdef Q_OS_WIN
    return name.size() == 2 && name[0].isLetter() && name[1] == QLatin1Char(':');
#else
    Q_UNUSED(name);
    return false;
#endif
}

}  // namespace

QString lastFolderName(const QString& path)
{
    qsizetype end = path.size();
    while (end > 0 && isSeparator(path[end - 1]))
        --end;
    qsizetype start = end;
    while (start > 0 && !isSeparator(path[start - 1]))
        --start;
    const QString name = path.mid(start, end - start);
    // A drive root names no folder: copying "C:\" into "D:\Backup" proposes
    // "D:\Backup", not a folder called "C:".
    return isDriveDesignator(name) ? QString() : name;
}

QString proposeTargetPath(const QString& source, const QString& chosen)
{
    if (source.isEmpty())
        return chosen;
    const QString name = lastFolderName(source);
    if (name.isEmpty())
        return chosen;
    if (lastFolderName(chosen).compare(name, Qt::CaseInsensitive) == 0)
        return chosen;
    return platform::joinPath(chosen, name);
}

}  // namespace corvane
