#pragma once

#include "store/OptionalField.h"

#include <QDateTime>
#include <QString>

#include <optional>

namespace corvane {

// One recorded file of a job's snapshot, as read back from the store.
// lastModified is a local date-time at a whole second.
struct FileSnapshot {
    qint64 id = 0;
    qint64 jobId = 0;
    QString relativePath;
    qint64 fileSize = 0;
    QDateTime lastModified;
    std::optional<QString> fileHash;

    bool operator==(const FileSnapshot& other) const = default;
    QString toString() const;
};

size_t qHash(const FileSnapshot& snapshot, size_t seed = 0);

// The partial form of a snapshot row, used to insert rows. Runs set jobId,
// relativePath, fileSize and lastModified; id and fileHash stay absent.
struct FileSnapshotsCompanion {
    OptionalField<qint64> id;
    OptionalField<qint64> jobId;
    OptionalField<QString> relativePath;
    OptionalField<qint64> fileSize;
    OptionalField<QDateTime> lastModified;
    OptionalField<std::optional<QString>> fileHash;

    // The form the runs build: the four fields present, the rest absent.
    static FileSnapshotsCompanion row(qint64 jobId, const QString& relativePath, qint64 fileSize,
                                      const QDateTime& lastModified);

    bool operator==(const FileSnapshotsCompanion& other) const = default;
    QString toString() const;
};

}  // namespace corvane
