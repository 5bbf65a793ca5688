/*
 * Turns snapshot rows into readable text and hash values, and builds the partial rows that runs
 * insert. Both toString methods share dateText, and the companion's also passes each field through
 * slotText, so an absent field looks different from one that holds null.
 */
#include "store/FileSnapshot.h"

#include <QHashFunctions>

namespace corvane {

namespace {

QString dateText(const QDateTime& value)
{
    // An invalid date prints as null instead of an empty string; a valid one keeps its
    // milliseconds, so a whole second ends in .000.
    return value.isValid() ? value.toString(Qt::ISODateWithMs) : QStringLiteral("null");
}

template <typename T, typename Format>
QString slotText(const OptionalField<T>& slot, Format format)
{
    return slot.isPresent() ? QStringLiteral("Value(%1)").arg(format(slot.value()))
                            : QStringLiteral("Value.absent()");
}

}  // namespace

QString FileSnapshot::toString() const
{
    return QStringLiteral("FileSnapshot(id: %1, jobId: %2, relativePath: %3, fileSize: %4, "
                          "lastModified: %5, fileHash: %6)")
        .arg(id)
        .arg(jobId)
        .arg(relativePath)
        .arg(fileSize)
        .arg(dateText(lastModified), fileHash.value_or(QStringLiteral("null")));
}

size_t qHash(const FileSnapshot& s, size_t seed)
{
    // Has to agree with operator==: a field hashed here must be one that equality compares.
    // has_value keeps a missing hash apart from an empty one.
    return qHashMulti(seed, s.id, s.jobId, s.relativePath, s.fileSize,
                      s.lastModified.toMSecsSinceEpoch(), s.fileHash.value_or(QString()),
                      s.fileHash.has_value());
}

FileSnapshotsCompanion FileSnapshotsCompanion::row(qint64 jobId, const QString& relativePath,
                                                   qint64 fileSize, const QDateTime& lastModified)
{
    FileSnapshotsCompanion companion;
    companion.jobId = jobId;
    companion.relativePath = relativePath;
    companion.fileSize = fileSize;
    companion.lastModified = lastModified;
    return companion;
}

QString FileSnapshotsCompanion::toString() const
{
    auto number = [](qint64 v) { return QString::number(v); };
    auto text = [](const QString& v) { return v; };
    // fileHash has three outcomes: Value.absent() when not set, Value(null) when set to nullopt,
    // and Value(abc) when set to abc.
    auto nullableText = [](const std::optional<QString>& v) { return v.value_or(QStringLiteral("null")); };
    return QStringLiteral("FileSnapshotsCompanion(id: %1, jobId: %2, relativePath: %3, fileSize: %4, "
                          "lastModified: %5, fileHash: %6)")
        .arg(slotText(id, number), slotText(jobId, number), slotText(relativePath, text),
             slotText(fileSize, number), slotText(lastModified, dateText),
             slotText(fileHash, nullableText));
}

}  // namespace corvane
