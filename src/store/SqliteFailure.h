#pragma once

#include "store/StoreErrors.h"

#include <SQLiteCpp/Exception.h>

#include <utility>

namespace corvane {

// The store's error for a failure that SQLiteCpp reported. code() is SQLite's
// extended result code (e.g. 787 for a foreign-key violation).
SqliteError sqliteError(const SQLite::Exception& failure);

// Runs `work`, turning SQLiteCpp's exceptions into SqliteError so that callers
// (and the store thread's futures) only ever see StoreError.
template <typename Work>
decltype(auto) translatingSqliteErrors(Work&& work)
{
    try {
        return std::forward<Work>(work)();
    } catch (const SQLite::Exception& failure) {
        throw sqliteError(failure);
    }
}

}  // namespace corvane
