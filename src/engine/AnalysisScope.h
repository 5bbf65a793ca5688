#pragma once

#include <QStringList>

#include <utility>

namespace corvane {

// What an analysis looks at: both trees whole (a run the person, a schedule
// or a trigger asked for), or only the relative paths a real-time watcher
// handed over. The paths are taken as given: the analysis itself drops what
// a partial run may not touch (PartialRunPaths). An empty list of paths is a
// scope with nothing in it, never the whole trees.
class AnalysisScope {
public:
    static AnalysisScope wholeTrees() { return AnalysisScope(true, {}); }
    static AnalysisScope paths(QStringList relativePaths) { return AnalysisScope(false, std::move(relativePaths)); }

    bool isWhole() const { return m_whole; }
    // The handed-over paths; empty for the whole trees.
    const QStringList& paths() const { return m_paths; }

private:
    AnalysisScope(bool whole, QStringList relativePaths) : m_whole(whole), m_paths(std::move(relativePaths)) {}

    bool m_whole;
    QStringList m_paths;
};

}  // namespace corvane
