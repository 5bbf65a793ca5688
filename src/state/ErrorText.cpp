/*
 * Rethrows a captured exception so that the catch clauses can pick its text by type.
 */
#include "state/ErrorText.h"

#include "platform/FileSystem.h"

namespace corvane {

QString errorText(const std::exception_ptr& error)
{
    try {
        // `error` must hold an exception; rethrowing a null pointer is undefined.
        std::rethrow_exception(error);
    } catch (const FileSystemError& e) {
        return e.toString();
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("Error desconocido");
    }
}

}  // namespace corvane
