#include "ui/dialogs/ReportLogFile.h"

#include "platform/OwnFile.h"

#include <QFile>
#include <QFileInfo>

#include <cstring>

namespace corvane::reportLogFile {

namespace {

Reading failure(const QString& text)
{
    Reading reading;
    reading.kind = Reading::Kind::error;
    reading.error = text;
    return reading;
}

// Well-formed UTF-8 as the Unicode standard's table of byte sequences
// defines it (no overlong forms, no surrogates, nothing above U+10FFFF). It
// only checks, without decoding, and runs of ASCII pass eight bytes at a time:
// a long history is checked in a fraction of the time a decode would take.
bool isValidUtf8(const QByteArray& bytes)
{
    const auto* p = reinterpret_cast<const uchar*>(bytes.constData());
    const qsizetype n = bytes.size();
    qsizetype i = 0;
    while (i < n) {
        if (n - i >= 8) {
            quint64 word;
            std::memcpy(&word, p + i, sizeof word);
            if ((word & 0x8080808080808080ULL) == 0) {
                i += 8;
                continue;
            }
        }
        const uchar lead = p[i];
        if (lead < 0x80) {
            ++i;
            continue;
        }
        int following = 0;
        uchar low = 0x80;   // the range of the second byte
        uchar high = 0xBF;
        if (lead >= 0xC2 && lead <= 0xDF) {
            following = 1;
        } else if (lead == 0xE0) {
            following = 2;
            low = 0xA0;
        } else if (lead == 0xED) {
            following = 2;
            high = 0x9F;
        } else if (lead >= 0xE1 && lead <= 0xEF) {
            following = 2;
        } else if (lead == 0xF0) {
            following = 3;
            low = 0x90;
        } else if (lead >= 0xF1 && lead <= 0xF3) {
            following = 3;
        } else if (lead == 0xF4) {
            following = 3;
            high = 0x8F;
        } else {
            return false;
        }
        if (n - i <= following || p[i + 1] < low || p[i + 1] > high)
            return false;
        for (int k = 2; k <= following; ++k) {
            if ((p[i + k] & 0xC0) != 0x80)
                return false;
        }
        i += following + 1;
    }
    return true;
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

    if (!isValidUtf8(bytes))
        return failure(QStringLiteral("FormatException: the file is not valid UTF-8, path = '%1'").arg(path));

    Reading reading;
    reading.kind = Reading::Kind::text;
    reading.utf8 = bytes;
    reading.lineStarts.reserve(bytes.count('\n') + 1);
    qsizetype start = 0;
    while (true) {
        reading.lineStarts.append(start);
        const qsizetype end = bytes.indexOf('\n', start);
        reading.longestLine = qMax(reading.longestLine, (end < 0 ? bytes.size() : end) - start);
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
    if (!QFileInfo(path).exists() && !QFileInfo(path).isSymLink())
        return Clearing::missing;
    // Never created here, and never emptied through a link put in its place:
    // that would empty whatever it points to.
    platform::OwnFile file =
        platform::OwnFile::open(path, platform::OwnFile::Access::readWrite, platform::OwnFile::WhenMissing::fail);
    return file.isOpen() && file.truncate() ? Clearing::cleared : Clearing::failed;
}

}  // namespace corvane::reportLogFile
