// What the start makes sure of before any window: the program cannot go on without its
// shipped parameters or without a data folder it can write. Each check raises EClientError
// with the Ukrainian text for the user (what is wrong, which file or folder, what to do);
// the start shows it, writes the errors file and ends with exit code 1.
#pragma once

// config/params.xml is read (a missing file is no error: every parameter has its default).
void CheckParameters();
// The data folder exists (it is made when missing) and a file can be created in it. Runs
// before anything is written there, so a refused start leaves nothing half-written.
void CheckDataFolder();
