/*
 * Gives the job record its equality, hash, text form, map form and changed copies. Names and
 * values stand in two parallel lists, fieldNames and fieldValues; forEachField pairs them up and
 * hands each pair to a visitor, where the value's type picks the fieldText, mapValue or fieldHash
 * overload. Equality reads the same fieldValues list as the hash, so both cover the same fields.
 * copyWith stands apart: it names its fields one by one.
 */
#include "store/SyncJob.h"

#include "platform/DateTimeClock.h"

#include <QHashFunctions>

#include <array>
#include <tuple>

namespace corvane {

namespace {

// Field names in table order: the keys of the text and map forms.
constexpr std::array<const char*, 28> fieldNames{
    "id",
    "name",
    "sourcePath",
    "targetPath",
    "status",
    "direction",
    "conflictRule",
    "isReversedUi",
    "isScheduleActive",
    "cronExpression",
    "triggerOnUsb",
    "usbVolumeId",
    "isRealTimeActive",
    "scheduleType",
    "scheduleStartTime",
    "scheduleDaysOfWeek",
    "autoSyncOnNetwork",
    "autoSyncIntervalMinutes",
    "autoSyncOnFileChanges",
    "autoSyncDelaySeconds",
    "autoSyncOnIdle",
    "autoSyncOnAppStart",
    "ignoreOneHourDiff",
    "copySecurityAttributes",
    "copyLockedFiles",
    "propagateDeletions",
    "propagateModifications",
    "lastSyncTime",
};

// Ties references, not copies, so the tuple is usable only while d lives. The order must be that
// of fieldNames.
auto fieldValues(const SyncJobData& d)
{
    return std::tie(d.id, d.name, d.sourcePath, d.targetPath, d.status, d.direction,
                    d.conflictRule, d.isReversedUi, d.isScheduleActive, d.cronExpression,
                    d.triggerOnUsb, d.usbVolumeId, d.isRealTimeActive, d.scheduleType,
                    d.scheduleStartTime, d.scheduleDaysOfWeek, d.autoSyncOnNetwork,
                    d.autoSyncIntervalMinutes, d.autoSyncOnFileChanges, d.autoSyncDelaySeconds,
                    d.autoSyncOnIdle, d.autoSyncOnAppStart, d.ignoreOneHourDiff,
                    d.copySecurityAttributes, d.copyLockedFiles, d.propagateDeletions,
                    d.propagateModifications, d.lastSyncTime);
}

// Stops a field from being added to one list and not the other. Only the counts are compared: two
// swapped names would still compile and label the wrong values.
static_assert(std::tuple_size_v<decltype(fieldValues(std::declval<const SyncJobData&>()))>
              == fieldNames.size());

// The comma fold runs left to right, so index++ pairs the first value with fieldNames[0], "id",
// and the last with fieldNames[27], "lastSyncTime".
template <typename Visit>
void forEachField(const SyncJobData& data, Visit visit)
{
    std::apply(
        [&](const auto&... values) {
            std::size_t index = 0;
            (visit(fieldNames[index++], values), ...);
        },
        fieldValues(data));
}

// QDateTime's own == compares instants only; a local and a UTC time of the
// same instant are different values of the record.
bool sameClockBasis(const std::optional<QDateTime>& a, const std::optional<QDateTime>& b)
{
    // A missing time passes here because operator== compares the tuples first: null against a set
    // time has already failed there, and two nulls are equal.
    return !a || !b || clockBasisOf(*a) == clockBasisOf(*b);
}

QString fieldText(qint64 v) { return QString::number(v); }
QString fieldText(int v) { return QString::number(v); }
QString fieldText(bool v) { return v ? QStringLiteral("true") : QStringLiteral("false"); }
QString fieldText(const QString& v) { return v; }
// A UTC time ends in "Z" and a local one has no suffix, so the text shows the clock basis that
// equality also looks at.
QString fieldText(const QDateTime& v) { return v.toString(Qt::ISODateWithMs); }
template <typename Enum>
    requires std::is_enum_v<Enum>
QString fieldText(Enum v)
{
    return textForm(v);
}
// Must follow the plain overloads: the inner call finds them by ordinary lookup, since int and
// QString do not lead argument-dependent lookup into this namespace. The same holds for the
// optional forms of mapValue and fieldHash.
template <typename T>
QString fieldText(const std::optional<T>& v)
{
    return v ? fieldText(*v) : QStringLiteral("null");
}

QVariant mapValue(qint64 v) { return v; }
QVariant mapValue(int v) { return v; }
QVariant mapValue(bool v) { return v; }
QVariant mapValue(const QString& v) { return v; }
// Keeps the instant only; whether the time was local or UTC cannot be read back from the map.
QVariant mapValue(const QDateTime& v) { return v.toMSecsSinceEpoch(); }
template <typename Enum>
    requires std::is_enum_v<Enum>
QVariant mapValue(Enum v)
{
    return valueName(v);
}
template <typename T>
QVariant mapValue(const std::optional<T>& v)
{
    return v ? mapValue(*v) : QVariant();
}

// Mixes in the clock basis because operator== tells a local and a UTC time of the same instant
// apart.
size_t fieldHash(const QDateTime& v)
{
    return qHashMulti(0, v.toMSecsSinceEpoch(), static_cast<int>(clockBasisOf(v)));
}
// The leading :: is needed: inside corvane a plain qHash finds the SyncJob overload first, which
// hides the global ones for built-in types.
size_t fieldHash(qint64 v) { return ::qHash(v); }
size_t fieldHash(int v) { return ::qHash(v); }
size_t fieldHash(bool v) { return ::qHash(int(v)); }
size_t fieldHash(const QString& v) { return ::qHash(v); }
template <typename Enum>
    requires std::is_enum_v<Enum>
size_t fieldHash(Enum v)
{
    return ::qHash(static_cast<int>(v));
}
template <typename T>
size_t fieldHash(const std::optional<T>& v)
{
    // Null hashes to 0; the added 1 keeps a present value whose own hash is 0 apart from it.
    return v ? fieldHash(*v) + 1 : 0;
}

// The result depends on the order of the calls, so equal values in exchanged fields tend to hash
// differently. A field hash of 0 still counts: from seed 0 it gives 0x9e3779b9.
size_t combineHash(size_t seed, size_t hash)
{
    return seed ^ (hash + 0x9e3779b9 + (seed << 6) + (seed >> 2));
}

// For fields that cannot be null: an empty change can only mean "keep".
template <typename T>
void keepOrTake(T& field, const std::optional<T>& change)
{
    if (change)
        field = *change;
}

// For nullable fields, where T is itself an optional: a present change holding null overwrites the
// field and so clears it, while an absent one leaves it alone.
template <typename T>
void keepOrTake(T& field, const OptionalField<T>& change)
{
    if (change.isPresent())
        field = change.value();
}

}  // namespace

bool SyncJobData::operator==(const SyncJobData& other) const
{
    return fieldValues(*this) == fieldValues(other) && sameClockBasis(lastSyncTime, other.lastSyncTime);
}

// Starts from a full copy, which is what carries over the fields that Changes lacks. A member
// added to Changes needs its own line here; without one it is ignored and the compiler says
// nothing.
SyncJob SyncJob::copyWith(const Changes& c) const
{
    SyncJobData next = m_data;
    keepOrTake(next.name, c.name);
    keepOrTake(next.sourcePath, c.sourcePath);
    keepOrTake(next.targetPath, c.targetPath);
    keepOrTake(next.status, c.status);
    keepOrTake(next.direction, c.direction);
    keepOrTake(next.conflictRule, c.conflictRule);
    keepOrTake(next.isReversedUi, c.isReversedUi);
    keepOrTake(next.isScheduleActive, c.isScheduleActive);
    keepOrTake(next.isRealTimeActive, c.isRealTimeActive);
    keepOrTake(next.scheduleType, c.scheduleType);
    keepOrTake(next.scheduleStartTime, c.scheduleStartTime);
    keepOrTake(next.scheduleDaysOfWeek, c.scheduleDaysOfWeek);
    keepOrTake(next.autoSyncOnNetwork, c.autoSyncOnNetwork);
    keepOrTake(next.autoSyncIntervalMinutes, c.autoSyncIntervalMinutes);
    keepOrTake(next.autoSyncOnFileChanges, c.autoSyncOnFileChanges);
    keepOrTake(next.autoSyncOnIdle, c.autoSyncOnIdle);
    keepOrTake(next.autoSyncOnAppStart, c.autoSyncOnAppStart);
    keepOrTake(next.ignoreOneHourDiff, c.ignoreOneHourDiff);
    keepOrTake(next.copySecurityAttributes, c.copySecurityAttributes);
    keepOrTake(next.copyLockedFiles, c.copyLockedFiles);
    keepOrTake(next.propagateDeletions, c.propagateDeletions);
    keepOrTake(next.propagateModifications, c.propagateModifications);
    keepOrTake(next.lastSyncTime, c.lastSyncTime);
    return SyncJob(std::move(next));
}

QString SyncJob::toString() const
{
    QStringList parts;
    parts.reserve(qsizetype(fieldNames.size()));
    forEachField(m_data, [&](const char* name, const auto& value) {
        parts.append(QLatin1String(name) + QStringLiteral(": ") + fieldText(value));
    });
    return QStringLiteral("SyncJob(") + parts.join(QStringLiteral(", ")) + QLatin1Char(')');
}

QVariantMap SyncJob::toMap() const
{
    QVariantMap map;
    forEachField(m_data, [&](const char* name, const auto& value) {
        map.insert(QLatin1String(name), mapValue(value));
    });
    return map;
}

QStringList SyncJob::toMapKeys() const
{
    QStringList keys;
    for (const char* name : fieldNames)
        keys.append(QLatin1String(name));
    return keys;
}

// Folds the fields into the caller's seed in table order. Whatever operator== treats as different
// may be hashed here, but nothing it ignores, or equal jobs could get different hashes.
size_t qHash(const SyncJob& job, size_t seed)
{
    forEachField(job.data(),
                 [&](const char*, const auto& value) { seed = combineHash(seed, fieldHash(value)); });
    return seed;
}

}  // namespace corvane
