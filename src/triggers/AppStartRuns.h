#pragma once

#include "triggers/RunRequest.h"

#include <QList>
#include <QObject>

namespace corvane {

// The start-up runs (`autoSyncOnAppStart`): once after the program started,
// one job after another in list order. It asks for the first job's full run
// at begin() and for the next one when it is told that the job asked for
// has settled (its run, and whatever was merged into it, has ended); a
// request the queue drops is told as settled too. Each job is asked for
// once, whatever the outcome of its run.
class AppStartRuns : public QObject {
    Q_OBJECT
public:
    AppStartRuns(QList<qint64> jobIds, RunRequestSink sink, QObject* parent = nullptr);

    void begin();
    void jobSettled(qint64 jobId);
    // Every job has been asked for and the last one has settled.
    bool isDone() const { return m_next >= m_jobIds.size() && m_waitingFor == 0; }

private:
    void _askNext();

    QList<qint64> m_jobIds;
    RunRequestSink m_sink;
    qsizetype m_next = 0;
    qint64 m_waitingFor = 0;  // job ids start at 1
};

}  // namespace corvane
