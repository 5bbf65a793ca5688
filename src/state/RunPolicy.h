#pragma once

#include "triggers/RunRequest.h"

#include <QString>

namespace corvane {

// How runs of different origins differ, as data: every run goes through the
// same phases (JobRun), and only what is written here sets them apart.
struct RunPolicy {
    // The console tag of the run's lines: "SYNC" (the person's and the
    // command line's), "AUTOMATION" (every trigger's full run and the
    // catch-up), "REAL-TIME" (the watcher's partial run).
    QString tag;
    // Appended to the job's name as the report's title.
    QString reportTitleSuffix;
    // The person's run tells each phase on the console (the analysis and its
    // profile, the start of the copy); a trigger's run says it starts and
    // how many files it is about to carry over.
    bool tellsEachPhase = false;
    // A partial run changes only the snapshot rows of the paths it analysed;
    // a full run replaces the job's snapshot.
    bool mergesSnapshot = false;
    // A run with nothing to do still writes its report and stores the job as
    // synced (nobody watched a trigger's run, the report log and the tab
    // are what tells it happened). The person's run shows its analysis.
    bool recordsUpToDate = false;
    // A failed analysis (a missing source, the empty-source guard) stores
    // the job as `error`: nobody watched the run, the tab must show it.
    bool marksFailedAnalysis = false;
    // The dashboard shows the run (phases, progress, the plan and its
    // conflicts) when its job is the selected one; the person's own run
    // whichever job is selected: it is the one they asked for.
    bool followedWhenSelected = true;
    bool followedAlways = false;
    // What cannot be settled from the paths alone (deletions the guard
    // refuses, a file against a folder) is handed to a full run of the job.
    bool handsOverToFullRun = false;

    // The console line of a run carried out with every file handled, and
    // of one with `failed` files it could not handle.
    QString doneLine(const QString& jobName) const;
    QString doneWithFailuresLine(const QString& jobName, int failed) const;

    // The console line of an analysis that failed with `error`.
    QString analysisFailedLine(const QString& error) const;

    static RunPolicy of(const RunRequest& request);
};

}  // namespace corvane
