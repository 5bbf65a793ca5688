/*
 * Builds the set of column values for a new job and writes such a set out as text. Each slot is an
 * OptionalField, so it may be absent, present with null or present with a value, and the text
 * keeps the three apart. toString passes each slot through slotText, which settles presence and
 * leaves the value itself to the slotValueText overload for its type.
 */
#include "store/SyncJobsCompanion.h"

#include <QStringList>

namespace corvane {

namespace {

QString slotValueText(qint64 v) { return QString::number(v); }
QString slotValueText(int v) { return QString::number(v); }
QString slotValueText(bool v) { return v ? QStringLiteral("true") : QStringLiteral("false"); }
QString slotValueText(const QString& v) { return v; }
QString slotValueText(const QDateTime& v) { return v.toString(Qt::ISODateWithMs); }
template <typename Enum>
    requires std::is_enum_v<Enum>
QString slotValueText(Enum v)
{
    return textForm(v);
}
// Comes after the plain overloads so that the inner call can find them; for int or QString,
// argument-dependent lookup would not search this namespace.
template <typename T>
QString slotValueText(const std::optional<T>& v)
{
    return v ? slotValueText(*v) : QStringLiteral("null");
}

// Presence is checked before value() is read. A nullable slot such as cronExpression gives
// "Value.absent()" when unset, "Value(null)" when set to null and "Value(x)" when it holds the
// text x.
template <typename T>
QString slotText(const char* name, const OptionalField<T>& slot)
{
    const QString value = slot.isPresent() ? QStringLiteral("Value(%1)").arg(slotValueText(slot.value()))
                                           : QStringLiteral("Value.absent()");
    return QLatin1String(name) + QStringLiteral(": ") + value;
}

}  // namespace

// The name, both paths, the direction and the conflict rule are plain parameters because their
// columns are NOT NULL without a default. Slots not assigned here, such as id or
// propagateDeletions, stay as the default-constructed companion has them.
SyncJobsCompanion SyncJobsCompanion::insert(QString name, QString sourcePath, QString targetPath,
                                            SyncDirection direction, ConflictRule conflictRule,
                                            bool isScheduleActive, bool triggerOnUsb,
                                            OptionalField<std::optional<QString>> cronExpression,
                                            OptionalField<std::optional<QString>> usbVolumeId)
{
    SyncJobsCompanion companion;
    companion.name = std::move(name);
    companion.sourcePath = std::move(sourcePath);
    companion.targetPath = std::move(targetPath);
    // The status column has no default either, so it is filled in here; a new job starts idle
    // without the caller saying so.
    companion.status = JobStatus::idle;
    companion.direction = direction;
    companion.conflictRule = conflictRule;
    companion.isScheduleActive = isScheduleActive;
    companion.triggerOnUsb = triggerOnUsb;
    // Handed on as a whole slot, so an absent argument is not turned into null.
    companion.cronExpression = std::move(cronExpression);
    companion.usbVolumeId = std::move(usbVolumeId);
    return companion;
}

QString SyncJobsCompanion::toString() const
{
    // Listed by hand in the column order of sync_jobs. No count is checked here, so a slot added
    // to the class but not to this list would just be missing from the text.
    const QStringList parts{
        slotText("id", id),
        slotText("name", name),
        slotText("sourcePath", sourcePath),
        slotText("targetPath", targetPath),
        slotText("status", status),
        slotText("direction", direction),
        slotText("conflictRule", conflictRule),
        slotText("isReversedUi", isReversedUi),
        slotText("isScheduleActive", isScheduleActive),
        slotText("cronExpression", cronExpression),
        slotText("triggerOnUsb", triggerOnUsb),
        slotText("usbVolumeId", usbVolumeId),
        slotText("isRealTimeActive", isRealTimeActive),
        slotText("scheduleType", scheduleType),
        slotText("scheduleStartTime", scheduleStartTime),
        slotText("scheduleDaysOfWeek", scheduleDaysOfWeek),
        slotText("autoSyncOnNetwork", autoSyncOnNetwork),
        slotText("autoSyncIntervalMinutes", autoSyncIntervalMinutes),
        slotText("autoSyncOnFileChanges", autoSyncOnFileChanges),
        slotText("autoSyncDelaySeconds", autoSyncDelaySeconds),
        slotText("autoSyncOnIdle", autoSyncOnIdle),
        slotText("autoSyncOnAppStart", autoSyncOnAppStart),
        slotText("ignoreOneHourDiff", ignoreOneHourDiff),
        slotText("copySecurityAttributes", copySecurityAttributes),
        slotText("copyLockedFiles", copyLockedFiles),
        slotText("propagateDeletions", propagateDeletions),
        slotText("propagateModifications", propagateModifications),
        slotText("lastSyncTime", lastSyncTime),
    };
    return QStringLiteral("SyncJobsCompanion(") + parts.join(QStringLiteral(", ")) + QLatin1Char(')');
}

}  // namespace corvane
