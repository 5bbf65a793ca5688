#pragma once

#include "store/JobEnums.h"
#include "store/OptionalField.h"

#include <QDateTime>
#include <QString>

#include <optional>

namespace corvane {

// The partial form of a job, used only to insert new jobs: one slot per field
// of SyncJob, absent unless set. Absent columns take their defaults.
struct SyncJobsCompanion {
    OptionalField<qint64> id;
    OptionalField<QString> name;
    OptionalField<QString> sourcePath;
    OptionalField<QString> targetPath;
    OptionalField<JobStatus> status;
    OptionalField<SyncDirection> direction;
    OptionalField<ConflictRule> conflictRule;
    OptionalField<bool> isReversedUi;
    OptionalField<bool> isScheduleActive;
    OptionalField<std::optional<QString>> cronExpression;
    OptionalField<bool> triggerOnUsb;
    OptionalField<std::optional<QString>> usbVolumeId;
    OptionalField<bool> isRealTimeActive;
    OptionalField<std::optional<ScheduleType>> scheduleType;
    OptionalField<std::optional<QString>> scheduleStartTime;
    OptionalField<std::optional<QString>> scheduleDaysOfWeek;
    OptionalField<bool> autoSyncOnNetwork;
    OptionalField<std::optional<int>> autoSyncIntervalMinutes;
    OptionalField<bool> autoSyncOnFileChanges;
    OptionalField<std::optional<int>> autoSyncDelaySeconds;
    OptionalField<bool> autoSyncOnIdle;
    OptionalField<bool> autoSyncOnAppStart;
    OptionalField<bool> ignoreOneHourDiff;
    OptionalField<bool> copySecurityAttributes;
    OptionalField<bool> copyLockedFiles;
    OptionalField<bool> propagateDeletions;
    OptionalField<bool> propagateModifications;
    OptionalField<std::optional<QDateTime>> lastSyncTime;

    // The insert form: the seven always-given slots, status present with idle,
    // cronExpression and usbVolumeId as given (absent by default), all else absent.
    static SyncJobsCompanion insert(QString name, QString sourcePath, QString targetPath,
                                    SyncDirection direction, ConflictRule conflictRule,
                                    bool isScheduleActive, bool triggerOnUsb,
                                    OptionalField<std::optional<QString>> cronExpression = {},
                                    OptionalField<std::optional<QString>> usbVolumeId = {});

    bool operator==(const SyncJobsCompanion& other) const = default;
    // "SyncJobsCompanion(id: Value.absent(), name: Value(x), ...)"
    QString toString() const;
};

}  // namespace corvane
