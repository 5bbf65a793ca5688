#pragma once

namespace corvane {

class AppDatabase;

// The one AppDatabase of the program. The first call creates it on a
// connection that opens at its first statement (no file is touched here);
// later calls return the same object. Call from the UI thread.
AppDatabase& databaseProvider();

// Ends the provider: waits for the operations already issued, closes the
// database and forgets it. Does nothing when the provider was never read; a
// later databaseProvider() starts a new database.
void disposeDatabaseProvider();

}  // namespace corvane
