// The user's settings file: an INI file of the private-profile kind (sections in brackets,
// "key=value" lines). Every read opens the file afresh and every write replaces it whole
// (temporary file and rename) under a lock on its folder, so a reader never sees half a
// file and two copies of the program that share the folder do not lose each other's keys.
// A file that is not text is moved aside as "<file>.<time>.broken" by the first read or
// write that meets it, and a fresh file started.
#pragma once

#include <QString>

// The value of Key in Section (both compared without regard to case); empty when the file,
// the section or the key is missing (also when the file was broken and moved aside). Never
// raises.
QString ReadIniValue(const QString& FileName, const QString& Section, const QString& Key);

// Writes Key=Value in Section, creating the file and the section when needed. The whole
// value is kept, however long. Raises EClientError("Unable to write to <file>") when the
// file cannot be replaced.
void WriteIniValue(const QString& FileName, const QString& Section, const QString& Key,
                   const QString& Value);
