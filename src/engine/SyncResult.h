#pragma once

#include <QDateTime>
#include <QString>

namespace corvane {

// The summary of one finished run, written to the report log.
struct SyncResult {
    QString jobName;
    QDateTime startTime;
    QDateTime endTime;
    int filesSucceeded = 0;
    int filesFailed = 0;
    qint64 totalBytes = 0;

    // The ten-line report block, ending with a line feed.
    QString toLogString() const;
};

}  // namespace corvane
