#pragma once

#include "engine/SyncTask.h"

#include <QMetaType>
#include <QString>

namespace corvane {

// One progress event of a run. The event whose currentFile is "Finalizado"
// ends a successful run, "Cancelado" a cancelled one.
struct SyncProgress {
    qint64 totalBytesCopied = 0;
    double fractionDone = 0.0;
    double speedBytesPerSecond = 0.0;
    QString currentFile;
    QString logMessage;
    SyncStatus status = SyncStatus::pending;
    // The run's bytes to copy (the sizes of its copies as planned), the same
    // in every event of the run: what totalBytesCopied runs up to.
    qint64 totalBytesToCopy = 0;

    static QString finishedMarker() { return QStringLiteral("Finalizado"); }
    static QString cancelledMarker() { return QStringLiteral("Cancelado"); }
    bool isFinished() const { return currentFile == finishedMarker(); }
    bool isCancelled() const { return currentFile == cancelledMarker(); }
};

}  // namespace corvane

Q_DECLARE_METATYPE(corvane::SyncProgress)
