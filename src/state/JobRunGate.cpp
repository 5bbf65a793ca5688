/*
 * Merges each trigger given to hold() into the single entry its job has in m_held, and takeReady()
 * moves entries out once their job is idle. Handing one out does not mark the job busy; that takes
 * a separate begin().
 */
#include "state/JobRunGate.h"

namespace corvane {

QList<HeldTrigger> JobRunGate::takeReady(const std::function<bool(qint64)>& busyElsewhere)
{
    QList<HeldTrigger> ready;
    // busyElsewhere runs in the middle of this walk, so it must not change m_held, for example
    // through hold().
    for (auto it = m_held.begin(); it != m_held.end();) {
        if (m_busy.contains(it.key()) || busyElsewhere(it.key())) {
            ++it;
            continue;
        }
        ready.append(std::move(it.value()));
        it = m_held.erase(it);
    }
    return ready;
}

void JobRunGate::hold(HeldTrigger trigger)
{
    const qint64 jobId = trigger.job.id();
    const auto found = m_held.find(jobId);
    if (found == m_held.end()) {
        trigger.paths.removeDuplicates();
        m_held.insert(jobId, std::move(trigger));
        return;
    }
    HeldTrigger& held = found.value();
    held.job = trigger.job;
    if (trigger.kind == HeldTrigger::Kind::full) {
        held.kind = HeldTrigger::Kind::full;
        held.paths.clear();
        if (trigger.usbPath)
            held.usbPath = trigger.usbPath;
        return;
    }
    // A full run stays full: paths a and b, then a full trigger, then path c leave a full entry
    // with no paths.
    if (held.kind == HeldTrigger::Kind::full)
        return;
    held.paths.append(trigger.paths);
    held.paths.removeDuplicates();
}

std::optional<HeldTrigger> JobRunGate::held(qint64 jobId) const
{
    const auto found = m_held.constFind(jobId);
    return found == m_held.cend() ? std::nullopt : std::optional<HeldTrigger>(found.value());
}

}  // namespace corvane
