/*
 * Turns the program's start with the session on and off by writing or deleting a desktop entry,
 * and reads its state back from disk. Both read() and write() begin with filePath(), which uses
 * the given folder or looks up the default one. No state is cached: write() finishes by calling
 * read(), so the caller learns what the disk holds and not what was asked for. Problems come back
 * as text inside the returned State.
 */
#include "platform/linux/XdgSessionAutostart.h"

#include "platform/OwnFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace corvane::platform {

namespace {

const QString fileName = QStringLiteral("corvane.desktop");

// One argument of an Exec line: quoted when it holds a space or a reserved
// character, with ", `, $ and \ escaped inside the quotes; then "%" doubled
// and "\" doubled again, since the whole line is a Desktop Entry string.
QString execArgument(const QString& argument)
{
    static const QString reserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`");
    // An empty argument has to be quoted as well, or it would vanish from the line.
    bool quote = argument.isEmpty();
    for (const QChar c : argument)
        quote = quote || reserved.contains(c);
    QString text;
    if (quote) {
        text += QLatin1Char('"');
        for (const QChar c : argument) {
            if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\'))
                text += QLatin1Char('\\');
            text += c;
        }
        text += QLatin1Char('"');
    } else {
        text = argument;
    }
    text.replace(QLatin1Char('%'), QStringLiteral("%%"));
    // This has to come after the quoting, so that the backslashes added there are doubled too:
    // /opt/a$b becomes "/opt/a\$b" in quotes and then "/opt/a\\$b".
    text.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    return text;
}

// Scans every line, whatever group it stands in, and one matching line is enough. Keys and values
// are compared exactly, so "Hidden=True" does not count. Lines without "=", such as group headers,
// are skipped, and "#Hidden=true" yields the key "#Hidden", which does not match.
bool hidesItself(const QByteArray& text)
{
    for (const QByteArray& raw : text.split('\n')) {
        const QByteArray line = raw.trimmed();
        const qsizetype equals = line.indexOf('=');
        if (equals < 0)
            continue;
        const QByteArray key = line.left(equals).trimmed();
        const QByteArray value = line.mid(equals + 1).trimmed();
        if ((key == "Hidden" && value == "true") || (key == "X-GNOME-Autostart-enabled" && value == "false"))
            return true;
    }
    return false;
}

}  // namespace

XdgSessionAutostart::XdgSessionAutostart(QString programPath, QString folder)
    : m_programPath(std::move(programPath)), m_folder(std::move(folder))
{
}

QString XdgSessionAutostart::defaultFolder()
{
    const QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    // An unset variable gives an empty string, which is not absolute either, so unset and relative
    // values both fall through to HOME.
    if (QDir::isAbsolutePath(config))
        return QDir(config).filePath(QStringLiteral("autostart"));
    const QString home = qEnvironmentVariable("HOME");
    if (QDir::isAbsolutePath(home))
        return QDir(home).filePath(QStringLiteral(".config/autostart"));
    return {};
}

QString XdgSessionAutostart::filePath() const
{
    const QString folder = m_folder.isEmpty() ? defaultFolder() : m_folder;
    return folder.isEmpty() ? QString() : QDir(folder).filePath(fileName);
}

QByteArray XdgSessionAutostart::entryText(const QString& programPath)
{
    // The text is a template with %1 as its one placeholder. The path goes in already escaped by
    // execArgument, so a percent sign in it arrives doubled; any literal percent sign added here
    // must not form another placeholder.
    return QStringLiteral(
               "[Desktop Entry]\n"
               "Type=Application\n"
               "Name=Corvane\n"
               "Comment=Inicia Corvane en la bandeja del sistema al iniciar la sesión\n"
               "Exec=%1 --hidden\n"
               "Icon=corvane\n"
               "Terminal=false\n"
               "Categories=Utility;FileTools;\n"
               "X-GNOME-Autostart-enabled=true\n")
        .arg(execArgument(programPath))
        .toUtf8();
}

SessionAutostart::State XdgSessionAutostart::read() const
{
    const QString path = filePath();
    if (path.isEmpty())
        return {false, QStringLiteral("no se encontró la carpeta de configuración del usuario (HOME sin definir)")};
    QFile file(path);
    // No file means a default State without an error text, since being switched off is a normal
    // condition.
    if (!file.exists())
        return {};
    // A folder at this place gets a reason of its own instead of the text from QFile.
    if (QFileInfo(path).isDir() || !file.open(QIODevice::ReadOnly)) {
        const QString reason = QFileInfo(path).isDir() ? QStringLiteral("es una carpeta") : file.errorString();
        return {false, QStringLiteral("no se pudo leer %1: %2").arg(path, reason)};
    }
    return {!hidesItself(file.readAll()), {}};
}

SessionAutostart::State XdgSessionAutostart::write(bool on)
{
    const QString path = filePath();
    // read() meets the same empty path and returns the message for it.
    if (path.isEmpty())
        return read();
    if (!on) {
        QFile file(path);
        // A file that is already absent is not an error. When removal fails, read().on reports the
        // entry as it still stands, and the failures below do the same.
        if (file.exists() && !file.remove())
            return {read().on, QStringLiteral("no se pudo borrar %1: %2").arg(path, file.errorString())};
        return read();
    }
    const QString folder = QFileInfo(path).absolutePath();
    // The folder must exist before the entry is written into it; a new user account may not have
    // one yet.
    const QString folderError = OwnFile::createFolder(folder);
    if (!folderError.isEmpty())
        return {read().on, QStringLiteral("no se pudo crear la carpeta %1: %2").arg(folder, folderError)};
    const QString error = OwnFile::replace(path, entryText(m_programPath));
    if (!error.isEmpty())
        return {read().on, QStringLiteral("no se pudo escribir %1: %2").arg(path, error)};
    return read();
}

std::unique_ptr<SessionAutostart> sessionAutostart(const QString& programPath)
{
    // No folder is passed, so the entry goes to the session's default place.
    return std::make_unique<XdgSessionAutostart>(programPath);
}

}  // namespace corvane::platform
