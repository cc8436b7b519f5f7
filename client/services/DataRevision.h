// The data revision check run at start-up and after the database is changed.
#pragma once

// Brings the database up to the program's data revision; raises EClientError on failure
// (for example "Базу даних було створено в новішій версії програми.").
void CheckDataIntegrity();
