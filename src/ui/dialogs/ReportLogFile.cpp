#include "ui/dialogs/ReportLogFile.h"

#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

namespace corvane::reportLogFile {

namespace {

Reading failure(const QString& text)
{
    Reading reading;
    reading.kind = Reading::Kind::error;
    reading.text = text;
    return reading;
}

}  // namespace

Reading read(const QString& path)
{
    if (QFileInfo(path).isRelative())
        return failure(QStringLiteral("FileSystemException: no documents folder, path = '%1'").arg(path));
    QFile file(path);
    if (!file.exists())
        return {};
    if (!file.open(QIODevice::ReadOnly))
        return failure(QStringLiteral("FileSystemException: %1, path = '%2'").arg(file.errorString(), path));
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return failure(QStringLiteral("FileSystemException: %1, path = '%2'").arg(file.errorString(), path));

    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    Reading reading;
    reading.kind = Reading::Kind::text;
    reading.text = decoder.decode(bytes);
    if (decoder.hasError())
        return failure(QStringLiteral("FormatException: the file is not valid UTF-8, path = '%1'").arg(path));

    const QString& text = reading.text;
    reading.lineStarts.reserve(bytes.count('\n') + 1);
    qsizetype start = 0;
    while (true) {
        reading.lineStarts.append(start);
        const qsizetype end = text.indexOf(QLatin1Char('\n'), start);
        reading.longestLine = qMax(reading.longestLine, (end < 0 ? text.size() : end) - start);
        if (end < 0)
            break;
        start = end + 1;
    }
    return reading;
}

Clearing clear(const QString& path)
{
    if (QFileInfo(path).isRelative())
        return Clearing::failed;
    QFile file(path);
    if (!file.exists())
        return Clearing::missing;
    // Opening with Truncate would create the file had it gone in between;
    // resize only ever shortens an existing one.
    return file.resize(0) ? Clearing::cleared : Clearing::failed;
}

}  // namespace corvane::reportLogFile
