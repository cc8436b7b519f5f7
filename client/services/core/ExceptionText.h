// The user-facing text of any caught error.
#pragma once

#include <QString>

#include <exception>

// EClientError gives its own message, a standard exception its what(), anything else
// "Невідома помилка".
QString ExceptionText(std::exception_ptr Error);
