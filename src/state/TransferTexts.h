#pragma once

#include "state/TransferEstimate.h"

#include <QString>

namespace corvane {

// The texts of a run's byte progress, shared by the progress console and
// corvane-cli's bar.
namespace TransferTexts {

// A byte count in binary units with a decimal comma: "0 B", "1023 B",
// "1 KiB", "1,5 MiB", "340 MiB", "2 TiB". Below 1024 bytes, whole bytes;
// otherwise the largest of KiB, MiB, GiB and TiB that the value reaches once
// rounded (1048575 bytes is "1 MiB", not "1024 KiB"), rounded to the nearest
// tenth below 10 units and to the nearest unit from 10 up (the figure then
// keeps to at most four digits), a zero tenth left out ("1 KiB", not
// "1,0 KiB"). Above 1023 TiB the count stays in TiB. Negative counts read 0.
QString byteSize(qint64 bytes);

// "quedan ~40 s", "quedan ~2 min", "quedan ~1 h 20 min", "quedan ~3 h".
// Under a minute, seconds rounded up to a multiple of 5 (at least 5);
// then minutes rounded to the nearest one; from an hour on, hours and the
// minutes beyond them, the minutes left out when 0. Empty for 0 or less.
QString timeLeft(qint64 seconds);

// "1,2 GiB de 3,4 GiB", followed by " - quedan ~2 min" once there is an
// estimate and something is left, or by " - En pausa" while the run is
// paused (the pace before the pause says nothing of when it resumes).
// Empty when the run has nothing to copy.
QString transfer(const ByteProgress& progress, bool paused = false);
// " - En pausa", the note of a paused run.
QString pausedNote();

}  // namespace TransferTexts

}  // namespace corvane
