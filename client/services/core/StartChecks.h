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
// exclusive lock (flock) on the file "client.lock" in the data folder (made 0600), held until
// the process ends. False when the lock is not this process's, with the text for the user in
// Refusal (which folder, why, what to do): another running client holds it, or it cannot be
// taken at all (a link, a folder or a pipe in place of the lock file, a file of another
// user, no right to open it), which counts the same, since the folder may then be in use.
// Runs after CheckDataFolder().
bool HoldDataFolder(QString* Refusal = nullptr);

// The data folder is the user's alone: the folder itself and every file and folder of the
// user's directly in it lose the rights of the group and of others (the owner's stay as
// they are); each change is logged. Links, and anything not the user's, are left alone; a
// database the user chose elsewhere is outside the folder and keeps the rights of its
// place. Returns how many were narrowed. Runs once the folder is held.
int NarrowDataFolderRights();
