#pragma once

#include "engine/SyncTask.h"

#include <QMetaType>
#include <QString>

namespace corvane {

// How one run ended, emitted once by its JobRun.
struct RunOutcome {
    enum class Ending {
        analysed,          // an analyse-only run has its plan
        upToDate,          // nothing to do
        done,              // carried out, every file handled
        doneWithFailures,  // carried out, with files it could not handle (failedFiles)
        refused,           // a guard stopped it before it touched a file
        failed,            // the analysis, the engine or a finishing step failed
        cancelled,
        handedOver,        // a partial run left its paths to a full run of the job
    };
    Ending ending = Ending::failed;
    // The analysis the run acted on; its plan's tasks carry their outcome
    // once the run was carried out. Empty when it ended before analysing.
    ChangeAnalysis analysis;
    int failedFiles = 0;
    // The line that said why a refused or failed run ended.
    QString reason;

    bool isSuccess() const
    {
        return ending == Ending::analysed || ending == Ending::upToDate || ending == Ending::done;
    }
};

}  // namespace corvane

Q_DECLARE_METATYPE(corvane::RunOutcome)
