#pragma once

#include <QString>

#include <exception>

namespace corvane {

// A store failure for the person: what it means in Spanish, then the store's
// own words, which name the file ("el archivo del almacén está dañado o no es
// una base de datos: SqliteError(11): database disk image is malformed
// (/home/ana/.local/share/Corvane/corvane.sqlite)").
QString storeFailureText(const std::exception_ptr& failure);

}  // namespace corvane
