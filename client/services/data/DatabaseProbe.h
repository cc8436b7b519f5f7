// Looks into a database file without changing it: how many profiles and receipts it holds.
// Used by the database choice dialog, which must not create tables in a file the user is
// only looking at.
#pragma once

#include <QString>

struct TDatabaseCounts {
    int Profiles = 0;
    int Tickets = 0;
};

// A missing file or a database without the tables gives zeros. A file that is not a
// database raises EClientError with SQLite's text.
TDatabaseCounts ProbeDatabase(const QString& Path);
