// The XML errors file: every error that reaches the program's error event is appended to
// debug/<program file name>.errors with program, system and call-stack details.
#pragma once

#include <QString>

#include <exception>
#include <vector>

// DebugDir() + the program file's name with its extension replaced by ".errors".
QString ErrorsFilePath();

struct TErrorDescription {
    QString ClassName; // the error's class, demangled
    QString Message;
    std::vector<void*> Stack; // recorded at the throw; empty when none was
};


// Class, message and recorded stack of an error.
TErrorDescription DescribeError(const std::exception_ptr& Error);

// Appends one Exception element (nothing when the log level is 0, or for the message
// "External exception 406D1388"). Never raises; a failure is dropped. An errors file that
// can no longer be read is moved aside under a time-stamped name and a new one started.
void LogExceptionToErrorsFile(const std::exception_ptr& Error);
void LogErrorToErrorsFile(const TErrorDescription& Error);
