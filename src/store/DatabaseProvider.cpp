#include "store/DatabaseProvider.h"

#include "store/AppDatabase.h"
#include "store/LazyConnection.h"

#include <memory>

namespace corvane {

namespace {

std::unique_ptr<AppDatabase>& providedDatabase()
{
    static std::unique_ptr<AppDatabase> database;
    return database;
}

// "corvane.sqlite" in the platform's application-support folder, resolved when
// the first statement runs.
std::unique_ptr<LazyConnection> _openConnection()
{
    return std::make_unique<LazyConnection>();
}

}  // namespace

AppDatabase& databaseProvider()
{
    std::unique_ptr<AppDatabase>& database = providedDatabase();
    if (!database)
        database = std::make_unique<AppDatabase>(_openConnection());
    return *database;
}

void disposeDatabaseProvider()
{
    providedDatabase().reset();
}

}  // namespace corvane
