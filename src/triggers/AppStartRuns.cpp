/*
 * Hands out start-up run requests one at a time: begin sends the first, and a matching jobSettled
 * releases the next.
 */
#include "triggers/AppStartRuns.h"

namespace corvane {

AppStartRuns::AppStartRuns(QList<qint64> jobIds, RunRequestSink sink, QObject* parent)
    : QObject(parent), m_jobIds(std::move(jobIds)), m_sink(std::move(sink))
{
}

void AppStartRuns::begin()
{
    if (m_next == 0 && m_waitingFor == 0)
        _askNext();
}

void AppStartRuns::jobSettled(qint64 jobId)
{
    if (m_waitingFor == 0 || jobId != m_waitingFor)
        return;
    m_waitingFor = 0;
    _askNext();
}

void AppStartRuns::_askNext()
{
    if (m_next >= m_jobIds.size())
        return;
    // Recorded before the sink is called, so a jobSettled arriving from inside the sink still
    // matches.
    m_waitingFor = m_jobIds.at(m_next++);
    RunRequest request;
    request.jobId = m_waitingFor;
    request.origin = RunOrigin::appStart;
    m_sink(std::move(request));
}

}  // namespace corvane
