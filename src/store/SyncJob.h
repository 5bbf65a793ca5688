#pragma once

#include "store/JobEnums.h"
#include "store/OptionalField.h"

#include <QDateTime>
#include <QString>
#include <QVariantMap>

#include <optional>

namespace corvane {

// The 28 fields of a job, in table order. Nullable fields are std::optional.
struct SyncJobData {
    qint64 id = 0;
    QString name;
    QString sourcePath;
    QString targetPath;
    JobStatus status = JobStatus::idle;
    SyncDirection direction = SyncDirection::oneWay;
    ConflictRule conflictRule = ConflictRule::compareTimestamp;
    bool isReversedUi = false;
    bool isScheduleActive = false;
    std::optional<QString> cronExpression;
    bool triggerOnUsb = false;
    std::optional<QString> usbVolumeId;
    bool isRealTimeActive = false;
    std::optional<ScheduleType> scheduleType;
    std::optional<QString> scheduleStartTime;
    std::optional<QString> scheduleDaysOfWeek;
    bool autoSyncOnNetwork = false;
    std::optional<int> autoSyncIntervalMinutes;
    bool autoSyncOnFileChanges = false;
    std::optional<int> autoSyncDelaySeconds;
    bool autoSyncOnIdle = false;
    bool autoSyncOnAppStart = false;
    bool ignoreOneHourDiff = false;
    bool copySecurityAttributes = false;
    bool copyLockedFiles = false;
    bool propagateDeletions = true;
    bool propagateModifications = true;
    std::optional<QDateTime> lastSyncTime;

    bool operator==(const SyncJobData& other) const;
};

// One sync job: an immutable record. A change builds a new record with copyWith.
class SyncJob {
public:
    // The 23 fields copyWith accepts. Unset members keep the current value;
    // the nullable ones are OptionalField so that "present with null" clears.
    struct Changes {
        std::optional<QString> name{};
        std::optional<QString> sourcePath{};
        std::optional<QString> targetPath{};
        std::optional<JobStatus> status{};
        std::optional<SyncDirection> direction{};
        std::optional<ConflictRule> conflictRule{};
        std::optional<bool> isReversedUi{};
        std::optional<bool> isScheduleActive{};
        std::optional<bool> isRealTimeActive{};
        OptionalField<std::optional<ScheduleType>> scheduleType{};
        OptionalField<std::optional<QString>> scheduleStartTime{};
        OptionalField<std::optional<QString>> scheduleDaysOfWeek{};
        std::optional<bool> autoSyncOnNetwork{};
        OptionalField<std::optional<int>> autoSyncIntervalMinutes{};
        std::optional<bool> autoSyncOnFileChanges{};
        std::optional<bool> autoSyncOnIdle{};
        std::optional<bool> autoSyncOnAppStart{};
        std::optional<bool> ignoreOneHourDiff{};
        std::optional<bool> copySecurityAttributes{};
        std::optional<bool> copyLockedFiles{};
        std::optional<bool> propagateDeletions{};
        std::optional<bool> propagateModifications{};
        OptionalField<std::optional<QDateTime>> lastSyncTime{};
    };

    SyncJob() = default;
    explicit SyncJob(SyncJobData data) : m_data(std::move(data)) {}

    const SyncJobData& data() const { return m_data; }

    qint64 id() const { return m_data.id; }
    const QString& name() const { return m_data.name; }
    const QString& sourcePath() const { return m_data.sourcePath; }
    const QString& targetPath() const { return m_data.targetPath; }
    JobStatus status() const { return m_data.status; }
    SyncDirection direction() const { return m_data.direction; }
    ConflictRule conflictRule() const { return m_data.conflictRule; }
    bool isReversedUi() const { return m_data.isReversedUi; }
    bool isScheduleActive() const { return m_data.isScheduleActive; }
    const std::optional<QString>& cronExpression() const { return m_data.cronExpression; }
    bool triggerOnUsb() const { return m_data.triggerOnUsb; }
    const std::optional<QString>& usbVolumeId() const { return m_data.usbVolumeId; }
    bool isRealTimeActive() const { return m_data.isRealTimeActive; }
    std::optional<ScheduleType> scheduleType() const { return m_data.scheduleType; }
    const std::optional<QString>& scheduleStartTime() const { return m_data.scheduleStartTime; }
    const std::optional<QString>& scheduleDaysOfWeek() const { return m_data.scheduleDaysOfWeek; }
    bool autoSyncOnNetwork() const { return m_data.autoSyncOnNetwork; }
    std::optional<int> autoSyncIntervalMinutes() const { return m_data.autoSyncIntervalMinutes; }
    bool autoSyncOnFileChanges() const { return m_data.autoSyncOnFileChanges; }
    std::optional<int> autoSyncDelaySeconds() const { return m_data.autoSyncDelaySeconds; }
    bool autoSyncOnIdle() const { return m_data.autoSyncOnIdle; }
    bool autoSyncOnAppStart() const { return m_data.autoSyncOnAppStart; }
    bool ignoreOneHourDiff() const { return m_data.ignoreOneHourDiff; }
    bool copySecurityAttributes() const { return m_data.copySecurityAttributes; }
    bool copyLockedFiles() const { return m_data.copyLockedFiles; }
    bool propagateDeletions() const { return m_data.propagateDeletions; }
    bool propagateModifications() const { return m_data.propagateModifications; }
    const std::optional<QDateTime>& lastSyncTime() const { return m_data.lastSyncTime; }

    // id, cronExpression, triggerOnUsb, usbVolumeId and autoSyncDelaySeconds
    // are always carried over.
    SyncJob copyWith(const Changes& changes) const;
    SyncJob copyWith() const { return *this; }
    // Real-time sync switched on or off. `isRealTimeActive` (what the tag on
    // the dashboard shows) and `autoSyncOnFileChanges` (the settings dialog's
    // option) are one switch, written together by every editor (dashboard,
    // dialog, corvane-cli). A store where they differ (an older store, an
    // edit by hand) means what `isRealTimeActive` says: it decides whether
    // the job is watched, and the dialog shows it; the record is not put
    // right behind the person's back, only by their next change of it.
    SyncJob withRealTime(bool on) const { return copyWith({.isRealTimeActive = on, .autoSyncOnFileChanges = on}); }

    bool operator==(const SyncJob& other) const { return m_data == other.m_data; }
    // "SyncJob(id: 1, name: ..., status: JobStatus.idle, ..., lastSyncTime: null)"
    QString toString() const;
    // Field names to values in table order; enums as names, lastSyncTime as
    // milliseconds since the epoch, nulls as null QVariants.
    QVariantMap toMap() const;
    QStringList toMapKeys() const;  // the map's keys in table order (QVariantMap sorts)

private:
    SyncJobData m_data;
};

size_t qHash(const SyncJob& job, size_t seed = 0);

}  // namespace corvane
