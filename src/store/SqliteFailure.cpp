/*
 * Turns a SQLiteCpp exception into the store's own error, with the extended code in both message
 * and code().
 */
#include "store/SqliteFailure.h"

namespace corvane {

SqliteError sqliteError(const SQLite::Exception& failure)
{
    const int code = failure.getExtendedErrorCode();
    return SqliteError(QStringLiteral("SqliteError(%1): %2").arg(code).arg(QString::fromUtf8(failure.what())),
                       code);
}

}  // namespace corvane
