// The client's one logging routine. While the log level is not 0, each line
// "[yyyy-mm-dd hh:mm:ss.zzz] text" and CR LF is appended in UTF-8 to debug/<category>.log.
// Logging never raises: a line that cannot be written is dropped.
#pragma once

#include <QDateTime>
#include <QString>

void WriteLog(const QString& Text, const QString& Category);
// The line as written for Text at Time, line end included.
QString LogLine(const QString& Text, const QDateTime& Time);
int LogLevel();
void SetLogLevel(int Level); // 1 normal, 0 off

// Unit start and end of logging: the level set to 1 and the recording of the call stack of
// every thrown error started (for the errors file, ErrorsFile.h); stopped at the end.
void InitializeLogging();
void FinalizeLogging();
