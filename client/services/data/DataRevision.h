// The data revision of the database (the SETTINGS row "revision") and the check run at
// start-up, after the database is changed and after a restore.
#pragma once

#include "client/services/core/Interfaces.h"

// The stored revision; -1 when there is no such row or it is not an integer.
int GetDatabaseRevision();
void SetDatabaseRevision(int Revision);

// Brings the database up to the program's data revision (config parameter
// "software_revision"). Raises EClientError with the text for the user when the program's
// or the database's revision cannot be had, or when the database is newer than the
// program ("Базу даних було створено в новішій версії програми.").
void CheckDataIntegrity();
