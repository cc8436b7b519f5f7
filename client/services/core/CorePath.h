// Where the client keeps its files. The root is the parent of the program's folder
// (bin/..); data/, config/ and debug/ below it are made whenever they are asked for and
// missing. Folder paths end with a slash. Tests move the root with TARNEYA_ROOT_DIR.
#pragma once

#include <QString>

QString RootDir();
QString DataDir();
QString ConfigDir();
QString DebugDir();
// The system temporary folder in its long form, ending with a slash; never the file-system
// root (falls back to /tmp/).
QString TempDir();
QString ExeFileName();

// The database file: the cached path, else the setting "database", else
// DataDir() + "database.sqlite" (the setting is not written then).
QString DatabasePath();
// Caches the path and writes the setting "database".
void SetDatabasePath(const QString& Path);
// Forgets the cached path (program end).
void ClearDatabasePathCache();
