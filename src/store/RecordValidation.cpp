/*
 * Checks records before they are stored and words each breach as one line of text. The helpers
 * append to a list that belongs to the calling problemsOf(), so a record with several problems
 * reports them together instead of stopping at the first. The batch overload runs the single-row
 * one on each row, and throwIfInvalid() turns a list that is not empty into an InvalidDataError.
 */
#include "store/RecordValidation.h"

#include "store/StoreErrors.h"

namespace corvane {

namespace {

constexpr qsizetype maxNameLength = 100;

void checkName(QStringList& problems, const QString& name)
{
    if (!isValidJobName(name))
        problems.append(QStringLiteral("name: must be 1 to %1 characters long, is %2")
                            .arg(maxNameLength)
                            .arg(name.size()));
}

template <typename T>
void checkRequired(QStringList& problems, const char* field, const OptionalField<T>& slot)
{
    if (!slot.isPresent())
        problems.append(QLatin1String(field) + QStringLiteral(": is required"));
}

// A QDateTime cannot say "null" other than by being invalid, and an invalid
// one has no instant to store: writing it would store a made-up time.
void checkDateTime(QStringList& problems, const char* field, const QDateTime& value,
                   const QString& why)
{
    if (!value.isValid())
        problems.append(QLatin1String(field) + QStringLiteral(": ") + why);
}

// Null passes; a date and time that is present but invalid does not.
void checkNullableDateTime(QStringList& problems, const char* field,
                           const std::optional<QDateTime>& value)
{
    if (value)
        checkDateTime(problems, field, *value, QStringLiteral("must be a valid date and time or null"));
}

}  // namespace

// Nothing is trimmed, so a single space passes. A character outside the basic plane takes two
// units: 50 of them fit, 51 (102 units) do not.
bool isValidJobName(const QString& name)
{
    // Counted in UTF-16 code units, as QString::size() does.
    return !name.isEmpty() && name.size() <= maxNameLength;
}

QStringList problemsOf(const SyncJobsCompanion& c)
{
    QStringList problems;
    checkRequired(problems, "name", c.name);
    checkRequired(problems, "sourcePath", c.sourcePath);
    checkRequired(problems, "targetPath", c.targetPath);
    // An absent name is already reported as required; without this test its empty default would
    // add a second line about the length.
    if (c.name.isPresent())
        checkName(problems, c.name.value());
    // The other non-nullable slots cannot hold null in their C++ types.
    if (c.lastSyncTime.isPresent())
        checkNullableDateTime(problems, "lastSyncTime", c.lastSyncTime.value());
    return problems;
}

QStringList problemsOf(const SyncJob& job)
{
    QStringList problems;
    checkName(problems, job.name());
    checkNullableDateTime(problems, "lastSyncTime", job.lastSyncTime());
    return problems;
}

QStringList problemsOf(const FileSnapshotsCompanion& c)
{
    QStringList problems;
    checkRequired(problems, "jobId", c.jobId);
    checkRequired(problems, "relativePath", c.relativePath);
    checkRequired(problems, "fileSize", c.fileSize);
    checkRequired(problems, "lastModified", c.lastModified);
    // The default value in an absent slot is an invalid QDateTime, which would be reported a
    // second time.
    if (c.lastModified.isPresent())
        checkDateTime(problems, "lastModified", c.lastModified.value(), QStringLiteral("must not be null"));
    return problems;
}

QStringList problemsOf(const QList<FileSnapshotsCompanion>& rows)
{
    QStringList problems;
    // Positions are counted from 1, and a row with two problems gives two lines with the same
    // prefix.
    for (qsizetype i = 0; i < rows.size(); ++i) {
        for (const QString& problem : problemsOf(rows[i]))
            problems.append(QStringLiteral("row %1: %2").arg(i + 1).arg(problem));
    }
    return problems;
}

void throwIfInvalid(const QStringList& problems)
{
    if (!problems.isEmpty())
        throw InvalidDataError(problems);
}

}  // namespace corvane
