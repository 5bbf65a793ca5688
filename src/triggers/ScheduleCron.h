#pragma once

#include "store/SyncJob.h"

#include <QDateTime>
#include <QTime>
#include <QString>

#include <optional>

namespace corvane::scheduleCron {

// The schedule fields (`scheduleType`, `scheduleStartTime`,
// `scheduleDaysOfWeek`) are how a person sets a schedule; the cron expression
// is what the scheduler runs. The settings dialog and corvane-cli both write
// the expression from the fields through here, in the same store write.
//
//   daily    "HH:MM"          -> "M H * * *"
//   weekly   days 1..7        -> "M H * * d,d"   (Monday 1 .. Saturday 6, Sunday 0)
//   monthly                   -> "M H D * *"     D: the day of the month the
//            monthly schedule was first saved on, kept when it is saved again
//            (read back from its expression); days 29 to 31 become 28, so the
//            job runs every month
//   once                      -> "M H D Mo *"    the next time HH:MM comes
//            after `now` (later today, or tomorrow); the scheduler switches
//            the schedule off once that run has been handed over, or at once
//            when that moment passed while the program was not running
//   startup, login, idle      -> no expression (these act without a clock)
//
// Numbers are written without leading zeros ("5 7 * * 1,3,5"). A null start
// time counts as 21:00, the time the dialog shows while none is stored. A
// weekly schedule without days has no expression (the dialog and the CLI
// refuse to save it switched on).
//
// A null `scheduleType` means the expression was typed by hand (or is an old
// stored one): the fields then do not touch it.

// A stored start time ("HH:MM") as a time; an unreadable or null one gives
// 21:00, the time the dialog shows while none is stored.
QTime parseStartTime(const QString& text);

// The expression the fields give; nullopt when they give none (a type that
// runs without a clock, a weekly schedule without days). For a null type, the
// stored expression.
std::optional<QString> expressionFor(const SyncJob& job, const QDateTime& now);

// The job with `cronExpression` written from its fields when `scheduleType`
// is set; the job unchanged otherwise.
SyncJob applyScheduleFields(const SyncJob& job, const QDateTime& now);

// The job with this expression (the one field copyWith never changes).
SyncJob withCronExpression(const SyncJob& job, std::optional<QString> expression);

// Whether the job's schedule is switched on with nothing to run by: a type
// that runs by the clock (or no type, an expression typed by hand) and no
// valid expression. Such a schedule would never run; the settings dialog and
// corvane-cli refuse to save it.
bool lacksItsExpression(const SyncJob& job);

// A hand-typed expression as the scheduler would read it: nullopt when it
// parses, else the parser's own (Spanish) description of the fault.
std::optional<QString> expressionError(const QString& text);

}  // namespace corvane::scheduleCron
