#pragma once

#include <QString>

#include <exception>

namespace corvane {

// The usual text form of an error caught by a run, for console lines such as
// "[ANALYZE - ERROR] Fallo al mapear directorios: {error}".
QString errorText(const std::exception_ptr& error);

}  // namespace corvane
