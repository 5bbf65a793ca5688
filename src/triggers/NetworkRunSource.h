#pragma once

#include "platform/Clock.h"
#include "platform/NetworkEvents.h"
#include "store/SyncJob.h"
#include "triggers/RunRequest.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QTimer>

#include <optional>

namespace corvane {

// The network half of "En el periodo especificado o red conectada"
// (`autoSyncOnNetwork`):
// - A network connection that comes up brings one request per job with the
//   option. The system tells it in bursts (link, addresses, routes): the
//   source waits until the news has been quiet for `quietMs`, at most
//   `longestDelayMs` after the first, and then hands the requests over once.
// - A job with a folder on a network file system runs when that file system
//   becomes reachable (mounted and answering) after it was not: its shares
//   are looked at every `sharePollMs` and after every connection that came
//   up, on a thread of their own, one look at a time. The first look only
//   learns the state: the start of the program brings no run. A job whose
//   share is known unreachable when the connection comes up waits for the
//   share instead of running against a folder that is not there.
class NetworkRunSource : public QObject {
    Q_OBJECT
public:
    struct Timing {
        qint64 quietMs = 5000;
        qint64 longestDelayMs = 30000;
        int sharePollMs = 30000;
    };

    // `events` (may be null: no news of connections) and `shares` stay
    // owned by the caller; `shares` lives as long as any look can still run.
    NetworkRunSource(const Clock& clock, platform::NetworkEvents* events, const platform::NetworkShares& shares,
                     RunRequestSink sink, Timing timing, QObject* parent = nullptr);
    ~NetworkRunSource() override;

    // Starts listening to the system's news; the error text when it could
    // not (the shares are still looked at), empty otherwise.
    QString start();
    void stop();

    void setJobs(const QList<SyncJob>& jobs);
    // The system's news that a connection may have come up.
    void connectionUp();
    // Hands the requests over when the news has settled; the timer calls it.
    void check();
    // Looks at the shares of the jobs (on a thread of its own).
    void lookAtShares();

Q_SIGNALS:
    // A look at the shares is done and its requests are handed over.
    void sharesLooked();

private:
    struct Folders {
        QString source;
        QString target;
        bool operator==(const Folders&) const = default;
    };
    struct ShareLook {
        qint64 jobId = 0;
        Folders folders;
        std::optional<bool> reachable;  // nullopt: on no network file system
    };
    void _onSharesLooked(const QList<ShareLook>& looks);

    const Clock& m_clock;
    platform::NetworkEvents* m_events;
    const platform::NetworkShares& m_shares;
    RunRequestSink m_sink;
    Timing m_timing;
    QList<qint64> m_order;
    QHash<qint64, Folders> m_jobs;
    // Jobs on a network file system: whether their shares answered at the last look.
    QHash<qint64, bool> m_reachable;
    std::optional<qint64> m_firstNewsMs;
    qint64 m_lastNewsMs = 0;
    QTimer m_settleTimer;
    QTimer m_pollTimer;
    bool m_looking = false;
    bool m_lookAgain = false;
    bool m_stopped = false;
};

}  // namespace corvane
