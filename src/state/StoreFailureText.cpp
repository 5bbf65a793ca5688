/*
 * Turns a caught store exception into one line for the person: a Spanish meaning, a colon, then
 * the error's own text. The exception is rethrown locally to learn its type, and an SQLite error
 * is then sorted further by its result code.
 */
#include "state/StoreFailureText.h"

#include "state/ErrorText.h"
#include "store/StoreErrors.h"

#include <sqlite3.h>

namespace corvane {

namespace {

QString meaningOf(int sqliteCode)
{
    // Extended SQLite codes keep the primary code in their low eight bits: SQLITE_IOERR_READ is
    // 266, and 266 & 0xff is 10, SQLITE_IOERR.
    switch (sqliteCode & 0xff) {
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
        return QStringLiteral("el archivo del almacén está dañado o no es una base de datos");
    case SQLITE_READONLY:
        return QStringLiteral("el archivo del almacén o su carpeta son de solo lectura");
    case SQLITE_CANTOPEN:
        return QStringLiteral("no se pudo abrir ni crear el archivo del almacén");
    case SQLITE_FULL:
        return QStringLiteral("el disco del almacén está lleno");
    case SQLITE_IOERR:
        return QStringLiteral("error de lectura o escritura en el disco del almacén");
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        return QStringLiteral("otro programa mantiene bloqueado el almacén");
    case SQLITE_PERM:
    case SQLITE_AUTH:
        return QStringLiteral("no hay permiso para usar el archivo del almacén");
    case SQLITE_CONSTRAINT:
        return QStringLiteral("el almacén rechazó el cambio");
    default:
        return QStringLiteral("error del almacén de trabajos");
    }
}

}  // namespace

QString storeFailureText(const std::exception_ptr& failure)
{
    // Stays as it is for an exception of another type, which the last handler swallows.
    QString meaning = QStringLiteral("error del almacén de trabajos");
    try {
        // The pointer must hold an exception; rethrowing a null one is undefined.
        std::rethrow_exception(failure);
    } catch (const SqliteError& error) {
        meaning = meaningOf(error.code());
    } catch (const InvalidDataError&) {
        meaning = QStringLiteral("el almacén rechazó los datos");
    } catch (...) {
    }
    return meaning + QStringLiteral(": ") + errorText(failure);
}

}  // namespace corvane
