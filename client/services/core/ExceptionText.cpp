/*
 * Turns a caught error into display text by rethrowing it and letting the first matching handler
 * choose the source; EClientError is tried before its base std::exception.
 */
#include "client/services/core/ExceptionText.h"

#include "client/services/core/Interfaces.h"

QString ExceptionText(std::exception_ptr Error) {
    try {
        // Error must not be null, since rethrowing a null pointer is undefined; DescribeError
        // returns before it gets here in that case.
        std::rethrow_exception(Error);
    } catch (const EClientError& e) {
        return e.message();
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("Невідома помилка");
    }
}
