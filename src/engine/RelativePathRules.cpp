#include "engine/RelativePathRules.h"

#include "platform/SystemPaths.h"

namespace corvane::RelativePathRules {

bool isSkippedFileName(const QString& name)
{
    // Testing the name for the temporary suffix is testing the full path: the
    // suffix holds no separator.
    return name.startsWith(QLatin1Char('.')) || name == QLatin1String("desktop.ini")
        || name == QLatin1String("thumbs.db") || name.endsWith(QLatin1String(".corvanetmp"));
}

bool isSkippedFolderName(const QString& name)
{
    return name.startsWith(QLatin1Char('.')) || name == QLatin1String("System Volume Information")
        || name == QLatin1String("$RECYCLE.BIN");
}

std::optional<QStringList> relativeComponents(const QString& relativePath)
{
    if (relativePath.isEmpty())
        return std::nullopt;
    // "C:" and "C:\..." name another place on Windows; on Linux a colon is an
    // ordinary character of a name.
    if (platform::separator() == QLatin1Char('\\') && relativePath.size() >= 2
        && relativePath.at(1) == QLatin1Char(':'))
        return std::nullopt;
    const QStringList components = relativePath.split(platform::separator());
    for (qsizetype i = 0; i < components.size(); ++i) {
        const QString& component = components.at(i);
        // An empty component is a leading separator (absolute) or a doubled one.
        if (component.isEmpty() || component == QLatin1String(".") || component == QLatin1String(".."))
            return std::nullopt;
        if (i + 1 < components.size() && isSkippedFolderName(component))
            return std::nullopt;
    }
    return components;
}

}  // namespace corvane::RelativePathRules
