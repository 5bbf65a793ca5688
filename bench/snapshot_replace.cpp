// Replaces a job's snapshot of N rows (100,000 by default) through the store's
// asynchronous face, and inserts the same rows through the raw sqlite3 C API in
// one transaction with one prepared statement: the floor no store can beat.
// Both write to files with the store's schema and connection settings, so the
// ratio is the cost of the store itself.
//
//   bench_snapshot_replace [rows] [repetitions]
// Files go under $BENCH_DIR (default /tmp/corvane-bench).

#include "store/AppDatabase.h"
#include "store/JobStore.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

using namespace corvane;

namespace {

struct RawRow {
    QByteArray path;
    qint64 size;
    qint64 seconds;
};

QList<FileSnapshotsCompanion> makeRows(qint64 jobId, int count)
{
    QList<FileSnapshotsCompanion> rows;
    rows.reserve(count);
    const QDateTime base = QDateTime::fromSecsSinceEpoch(1700000000);
    quint32 state = 12345;
    for (int i = 0; i < count; ++i) {
        state = state * 1664525u + 1013904223u;
        const QString path = QStringLiteral("Proyectos\\carpeta%1\\sub%2\\archivo_%3.dat")
                                 .arg(i / 1000, 3, 10, QLatin1Char('0'))
                                 .arg((i / 50) % 20, 2, 10, QLatin1Char('0'))
                                 .arg(i, 6, 10, QLatin1Char('0'));
        // Modification times spread over about three years, as in a real tree,
        // each a local date-time as the runs build them.
        const qint64 ageMs = qint64(state % 1000000) * 94608;
        rows.append(FileSnapshotsCompanion::row(jobId, path, qint64(state % 5000000),
                                                QDateTime::fromMSecsSinceEpoch(base.toMSecsSinceEpoch() - ageMs)));
    }
    return rows;
}

void check(int rc, sqlite3* db, const char* what)
{
    if (rc != SQLITE_OK && rc != SQLITE_DONE) {
        std::fprintf(stderr, "%s: %s\n", what, sqlite3_errmsg(db));
        std::exit(1);
    }
}

// A file with the store's schema, settings and one job; returns its path.
QString preparedFile(const QString& folder)
{
    JobStore store([folder] { return folder; });
    store.insertJob(SyncJobsCompanion::insert(QStringLiteral("bench"), QStringLiteral("C:\\A"), QStringLiteral("D:\\B"),
                                              SyncDirection::oneWay, ConflictRule::compareTimestamp, false, false));
    return folder + QStringLiteral("/corvane.sqlite");
}

// The raw floor: one transaction, one prepared statement, text bound without
// a copy from rows encoded beforehand. With deleteFirst, the job's rows are
// deleted first in the same transaction, as a replace over an existing
// snapshot must.
double rawWriteMs(const QString& file, qint64 jobId, const std::vector<RawRow>& rows, bool deleteFirst)
{
    sqlite3* db = nullptr;
    check(sqlite3_open_v2(file.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr), db,
          "open");
    // The store's connection settings (WAL is kept in the file itself).
    check(sqlite3_exec(db, "PRAGMA foreign_keys = ON; PRAGMA synchronous = FULL;", nullptr, nullptr, nullptr), db,
          "pragmas");

    QElapsedTimer timer;
    timer.start();
    check(sqlite3_exec(db, "BEGIN IMMEDIATE;", nullptr, nullptr, nullptr), db, "begin");
    if (deleteFirst) {
        const QByteArray remove = QByteArray("DELETE FROM file_snapshots WHERE job_id = ") + QByteArray::number(jobId);
        check(sqlite3_exec(db, remove.constData(), nullptr, nullptr, nullptr), db, "delete");
    }
    sqlite3_stmt* insert = nullptr;
    check(sqlite3_prepare_v2(db,
                             "INSERT INTO file_snapshots (job_id, relative_path, file_size, last_modified) "
                             "VALUES (?, ?, ?, ?);",
                             -1, &insert, nullptr),
          db, "prepare");
    for (const RawRow& row : rows) {
        sqlite3_bind_int64(insert, 1, jobId);
        sqlite3_bind_text(insert, 2, row.path.constData(), int(row.path.size()), SQLITE_STATIC);
        sqlite3_bind_int64(insert, 3, row.size);
        sqlite3_bind_int64(insert, 4, row.seconds);
        check(sqlite3_step(insert), db, "step");
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    check(sqlite3_exec(db, "COMMIT;", nullptr, nullptr, nullptr), db, "commit");
    const double ms = timer.nsecsElapsed() / 1e6;
    sqlite3_close(db);
    return ms;
}

double replaceMs(AppDatabase& db, qint64 jobId, const QList<FileSnapshotsCompanion>& rows)
{
    QElapsedTimer timer;
    timer.start();
    QCoro::waitFor(db.replaceSnapshotsForJob(jobId, rows));
    return timer.nsecsElapsed() / 1e6;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int count = argc > 1 ? std::atoi(argv[1]) : 100000;
    const int repetitions = argc > 2 ? std::atoi(argv[2]) : 5;
    const QString benchRoot = qEnvironmentVariable("BENCH_DIR", QStringLiteral("/tmp/corvane-bench"));
    QDir().mkpath(benchRoot);

    const qint64 jobId = 1;
    const QList<FileSnapshotsCompanion> rows = makeRows(jobId, count);
    std::vector<RawRow> rawRows;
    rawRows.reserve(count);
    for (const FileSnapshotsCompanion& row : rows)
        rawRows.push_back({row.relativePath.value().toUtf8(), row.fileSize.value(),
                           row.lastModified.value().toSecsSinceEpoch()});

    std::vector<double> floor, rawReplace, intoEmpty, overExisting;
    for (int rep = 0; rep < repetitions; ++rep) {
        {
            QTemporaryDir dir(benchRoot + QStringLiteral("/raw-XXXXXX"));
            const QString file = preparedFile(dir.path());
            floor.push_back(rawWriteMs(file, jobId, rawRows, false));
            rawReplace.push_back(rawWriteMs(file, jobId, rawRows, true));
        }
        {
            QTemporaryDir dir(benchRoot + QStringLiteral("/store-XXXXXX"));
            preparedFile(dir.path());
            AppDatabase db([folder = dir.path()] { return folder; });
            QCoro::waitFor(db.getAllJobs());  // open outside the timing, as the program does at start-up
            intoEmpty.push_back(replaceMs(db, jobId, rows));
            overExisting.push_back(replaceMs(db, jobId, rows));
            if (QCoro::waitFor(db.getSnapshotsForJob(jobId)).size() != count) {
                std::fprintf(stderr, "the store did not keep %d rows\n", count);
                return 1;
            }
        }
    }

    const double floorMs = median(floor);
    const double rawReplaceMs = median(rawReplace);
    const double emptyMs = median(intoEmpty);
    const double existingMs = median(overExisting);
    std::printf("snapshot replace, %d rows, median of %d runs (files under %s)\n", count, repetitions,
                qPrintable(benchRoot));
    std::printf("  floor: raw sqlite3 insert, one transaction           %8.1f ms\n", floorMs);
    std::printf("  store: replaceSnapshotsForJob, job had no rows       %8.1f ms   ratio %.2f\n", emptyMs,
                emptyMs / floorMs);
    std::printf("  store: replaceSnapshotsForJob, job had %6d rows   %8.1f ms   ratio %.2f\n", count, existingMs,
                existingMs / floorMs);
    std::printf("  raw sqlite3 delete + insert, one transaction         %8.1f ms   ratio %.2f\n", rawReplaceMs,
                rawReplaceMs / floorMs);
    std::printf("  store over existing rows against raw delete + insert            ratio %.2f\n",
                existingMs / rawReplaceMs);
    std::printf("goal: ratio at most 1.30 against the floor\n");
    return 0;
}
