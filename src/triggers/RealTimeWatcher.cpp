#include "triggers/RealTimeWatcher.h"

#include "platform/SystemPaths.h"

namespace corvane {

RealTimeWatcher::RealTimeWatcher(QObject* parent) : RealTimeWatcher(Timing{}, parent) {}

RealTimeWatcher::RealTimeWatcher(Timing timing, QObject* parent) : QObject(parent), _timing(timing)
{
    _debounceTimer.setSingleShot(true);
    _longestWaitTimer.setSingleShot(true);
    connect(&_debounceTimer, &QTimer::timeout, this, &RealTimeWatcher::handOver);
    connect(&_longestWaitTimer, &QTimer::timeout, this, &RealTimeWatcher::handOver);
}

RealTimeWatcher::~RealTimeWatcher()
{
    stopMonitoring();
}

bool RealTimeWatcher::isIgnored(const QString& path)
{
    const QChar separator = platform::separator();
    const QString name = path.mid(path.lastIndexOf(separator) + 1);
    return name.startsWith(QLatin1Char('.')) || name.compare(QLatin1String("desktop.ini"), Qt::CaseInsensitive) == 0
        || name.compare(QLatin1String("thumbs.db"), Qt::CaseInsensitive) == 0
        || name == QLatin1String("System Volume Information") || name == QLatin1String("$RECYCLE.BIN")
        || path.endsWith(QLatin1String(".corvanetmp"));
}

void RealTimeWatcher::startMonitoring(const QString& folder, ChangeAction onChanges)
{
    stopMonitoring();
    _rootPath = folder;
    _onChanges = std::move(onChanges);

    auto* subscription = new platform::FolderTreeWatch(this);
    // Only the current start speaks: a replaced one may still be waiting for
    // its deletion.
    connect(subscription, &platform::FolderTreeWatch::completed, this, [this, subscription, folder] {
        if (_subscription == subscription && _onStarted)
            _onStarted(folder);
    });
    platform::FolderTreeWatch::Handlers handlers;
    handlers.onChange = [this](const platform::FolderChange& change) { onChange(change); };
    handlers.onProblem = [this](const platform::FolderWatchProblem& problem) {
        if (_onProblem)
            _onProblem(problem);
    };
    handlers.onError = [this](const QString& error) {
        stopMonitoring();
        if (_onError)
            _onError(error);
    };
    handlers.onStartFailed = [this, folder](const QString& error, bool notAFolder) {
        // Idle, with the folder and the action still recorded.
        endSubscription();
        if (_onStartFailed)
            _onStartFailed(folder, error, notAFolder);
    };
    QString error;
    if (!subscription->start(folder, std::move(handlers), &error)) {
        // Nothing is watched; the job is watched again when it is selected again.
        subscription->deleteLater();
        if (_onStartFailed)
            _onStartFailed(folder, error, false);
        return;
    }
    _subscription = subscription;
}

void RealTimeWatcher::endSubscription()
{
    if (!_subscription)
        return;
    _subscription->stop();
    // It may be in the middle of delivering the notification that ended it.
    _subscription->deleteLater();
    _subscription = nullptr;
}

void RealTimeWatcher::stopMonitoring()
{
    endSubscription();
    _debounceTimer.stop();
    _longestWaitTimer.stop();
    _pendingPaths.clear();
    _pendingSet.clear();
    _rootPath.clear();
    _onChanges = nullptr;
}

void RealTimeWatcher::onChange(const platform::FolderChange& change)
{
    // Both ends of a move: the old path is gone from the tree and the new
    // one is there now; a partial run needs to see both.
    if (change.kind == platform::FolderChange::Kind::moved)
        collect(change.oldPath);
    collect(change.path);
}

void RealTimeWatcher::collect(const QString& path)
{
    if (isIgnored(path))
        return;
    const QString root = _rootPath.endsWith(platform::separator()) ? _rootPath : _rootPath + platform::separator();
    if (!path.startsWith(root))
        return;
    const QString relative = path.mid(root.size());
    if (relative.isEmpty())
        return;
    if (!_pendingSet.contains(relative)) {
        _pendingSet.insert(relative);
        _pendingPaths.append(relative);
    }
    if (!_longestWaitTimer.isActive())
        _longestWaitTimer.start(_timing.longestWaitMs);
    _debounceTimer.start(_timing.quietMs);
}

void RealTimeWatcher::handOver()
{
    _debounceTimer.stop();
    _longestWaitTimer.stop();
    if (_pendingPaths.isEmpty())
        return;
    const QStringList paths = std::exchange(_pendingPaths, {});
    _pendingSet.clear();
    if (_onChanges)
        _onChanges(paths);
}

}  // namespace corvane
