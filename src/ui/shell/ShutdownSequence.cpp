#include "ui/shell/ShutdownSequence.h"

#include "engine/SyncEngine.h"
#include "state/RunScheduler.h"
#include "state/ErrorText.h"
#include "state/SyncAppNotifier.h"
#include "state/TriggerWiring.h"

#include <QCoro/QCoroTimer>
#include <QDebug>

namespace corvane {

namespace {
constexpr std::chrono::milliseconds pollInterval{20};
}

ShutdownSequence::ShutdownSequence(SyncAppNotifier& notifier, Finish finish, std::chrono::milliseconds limit,
                                   QObject* parent)
    : QObject(parent), m_notifier(notifier), m_finish(std::move(finish))
{
    m_deadline.setSingleShot(true);
    m_deadline.setInterval(limit);
    connect(&m_deadline, &QTimer::timeout, this, [this] {
        qWarning("Corvane: shutdown took too long; leaving now");
        this->finish();
    });
}

void ShutdownSequence::start()
{
    if (m_started)
        return;
    m_started = true;
    m_deadline.start();
    settle();
}

QCoro::Task<> ShutdownSequence::settle()
{
    try {
        // Nothing new from the folder watcher while the runs under way end.
        if (TriggerWiring* triggers = m_notifier.triggerWiring())
            triggers->stopWatching();
        // Every run stops: the one the dashboard shows, those of other
        // jobs, held requests, and one a held request starts meanwhile; their
        // finishing steps (status) are waited for. An analysis cannot be
        // stopped: its run ends when it is done, but is not waited for
        // beyond the deadline.
        if (m_notifier.state().isSyncing)
            co_await m_notifier.cancelSync();
        SyncEngine& engine = SyncEngine::instance();
        RunScheduler& runs = m_notifier.runScheduler();
        while (!m_finished && (engine.isBusy() || runs.hasRunsUnderWay())) {
            runs.cancelAll();
            if (engine.isBusy())
                engine.cancel();
            co_await QCoro::sleepFor(pollInterval);
        }
    } catch (...) {
        qWarning().noquote() << "Corvane: while stopping the run:" << errorText(std::current_exception());
    }
    if (!m_finished)
        finish();
}

void ShutdownSequence::finish()
{
    if (m_finished)
        return;
    m_finished = true;
    m_deadline.stop();
    m_notifier.dispose();
    if (m_finish)
        m_finish();
}

}  // namespace corvane
