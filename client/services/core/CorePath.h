// Where the client keeps its files. The root is the parent of the program's folder
// (bin/..); data/, config/ and debug/ below it are made whenever they are asked for and
// missing. Folder paths end with a slash. Tests move the root with TARNEYA_ROOT_DIR.
#pragma once

#include <QString>

QString RootDir();
// Made with mode 0700: it is the user's alone (the start closes an older one, StartChecks.h).
QString DataDir();
// Whether Path lies directly in the data folder (the folders compared by identity, not by
// spelling); the data folder is not made by asking.
bool InDataDir(const QString& Path);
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
