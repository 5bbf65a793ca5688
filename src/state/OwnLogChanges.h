#pragma once

#include "triggers/RunRequest.h"

#include <QStringList>

#include <optional>

namespace corvane::OwnLogChanges {

// The files the program itself writes after every run: the report log and
// the diagnostic log. A job whose folder holds one (the report log lives in
// Documents, the diagnostic log on the desktop) would see its own run's
// writing as a change, start a partial run, write again, and so on for as
// long as it is watched.
QStringList ownLogFiles(const QStringList& watchedRoots);

// The watcher's request without the paths that name one of `ownFiles` below
// one of `watchedRoots`, or a folder that holds one; nullopt when nothing else changed (a request with no
// path would ask for a full run). A full request goes through as it is.
std::optional<RunRequest> withoutOwnLogs(RunRequest request, const QStringList& watchedRoots,
                                         const QStringList& ownFiles);

}  // namespace corvane::OwnLogChanges
