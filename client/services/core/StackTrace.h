// Where an error came from: the call stack of every exception thrown in the process is
// recorded at the throw (while the capture is on), and resolved to procedure, module,
// source file and line when the error is written to the errors file.
#pragma once

#include <QList>
#include <QString>

#include <exception>
#include <vector>

struct TStackFrame {
    QString ProcName;
    QString ModuleName; // file name without folder
    QString SourceName;
    int LineNumber = 0;
};

// Switches the recording at every throw on and off (logging start and end).
void StartExceptionStackCapture();
void StopExceptionStackCapture();
bool ExceptionStackCaptureOn();

// Return addresses recorded when Error's exception object was thrown on this thread,
// innermost first; empty when it was not recorded (capture off, made without a throw,
// or pushed out by later throws).
std::vector<void*> RecordedStackOf(const std::exception_ptr& Error);

// The readable form of a mangled C++ name (a type's or a symbol's); the name itself when
// it does not demangle, empty for none.
QString DemangledName(const char* Name);

// The frames that can be resolved, innermost first; the others are left out.
QList<TStackFrame> ResolveStack(const std::vector<void*>& Addresses);
