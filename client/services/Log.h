// The client's one logging routine. While the log level is not 0, each line
// "[yyyy-mm-dd hh:mm:ss.zzz] text" is appended in UTF-8 to debug/<category>.log.
// Logging never raises: a line that cannot be written is dropped.
#pragma once

#include <QString>

void WriteLog(const QString& Text, const QString& Category);
int LogLevel();
void SetLogLevel(int Level); // 1 normal, 0 off

// Unit start and end of logging: the level set to 1, the errors file's lock and the
// capture of uncaught errors installed; undone at the end.
void InitializeLogging();
void FinalizeLogging();
