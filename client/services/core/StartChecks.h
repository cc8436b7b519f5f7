// What the start makes sure of before any window: the program cannot go on without its
// shipped parameters or without a data folder it can write. Each check raises EClientError
// with the Ukrainian text for the user (what is wrong, which file or folder, what to do);
// the start shows it, writes the errors file and ends with exit code 1.
#pragma once

#include <QString>

// config/params.xml is read (a missing file is no error: every parameter has its default).
void CheckParameters();
// The data folder exists (it is made when missing) and a file can be created in it. Runs
// before anything is written there, so a refused start leaves nothing half-written.
void CheckDataFolder();

// One client per data folder, whatever session, runtime folder or user started it: an
// exclusive lock (flock) on the file "client.lock" in the data folder, held until the
// process ends. False when another running client holds it. A lock file that cannot be
// opened at all does not stop the start (it is logged). Runs after CheckDataFolder().
bool HoldDataFolder();
// The text for the user when HoldDataFolder() failed: which folder is in use and what to do.
QString DataFolderInUseText();
